/*
 * Helpers that talk to a running daemon over one-shot DaemonClient connections. They set the
 * password, send single checks from a chosen local address, read the trusted sources straight from
 * the SQLite configuration database, and time right-password checks. KnownGoodAlone and
 * MedianCheckAlone both rely on CheckTimed, and KnownGoodBound turns their result into a limit
 * that scales with this machine.
 */
#include "PasswordChecks.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "AddressRangeNamespace.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxPasswordInfoCmd.h"
#include "Peer.h"

const QString DaemonPassword = QStringLiteral("secret77");
const QString ValidPasswordText = QStringLiteral("Valid password supplied.");
const QString InvalidPasswordText = QStringLiteral("Invalid password supplied.");
const QString PausedText = QStringLiteral("paused for");

bool StartWithPassword(DaemonFixture& rDaemon)
{
    // Box 0 must exist before the daemon starts; if either step fails, no password is set.
    if (!rDaemon.Boxes().Create(0) || !rDaemon.Start())
        return false;
    DaemonClient client;
    OxPasswordInfoCmd change;
    change.SetPassword(DaemonPassword);
    change.SetChangePassword(true);
    std::unique_ptr<OxPasswordInfoCmd> pReply;
    // Each step short-circuits, and pReply is assigned inside the condition, so GetResult is only
    // read from an answer that arrived.
    return client.Connect(rDaemon.Port()) && client.Authorise(QStringLiteral("admin"))
        && (pReply = client.Ask(change)) && pReply->GetResult() == OxCommand::ExecSuccess;
}

std::unique_ptr<OxPasswordInfoCmd> CheckFrom(quint16 uiPort, const QHostAddress& rLocal, const QString& rPassword)
{
    DaemonClient client;
    // The server address comes from the range of rLocal. A failed connection returns null, just
    // like an Ask that got no answer.
    if (!client.ConnectFrom(uiPort, rLocal, AddressRangeNamespace::ServerFor(rLocal)))
        return nullptr;
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    return client.Ask(check);
}

std::unique_ptr<OxPasswordInfoCmd> CheckDualStack(quint16 uiPort, const QHostAddress& rServer,
                                                  const QString& rPassword)
{
    DaemonClient client;
    // Bound to "any" of both families: an IPv6 socket that may reach IPv4.
    if (!client.ConnectFrom(uiPort, QHostAddress(QHostAddress::Any), rServer))
        return nullptr;
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    return client.Ask(check);
}

QStringList StoredTrustedSources(const QString& rDir)
{
    QStringList sources;
    {
        // A named connection keeps this apart from the default one. A failed open or query yields
        // an empty list rather than an error.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trust-check"));
        db.setDatabaseName(rDir + QStringLiteral("/Ox_Config.db"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT Source FROM TrustedSources")))
                while (query.next())
                    sources << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trust-check"));
    return sources;
}

TimedCheck CheckTimed(quint16 uiPort, const QHostAddress& rLocal)
{
    TimedCheck timed;
    QElapsedTimer timer;
    timer.start();
    DaemonClient client;
    // The connect may wait up to 30 s. iConnect is recorded even when the connect fails, so slow
    // refusals stay visible.
    if (!client.ConnectFrom(uiPort, rLocal, AddressRangeNamespace::ServerFor(rLocal), GiveUpMs(30000))) {
        timed.iConnect = timer.elapsed();
        timed.Text = QStringLiteral("<not connected>");
        return timed;
    }
    timed.iConnect = timer.elapsed();
    OxPasswordInfoCmd check;
    check.SetPassword(DaemonPassword);
    // The timer is restarted here so that iAnswer excludes connection time.
    timer.restart();
    const auto pReply = client.Ask(check);
    timed.iAnswer = timer.elapsed();
    timed.Text = pReply ? pReply->GetExecInfo() : QStringLiteral("<no answer>");
    timed.bAccepted = pReply && timed.Text == ValidPasswordText;
    return timed;
}

qint64 KnownGoodAlone(quint16 uiPort, const QHostAddress& rLocal)
{
    qint64 iLongest = 0;
    // Four checks: the first makes rLocal a source that gave the right password before and its
    // timing is dropped. The longest of the other three is kept, and any refusal returns 0 at
    // once.
    for (int i = 0; i < 4; ++i) {
        const TimedCheck timed = CheckTimed(uiPort, rLocal);
        if (!timed.bAccepted)
            return 0;
        if (i > 0)
            iLongest = qMax(iLongest, timed.iAnswer);
    }
    return iLongest;
}

qint64 MedianCheckAlone(quint16 uiPort, const QList<QHostAddress>& rFrom)
{
    QList<qint64> answers;
    for (const QHostAddress& rLocal : rFrom) {
        const TimedCheck timed = CheckTimed(uiPort, rLocal);
        if (!timed.bAccepted) {
            qWarning("a check alone from %s was answered \"%s\"", qPrintable(rLocal.toString()),
                     qPrintable(timed.Text));
            return 0;
        }
        answers.append(timed.iAnswer);
    }
    // The median rank for five answers is (250+99)/100-1 = 2, the middle of the sorted list. The
    // floor of 1 keeps a success apart from the 0 that signals a refusal.
    return qMax<qint64>(1, Peer::Percentile(answers, 50));
}

qint64 KnownGoodBound(qint64 iAlone)
{
    // Example: a check alone taking 100 ms allows a known-good check 1000 ms.
    return 10 * iAlone;
}
