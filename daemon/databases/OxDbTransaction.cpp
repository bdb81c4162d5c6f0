#include "OxDbTransaction.h"

#include <QStringLiteral>

#include "OxDatabase.h"
#include "OxWriteQueue.h"

OxDbTransaction::OxDbTransaction(OxDatabase& rDB)
    : rDatabase(rDB),
      bActive(false),
      bQueued(rDB.IsUsableHere())
{
    // A connection used from another thread refuses every statement; it
    // does not wait in the queue either.
    if (!bQueued)
        return;
    rDatabase.GetWriteQueue().Lock();
    bActive = rDatabase.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!bActive)
        LeaveQueue();
}

OxDbTransaction::~OxDbTransaction()
{
    if (bActive)
        rDatabase.Exec(QStringLiteral("ROLLBACK"));
    LeaveQueue();
}

bool OxDbTransaction::Commit()
{
    if (!bActive)
        return false;
    if (!rDatabase.Exec(QStringLiteral("COMMIT")))
        return false;
    bActive = false;
    LeaveQueue();
    return true;
}

void OxDbTransaction::LeaveQueue()
{
    if (bQueued) {
        bQueued = false;
        rDatabase.GetWriteQueue().Unlock();
    }
}
