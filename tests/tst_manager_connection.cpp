// The main window's connection to the daemon, against a scripted daemon on
// 127.0.0.1: the retry after the first refusal, later refusals, a daemon that
// closes the connection or dies (ending what was in flight), changing the
// connection, the not-connected warnings and the password gate with its
// replay.

#include <QtTest>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "NonModalInfoBox.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLogCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPhysDrive.h"
#include "OxScanDevicesCmd.h"
#include "ProductIdentity.h"
#include "RefusingPort.h"
#include "guiBoxConfigWindow.h"
#include "guiConfig.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiMicrocodeConfig.h"
#include "guiNewConnectDialog.h"
#include "guiNewPasswordDialog.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

// The one password AnswerPasswords accepts; tests type it wherever the gate must let them through.
const QString Password = QStringLiteral("secret");

// What a test leaves waiting for an answer when the connection goes.
enum Request { RequestRefresh, RequestCommit, RequestFirmware };

// Answers passwords as the daemon does: the right one is accepted, any
// other refused with the daemon's text.
void AnswerPasswords(ScriptedServer& rServer, OxCommand& rCommand)
{
    // Any other command gets no reply from this responder, so a test using it alone leaves those
    // commands unanswered.
    if (rCommand.GetType() != OxPasswordInfoCmdType)
        return;
    auto& request = static_cast<OxPasswordInfoCmd&>(rCommand);
    // A change request is accepted whatever it carries, since there the password field holds the
    // new password; a check passes only on an exact match. "wrong" or "secret " with a space gets
    // ExecRestricted and the refusal text.
    const bool bRight = request.GetChangePassword() || request.GetPassword() == Password;
    ReplyOf<OxPasswordInfoCmd> reply(bRight ? OxCommand::ExecSuccess : OxCommand::ExecRestricted,
                                     bRight ? QStringLiteral("Password accepted.")
                                            : QStringLiteral("The password is not correct."));
    // The reply carries the request's change flag back, so a change and a plain check are answered
    // alike apart from that flag.
    reply.SetChangePassword(request.GetChangePassword());
    rServer.Send(reply);
}

// Runs the operation of that number on the window's first box, as the
// menus and the status pages do: 0 Refresh, 1 DownloadBox, 2
// SelectMicrocode, 3 ConfigureBox, 4 SpecifyPolicy, 5 InstallMicrocode, 6
// SaveNotifyPolicy, 7 SendTestEmail, 8 ChangePassword, 9 ScanDevices, 10
// StartRebuild, 11 MountNewDrive, 12 ShowEventLog, 13 SetupEmailPolicy.
// What DownloadBox answered; false for the others.
bool RunOperation(guiSystemDisplay& rWindow, int operation)
{
    // Box 0 is read before the switch, even for operations that ignore it. The window must
    // therefore still hold a configuration with at least one box, which is why tests keep their
    // pages after losing the daemon.
    OxBox* pBox = rWindow.GetInstalledConfig()->GetBoxAt(0);
    switch (operation) {
    case 0: rWindow.Refresh(); break;
    // DownloadBox is the only case whose result is passed back; every other case breaks out and
    // the function answers false.
    case 1: return rWindow.DownloadBox(pBox);
    case 2: rWindow.SelectMicrocode(); break;
    case 3: rWindow.ConfigureBox(); break;
    case 4: rWindow.SpecifyPolicy(); break;
    // A fresh one-box system naming BOX-A, with a file name that is never read, because only the
    // not-connected path is driven through here.
    case 5: rWindow.InstallMicrocode(MakeSystem({QStringLiteral("BOX-A")}), QStringLiteral("x.bin"), 0); break;
    case 6: rWindow.SaveNotifyPolicy(OxCommand::ManualRebuild, QString()); break;
    case 7: rWindow.SendTestEmail(QString(), 25, QStringLiteral("a@b"), QStringLiteral("c@d"), QString()); break;
    case 8: rWindow.ChangePassword(); break;
    case 9: rWindow.ScanDevices(); break;
    // Rebuilds the first drive of box 0, so the installed box must have at least one drive.
    case 10: rWindow.StartRebuild(*pBox->GetDrive(0)); break;
    case 11: rWindow.MountNewDrive(QStringLiteral("BOX-A"), 1); break;
    case 12: rWindow.ShowEventLog(); break;
    case 13: rWindow.SetupEmailPolicy(); break;
    }
    return false;
}

// Builds a ModalBoxDriver answer that expects the new-connection dialog. It finds the host and
// port fields by object name, fills them, and accepts. If the box is of another type, QVERIFY
// fails and the lambda returns before touching it.
ModalBoxDriver::Answer TypeConnection(const QString& rHost, quint16 uiPort)
{
    return [rHost, uiPort](QWidget* pBox) {
        auto* pDialog = qobject_cast<guiNewConnectDialog*>(pBox);
        QVERIFY(pDialog);
        pDialog->findChild<QLineEdit*>(QStringLiteral("HostName"))->setText(rHost);
        pDialog->findChild<QLineEdit*>(QStringLiteral("PortNumber"))
            ->setText(QString::number(uiPort));
        pDialog->accept();
    };
}

} // namespace

