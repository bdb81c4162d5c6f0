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
    // A file that cannot be written is not tried: a write that fails half
    // way leaves a journal behind that every later read would have to roll
    // back first, which a read-only file does not allow, so a refused
    // change would end every read of the file too.
    if (!rDatabase.IsWritable()) {
        bQueued = false;
        return;
    }
    rDatabase.GetWriteQueue().Lock();
    bActive = rDatabase.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!bActive)
        LeaveQueue();
}

OxDbTransaction::~OxDbTransaction()
{
    if (bActive)
        rDatabase.RollBack();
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
