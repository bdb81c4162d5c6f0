/*
 * Opens one Peer per local address, which sends the request at once and counts the marker
 * sentences it receives. Look turns each peer's first counted marker into its wait since Add and
 * samples the kernel's retransmission count at that moment. Arrive adds newcomers on a 100 ms tick
 * inside a local event loop, looking every millisecond, then keeps looking until all are answered
 * or the timeout passes.
 */
#include "Newcomers.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include "AddressRangeNamespace.h"
#include "EventLoopWait.h"
#include "KernelQueues.h"

Newcomers::Newcomers(quint16 uiPort, const QHostAddress& rServer, const QByteArray& rRequest,
                     const QByteArray& rMarker)
    : uiPort(uiPort), Server(rServer), Request(rRequest), Marker(rMarker)
{
}

void Newcomers::Add(const QHostAddress& rLocal)
{
    Entry entry;
    entry.Timer.start();
    entry.pPeer = std::make_unique<Peer>(uiPort, nullptr, rLocal, Server);
    entry.pPeer->CountSentences(Marker);
    entry.pPeer->Send(Request);
    Entries.push_back(std::move(entry));
}

bool Newcomers::Arrive(int iFirstNetwork, int iCount, int iTimeout)
{
    int iArrived = 0;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        // Newcomer k uses host 1 of network iFirstNetwork + k: for iFirstNetwork 5 and iCount 3,
        // networks 5, 6 and 7.
        Add(AddressRangeNamespace::V4(iFirstNetwork + iArrived, 1));
        if (++iArrived == iCount)
            loop.quit();
    });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [this]() { Look(); });
    tick.start(100);
    look.start(1);
    loop.exec();
    tick.stop();
    return RunUntil([this]() { return Look(); }, iTimeout);
}

bool Newcomers::Look()
{
    bool bAll = true;
    for (Entry& rEntry : Entries) {
        // iWait stays -1 until the first marker is counted, so each entry is timed once;
        // nsecsElapsed / 1000 gives microseconds.
        if (rEntry.iWait < 0 && rEntry.pPeer->Counted() >= 1) {
            rEntry.iWait = rEntry.Timer.nsecsElapsed() / 1000;
            rEntry.iRetransmissions = KernelRetransmissions(rEntry.pPeer->Socket);
        }
        bAll = bAll && rEntry.iWait >= 0;
    }
    return bAll;
}

int Newcomers::CutUnanswered() const
{
    return int(std::count_if(Entries.begin(), Entries.end(),
                             [](const Entry& rEntry) { return rEntry.iWait < 0 && rEntry.pPeer->IsCut(); }));
}

int Newcomers::Retried() const
{
    return int(std::count_if(Entries.begin(), Entries.end(),
                             [](const Entry& rEntry) { return rEntry.iRetransmissions != 0; }));
}

QList<qint64> Newcomers::Waits() const
{
    QList<qint64> waits;
    for (const Entry& rEntry : Entries)
        waits.append(rEntry.iWait);
    return waits;
}
