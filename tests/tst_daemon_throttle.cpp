// The password throttle on its own, on a clock the test moves: a record
// whose free failures are used up outlives any number of other sources; one
// host's failures slow that host, its network only past a higher line, and
// all untrusted sources together share one budget however many addresses
// and networks they rotate through; a trusted source and root on this
// computer answer to their own line alone; each local user has a line of
// its own; link-local hosts stay apart.

#include <QtTest>

#include "OxPasswordSource.h"
#include "OxPasswordThrottle.h"
#include "OxPeerNetwork.h"

namespace {

using Throttle = OxPasswordThrottle;

OxPasswordSource Remote(const QHostAddress& rAddress, bool bTrusted = false)
{
    OxPasswordSource source = OxPasswordSource::Of(rAddress, -1);
    source.SetTrusted(bTrusted);
    return source;
}

OxPasswordSource Remote(const QString& rAddress, bool bTrusted = false)
{
    return Remote(QHostAddress(rAddress), bTrusted);
}

OxPasswordSource LocalUser(qint64 iUser, const char* pAddress = "127.0.0.1")
{
    return OxPasswordSource::Of(QHostAddress(QString::fromLatin1(pAddress)), iUser);
}

// A check from the source that runs and fails at iNow; false when it was
// paused instead.
bool FailOnce(Throttle& rThrottle, const OxPasswordSource& rSource, qint64 iNow)
{
    if (rThrottle.Begin(rSource, iNow).iPause != 0)
        return false;
    rThrottle.End(rSource, false, iNow);
    return true;
}

QHostAddress V4(quint32 uiAddress)
{
    return QHostAddress(uiAddress);
}

// Host 1 of the n-th /24 of 10.0.0.0/8, or of the n-th /64 of fd11::/48.
QHostAddress FreshNetwork(bool bIPv6, int n)
{
    if (!bIPv6)
        return V4((10u << 24) | (quint32(n & 0xFFFF) << 8) | 1u);
    Q_IPV6ADDR bytes {};
    bytes[0] = 0xfd;
    bytes[1] = 0x11;
    bytes[6] = quint8((n >> 8) & 0xFF);
    bytes[7] = quint8(n & 0xFF);
    bytes[15] = 1;
    return QHostAddress(bytes);
}

} // namespace

class TestDaemonThrottle : public QObject
{
    Q_OBJECT

private slots:
    void usedUpRecordOutlivesOthers();
    void pausedCheckIsRefusedAtOnce();
    void hostsOfOneNetwork_data();
    void hostsOfOneNetwork();
    void rotationSharesOneBudget_data();
    void rotationSharesOneBudget();
    void trustedSourceAnswersToItsOwnLine();
    void localUsersHaveLinesOfTheirOwn();
    void usersNotToldAreOneSource();
    void newcomerGetsTheNextTurnButOne();
    void spentBudgetIsOneEpisode();
};

void TestDaemonThrottle::usedUpRecordOutlivesOthers()
{
    Throttle throttle;
    const OxPasswordSource a = Remote(QStringLiteral("192.0.2.7"));
    qint64 iNow = 1000000;
    for (int i = 0; i < Throttle::FreeFailures + 1; ++i) {
        iNow += Throttle::MaxDelay;
        QVERIFY(FailOnce(throttle, a, iNow));
    }
    // More sources than records are kept, each on a network of its own,
    // each failing once (trusted, so that no other line stops them).
    for (quint32 i = 0; i < quint32(Throttle::MaxRecords) + 104; ++i)
        QVERIFY(FailOnce(throttle, Remote(V4((10u << 24) | (i << 8) | 1u), true), iNow));
    QCOMPARE(throttle.GetFailures(a), Throttle::FreeFailures + 1);
    // Once every pause is over, A's next failure pauses it for its seventh.
    iNow += Throttle::MaxDelay;
    QVERIFY(FailOnce(throttle, a, iNow));
    QCOMPARE(throttle.GetPause(a, iNow), Throttle::FirstDelay << 2);
}

