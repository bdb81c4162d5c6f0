#include "LocalFlood.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DaemonClient.h"
#include "GiveUp.h"
#include "OtherUser.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"

namespace {

// What the flood was answered, by kind.
enum Kind { Hashed, Paused, Busy, QueueFull, Unanswered, Other, Kinds };

const char* const KindNames[Kinds] = {"hashed", "paused", "busy", "queue-full", "unanswered", "other"};

struct Tally
{
    std::atomic<int> Count[Kinds] = {};
    // Whether the first answer of the kind has been told.
    std::atomic<bool> Told[Kinds] = {};
    // Addresses whose connections are all done with.
    std::atomic<int> iAddresses{0};
    std::mutex Printing;

    void Add(Kind eKind, int iHowMany = 1, const QString& rText = QString())
    {
        Count[eKind] += iHowMany;
        if (Told[eKind].exchange(true))
            return;
        std::lock_guard<std::mutex> lock(Printing);
        std::printf("first %s: %s\n", KindNames[eKind], qPrintable(rText));
        std::fflush(stdout);
    }

    // The counts as one line: "TAG: addresses A hashed H ...".
    QByteArray Line(const char* pTag) const
    {
        QByteArray line = QByteArray(pTag) + ": addresses " + QByteArray::number(iAddresses.load());
        for (int i = 0; i < Kinds; ++i)
            line += ' ' + QByteArray(KindNames[i]) + ' ' + QByteArray::number(Count[i].load());
        return line;
    }

    void Print(const QByteArray& rLine)
    {
        std::lock_guard<std::mutex> lock(Printing);
        std::printf("%s\n", rLine.constData());
        std::fflush(stdout);
    }
};

// Loopback addresses from 127.0.0.16 on, one after another on different
// /24s, so that no network's share of the daemon's connections is full:
// 127.0.0.1 is the administrator's.
QHostAddress Fresh(int n)
{
    const quint32 u = quint32(n) % (1u << 22);
    return QHostAddress((127u << 24) | ((u & 0xFF) << 16) | (((u >> 8) & 0xFF) << 8) | (16u + (u >> 16)));
}

std::unique_ptr<OxPasswordInfoCmd> AnswerOn(DaemonClient& rClient)
{
    // Pushes of the boxes' state may come first.
    for (;;) {
        std::unique_ptr<OxObject> pObject = rClient.Next(GiveUpMs(5000));
        if (!pObject)
            return nullptr;
        if (auto* pAnswer = dynamic_cast<OxPasswordInfoCmd*>(pObject.get())) {
            pObject.release();
            return std::unique_ptr<OxPasswordInfoCmd>(pAnswer);
        }
    }
}

// The kind of a refusal, by the daemon's words.
Kind KindOf(const QString& rText)
{
    if (rText == InvalidPasswordText)
        return Hashed;
    if (rText.startsWith(QLatin1String("Too many password checks at once")))
        return Busy;
    if (rText.startsWith(QLatin1String("Too many password checks are waiting")))
        return QueueFull;
    if (rText.contains(QLatin1String("paused for")))
        return Paused;
    return Other;
}

// Sends the wrong password from rFrom and resets the connection at once.
void Vanish(quint16 uiPort, const QHostAddress& rFrom, const QByteArray& rSentence)
{
    QTcpSocket socket;
    if (!socket.bind(rFrom, 0))
        return;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), uiPort);
    if (!socket.waitForConnected(GiveUpMs(5000)))
        return;
    socket.write(rSentence);
    socket.waitForBytesWritten(GiveUpMs(5000));
    socket.abort();
}

void Flood(quint16 uiPort, int iAtOnce, bool bVanish, std::atomic<int>& rNext, const std::atomic<bool>& rStop,
           Tally& rTally)
{
    const QHostAddress server(QHostAddress::LocalHost);
    OxPasswordInfoCmd wrong;
    wrong.SetPassword(QStringLiteral("wrong1"));
    while (!rStop) {
        const QHostAddress from = Fresh(rNext++);
        if (bVanish) {
            for (int i = 0; i < iAtOnce; ++i)
                Vanish(uiPort, from, DaemonClient::WireText(wrong));
            rTally.Add(Unanswered, iAtOnce, QStringLiteral("a connection reset as soon as it asked"));
            ++rTally.iAddresses;
            continue;
        }
        std::vector<std::unique_ptr<DaemonClient>> clients;
        for (int i = 0; i < iAtOnce; ++i) {
            auto pClient = std::make_unique<DaemonClient>();
            if (pClient->ConnectFrom(uiPort, from, server) && pClient->Send(wrong))
                clients.push_back(std::move(pClient));
            else
                rTally.Add(Unanswered, 1, QStringLiteral("not connected: ") + pClient->ErrorText());
        }
        for (const auto& pClient : clients) {
            const auto pAnswer = AnswerOn(*pClient);
            if (!pAnswer) {
                rTally.Add(Unanswered, 1, QStringLiteral("no answer: ") + pClient->ErrorText());
                continue;
            }
            const Kind eKind = KindOf(pAnswer->GetExecInfo());
            rTally.Add(eKind, 1, pAnswer->GetExecInfo());
            // The whole queue full is a refusal for too many at once too;
            // counted after it, so that a look in between never takes it
            // for one charged to the user.
            if (eKind == QueueFull)
                rTally.Add(Busy, 1, pAnswer->GetExecInfo());
        }
        ++rTally.iAddresses;
    }
}

} // namespace

