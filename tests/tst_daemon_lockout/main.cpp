// Known-good clients are not locked out by guessers beside them, against
// the real daemon: a client that gave the right password before keeps
// logging in, each right password answered as soon as one alone is, while
// guessers on its own network keep that network paused, and after an old
// typo of its own while others rotate through fresh networks; root on this
// computer while another user guesses from other loopback addresses, and
// from ::1 itself.
//
// Clients that must look like different computers connect from addresses
// of a network namespace whose loopback carries whole address ranges
// (AddressRangeNamespace). On loopback the daemon tells clients apart by
// the user that runs them; another user's client is this program run again
// under that user (LocalGuesser.h).

#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

#include "GiveUp.h"
#include "AddressRangeNamespace.h"
#include "DaemonFixture.h"
#include "LocalGuesser.h"
#include "OxClientConnex.h"
#include "OxCodeList.h"
#include "OxServer.h"
#include "OxPasswordChecker.h"
#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"
#include "PasswordGuessers.h"
#include "Peer.h"
#include "ProcessMemory.h"

#include <unistd.h>

namespace {

using Range = AddressRangeNamespace;

const QByteArray PasswordMarker = "<OxPasswordInfoCmd";

QByteArray PasswordCheck(const QString& rPassword)
{
    OxPasswordInfoCmd command;
    command.SetPassword(rPassword);
    return OxClientConnex::SentenceOf(command);
}

// How often the daemon's threads for trusted checks have gone back to
// waiting for one: each check such a thread hashes ends with one more.
qint64 TrustedHashWaits(qint64 iPid)
{
    qint64 iWaits = 0;
    for (const ProcessMemory::ThreadUse& rThread : ProcessMemory::Threads(iPid)) {
        if (rThread.Name == OxPasswordChecker::TrustedThreadName)
            iWaits += rThread.iWaits;
    }
    return iWaits;
}

// The priorities the daemon of iPid hashes at, as the kernel reports them:
// every thread for trusted checks at the serving thread's nice value and
// policy, every one for the others' checks below it. Empty when they hold,
// else what does not.
QString HashPriorityFault(qint64 iPid)
{
    const QHash<qint64, ProcessMemory::ThreadUse> threads = ProcessMemory::Threads(iPid);
    const ProcessMemory::ThreadUse serving = threads.value(iPid);
    int iTrusted = 0;
    int iUntrusted = 0;
    QStringList faults;
    for (const ProcessMemory::ThreadUse& rThread : threads) {
        if (rThread.Name == OxPasswordChecker::TrustedThreadName) {
            ++iTrusted;
            if (rThread.iNice != serving.iNice || rThread.iPolicy != serving.iPolicy)
                faults << QStringLiteral("a thread for trusted checks at nice %1, policy %2").arg(rThread.iNice).arg(rThread.iPolicy);
        } else if (rThread.Name == OxPasswordChecker::UntrustedThreadName) {
            ++iUntrusted;
            if (rThread.iNice <= serving.iNice)
                faults << QStringLiteral("a thread for the others' checks at nice %1").arg(rThread.iNice);
        }
    }
    if (iTrusted == 0 || iUntrusted == 0)
        faults << QStringLiteral("%1 threads for trusted checks, %2 for the others'").arg(iTrusted).arg(iUntrusted);
    if (faults.isEmpty())
        return QString();
    return faults.join(QStringLiteral("; "))
        + QStringLiteral(" (the serving thread at nice %1, policy %2)").arg(serving.iNice).arg(serving.iPolicy);
}

// Right passwords from the known-good clients, one after another, each on a
// connection of its own, while whatever keeps them company runs.
class KnownGoodTries
{
public:
    static constexpr int Tries = 20;