void TestDaemonThrottle::pausedCheckIsRefusedAtOnce()
{
    Throttle throttle;
    const OxPasswordSource a = Remote(QStringLiteral("192.0.2.7"));
    const qint64 iNow = 1000000;
    // Checks under way count: a burst gets the free ones, no more.
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        QCOMPARE(throttle.Begin(a, iNow).iPause, qint64(0));
    const Throttle::Verdict burst = throttle.Begin(a, iNow);
    QCOMPARE(burst.iPause, Throttle::FirstDelay);
    QCOMPARE(int(burst.eLine), int(Throttle::OwnLine));
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        throttle.End(a, false, iNow);
    QCOMPARE(throttle.Begin(a, iNow + 400).iPause, Throttle::FirstDelay - 400);
    QCOMPARE(throttle.Begin(a, iNow + Throttle::FirstDelay).iPause, qint64(0));
    // A right password clears the source.
    throttle.End(a, true, iNow + Throttle::FirstDelay);
    QCOMPARE(throttle.GetFailures(a), 0);
    QCOMPARE(throttle.Begin(a, iNow + Throttle::FirstDelay).iPause, qint64(0));
}

void TestDaemonThrottle::hostsOfOneNetwork_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("shared");
    QTest::newRow("IPv6 /64") << QStringLiteral("2001:db8:1:2::a") << QStringLiteral("2001:db8:1:2::") << true;
    QTest::newRow("IPv4 /24") << QStringLiteral("198.51.100.10") << QStringLiteral("198.51.100.") << true;
    QTest::newRow("link-local") << QStringLiteral("fe80::a") << QStringLiteral("fe80::") << false;
}

void TestDaemonThrottle::hostsOfOneNetwork()
{
    QFETCH(QString, first);
    QFETCH(QString, prefix);
    QFETCH(bool, shared);
    Throttle throttle;
    const qint64 iNow = 1000000;
    const OxPasswordSource a = Remote(first);
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        QVERIFY(FailOnce(throttle, a, iNow));
    QVERIFY(throttle.Begin(a, iNow).iPause > 0);
    // Another host of the network is not slowed by A.
    const auto host = [&prefix](int n) { return Remote(prefix + QString::number(n + 20)); };
    QCOMPARE(throttle.Begin(host(0), iNow).iPause, qint64(0));
    throttle.Cancel(host(0));
    // Failures from many hosts pause the network past its own line.
    for (int i = 0; i < Throttle::NetworkFreeFailures - Throttle::FreeFailures; ++i)
        QVERIFY(FailOnce(throttle, host(i), iNow));
    const Throttle::Verdict verdict = throttle.Begin(host(99), iNow);
    QCOMPARE(verdict.iPause > 0, shared);
    if (shared)
        QCOMPARE(int(verdict.eLine), int(Throttle::NetworkLine));
    QCOMPARE(OxPeerNetwork::NetworkOf(host(99).GetAddress()) == OxPeerNetwork::NetworkOf(a.GetAddress()), shared);
}

void TestDaemonThrottle::rotationSharesOneBudget_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<int>("perNetwork");
    // Every check from a network never seen before, or ten hosts to a
    // network; 40 guessers at once, each as fast as it is answered.
    QTest::newRow("a fresh /24 per check") << false << 1;
    QTest::newRow("a fresh /64 per check") << true << 1;
    QTest::newRow("ten hosts to a /24") << false << 10;
}

void TestDaemonThrottle::rotationSharesOneBudget()
{
    QFETCH(bool, ipv6);
    QFETCH(int, perNetwork);
    Throttle throttle;
    const qint64 iStart = 1000000;
    const qint64 iSpan = 60 * 60 * 1000;
    // A check every 5 ms for an hour: 720,000 attempts.
    int iAttempt = 0;
    int iRun = 0;
    int iRunInLastMinute = 0;
    for (qint64 iNow = iStart; iNow < iStart + iSpan; iNow += 5, ++iAttempt) {
        const QHostAddress address = FreshNetwork(ipv6, iAttempt / perNetwork);
        const OxPasswordSource source =
            perNetwork == 1 ? Remote(address)
                            : Remote(ipv6 ? address : V4(address.toIPv4Address() + quint32(iAttempt % perNetwork)));
        if (FailOnce(throttle, source, iNow)) {
            ++iRun;
            if (iNow >= iStart + iSpan - 60000)
                ++iRunInLastMinute;
        }
    }
    const int iMinutes = int(iSpan / 60000);
    qInfo("%d of %d checks ran in %d minutes (%d in the last minute)", iRun, iAttempt, iMinutes, iRunInLastMinute);
    QVERIFY2(iRun <= Throttle::OverallBurst + iMinutes * 10 + 1, qPrintable(QString::number(iRun)));
    QVERIFY2(iRunInLastMinute <= 10, qPrintable(QString::number(iRunInLastMinute)));
    // A right password from a trusted source beside all that is let through.
    QCOMPARE(throttle.Begin(Remote(FreshNetwork(ipv6, 0), true), iStart + iSpan).iPause, qint64(0));
    // An untrusted newcomer is told whose failures pause it (once the check
    // that the budget may have just let in is spent).
    FailOnce(throttle, Remote(QStringLiteral("192.0.2.199")), iStart + iSpan);
    const Throttle::Verdict verdict = throttle.Begin(Remote(QStringLiteral("192.0.2.200")), iStart + iSpan);
    QVERIFY2(verdict.iPause > 0 && verdict.iPause <= Throttle::OverallInterval, qPrintable(QString::number(verdict.iPause)));
    QCOMPARE(int(verdict.eLine), int(Throttle::OverallLine));
}