// Each slot builds its own window and scripted daemon. The init slot re-arms the retry that only a
// first refusal may start, so no slot depends on the order the slots run in.
class TestManagerConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void noDaemonRetriesTenTimesThenWarns();
    void cancelMakesOneLastAttempt();
    void daemonStartingDuringTheRetryIsFound();
    void laterRefusalIsReportedAtOnce();
    void hostThatDoesNotResolve();
    void connectionLostWhileWaiting_data();
    void connectionLostWhileWaiting();
    void notConnectedWarnings_data();
    void notConnectedWarnings();
    void passwordGate();
    void passwordGateWaitsOutAPause_data();
    void passwordGateWaitsOutAPause();
    void gateFollowsTheCommandsFlag_data();
    void gateFollowsTheCommandsFlag();
    void changePasswordAfterTheGate();
    void changeConnection();
    void commitWhileTheBoxesAreReadAgain();
};

void TestManagerConnection::initTestCase()
{
    ApplyOemIdentity();
}

void TestManagerConnection::init()
{
    // The retry-on-refusal is spent by the first refusal in the run. Without this reset, a slot
    // would get an immediate warning or a retry depending on which slot ran before it.
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerConnection::noDaemonRetriesTenTimesThenWarns()
{
    RefusingPort refused;
    const quint16 port = refused.Port();
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), port);
    // The refusal arrives later, so the retry starts with this interval.
    window.SetRetryInterval(150);
    // The retry box only appears once the first refusal has come back, so the check polls for it.
    QTRY_VERIFY_WITH_TIMEOUT(window.GetTryConnectBox() && window.GetTryConnectBox()->isVisible(), GiveUpMs(5000));
    NonModalInfoBox* pBox = window.GetTryConnectBox();
    QCOMPARE(pBox->GetText(), QStringLiteral("Trying to connect to '127.0.0.1' on port #%1...")
                                  .arg(port));
    QCOMPARE(pBox->GetButtonText(), QStringLiteral("Cancel"));
    QVERIFY(!pBox->isModal());
    QVERIFY(window.IsRetrying());
    // Nothing is reported while the retry is still going.
    QVERIFY(TakeMessageBoxes(QStringLiteral("warning box")).isEmpty());

    // Ten silent attempts, one per tick, then the warning.
    QStringList warnings;
    // TakeMessageBoxes is accumulated with += across polls, so a box taken on an earlier poll
    // still counts. The check then demands exactly one warning over the whole wait. At 150 ms per
    // tick, ten attempts need about 1.5 s, well inside the give-up time.
    QTRY_VERIFY_WITH_TIMEOUT((warnings += TakeMessageBoxes(QStringLiteral("warning box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(warnings.first(), QStringLiteral("Could not connect to host \"127.0.0.1\", port %1")
                                   .arg(port));
    // The warning comes only after the tenth attempt, not before it and not after an eleventh.
    QCOMPARE(window.GetRetryCount(), quint32(10));
    QVERIFY(!window.IsRetrying());
    QVERIFY(!window.GetTryConnectBox());
    QVERIFY(!window.IsConnected());

    // Once the retry has given up, operations explain that there is no connection. The driver
    // clicks OK on the single box that appears.
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    window.Refresh();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "The GUI is not connected to a server, so unable to refresh")});
}

void TestManagerConnection::cancelMakesOneLastAttempt()
{
    RefusingPort refused;
    const quint16 port = refused.Port();
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), port);
    // A one-minute interval means no timed attempt can run during the slot. A count of at least
    // ten seen right after the click must therefore come from the cancel itself.
    window.SetRetryInterval(60000);
    QTRY_VERIFY_WITH_TIMEOUT(window.GetTryConnectBox(), GiveUpMs(5000));
    // A QPointer becomes null when the box is deleted, so the slot can watch it go without holding
    // a dangling pointer.
    QPointer<NonModalInfoBox> pBox(window.GetTryConnectBox());
    // Clicks each push button in the box, which reaches its Cancel button without naming the
    // button.
    for (QPushButton* pButton : pBox->findChildren<QPushButton*>())
        pButton->click();
    QVERIFY(window.GetRetryCount() >= 10);
    QVERIFY(!window.IsRetrying());
    QVERIFY(!window.GetTryConnectBox());
    // The box is deleted later rather than inside the click, so its disappearance is polled.
    QTRY_VERIFY_WITH_TIMEOUT(pBox.isNull(), GiveUpMs(5000));
    QStringList warnings;
    // Cancelling still ends with the single could-not-connect warning.
    QTRY_VERIFY_WITH_TIMEOUT((warnings += TakeMessageBoxes(QStringLiteral("warning box"))).size() == 1, GiveUpMs(5000));
}

