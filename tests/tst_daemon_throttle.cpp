// The password throttle on its own, on a clock the test moves: a record
// whose free failures are used up outlives any number of other sources; one
// host's failures slow that host, its network only past a higher line, and
// all untrusted sources together share one budget however many addresses
// and networks they rotate through; a trusted source and root on this
// computer answer to their own line alone; each local user has a line of
// its own; link-local hosts stay apart.

#include <QtTest>

#include <functional>

#include "OxPasswordBudget.h"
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
    void shareOfAPeer_data();
    void shareOfAPeer();
    void rotationSharesOneBudget_data();
    void rotationSharesOneBudget();
    void trustedSourceAnswersToItsOwnLine();
    void localUsersHaveLinesOfTheirOwn();
    void usersNotToldAreOneSource();
    void newcomerGetsTheNextTurnButOne();
    void newcomerHasATurnBesideAnyNumberOfNetworks_data();
    void newcomerHasATurnBesideAnyNumberOfNetworks();
    void newcomerBesideNetworksThatKeepJoining();
    void placeIsKeptAMinuteAndMore();
    void lineIsBounded();
    void trustedSourceIsServedWhenTheTableIsFull();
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

void TestDaemonThrottle::shareOfAPeer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("share");
    QTest::newRow("IPv4") << QStringLiteral("10.5.7.9") << QStringLiteral("wide:10.5.0.0/16");
    QTest::newRow("IPv4 written as IPv6") << QStringLiteral("::ffff:10.5.7.9") << QStringLiteral("wide:10.5.0.0/16");
    QTest::newRow("IPv6") << QStringLiteral("fd11:2233:4455:6677::1") << QStringLiteral("wide:fd11:2233:4455::/48");
    QTest::newRow("local user") << QStringLiteral("127.0.0.1") << QStringLiteral("uid:?");
}

