// Who holds the far end of a local client's connection, where the kernel's
// socket diagnostics cannot be asked: its tables of TCP sockets, read as
// text that may be anything (lines cut short, too long, fields that are no
// numbers, sockets without an owner), name the owner of the one socket
// asked for and nobody else; the real tables name this process's user for
// its own connection, in either address family, one reading answering
// many questions, on a thread of its own.

#include <QtTest>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include "GiveUp.h"
#include "OxPeerUserLookups.h"
#include "OxTcpTables.h"

namespace {

const QString Header = QStringLiteral(
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");

// A line of the table as the kernel writes it.
QString Line(int iSlot, const QString& rOwn, const QString& rFar, const QString& rUser, const QString& rInode)
{
    return QStringLiteral("%1: %2 %3 01 00000000:00000000 00:00000000 00000000 %4        0 %5 1 0000000000000000 20 4 "
                          "30 10 -1\n")
        .arg(iSlot, 4)
        .arg(rOwn, rFar, rUser.rightJustified(5), rInode);
}

void Write(const QString& rPath, const QString& rText)
{
    QFile file(rPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rText.toLatin1());
}

// 127.0.0.1 port 40000 to 127.0.0.1 port 51115, as the IPv4 table writes
// them on this machine (each word as the number it is in memory).
QString Hex(quint32 uiWordInMemory)
{
    return QString::number(uiWordInMemory, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

QString V4End(const char* pAddress, quint16 uiPort)
{
    const quint32 uiAddress = QHostAddress(QString::fromLatin1(pAddress)).toIPv4Address();
    const quint8 bytes[4] = {quint8(uiAddress >> 24), quint8(uiAddress >> 16), quint8(uiAddress >> 8), quint8(uiAddress)};
    quint32 uiWord = 0;
    std::memcpy(&uiWord, bytes, 4);
    return Hex(uiWord) + QStringLiteral(":%1").arg(uiPort, 4, 16, QLatin1Char('0')).toUpper();
}

QString V6End(const QHostAddress& rAddress, quint16 uiPort)
{
    const Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    QString text;
    for (int i = 0; i < 16; i += 4) {
        quint32 uiWord = 0;
        std::memcpy(&uiWord, bytes.c + i, 4);
        text += Hex(uiWord);
    }
    return text + QStringLiteral(":%1").arg(uiPort, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class TestDaemonPeers : public QObject
{
    Q_OBJECT

private slots:
    void tablesNameTheOwnerAndNobodyElse_data();
    void tablesNameTheOwnerAndNobodyElse();
    void lineLongerThanAPiece();
    void realTablesNameThisUser();
};

void TestDaemonPeers::tablesNameTheOwnerAndNobodyElse_data()
{
    QTest::addColumn<QString>("v4");
    QTest::addColumn<QString>("v6");
    QTest::addColumn<QHostAddress>("own");
    QTest::addColumn<qint64>("owner");
    const QHostAddress v4(QStringLiteral("127.0.0.5"));
    const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.5"));
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    const QString ownV4 = V4End("127.0.0.5", 40000);
    const QString farV4 = V4End("127.0.0.1", 51115);
    const QString ownMapped = V6End(mapped, 40000);
    const QString farMapped = V6End(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 51115);
    const QString ownV6 = V6End(v6, 40000);
    const QString farV6 = V6End(v6, 51115);
    const QString other = V4End("127.0.0.5", 40001);
    QTest::newRow("IPv4") << Header + Line(0, other, farV4, "7", "111") + Line(1, ownV4, farV4, "1000", "4242")
                          << Header << v4 << qint64(1000);
    QTest::newRow("IPv4 asked in IPv6 form") << Header + Line(0, ownV4, farV4, "1000", "4242") << Header << mapped
                                             << qint64(1000);
    QTest::newRow("both families' socket to an IPv4 address")
        << Header << Header + Line(0, ownMapped, farMapped, "65534", "99") << v4 << qint64(65534);
    QTest::newRow("IPv6") << Header << Header + Line(0, ownV6, farV6, "0", "5") << v6 << qint64(0);
    QTest::newRow("no inode: a socket closing names nobody")
        << Header + Line(0, ownV4, farV4, "0", "0") << Header << v4 << qint64(-1);
    QTest::newRow("the far end differs") << Header + Line(0, ownV4, V4End("127.0.0.1", 51116), "1000", "1") << Header
                                         << v4 << qint64(-1);
    QTest::newRow("a user that is no number") << Header + Line(0, ownV4, farV4, "10x0", "1") << Header << v4
                                              << qint64(-1);
    QTest::newRow("a user past 32 bits") << Header + Line(0, ownV4, farV4, "99999999999", "1") << Header << v4
                                         << qint64(-1);
    QTest::newRow("an inode that is no number") << Header + Line(0, ownV4, farV4, "1000", "-5") << Header << v4
                                                << qint64(-1);
    QTest::newRow("a line cut short") << Header + QStringLiteral("   0: %1 %2 01 0000").arg(ownV4, farV4) << Header
                                      << v4 << qint64(-1);
    // A file cut in the middle of its last line might have cut the user's
    // number short.
    QTest::newRow("a line without an end") << Header + Line(0, ownV4, farV4, "1000", "7").chopped(1) << Header << v4
                                           << qint64(-1);
    QTest::newRow("two blanks between the ends")
        << Header + QStringLiteral("   0: %1  %2 01 0 0 0 1000 0 7\n").arg(ownV4, farV4) << Header << v4 << qint64(-1);
    QTest::newRow("garbage and empty lines") << QStringLiteral("\n\n\x01\x02 : : :\n") + Line(0, ownV4, farV4, "12", "3")
                                             << QString() << v4 << qint64(12);
    QTest::newRow("no tables") << QString() << QString() << v4 << qint64(-1);
}

void TestDaemonPeers::tablesNameTheOwnerAndNobodyElse()
{
    QFETCH(QString, v4);
    QFETCH(QString, v6);
    QFETCH(QHostAddress, own);
    QFETCH(qint64, owner);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!v4.isEmpty())
        Write(dir.filePath(QStringLiteral("tcp")), v4);
    if (!v6.isEmpty())
        Write(dir.filePath(QStringLiteral("tcp6")), v6);
    const OxTcpTables tables(dir.path());
    const bool bFarV6 = own.protocol() == QAbstractSocket::IPv6Protocol && own.toIPv4Address() == 0;
    const QHostAddress far = bFarV6 ? QHostAddress(QHostAddress::LocalHostIPv6) : QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(tables.OwnerOf(own, 40000, far, 51115), owner);
}

void TestDaemonPeers::lineLongerThanAPiece()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString own = V4End("127.0.0.5", 40000);
    const QString far = V4End("127.0.0.1", 51115);
    // A line of a megabyte that looks like the one asked for at its start,
    // then the socket's own line.
    const QString huge = QStringLiteral("   0: %1 %2 01 0 0 0 1 0 1 ").arg(own, far) + QString(1 << 20, QLatin1Char('x'))
                         + QLatin1Char('\n');
    Write(dir.filePath(QStringLiteral("tcp")), Header + huge + Line(1, own, far, "4321", "8"));
    Write(dir.filePath(QStringLiteral("tcp6")), Header);
    const OxTcpTables tables(dir.path());
    QCOMPARE(tables.OwnerOf(QHostAddress(QStringLiteral("127.0.0.5")), 40000, QHostAddress(QHostAddress::LocalHost),
                            51115),
             qint64(4321));
}

void TestDaemonPeers::realTablesNameThisUser()
{
    const OxTcpTables tables(QStringLiteral("/proc/net"));
    if (!tables.IsReadable())
        QSKIP("The kernel's tables of TCP sockets cannot be read here.");
    OxPeerUserLookups lookups(QStringLiteral("/proc/net"));
    QSignalSpy told(&lookups, &OxPeerUserLookups::Told);
    // Connections in both families, held open; the question is about the
    // client's socket, seen from the server's end.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<OxTcpTables::Socket> sockets;
    for (const QHostAddress& rAddress : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto pServer = std::make_unique<QTcpServer>();
        if (!pServer->listen(rAddress))
            continue;
        for (int i = 0; i < 3; ++i) {
            auto pClient = std::make_unique<QTcpSocket>();
            pClient->connectToHost(rAddress, pServer->serverPort());
            QVERIFY(pClient->waitForConnected(GiveUpMs(5000)));
            sockets.push_back({pClient->localAddress(), pClient->localPort(), rAddress, pServer->serverPort()});
            clients.push_back(std::move(pClient));
        }
        servers.push_back(std::move(pServer));
    }
    QVERIFY(!sockets.empty());
    for (const OxTcpTables::Socket& rSocket : sockets)
        QCOMPARE(tables.OwnerOf(rSocket.Own, rSocket.uiOwnPort, rSocket.Far, rSocket.uiFarPort), qint64(::geteuid()));
    const std::vector<qint64> owners = tables.OwnersOf(sockets);
    QCOMPARE(owners, std::vector<qint64>(sockets.size(), qint64(::geteuid())));
    // On their own thread, and a socket that is not there names nobody.
    for (size_t i = 0; i < sockets.size(); ++i)
        QVERIFY(lookups.Ask(quint64(i), sockets[i]));
    QVERIFY(lookups.Ask(99, {QHostAddress(QStringLiteral("127.0.0.9")), 1, QHostAddress(QHostAddress::LocalHost), 2}));
    QVERIFY(QTest::qWaitFor([&]() { return told.size() == int(sockets.size()) + 1; }, GiveUpMs(10000)));
    for (const QList<QVariant>& rTold : std::as_const(told))
        QCOMPARE(rTold.at(1).toLongLong(), rTold.at(0).toULongLong() == 99 ? qint64(-1) : qint64(::geteuid()));
}

QTEST_GUILESS_MAIN(TestDaemonPeers)
#include "tst_daemon_peers.moc"
