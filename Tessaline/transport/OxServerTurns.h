#ifndef OXSERVERTURNS_H
#define OXSERVERTURNS_H

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <deque>

class OxServerConnex;

// The connections of a server that have requests ready to run take turns:
// each runs a few requests (MaxRequestsPerTurn, or what fits in TurnTime)
// before the next one's turn, and between turns the event loop reads what
// the clients sent meanwhile. One client's queue of slow requests thus
// delays another client by one turn at most, not by the whole queue. A
// connection whose requests arrive while no other one is in line takes its
// turn at once.
class OxServerTurns : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxRequestsPerTurn = 16;
    // Milliseconds; a request that takes longer ends the turn after it.
    static constexpr int TurnTime = 5;

    explicit OxServerTurns(QObject* pParent = nullptr);
    ~OxServerTurns() override;

    // Puts the connection at the end of the line unless it is in it.
    void Want(OxServerConnex* pConnex);
    void Forget(OxServerConnex* pConnex);
    // Gives the connection its turn now when it is the only one in line;
    // false when it has to wait for its turn.
    bool ServeAlone(OxServerConnex* pConnex);

private:
    // Gives the first connection in line its turn.
    void ServeOne();
    // Its turn for a connection taken out of the line.
    void Serve(OxServerConnex* pConnex);

    std::deque<QPointer<OxServerConnex>> Line;
    QSet<OxServerConnex*> InLine;
    QTimer Next;
};

#endif