void TestManagerConnection::daemonStartingDuringTheRetryIsFound()
{
    // Held in a unique_ptr so the refusing port can be released mid-slot, which frees the same
    // number for the scripted daemon.
    auto pRefused = std::make_unique<RefusingPort>();
    const quint16 port = pRefused->Port();
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), port);
    // A short interval keeps the next attempt close behind the daemon coming up.
    window.SetRetryInterval(50);
    QTRY_VERIFY_WITH_TIMEOUT(window.GetTryConnectBox(), GiveUpMs(5000));

    // The daemon comes up on the port.
    pRefused.reset();
    ScriptedServer server;
    // The daemon listens on exactly the port the window keeps retrying.
    QVERIFY(server.Listen(port));
    // The next attempt connects: the box goes and the configuration is asked
    // for, with the wait cursor.
    QVERIFY(server.WaitForCount(OxConfigCmdType, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!window.GetTryConnectBox(), GiveUpMs(5000));
    QVERIFY(window.IsConnected());
    QVERIFY(!window.IsRetrying());
    // The wait cursor stays until the configuration answer arrives and the tab is built.
    QVERIFY(window.IsWaitCursorShown());
    SendConfig(server, {QStringLiteral("BOX-A")});
    // The tab label is "S/N #" followed by the box's serial number.
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(window), QStringList{QStringLiteral("S/N #BOX-A")}, GiveUpMs(5000));
    QVERIFY(!window.IsWaitCursorShown());
    // Being found during the retry is not a failure, so no warning is left behind.
    QVERIFY(TakeMessageBoxes(QStringLiteral("warning box")).isEmpty());
}

void TestManagerConnection::hostThatDoesNotResolve()
{
    // A name under a top-level domain reserved never to resolve: the
    // could-not-connect warning names it at once, with no retry.
    const QString host = QStringLiteral("no-such-daemon.invalid");
    TestSystemDisplay window(host, 51115);
    QStringList warnings;
    QTRY_VERIFY_WITH_TIMEOUT((warnings += TakeMessageBoxes(QStringLiteral("warning box"))).size() == 1, GiveUpMs(5000));
    // A name that cannot be looked up is reported at once. It neither counts as the first refusal
    // nor starts the retry.
    QCOMPARE(warnings.first(), QStringLiteral("Could not connect to host \"%1\", port 51115").arg(host));
    QVERIFY(!window.IsConnected());
    QVERIFY(!window.IsRetrying());
    QVERIFY(!window.GetTryConnectBox());
    QVERIFY(!window.IsWaitCursorShown());

    // The first refusal of the run still starts the retry.
    RefusingPort refused;
    ModalBoxDriver driver;
    // Only the connect dialog appears, because nothing is modified, so the driver needs just this
    // one answer.
    driver.Then(TypeConnection(QStringLiteral("127.0.0.1"), refused.Port()));
    window.ChangeConnection();
    // The retry box appearing here proves the failed lookup did not spend the first-refusal retry.
    QTRY_VERIFY_WITH_TIMEOUT(window.GetTryConnectBox(), GiveUpMs(5000));
}

