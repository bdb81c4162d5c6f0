#include "guiSystemDisplay.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "UserConfigFile.h"
#include "guiAbout.h"
#include "guiDataFiles.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiMicrocodeConfig.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"
#include "NonModalInfoBox.h"

namespace {

// Volume and hot-spare colours, looked up by number modulo the table size.
const QRgb VolumeColors[guiSystemDisplay::NumColors] = {
    qRgb(188, 165, 208), qRgb(188, 211, 232), qRgb(118, 207, 209), qRgb(57, 168, 171),
    qRgb(204, 255, 204), qRgb(57, 168, 98),   qRgb(133, 160, 161), qRgb(183, 204, 184),
    qRgb(184, 184, 146), qRgb(189, 168, 131),
};
const QRgb HotSpareColors[guiSystemDisplay::NumColors] = {
    qRgb(210, 202, 48),  qRgb(193, 249, 37),  qRgb(228, 153, 78),  qRgb(235, 178, 121),
    qRgb(237, 207, 133), qRgb(224, 173, 30),  qRgb(166, 122, 22),  qRgb(204, 120, 8),
    qRgb(248, 168, 62),  qRgb(205, 170, 73),
};

const char* const TabLabelPrefix = "S/N #";

} // namespace

guiSystemDisplay::guiSystemDisplay(const QString& rErrorElement, OxSystem* pInitialSystem,
                                   const QString& rHost, quint16 uiPort, int configStatus)
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("System Display"));
    strScreenshotFile = qEnvironmentVariable(ScreenshotVariable);
    // Nobody answers a box in the picture mode (see eventFilter).
    bPictureMode = !strScreenshotFile.isEmpty();
    if (bPictureMode)
        qApp->installEventFilter(this);
    ReplyQueue.SetConfigInterval(DefaultInstallInterval);
    connect(&ReplyQueue, &guiReplyQueue::ReadyToDispatch, this,
            &guiSystemDisplay::DispatchHeldMessages);

    // Once per run: Qt takes an equal palette set again for a new one, and
    // the drawings its style keeps, keyed by palette, pile up with every new
    // one (a test run makes many windows).
    static bool bPaletteSet = false;
    if (!bPaletteSet) {
        QApplication::setPalette(QPalette(QColor(100, 134, 148)));
        bPaletteSet = true;
    }

    ConnectToDaemon(rHost, uiPort);
    BuildWindow();
    if (pInitialSystem)
        InstallSystem(pInitialSystem);

    if (configStatus & (UserConfigMissing | UserConfigError))
        ShowModalWarning(this, UserConfigWarningMessage(configStatus, rErrorElement));
}

guiSystemDisplay::~guiSystemDisplay()
{
    // Nothing may arrive from the daemon while the window comes apart.
    if (pClientConnex)
        pClientConnex->disconnect(this);
    pClientConnex.reset();
    ReplyQueue.Clear();
}

void guiSystemDisplay::BuildWindow()
{
    setWindowTitle(GetProductName());
    BuildActions();

    auto* pScrollView = new QScrollArea(this);
    // The box inside always fills the view.
    pScrollView->setWidgetResizable(true);
    auto* pVBox = new QWidget;
    auto* pColumn = new QVBoxLayout(pVBox);

    AddBannerRow(pColumn, pVBox);

    // The daemon says in every configuration whether it records what
    // happens to the boxes; when it does not, the user must know.
    pEventsWarning = new QLabel(pVBox);
    pEventsWarning->setObjectName(QStringLiteral("events not recorded"));
    pEventsWarning->setWordWrap(true);
    pEventsWarning->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(170, 30, 30); "
                                                 "font-weight: bold; padding: 4px; }"));
    pEventsWarning->hide();
    pColumn->addWidget(pEventsWarning);

    pTabWidget = new QTabWidget(pVBox);
    pTabWidget->setMinimumHeight(100);
    QFont tabFont = pTabWidget->font();
    tabFont.setBold(true);
    pTabWidget->setFont(tabFont);
    QPalette tabPalette = pTabWidget->palette();
    tabPalette.setColor(QPalette::WindowText, Qt::white);
    pTabWidget->setPalette(tabPalette);
    pColumn->addWidget(pTabWidget, 1);
    if (pInstalledConfig) {
        for (quint32 i = 0; i < pInstalledConfig->GetNumBoxes(); ++i)
            AddOrUpdateStatusPage(pInstalledConfig->GetBoxAt(i));
    }
    pTabWidget->update();

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    pRefreshButton = AddFixedButton(pButtonRow, pVBox, tr("Refresh"));
    connect(pRefreshButton, &QPushButton::clicked, this, &guiSystemDisplay::Refresh);
    pQuitButton = AddFixedButton(pButtonRow, pVBox, tr("Quit"));
    connect(pQuitButton, &QPushButton::clicked, this, &guiSystemDisplay::Quit);

    pScrollView->setWidget(pVBox);
    setCentralWidget(pScrollView);
    resize(850, 400);
}

