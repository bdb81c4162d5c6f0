#ifndef OXSUMMARYROWS_H
#define OXSUMMARYROWS_H

#include <QHash>
#include <QString>

class OxDatabase;

// Rows of the events table that each stand for many events of one kind (a
// key the caller chooses): the first event of a key inserts a row
// (InsertEvent, dated as every row is), and each later one rewrites that
// row's message in place, so that a storm of events adds one row, not one
// for each event. A rewrite touches only the row this object wrote, with the
// message it wrote: a row that is gone or changed (a file replaced, a row
// edited) is left as it is and a new one inserted; a row that cannot be
// reached now (the file locked by another program) is rewritten at the
// next event of its key. A key makes at most RowsPerKey rows between two
// calls of Clear, whatever happens to the file and its rows meanwhile: past
// that, its events are counted by the caller but not written until its row
// can be rewritten. Used in the thread that owns the connection.
class OxSummaryRows
{
public:
    static constexpr int RowsPerKey = 3;

    // Writes rMessage as the row of rKey; false when nothing was written
    // (the row was then kept to be written later, as InsertEvent does, and
    // the next write of the key inserts again).
    bool Write(OxDatabase* pDB, const QString& rKey, const QString& rMessage);
    // Later events of every key start rows of their own.
    void Clear()
    {
        Rows.clear();
        Made.clear();
    }

private:
    struct Row
    {
        qint64 iRowId = 0;
        QString Message;
    };
    enum Rewritten { Done, Gone, NotNow };
    // Rewrites the row in place: Gone when it is not there as written,
    // NotNow when the file could not be written.
    static Rewritten Rewrite(OxDatabase& rDB, const Row& rRow, const QString& rMessage);

    QHash<QString, Row> Rows;
    // The rows each key made since Clear (those kept to be written later
    // included).
    QHash<QString, int> Made;
};

#endif