void TestManagerConnection::laterRefusalIsReportedAtOnce()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    // Every configuration request is answered with one box, so the window settles on a single tab.
    server.SetResponder([](ScriptedServer& rServer, OxCommand& rCommand) {
        if (rCommand.GetType() == OxConfigCmdType)
            SendConfig(rServer, {QStringLiteral("BOX-A")});
    });
    // A first refusal earlier in the run has used up the retry.
    {
        RefusingPort refusedFirst;
        TestSystemDisplay first(QStringLiteral("127.0.0.1"), refusedFirst.Port());
        QTRY_VERIFY_WITH_TIMEOUT(first.GetTryConnectBox(), GiveUpMs(5000));
    }
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), server.Port());
    // One tab shows the window is connected and has read the configuration before the connection
    // is changed.
    QTRY_COMPARE_WITH_TIMEOUT(window.GetTabWidget()->count(), 1, GiveUpMs(5000));

    RefusingPort refusing;
    const quint16 refused = refusing.Port();
    ModalBoxDriver driver;
    // Nothing is modified, so the only modal box is the connect dialog, and it is given the
    // refusing port.
    driver.Then(TypeConnection(QStringLiteral("127.0.0.1"), refused));
    window.ChangeConnection();
    QStringList warnings;
    QTRY_VERIFY_WITH_TIMEOUT((warnings += TakeMessageBoxes(QStringLiteral("warning box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(warnings.first(), QStringLiteral("Could not connect to host \"127.0.0.1\", port %1")
                                   .arg(refused));
    QVERIFY(!window.GetTryConnectBox());
    QVERIFY(!window.IsConnected());
    // The pages of the old daemon are gone even though the new connection failed.
    QCOMPARE(window.GetTabWidget()->count(), 0);
}

void TestManagerConnection::connectionLostWhileWaiting_data()
{
    // reset true makes the daemon abort the connection as if it died; false makes it close the
    // connection normally.
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("request");
    const char* const requests[] = {"refresh", "commit", "firmware installation"};
    // The loop runs over the enum values and indexes requests with them, so it relies on
    // RequestRefresh to RequestFirmware being 0, 1 and 2 in that order. This gives six rows.
    for (int request = RequestRefresh; request <= RequestFirmware; ++request) {
        QTest::addRow("daemon closes during a %s", requests[request]) << false << request;
        QTest::addRow("daemon dies during a %s", requests[request]) << true << request;
    }
}

void TestManagerConnection::connectionLostWhileWaiting()
{
    QFETCH(bool, reset);
    QFETCH(int, request);
    ScriptedServer server;
    QVERIFY(server.Listen());
    // Two boxes, so two pages, whose survival is checked after the loss.
    auto pWindow = Connect(server, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    QVERIFY(pWindow->IsConnected());
    guiStatusConfig* pPage = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    QVERIFY(pPage);
    // The commit goes through the config window of BOX-A's page, so the window is opened before
    // the request is made.
    pPage->OpenConfigWindow();
    guiConfig* pEditor = pPage->GetConfigWindow()->GetConfig();
    // The directory lives for the whole slot, because the firmware file written into it must still
    // exist while the installation is in flight.
    QTemporaryDir dir;

    // A request the daemon never answers.
    switch (request) {
    case RequestRefresh:
        pWindow->Refresh();
        // The second configuration request is the refresh; the first came from connecting.
        QVERIFY(server.WaitForCount(OxConfigCmdType, 2));
        break;
    case RequestCommit:
        // Clicking the "Adv Safe" choice gives Apply a change to commit. The commit then shows as
        // the second configuration command and leaves the editor in its transitional state.
        pPage->GetConfigWindow()->findChild<QRadioButton*>(QStringLiteral("Adv Safe"))->click();
        pEditor->GetApplyButton()->click();
        QVERIFY(server.WaitForCount(OxConfigCmdType, 2));
        QVERIFY(pWindow->IsConfigDownloading());
        QVERIFY(pEditor->GetIsTransitionalState());
        break;
    case RequestFirmware: {
        // FirmwareImage builds the file contents, and WriteFile puts them in the temporary
        // directory and gives back the path that InstallMicrocode reads.
        const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareImage(9, 0));
        pWindow->InstallMicrocode(MakeSystem({QStringLiteral("BOX-A")}), file, 0);
        QVERIFY(server.WaitForCount(OxMicrocodeCmdType, 1));
        QVERIFY(pWindow->IsMicrocodeDownloading());
        break;
    }
    }
    // Every pending request holds the wait cursor, both on the window and as the application's
    // override cursor.
    QVERIFY(pWindow->IsWaitCursorShown());
    QVERIFY(QApplication::overrideCursor());
    if (reset)
        server.AbortClient();
    else
        server.DropClient();

    // Both ways of losing the daemon end in the same not-connected state.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConnected(), GiveUpMs(5000));
    QVERIFY(!pWindow->IsWaitCursorShown());
    QVERIFY(!QApplication::overrideCursor());
    // What was in flight has ended: a commit gives the committed copy back
    // to edit, as a refused one does.
    QVERIFY(!pWindow->IsConfigDownloading());
    QVERIFY(!pWindow->IsMicrocodeDownloading());
    // A commit that lost its daemon leaves the transitional state and re-enables Apply, just as a
    // refused commit does.
    QVERIFY(!pEditor->GetIsTransitionalState());
    if (request == RequestCommit)
        QVERIFY(pEditor->GetApplyButton()->isEnabled());
    // The pages stay as last seen; the next operation says why nothing
    // happens.
    QCOMPARE(pWindow->GetTabWidget()->count(), 2);
    // Two OK answers, one for each warning, in the order the two operations run.
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->Refresh();
    pWindow->ScanDevices();
    QCOMPARE(driver.Seen(),
             (QStringList{QStringLiteral("The GUI is not connected to a server, so unable to refresh"),
                          QStringLiteral(
                              "The GUI is not connected to a server, so unable to scan devices")}));
    // The warnings leave no override cursor behind.
    QVERIFY(!QApplication::overrideCursor());

    // Connected again (the pages it shows need no new reading), the next
    // commit is sent.
    const int configs = server.CountOf(OxConfigCmdType);
    pWindow->ConnectToDaemon(QStringLiteral("127.0.0.1"), server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->IsConnected(), GiveUpMs(5000));
    // The box is held in a unique_ptr, so the slot deletes it when the pointer goes out of scope.
    std::unique_ptr<OxBox> pBox(pWindow->GetOriginalBox(QStringLiteral("BOX-A")));
    QVERIFY(pWindow->DownloadBox(pBox.get()));
    QVERIFY(server.WaitForCount(OxConfigCmdType, configs + 1));
    // After reconnecting, the download raised no further warning.
    QCOMPARE(driver.Seen().size(), 2);
}

void TestManagerConnection::notConnectedWarnings_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("what");
    // Indexed by operation number, as in RunOperation. Entries 10 and 11 both read "start
    // rebuilding", because StartRebuild and MountNewDrive warn with the same words.
    const char* const texts[] = {
        "refresh", "download", "select firmware", "configure a box", "specify policy",
        "install firmware", "save policy info", "test the email system", "change the password",
        "scan devices", "start rebuilding", "start rebuilding", "retrieve event log",
        "setup email notification policy",
    };
    const char* const names[] = {
        "Refresh", "DownloadBox", "SelectMicrocode", "ConfigureBox", "SpecifyPolicy",
        "InstallMicrocode", "SaveNotifyPolicy", "SendTestEmail", "ChangePassword",
        "ScanDevices", "StartRebuild", "MountNewDrive", "ShowEventLog", "SetupEmailPolicy",
    };
    // Fourteen rows, one for each operation RunOperation knows. Both arrays must stay in that
    // order.
    for (int i = 0; i < 14; ++i)
        QTest::newRow(names[i]) << i << QString::fromLatin1(texts[i]);
}