LocalFlood::LocalFlood(qint64 iUser, quint16 uiPort, int iAtOnce, int iThreads, bool bVanish)
{
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(Flag), QString::number(iUser), QString::number(uiPort),
                 QString::number(iAtOnce), QString::number(iThreads), QString::number(bVanish ? 1 : 0)});
    Child.waitForStarted(GiveUpMs(30000));
}

LocalFlood::~LocalFlood()
{
    if (Child.state() != QProcess::NotRunning)
        Finish();
}

namespace {

// A line of counts as Tally::Line writes it; false when it is none.
bool ParseCounts(const QString& rLine, const QString& rTag, LocalFlood::Counts& rCounts)
{
    static const QRegularExpression counts(QStringLiteral(
        "^(.+): addresses (\\d+) hashed (\\d+) paused (\\d+) busy (\\d+) queue-full (\\d+) unanswered (\\d+) "
        "other (\\d+)$"));
    const QRegularExpressionMatch match = counts.match(rLine);
    if (!match.hasMatch() || match.captured(1) != rTag)
        return false;
    rCounts.iAddresses = match.captured(2).toInt();
    rCounts.iHashed = match.captured(3).toInt();
    rCounts.iPaused = match.captured(4).toInt();
    rCounts.iBusy = match.captured(5).toInt();
    rCounts.iQueueFull = match.captured(6).toInt();
    rCounts.iUnanswered = match.captured(7).toInt();
    rCounts.iOther = match.captured(8).toInt();
    return true;
}

} // namespace

void LocalFlood::Read()
{
    Partial += QString::fromLocal8Bit(Child.readAll());
    const int iEnd = int(Partial.lastIndexOf(QLatin1Char('\n'))) + 1;
    const QStringList lines = Partial.left(iEnd).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    Partial.remove(0, iEnd);
    static const QRegularExpression taken(QStringLiteral("^taken (\\d+)$"));
    for (const QString& rLine : lines) {
        if (ParseCounts(rLine, QStringLiteral("so far"), Latest)) {
            LastCounts = rLine + QLatin1Char('\n');
            continue;
        }
        if (const QRegularExpressionMatch match = taken.match(rLine); match.hasMatch())
            iTaken = match.captured(1).toInt();
        // The counts at the end stand for the running ones.
        if (rLine.startsWith(QLatin1String("ended: ")))
            LastCounts.clear();
        Printed += rLine + QLatin1Char('\n');
    }
}

LocalFlood::Counts LocalFlood::SoFar()
{
    Read();
    return Latest;
}

int LocalFlood::Addresses()
{
    Read();
    return qMax(iTaken, Latest.iAddresses);
}

QString LocalFlood::Output()
{
    Read();
    return Printed + LastCounts + Partial;
}

LocalFlood::Counts LocalFlood::Finish()
{
    Child.closeWriteChannel();
    const bool bEnded = Child.state() == QProcess::NotRunning || Child.waitForFinished(GiveUpMs(60000));
    if (!bEnded) {
        Child.kill();
        Child.waitForFinished(GiveUpMs(30000));
    }
    Read();
    Counts counts;
    for (const QString& rLine : Printed.split(QLatin1Char('\n'))) {
        if (ParseCounts(rLine, QStringLiteral("ended"), counts))
            break;
    }
    if (!bEnded || Child.exitStatus() != QProcess::NormalExit || Child.exitCode() != 0)
        counts.iHashed = -1;
    return counts;
}

int LocalFlood::Run(int argc, char** argv)
{
    if (argc < 7)
        return 2;
    // Before anything else: no thread exists yet.
    if (!BecomeUser(argv[2]))
        return 3;
    QCoreApplication app(argc, argv);
    const quint16 uiPort = quint16(std::strtoul(argv[3], nullptr, 10));
    const int iAtOnce = qMax(1, std::atoi(argv[4]));
    const int iThreads = qMax(1, std::atoi(argv[5]));
    const bool bVanish = std::atoi(argv[6]) != 0;
    // The factory that reads the answers is made once, here, before any
    // thread reads one.
    OxObjectFactory::GetFactory();
    Tally tally;
    std::atomic<int> iNext{0};
    std::atomic<bool> bStop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < iThreads; ++i)
        threads.emplace_back([&]() { Flood(uiPort, iAtOnce, bVanish, iNext, bStop, tally); });
    // The counts whenever they have changed, at most every tenth of a
    // second: a test waiting on them learns of each change within that.
    constexpr qint64 kToldEveryMs = 100;
    QByteArray told;
    QElapsedTimer sinceTold;
    sinceTold.start();
    while (!InputEnded()) {
        QThread::msleep(20);
        if (sinceTold.elapsed() < kToldEveryMs)
            continue;
        const QByteArray now = tally.Line("so far");
        if (now != told)
            tally.Print(now);
        told = now;
        sinceTold.restart();
    }
    bStop = true;
    for (std::thread& rThread : threads)
        rThread.join();
    tally.Print("taken " + QByteArray::number(iNext.load()));
    tally.Print(tally.Line("ended"));
    return 0;
}