    // Makes the tries from rSources in turn to the daemon of iPid; false
    // with the reason when one was not accepted, or when their median took
    // longer than iBound (a median, so that one try a busy machine holds up
    // does not count as a client held behind the guessers, which would
    // wait on most of its tries).
    bool Run(quint16 uiPort, qint64 iPid, const QList<QHostAddress>& rSources, qint64 iBound)
    {
        const qint64 iWaitsBefore = TrustedHashWaits(iPid);
        bool bAll = true;
        for (int i = 0; i < Tries; ++i) {
            const QHostAddress& rFrom = rSources.at(i % rSources.size());
            const TimedCheck timed = CheckTimed(uiPort, rFrom);
            Answers << timed.iAnswer;
            Connects << timed.iConnect;
            if (timed.bAccepted) {
                ++iAccepted;
            } else {
                bAll = false;
                qWarning("try %d from %s: answered after %lld ms: %s", i, qPrintable(rFrom.toString()),
                         timed.iAnswer, qPrintable(timed.Text));
            }
            // A person types; the event loop serves the sockets meanwhile.
            QTest::qWait(100);
        }
        std::sort(Answers.begin(), Answers.end());
        std::sort(Connects.begin(), Connects.end());
        if (Answers.at(Answers.size() / 2) > iBound) {
            bAll = false;
            qWarning("the tries' median answer took %lld ms, more than %lld ms", Answers.at(Answers.size() / 2), iBound);
        }
        // Every right password woke a thread for trusted checks, which went
        // back to waiting once it had hashed it (the last may still be on
        // its way there).
        bWokeForEach =
            QTest::qWaitFor([&]() { return TrustedHashWaits(iPid) - iWaitsBefore >= iAccepted; }, GiveUpMs(5000));
        iTrustedWaits = TrustedHashWaits(iPid) - iWaitsBefore;
        PriorityFault = HashPriorityFault(iPid);
        return bAll;
    }
    // The right passwords were hashed on the threads for trusted checks, at
    // the daemon's own priority, where a busy machine cannot starve them as
    // it starves the guessers' checks on the threads below it: facts the
    // kernel reports, whatever the CPU time of each.
    bool HashedAtOwnPriority() const
    {
        if (!bWokeForEach)
            qWarning("the threads for trusted checks woke for %lld of %d right passwords", iTrustedWaits, iAccepted);
        if (!PriorityFault.isEmpty())
            qWarning("%s", qPrintable(PriorityFault));
        return bWokeForEach && PriorityFault.isEmpty();
    }
    QString Figures() const
    {
        return QStringLiteral("%1 of %2 accepted; answers %3 ms p50, %4 ms at most; connections taken in after %5 "
                              "ms p50, %6 ms at most")
            .arg(iAccepted)
            .arg(Tries)
            .arg(Answers.at(Answers.size() / 2))
            .arg(Answers.last())
            .arg(Connects.at(Connects.size() / 2))
            .arg(Connects.last())
            + QStringLiteral("; the threads for trusted checks woke %1 times").arg(iTrustedWaits);
    }

private:
    bool bWokeForEach = false;
    qint64 iTrustedWaits = 0;
    QString PriorityFault;
    int iAccepted = 0;
    QList<qint64> Answers;
    QList<qint64> Connects;
};

} // namespace

class TestDaemonLockout : public QObject
{
    Q_OBJECT

private slots:
    void knownGoodSourcesAreNotLockedOut_data();
    void knownGoodSourcesAreNotLockedOut();
    void rootIsNotLockedOutByAnotherUser_data();
    void rootIsNotLockedOutByAnotherUser();
    void knownGoodCheckKeepsItsPlaceInAFullNetwork();
};

void TestDaemonLockout::knownGoodSourcesAreNotLockedOut_data()
{
    QTest::addColumn<QHostAddress>("admin");
    QTest::addColumn<QHostAddress>("neighbour");
    QTest::addColumn<bool>("typo");
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<QString>("refusal");
    // 40 guessers from 40 addresses of the administrator's own network.
    QTest::newRow("guessers on its /24") << Range::V4(7, 1) << QHostAddress() << false << false
                                         << QStringLiteral("this address's network");
    QTest::newRow("guessers on its /64") << Range::V6(7, 1) << QHostAddress() << false << false
                                         << QStringLiteral("this address's network");
    // The administrator once mistyped, then gave the right password, as did
    // its neighbour; 40 others rotate through fresh networks.
    QTest::newRow("an old typo while others rotate networks")
        << Range::V4(8, 1) << Range::V4(8, 2) << true << true
        << QStringLiteral("not given the right password before");
}

