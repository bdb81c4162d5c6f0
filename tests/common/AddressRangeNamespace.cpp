#include "AddressRangeNamespace.h"
#include "GiveUp.h"

#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool bInside = false;

// Runs a program with its arguments (no shell), before any thread exists;
// true when it ended with status 0.
bool Run(const char* const* pArguments, QString* pWhy)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        *pWhy = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (pid == 0) {
        ::execvp(pArguments[0], const_cast<char* const*>(pArguments));
        ::_exit(127);
    }
    int iStatus = 0;
    while (::waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0)
        return true;
    QStringList words;
    for (const char* const* p = pArguments; *p; ++p)
        words << QString::fromLocal8Bit(*p);
    *pWhy = QStringLiteral("\"%1\" failed (status %2)").arg(words.join(QLatin1Char(' '))).arg(iStatus);
    return false;
}

bool WriteFile(const char* pPath, const char* pText, QString* pWhy)
{
    FILE* pFile = std::fopen(pPath, "w");
    if (!pFile || std::fputs(pText, pFile) < 0 || std::fclose(pFile) != 0) {
        *pWhy = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(pPath),
                                             QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace

bool AddressRangeNamespace::Enter(QString* pWhy)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *pWhy = QStringLiteral("no network namespace of its own here (%1): the case needs whole address "
                               "ranges on its loopback device")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char* const up[] = {"ip", "link", "set", "lo", "up", nullptr};
    const char* const v4[] = {"ip", "route", "add", "local", "10.0.0.0/8", "dev", "lo", nullptr};
    const char* const v6[] = {"ip", "-6", "route", "add", "local", "fd11::/48", "dev", "lo", nullptr};
    // An IPv6 address that only a local route covers can be bound only
    // with this; IPv4 needs nothing of the kind.
    if (!Run(up, pWhy) || !Run(v4, pWhy) || !Run(v6, pWhy)
        || !WriteFile("/proc/sys/net/ipv6/ip_nonlocal_bind", "1\n", pWhy))
        return false;
    bInside = true;
    return true;
}

bool AddressRangeNamespace::IsInside()
{
    return bInside;
}

QHostAddress AddressRangeNamespace::V4(int iNetwork, int iHost)
{
    return QHostAddress((10u << 24) | (quint32(iNetwork & 0xFFFF) << 8) | quint32(iHost & 0xFF));
}

QHostAddress AddressRangeNamespace::V6(int iNetwork, quint32 uiHost)
{
    Q_IPV6ADDR bytes {};
    bytes[0] = 0xfd;
    bytes[1] = 0x11;
    bytes[6] = quint8((iNetwork >> 8) & 0xFF);
    bytes[7] = quint8(iNetwork & 0xFF);
    for (int i = 0; i < 4; ++i)
        bytes[15 - i] = quint8((uiHost >> (8 * i)) & 0xFF);
    return QHostAddress(bytes);
}

QHostAddress AddressRangeNamespace::ServerFor(const QHostAddress& rClient)
{
    const bool bIPv6 = rClient.protocol() == QAbstractSocket::IPv6Protocol;
    if (rClient.isLoopback())
        return bIPv6 ? QHostAddress(QHostAddress::LocalHostIPv6) : QHostAddress(QHostAddress::LocalHost);
    return bIPv6 ? V6(65535, 0xfe) : V4(65535, 254);
}

void AddressRangeNamespace::RunRow(const char* pCase, int iTimeLimit)
{
    RunCase(QByteArray(pCase).append(':').append(QTest::currentDataTag()).constData(), iTimeLimit);
}

void AddressRangeNamespace::RunCase(const char* pCase, int iTimeLimit)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(Flag), QString::fromLatin1(pCase)});
    QVERIFY(child.waitForStarted(GiveUpMs(30000)));
    if (iTimeLimit <= 0) {
        // The function's own time-out, less a margin: the child is stopped
        // and its output shown before Qt Test's watchdog ends this program.
        const int iFunction = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT");
        iTimeLimit = iFunction > 0 ? qMax(iFunction - 10000, iFunction / 2) : 290000;
    }
    if (!child.waitForFinished(iTimeLimit)) {
        child.kill();
        child.waitForFinished(GiveUpMs(30000));
        qWarning("%s", child.readAll().constData());
        QFAIL(qPrintable(QStringLiteral("the case did not end within %1 s").arg(iTimeLimit / 1000)));
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == Skipped)
        QSKIP(qPrintable(output.trimmed()));
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qWarning("%s", qPrintable(output));
    else
        qInfo("%s", qPrintable(output));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}