void TestDaemonThrottle::trustedSourceAnswersToItsOwnLine()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    const OxPasswordSource admin = Remote(QStringLiteral("198.51.100.10"), true);
    const OxPasswordSource neighbour = Remote(QStringLiteral("198.51.100.11"));
    // The neighbour pauses the network and spends the overall budget.
    for (int i = 0; i < 200; ++i, iNow += 100) {
        FailOnce(throttle, neighbour, iNow);
        FailOnce(throttle, Remote(QStringLiteral("198.51.100.%1").arg(20 + i % 200)), iNow);
    }
    QVERIFY(throttle.Begin(Remote(QStringLiteral("198.51.100.250")), iNow).iPause > 0);
    // The administrator's checks run, every one, and its right password
    // leaves nothing on its record.
    for (int i = 0; i < 50; ++i, iNow += 100) {
        QCOMPARE(throttle.Begin(admin, iNow).iPause, qint64(0));
        throttle.End(admin, true, iNow);
    }
    // Its own failures still pause it, and only it.
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        QVERIFY(FailOnce(throttle, admin, iNow));
    const Throttle::Verdict verdict = throttle.Begin(admin, iNow);
    QCOMPARE(verdict.iPause, Throttle::FirstDelay);
    QCOMPARE(int(verdict.eLine), int(Throttle::OwnLine));
    QCOMPARE(throttle.Begin(Remote(QStringLiteral("203.0.113.5"), true), iNow).iPause, qint64(0));
}

void TestDaemonThrottle::localUsersHaveLinesOfTheirOwn()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    // A user of this computer guesses from every loopback address it can
    // take, and from ::1; and a user the kernel could not tell.
    const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "::1"};
    for (int i = 0; i < 100; ++i, iNow += 200) {
        FailOnce(throttle, LocalUser(65534, addresses[i % 4]), iNow);
        FailOnce(throttle, LocalUser(-1, addresses[i % 4]), iNow);
    }
    QCOMPARE(throttle.GetFailures(LocalUser(65534)), throttle.GetFailures(LocalUser(65534, "::1")));
    QVERIFY(throttle.Begin(LocalUser(65534, "127.0.0.9"), iNow).iPause > 0);
    // Root on 127.0.0.1 and on ::1 is not held up, nor another user.
    QVERIFY(LocalUser(0).IsAdministrator() && LocalUser(0).IsTrusted());
    QVERIFY(!LocalUser(-1).IsAdministrator());
    for (const char* pAddress : {"127.0.0.1", "::1"}) {
        QCOMPARE(throttle.Begin(LocalUser(0, pAddress), iNow).iPause, qint64(0));
        throttle.End(LocalUser(0, pAddress), true, iNow);
    }
    QCOMPARE(throttle.Begin(LocalUser(1000), iNow).iPause, qint64(0));
}

void TestDaemonThrottle::usersNotToldAreOneSource()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    // Local clients whose user cannot be told: a computer where the kernel
    // cannot be asked, or a connection already gone.
    const auto unknown = [](const QString& rAddress) { return OxPasswordSource::Of(QHostAddress(rAddress), -1); };
    QVERIFY(!unknown(QStringLiteral("127.0.0.1")).IsAdministrator());
    QVERIFY(!unknown(QStringLiteral("127.0.0.1")).CanBeTrusted());
    QVERIFY(unknown(QStringLiteral("127.0.0.1")).SpendsOverallBudget());
    QCOMPARE(unknown(QStringLiteral("127.0.0.2")).Key(), unknown(QStringLiteral("::1")).Key());
    // A guesser from a loopback address it has not used before for every
    // check, every 50 ms for ten minutes, while clients elsewhere spend
    // the overall budget.
    int iRun = 0;
    for (int i = 0; i < 12000; ++i, iNow += 50) {
        const QString address = QStringLiteral("127.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(16 + (i & 127));
        iRun += FailOnce(throttle, unknown(address), iNow) ? 1 : 0;
        FailOnce(throttle, Remote(FreshNetwork(false, i)), iNow);
    }
    // Its own line holds all of it: the free failures, then one check a
    // pause (at most MaxDelay once it is long).
    qInfo("a guesser from 12000 fresh loopback addresses in ten minutes: %d checks ran", iRun);
    QVERIFY2(iRun <= Throttle::FreeFailures + 5 + int(600000 / Throttle::MaxDelay), qPrintable(QString::number(iRun)));
    // Every local client not told answers for all of them.
    QCOMPARE(throttle.GetFailures(unknown(QStringLiteral("127.0.0.1"))), iRun);
}

