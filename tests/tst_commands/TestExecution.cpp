// The library's own execution of each command, the attached object's
// ownership, copying, and sending.
#include <QtTest>

#include "GiveUp.h"
#include "CommandTests.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysDrive.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxServer.h"
#include "OxServerConnex.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"

#include <memory>

namespace {

// An object that reports its own deletion.
class WatchedObject : public OxObject
{
public:
    // The flag pointed to must outlive the object, since the destructor writes through it; the
    // tests read it to learn whether a command deleted what was attached.
    explicit WatchedObject(bool* pDeleted) : pDeleted(pDeleted) {}
    ~WatchedObject() override { *pDeleted = true; }
    // Reports itself as an event, so commands treat it as an ordinary attached object; its
    // WriteXML writes nothing at all.
    int GetType() const override { return OxEventType; }
    QString GetClassName() const override { return QStringLiteral("OxEvent"); }
    QTextStream& WriteXML(QTextStream& rStream) override { return rStream; }

private:
    bool* pDeleted;
};

// A command that needs the password and has no refusal of its own: what a
// command added later looks like to the server.
class GuardedCmd : public OxTestCmd
{
public:
    // Asks for the password, yet ServerSideExecute has no check of its own, so any refusal can
    // only come from the server side.
    bool NeedsPassword() const override { return true; }
    ExecResult ServerSideExecute(OxServerConnex*) override
    {
        // Counted so the test can tell a command that was refused from one that ran, and how often
        // it ran.
        ++iExecuted;
        SetExecInfo(QStringLiteral("carried out"));
        return ExecSuccess;
    }
    int iExecuted = 0;
};

// A server that guards the password, as the daemon's does.
class GuardingServer : public OxServer
{
public:
    using OxServer::OxServer;

protected:
    // This override is the only difference from OxServer, so comparing the two servers isolates
    // the password guard.
    bool GuardsPasswords() const override { return true; }
};

// Connects rClient to rServer and returns the server's side of it; null
// when the connection did not come.
OxServerConnex* ConnectTo(OxServer& rServer, QTcpSocket& rClient)
{
    // Waits twice: first for the client's connect, then for the server to list exactly one
    // connection, because the server's side appears only once it has accepted. A server that
    // already holds a connection fails the second wait, so each server serves one client here.
    rClient.connectToHost(QHostAddress::LocalHost, rServer.serverPort());
    if (!rClient.waitForConnected(GiveUpMs(5000))
        || !QTest::qWaitFor([&]() { return rServer.GetConnections().size() == 1; }, GiveUpMs(5000)))
        return nullptr;
    // The only connection, as the wait above required.
    return rServer.GetConnections().at(0);
}

// The box has no parent, so whoever receives it owns it. Its drives are created under it, each
// with the box serial plus its index: "S1" with 2 drives gives S10 and S11.
OxBox* MakeBox(const QString& rSerial, int drives)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxBox* pBox = pFactory->CreateBox(nullptr);
    pBox->SetSerialNumber(rSerial);
    for (int i = 0; i < drives; ++i)
        pFactory->CreatePhysDrive(pBox)->SetSerialNumber(rSerial + QString::number(i));
    return pBox;
}

} // namespace

class TestExecution : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attachedObject();
    void copying();
    void withoutConnection();
    void overConnections();
    void passwordGateRefusesEveryCommand();
    void configuration_data();
    void configuration();
    void testCommand();
    void rescan();
    void plainDefaults_data();
    void plainDefaults();
    void peekPoke();
    void emailSettings();
    void emailStatus();
    void exitEndsProcess();
};

