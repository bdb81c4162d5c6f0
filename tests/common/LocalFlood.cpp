#include "LocalFlood.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "DaemonClient.h"
#include "GiveUp.h"
#include "OtherUser.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"

namespace {

struct Tally
{
    std::atomic<int> iHashed{0};
    std::atomic<int> iPaused{0};
    std::atomic<int> iBusy{0};
    std::atomic<int> iUnanswered{0};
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
        const int n = rNext++;
        if (n > 0 && n % 1024 == 0) {
            std::printf("addresses %d\n", n);
            std::fflush(stdout);
        }
        const QHostAddress from = Fresh(n);
        if (bVanish) {
            for (int i = 0; i < iAtOnce; ++i)
                Vanish(uiPort, from, DaemonClient::WireText(wrong));
            rTally.iUnanswered += iAtOnce;
            continue;
        }
        std::vector<std::unique_ptr<DaemonClient>> clients;
        for (int i = 0; i < iAtOnce; ++i) {
            auto pClient = std::make_unique<DaemonClient>();
            if (pClient->ConnectFrom(uiPort, from, server) && pClient->Send(wrong))
                clients.push_back(std::move(pClient));
            else
                ++rTally.iUnanswered;
        }
        for (const auto& pClient : clients) {
            const auto pAnswer = AnswerOn(*pClient);
            if (!pAnswer)
                ++rTally.iUnanswered;
            else if (pAnswer->GetExecInfo() == InvalidPasswordText)
                ++rTally.iHashed;
            else if (pAnswer->GetExecInfo().contains(QLatin1String("at once"))
                     || pAnswer->GetExecInfo().contains(QLatin1String("waiting")))
                ++rTally.iBusy;
            else
                ++rTally.iPaused;
        }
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

int LocalFlood::Addresses()
{
    Printed += QString::fromLocal8Bit(Child.readAll());
    static const QRegularExpression told(QStringLiteral("addresses (\\d+)"));
    int iAddresses = 0;
    for (auto it = told.globalMatch(Printed); it.hasNext();)
        iAddresses = qMax(iAddresses, it.next().captured(1).toInt());
    return iAddresses;
}

LocalFlood::Counts LocalFlood::Finish()
{
    Counts counts;
    Child.closeWriteChannel();
    const bool bEnded = Child.state() == QProcess::NotRunning || Child.waitForFinished(GiveUpMs(60000));
    if (!bEnded) {
        Child.kill();
        Child.waitForFinished(GiveUpMs(30000));
    }
    Printed += QString::fromLocal8Bit(Child.readAll());
    static const QRegularExpression line(
        QStringLiteral("hashed (\\d+) paused (\\d+) busy (\\d+) unanswered (\\d+)"));
    const QRegularExpressionMatch match = line.match(Printed);
    if (!bEnded || Child.exitStatus() != QProcess::NormalExit || Child.exitCode() != 0 || !match.hasMatch())
        return counts;
    counts.iHashed = match.captured(1).toInt();
    counts.iPaused = match.captured(2).toInt();
    counts.iBusy = match.captured(3).toInt();
    counts.iUnanswered = match.captured(4).toInt();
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
    while (!InputEnded())
        QThread::msleep(20);
    bStop = true;
    for (std::thread& rThread : threads)
        rThread.join();
    // The addresses taken, so far told only by the thousand.
    std::printf("addresses %d\n", iNext.load());
    std::printf("hashed %d paused %d busy %d unanswered %d\n", tally.iHashed.load(), tally.iPaused.load(),
                tally.iBusy.load(), tally.iUnanswered.load());
    return 0;
}
