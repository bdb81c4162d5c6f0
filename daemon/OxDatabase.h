#ifndef OXDATABASE_H
#define OXDATABASE_H

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <memory>

class OxWriteQueue;
class QSqlQuery;
class QThread;

// One named connection to one of the daemon's SQLite files. A connection
// belongs to the thread that opened it and refuses to run statements for any
// other thread. Every connection waits for a lock held by another one instead
// of failing at once, so two threads writing at the same time both get their
// rows in; but a stop of the daemon ends the wait, as the lock may be held by
// another program for as long as it likes. A file that does not exist yet is
// created readable and writable by its owner only.
class OxDatabase
{
public:
    // How long a statement waits for another connection's lock.
    static constexpr int kBusyTimeoutMs = 10000;
    // SQLite waits this long at a time; between two waits a stop is looked
    // for.
    static constexpr int kBusyStepMs = 50;

    // Null when the file cannot be opened or is not a database.
    static std::unique_ptr<OxDatabase> Open(const QString& rConnectionName,
                                            const QString& rFileName);
    ~OxDatabase();
    OxDatabase(const OxDatabase&) = delete;
    OxDatabase& operator=(const OxDatabase&) = delete;

    QString GetConnectionName() const { return ConnectionName; }
    QString GetFileName() const { return FileName; }
    // True in the thread that opened the connection.
    bool IsUsableHere() const;

    // Prepares the statement, binds the values in order and runs it; false
    // when any of that fails. rQuery keeps the rows of a SELECT. A null text
    // is bound as an empty one, so no stored value is NULL.
    bool Exec(QSqlQuery& rQuery, const QString& rStatement, const QVariantList& rValues = {});
    // The same when the rows are not wanted.
    bool Exec(const QString& rStatement, const QVariantList& rValues = {});

    QSqlDatabase& Connection() { return Database; }
    // The turn of this process's connections to write the file.
    OxWriteQueue& GetWriteQueue() { return *pWriteQueue; }

private:
    OxDatabase(const QString& rConnectionName, const QString& rFileName);
    // Runs the prepared query, again while another connection's lock keeps
    // it out, up to kBusyTimeoutMs in all or until a stop was asked for.
    static bool Run(QSqlQuery& rQuery);

    QString ConnectionName;
    QString FileName;
    QSqlDatabase Database;
    QThread* pOwner;
    std::shared_ptr<OxWriteQueue> pWriteQueue;
};

#endif