void TestManagerConnection::notConnectedWarnings()
{
    QFETCH(int, operation);
    QFETCH(QString, what);
    ScriptedServer server;
    QVERIFY(server.Listen());
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // Dropping the client and waiting for the window to notice leaves it not connected, with its
    // one page kept.
    server.DropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConnected(), GiveUpMs(5000));
    server.ClearReceived();

    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    // Every operation reports false through RunOperation, including DownloadBox, which refuses to
    // send without a connection.
    QVERIFY(!RunOperation(*pWindow, operation));
    QCOMPARE(driver.Seen(), QStringList{
                                QStringLiteral("The GUI is not connected to a server, so unable to ")
                                + what});
    // The caption is the product name set by ApplyOemIdentity in initTestCase.
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    QVERIFY(!pWindow->IsWaitCursorShown());
    // No operation opens its window while not connected.
    QVERIFY(!pWindow->GetEventLogWindow() && !pWindow->GetPolicyWindow()
            && !pWindow->GetEmailSetupWindow() && !pWindow->GetMicrocodeWindow());
    QCOMPARE(pWindow->GetTabWidget()->count(), 1);
}

void TestManagerConnection::passwordGate()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    server.SetResponder(AnswerPasswords);
    auto pWindow = Connect(server, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    const QString firmwareLabel = QStringLiteral("To change the firmware requires a password.\n"
                                                 "Please input your password now.");
    ModalBoxDriver driver;

    // Seventeen characters never leave the manager.
    QString caption;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // The first prompt is a parentless QInputDialog with masked echo. Its seventeen-character
    // answer is refused by the window itself with "The password is invalid.", and no password
    // command is sent.
    driver.Then([&](QWidget* pBox) {
        auto* pInput = qobject_cast<QInputDialog*>(pBox);
        QVERIFY(pInput);
        caption = pInput->windowTitle();
        echo = pInput->textEchoMode();
        QVERIFY(!pInput->parentWidget());
        pInput->setTextValue(QStringLiteral("0123456789abcdefg"));
        pInput->accept();
    });
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->SelectMicrocode();
    QCOMPARE(driver.Seen(), (QStringList{firmwareLabel, QStringLiteral("The password is invalid. ")}));
    QCOMPARE(caption, QStringLiteral(" Password"));
    QCOMPARE(echo, QLineEdit::Password);

    // Cancelled: nothing is sent and nothing changes.
    driver.ThenCancel();
    pWindow->SelectMicrocode();
    // Three boxes so far: the first prompt, the invalid-password box, and the cancelled prompt.
    QCOMPARE(driver.Seen().size(), 3);
    // SentSoFarArrived makes sure everything the window sent has reached the daemon, so the zero
    // count that follows cannot be a race.
    QVERIFY(SentSoFarArrived(server, *pWindow));
    QCOMPARE(server.CountOf(OxPasswordInfoCmdType), 0);
    // Cancelling clears the pending action, so nothing is left to replay.
    QCOMPARE(pWindow->GetPendingAction(), int(guiSystemDisplay::PendingNone));

    // A wrong password: the daemon's text, and the operation still waits.
    driver.ThenType(QStringLiteral("wrong"));
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->SelectMicrocode();
    // Index 3 is the third prompt and index 4 is the daemon's refusal, shown in an OK box.
    QVERIFY(driver.WaitForSeen(5));
    QCOMPARE(driver.Seen().at(4), QStringLiteral("The password is not correct."));
    QCOMPARE(server.LastOf(OxPasswordInfoCmdType)->GetType(), int(OxPasswordInfoCmdType));
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(server.LastOf(OxPasswordInfoCmdType))->GetPassword(),
             QStringLiteral("wrong"));
    QVERIFY(!pWindow->IsPasswordAccepted());
    // After a refusal the operation stays pending for the next correct password.
    QCOMPARE(pWindow->GetPendingAction(), int(guiSystemDisplay::PendingSelectMicrocode));
    QVERIFY(!pWindow->GetMicrocodeWindow());

    // The right one: the firmware window opens without asking again, after
    // the versions were asked for.
    driver.ThenType(Password);
    pWindow->SelectMicrocode();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetMicrocodeWindow(), GiveUpMs(5000));
    QVERIFY(pWindow->IsPasswordAccepted());
    QCOMPARE(pWindow->GetPendingAction(), int(guiSystemDisplay::PendingNone));
    QVERIFY(pWindow->GetMicrocodeWindow()->isVisible());
    QCOMPARE(driver.Seen().size(), 6);
    QVERIFY(server.WaitForCount(OxMicrocodeCmdType, 1));
    // The versions request carries a system holding both boxes, in display order with IDs matching
    // their positions: BOX-B is at index 1 with ID 1.
    auto* pVersions = static_cast<OxSystem*>(server.LastOf(OxMicrocodeCmdType)->GetObject());
    QVERIFY(pVersions);
    QCOMPARE(pVersions->GetNumBoxes(), quint32(2));
    QCOMPARE(pVersions->GetBoxAt(1)->GetSerialNumber(), QStringLiteral("BOX-B"));
    QCOMPARE(pVersions->GetBoxAt(1)->GetID(), 1);

    // Later protected operations run at once.
    pWindow->SelectMicrocode();
    pWindow->SpecifyPolicy();
    pWindow->SetupEmailPolicy();
    QVERIFY(pWindow->GetPolicyWindow() && pWindow->GetPolicyWindow()->isVisible());
    QVERIFY(pWindow->GetEmailSetupWindow() && pWindow->GetEmailSetupWindow()->isVisible());
    QVERIFY(server.WaitForCount(OxNotifyPolicyCmdType, 1));
    QVERIFY(server.WaitForCount(OxEmailNotifyCmdType, 1));
    QVERIFY(SentSoFarArrived(server, *pWindow));
    QCOMPARE(driver.Seen().size(), 6);
    // Selecting firmware again, with its window already open, sends no second versions request.
    QCOMPARE(server.CountOf(OxMicrocodeCmdType), 1);
    // Only the wrong and the right passwords reached the daemon; the seventeen-character one and
    // the cancelled prompt never did.
    QCOMPARE(server.CountOf(OxPasswordInfoCmdType), 2);
}

