/*
 * Starts this test program again with "--serve" and the given options, with its error output
 * passed through, and learns the port from its first line. Commands are lines written to the
 * child's standard input, and answers are lines read back from its output. Each figure accessor
 * asks "status" anew and takes one field by position.
 */
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QTest>

#include "GiveUp.h"

ServerProcess::ServerProcess(const QStringList& rOptions)
{
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(QCoreApplication::applicationFilePath(), QStringList { "--serve" } + rOptions);
    if (!Process.waitForStarted(GiveUpMs(10000)))
        return;
    // An empty line is not sent, so this only reads the first line, "port N".
    const QByteArray line = Command(QByteArray());
    if (line.startsWith("port "))
        uiPort = quint16(line.mid(5).trimmed().toUInt());
}

ServerProcess::~ServerProcess()
{
    // Closing its input ends the child's command loop; a child that has not ended within 10 s is
    // killed.
    Process.closeWriteChannel();
    if (!Process.waitForFinished(GiveUpMs(10000))) {
        Process.kill();
        Process.waitForFinished(GiveUpMs(5000));
    }
}

bool ServerProcess::IsRunning() const
{
    return uiPort != 0 && Process.state() == QProcess::Running;
}

qint64 ServerProcess::Pid() const
{
    return Process.processId();
}

QByteArray ServerProcess::Command(const QByteArray& rLine)
{
    if (!rLine.isEmpty())
        Post(rLine);
    return Reply();
}

void ServerProcess::Post(const QByteArray& rLine)
{
    Process.write(rLine + '\n');
    Process.waitForBytesWritten(GiveUpMs(5000));
}

QByteArray ServerProcess::Reply()
{
    // The event loop runs meanwhile, so the test's clients are served while
    // the server works on the command.
    if (!QTest::qWaitFor([this]() { return Process.canReadLine(); }, GiveUpMs(30000)))
        return QByteArray();
    return Process.readLine().trimmed();
}

int ServerProcess::Connections()
{
    // Field 0 is the word "status", so the figures count from 1; an empty or short reply gives 0.
    return Command("status").split(' ').value(1).toInt();
}

qint64 ServerProcess::Held()
{
    return Command("status").split(' ').value(2).toLongLong();
}

int ServerProcess::Accepted()
{
    return Command("status").split(' ').value(3).toInt();
}

qint64 ServerProcess::Unread()
{
    return Command("status").split(' ').value(4).toLongLong();
}

qint64 ServerProcess::FreeDescriptors()
{
    return Command("status").split(' ').value(5).toLongLong();
}
