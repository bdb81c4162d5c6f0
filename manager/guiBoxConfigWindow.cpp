/*
 * Wraps the volume editor (guiConfig) in a main window with menus and tool bars. The constructor
 * puts a banner row and the editor in a central column and forwards the editor's close,
 * style-change and mode signals to its own slots. It then builds the actions and starts in basic
 * mode. Most public methods and slots just pass on to the editor when it exists. The window itself
 * copies another box's layout, resizes on a change of style, shows or hides the advanced parts and
 * opens a peek/poke dialog.
 */
#include "guiBoxConfigWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "OxBox.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "guiConfig.h"
#include "guiDataFiles.h"
#include "guiLayoutHelpers.h"
#include "guiListOfBoxes.h"
#include "guiMessageBoxes.h"
#include "guiPeekPokeDialog.h"
#include "guiSystemDisplay.h"

// pDisplay is kept and also handed to the editor; pBox may be null, in which case the title shows
// an empty serial number.
guiBoxConfigWindow::guiBoxConfigWindow(OxBox* pBox, guiSystemDisplay* pDisplay)
    : QMainWindow(nullptr), pSystemDisplay(pDisplay)
{
    setObjectName(QStringLiteral("Box Config Window"));
    pCentralBox = new QWidget(this);
    auto* pColumn = new QVBoxLayout(pCentralBox);
    pColumn->setSpacing(5);
    AddBannerRow(pColumn, pCentralBox);
    pConfig = new guiConfig(pCentralBox, pBox, pDisplay);
    connect(pConfig, &guiConfig::CloseSignal, this, &guiBoxConfigWindow::Close);
    connect(pConfig, &guiConfig::ChangedConfigStyleSignal, this,
            &guiBoxConfigWindow::ConfigChangedStyle);
    connect(pConfig, &guiConfig::EnterBasicModeSignal, this, &guiBoxConfigWindow::SetBasicMode);
    connect(pConfig, &guiConfig::EnterAdvancedModeSignal, this,
            &guiBoxConfigWindow::SetAdvancedMode);
    // Stretch factor 10 gives the editor the spare height of the column, ahead of the banner row.
    pColumn->addWidget(pConfig, 10);
    setCentralWidget(pCentralBox);

    // BuildActions must come after the editor exists, because the file actions connect straight to
    // its slots; SetBasicMode then hides the advanced tool bar and disables its menu.
    BuildActions();
    SetBasicMode();

    const QString serial = pBox ? pBox->GetSerialNumber() : QString();
    setWindowTitle(tr(" ID #") + serial + tr(" -- Configuration"));
    resize(800, 550);
}

guiBoxConfigWindow::~guiBoxConfigWindow() = default;

// The action is parented to the window; when the picture named by pIcon cannot be found, the
// action keeps its text and shortcut but has no icon.
QAction* guiBoxConfigWindow::MakeAction(const char* pIcon, const QString& rText,
                                        const QKeySequence& rKey)
{
    auto* pAction = new QAction(rText, this);
    pAction->setShortcut(rKey);
    const QPixmap picture = FindPicture(QString::fromLatin1(pIcon));
    if (!picture.isNull())
        pAction->setIcon(QIcon(picture));
    return pAction;
}

