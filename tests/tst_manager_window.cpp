// The manager's main window and program: menus, tool bar and their
// pictures, the user configuration warning, the banner row, closing with
// undownloaded changes, help and About, the colour tables, and the program
// itself started on a scripted daemon, which saves a picture of its window.
// Pictures of the window are kept under the build folder to be looked at.

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "ProductIdentity.h"
#include "guiAbout.h"
#include "guiEventLog.h"

using namespace ManagerFixture;

namespace {

// The manager's build folder, given by the build as a macro.
const QString ManagerDir = QStringLiteral(QUENVAR_MANAGER_BINARY_DIR);

// Titles are compared as they stand, with their & marks. The result is null when no menu has that
// title.
QMenu* FindMenu(QMainWindow& rWindow, const QString& rTitle)
{
    for (QAction* pAction : rWindow.menuBar()->actions()) {
        if (pAction->text() == rTitle)
            return pAction->menu();
    }
    return nullptr;
}

// Receives the help file where the desktop would open it.
class HelpOpener : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in the order it came.
    QList<QUrl> Opened;
public slots:
    // It is a slot, so QDesktopServices can call it by the name "Open".
    void Open(const QUrl& rUrl) { Opened.append(rUrl); }
};

} // namespace

class TestManagerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menusAndToolBar();
    void policyChangesNotAllowed();
    void userConfigWarning_data();
    void userConfigWarning();
    void bannerRow();
    void closingWithUndownloadedChanges();
    void helpFileIsAValidPdfOfSeveralPages();
    void displayHelp();
    void aboutMakesANewBoxEachTime();
    void colourTables_data();
    void colourTables();
    void pictureOfTheMainWindow();
    void programShowsTheBoxesAndSavesAPicture();

private:
    // Made new in init for each test; the next init replaces it, which destroys the server from
    // the test before.
    std::unique_ptr<ScriptedServer> pServer;
};

void TestManagerWindow::initTestCase()
{
    ApplyOemIdentity();
    // The icons folder has to be there before any test looks at action icons.
    QVERIFY(QDir(ManagerDir).exists(QStringLiteral("icons")));
}

void TestManagerWindow::init()
{
    guiSystemDisplay::ResetFirstRefusal();
    // The shipped files are looked for from here first.
    QVERIFY(QDir::setCurrent(ManagerDir));
    // Each test connects to its own server on its own port.
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
}

void TestManagerWindow::cleanup()
{
    // Puts back what the tests change: policy changes allowed, no banner and the shipped help
    // file.
    SetPolicyChangesAllowed(true);
    SetBannerFile(QString());
    SetHelpFile(QStringLiteral("Quenvar.pdf"));
}