void TestExecution::attachedObject()
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    auto* pFirst = new WatchedObject(&firstDeleted);
    auto* pSecond = new WatchedObject(&secondDeleted);
    {
        OxTestCmd cmd;
        QCOMPARE(cmd.GetObject(), nullptr);
        // Passing true makes the command the owner. Setting the same pointer a second time must
        // keep it rather than delete it.
        QCOMPARE(cmd.SetObject(pFirst, true), pFirst);
        QCOMPARE(cmd.SetObject(pFirst, true), pFirst); // the same object: kept
        QVERIFY(!firstDeleted);
        QCOMPARE(cmd.SetObject(pSecond, false), pSecond); // the first is the caller's again
        QVERIFY(!firstDeleted);
        QCOMPARE(cmd.GetObject(), pSecond);
        // Detaching with nullptr deletes the second object, as the flag checked next shows, and
        // leaves the command empty.
        QCOMPARE(cmd.AttachObject(nullptr, true), nullptr);
        QVERIFY(secondDeleted);
        QCOMPARE(cmd.GetObject(), nullptr);
        // Handed over once more, so the end of the scope shows that the command deletes an object
        // it owns.
        cmd.AttachObject(pFirst, true);
    }
    QVERIFY(firstDeleted); // deleted with the command
}

void TestExecution::copying()
{
    OxConfigCmd source;
    source.SetRebuildPolicy(OxCommand::ImmediateRebuild);
    source.SetExecInfo(QStringLiteral("info"));
    source.SetObject(OxObjectFactory::GetFactory()->CreateSystem(nullptr), true);

    // A copy takes the settings and info but not the attached object, so the source keeps its
    // system.
    const OxConfigCmd copy(source);
    QCOMPARE(copy.GetObject(), nullptr);
    QCOMPARE(copy.GetRebuildPolicy(), OxCommand::ImmediateRebuild);
    QCOMPARE(copy.GetExecInfo(), QStringLiteral("info"));

    bool deleted = false;
    OxConfigCmd target;
    target.SetObject(new WatchedObject(&deleted), true);
    // Assignment deletes the object the target owned and, as with copying, leaves the target with
    // none attached.
    target = source;
    QVERIFY(deleted);
    QCOMPARE(target.GetObject(), nullptr);
    QCOMPARE(target.GetRebuildPolicy(), OxCommand::ImmediateRebuild);
    QVERIFY(source.GetObject());

    OxPeekPokeCmd peek;
    peek.SetReadOp(false);
    peek.SetBoxSN(QStringLiteral("S"));
    peek.SetAddressMode(2);
    peek.SetAddress(7);
    peek.SetLength(2);
    peek.SetData(QByteArray("\x01\x02", 2));
    // Comparing the written XML covers every field the writer emits, the two data bytes included.
    OxPeekPokeCmd peekCopy(peek);
    QCOMPARE(WriteToText(&peekCopy), WriteToText(&peek));

    OxMountDriveCmd mount;
    mount.SetMountDrive(true);
    mount.SetDriveID(3);
    mount.SetBoxSerialNumber(QStringLiteral("S"));
    OxMountDriveCmd mountCopy;
    mountCopy = mount;
    QCOMPARE(WriteToText(&mountCopy), WriteToText(&mount));
}

void TestExecution::withoutConnection()
{
    // With a null connection nothing is sent or executed: both calls report false and leave no
    // reply object and no execution info.
    OxTestCmd cmd;
    QVERIFY(!cmd.SendTo(nullptr));
    QVERIFY(!cmd.ExecuteAndReply(nullptr));
    QCOMPARE(cmd.GetObject(), nullptr); // nothing was executed
    QCOMPARE(cmd.GetExecInfo(), QString());
}