void TestManagerConnection::passwordGateWaitsOutAPause_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("waits and sends again") << false;
    QTest::newRow("cancelled while it waits") << true;
}

void TestManagerConnection::passwordGateWaitsOutAPause()
{
    QFETCH(bool, cancel);
    ScriptedServer server;
    QVERIFY(server.Listen());
    // The daemon pauses the first check for a moment, as it does for a
    // newcomer while guessers spend the budget, and answers the next.
    const QString pausedText = QStringLiteral(
        "Too many password checks from clients that have not given the right password before: their checks are "
        "paused for 1 s.");
    // Counts password checks only. The condition short-circuits, so other commands never increment
    // it.
    int iChecks = 0;
    server.SetResponder([&](ScriptedServer& rServer, OxCommand& rCommand) {
        if (rCommand.GetType() != OxPasswordInfoCmdType || ++iChecks > 1)
            return AnswerPasswords(rServer, rCommand);
        // The first check gets a restricted reply carrying the pause text and a retry-after value.
        // Everything else goes to AnswerPasswords.
        ReplyOf<OxPasswordInfoCmd> reply(OxCommand::ExecRestricted, pausedText);
        reply.SetRetryAfter(300);
        rServer.Send(reply);
    });
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;
    driver.ThenType(Password);
    pWindow->SelectMicrocode();
    QVERIFY(server.WaitForCount(OxPasswordInfoCmdType, 1));
    // It shows that it waits, with the daemon's words, and asks nothing.
    const auto waitBox = [&pWindow]() -> NonModalInfoBox* {
        for (NonModalInfoBox* pBox : pWindow->findChildren<NonModalInfoBox*>())
            if (pBox->isVisible() && pBox->GetText().contains(QStringLiteral("paused for 1 s")))
                return pBox;
        return nullptr;
    };
    // The poll also stops if a second modal box appears, so that a failure shows what was asked
    // instead of just timing out.
    QTRY_VERIFY_WITH_TIMEOUT(waitBox() || driver.Seen().size() > 1, GiveUpMs(5000));
    QVERIFY2(waitBox(), qPrintable(driver.Seen().join(QLatin1Char('|'))));
    QVERIFY(!pWindow->IsPasswordAccepted());
    QVERIFY(pWindow->IsWaitingToSendPasswordAgain());
    if (cancel) {
        // Calling the slot does what clicking the box's button does.
        waitBox()->ButtonClickedSlot();
        QVERIFY(!waitBox());
        // Nothing more is sent; the operation is the user's to start again.
        QVERIFY(!pWindow->IsWaitingToSendPasswordAgain());
        QVERIFY(SentSoFarArrived(server, *pWindow));
        QCOMPARE(server.CountOf(OxPasswordInfoCmdType), 1);
        QVERIFY(!pWindow->GetMicrocodeWindow());
        QCOMPARE(driver.Seen().size(), 1);
        return;
    }
    // After the pause the password the user typed goes again by itself,
    // and the operation goes on once it is accepted.
    QVERIFY(server.WaitForCount(OxPasswordInfoCmdType, 2, GiveUpMs(5000)));
    // The same password the user typed is sent again, and the user is not asked a second time.
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(server.LastOf(OxPasswordInfoCmdType))->GetPassword(), Password);
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetMicrocodeWindow(), GiveUpMs(5000));
    QVERIFY(pWindow->IsPasswordAccepted());
    QVERIFY(!waitBox());
    QCOMPARE(driver.Seen().size(), 1);
}

