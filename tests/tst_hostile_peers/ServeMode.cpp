/*
 * Runs an OxServer on the loopback in its own process, set up from the command-line options, and
 * prints its port. Commands come on standard input through a socket notifier and are gathered
 * until a newline. "broadcast" pushes a generated sentence to every client, "status" prints the
 * budget, client, unread and descriptor figures, and end of input quits.
 */
#include "ServeMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "KernelQueues.h"
#include "OxServer.h"
#include "OxServerConnex.h"

namespace {

// Lines of 80 characters go in while one more and the tail still fit within iBytes. For 1 MiB that
// gives 13106 lines and 1048533 characters; the head and tail alone (53 characters) go out even
// when iBytes is smaller.
QString BroadcastText(qint64 iBytes)
{
    // A well-formed sentence, as the daemon pushes a new configuration.
    const QString head = QStringLiteral("<OxConfigCmd eResult='0' ExecInfo=''>\n");
    const QString tail = QStringLiteral("</OxConfigCmd>\n");
    QString text = head;
    const QString line = QStringLiteral("<OxSystem Name='%1'/>\n").arg(QString(60, QLatin1Char('7')));
    while (text.size() + line.size() + tail.size() <= iBytes)
        text += line;
    return text + tail;
}

// Bytes the clients sent that wait in the kernel for the server to read.
long long Unread(const OxServer& rServer)
{
    long long iTotal = 0;
    // A negative figure from KernelUnread counts as nothing.
    for (const OxServerConnex* pConnex : rServer.GetConnections())
        iTotal += qMax<qint64>(KernelUnread(*pConnex), 0);
    return iTotal;
}

// Descriptors the process may still open under its soft limit.
long long FreeDescriptors()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The listing holds a descriptor of its own while it reads.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const qsizetype open = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size() - 1;
    return static_cast<long long>(limit.rlim_cur) - open;
}

} // namespace

int RunServeMode(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Takes the value after the option's name. An absent option, or one with nothing after it,
    // gives the default, and text that is no number gives 0.
    auto option = [&args](const char* pName, qint64 iDefault) {
        const int i = args.indexOf(QLatin1String(pName));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toLongLong() : iDefault;
    };

    const qint64 iDescriptors = option("--descriptor-limit", 0);
    // Only a positive value changes the soft limit, and it is set before the server opens its
    // listening socket.
    if (iDescriptors > 0) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(iDescriptors);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    // Port 0 lets the system pick a free one; the parent reads it from the "port" line.
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    server.SetBudgetLimit(option("--budget", OxConnexBudget::DefaultLimit));
    server.SetMaxConnections(int(option("--max-connections", OxServer::DefaultMaxConnections)));
    server.SetSentenceTimeLimit(
        int(option("--sentence-time-limit", OxServerConnex::DefaultSentenceTimeLimit)));
    server.SetDescriptorRetryInterval(int(option("--retry-interval", 500)));

    std::printf("port %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);

    QByteArray input;
    int iAccepted = 0;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // On end of input or a read error, the notifier is turned off so it stops firing, and the
        // server ends.
        if (n <= 0) {
            commands.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buffer, n);
        int iEnd;
        // Every complete line is one command; a partial one stays in input until the rest of it
        // arrives.
        while ((iEnd = input.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = input.left(iEnd).split(' ');
            input.remove(0, iEnd + 1);
            // Any other word, an empty line's included, gets no answer.
            if (words.value(0) == "broadcast") {
                server.Broadcast(BroadcastText(words.value(1).toLongLong()));
                std::printf("broadcast done\n");
            } else if (words.value(0) == "status") {
                // Connection numbers only grow, so the highest one seen
                // counts the clients let in so far.
                for (const OxServerConnex* pConnex : server.GetConnections())
                    iAccepted = qMax(iAccepted, pConnex->GetConnexNumber() + 1);
                std::printf("status %d %lld %d %lld %lld\n", server.GetBudget().GetCount(),
                            static_cast<long long>(server.GetBudget().GetTotal()), iAccepted, Unread(server),
                            FreeDescriptors());
            }
            // Standard output goes to a pipe, so each answer is flushed for the parent, which
            // waits on it line by line.
            std::fflush(stdout);
        }
    });
    return app.exec();
}
