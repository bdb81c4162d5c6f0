#ifndef GUISTATUSCONFIG_H
#define GUISTATUSCONFIG_H

#include <QColor>
#include <QList>
#include <QSet>
#include <QWidget>

#include <initializer_list>
#include <memory>

class QTableWidget;
class OxBox;
class OxPhysDrive;
class OxSystem;
class guiBoxConfigWindow;
class guiColoredTableItem;
class guiSystemDisplay;

// The status page of one box in the main window's tab widget: a status
// table (temperature, fans, the state of each drive slot) and a volumes
// table (the capacity of each drive and how each volume uses the drives).
// It keeps its own copy of the box, so a new configuration from the daemon
// never leaves it pointing into freed objects, turns drive states into
// notices and questions (rebuild started or ended, rebuild needed, drive in
// the wrong slot, new drive to mount), and owns the box's configuration
// window. The main window finds a page by the box's serial number.
//
// Questions run nested event loops in which a newer state of the box may
// arrive. So nothing here keeps a drive across a question: drives are named
// by slot id and looked up again in the current copy afterwards, and a
// question's answer acts only when the slot still holds the same drive in
// the same state.
class guiStatusConfig : public QWidget
{
    Q_OBJECT

public:
    // What a drive slot shows (status-table cell text and colour).
    enum DriveState {
        Normal = 0,
        Rebuilding = 1,
        Unplugged = 2,
        UnpluggedNeedsRebuild = 3,
        NeedsRebuild = 4,
        WrongSlot = 5,
        NewDrive = 6
    };

    guiStatusConfig(QWidget* pParent, OxBox* pBox, guiSystemDisplay* pOwner);
    ~guiStatusConfig() override;

    // Takes a new state of the box (a copy is kept; the box stays the
    // caller's). Unless bForce, a box the daemon reports unchanged changes
    // nothing on the page.
    void UpdateBox(OxBox* pBox, bool bForce);
    // UpdateBox for a box that may be null (null is ignored).
    void SetBox(OxBox* pBox, bool bForce);
    QString GetSerialNumber() const { return strSerialNumber; }
    // The page's own copy of the box.
    OxBox* GetBox() const { return pBox.get(); }

    // Opens (making it on first use) the configuration window of the box.
    void OpenConfigWindow();
    guiBoxConfigWindow* GetConfigWindow() const { return pConfigWindow.get(); }
    // The configuration window holds changes not yet sent to the daemon.
    bool IsModified() const;
    // After a failed configuration download the configuration window goes
    // back to the configuration last committed.
    void ReinstateCommittedConfig();

    QTableWidget* GetStatusTable() const { return pStatusTable; }
    QTableWidget* GetVolumesTable() const { return pVolumesTable; }

    // pLastRead: the boxes as the daemon last sent them, for a drive that a
    // slot of another box expects.
    static DriveState GetDriveState(const OxPhysDrive* pDrive, const OxSystem* pLastRead = nullptr);
    // The text and colour of a slot's status cell in that state (the
    // rebuilding text without its percentage).
    static QString GetDriveStateText(DriveState eState);
    static QColor GetDriveStateColor(DriveState eState);

public slots:
    // Refill the cells of the two tables from the page's copy of the box;
    // the status table then gives the notices its drive states call for.
    void UpdateStatusTable();
    void UpdateVolumesTable();

protected:
    // The rebuild question, posted by the status table (guiRebuildEvent).
    void customEvent(QEvent* pEvent) override;

private:
    // The boxes as the daemon last sent them; null without an owner.
    const OxSystem* LastRead() const;
    void LayoutStatusTable();
    void LayoutVolumesTable();
    void FillStatusCells();
    // The notices and questions of each slot's state. Stops when a newer
    // state of the box arrived during one of its questions: that update
    // gives its own.
    void RunDriveActions();
    guiColoredTableItem* StatusItem(int row, int column) const;
    guiColoredTableItem* VolumesItem(int row, int column) const;

    void ReportRebuildEnd(int iDriveId);
    void ShowRebuilding(guiColoredTableItem* pItem, const OxPhysDrive* pDrive);
    void AnnounceRebuilding(int iDriveId);
    void PostRebuildEvent(const OxPhysDrive* pDrive);
    void PromptForRebuild(int iDriveId);
    void ReportWrongSlot(int iDriveId);
    void PromptForMount(int iDriveId);
    // The drive now in the slot when it is still the one with that serial
    // number in one of the states; else null.
    OxPhysDrive* FindSameDrive(int iDriveId, const QString& rDriveSerial,
                               std::initializer_list<DriveState> states) const;

    std::unique_ptr<OxBox> pBox;
    guiSystemDisplay* pOwner;
    std::unique_ptr<guiBoxConfigWindow> pConfigWindow;
    QString strSerialNumber;
    QWidget* pVGroup;
    QTableWidget* pStatusTable;
    QTableWidget* pVolumesTable;
    // The notices already given, by drive id (slot number).
    QList<int> RebuildAnnouncedList;
    QList<int> RebuildDeclinedList;
    QList<int> WrongSlotReportedList;
    QList<int> MountAskedList;
    // Slots with a rebuild question posted and not yet handled, and slots
    // whose rebuild question is open, so that neither is asked twice.
    QSet<int> RebuildEventPosted;
    QSet<int> RebuildQuestionOpen;
    // Counts the states taken, so code that waited in a question can tell
    // that a newer one arrived meanwhile.
    quint64 uiGeneration = 0;
};

#endif
