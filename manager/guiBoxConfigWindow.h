#ifndef GUIBOXCONFIGWINDOW_H
#define GUIBOXCONFIGWINDOW_H

#include <QMainWindow>

#include <memory>

class QAction;
class QMenu;
class QToolBar;
class OxBox;
class guiConfig;
class guiPeekPokeDialog;
class guiSystemDisplay;

// The window in which the user lays out the volumes of one box. The status
// page of the box makes it, shows it and passes on every new state of the
// box that the daemon reports. It holds the volume editor and gives it a
// menu bar and tool bars: configuration files, restoring the installed
// configuration and, when the product allows advanced configuration,
// single-volume editing and copying another box's layout.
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
    // Shows or hides the "Edit Volume" and "Delete Volume" actions.
    void SetVolumeActionsVisible(bool bVisible);

    // The parts of the window, for tests and screenshots.
    guiConfig* GetConfig() const { return pConfig; }
    QToolBar* GetBasicToolBar() const { return pBasicToolBar; }
    QToolBar* GetAdvancedToolBar() const { return pAdvancedToolBar; }
    QMenu* GetAdvancedMenu() const { return pAdvancedMenu; }
    QAction* GetEditVolumeAction() const { return pEditVolumeAction; }
    QAction* GetDeleteVolumeAction() const { return pDeleteVolumeAction; }
    guiPeekPokeDialog* GetPeekPokeDialog() const { return pPeekPokeDialog.get(); }

public slots:
    void Close();
    void CopyOtherConfiguration();
    void CreateVolume();
    void EditVolume();
    void DeleteVolume();
    void DeleteAllVolumes();
    void RestoreInstalledConfig();
    bool GetIsTransitionalState();
    void ConfigChangedStyle(quint32 uiAdvanced, quint32 uiDelta);
    void PeekPokeBox();
    void SetBasicMode();
    void SetAdvancedMode();

private:
    void BuildActions();
    // An action of the tool bars and menus: icon, text, accelerator, slot
    // target; the tool tip is given once it is placed.
    QAction* MakeAction(const char* pIcon, const QString& rText, const QKeySequence& rKey);

    guiSystemDisplay* pSystemDisplay;
    guiConfig* pConfig = nullptr;
    QWidget* pCentralBox = nullptr;
    QToolBar* pBasicToolBar = nullptr;
    QMenu* pAdvancedMenu = nullptr;
    QToolBar* pAdvancedToolBar = nullptr;
    std::unique_ptr<guiPeekPokeDialog> pPeekPokeDialog;
    QAction* pEditVolumeAction = nullptr;
    QAction* pDeleteVolumeAction = nullptr;
};

#endif