void TestManagerWindow::menusAndToolBar()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    pWindow->show();
    QCOMPARE(pWindow->objectName(), QStringLiteral("System Display"));
    QCOMPARE(pWindow->windowTitle(), QStringLiteral("Quenvar Manager"));
    QCOMPARE(pWindow->size(), QSize(850, 400));
    QVERIFY(!pWindow->parentWidget());

    QStringList titles;
    for (QAction* pAction : pWindow->menuBar()->actions())
        titles.append(pAction->text());
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Help"}));

    // An entry with a null pToolTip is expected to have no icon.
    struct Entry
    {
        const char* pMenu;
        const char* pText;
        QKeySequence key;
        const char* pToolTip;
    };
    // Listed in menu order, since each menu's entries are compared as a list.
    const Entry entries[] = {
        {"&File", "Change &Password", QKeySequence(QStringLiteral("Ctrl+N")), nullptr},
        {"&File", "Scan &Devices", QKeySequence(QStringLiteral("Ctrl+D")), nullptr},
        {"&File", "Change &Connection", QKeySequence(QStringLiteral("Ctrl+X")), nullptr},
        {"&File", "&Quit", QKeySequence(QStringLiteral("Ctrl+Q")), nullptr},
        {"&Edit", "&Configure Box", QKeySequence(QStringLiteral("Ctrl+C")), "Configure Box"},
        {"&Edit", "&Specify Policy", QKeySequence(QStringLiteral("Ctrl+P")),
         "Specify Policy Information"},
        {"&Edit", "Setup &Email Notification", QKeySequence(), "Specify Email Notification"},
        {"&Edit", "&Event Log", QKeySequence(QStringLiteral("Ctrl+E")), "Show Event Log"},
        {"&Edit", "Specify Firmware", QKeySequence(QStringLiteral("Ctrl+M")), "Specify Firmware"},
        {"&Help", "Display About", QKeySequence(QStringLiteral("Ctrl+A")), nullptr},
        {"&Help", "Display Help", QKeySequence(QStringLiteral("Ctrl+H")), nullptr},
    };
    // QMap orders the menus by title, but the entries in each menu keep the order of entries.
    QMap<QString, QStringList> menuTexts;
    for (const Entry& entry : entries)
        menuTexts[QString::fromLatin1(entry.pMenu)].append(QString::fromLatin1(entry.pText));
    for (auto it = menuTexts.cbegin(); it != menuTexts.cend(); ++it) {
        QMenu* pMenu = FindMenu(*pWindow, it.key());
        QVERIFY(pMenu);
        QStringList texts;
        for (QAction* pAction : pMenu->actions())
            texts.append(pAction->text());
        // The whole list is compared, so an extra, missing or moved entry fails.
        QCOMPARE(texts, it.value());
    }
    for (const Entry& entry : entries) {
        QAction* pAction = nullptr;
        // When two entries share a text, the last one is taken.
        for (QAction* pCandidate : FindMenu(*pWindow, QString::fromLatin1(entry.pMenu))->actions()) {
            if (pCandidate->text() == QLatin1String(entry.pText))
                pAction = pCandidate;
        }
        QVERIFY(pAction);
        // An empty QKeySequence means the entry has no shortcut.
        QCOMPARE(pAction->shortcut(), entry.key);
        if (entry.pToolTip) {
            QCOMPARE(pAction->toolTip(), QString::fromLatin1(entry.pToolTip));
            // The drawn picture was found by its name.
            QVERIFY2(!pAction->icon().isNull(), entry.pText);
        } else {
            QVERIFY(pAction->icon().isNull());
        }
    }

    // Five buttons, each followed by a separator, in the menu's order.
    auto* pToolBar = pWindow->findChild<QToolBar*>();
    QVERIFY(pToolBar);
    QCOMPARE(pToolBar->iconSize(), QSize(32, 32));
    const QList<QAction*> tools = pToolBar->actions();
    // 10 is five buttons plus five separators.
    QCOMPARE(tools.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(tools.at(i)->isSeparator(), i % 2 == 1);
    // The first button is the same QAction as the first Edit entry, so both trigger the same
    // thing.
    QCOMPARE(tools.at(0), FindMenu(*pWindow, QStringLiteral("&Edit"))->actions().at(0));
    // Place 8 is the fifth and last button.
    QCOMPARE(tools.at(8)->text(), QStringLiteral("Specify Firmware"));

    QTabWidget* pTabs = pWindow->GetTabWidget();
    QCOMPARE(pTabs->minimumHeight(), 100);
    QVERIFY(pTabs->font().bold());
    for (const char* pText : {"Refresh", "Quit"}) {
        QPushButton* pButton = nullptr;
        for (QPushButton* pCandidate : pWindow->findChildren<QPushButton*>()) {
            if (pCandidate->text() == QLatin1String(pText))
                pButton = pCandidate;
        }
        QVERIFY(pButton);
        // A minimum size equal to the maximum gives the button a fixed size.
        QCOMPARE(pButton->minimumSize(), pButton->maximumSize());
    }

    // The entries reach their operations.
    FindMenu(*pWindow, QStringLiteral("&Edit"))->actions().at(3)->trigger();
    QVERIFY(pWindow->GetEventLogWindow());
    // Entry 1 of File is "Scan &Devices", which must send one scan command to the server.
    FindMenu(*pWindow, QStringLiteral("&File"))->actions().at(1)->trigger();
    QVERIFY(pServer->WaitForCount(OxScanDevicesCmdType, 1));
}

void TestManagerWindow::policyChangesNotAllowed()
{
    // Set back to true in cleanup.
    SetPolicyChangesAllowed(false);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    pWindow->show();
    auto* pToolBar = pWindow->findChild<QToolBar*>();
    QStringList visible;
    for (QAction* pAction : FindMenu(*pWindow, QStringLiteral("&Edit"))->actions()) {
        if (pAction->isVisible())
            visible.append(pAction->text());
        // Each Edit entry's tool bar button must be shown or hidden together with the entry.
        QCOMPARE(pToolBar->widgetForAction(pAction)->isVisible(), pAction->isVisible());
    }
    // Configure Box and Specify Policy are hidden; the other three stay.
    QCOMPARE(visible, (QStringList{"Setup &Email Notification", "&Event Log", "Specify Firmware"}));
}