void TestExecution::overConnections()
{
    // The daemon's side: the executed command goes back on the connection
    // it came in on, followed by one more line end, with the result of the
    // execution in it.
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    QTcpSocket client;
    // The server was given port 0, so the system picks a free port; ConnectTo reads it back
    // through serverPort.
    OxServerConnex* pConnex = ConnectTo(server, client);
    QVERIFY(pConnex);

    // An event log is not an object the configuration command accepts, so execution yields result
    // 4. The reply is still sent, which is why ExecuteAndReply returns true.
    OxConfigCmd wrongObject;
    wrongObject.SetObject(OxObjectFactory::GetFactory()->CreateEventLog(), true);
    QVERIFY(wrongObject.ExecuteAndReply(pConnex));
    QCOMPARE(int(wrongObject.GetResult()), 4);
    const QByteArray expected = WriteToText(&wrongObject).toUtf8() + '\n';
    QVERIFY(expected.startsWith("<OxConfigCmd eResult='4' ExecInfo='"));
    QByteArray received;
    // Reads are added up until at least the expected length has arrived, because TCP may split the
    // reply; the comparison then also catches any extra bytes.
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).size() >= expected.size(), GiveUpMs(5000));
    QCOMPARE(received, expected);

    // The manager's side: a command leaves as its element and an empty line.
    QTcpServer daemonStandIn;
    QVERIFY(daemonStandIn.listen(QHostAddress::LocalHost, 0));
    OxClientConnex connection;
    OxTestCmd request;
    // SendTo refuses while the connection has no socket.
    QVERIFY(!request.SendTo(&connection)); // not connected yet
    QVERIFY(connection.ConnectToHost(QStringLiteral("127.0.0.1"), daemonStandIn.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(daemonStandIn.hasPendingConnections(), GiveUpMs(5000));
    std::unique_ptr<QTcpSocket> pPeer(daemonStandIn.nextPendingConnection());
    // Waited for, because sending fails while the socket is still connecting.
    QTRY_VERIFY_WITH_TIMEOUT(connection.GetSocket()->state() == QAbstractSocket::ConnectedState, GiveUpMs(5000));
    QVERIFY(request.SendTo(&connection));
    const QByteArray sent = WriteToText(&request).toUtf8() + '\n';
    QByteArray arrived;
    QTRY_VERIFY_WITH_TIMEOUT((arrived += pPeer->readAll()).size() >= sent.size(), GiveUpMs(5000));
    QCOMPARE(arrived, sent);
}

void TestExecution::passwordGateRefusesEveryCommand()
{
    // The refusal lies with the server's hand-over, not with each command:
    // a command that needs the password is refused on a connection that has
    // not given it, without running, and runs once it has.
    GuardingServer server(0, nullptr, QHostAddress::LocalHost);
    QTcpSocket client;
    OxServerConnex* pConnex = ConnectTo(server, client);
    QVERIFY(pConnex);
    // The connection takes its guarding from the server, here the GuardingServer override.
    QVERIFY(pConnex->IsPasswordGuarded());

    GuardedCmd refused;
    // ExecuteAndReply returns true because the refusal is still sent as a reply. iExecuted staying
    // at 0 shows that ServerSideExecute never ran; the result is 2, with the fixed refusal text.
    QVERIFY(refused.ExecuteAndReply(pConnex));
    QCOMPARE(refused.iExecuted, 0);
    QCOMPARE(int(refused.GetResult()), 2);
    QCOMPARE(refused.GetExecInfo(), QStringLiteral("Restricted operation - a valid password must be supplied."));

    OxTestCmd open;   // needs no password
    // A command that needs no password passes the same connection before authentication.
    QVERIFY(open.ExecuteAndReply(pConnex));
    QCOMPARE(int(open.GetResult()), 0);

    // Once authenticated, the same kind of command runs exactly once and keeps its own result and
    // info text.
    pConnex->SetAuthenticated(true);
    GuardedCmd allowed;
    QVERIFY(allowed.ExecuteAndReply(pConnex));
    QCOMPARE(allowed.iExecuted, 1);
    QCOMPARE(int(allowed.GetResult()), 0);
    QCOMPARE(allowed.GetExecInfo(), QStringLiteral("carried out"));

    // The library's own server keeps no password: it carries it out.
    OxServer library(0, nullptr, QHostAddress::LocalHost);
    QTcpSocket libraryClient;
    OxServerConnex* pLibraryConnex = ConnectTo(library, libraryClient);
    QVERIFY(pLibraryConnex);
    // On the plain OxServer the same command runs without any authentication.
    GuardedCmd unguarded;
    QVERIFY(unguarded.ExecuteAndReply(pLibraryConnex));
    QCOMPARE(unguarded.iExecuted, 1);
}

void TestExecution::configuration_data()
{
    // Each row names what is attached before execution, with the expected result and info text;
    // only the event log is refused, with result 4.
    QTest::addColumn<QString>("attached");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("info");
    QTest::newRow("nothing") << "nothing" << 0 << "OxConfigCmd::ServerSideExecute()";
    QTest::newRow("system") << "system" << 0 << "OxConfigCmd::ServerSideExecute()";
    QTest::newRow("box") << "box" << 0 << "OxConfigCmd::ServerSideExecute()";
    QTest::newRow("event log") << "event log" << 4 << "System or box object expected";
}

void TestExecution::configuration()
{
    QFETCH(QString, attached);
    QFETCH(int, result);
    QFETCH(QString, info);

    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxConfigCmd cmd;
    OxObject* pSent = nullptr;
    QString sentXml;
    if (attached == QLatin1String("system")) {
        auto* pSystem = pFactory->CreateSystem(nullptr);
        pSystem->SetName(QStringLiteral("host"));
        OxBox* pBox = MakeBox(QStringLiteral("S1"), 2);
        pSystem->AddBox(pBox);
        // Marked modified so the test can check that the reply comes back with the flag cleared.
        pBox->SetModified(true);
        pSent = pSystem;
    } else if (attached == QLatin1String("box")) {
        OxBox* pBox = MakeBox(QStringLiteral("S2"), 5);
        pBox->SetModified(true);
        pSent = pBox;
    } else if (attached == QLatin1String("event log")) {
        pSent = pFactory->CreateEventLog();
    }
    if (pSent) {
        cmd.SetObject(pSent, true);
        sentXml = WriteToText(pSent);
    }

    // Executed directly, with no connection, so only the command's own result, info and attached
    // reply are checked.
    QCOMPARE(int(cmd.ServerSideExecute(nullptr)), result);
    QCOMPARE(cmd.GetExecInfo(), info);
    OxObject* pReply = cmd.GetObject();
    QVERIFY(pReply);
    if (attached == QLatin1String("event log")) {
        QCOMPARE(pReply, pSent); // left attached, untouched
        return;
    }
    QCOMPARE(pReply->GetType(), int(OxSystemType));
    // In every accepted case the reply is a newly made system, never the object that was sent.
    QVERIFY(pReply != pSent);
    auto* pSystem = static_cast<OxSystem*>(pReply);
    QVERIFY(!pSystem->IsModified());
    if (attached == QLatin1String("nothing")) {
        QCOMPARE(pSystem->GetNumBoxes(), 0u);
    } else if (attached == QLatin1String("system")) {
        // A clone, equal but for the cleared Modified flags.
        QCOMPARE(pSystem->GetName(), QStringLiteral("host"));
        QCOMPARE(pSystem->GetNumBoxes(), 1u);
        QVERIFY(!pSystem->GetBoxAt(0)->IsModified());
        // The clone should differ from the sent XML only in the Modified attribute, so that
        // attribute is rewritten in the sent text before comparing. For example, the box written
        // with Modified='1' must come back as Modified='0'.
        sentXml.replace(QLatin1String("Modified='1'"), QLatin1String("Modified='0'"));
        QCOMPARE(WriteToText(pSystem), sentXml);
    } else {
        // A box that was sent comes back wrapped in a new system holding that one box: same
        // serial, five drives, not modified, marked config-changed with how-changed 2.
        QCOMPARE(pSystem->GetNumBoxes(), 1u);
        OxBox* pBox = pSystem->GetBoxAt(0);
        QCOMPARE(pBox->GetSerialNumber(), QStringLiteral("S2"));
        QCOMPARE(pBox->GetNumDrives(), 5u);
        QVERIFY(!pBox->IsModified());
        QVERIFY(pBox->IsConfigChanged());
        QCOMPARE(pBox->GetHowChanged(), 2u);
    }
}

void TestExecution::testCommand()
{
    // An attached box stays attached. Without an object the command attaches an empty system, and
    // its info text ends in (B).
    OxTestCmd withBox;
    OxBox* pBox = MakeBox(QStringLiteral("T"), 1);
    withBox.SetObject(pBox, true);
    QCOMPARE(int(withBox.ServerSideExecute(nullptr)), 0);
    QCOMPARE(withBox.GetObject(), pBox);
    QCOMPARE(withBox.GetExecInfo(), QStringLiteral("OxTestCmd::ServerSideExecute()"));

    OxTestCmd empty;
    QCOMPARE(int(empty.ServerSideExecute(nullptr)), 0);
    QCOMPARE(empty.GetExecInfo(), QStringLiteral("OxTestCmd::ServerSideExecute(B)"));
    QVERIFY(empty.GetObject());
    QCOMPARE(empty.GetObject()->GetType(), int(OxSystemType));
    QCOMPARE(static_cast<OxSystem*>(empty.GetObject())->GetNumBoxes(), 0u);
}

void TestExecution::rescan()
{
    OxScanDevicesCmd cmd;
    // The scan's reply is a system with one box of five plugged-in drives, each with a positive
    // capacity that is a whole multiple of 0x100000.
    QCOMPARE(int(cmd.ServerSideExecute(nullptr)), 0);
    QCOMPARE(cmd.GetExecInfo(), QStringLiteral("OxScanDevicesCmd::ServerSideExecute()"));
    QVERIFY(cmd.GetObject() && cmd.GetObject()->GetType() == OxSystemType);
    auto* pSystem = static_cast<OxSystem*>(cmd.GetObject());
    QCOMPARE(pSystem->GetNumBoxes(), 1u);
    OxBox* pBox = pSystem->GetBoxAt(0);
    QCOMPARE(pBox->GetNumDrives(), 5u);
    for (int slot = 0; slot < 5; ++slot) {
        OxPhysDrive* pDrive = pBox->GetDrive(slot);
        QVERIFY(pDrive);
        QVERIFY(pDrive->IsPluggedIn());
        QVERIFY(pDrive->GetCapacity() > 0);
        QCOMPARE(pDrive->GetCapacity() % 0x100000, 0ull);
    }
    // The reply travels like any other.
    std::unique_ptr<OxObject> pRead(ReadSentence(WriteToText(&cmd)));
    QVERIFY(pRead);
    QCOMPARE(WriteToText(pRead.get()), WriteToText(&cmd));
}

void TestExecution::plainDefaults_data()
{
    // Commands whose default execution succeeds with only an info text and no attached object; the
    // type column picks which one to build.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("info");
    QTest::newRow("policy") << int(OxNotifyPolicyCmdType) << "OxNotifyPolicyCmd::ServerSideExecute()";
    QTest::newRow("password") << int(OxPasswordInfoCmdType) << "OxPasswordInfoCmd::ServerSideExecute()";
    QTest::newRow("rebuild") << int(OxRebuildDriveCmdType) << "OxRebuildDriveCmd::ServerSideExecute()";
    QTest::newRow("mount") << int(OxMountDriveCmdType) << "OxMountDriveCmd::ServerSideExecute()";
    QTest::newRow("event log") << int(OxEventLogCmdType) << "OxEventLogCmd::ServerSideExecute()";
    QTest::newRow("test e-mail") << int(OxTestEmailCmdType) << "OxTestEmailCmd::ServerSideExecute(B)";
}

void TestExecution::plainDefaults()
{
    QFETCH(int, type);
    QFETCH(QString, info);
    std::unique_ptr<OxCommand> pCmd;
    switch (type) {
    case OxNotifyPolicyCmdType: pCmd = std::make_unique<OxNotifyPolicyCmd>(); break;
    case OxPasswordInfoCmdType: pCmd = std::make_unique<OxPasswordInfoCmd>(); break;
    case OxRebuildDriveCmdType: pCmd = std::make_unique<OxRebuildDriveCmd>(); break;
    case OxMountDriveCmdType: pCmd = std::make_unique<OxMountDriveCmd>(); break;
    case OxEventLogCmdType: pCmd = std::make_unique<OxEventLogCmd>(); break;
    // The default branch builds the test e-mail command, the one row whose type has no case above.
    default: pCmd = std::make_unique<OxTestEmailCmd>(); break;
    }
    QCOMPARE(int(pCmd->ServerSideExecute(nullptr)), 0);
    QCOMPARE(pCmd->GetExecInfo(), info);
    QCOMPARE(pCmd->GetObject(), nullptr);
    // Only the notification policy command also fills in a value, its notification program path.
    if (type == OxNotifyPolicyCmdType)
        QCOMPARE(static_cast<OxNotifyPolicyCmd*>(pCmd.get())->GetNotificationProgram(),
                 QStringLiteral("/path/to/notification/program"));
}

void TestExecution::peekPoke()
{
    // A read fills Data with Length bytes, here 4.
    OxPeekPokeCmd peek;
    peek.SetAddressMode(1);
    peek.SetAddress(0x20);
    peek.SetLength(4);
    QCOMPARE(int(peek.ServerSideExecute(nullptr)), 0);
    QCOMPARE(peek.GetExecInfo(), QStringLiteral("OxPeekPokeCmd::ServerSideExecute(B)"));
    QCOMPARE(peek.GetData().size(), 4);

    OxPeekPokeCmd poke;
    poke.SetReadOp(false);
    poke.SetLength(2);
    poke.SetData(QByteArray("\xab\xcd", 2));
    QCOMPARE(int(poke.ServerSideExecute(nullptr)), 0);
    // A write clears Data, so its reply XML carries no Data element.
    QVERIFY(poke.GetData().isEmpty());
    QVERIFY(!WriteToText(&poke).contains(QLatin1String("<Data")));
}

void TestExecution::emailSettings()
{
    OxEmailNotifyCmd request;
    // An empty request is filled from the server's side with an SMTP server, an address and twelve
    // events.
    QCOMPARE(int(request.ServerSideExecute(nullptr)), 0);
    QCOMPARE(request.GetExecInfo(), QStringLiteral("OxEmailNotifyCmd::ServerSideExecute(B)"));
    QCOMPARE(request.GetEventCount(), 12u);
    QVERIFY(!request.GetSMTPServer().isEmpty());
    QVERIFY(!request.GetToAddress().isEmpty());

    // A request that already holds settings keeps them: its one event and its SMTP server survive
    // execution.
    OxEmailNotifyCmd store;
    store.SetSMTPServer(QStringLiteral("mine"));
    store.AddEvent(new OxNotifyEvent(EventVolumeIsFull, QStringLiteral("full"), 4));
    QCOMPARE(int(store.ServerSideExecute(nullptr)), 0);
    QCOMPARE(store.GetEventCount(), 1u);
    QCOMPARE(store.GetSMTPServer(), QStringLiteral("mine"));
    QCOMPARE(store.GetExecInfo(), QStringLiteral("OxEmailNotifyCmd::ServerSideExecute(B)"));
}

void TestExecution::emailStatus()
{
    // Without a server name, execution fills in DefaultServer; a name that was given is kept.
    OxEmailStatusCmd empty;
    QCOMPARE(int(empty.ServerSideExecute(nullptr)), 0);
    QCOMPARE(empty.GetSMTPServer(), QString::fromLatin1(OxEmailStatusCmd::DefaultServer));
    QCOMPARE(empty.GetExecInfo(), QStringLiteral("OxEmailStatusCmd::ServerSideExecute(B)"));

    OxEmailStatusCmd named;
    named.SetSMTPServer(QStringLiteral("relay"));
    QCOMPARE(int(named.ServerSideExecute(nullptr)), 0);
    QCOMPARE(named.GetSMTPServer(), QStringLiteral("relay"));
}

void TestExecution::exitEndsProcess()
{
    // Starts this same executable with QUENVAR_EXIT_CHILD set. The child must end normally with
    // code 255, having printed "executing" but never "still running", which shows the process
    // ended during the execution itself.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENVAR_EXIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(GiveUpMs(20000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 255); // status -1
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY(out.contains("executing"));
    QVERIFY(!out.contains("still running"));
}

int RunExecutionTests(int argc, char** argv)
{
    // Runs this group as its own test object; qExec returns zero when every test in it passed.
    TestExecution t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestExecution.moc"
