/*
 * Keeps a round-robin line of connections with ready requests. Want appends a connection once
 * (InLine prevents duplicates) and arms the zero timer; each timeout serves the first connection
 * that is still alive and still in InLine, and rearms while the line is not empty.
 */
#include "OxServerTurns.h"

#include "OxServerConnex.h"

OxServerTurns::OxServerTurns(QObject* pParent)
    : QObject(pParent)
{
    // A zero timer runs once the event loop has looked at the sockets.
    Next.setSingleShot(true);
    Next.setInterval(0);
    connect(&Next, &QTimer::timeout, this, &OxServerTurns::ServeOne);
}

OxServerTurns::~OxServerTurns() = default;

void OxServerTurns::Want(OxServerConnex* pConnex)
{
    if (!pConnex || InLine.contains(pConnex))
        return;
    InLine.insert(pConnex);
    Line.emplace_back(pConnex);
    if (!Next.isActive())
        Next.start();
}

void OxServerTurns::Forget(OxServerConnex* pConnex)
{
    // Its entry stays in Line; ServeOne skips it there.
    InLine.remove(pConnex);
}

bool OxServerTurns::ServeAlone(OxServerConnex* pConnex)
{
    if (Line.size() != 1 || Line.front() != pConnex || !InLine.contains(pConnex))
        return false;
    Line.pop_front();
    Next.stop();
    Serve(pConnex);
    return true;
}

void OxServerTurns::Serve(OxServerConnex* pConnex)
{
    // Turns null if the connection is deleted during its turn, so only a live one that has more
    // work goes back to the end of the line.
    QPointer<OxServerConnex> pGuard(pConnex);
    InLine.remove(pConnex);
    if (pConnex->TakeTurn(MaxRequestsPerTurn, TurnTime) && pGuard)
        Want(pGuard.data());
}

void OxServerTurns::ServeOne()
{
    while (!Line.empty()) {
        QPointer<OxServerConnex> pConnex = Line.front();
        Line.pop_front();
        // A connection that was forgotten, or has gone, is not served.
        if (!pConnex || !InLine.contains(pConnex.data()))
            continue;
        Serve(pConnex.data());
        break;
    }
    if (!Line.empty() && !Next.isActive())
        Next.start();
}
