#include "OxDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "OxSignalBridge.h"
#include "OxWriteQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLite would create a missing file with the umask's permissions; the
// files hold the password and the event history, so they are made here
// first, for the owner only. SQLite gives its journal the same mode.
// SQLite follows a symbolic link, so a name that is one (dangling or not)
// is refused: the daemon runs as root, and the link's maker would choose
// which file it creates or writes. Without bMayCreate a missing file is
// refused too. False with the reason in rError; rCreated tells whether the
// file was made here.
bool CreatePrivateFile(const QString& rFileName, bool bMayCreate, bool& rCreated, QString& rError)
{
    rCreated = false;
    const QByteArray path = QFile::encodeName(rFileName);
    const int fd = bMayCreate ? ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       0600)
                              : -1;
    if (fd >= 0) {
        ::close(fd);
        rCreated = true;
        return true;
    }
    const int openError = bMayCreate ? errno : EEXIST;
    struct stat status;
    if (openError == EEXIST && ::lstat(path.constData(), &status) == 0) {
        if (!S_ISLNK(status.st_mode))
            return true;
        rError = QStringLiteral("is a symbolic link; a database is never opened through a link");
        return false;
    }
    rError = QString::fromLocal8Bit(std::strerror(bMayCreate ? openError : errno));
    return false;
}

} // namespace

OxDatabase::OxDatabase(const QString& rConnectionName, const QString& rFileName)
    : ConnectionName(rConnectionName),
      FileName(rFileName),
      pOwner(QThread::currentThread()),
      pWriteQueue(OxWriteQueue::ForFile(rFileName))
{
}

std::unique_ptr<OxDatabase> OxDatabase::Open(const QString& rConnectionName,
                                             const QString& rFileName, bool bMayCreate,
                                             int iBusyTimeoutMs, QString* pError)
{
    std::unique_ptr<OxDatabase> pDB(new OxDatabase(rConnectionName, rFileName));
    pDB->SetBusyTimeout(iBusyTimeoutMs);
    pDB->Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), rConnectionName);
    pDB->Database.setDatabaseName(rFileName);
    pDB->Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyStepMs));
    if (!pDB->OpenFile(bMayCreate)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(rFileName), qPrintable(pDB->LastError));
        if (pError)
            *pError = pDB->LastError;
        return nullptr;
    }
    return pDB;
}

bool OxDatabase::OpenFile(bool bMayCreate)
{
    Database.close();
    LastError.clear();
    const QByteArray path = QFile::encodeName(FileName);
    // The file SQLite holds is the one under the name before and after it
    // opened it. Read only afterwards, a name that led to another file in
    // between would be taken for the one held: the connection would then
    // never follow the name, and every write would meet the file SQLite sees
    // as moved away.
    constexpr int kTries = 5;
    for (int iTry = 0; iTry < kTries; ++iTry) {
        if (!CreatePrivateFile(FileName, bMayCreate, bCreated, LastError))
            return false;
        struct stat before;
        if (::stat(path.constData(), &before) != 0)
            continue;
        if (!Database.open()) {
            LastError = Database.lastError().text();
            return false;
        }
        // SQLite opens any file and only fails at the first read; a file that
        // is not a database counts as one that cannot be opened.
        QSqlQuery probe(Database);
        if (!Exec(probe, QStringLiteral("PRAGMA schema_version"))) {
            LastError = probe.lastError().text();
            probe = QSqlQuery();
            Database.close();
            return false;
        }
        struct stat after;
        if (::stat(path.constData(), &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino) {
            uiDevice = quint64(after.st_dev);
            uiInode = quint64(after.st_ino);
            return true;
        }
        probe = QSqlQuery();
        Database.close();
    }
    LastError = QStringLiteral("changed under its name each time it was opened");
    return false;
}

bool OxDatabase::IsReplaced() const
{
    struct stat status;
    if (::stat(QFile::encodeName(FileName).constData(), &status) != 0)
        return true;
    return quint64(status.st_dev) != uiDevice || quint64(status.st_ino) != uiInode;
}

bool OxDatabase::IsEmptied() const
{
    struct stat status;
    return ::stat(QFile::encodeName(FileName).constData(), &status) == 0 && status.st_size == 0
           && quint64(status.st_dev) == uiDevice && quint64(status.st_ino) == uiInode;
}

bool OxDatabase::Reopen()
{
    if (!IsUsableHere())
        return false;
    return OpenFile(true);
}

OxDatabase::~OxDatabase()
{
    Database.close();
    Database = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
}

bool OxDatabase::IsUsableHere() const
{
    return QThread::currentThread() == pOwner;
}

bool OxDatabase::Exec(QSqlQuery& rQuery, const QString& rStatement, const QVariantList& rValues)
{
    if (!IsUsableHere()) {
        std::fprintf(stderr, "Database connection %s used outside the thread that opened it\n",
                     qPrintable(ConnectionName));
        return false;
    }
    rQuery.setForwardOnly(true);
    bool bDone = rQuery.prepare(rStatement);
    if (bDone) {
        for (const QVariant& rValue : rValues) {
            if (rValue.metaType().id() == QMetaType::QString && rValue.toString().isNull())
                rQuery.addBindValue(QString(QLatin1String("")));
            else
                rQuery.addBindValue(rValue);
        }
        bDone = Run(rQuery);
    }
    if (!bDone) {
        LastError = rQuery.lastError().databaseText();
        if (LastError.isEmpty())
            LastError = rQuery.lastError().text();
        LastErrorCode = rQuery.lastError().nativeErrorCode();
    }
    return bDone;
}

bool OxDatabase::Run(QSqlQuery& rQuery) const
{
    // SQLite's code for a lock that another connection holds.
    static const QString kBusy = QStringLiteral("5");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (rQuery.exec())
            return true;
        if (rQuery.lastError().nativeErrorCode() != kBusy || waited.elapsed() >= iBusyTimeoutMs
            || OxSignalBridge::WaitForStopRequest(0))
            return false;
    }
}

bool OxDatabase::Exec(const QString& rStatement, const QVariantList& rValues)
{
    QSqlQuery query(Database);
    return Exec(query, rStatement, rValues);
}

void OxDatabase::RollBack()
{
    const QString error = LastError;
    const QString code = LastErrorCode;
    Exec(QStringLiteral("ROLLBACK"));
    LastError = error;
    LastErrorCode = code;
}

bool OxDatabase::FailedAsReadOnly() const
{
    // SQLite's SQLITE_READONLY, with its extended codes.
    bool bNumber = false;
    const int code = LastErrorCode.toInt(&bNumber);
    return bNumber && (code & 0xff) == kReadOnlyCode;
}

bool OxDatabase::IsWritable()
{
    // Root may write any file whatever its mode, but not one that is
    // immutable or on a read-only file system; access() says so for root
    // and for everybody else.
    if (::access(QFile::encodeName(FileName).constData(), W_OK) == 0
        || (errno != EROFS && errno != EPERM && errno != EACCES))
        return true;
    LastError = QString::fromLocal8Bit(std::strerror(errno));
    LastErrorCode = QString::number(kReadOnlyCode);
    return false;
}