void TestManagerWindow::userConfigWarning_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("warning");
    // The "read" row expects no warning at all.
    QTest::newRow("read") << 0 << QString() << QString();
    QTest::newRow("missing") << 3 << QString()
                             << "The file Quenvar Config/UserConfig.xml is missing.  ";
    QTest::newRow("faulty") << 2 << "AllowPolicyChanges"
                            << "Error discovered in Quenvar Config/UserConfig.xml file at the "
                               "tag AllowPolicyChanges, reverting back to Tarnwell defaults.";
}

void TestManagerWindow::userConfigWarning()
{
    QFETCH(int, status);
    QFETCH(QString, element);
    QFETCH(QString, warning);
    ModalBoxDriver driver;
    bool bBuilt = false;
    guiSystemDisplay* pShown = nullptr;
    // Runs when the warning box appears, while the window's constructor is still running.
    driver.Then([&](QWidget* pBox) {
        // The window is built before the warning is shown.
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            // Still inside the base constructor, so the window is of the
            // base class yet.
            if (auto* pWindow = qobject_cast<guiSystemDisplay*>(pWidget))
                pShown = pWindow;
        }
        bBuilt = pShown && pShown->GetTabWidget();
        // The warning must have the window as its parent.
        QCOMPARE(pBox->parentWidget(), static_cast<QWidget*>(pShown));
        // Clicking OK lets the constructor go on.
        qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    // The status and element are handed to the window as if it had read the user configuration.
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), pServer->Port(), status, element);
    // For the "read" row no box may appear; for the others, just the one warning.
    QCOMPARE(driver.Seen(), warning.isEmpty() ? QStringList() : QStringList{warning});
    if (!warning.isEmpty()) {
        QVERIFY(bBuilt);
        QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    }
}

void TestManagerWindow::bannerRow()
{
    QTemporaryDir dir;
    const QString banner = dir.filePath(QStringLiteral("banner.png"));
    QImage picture(200, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // A 200 x 30 picture of one colour is enough to be found and measured.
    QVERIFY(picture.save(banner));
    {
        auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
        QVERIFY(pWindow);
        // Without a banner file no banner label is made.
        QVERIFY(!pWindow->findChild<QLabel*>(QStringLiteral("banner")));
    }
    SetBannerFile(banner);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    pWindow->show();
    auto* pBanner = pWindow->findChild<QLabel*>(QStringLiteral("banner"));
    QVERIFY(pBanner);
    // The picture is shown at its own size, not scaled.
    QCOMPARE(pBanner->pixmap().size(), QSize(200, 30));
    // Above the tabs.
    QVERIFY(pBanner->mapTo(pWindow.get(), QPoint(0, 0)).y()
            < pWindow->GetTabWidget()->mapTo(pWindow.get(), QPoint(0, 0)).y());
}

void TestManagerWindow::closingWithUndownloadedChanges()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    pWindow->show();
    const QString question = QStringLiteral(
        "There have been changes since the last download to\n"
        "the hardware.  Quitting without downloading\n"
        "will lose these changes.  Do you still want to continue?");
    ModalBoxDriver driver;

    // Without changes nothing is asked.
    pWindow->Quit();
    // iQuits counts the times the window quit; with nothing changed, Quit goes through at once.
    QCOMPARE(pWindow->iQuits, 1);
    QVERIFY(driver.Seen().isEmpty());

    pWindow->bModified = true;
    driver.ThenClick(QStringLiteral("No"));
    // Answering No refuses the close, so the window stays shown.
    QVERIFY(!pWindow->close());
    QVERIFY(pWindow->isVisible());
    driver.ThenClick(QStringLiteral("No"));
    pWindow->Quit();
    // Answering No to Quit leaves the count at 1.
    QCOMPARE(pWindow->iQuits, 1);
    driver.ThenClick(QStringLiteral("Yes"));
    pWindow->Quit();
    // Answering Yes lets Quit go through, so the count becomes 2.
    QCOMPARE(pWindow->iQuits, 2);
    driver.ThenClick(QStringLiteral("Yes"));
    QVERIFY(pWindow->close());
    // Closing with Yes quits as well, so the count becomes 3.
    QCOMPARE(pWindow->iQuits, 3);
    // Four questions were asked, one per call after the change (close No, Quit No, Quit Yes, close
    // Yes), each with the same text.
    QCOMPARE(driver.Seen(), QStringList(4, question));
}