// The wide network a peer's checks wait in beside everybody else's: the
// key of its share of the budget, and what the event log says of it.
void TestDaemonThrottle::shareOfAPeer()
{
    QFETCH(QString, address);
    QFETCH(QString, share);
    const OxPasswordSource source = Remote(address);
    QCOMPARE(source.ShareKey(), share);
    if (share.startsWith(QLatin1String("wide:")))
        QCOMPARE(source.DescribeShare(), share.mid(5));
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

namespace {

using Budget = OxPasswordBudget;

// What came of a person at the keyboard beside guessers, on the budget's
// own clock.
struct PersonBeside
{
    int iTries = 0;
    // The guessers' checks the budget let through from the person's second
    // try (once it had asked again) to its acceptance: the turns it waited.
    int iTurnsWaited = 0;
    qint64 iWaited = -1;
};

// Guessers ask as guess(step) says at every step of 5 ms (each check
// that guess names); the person from its own network gives its password
// every iRetry ms from iStart on, for iGiveUp ms at most.
PersonBeside Beside(Budget& rBudget, const std::function<QStringList(qint64)>& rGuess, qint64 iStart, qint64 iRetry,
                    qint64 iGiveUp)
{
    PersonBeside person;
    int iSecondTry = -1;
    int iLetThrough = 0;
    for (qint64 t = 0; t < iStart + iGiveUp; t += 5) {
        if (t >= iStart && (t - iStart) % iRetry == 0) {
            ++person.iTries;
            if (person.iTries == 2)
                iSecondTry = iLetThrough;
            if (rBudget.Ask(QStringLiteral("wide:198.51.0.0/16"), QStringLiteral("198.51.0.0/16"), t) == 0) {
                person.iWaited = t - iStart;
                person.iTurnsWaited = iSecondTry < 0 ? 0 : iLetThrough - iSecondTry;
                return person;
            }
        }
        for (const QString& rShare : rGuess(t))
            iLetThrough += rBudget.Ask(rShare, rShare, t) == 0 ? 1 : 0;
    }
    return person;
}

} // namespace

void TestDaemonThrottle::newcomerHasATurnBesideAnyNumberOfNetworks_data()
{
    QTest::addColumn<int>("networks");
    QTest::addColumn<qint64>("every");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<qint64>("retry");
    // Each of so many networks asks every so many ms (a rotation over them
    // when the interval is longer than a step), or a network never seen
    // before asks every 5 ms.
    QTest::newRow("1 /16 every 0.5 s, a try every 10 s") << 1 << qint64(500) << false << qint64(10000);
    QTest::newRow("8 /16s every 0.5 s, a try every 10 s") << 8 << qint64(500) << false << qint64(10000);
    QTest::newRow("32 /16s every 0.5 s, a try every 10 s") << 32 << qint64(500) << false << qint64(10000);
    QTest::newRow("8 /16s every 0.5 s, a try every second") << 8 << qint64(500) << false << qint64(1000);
    QTest::newRow("32 /16s every 0.5 s, a try every second") << 32 << qint64(500) << false << qint64(1000);
    QTest::newRow("1100 /48s in rotation, a try every 10 s") << 1100 << qint64(5500) << false << qint64(10000);
    QTest::newRow("a fresh /48 every 5 ms, a try every 10 s") << 0 << qint64(5) << true << qint64(10000);
}

void TestDaemonThrottle::newcomerHasATurnBesideAnyNumberOfNetworks()
{
    QFETCH(int, networks);
    QFETCH(qint64, every);
    QFETCH(bool, fresh);
    QFETCH(qint64, retry);
    Budget budget;
    // Every network's checks spread evenly over its interval.
    const auto guess = [&](qint64 t) {
        QStringList shares;
        if (fresh) {
            shares << QStringLiteral("wide:fd%1::/48").arg(t / 5, 0, 16);
            return shares;
        }
        for (int i = 0; i < networks; ++i) {
            if ((t + qint64(i) * (every / 5) / networks * 5) % every == 0)
                shares << QStringLiteral("wide:10.%1.0.0/16 or fd12:%1::/48").arg(i);
        }
        return shares;
    };
    // The guessers start, spend the burst, and the person comes a second
    // after the first refusal: every guessing network is in line before it.
    const PersonBeside person = Beside(budget, guess, 20000, retry, 10 * 60 * 1000);
    qInfo("a person trying every %lld ms: in at its try %d after %lld ms, %d turns of others after its second try "
          "(%d networks in line)",
          retry, person.iTries, person.iWaited, person.iTurnsWaited, budget.InLine());
    QVERIFY(person.iWaited >= 0);
    // The stated bound: once it has asked again, one of the next two turns
    // is its own, and it is kept for it until it comes again.
    const int iBound = 1 + int((retry + Budget::Interval - 1) / Budget::Interval);
    QVERIFY2(person.iTurnsWaited <= iBound, qPrintable(QString::number(person.iTurnsWaited)));
}

void TestDaemonThrottle::newcomerBesideNetworksThatKeepJoining()
{
    Budget budget;
    // Twenty networks ask twice at the start and keep their places with a
    // try every minute; a network never seen before asks twice every three
    // seconds, a second apart, and then once a minute; all of them are
    // guessers.
    const auto guess = [](qint64 t) {
        QStringList shares;
        for (int i = 0; i < 20; ++i) {
            if (t % 60000 == qint64(i) * 5 || t == 1000 + qint64(i) * 5)
                shares << QStringLiteral("old:%1").arg(i);
        }
        const qint64 n = t / 3000;
        if (t % 3000 == 0 || t % 3000 == 1000)
            shares << QStringLiteral("new:%1").arg(n);
        for (qint64 k = 1; k <= 30; ++k) {
            if (t >= k * 60000 && (t - k * 60000) % 3000 == 0 && (t - k * 60000) / 3000 <= n)
                shares << QStringLiteral("new:%1").arg((t - k * 60000) / 3000);
        }
        return shares;
    };
    const PersonBeside person = Beside(budget, guess, 20000, 10000, 30 * 60 * 1000);
    qInfo("a person trying every 10 s beside networks that keep joining: in at its try %d after %lld ms, %d turns "
          "of others after its second try",
          person.iTries, person.iWaited, person.iTurnsWaited);
    QVERIFY(person.iWaited >= 0);
    // At most twice as many turns as there were networks in line before it
    // (the twenty, and those that joined before it), and its own kept turn.
    QVERIFY2(person.iTurnsWaited <= 2 * (20 + 7) + 3, qPrintable(QString::number(person.iTurnsWaited)));
}

void TestDaemonThrottle::placeIsKeptAMinuteAndMore()
{
    Budget budget;
    qint64 t = 1000000;
    const QString guesser = QStringLiteral("wide:10.5.0.0/16");
    const auto guess = [&](qint64 iFor) {
        for (const qint64 iEnd = t + iFor; t < iEnd; t += 500)
            budget.Ask(guesser, guesser, t);
    };
    guess(30000);
    // A person asks twice, then reads the refusal for 80 s: its place, and
    // the turn it came to meanwhile, wait for it.
    const QString person = QStringLiteral("wide:198.51.0.0/16");
    QVERIFY(budget.Ask(person, person, t) > 0);
    guess(10000);
    QVERIFY(budget.Ask(person, person, t) > 0);
    guess(80000);
    QCOMPARE(budget.Ask(person, person, t), qint64(0));
    // One that stays away longer than the place is kept asks anew.
    const QString away = QStringLiteral("wide:203.0.0.0/16");
    QVERIFY(budget.Ask(away, away, t) > 0);
    guess(10000);
    QVERIFY(budget.Ask(away, away, t) > 0);
    guess(Budget::PlaceKept + 10000);
    const qint64 iPause = budget.Ask(away, away, t);
    QVERIFY(iPause > 0 && iPause <= Budget::Interval);
}

void TestDaemonThrottle::lineIsBounded()
{
    Budget budget;
    qint64 t = 1000000;
    // Ten thousand networks each ask twice, one after another, every 5 ms.
    for (int i = 0; i < 10000; ++i, t += 5) {
        const QString share = QStringLiteral("wide:fd13:%1::/48").arg(i, 0, 16);
        budget.Ask(share, share, t);
        budget.Ask(share, share, t + 1);
    }
    QVERIFY2(budget.InLine() <= Budget::MaxShares, qPrintable(QString::number(budget.InLine())));
    // A person who asks again still takes a place, and has a turn.
    const QString person = QStringLiteral("wide:198.51.0.0/16");
    budget.Ask(person, person, t);
    bool bIn = false;
    for (int i = 0; i < 100 && !bIn; ++i) {
        t += 1000;
        bIn = budget.Ask(person, person, t) == 0;
    }
    QVERIFY(bIn);
}

void TestDaemonThrottle::trustedSourceIsServedWhenTheTableIsFull()
{
    // A table of 64 records, 256 at most.
    Throttle throttle(64);
    const qint64 iNow = 1000000;
    // Sources that have used up their free failures: none may be dropped.
    for (int i = 0; i < 300; ++i) {
        const OxPasswordSource source = Remote(FreshNetwork(false, 1000 + i), true);
        for (int k = 0; k < Throttle::FreeFailures; ++k)
            FailOnce(throttle, source, iNow);
    }
    // A stranger finds no room; an administrator who gave the password
    // before is served, and its own failures still count.
    QCOMPARE(int(throttle.Begin(Remote(QStringLiteral("192.0.2.7")), iNow).eLine), int(Throttle::OwnLine));
    const OxPasswordSource admin = Remote(QStringLiteral("203.0.113.5"), true);
    QCOMPARE(throttle.Begin(admin, iNow).iPause, qint64(0));
    throttle.End(admin, false, iNow);
    QCOMPARE(throttle.GetFailures(admin), 1);
    QCOMPARE(throttle.Begin(LocalUser(0), iNow).iPause, qint64(0));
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
