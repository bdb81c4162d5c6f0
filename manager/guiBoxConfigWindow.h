#ifndef GUIBOXCONFIGWINDOW_H
#define GUIBOXCONFIGWINDOW_H

#include <QMainWindow>

class OxBox;
class guiSystemDisplay;

// The window in which the user lays out the volumes of one box. The status
// page of the box makes it, shows it and passes on every new state of the
// box that the daemon reports.
class guiBoxConfigWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The box stays the caller's.
    guiBoxConfigWindow(OxBox* pBox, guiSystemDisplay* pDisplay);
    ~guiBoxConfigWindow() override;

    // A new state of the box after a configuration change.
    void SetBox(OxBox* pBox);
    void HandleDrivesUnplugged(OxBox* pNewBox);
    void HandleDrivesInserted(OxBox* pNewBox);
    // After a failed download: back to the configuration last committed.
    void ReinstateCommittedConfig();
    // The window holds changes that were not sent to the daemon.
    bool IsModified() const;
    // The working copy of the box, or null.
    OxBox* GetBox() const;

public slots:
    void Close();

private:
    guiSystemDisplay* pSystemDisplay;
};

#endif
