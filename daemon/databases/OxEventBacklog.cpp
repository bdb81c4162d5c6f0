/*
 * Holds, per file path and under one mutex, the rows not yet written: Keep appends, Take hands
 * over and empties a file's list, Return puts unwritten rows back in front, and both trim from the
 * front to MaxRows.
 */
#include "OxEventBacklog.h"

#include <QMutexLocker>

OxEventBacklog& OxEventBacklog::Instance()
{
    static OxEventBacklog backlog;
    return backlog;
}

bool OxEventBacklog::Keep(const QString& rFile, const Row& rRow, const QString& rReason)
{
    QMutexLocker lock(&Mutex);
    QList<Row>& rKept = Rows[rFile];
    rKept.append(rRow);
    Reason = rReason;
    // With MaxRows already kept, the new row makes 10001 and the oldest goes.
    if (rKept.size() <= MaxRows)
        return true;
    rKept.removeFirst();
    return false;
}

QList<OxEventBacklog::Row> OxEventBacklog::Take(const QString& rFile)
{
    QMutexLocker lock(&Mutex);
    return Rows.take(rFile);
}

void OxEventBacklog::Return(const QString& rFile, const QList<Row>& rRows)
{
    if (rRows.isEmpty())
        return;
    QMutexLocker lock(&Mutex);
    QList<Row>& rKept = Rows[rFile];
    // Returned rows are older than any kept meanwhile, so the trim drops them first.
    rKept = rRows + rKept;
    while (rKept.size() > MaxRows)
        rKept.removeFirst();
}

bool OxEventBacklog::Holds(const QString& rFile) const
{
    QMutexLocker lock(&Mutex);
    return !Rows.value(rFile).isEmpty();
}

int OxEventBacklog::Size() const
{
    QMutexLocker lock(&Mutex);
    int iSize = 0;
    for (const QList<Row>& rKept : Rows)
        iSize += int(rKept.size());
    return iSize;
}

QString OxEventBacklog::LastReason() const
{
    QMutexLocker lock(&Mutex);
    return Reason;
}