void TestManagerConnection::gateFollowsTheCommandsFlag_data()
{
    // An operation; the pending action it stands for (-1: none), whose
    // request says by its flag whether the daemon wants the password.
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("action");
    using D = guiSystemDisplay;
    QTest::newRow("SelectMicrocode") << 2 << int(D::PendingSelectMicrocode);
    QTest::newRow("ConfigureBox") << 3 << int(D::PendingConfigureBox);
    QTest::newRow("SpecifyPolicy") << 4 << int(D::PendingSpecifyPolicy);
    QTest::newRow("ChangePassword") << 8 << int(D::PendingChangePassword);
    QTest::newRow("StartRebuild") << 10 << int(D::PendingRebuildDrive);
    QTest::newRow("MountNewDrive") << 11 << int(D::PendingMountDrive);
    QTest::newRow("SetupEmailPolicy") << 13 << int(D::PendingSetupEmailPolicy);
    QTest::newRow("Refresh") << 0 << -1;
    QTest::newRow("ScanDevices") << 9 << -1;
    QTest::newRow("ShowEventLog") << 12 << -1;
}

void TestManagerConnection::gateFollowsTheCommandsFlag()
{
    QFETCH(int, operation);
    QFETCH(int, action);
    ScriptedServer server;
    QVERIFY(server.Listen());
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QVERIFY(SentSoFarArrived(server, *pWindow));
    server.ClearReceived();
    // Row actions of -1 must yield no guarded request, or one that needs no password. bAsks covers
    // both the null case and the flag.
    const std::unique_ptr<OxCommand> pGuarded = guiSystemDisplay::GuardedRequest(action);
    // The manager asks for the password exactly where the daemon would
    // refuse without it.
    const bool bAsks = pGuarded && pGuarded->NeedsPassword();
    // The table itself is checked: exactly the rows with an action have a request that needs the
    // password.
    QCOMPARE(bAsks, action >= 0);

    ModalBoxDriver driver;
    // The cancel answers the password prompt when there is one. When there is none, no box is
    // seen.
    driver.ThenCancel();
    RunOperation(*pWindow, operation);
    QVERIFY(SentSoFarArrived(server, *pWindow));
    QCOMPARE(driver.Seen().size(), bAsks ? 1 : 0);
    // Cancelled, a protected operation sends nothing; the others send only
    // what every client may ask.
    // (The test commands are the markers of what arrived.)
    int iSent = 0;
    for (int i = 0; i < server.ReceivedCount(); ++i) {
        // The dynamic_cast fails the check on any received item that is not an OxCommand.
        auto* pSent = dynamic_cast<OxCommand*>(server.ReceivedAt(i));
        QVERIFY(pSent && !pSent->NeedsPassword());
        // Test commands are not counted, so iSent counts only real requests.
        iSent += pSent->GetType() == OxTestCmdType ? 0 : 1;
    }
    // A cancelled protected operation sent nothing real, while every unprotected one sent at least
    // one request.
    QCOMPARE(iSent > 0, !bAsks);
}

