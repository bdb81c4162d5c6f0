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

QByteArray ProcFile(qint64 iPid, const char* pName)
{
    const QString path = iPid > 0 ? QStringLiteral("/proc/%1/%2").arg(iPid).arg(QLatin1String(pName))
                                  : QStringLiteral("/proc/self/%1").arg(QLatin1String(pName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

qint64 StatusField(qint64 iPid, const QByteArray& rField)
{
    const QList<QByteArray> lines = ProcFile(iPid, "status").split('\n');
    for (const QByteArray& rLine : lines) {
        if (!rLine.startsWith(rField))
            continue;
        const QList<QByteArray> parts = rLine.mid(rField.size()).simplified().split(' ');
        bool bOk = false;
        const qint64 iKiB = parts.value(0).toLongLong(&bOk);
        return bOk ? iKiB * 1024 : -1;
    }
    return -1;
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
        QFile file(tasks.filePath(rTask) + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = StatFields(file.readAll());
        if (fields.size() < 17)
            continue;
        threads.insert(rTask.toLongLong(), ThreadUse{CpuOf(fields), fields.at(16).toInt()});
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
