#include "LocalGuesser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

#include <cstdio>
#include <cstdlib>

#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include "DaemonClient.h"
#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"

namespace {

// Whether the standard input has ended (the test is done with us).
bool InputEnded()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char c = 0;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

} // namespace

int RunLocalGuesser(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    // Before anything else: no thread exists yet, and everything this
    // process does is the other user's.
    const uid_t uiUser = uid_t(std::strtoul(argv[2], nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uiUser)) != 0 || ::setuid(uiUser) != 0) {
        std::perror("becoming the other user");
        return 3;
    }
    QCoreApplication app(argc, argv);
    QList<QHostAddress> locals;
    for (const QString& rAddress : QString::fromLatin1(argv[3]).split(QLatin1Char(',')))
        locals << QHostAddress(rAddress);
    const QHostAddress server{QString::fromLatin1(argv[4])};
    const quint16 uiPort = quint16(std::strtoul(argv[5], nullptr, 10));
    OxPasswordInfoCmd wrong;
    wrong.SetPassword(QStringLiteral("wrong1"));
    int iHashed = 0;
    int iPaused = 0;
    int iUnanswered = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; timer.elapsed() < MaxGuessing && !InputEnded(); ++i) {
        DaemonClient client;
        if (!client.ConnectFrom(uiPort, locals.at(i % locals.size()), server))
            return 4;
        const auto pReply = client.Ask(wrong, 5000);
        if (!pReply) {
            ++iUnanswered;
            continue;
        }
        if (pReply->GetExecInfo() == InvalidPasswordText)
            ++iHashed;
        else
            ++iPaused;
    }
    std::printf("hashed %d paused %d unanswered %d\n", iHashed, iPaused, iUnanswered);
    return 0;
}
