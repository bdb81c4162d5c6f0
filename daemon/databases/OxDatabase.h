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
    // SQLite's code of a write to a database it may only read.
    static constexpr int kReadOnlyCode = 8;

    // Null when the file cannot be opened or is not a database, with the
    // reason in *pError. Without bMayCreate a file that is not there is not
    // made either: null. iBusyTimeoutMs: how long its statements wait for
    // another connection's lock (SetBusyTimeout).
    static std::unique_ptr<OxDatabase> Open(const QString& rConnectionName,
                                            const QString& rFileName, bool bMayCreate = true,
                                            int iBusyTimeoutMs = kBusyTimeoutMs, QString* pError = nullptr);
    ~OxDatabase();
    OxDatabase(const OxDatabase&) = delete;
    OxDatabase& operator=(const OxDatabase&) = delete;

    QString GetConnectionName() const { return ConnectionName; }
    QString GetFileName() const { return FileName; }
    // True in the thread that opened the connection.
    bool IsUsableHere() const;
    // How long a statement waits for another connection's lock, at most
    // kBusyTimeoutMs; 0 tries once (SQLite's own step still waits).
    void SetBusyTimeout(int iMilliseconds) { iBusyTimeoutMs = qBound(0, iMilliseconds, kBusyTimeoutMs); }
    int GetBusyTimeout() const { return iBusyTimeoutMs; }
    // True when this open made the file: it held nothing before.
    bool WasCreated() const { return bCreated; }
    // True when the name no longer leads to the file this connection
    // writes: it was removed, or replaced by another file.
    bool IsReplaced() const;
    // True when the file under the name is still this connection's and
    // has been emptied (cut to nothing) since it was opened.
    bool IsEmptied() const;
    // Closes the connection and opens the name again under the same
    // connection name, in the thread that opened it (a file that is not
    // there is made); false when that fails, and the connection is then
    // closed. Why it failed is in GetLastError.
    bool Reopen();
    // Why the last open, or the last statement that failed, failed (the
    // engine's text), and the engine's code of that statement's failure.
    QString GetLastError() const { return LastError; }
    QString GetLastErrorCode() const { return LastErrorCode; }

    // Prepares the statement, binds the values in order and runs it; false
    // when any of that fails. rQuery keeps the rows of a SELECT. A null text
    // is bound as an empty one, so no stored value is NULL.
    bool Exec(QSqlQuery& rQuery, const QString& rStatement, const QVariantList& rValues = {});
    // The same when the rows are not wanted.
    bool Exec(const QString& rStatement, const QVariantList& rValues = {});
    // Ends an open transaction without its changes. The engine has often
    // ended it already when a statement failed (a full disk does so), and
    // the rollback then fails too: that failure never takes the place of
    // the first one, which says why.
    void RollBack();
    // Whether the last failure was the engine's refusal to write a file it
    // may only read, or IsWritable's.
    bool FailedAsReadOnly() const;
    // Whether the file can be written now; false for one that is read-only
    // to this process, immutable or on a read-only file system, and the
    // last failure then says so.
    bool IsWritable();

    QSqlDatabase& Connection() { return Database; }
    // The turn of this process's connections to write the file.
    OxWriteQueue& GetWriteQueue() { return *pWriteQueue; }

private:
    OxDatabase(const QString& rConnectionName, const QString& rFileName);
    // Runs the prepared query, again while another connection's lock keeps
    // it out, up to the busy time-out in all or until a stop was asked for.
    bool Run(QSqlQuery& rQuery) const;
    // Opens Database on FileName; false with LastError set.
    bool OpenFile(bool bMayCreate);

    QString ConnectionName;
    QString FileName;
    QSqlDatabase Database;
    QThread* pOwner;
    bool bCreated = false;
    int iBusyTimeoutMs = kBusyTimeoutMs;
    // The file the connection was opened on, as the name led to it then.
    quint64 uiDevice = 0;
    quint64 uiInode = 0;
    QString LastError;
    QString LastErrorCode;
    std::shared_ptr<OxWriteQueue> pWriteQueue;
};

#endif
