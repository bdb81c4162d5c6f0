#ifndef GUICONFIG_H
#define GUICONFIG_H

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

#include "OxBox.h"

class QButtonGroup;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class OxLogicalVolume;
class OxObject;
class guiDriveDisplay;
class guiSystemDisplay;

// The volume editor that fills a box configuration window. It edits the
// logical volumes of one box on a private working copy and hands the copy to
// the main window when the user commits it.
//
// In basic mode the user picks one of six storage policies and the whole box
// is laid out for it at once; in advanced mode (when the product allows it)
// the user creates, edits and deletes single volumes with the drive columns.
// Every layout comes from the volume policy; a refusal shows the policy's
// own message.
//
// Every change that can fail is made on a copy of the working copy, which
// takes the working copy's place only when the change succeeded: a refusal
// leaves the user's layout as it was, and no row, column or edit ever points
// at a volume or drive that a failed change has destroyed. Whenever the
// working copy is replaced, a volume edit under way ends first and every
// column and row is given the new copy's objects.
//
// The copy handed over by a commit is kept until the daemon answers: a new
// state of the box replaces it, a failed download makes it the working copy
// again.
class guiConfig : public QWidget
{
    Q_OBJECT

public:
    // The box stays the caller's; the editor works on its own copy.
    guiConfig(QWidget* pParent, OxBox* pBox, guiSystemDisplay* pDisplay);
    ~guiConfig() override;

    // The working copy; null while a commit is in flight.
    OxBox* GetBox() const { return pWorkingBox.get(); }
    // The working copy becomes a copy of the box, which stays the caller's.
    void SetBox(OxBox* pBox);
    // Follows the drives that the new state of the box reports unplugged or
    // inserted; the box stays the caller's.
    void HandleDrivesUnplugged(OxBox* pNewBox);
    void HandleDrivesInserted(OxBox* pNewBox);
    void DeleteVolume();
    void DeleteAllVolumes(bool bAsk);
    // Back to the configuration installed on the hardware.
    void RestoreInstalledConfig(bool bAsk);
    // After a failed download: the committed copy is edited again.
    void ReinstateCommittedConfig();
    // A commit is in flight: no working copy, but a committed one.
    bool GetIsTransitionalState() const;
    bool IsModified() const;
    bool IsAdvancedMode() const { return bAdvancedMode; }
    bool IsEditingVolume() const { return bEditingVolume; }

    // The parts of the editor, for the window, tests and screenshots.
    guiDriveDisplay* GetDriveColumn(quint32 uiSlot) const;
    quint32 GetNumDrives() const { return uiNumDrives; }
    QTreeWidget* GetVolumeList() const { return pListOfVolumes; }
    QPushButton* GetModeButton() const { return pModeButton; }
    QPushButton* GetUpdateButton() const { return pUpdateButton; }
    QPushButton* GetApplyButton() const { return pApplyButton; }
    QPushButton* GetCancelButton() const { return pCancelButton; }
    QLabel* GetCapacityLabel() const { return pCapacity; }
    QGroupBox* GetModeGroupBox() const { return pModeGroupBox; }
    QString GetFileName() const { return sFileName; }
    // The kind (OxPolicy::VolumeType) of the checked policy button; 6 when
    // none is checked.
    int GetSelectedVolumeType() const;

