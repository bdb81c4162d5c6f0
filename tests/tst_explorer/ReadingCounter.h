#ifndef READINGCOUNTER_H
#define READINGCOUNTER_H

#include <QFile>
#include <QHash>
#include <QString>

// Counts the daemon's readings of each box from the simulator's trace
// (QUENVAR_SIM_TRACE): every reading of a box begins with the drive
// presence word (a memory read of 4 bytes at data address 0x118), and the
// trace names the box file of every transfer.
class ReadingCounter
{
public:
    explicit ReadingCounter(const QString& rTraceFile);
    // Reads what the trace gained since the last call.
    void Update();
    // Readings of the box (its real path) so far.
    qint64 Count(const QString& rCanonicalBox) const { return Counts.value(rCanonicalBox); }
    // Transfers of every box so far.
    qint64 Transfers() const { return iTransfers; }

private:
    QString Path;
    qint64 iOffset = 0;
    QByteArray Partial;
    QHash<QString, qint64> Counts;
    qint64 iTransfers = 0;
};

#endif
