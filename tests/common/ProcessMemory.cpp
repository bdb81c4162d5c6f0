#include "ProcessMemory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROCESSMEMORY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROCESSMEMORY_SANITIZED 1
#endif

namespace {

QByteArray ReadFile(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ProcFile(qint64 iPid, const char* pName)
{
    return ReadFile(iPid > 0 ? QStringLiteral("/proc/%1/%2").arg(iPid).arg(QLatin1String(pName))
                             : QStringLiteral("/proc/self/%1").arg(QLatin1String(pName)));
}

// The number after rField in the text of a status file ("VmRSS:  12 kB",
// "voluntary_ctxt_switches:  3"); -1 when it is not there.
qint64 StatusNumber(const QByteArray& rStatus, const QByteArray& rField)
{
    for (const QByteArray& rLine : rStatus.split('\n')) {
        if (!rLine.startsWith(rField))
            continue;
        bool bOk = false;
        const qint64 iValue = rLine.mid(rField.size()).simplified().split(' ').value(0).toLongLong(&bOk);
        return bOk ? iValue : -1;
    }
    return -1;
}

// A size of the process's status file, in bytes; -1 when it is not there.
qint64 StatusField(qint64 iPid, const QByteArray& rField)
{
    const qint64 iKiB = StatusNumber(ProcFile(iPid, "status"), rField);
    return iKiB < 0 ? -1 : iKiB * 1024;
}

// The fields of a stat file that follow the command name (which is in
// parentheses and may hold blanks): field N of proc(5) is at N - 3.
QList<QByteArray> StatFields(const QByteArray& rStat)
{
    const int iEnd = rStat.lastIndexOf(')');
    if (iEnd < 0)
        return {};
    return rStat.mid(iEnd + 2).split(' ');
}

// utime and stime of stat fields, in milliseconds; -1 when not there.
qint64 CpuOf(const QList<QByteArray>& rFields)
{
    if (rFields.size() < 13)
        return -1;
    const qint64 iTicks = rFields.at(11).toLongLong() + rFields.at(12).toLongLong();
    return iTicks * 1000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

namespace ProcessMemory {

qint64 Resident(qint64 iPid)
{
    return StatusField(iPid, "VmRSS:");
}

qint64 PeakResident(qint64 iPid)
{
    return StatusField(iPid, "VmHWM:");
}

qint64 CpuMilliseconds(qint64 iPid)
{
    return CpuOf(StatFields(ProcFile(iPid, "stat")));
}

QHash<qint64, ThreadUse> Threads(qint64 iPid)
{
    QHash<qint64, ThreadUse> threads;
    const QString self = iPid > 0 ? QString::number(iPid) : QStringLiteral("self");
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(self));
    for (const QString& rTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks.filePath(rTask);
        const QList<QByteArray> fields = StatFields(ReadFile(task + QStringLiteral("/stat")));
        if (fields.size() < 39)
            continue;
        threads.insert(rTask.toLongLong(),
                       ThreadUse{ReadFile(task + QStringLiteral("/comm")).trimmed(), CpuOf(fields), fields.at(16).toInt(),
                                 fields.at(38).toInt(),
                                 StatusNumber(ReadFile(task + QStringLiteral("/status")), "voluntary_ctxt_switches:")});
    }
    return threads;
}

bool IsMeaningful()
{
#ifdef PROCESSMEMORY_SANITIZED
    return false;
#else
    return true;
#endif
}

} // namespace ProcessMemory
