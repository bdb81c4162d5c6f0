#include "OutsidePeerMode.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxPasswordInfoCmd.h"

namespace {

// An address for documentation, never routed anywhere; here it only ever
// names this namespace's own loopback device.
constexpr char OutsideAddress[] = "198.51.100.27";

const QString BuiltInRefusal = QStringLiteral(
    "The built-in password is accepted only on the computer that runs the daemon. "
    "Set a password there first.");

bool Fail(const char* pWhat)
{
    std::printf("%s: %s\n", pWhat, std::strerror(errno));
    return false;
}

// Brings the loopback device up and gives it the outside address as well.
bool SetUpNetwork()
{
    const int iSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return Fail("socket");
    ifreq device {};
    std::strncpy(device.ifr_name, "lo", IFNAMSIZ - 1);
    bool bOk = ::ioctl(iSocket, SIOCGIFFLAGS, &device) == 0 || Fail("SIOCGIFFLAGS");
    device.ifr_flags |= IFF_UP | IFF_RUNNING;
    bOk = bOk && (::ioctl(iSocket, SIOCSIFFLAGS, &device) == 0 || Fail("SIOCSIFFLAGS"));
    ifreq alias {};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* pAddress = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    pAddress->sin_family = AF_INET;
    ::inet_pton(AF_INET, OutsideAddress, &pAddress->sin_addr);
    bOk = bOk && (::ioctl(iSocket, SIOCSIFADDR, &alias) == 0 || Fail("SIOCSIFADDR"));
    ::close(iSocket);
    return bOk;
}

std::unique_ptr<OxPasswordInfoCmd> Check(DaemonClient& rClient, const QString& rPassword,
                                         bool bChange = false)
{
    OxPasswordInfoCmd command;
    command.SetPassword(rPassword);
    command.SetChangePassword(bChange);
    return rClient.Ask(command);
}

} // namespace

class TestOutsidePeer : public QObject
{
    Q_OBJECT

private slots:
    void builtInPasswordOnlyFromThisComputer();
};

void TestOutsidePeer::builtInPasswordOnlyFromThisComputer()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Start());
    const QHostAddress outside{QString::fromLatin1(OutsideAddress)};

    // From elsewhere, no password opens the daemon while only the built-in
    // one is there; the answer says what to do.
    DaemonClient remote;
    QVERIFY(remote.ConnectFrom(daemon.Port(), outside, outside));
    for (const QString& rPassword : {QStringLiteral("admin"), QStringLiteral("other")}) {
        const auto pReply = Check(remote, rPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecRestricted));
        QCOMPARE(pReply->GetExecInfo(), BuiltInRefusal);
    }

    // On this computer it works, and a password can be set.
    DaemonClient local;
    QVERIFY(local.Connect(daemon.Port()));
    auto pReply = Check(local, QStringLiteral("admin"));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    pReply = Check(local, QStringLiteral("secret77"), true);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));

    // Once a password is set, it works from anywhere, and the built-in one
    // nowhere.
    pReply = Check(remote, QStringLiteral("admin"));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecRestricted));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Invalid password supplied."));
    pReply = Check(remote, QStringLiteral("secret77"));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(daemon.Stop(), 0);
}

int RunOutsidePeerMode(int argc, char** argv)
{
    // Before any thread exists, so the whole process moves.
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("no network namespace of its own here (%s): the case needs an address "
                    "outside the loopback range\n",
                    std::strerror(errno));
        return OutsidePeerSkipped;
    }
    if (!SetUpNetwork()) {
        std::printf("the namespace's loopback device could not be set up\n");
        return OutsidePeerSkipped;
    }
    std::fflush(stdout);
    QCoreApplication app(argc, argv);
    TestOutsidePeer test;
    char* pArguments[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, pArguments);
}

#include "OutsidePeerMode.moc"