// File actions go to both the File menu and the basic tool bar, and Restore is added at the end in
// every case.
void guiBoxConfigWindow::BuildActions()
{
    pBasicToolBar = addToolBar(tr("Basic"));
    pBasicToolBar->setObjectName(QStringLiteral("Basic"));
    // Big pictures in the tool bars, as in the main window.
    setIconSize(QSize(32, 32));
    pBasicToolBar->setIconSize(QSize(32, 32));

    QMenu* pFileMenu = menuBar()->addMenu(tr("&File"));
    QAction* pRead = MakeAction("icons/Open.xpm", tr("Read &Config File"),
                                QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(pRead, &QAction::triggered, pConfig, &guiConfig::ReadFromFile);
    pFileMenu->addAction(pRead);
    pBasicToolBar->addAction(pRead);
    pBasicToolBar->addSeparator();
    pRead->setToolTip(tr("Read a configuration from a file"));
    QAction* pSave = MakeAction("icons/Save.xpm", tr("&Save to Config File"),
                                QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(pSave, &QAction::triggered, pConfig, &guiConfig::SaveToFile);
    pFileMenu->addAction(pSave);
    pBasicToolBar->addAction(pSave);
    pBasicToolBar->addSeparator();
    pSave->setToolTip(tr("Write configuration for system to a file"));

    QMenu* pEditMenu = menuBar()->addMenu(tr("&Edit"));
    // Without advanced configuration, pAdvancedToolBar, pAdvancedMenu, pEditVolumeAction and
    // pDeleteVolumeAction stay null, which is why every later use of them checks first.
    if (IsAdvancedConfigAllowed()) {
        pAdvancedToolBar = addToolBar(tr("Advanced Config"));
        pAdvancedToolBar->setObjectName(QStringLiteral("Advanced Config"));
        pAdvancedToolBar->setIconSize(QSize(32, 32));
        pAdvancedMenu = pEditMenu->addMenu(tr("Advanced Config"));
        // Each advanced action appears twice, in the Advanced Config tool bar and in the Advanced
        // Config submenu of Edit, and gets its tool tip there.
        auto placeAdvanced = [this](QAction* pAction, const QString& rToolTip) {
            pAdvancedToolBar->addAction(pAction);
            pAdvancedMenu->addAction(pAction);
            pAction->setToolTip(rToolTip);
        };
        QAction* pCreate = MakeAction("icons/CreateVolume.xpm", tr("Create &Volume"),
                                      QKeySequence(Qt::CTRL | Qt::Key_V));
        connect(pCreate, &QAction::triggered, this, &guiBoxConfigWindow::CreateVolume);
        placeAdvanced(pCreate, tr("Create a new volume"));
        pAdvancedToolBar->addSeparator();
        pEditVolumeAction = MakeAction("icons/EditVolume.xpm", tr("&Edit Volume"),
                                       QKeySequence(Qt::CTRL | Qt::Key_E));
        connect(pEditVolumeAction, &QAction::triggered, this, &guiBoxConfigWindow::EditVolume);
        placeAdvanced(pEditVolumeAction, tr("Edit selected volume"));
        pAdvancedToolBar->addSeparator();
        pDeleteVolumeAction = MakeAction("icons/DeleteVolume.xpm", tr("&Delete Volume"),
                                         QKeySequence(Qt::CTRL | Qt::Key_D));
        connect(pDeleteVolumeAction, &QAction::triggered, this, &guiBoxConfigWindow::DeleteVolume);
        placeAdvanced(pDeleteVolumeAction, tr("Delete selected volume"));
        pAdvancedToolBar->addSeparator();
        QAction* pDeleteAll = MakeAction("icons/DeleteAllVolumes.xpm", tr("Delete &All Volumes"),
                                         QKeySequence(Qt::CTRL | Qt::Key_L));
        connect(pDeleteAll, &QAction::triggered, this, &guiBoxConfigWindow::DeleteAllVolumes);
        placeAdvanced(pDeleteAll, tr("Delete all volumes"));
        pAdvancedToolBar->addSeparator();
        QAction* pCopy = MakeAction("icons/CopyOtherConfig.xpm", tr("Copy &Other Config"),
                                    QKeySequence(Qt::CTRL | Qt::Key_O));
        connect(pCopy, &QAction::triggered, this, &guiBoxConfigWindow::CopyOtherConfiguration);
        placeAdvanced(pCopy, tr("Copy configuration from other device in the system"));
        pBasicToolBar->addSeparator();
    }

    QAction* pRestore = MakeAction("icons/RestoreConfig.xpm", tr("&Restore Config"),
                                   QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(pRestore, &QAction::triggered, this, &guiBoxConfigWindow::RestoreInstalledConfig);
    pBasicToolBar->addAction(pRestore);
    pEditMenu->addAction(pRestore);
    pBasicToolBar->addSeparator();
    pRestore->setToolTip(tr("Restore configuration to last Commit"));
}

void guiBoxConfigWindow::SetBox(OxBox* pBox)
{
    if (pConfig)
        pConfig->SetBox(pBox);
}

void guiBoxConfigWindow::HandleDrivesUnplugged(OxBox* pNewBox)
{
    if (pConfig)
        pConfig->HandleDrivesUnplugged(pNewBox);
}

void guiBoxConfigWindow::HandleDrivesInserted(OxBox* pNewBox)
{
    if (pConfig)
        pConfig->HandleDrivesInserted(pNewBox);
}

void guiBoxConfigWindow::ReinstateCommittedConfig()
{
    if (pConfig)
        pConfig->ReinstateCommittedConfig();
}

// With no editor the window counts as unmodified.
bool guiBoxConfigWindow::IsModified() const
{
    return pConfig && pConfig->IsModified();
}

OxBox* guiBoxConfigWindow::GetBox() const
{
    return pConfig ? pConfig->GetBox() : nullptr;
}

// When advanced configuration is not allowed, neither action exists and the call changes nothing.
void guiBoxConfigWindow::SetVolumeActionsVisible(bool bVisible)
{
    if (pEditVolumeAction)
        pEditVolumeAction->setVisible(bVisible);
    if (pDeleteVolumeAction)
        pDeleteVolumeAction->setVisible(bVisible);
}

// Only hides the window; the window and its editor, with any unsent changes, live on and can be
// shown again.
void guiBoxConfigWindow::Close()
{
    hide();
}

// Needs a system with at least two boxes. The user picks the source box in a modal chooser, and
// the editor is switched to advanced mode if it is not already. The policy then copies the
// source's layout onto a clone of the working box. Only when the copy succeeds is the clone handed
// to the editor through SetBox. On failure the policy's message is shown and the working box is
// left as it was.
void guiBoxConfigWindow::CopyOtherConfiguration()
{
    if (!pConfig || !pConfig->GetBox())
        return;
    OxSystem* pSystem = pSystemDisplay ? pSystemDisplay->GetInstalledConfig() : nullptr;
    if (!pSystem || pSystem->GetNumBoxes() <= 1) {
        ShowModalWarning(this, tr("There are no other boxes in this system to copy from"));
        return;
    }
    std::unique_ptr<OxBox> pSource;
    {
        // The chooser lists its own copy of the system and hands back a copy
        // of the chosen box, so nothing here refers into a configuration
        // that the daemon's next message replaces.
        guiListOfBoxes chooser(this, pSystem, pConfig->GetBox());
        if (chooser.exec() != QDialog::Accepted)
            return;
        pSource = chooser.GetSelectedBox();
    }
    // The working box is checked again because the chooser's event loop ran in between and the
    // editor's box can have been replaced or removed meanwhile.
    if (!pSource || !pConfig->GetBox())
        return;
    // ChangeConfigStyle switches between the modes, so it is called only when the editor is not
    // already in advanced mode.
    if (!pConfig->IsAdvancedMode())
        pConfig->ChangeConfigStyle();
    std::unique_ptr<OxBox> pCopy(pConfig->GetBox()->Clone());
    QString message;
    OxPolicy policy;
    if (!policy.CopyBoxConfiguration(pSource.get(), pCopy.get(), message)) {
        ShowModalWarning(this, message);
        return;
    }
    pConfig->SetBox(pCopy.get());
}

void guiBoxConfigWindow::CreateVolume()
{
    if (pConfig)
        pConfig->CreateNewVolume();
}

void guiBoxConfigWindow::EditVolume()
{
    if (pConfig)
        pConfig->EditVolume();
}

void guiBoxConfigWindow::DeleteVolume()
{
    if (pConfig)
        pConfig->DeleteVolume();
}

void guiBoxConfigWindow::DeleteAllVolumes()
{
    if (pConfig)
        pConfig->DeleteAllVolumes(true);
}

void guiBoxConfigWindow::RestoreInstalledConfig()
{
    if (pConfig)
        pConfig->RestoreInstalledConfig(true);
}

// False when there is no editor.
bool guiBoxConfigWindow::GetIsTransitionalState()
{
    return pConfig && pConfig->GetIsTransitionalState();
}

// The editor reports in uiDelta how much taller (uiAdvanced non-zero) or shorter its contents
// became, and the window height follows by the same amount. For example, at height 550 with a
// delta of 120 the window grows to 670 on entering advanced mode and goes back to 550 on leaving
// it.
void guiBoxConfigWindow::ConfigChangedStyle(quint32 uiAdvanced, quint32 uiDelta)
{
    const int delta = static_cast<int>(uiDelta);
    if (uiAdvanced != 0) {
        resize(width(), height() + delta);
        return;
    }
    resize(width(), height() - delta);
    if (isVisible()) {
        // The layout settles once the window is shown again.
        hide();
        show();
    }
}

void guiBoxConfigWindow::PeekPokeBox()
{
    // Without a working box no dialog is opened; the dialog is given the box's serial number, not
    // the box itself.
    const OxBox* pBox = GetBox();
    if (!pBox)
        return;
    // A fresh window is a cleared one: its grid, address and length start
    // over, while a read still under way answers nobody.
    pPeekPokeDialog = std::make_unique<guiPeekPokeDialog>(pSystemDisplay, pBox->GetSerialNumber());
    pPeekPokeDialog->show();
}

// The Advanced Config submenu stays in the Edit menu but is disabled; both parts exist only when
// advanced configuration is allowed, hence the checks.
void guiBoxConfigWindow::SetBasicMode()
{
    if (pAdvancedMenu)
        pAdvancedMenu->menuAction()->setEnabled(false);
    if (pAdvancedToolBar)
        pAdvancedToolBar->hide();
}

void guiBoxConfigWindow::SetAdvancedMode()
{
    if (pAdvancedMenu)
        pAdvancedMenu->menuAction()->setEnabled(true);
    if (pAdvancedToolBar)
        pAdvancedToolBar->show();
}
