/*
 * Attaches gdb in batch mode to print the stack of every thread of a running process, and waits
 * for a QProcess to end. WaitForEnd waits up to the report point first. If the process is still
 * running then, it prints the stacks from Of once and spends the rest of the timeout waiting
 * again.
 */
#include "GiveUp.h"
#include "ThreadStacks.h"

#include <QProcess>
#include <QStandardPaths>

namespace ThreadStacks {

QString Of(qint64 iPid)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return QStringLiteral("(gdb is not installed: no stacks)");
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
                         QString::number(iPid), QStringLiteral("-ex"),
                         QStringLiteral("thread apply all bt")});
    // A gdb that hangs is killed after its own limit, and whatever it printed up to then is still
    // returned.
    if (!debugger.waitForFinished(GiveUpMs(120000))) {
        debugger.kill();
        debugger.waitForFinished(GiveUpMs(30000));
    }
    return QString::fromLocal8Bit(debugger.readAll());
}

bool WaitForEnd(QProcess& rProcess, int iTimeoutMs, int iReportAfterMs)
{
    if (rProcess.state() == QProcess::NotRunning)
        return true;
    const int iFirst = qMin(iReportAfterMs, iTimeoutMs);
    if (rProcess.waitForFinished(iFirst))
        return true;
    if (rProcess.state() == QProcess::NotRunning)
        return true;
    qWarning("process %lld has not ended after %d ms; its threads:\n%s", rProcess.processId(), iFirst,
             qPrintable(Of(rProcess.processId())));
    // When iTimeoutMs is no larger than iReportAfterMs, no time is left after the stacks are
    // printed, so the process counts as not ended.
    return iTimeoutMs > iFirst && rProcess.waitForFinished(iTimeoutMs - iFirst);
}

} // namespace ThreadStacks