void TestDaemonLockout::knownGoodSourcesAreNotLockedOut()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunRow("knownGoodSourcesAreNotLockedOut");
    QFETCH(QHostAddress, admin);
    QFETCH(QHostAddress, neighbour);
    QFETCH(bool, typo);
    QFETCH(bool, rotating);
    QFETCH(QString, refusal);
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const quint16 uiPort = daemon.Port();
    if (typo)
        QVERIFY(CheckFrom(uiPort, admin, QStringLiteral("secret7")));
    QList<QHostAddress> sources{admin};
    qint64 iAlone = KnownGoodAlone(uiPort, admin);
    QVERIFY(iAlone > 0);
    if (!neighbour.isNull()) {
        const qint64 iNeighbour = KnownGoodAlone(uiPort, neighbour);
        QVERIFY(iNeighbour > 0);
        iAlone = qMax(iAlone, iNeighbour);
        sources << neighbour;
    }
    const bool bIPv6 = admin.protocol() == QAbstractSocket::IPv6Protocol;
    PasswordGuessers guessers(uiPort, 40, [rotating, bIPv6](int n) {
        if (rotating)
            return Range::V4(1000 + n % 60000, 1);
        return bIPv6 ? Range::V6(7, quint32(2 + n % 40)) : Range::V4(7, 2 + n % 40);
    });
    QVERIFY(QTest::qWaitFor([&]() { return guessers.CountContaining(refusal) > 0; }, GiveUpMs(60000)));
    // The known-good clients log in again and again meanwhile.
    const qint64 iBound = KnownGoodBound(iAlone);
    KnownGoodTries tries;
    const bool bAll = tries.Run(uiPort, daemon.Pid(), sources, iBound);
    guessers.Stop();
    qInfo("known-good clients beside the guessers: %s (bound %lld ms: one alone %lld ms); the guessers got %d "
          "answers, %d of them hashed",
          qPrintable(tries.Figures()), iBound, iAlone, int(guessers.Answers().size()),
          guessers.Count(InvalidPasswordText));
    QVERIFY(bAll);
    QVERIFY(tries.HashedAtOwnPriority());
    // The guessers were told whose failures paused them.
    QVERIFY(guessers.CountContaining(refusal) > 0);
    // The right password put them on the list that outlives the daemon.
    const QStringList stored = StoredTrustedSources(daemon.Dir());
    QVERIFY2(stored.contains(admin.toString()), qPrintable(stored.join(QLatin1Char(' '))));
}

void TestDaemonLockout::rootIsNotLockedOutByAnotherUser_data()
{
    QTest::addColumn<QList<QHostAddress>>("guessers");
    QTest::addColumn<QHostAddress>("admin");
    const auto loopback = [](int n) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(n)); };
    QTest::newRow("127.0.0.2-4 beside 127.0.0.1")
        << QList<QHostAddress>{loopback(2), loopback(3), loopback(4)} << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6 loopback beside itself") << QList<QHostAddress>{QHostAddress(QHostAddress::LocalHostIPv6)}
                                                 << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestDaemonLockout::rootIsNotLockedOutByAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("Needs root, to run a client as another user.");
    QFETCH(QList<QHostAddress>, guessers);
    QFETCH(QHostAddress, admin);
    constexpr int kOtherUser = 65534;
    QStringList addresses;
    for (const QHostAddress& rAddress : guessers)
        addresses << rAddress.toString();
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const qint64 iAlone = KnownGoodAlone(daemon.Port(), admin);
    QVERIFY(iAlone > 0);
    // Another user guesses until root is done.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(LocalGuesserFlag), QString::number(kOtherUser), addresses.join(QLatin1Char(',')),
                 AddressRangeNamespace::ServerFor(guessers.first()).toString(), QString::number(daemon.Port())});
    QVERIFY(other.waitForStarted(GiveUpMs(30000)));
    // The other user's checks are paused once it has used up its free
    // failures: its row in the event log says so.
    const QString userRow = QStringLiteral("Invalid passwords from user %1 of this computer since ").arg(kOtherUser);
    const auto bPaused = [&daemon, &userRow]() {
        const QStringList messages = daemon.EventMessages();
        return std::any_of(messages.cbegin(), messages.cend(), [&](const QString& r) {
            return r.startsWith(userRow) && r.contains(QStringLiteral("whose checks are paused for"));
        });
    };
    QVERIFY(QTest::qWaitFor(bPaused, GiveUpMs(30000)));
    // Root logs in again and again while the other user's checks are paused.
    const qint64 iBound = KnownGoodBound(iAlone);
    KnownGoodTries tries;
    const bool bAll = tries.Run(daemon.Port(), daemon.Pid(), {admin}, iBound);
    const bool bStillGuessing = other.state() == QProcess::Running;
    other.closeWriteChannel();
    const bool bEnded = other.state() == QProcess::NotRunning || other.waitForFinished(GiveUpMs(60000));
    const QString output = QString::fromLocal8Bit(other.readAll()).trimmed();
    QVERIFY2(bEnded, qPrintable(output));
    qInfo("root beside another user's guesses: %s (bound %lld ms: one alone %lld ms); the other user: %s",
          qPrintable(tries.Figures()), iBound, iAlone, qPrintable(output));
    QVERIFY2(bStillGuessing, qPrintable(output));
    QCOMPARE(other.exitCode(), 0);
    QVERIFY2(output.endsWith(QStringLiteral(" unanswered 0")), qPrintable(output));
    QVERIFY(bAll);
    QVERIFY(tries.HashedAtOwnPriority());
    // The event log names the user, whatever address it took, in one row.
    const QStringList messages = daemon.EventMessages();
    QCOMPARE(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.startsWith(userRow); }),
             1);
    QVERIFY(std::any_of(guessers.cbegin(), guessers.cend(), [&](const QHostAddress& rAddress) {
        return std::any_of(messages.cbegin(), messages.cend(), [&](const QString& r) {
            return r.startsWith(userRow)
                && r.contains(QStringLiteral(" from %1 (user %2 of this computer)").arg(rAddress.toString()).arg(kOtherUser));
        });
    }));
}