void TestManagerConnection::changePasswordAfterTheGate()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    server.SetResponder(AnswerPasswords);
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);

    // The gate asks for the original password, and once it is accepted the
    // new-password dialog follows by itself.
    ModalBoxDriver driver;
    driver.ThenType(Password);
    // The second answer fills the new-password dialog that follows the accepted check.
    driver.Then(TypeNewPassword(QStringLiteral("n3w-pass")));
    pWindow->ChangePassword();
    // Two password commands arrive: the gate check with the original password, then the change
    // carrying the new one.
    QVERIFY(server.WaitForCount(OxPasswordInfoCmdType, 2));
    auto* pChange = static_cast<OxPasswordInfoCmd*>(server.LastOf(OxPasswordInfoCmdType));
    QVERIFY(pChange->GetChangePassword());
    QCOMPARE(pChange->GetPassword(), QStringLiteral("n3w-pass"));
    QCOMPARE(driver.Seen().first(),
             QStringLiteral("To change the password requires inputting the original password.\n"
                            "Please input your password now."));
    QStringList infos;
    // The success message is an information box, collected the same way as the warnings.
    QTRY_VERIFY_WITH_TIMEOUT((infos += TakeMessageBoxes(QStringLiteral("info box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(infos.first(), QStringLiteral("The password was successfully changed."));
    QCOMPARE(pWindow->GetPendingAction(), int(guiSystemDisplay::PendingNone));

    // Cancelling the dialog sends nothing.
    driver.ThenCancel();
    pWindow->ChangePassword();
    QVERIFY(SentSoFarArrived(server, *pWindow));
    // The count stays at two, so neither a check nor a change went out.
    QCOMPARE(server.CountOf(OxPasswordInfoCmdType), 2);
}

void TestManagerConnection::changeConnection()
{
    ScriptedServer first;
    QVERIFY(first.Listen());
    first.SetResponder(AnswerPasswords);
    auto pWindow = Connect(first, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;
    driver.ThenType(Password);
    // The policy window sits behind the gate, so the password is given here, before the connection
    // changes.
    pWindow->SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetPolicyWindow(), GiveUpMs(5000));
    pWindow->ShowEventLog();
    QVERIFY(pWindow->GetEventLogWindow());

    // Undownloaded changes and "No": nothing changes.
    pWindow->bModified = true;
    driver.ThenClick(QStringLiteral("No"));
    pWindow->ChangeConnection();
    QCOMPARE(driver.Seen().last(),
             QStringLiteral("Establishing a new connection will destroy all\n"
                            "changes made to the configuration that have not be downloaded.\n"
                            "Do you still want to continue?"));
    // Answering "No" keeps the same daemon, connection and page.
    QCOMPARE(pWindow->GetPort(), first.Port());
    QVERIFY(pWindow->IsConnected());
    QCOMPARE(pWindow->GetTabWidget()->count(), 1);

    // "Yes" and a cancelled dialog: nothing changes either.
    driver.ThenClick(QStringLiteral("Yes"));
    // Two answers: "Yes" to the question, then cancel on the connect dialog.
    driver.ThenCancel();
    pWindow->ChangeConnection();
    QCOMPARE(pWindow->GetPort(), first.Port());
    // A cancelled dialog keeps the open windows as well.
    QVERIFY(pWindow->GetPolicyWindow());

    // "Yes" and another daemon: pages and windows go, the password must be
    // given again there.
    ScriptedServer second;
    QVERIFY(second.Listen());
    second.SetResponder(AnswerPasswords);
    driver.ThenClick(QStringLiteral("Yes"));
    driver.Then(TypeConnection(QStringLiteral("127.0.0.1"), second.Port()));
    pWindow->ChangeConnection();
    // Pages, configuration and windows are cleared as soon as the call returns, before the second
    // daemon has answered.
    QCOMPARE(pWindow->GetTabWidget()->count(), 0);
    QVERIFY(!pWindow->GetInstalledConfig());
    QVERIFY(!pWindow->GetPolicyWindow() && !pWindow->GetEventLogWindow());
    QVERIFY(!pWindow->IsPasswordAccepted());
    QVERIFY(second.WaitForCount(OxConfigCmdType, 1));
    // The old connection is closed, as the first daemon sees its client leave.
    QVERIFY(first.WaitForClientGone());
    SendConfig(second, {QStringLiteral("BOX-Z")});
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), QStringList{QStringLiteral("S/N #BOX-Z")}, GiveUpMs(5000));

    pWindow->bModified = false;
    // The baseline makes the next check count exactly one new prompt.
    const int asked = driver.Seen().size();
    driver.ThenCancel();
    // The password accepted by the first daemon does not carry over, so the gate asks again.
    pWindow->SpecifyPolicy();
    QCOMPARE(driver.Seen().size(), asked + 1);
    QCOMPARE(driver.Seen().last(), QStringLiteral("To change the policy requires a password.\n"
                                                  "Please input your password now."));
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestManagerConnection)
#include "tst_manager_connection.moc"

void TestManagerConnection::commitWhileTheBoxesAreReadAgain()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The box is taken before the rescan, because the rescan empties the installed configuration.
    std::unique_ptr<OxBox> pBox(pWindow->GetOriginalBox(QStringLiteral("BOX-A")));
    QVERIFY(pBox);
    // A rescan empties the display until its answer comes, while an editor
    // left open may still commit: the commit says why it waits, and sends
    // nothing.
    pWindow->ScanDevices();
    QVERIFY(server.WaitForCount(OxScanDevicesCmdType, 1));
    // The configuration is cleared as soon as the scan is sent, before any answer.
    QVERIFY(!pWindow->GetInstalledConfig());
    const int configs = server.CountOf(OxConfigCmdType);
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    // DownloadBox refuses with its own reason, which differs from the not-connected warning.
    QVERIFY(!pWindow->DownloadBox(pBox.get()));
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("The configuration has not been read from the server yet, "
                                                       "so unable to download")});
    QVERIFY(SentSoFarArrived(server, *pWindow));
    // No configuration command went out for the refused commit.
    QCOMPARE(server.CountOf(OxConfigCmdType), configs);
}
