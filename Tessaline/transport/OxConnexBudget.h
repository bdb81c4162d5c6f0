#ifndef OXCONNEXBUDGET_H
#define OXCONNEXBUDGET_H

#include <QHash>
#include <QList>
#include <QtGlobal>

class OxServerConnex;

// The memory that all connections of a server may hold at once: input taken
// and not yet answered (unfinished sentences, requests that wait for their
// turn, bytes read and not yet parsed) and output that clients have not yet
// read. Each connection is bounded on its own, but only one budget across
// them bounds the server whatever the number of clients: past the limit the
// connections holding the most are given up first, so those within bounds
// are served on.
//
// Work under way (a text being converted for sending, a pass of a reader)
// is charged to nobody; an eighth of the limit is kept for it, so that the
// connections together hold at most seven eighths and the server grows by
// no more than the limit.
//
// The budget also knows every live connection of its server, finished or
// not, which is what the limit on simultaneous connections counts.
class OxConnexBudget
{
public:
    static constexpr qint64 DefaultLimit = 256LL * 1024 * 1024;

    explicit OxConnexBudget(qint64 iLimit = DefaultLimit);

    void SetLimit(qint64 iLimit);

    void Add(OxServerConnex* pConnex);
    void Remove(OxServerConnex* pConnex);
    int GetCount() const;
    QList<OxServerConnex*> GetConnections() const;

    // Records what pConnex holds now. Returns the connections to give up,
    // largest holder first, so that what the others hold fits seven eighths
    // of the limit; empty while the total fits. pConnex itself may be among
    // them.
    QList<OxServerConnex*> Charge(OxServerConnex* pConnex, qint64 iBytes);
    qint64 GetTotal() const;
    // What the connections may hold together.
    qint64 GetUsable() const;

private:
    qint64 iLimit;
    qint64 iTotal = 0;
    QHash<OxServerConnex*, qint64> Charges;
};

#endif
