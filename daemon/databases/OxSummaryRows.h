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
// edited) is left as it is and a new one inserted. Used in the thread that
// owns the connection.
class OxSummaryRows
{
public:
    // Writes rMessage as the row of rKey; false when nothing was written
    // (the row was then kept to be written later, as InsertEvent does, and
    // the next write of the key inserts again).
    bool Write(OxDatabase* pDB, const QString& rKey, const QString& rMessage);
    // Later events of every key start rows of their own.
    void Clear() { Rows.clear(); }

private:
    struct Row
    {
        qint64 iRowId = 0;
        QString Message;
    };
    // Rewrites the row in place; false when it is not there as written.
    static bool Rewrite(OxDatabase& rDB, const Row& rRow, const QString& rMessage);

    QHash<QString, Row> Rows;
};

#endif
