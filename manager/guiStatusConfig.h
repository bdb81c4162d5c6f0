#ifndef GUISTATUSCONFIG_H
#define GUISTATUSCONFIG_H

#include <QWidget>

#include <memory>

class QTableWidget;
class OxBox;
class guiBoxConfigWindow;
class guiSystemDisplay;

// The status page of one box in the main window's tab widget. It keeps its
// own copy of the box, so a new configuration from the daemon never leaves
// it pointing into freed objects, and it owns the box's configuration window.
// The main window finds a page by the box's serial number.
class guiStatusConfig : public QWidget
{
    Q_OBJECT

public:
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

private:
    std::unique_ptr<OxBox> pBox;
    guiSystemDisplay* pOwner;
    std::unique_ptr<guiBoxConfigWindow> pConfigWindow;
    QString strSerialNumber;
    QWidget* pVGroup;
    QTableWidget* pStatusTable;
    QTableWidget* pVolumesTable;
};

#endif