void TestDaemonLockout::knownGoodCheckKeepsItsPlaceInAFullNetwork()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("knownGoodCheckKeepsItsPlaceInAFullNetwork");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const quint16 uiPort = daemon.Port();
    const QHostAddress admin = Range::V4(7, 1);
    const QHostAddress server = AddressRangeNamespace::ServerFor(admin);
    QVERIFY(KnownGoodAlone(uiPort, admin) > 0);
    // Guessers hold every other place their network may hold at the
    // daemon, one connection to an address, each answered.
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < OxServer::DefaultMaxConnectionsPerNetwork - 1; ++i) {
        held.push_back(std::make_unique<Peer>(uiPort, nullptr, Range::V4(7, 2 + i), server));
        held.back()->CountSentences(PasswordMarker);
        held.back()->Send(PasswordCheck(QStringLiteral("wrong1")));
    }
    QVERIFY(QTest::qWaitFor([&]() {
        return std::all_of(held.begin(), held.end(), [](const auto& p) { return p->Counted() == 1 || p->IsCut(); });
    }, GiveUpMs(60000)));
    QVERIFY(std::none_of(held.begin(), held.end(), [](const auto& p) { return p->IsCut(); }));
    // The administrator logs in on the last place, and while its check is
    // hashed one more guesser of the network comes: the guesser takes a
    // guesser's place, never the administrator's.
    Peer known(uiPort, nullptr, admin, server);
    known.CountSentences(PasswordMarker);
    known.Send(PasswordCheck(DaemonPassword));
    Peer newcomer(uiPort, nullptr, Range::V4(7, 200), server);
    QVERIFY(QTest::qWaitFor([&]() { return known.Counted() == 1 || known.IsCut(); }, GiveUpMs(30000)));
    int iCut = 0;
    for (const auto& pPeer : held)
        iCut += pPeer->IsCut() ? 1 : 0;
    qInfo("the administrator's check %s; %d of the guessers' %d connections closed",
          known.IsCut() ? "was closed unanswered" : "was answered", iCut, int(held.size()));
    QVERIFY(!known.IsCut());
    QVERIFY(known.LastCounted().contains(StringToCodeList(ValidPasswordText).toLatin1()));
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], LocalGuesserFlag) == 0)
        return RunLocalGuesser(argc, argv);
    return AddressRangeNamespace::Main<TestDaemonLockout>(argc, argv);
}

#include "main.moc"