    // A file larger than this (in bytes) is not a box configuration file:
    // reading it stops before it is loaded.
    static constexpr qint64 MaxConfigFileSize = 16 * 1024 * 1024;

signals:
    void CloseSignal();
    void ChangedConfigStyleSignal(quint32 uiAdvanced, quint32 uiHeight);
    void EnterBasicModeSignal();
    void EnterAdvancedModeSignal();

public slots:
    void ChangeConfigStyle();
    void CreateNewVolume();
    void EditVolume();
    void UpdateVolume();
    void CancelEditVolume();
    void ReadFromFile();
    void SaveToFile();
    // The reader hands over the object; the editor frees it.
    void ReadFileSuccess(OxObject* pObject);
    void ReadFileError(int iCode);
    void ChangedVolumeMode(int iGroupId);
    void UseDriveChanged(quint32 uiDrive, bool bUsed);
    void SliderValueChanged(quint32 uiDrive, int value);
    void VolumeChoiceChanged(QTreeWidgetItem* pItem);
    void CommitConfig();
    void Accept();
    void Cancel();

private slots:
    void SelectionChanged();

private:
    void BuildPolicyGroup(QWidget* pParent);
    void BuildVolumeList(QWidget* pParent);
    void UpdateDriveColumn(quint32 uiSlot, OxPhysDrive* pDrive);
    void FillVolumeList();
    // A row for the volume after pAfter (first when null).
    QTreeWidgetItem* AddVolumeRow(OxLogicalVolume* pVolume, QTreeWidgetItem* pAfter);
    void UpdateCapacityLeft();
    OxLogicalVolume* GetSelectedVolume() const;
    void SetSelectedVolumeType(int type);
    void SetEditMode(bool bEditing);
    void RefreshAfterVolumeChange(OxLogicalVolume* pVolume);
    // After volumes left the box: the columns, the free capacity, and Apply
    // offered.
    void RefreshAfterDeletion();
    // A column's Use box changed: its size, by the selected kind.
    void SizeUsedDrive(guiDriveDisplay& rChanged, bool bUsed);
    void EqualizeDriveSizes(int changed);
    // During an edit of a volume of a kind with a hot spare: each drive
    // column offers its drive as the spare only where the layout check
    // would take it, with the volume as the columns now describe it, and
    // says why where it does not.
    void UpdateHotSpareOffers();
    // The working copy with the edited volume as the columns now describe
    // it, without a hot spare, as UpdateVolume would build it; where the
    // policy cannot build it yet, an empty volume of its id stands in.
    // rpVolume is that volume.
    std::unique_ptr<OxBox> EditedLayout(OxLogicalVolume*& rpVolume) const;
    // Makes the box the working copy (it was made for that): an edit under
    // way ends, the columns take its drives, the list its volumes.
    void AdoptWorkingBox(std::unique_ptr<OxBox> pBox);
    // Ends a volume edit without changing the working copy: the columns let
    // go of the volume, a new volume that never reached the box goes.
    void AbandonEdit();
    // True when the box's drives fill the slots 0 to n-1, which every layout
    // of the policy relies on; otherwise the user is told why nothing can be
    // laid out.
    bool CheckDriveSlots();
    // The file name the user chose for saving, ".xml" appended as needed;
    // empty when the user gave up.
    QString AskSaveFileName();
    void WriteConfigFile(const QString& rFileName);
    // A modal information box with two buttons; true for the first.
    bool AskTwoButtons(const QString& rText, const QString& rFirst, const QString& rSecond);

    std::unique_ptr<OxBox> pWorkingBox;
    std::unique_ptr<OxBox> pCommittedBox;
    guiSystemDisplay* pSystemDisplay;
    // One column per drive slot, null for a slot without a drive object.
    // The columns are Qt children of the drive row.
    std::array<guiDriveDisplay*, MAX_NUM_DRIVES> apDriveDisplay{};
    quint32 uiNumDrives = 0;
    bool bAdvancedMode = false;
    QScrollArea* pScrollView = nullptr;
    QLabel* pTitleLabel = nullptr;
    QWidget* pDriveRow = nullptr;
    QHBoxLayout* pDriveRowLayout = nullptr;
    QGroupBox* pModeGroupBox = nullptr;
    QButtonGroup* pModeGroup = nullptr;
    QRadioButton* pJbodButton = nullptr;
    QRadioButton* pSafeButton = nullptr;
    QRadioButton* pBigButton = nullptr;
    QRadioButton* pFastButton = nullptr;
    QRadioButton* pSafeFastButton = nullptr;
    QRadioButton* pSafeBigButton = nullptr;
    QTreeWidget* pListOfVolumes = nullptr;
    QLabel* pCapacity = nullptr;
    QPushButton* pModeButton = nullptr;
    QPushButton* pUpdateButton = nullptr;
    QPushButton* pApplyButton = nullptr;
    QPushButton* pCancelButton = nullptr;
    bool bEditingVolume = false;
    // The volume being edited; the new volume of CreateNewVolume is not in
    // the working copy until an update has built it, so it is owned here.
    OxLogicalVolume* pEditedVolume = nullptr;
    std::unique_ptr<OxLogicalVolume> pNewVolume;
    QString sFileName;
    // A file being read: only its first outcome counts, so a file of many
    // elements cannot make the editor ask or report once for each.
    bool bReadingFile = false;
    bool bFileOutcomeSeen = false;
};

#endif