void TestManagerWindow::helpFileIsAValidPdfOfSeveralPages()
{
    QFile pdf(ManagerDir + QStringLiteral("/Quenvar.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // A PDF starts with its header and ends with the %%EOF marker; trimmed() lets a trailing
    // newline pass.
    QVERIFY(bytes.startsWith("%PDF-1."));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    // Both the cross-reference table and the document root must be there.
    QVERIFY(bytes.contains("xref") && bytes.contains("/Root"));
    // Counts page objects. The lookahead leaves out "/Type /Pages", so "/Type/Page" counts and
    // "/Type/Pages" does not. Latin-1 turns each byte into one character, so binary streams do not
    // upset the count.
    const int pages = static_cast<int>(
        QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
}

void TestManagerWindow::displayHelp()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;

    // The desktop opens the help file.
    HelpOpener opener;
    // Opening a file URL now calls opener.Open instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
    pWindow->DisplayHelp();
    // Removed at once, so later calls reach the desktop again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opener.Opened.size(), 1);
    // The help file is the one in ManagerDir, which init made the current folder.
    QCOMPARE(opener.Opened.first().toLocalFile(),
             QFileInfo(ManagerDir + QStringLiteral("/Quenvar.pdf")).absoluteFilePath());
    QVERIFY(driver.Seen().isEmpty());

    // Nothing on this desktop opens PDF files.
    driver.ThenClick(QStringLiteral("OK"));
    // Without the handler the file cannot be opened here, so the window must warn.
    pWindow->DisplayHelp();
    QCOMPARE(driver.Seen().size(), 1);
    QVERIFY(driver.Seen().first().startsWith(
        QStringLiteral("Unable to find Adobe Reader to display the help file.\n\n")));

    // No help file.
    for (const QString& name : {QString(), QStringLiteral("NoSuchHelp.pdf")}) {
        SetHelpFile(name);
        driver.ThenClick(QStringLiteral("OK"));
        pWindow->DisplayHelp();
        QCOMPARE(driver.Seen().last(), QStringLiteral("Unable to find the Help file to display."));
    }
    // One warning for the missing reader and one for each of the two names.
    QCOMPARE(driver.Seen().size(), 3);
}

void TestManagerWindow::aboutMakesANewBoxEachTime()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    pWindow->DisplayAbout();
    pWindow->DisplayAbout();
    // Each call makes its own box as a child of the window.
    const QList<guiAbout*> boxes = pWindow->findChildren<guiAbout*>();
    QCOMPARE(boxes.size(), 2);
    for (guiAbout* pAbout : boxes) {
        QVERIFY(pAbout->isVisible());
        QVERIFY(!pAbout->isModal());
    }
}

void TestManagerWindow::colourTables_data()
{
    QTest::addColumn<bool>("hotSpare");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QColor>("colour");
    // Ten colours for volumes and ten for hot spares, picked by number.
    const QColor volume[] = {{188, 165, 208}, {188, 211, 232}, {118, 207, 209}, {57, 168, 171},
                             {204, 255, 204}, {57, 168, 98},   {133, 160, 161}, {183, 204, 184},
                             {184, 184, 146}, {189, 168, 131}};
    const QColor spare[] = {{210, 202, 48},  {193, 249, 37}, {228, 153, 78}, {235, 178, 121},
                            {237, 207, 133}, {224, 173, 30}, {166, 122, 22}, {204, 120, 8},
                            {248, 168, 62},  {205, 170, 73}};
    for (quint32 i = 0; i < 10; ++i) {
        QTest::addRow("volume %u", i) << false << i << volume[i];
        QTest::addRow("hot spare %u", i) << true << i << spare[i];
    }
    // 13 modulo 10 is 3, so volume 13 takes volume[3].
    QTest::newRow("volume 13") << false << quint32(13) << QColor(57, 168, 171);
    // 10 modulo 10 is 0, so hot spare 10 takes spare[0].
    QTest::newRow("hot spare 10") << true << quint32(10) << QColor(210, 202, 48);
    // An unset -1 travels as 4294967295, which is 5 modulo 10.
    QTest::newRow("volume -1") << false << quint32(-1) << QColor(57, 168, 98);
}

void TestManagerWindow::colourTables()
{
    QFETCH(bool, hotSpare);
    QFETCH(quint32, number);
    QFETCH(QColor, colour);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The box does not change the colour.
    for (quint32 box : {0u, 3u, 4294967295u}) {
        QCOMPARE(hotSpare ? pWindow->GetHotSpareColor(box, number)
                          : pWindow->GetVolumeColor(box, number),
                 colour);
    }
}

void TestManagerWindow::pictureOfTheMainWindow()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("DEMO0001"), QStringLiteral("DEMO0002")});
    QVERIFY(pWindow);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    // One tab per box, named by its serial number.
    QCOMPARE(TabLabels(*pWindow), (QStringList{"S/N #DEMO0001", "S/N #DEMO0002"}));
    const QImage picture = pWindow->grab().toImage();
    // The picture has the window's starting size of 850 x 400.
    QCOMPARE(picture.size(), QSize(850, 400));
    QVERIFY(picture.save(ArtefactPath(QStringLiteral("manager-main-window.png"))));

    // The same picture through the window's own seam, which then ends the
    // program.
    const QString file = ArtefactPath(QStringLiteral("manager-main-window-seam.png"));
    // An old file is removed so it cannot pass for a new one.
    QFile::remove(file);
    // Set only while this window is made, so windows made later in the run do not save pictures
    // and quit.
    qputenv(guiSystemDisplay::ScreenshotVariable, QFile::encodeName(file));
    auto pSeam = Connect(*pServer, {QStringLiteral("DEMO0001"), QStringLiteral("DEMO0002")});
    qunsetenv(guiSystemDisplay::ScreenshotVariable);
    QVERIFY(pSeam);
    // The window quits once it has saved the picture.
    QTRY_COMPARE_WITH_TIMEOUT(pSeam->iQuits, 1, GiveUpMs(5000));
    // A file that was not written gives a null image, whose size fails this comparison.
    QCOMPARE(QImage(file).size(), QSize(850, 400));
}

