/*
 * Keeps, per key, the rowid and message of the row this object last wrote; Write rewrites that row
 * in place or, once it is gone, inserts a new one, up to RowsPerKey per key.
 */
#include "OxSummaryRows.h"

#include <QSqlQuery>
#include <QVariant>

#include "EventsDatabase.h"
#include "OxCodeList.h"
#include "OxDatabase.h"
#include "OxDbTransaction.h"

bool OxSummaryRows::Write(OxDatabase* pDB, const QString& rKey, const QString& rMessage)
{
    if (pDB && pDB->IsReplaced())
        Rows.clear();
    const auto it = Rows.find(rKey);
    if (it != Rows.end() && pDB) {
        switch (Rewrite(*pDB, *it, rMessage)) {
        case Done:
            it->Message = rMessage;
            return true;
        case NotNow:
            // The row is still there: the next event rewrites it.
            return false;
        case Gone:
            break;
        }
    }
    Rows.remove(rKey);
    int& rMade = Made[rKey];
    // Counted before the insert, so a failed one uses a turn too: the fourth new row of a key
    // since Clear is refused.
    if (rMade >= RowsPerKey)
        return false;
    ++rMade;
    if (!InsertEvent(pDB, QString(), QString(), QString(), rMessage))
        return false;
    // The connection's own last insert: the other thread's rows are not its.
    QSqlQuery query(pDB->Connection());
    if (pDB->Exec(query, QStringLiteral("SELECT last_insert_rowid()")) && query.next())
        Rows.insert(rKey, Row{query.value(0).toLongLong(), rMessage});
    return true;
}

OxSummaryRows::Rewritten OxSummaryRows::Rewrite(OxDatabase& rDB, const Row& rRow, const QString& rMessage)
{
    OxDbTransaction transaction(rDB);
    if (!transaction.IsActive())
        return NotNow;
    QSqlQuery query(rDB.Connection());
    if (!rDB.Exec(query, QStringLiteral("UPDATE Events SET Message=? WHERE rowid=? AND Message=?"),
                  {StringToCodeList(rMessage), rRow.iRowId, StringToCodeList(rRow.Message)}))
        return NotNow;
    // Zero rows means the row was deleted or its message edited; the early return skips Commit, so
    // the guard rolls back.
    if (query.numRowsAffected() != 1)
        return Gone;
    return transaction.Commit() ? Done : NotNow;
}
