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
#include "OxClientConnex.h"
#include "OxPasswordInfoCmd.h"
#include "OxTestCmd.h"
#include "Peer.h"
#include "ProcessMemory.h"

namespace {

// An address for documentation, never routed anywhere; here it only ever
// names this namespace's own loopback device.
constexpr char OutsideAddress[] = "198.51.100.27";

const QString BuiltInRefusal = QStringLiteral(
    "The built-in password is accepted only on the computer that runs the daemon. "
    "Set a password there first.");

// Two hosts of one auto-configured network, and the daemon's own address
// on another (unique local addresses; here they name only this
// namespace's loopback device).
constexpr char HostA[] = "fd00:1::a";
constexpr char HostB[] = "fd00:1::b";
constexpr char DaemonAddress[] = "fd00:2::1";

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

// The kernel's request to add an IPv6 address to a device.
struct Ipv6Request
{
    in6_addr Address;
    quint32 uiPrefixLength;
    int iDevice;
};

// Gives the loopback device the IPv6 addresses; false where this system
// has no IPv6.
bool SetUpIpv6()
{
    const int iSocket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return Fail("socket (IPv6)");
    bool bOk = true;
    for (const char* pAddress : {HostA, HostB, DaemonAddress}) {
        Ipv6Request request {};
        ::inet_pton(AF_INET6, pAddress, &request.Address);
        request.uiPrefixLength = 64;
        request.iDevice = int(::if_nametoindex("lo"));
        bOk = bOk && (::ioctl(iSocket, SIOCSIFADDR, &request) == 0 || Fail("SIOCSIFADDR (IPv6)"));
    }
    ::close(iSocket);
    return bOk;
}

bool bIpv6 = false;

// A client from rLocal, once the daemon has taken it in or closed it, so
// that each comes after the one before.
std::unique_ptr<Peer> ConnectFrom(quint16 uiPort, const QHostAddress& rLocal, const QHostAddress& rServer)
{
    auto pPeer = std::make_unique<Peer>(uiPort, nullptr, rLocal, rServer);
    if (!QTest::qWaitFor([&]() { return pPeer->IsConnected() || pPeer->IsCut(); }, 10000))
        qWarning("a client did not connect within 10 s");
    return pPeer;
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
    void hostsOfOneNetworkAreApart();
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

void TestOutsidePeer::hostsOfOneNetworkAreApart()
{
    if (!bIpv6)
        QSKIP("no IPv6 in this network namespace");
    DaemonFixture daemon;
    QVERIFY(daemon.Start());
    const QString password = QStringLiteral("secret77");
    {
        DaemonClient local;
        QVERIFY(local.Connect(daemon.Port()));
        QVERIFY(local.Authorise(QStringLiteral("admin")));
        QVERIFY(Check(local, password, true));
    }
    const QHostAddress server{QString::fromLatin1(DaemonAddress)};
    const QHostAddress hostA{QString::fromLatin1(HostA)};
    const QHostAddress hostB{QString::fromLatin1(HostB)};
    OxPasswordInfoCmd wrong;
    wrong.SetPassword(QStringLiteral("wrong1"));
    const QByteArray guess = OxClientConnex::SentenceOf(wrong);
    const QByteArray marker = "<OxPasswordInfoCmd";

    // Host A leaves 30 checks on 30 connections and goes, again and again;
    // the daemon holds nothing for it afterwards. It keeps no more
    // connections than an address may hold, so the later ones take the
    // places of the first, and each that stays sends two checks.
    qint64 iFirstRound = -1;
    const int iRounds = ProcessMemory::IsMeaningful() ? 10 : 3;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        std::vector<std::unique_ptr<Peer>> guessers;
        for (int i = 0; i < 30; ++i) {
            guessers.push_back(ConnectFrom(daemon.Port(), hostA, server));
            guessers.back()->CountSentences(marker);
        }
        for (const auto& pGuesser : guessers)
            pGuesser->Send(guess + guess);
        QTRY_VERIFY(std::all_of(guessers.begin(), guessers.end(), [](const auto& p) { return p->IsCut() || p->IsDelivered(); }));
        guessers.clear();

        // Host B's right password is answered at once: A's failures slow
        // A alone, and nothing of A's is in the way.
        QElapsedTimer timer;
        timer.start();
        DaemonClient hostClient;
        QVERIFY(hostClient.ConnectFrom(daemon.Port(), hostB, server));
        const auto pReply = Check(hostClient, password);
        const qint64 iWait = timer.elapsed();
        QVERIFY(pReply);
        QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Valid password supplied."));
        std::printf("round %d: host B's right password answered after %lld ms\n", iRound, iWait);
        QVERIFY2(iWait < 20000, qPrintable(QString::number(iWait)));
        if (iRound == 0)
            iFirstRound = ProcessMemory::Resident(daemon.Pid());
    }
    if (ProcessMemory::IsMeaningful()) {
        const qint64 iLast = ProcessMemory::Resident(daemon.Pid());
        std::printf("daemon's resident memory: %lld KiB after the first round, %lld KiB after the last\n",
                    iFirstRound / 1024, iLast / 1024);
        QVERIFY2(iLast - iFirstRound < 4 * 1024 * 1024, qPrintable(QString::number(iLast - iFirstRound)));
    }

    // Each host holds connections of its own: A at its limit leaves B room.
    std::vector<std::unique_ptr<Peer>> held;
    OxTestCmd test;
    for (int i = 0; i < 40; ++i) {
        held.push_back(ConnectFrom(daemon.Port(), hostA, server));
        held.back()->CountSentences("<OxTestCmd");
        held.back()->Send(OxClientConnex::SentenceOf(test));
    }
    QTRY_VERIFY(std::all_of(held.begin(), held.end(), [](const auto& p) { return p->IsCut() || p->Counted() == 1; }));
    DaemonClient hostClient;
    QVERIFY(hostClient.ConnectFrom(daemon.Port(), hostB, server));
    QVERIFY(Check(hostClient, password));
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
    bIpv6 = SetUpIpv6();
    if (!bIpv6)
        std::printf("IPv6 addresses could not be set up; the IPv6 case is skipped\n");
    std::fflush(stdout);
    QCoreApplication app(argc, argv);
    TestOutsidePeer test;
    // The case to run follows the flag.
    char* pArguments[] = {argv[0], argc >= 3 ? argv[2] : nullptr, nullptr};
    return QTest::qExec(&test, argc >= 3 ? 2 : 1, pArguments);
}

#include "OutsidePeerMode.moc"
