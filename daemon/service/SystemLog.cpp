#include "SystemLog.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connects to
// the journal. A program started from that service's shell or with its
// standard error redirected inherits the variable but not the stream, so
// the stream itself is compared.
bool StandardErrorIsJournal()
{
    static const bool bJournal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const int colon = stream.indexOf(':');
        if (colon <= 0)
            return false;
        bool bDeviceOk = false;
        bool bInodeOk = false;
        const qulonglong device = stream.left(colon).toULongLong(&bDeviceOk);
        const qulonglong inode = stream.mid(colon + 1).toULongLong(&bInodeOk);
        struct stat status;
        if (!bDeviceOk || !bInodeOk || ::fstat(STDERR_FILENO, &status) != 0)
            return false;
        return qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
    }();
    return bJournal;
}

} // namespace

void LogToSystem(int iPriority, const QString& rText)
{
    const QByteArray text = rText.toLocal8Bit();
    if (StandardErrorIsJournal()) {
        // One journal entry per line, each with the message's priority.
        QByteArray lines;
        for (const QByteArray& rLine : text.split('\n')) {
            if (!rLine.isEmpty())
                lines += '<' + QByteArray::number(iPriority) + '>' + rLine + '\n';
        }
        std::fputs(lines.constData(), stderr);
        std::fflush(stderr);
        return;
    }
    static const bool bOpened = [] {
        ::openlog("quenvar-daemon", LOG_PID, LOG_DAEMON);
        return true;
    }();
    (void)bOpened;
    ::syslog(iPriority, "%s", text.constData());
    std::fputs(text.constData(), stderr);
    if (!text.endsWith('\n'))
        std::fputc('\n', stderr);
    std::fflush(stderr);
}
