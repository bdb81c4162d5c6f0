// The password throttle on its own, on a clock the test moves: a record
// whose free failures are used up outlives any number of other addresses;
// one host's failures slow that host, its network only past a higher line,
// and all addresses together past a third; link-local hosts stay apart.

#include <QtTest>

#include "OxPasswordThrottle.h"
#include "OxPeerNetwork.h"

namespace {

using Throttle = OxPasswordThrottle;

// A check from the address that runs and fails at iNow; false when it was
// paused instead.
bool FailOnce(Throttle& rThrottle, const QHostAddress& rAddress, qint64 iNow)
{
    if (rThrottle.Begin(rAddress, iNow) != 0)
        return false;
    rThrottle.End(rAddress, false, iNow);
    return true;
}

QHostAddress V4(quint32 uiAddress)
{
    return QHostAddress(uiAddress);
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
    void rotationIsPausedOverall();
};

void TestDaemonThrottle::usedUpRecordOutlivesOthers()
{
    Throttle throttle;
    const QHostAddress a(QStringLiteral("192.0.2.7"));
    qint64 iNow = 1000000;
    for (int i = 0; i < Throttle::FreeFailures + 1; ++i) {
        iNow += Throttle::MaxDelay;
        QVERIFY(FailOnce(throttle, a, iNow));
    }
    // More addresses than records are kept, each on a network of its own,
    // each failing once.
    for (quint32 i = 0; i < quint32(Throttle::MaxRecords) + 104; ++i)
        FailOnce(throttle, V4((10u << 24) | (i << 8) | 1u), iNow);
    QCOMPARE(throttle.GetFailures(a), Throttle::FreeFailures + 1);
    // Once every pause is over, A's next failure pauses it for its seventh.
    iNow += Throttle::MaxDelay;
    QVERIFY(FailOnce(throttle, a, iNow));
    QCOMPARE(throttle.GetPause(a, iNow), Throttle::FirstDelay << 2);
}

void TestDaemonThrottle::pausedCheckIsRefusedAtOnce()
{
    Throttle throttle;
    const QHostAddress a(QStringLiteral("192.0.2.7"));
    const qint64 iNow = 1000000;
    // Checks under way count: a burst gets the free ones, no more.
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        QCOMPARE(throttle.Begin(a, iNow), qint64(0));
    QCOMPARE(throttle.Begin(a, iNow), Throttle::FirstDelay);
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        throttle.End(a, false, iNow);
    QCOMPARE(throttle.Begin(a, iNow + 400), Throttle::FirstDelay - 400);
    QCOMPARE(throttle.Begin(a, iNow + Throttle::FirstDelay), qint64(0));
    // A right password clears the address.
    throttle.End(a, true, iNow + Throttle::FirstDelay);
    QCOMPARE(throttle.GetFailures(a), 0);
    QCOMPARE(throttle.Begin(a, iNow + Throttle::FirstDelay), qint64(0));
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
    const QHostAddress a(first);
    for (int i = 0; i < Throttle::FreeFailures; ++i)
        QVERIFY(FailOnce(throttle, a, iNow));
    QVERIFY(throttle.Begin(a, iNow) > 0);
    // Another host of the network is not slowed by A.
    const auto host = [&prefix](int n) { return QHostAddress(prefix + QString::number(n + 20)); };
    QCOMPARE(throttle.Begin(host(0), iNow), qint64(0));
    throttle.Cancel(host(0));
    // Failures from many hosts pause the network past its own line.
    for (int i = 0; i < Throttle::NetworkFreeFailures - Throttle::FreeFailures; ++i)
        QVERIFY(FailOnce(throttle, host(i), iNow));
    QCOMPARE(throttle.Begin(host(99), iNow) > 0, shared);
    QCOMPARE(OxPeerNetwork::NetworkOf(host(99)) == OxPeerNetwork::NetworkOf(a), shared);
}

void TestDaemonThrottle::rotationIsPausedOverall()
{
    Throttle throttle;
    qint64 iNow = 1000000;
    // One failure from each of many addresses, ten to a network.
    int iRun = 0;
    const int iAddresses = 1000;
    for (int i = 0; i < iAddresses; ++i, iNow += 10)
        iRun += FailOnce(throttle, V4((10u << 24) | (quint32(i / 10) << 8) | quint32(i % 10 + 1)), iNow) ? 1 : 0;
    // The free failures of all, the first of each network, and a few as the
    // overall pause ends (10 s went by).
    qInfo("%d of %d checks ran", iRun, iAddresses);
    QVERIFY2(iRun <= Throttle::OverallFreeFailures + iAddresses / 10 + 5, qPrintable(QString::number(iRun)));
    // A computer on a network without failures is not held up.
    QCOMPARE(throttle.Begin(QHostAddress(QStringLiteral("192.0.2.200")), iNow), qint64(0));
    // One of a network with failures is.
    QVERIFY(throttle.Begin(V4((10u << 24) | 200u), iNow) > 0);
}

QTEST_GUILESS_MAIN(TestDaemonThrottle)
#include "tst_daemon_throttle.moc"
