#include "ProcessMemory.h"

#include <QByteArray>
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
    // Fields 14 and 15 (utime, stime) follow the command name, which is in
    // parentheses and may hold blanks.
    const QByteArray stat = ProcFile(iPid, "stat");
    const int iEnd = stat.lastIndexOf(')');
    if (iEnd < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(iEnd + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 iTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return iTicks * 1000 / ::sysconf(_SC_CLK_TCK);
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
