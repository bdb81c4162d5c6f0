#include "LocalGuesser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

#include <cstdio>
#include <cstdlib>

#include "DaemonClient.h"
#include "GiveUp.h"
#include "OtherUser.h"
#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"

int RunLocalGuesser(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    // Before anything else: no thread exists yet, and everything this
    // process does is the other user's.
    if (!BecomeUser(argv[2]))
        return 3;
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
        // An answer that is merely slow (a loaded machine, a sanitizer
        // build) is still an answer; only one that never comes counts.
        const auto pReply = client.Ask(wrong, GiveUpMs(5000));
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