void TestDaemonThrottle::newcomerGetsTheNextTurnButOne()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    // A guesser asks every 5 ms, each time from another address of
    // 10.5.0.0/16 (on its 256 /24s); it spends the burst first.
    int iAttempt = 0;
    const auto guess = [&]() {
        const OxPasswordSource source = Remote(V4((10u << 24) | (5u << 16) | quint32(iAttempt % 256) << 8
                                                  | quint32(1 + (iAttempt / 256) % 250)));
        ++iAttempt;
        return FailOnce(throttle, source, iNow);
    };
    for (int i = 0; i < 2000; ++i, iNow += 5)
        guess();
    // A newcomer from 192.0.2.0/24 asks every second with the right
    // password; the guesser goes on.
    const OxPasswordSource newcomer = Remote(QStringLiteral("192.0.2.10"));
    int iGuesserRan = 0;
    int iNewcomerTries = 0;
    bool bIn = false;
    for (qint64 iEnd = iNow + 120000; !bIn && iNow < iEnd; iNow += 5) {
        if (iNow % 1000 == 0) {
            ++iNewcomerTries;
            const Throttle::Verdict verdict = throttle.Begin(newcomer, iNow);
            if (verdict.iPause == 0) {
                throttle.End(newcomer, true, iNow);
                bIn = true;
                break;
            }
            QCOMPARE(int(verdict.eLine), int(Throttle::OverallLine));
            QVERIFY(verdict.iPause <= Throttle::OverallInterval);
        }
        iGuesserRan += guess() ? 1 : 0;
    }
    qInfo("the newcomer got in at its try %d; the guesser had %d checks meanwhile", iNewcomerTries, iGuesserRan);
    QVERIFY(bIn);
    QVERIFY2(iGuesserRan <= 1, qPrintable(QString::number(iGuesserRan)));
}

void TestDaemonThrottle::spentBudgetIsOneEpisode()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    Throttle::Episode episode;
    QVERIFY(!throttle.TakeEpisodeStart());
    int iRefused = 0;
    for (int i = 0; i < 600; ++i, iNow += 50) {
        // Every other check from a fresh network of 10.9.0.0/16, the others
        // spread over 10.0.0.0/16 to 10.2.0.0/16.
        const OxPasswordSource source = Remote(FreshNetwork(false, i % 2 == 0 ? 9 * 256 + (i / 2) % 256 : 100 + i));
        const Throttle::Verdict verdict = throttle.Begin(source, iNow);
        if (verdict.iPause == 0)
            throttle.End(source, false, iNow);
        else if (verdict.eLine == Throttle::OverallLine)
            ++iRefused;
        if (i == 100)
            QVERIFY(throttle.TakeEpisodeStart());
        QVERIFY(!throttle.TakeEpisodeEnd(iNow, &episode));
    }
    // Told once; over once EpisodeQuiet passed without a refusal.
    QVERIFY(!throttle.TakeEpisodeStart());
    QVERIFY(!throttle.TakeEpisodeEnd(iNow + Throttle::EpisodeQuiet - 100, &episode));
    QVERIFY(throttle.TakeEpisodeEnd(iNow + Throttle::EpisodeQuiet, &episode));
    QVERIFY(!throttle.IsInEpisode());
    QCOMPARE(episode.iRefused, iRefused);
    QVERIFY(!episode.Busiest.isEmpty() && episode.Busiest.size() <= Throttle::BusiestNamed);
    QCOMPARE(episode.Busiest.first().first, QStringLiteral("10.9.0.0/16"));
    QVERIFY(!throttle.TakeEpisodeEnd(iNow + 2 * Throttle::EpisodeQuiet, &episode));
}

QTEST_GUILESS_MAIN(TestDaemonThrottle)
#include "tst_daemon_throttle.moc"