void guiSystemDisplay::BuildActions()
{
    auto* pToolBar = addToolBar(tr("Tools"));
    pToolBar->setObjectName(QStringLiteral("tool bar"));
    pToolBar->setIconSize(QSize(32, 32));

    auto addMenuAction = [this](QMenu* pMenu, const QString& rText, const QKeySequence& rKey) {
        auto* pAction = new QAction(rText, this);
        pAction->setShortcut(rKey);
        pMenu->addAction(pAction);
        return pAction;
    };

    QMenu* pFile = menuBar()->addMenu(tr("&File"));
    connect(addMenuAction(pFile, tr("Change &Password"), QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &guiSystemDisplay::ChangePassword);
    connect(addMenuAction(pFile, tr("Scan &Devices"), QKeySequence(Qt::CTRL | Qt::Key_D)),
            &QAction::triggered, this, &guiSystemDisplay::ScanDevices);
    connect(addMenuAction(pFile, tr("Change &Connection"), QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, &guiSystemDisplay::ChangeConnection);
    connect(addMenuAction(pFile, tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &guiSystemDisplay::Quit);

    QMenu* pEdit = menuBar()->addMenu(tr("&Edit"));
    auto addEditAction = [this, pEdit, pToolBar](const QString& rText, const QKeySequence& rKey,
                                                 const char* pIcon, const QString& rToolTip) {
        auto* pAction = new QAction(rText, this);
        pAction->setShortcut(rKey);
        pAction->setToolTip(rToolTip);
        const QPixmap picture = FindPicture(QString::fromLatin1(pIcon));
        if (!picture.isNull())
            pAction->setIcon(QIcon(picture));
        // Tool bar first, then the menu; a separator after each button.
        pToolBar->addAction(pAction);
        pToolBar->addSeparator();
        pEdit->addAction(pAction);
        return pAction;
    };
    QAction* pConfigure = addEditAction(tr("&Configure Box"), QKeySequence(Qt::CTRL | Qt::Key_C),
                                        "icons/ConfigureDevice.xpm", tr("Configure Box"));
    connect(pConfigure, &QAction::triggered, this, &guiSystemDisplay::ConfigureBox);
    QAction* pPolicy = addEditAction(tr("&Specify Policy"), QKeySequence(Qt::CTRL | Qt::Key_P),
                                     "icons/NotifyPolicy.xpm", tr("Specify Policy Information"));
    connect(pPolicy, &QAction::triggered, this, &guiSystemDisplay::SpecifyPolicy);
    // Ctrl+E belongs to the event log, the one of the two used most.
    connect(addEditAction(tr("Setup &Email Notification"), QKeySequence(),
                          "icons/EmailNotify.xpm", tr("Specify Email Notification")),
            &QAction::triggered, this, &guiSystemDisplay::SetupEmailPolicy);
    connect(addEditAction(tr("&Event Log"), QKeySequence(Qt::CTRL | Qt::Key_E),
                          "icons/EventLog.xpm", tr("Show Event Log")),
            &QAction::triggered, this, &guiSystemDisplay::ShowEventLog);
    connect(addEditAction(tr("Specify Firmware"), QKeySequence(Qt::CTRL | Qt::Key_M),
                          "icons/Microcode.xpm", tr("Specify Firmware")),
            &QAction::triggered, this, &guiSystemDisplay::SelectMicrocode);
    if (!ArePolicyChangesAllowed()) {
        pConfigure->setVisible(false);
        pPolicy->setVisible(false);
    }

    QMenu* pHelp = menuBar()->addMenu(tr("&Help"));
    connect(addMenuAction(pHelp, tr("Display About"), QKeySequence(Qt::CTRL | Qt::Key_A)),
            &QAction::triggered, this, &guiSystemDisplay::DisplayAbout);
    connect(addMenuAction(pHelp, tr("Display Help"), QKeySequence(Qt::CTRL | Qt::Key_H)),
            &QAction::triggered, this, &guiSystemDisplay::DisplayHelp);
}

QColor guiSystemDisplay::GetVolumeColor(quint32, quint32 uiVolumeId) const
{
    return QColor(VolumeColors[uiVolumeId % uiNumColors]);
}

QColor guiSystemDisplay::GetHotSpareColor(quint32, quint32 uiNumber) const
{
    return QColor(HotSpareColors[uiNumber % uiNumColors]);
}

void guiSystemDisplay::ClearDisplay(bool bKeepWindows)
{
    while (pTabWidget && pTabWidget->count() > 0)
        RemoveStatusPage(0);
    pInstalledConfig.reset();
    if (bKeepWindows)
        return;
    pMicrocodeWindow.reset();
    pPolicyWindow.reset();
    pEmailSetupWindow.reset();
    pEventLogWindow.reset();
    bPasswordAccepted = false;
    ePendingAction = PendingNone;
}

void guiSystemDisplay::RemoveStatusPage(int index)
{
    QWidget* pPage = pTabWidget->widget(index);
    pTabWidget->removeTab(index);
    delete pPage;
}

void guiSystemDisplay::InstallSystem(OxSystem* pSystem)
{
    pInstalledConfig.reset(pSystem);
    if (!pInstalledConfig)
        return;
    ++uiInstallCount;
    // Before anything here can open a modal box and wait for an answer
    // nobody gives on a machine without a display.
    SaveScreenshotIfAsked();
    const int numBoxes = static_cast<int>(pInstalledConfig->GetNumBoxes());
    if (iExpectedNumBoxes > 0 && numBoxes < iExpectedNumBoxes) {
        // Boxes vanish for a while after a configuration was written; the
        // pages wait for them instead of disappearing and coming back.
        QTimer::singleShot(iReconfigureWait, this, &guiSystemDisplay::IsReconfigureComplete);
        return;
    }
    if (numBoxes == 0)
        ShowModalWarning(this, tr("The daemon was unable to find and read any ") + GetProductName());
    // The warning runs an event loop of its own; what arrived during it
    // waited, so the configuration is still this one.
    if (pInstalledConfig)
        UpdateStatusPages();
}

void guiSystemDisplay::IsReconfigureComplete()
{
    const int expected = iExpectedNumBoxes;
    iExpectedNumBoxes = -1;
    // A rescan may have cleared the display during the wait: nothing to show.
    if (!pInstalledConfig)
        return;
    if (expected > 0 && static_cast<int>(pInstalledConfig->GetNumBoxes()) == expected)
        return;
    UpdateStatusPages();
}

void guiSystemDisplay::UpdateStatusPages()
{
    OX_ASSERT(pInstalledConfig != 0);
    bUpdatingPages = true;
    if (pMicrocodeWindow)
        pMicrocodeWindow->UpdateSystem(pInstalledConfig.get());
    for (quint32 i = 0; i < pInstalledConfig->GetNumBoxes(); ++i)
        AddOrUpdateStatusPage(pInstalledConfig->GetBoxAt(i));
    for (int index = pTabWidget->count() - 1; index >= 0; --index) {
        auto* pPage = static_cast<guiStatusConfig*>(pTabWidget->widget(index));
        if (!pInstalledConfig->FindBox(pPage->GetSerialNumber()))
            RemoveStatusPage(index);
    }
    if (!strSelectSerial.isEmpty()) {
        if (guiStatusConfig* pPage = FindStatusPage(strSelectSerial)) {
            pTabWidget->setCurrentWidget(pPage);
            strSelectSerial.clear();
        }
    }
    pTabWidget->hide();
    pTabWidget->show();
    bUpdatingPages = false;
}

void guiSystemDisplay::AddOrUpdateStatusPage(OxBox* pBox)
{
    OX_ASSERT(pTabWidget != 0);
    if (!pBox)
        return;
    if (guiStatusConfig* pPage = FindStatusPage(pBox->GetSerialNumber())) {
        pPage->UpdateBox(pBox, false);
        return;
    }
    auto* pPage = new guiStatusConfig(pTabWidget, pBox, this);
    pTabWidget->addTab(pPage, QString::fromLatin1(TabLabelPrefix) + pBox->GetSerialNumber());
    if (!pBox->IsSystemFanSpeedOK() || !pBox->IsPowerSupplyFanSpeedOK())
        pTabWidget->setCurrentWidget(pPage);
}

guiStatusConfig* guiSystemDisplay::FindStatusPage(const QString& rSerial) const
{
    if (!pTabWidget)
        return nullptr;
    for (int index = 0; index < pTabWidget->count(); ++index) {
        auto* pPage = static_cast<guiStatusConfig*>(pTabWidget->widget(index));
        if (pPage->GetSerialNumber() == rSerial)
            return pPage;
    }
    return nullptr;
}

bool guiSystemDisplay::CheckForModifiedConfiguration()
{
    bool bModified = false;
    for (int index = 0; pTabWidget && index < pTabWidget->count(); ++index) {
        // Every page is asked.
        if (static_cast<guiStatusConfig*>(pTabWidget->widget(index))->IsModified())
            bModified = true;
    }
    return bModified;
}

bool guiSystemDisplay::MayQuit()
{
    return !CheckForModifiedConfiguration()
           || AskYesNo(this, tr("There have been changes since the last download to\n")
                                 + tr("the hardware.  Quitting without downloading\n")
                                 + tr("will lose these changes.  Do you still want to continue?"));
}

void guiSystemDisplay::Quit()
{
    if (MayQuit())
        QuitApplication();
}

void guiSystemDisplay::closeEvent(QCloseEvent* pEvent)
{
    if (!MayQuit()) {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
    QuitApplication();
}

void guiSystemDisplay::QuitApplication()
{
    QCoreApplication::exit(iExitStatus);
}

bool guiSystemDisplay::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // In the picture mode a modal box would wait for ever: it is named,
    // closed as with Escape (which answers a question with No), and the run
    // goes on to its picture. One that opens before there is anything to
    // draw (the warning about the user configuration file, say) ends the
    // run with status 1; one that comes with the first configuration (a
    // question about a drive, asked while its box's page is made) is what
    // that box shows, and its page is finished and drawn.
    auto* pDialog = qobject_cast<QDialog*>(pWatched);
    if (pEvent->type() == QEvent::Show && pDialog
        && (pDialog->isModal() || pDialog->testAttribute(Qt::WA_ShowModal)) && bPictureMode) {
        const auto* pBox = qobject_cast<QMessageBox*>(pDialog);
        QTextStream(stdout) << "quenvar-manager: a message box waited for an answer: "
                            << (pBox ? pBox->text() : pDialog->windowTitle()) << "\n";
        if (IsPictureAwaited())
            iExitStatus = 1;
        QMetaObject::invokeMethod(pDialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

void guiSystemDisplay::DisplayHelp()
{
    // The desktop's own opener for PDF files stands for the registered
    // reader; the help file is looked for like the other shipped files.
    const QString helpFile = GetHelpFile();
    const QString path = FindDataFile(helpFile);
    if (helpFile.isEmpty() || path.isEmpty()) {
        ShowModalWarning(this, tr("Unable to find the Help file to display."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowModalWarning(this, tr("Unable to find Adobe Reader to display the help file.")
                                   + QStringLiteral("\n\n")
                                   + tr("Please install a PDF reader from your system's "
                                        "software packages and make it the default "
                                        "program for PDF files."));
    }
}

void guiSystemDisplay::DisplayAbout()
{
    auto* pAbout = new guiAbout(this);
    pAbout->show();
}

bool guiSystemDisplay::IsPictureAwaited() const
{
    return !strScreenshotFile.isEmpty() && !pInstalledConfig;
}

void guiSystemDisplay::SaveScreenshotIfAsked()
{
    if (strScreenshotFile.isEmpty() || !pInstalledConfig)
        return;
    SavePicture();
}

void guiSystemDisplay::GiveUpPicture(const QString& rReason)
{
    // Whoever waits for the picture learns why there are no boxes in it.
    QTextStream(stderr) << "quenvar-manager: " << rReason << "\n";
    iExitStatus = 1;
    SavePicture();
}

void guiSystemDisplay::SavePicture()
{
    const QString file = strScreenshotFile;
    strScreenshotFile.clear();
    // Once the pages have been laid out and painted. A modal box the
    // configuration brought (a question about a drive) runs an event loop of
    // its own, which serves this timer too; ending the application ends that
    // loop as well.
    QTimer::singleShot(200, this, [this, file]() {
        // A page still being made (its question still open) is waited for.
        if (bUpdatingPages) {
            strScreenshotFile = file;
            SavePicture();
            return;
        }
        const bool bSaved = grab().save(file);
        QTextStream out(stdout);
        if (bSaved)
            out << "quenvar-manager: picture of the main window saved to " << file << "\n";
        else
            out << "quenvar-manager: could not save the picture to " << file << "\n";
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            out << "quenvar-manager: a message box waited for an answer: " << pBox->text() << "\n";
        out.flush();
        const QStringList missing = BoxesWithoutPage();
        if (!missing.isEmpty()) {
            QTextStream(stderr) << "quenvar-manager: the picture lacks the box " << missing.join(QStringLiteral(", "))
                                << "\n";
            iExitStatus = 1;
        }
        QuitApplication();
    });
}

QStringList guiSystemDisplay::BoxesWithoutPage() const
{
    QStringList missing;
    for (quint32 i = 0; pInstalledConfig && i < pInstalledConfig->GetNumBoxes(); ++i) {
        const QString serial = pInstalledConfig->GetBoxAt(i)->GetSerialNumber();
        if (!FindStatusPage(serial))
            missing << QString::fromLatin1(TabLabelPrefix) + serial;
    }
    return missing;
}