void TestManagerWindow::programShowsTheBoxesAndSavesAPicture()
{
    // The real program, started as a user would, in a folder with a user
    // configuration file that names the product.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Quenvar Config")));
    QFile config(dir.filePath(QStringLiteral("Quenvar Config/UserConfig.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The file sets a title bar text and turns policy changes off.
    config.write("<quenvar><statusscreentitlebar>Lab Storage</statusscreentitlebar>"
                 "<allowpolicychanges>false</allowpolicychanges></quenvar>\n");
    config.close();

    // Only the configuration command is answered, with the two boxes.
    pServer->SetResponder([](ScriptedServer& rServer, OxCommand& rCommand) {
        if (rCommand.GetType() == OxConfigCmdType)
            SendConfig(rServer, {QStringLiteral("DEMO0001"), QStringLiteral("DEMO0002")});
    });
    const QString picture = ArtefactPath(QStringLiteral("manager-program.png"));
    // An old picture is removed so it cannot pass for a new one.
    QFile::remove(picture);
    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With this variable set, the program saves its window to the file and ends.
    environment.insert(QString::fromLatin1(guiSystemDisplay::ScreenshotVariable), picture);
    program.setProcessEnvironment(environment);
    // The program is given the host and port of the scripted server.
    program.start(ManagerDir + QStringLiteral("/quenvar-manager"),
                  {QStringLiteral("127.0.0.1"), QString::number(pServer->Port())});
    QVERIFY(program.waitForStarted(GiveUpMs(30000)));
    QVERIFY(QTest::qWaitFor([&]() { return program.state() == QProcess::NotRunning; }, GiveUpMs(30000)));
    const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The program prints the path of the picture it saved.
    QVERIFY2(output.contains(picture), qPrintable(output));
    // The program asked for the configuration exactly once.
    QCOMPARE(pServer->CountOf(OxConfigCmdType), 1);
    QCOMPARE(QImage(picture).size(), QSize(850, 400));
}

// Makes the application and runs every private slot in turn. The moc include below is needed
// because HelpOpener and the test class have Q_OBJECT in this .cpp file.
QTEST_MAIN(TestManagerWindow)
#include "tst_manager_window.moc"
