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
// which file it creates or writes. False with the reason in rError.
bool CreatePrivateFile(const QString& rFileName, QString& rError)
{
    const QByteArray path = QFile::encodeName(rFileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    const int openError = errno;
    struct stat status;
    if (openError == EEXIST && ::lstat(path.constData(), &status) == 0) {
        if (!S_ISLNK(status.st_mode))
            return true;
        rError = QStringLiteral("is a symbolic link; a database is never opened through a link");
        return false;
    }
    rError = QString::fromLocal8Bit(std::strerror(openError));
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
                                             const QString& rFileName)
{
    QString error;
    if (!CreatePrivateFile(rFileName, error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(rFileName), qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<OxDatabase> pDB(new OxDatabase(rConnectionName, rFileName));
    pDB->Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), rConnectionName);
    pDB->Database.setDatabaseName(rFileName);
    pDB->Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyStepMs));
    if (!pDB->Database.open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(rFileName),
                     qPrintable(pDB->Database.lastError().text()));
        return nullptr;
    }
    // SQLite opens any file and only fails at the first read; a file that is
    // not a database counts as one that cannot be opened.
    QSqlQuery probe(pDB->Database);
    if (!pDB->Exec(probe, QStringLiteral("PRAGMA schema_version"))) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(rFileName),
                     qPrintable(probe.lastError().text()));
        return nullptr;
    }
    return pDB;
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
    if (!rQuery.prepare(rStatement))
        return false;
    for (const QVariant& rValue : rValues) {
        if (rValue.metaType().id() == QMetaType::QString && rValue.toString().isNull())
            rQuery.addBindValue(QString(QLatin1String("")));
        else
            rQuery.addBindValue(rValue);
    }
    return Run(rQuery);
}

bool OxDatabase::Run(QSqlQuery& rQuery)
{
    // SQLite's code for a lock that another connection holds.
    static const QString kBusy = QStringLiteral("5");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (rQuery.exec())
            return true;
        if (rQuery.lastError().nativeErrorCode() != kBusy || waited.elapsed() >= kBusyTimeoutMs
            || OxSignalBridge::WaitForStopRequest(0))
            return false;
    }
}

bool OxDatabase::Exec(const QString& rStatement, const QVariantList& rValues)
{
    QSqlQuery query(Database);
    return Exec(query, rStatement, rValues);
}
