// Who the real daemon trusts, and how a place is earned: a client whose
// user the daemon cannot tell is never trusted nor stored, root over a
// dual-stack socket is root, another user over one spends the budget of the
// untrusted; without the kernel's socket diagnostics the daemon says so and
// keeps local clients on lines of their own addresses; idle connections
// from a trusted address hold no place against the administrator; a
// newcomer from another wide network gets its turn beside a guesser
// rotating through one; a spent budget is on record, with its end; a large
// trusted table is trimmed at once, in the file too; a password change
// keeps only its maker trusted; a source the settings file does not take
// is let in, and the logs say why it was not stored, once.
//
// Clients that must look like different computers connect from addresses of
// a network namespace whose loopback carries whole ranges
// (AddressRangeNamespace); another user of this computer is this program
// run again as that user (--as-user).

#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GiveUp.h"
#include "AddressRangeNamespace.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "ImmutableFile.h"
#include "LocalFlood.h"
#include "NoSocketDiagnostics.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"
#include "OtherUser.h"
#include "OxServer.h"
#include "PasswordChecks.h"
#include "PasswordGuessers.h"
#include "Peer.h"
#include "ThrottleClock.h"

#include <unistd.h>

namespace {

using Range = AddressRangeNamespace;

constexpr int kOtherUser = 65534;
const QString OverallText = QStringLiteral("not given the right password before");
constexpr char AsUserFlag[] = "--as-user";

// Another user of this computer: this program run again as root with
// AsUserFlag, which becomes the user and sends checks of PASSWORD from
// the local addresses in turn (each on a connection of its own; "dual"
// for a dual-stack socket) to SERVER, COUNT times or, for COUNT 0, until
// its standard input ends, printing each answer on a line of its own.
//
//   tst_daemon_trust --as-user UID LOCALS SERVER PORT PASSWORD COUNT
int RunAsUser(int argc, char** argv)
{
    if (argc < 8)
        return 2;
    if (!BecomeUser(argv[2]))
        return 3;
    QCoreApplication app(argc, argv);
    const QStringList locals = QString::fromLatin1(argv[3]).split(QLatin1Char(','));
    const QHostAddress server{QString::fromLatin1(argv[4])};
    const quint16 uiPort = quint16(std::strtoul(argv[5], nullptr, 10));
    const QString password = QString::fromLatin1(argv[6]);
    const int iCount = std::atoi(argv[7]);
    for (int i = 0; iCount == 0 || i < iCount; ++i) {
        if (iCount == 0 && InputEnded())
            break;
        const QString local = locals.at(i % locals.size());
        DaemonClient client;
        const QHostAddress from = local == QLatin1String("dual") ? QHostAddress(QHostAddress::Any) : QHostAddress(local);
        if (!client.ConnectFrom(uiPort, from, server))
            return 4;
        OxPasswordInfoCmd check;
        check.SetPassword(password);
        const auto pReply = client.Ask(check, GiveUpMs(10000));
        std::printf("%s\n", pReply ? qPrintable(pReply->GetExecInfo()) : "<unanswered>");
        std::fflush(stdout);
    }
    return 0;
}

// Starts this program as the other user with the arguments after the flag.
void StartAsUser(QProcess& rProcess, const QStringList& rLocals, const QHostAddress& rServer, quint16 uiPort,
                 const QString& rPassword, int iCount)
{
    rProcess.start(QCoreApplication::applicationFilePath(),
                   {QString::fromLatin1(AsUserFlag), QString::number(kOtherUser), rLocals.join(QLatin1Char(',')),
                    rServer.toString(), QString::number(uiPort), rPassword, QString::number(iCount)});
}

// Guessers from fresh networks all over 10.0.0.0/8 until the overall
// budget refuses them.
std::unique_ptr<PasswordGuessers> SpendTheBudget(quint16 uiPort, const std::function<QHostAddress(int)>& rAddressOf)
{
    auto pGuessers = std::make_unique<PasswordGuessers>(uiPort, 40, rAddressOf);
    // The burst is hashed (at a low priority) before anything is measured.
    if (!QTest::qWaitFor([&]() { return pGuessers->CountContaining(OverallText) > 0; }, GiveUpMs(120000))
        || !QTest::qWaitFor([&]() { return pGuessers->Count(InvalidPasswordText) >= OxPasswordThrottle::OverallBurst; },
                            GiveUpMs(120000)))
        return nullptr;
    return pGuessers;
}

// Why a case of a daemon without socket diagnostics, beside another local
// user, cannot run here; empty when it can.
QString WhyNoDiagnosticsCaseCannotRun()
{
    if (!NoSocketDiagnostics::IsPossible())
        return QStringLiteral("The filter that takes socket diagnostics away is written for x86-64.");
    if (::geteuid() != 0)
        return QStringLiteral("Needs root, to run a client as another user.");
    return QString();
}

QHostAddress Rotating(int n)
{
    return Range::V4(1000 + n % 60000, 1);
}

bool Accepted(const std::unique_ptr<OxPasswordInfoCmd>& rReply)
{
    return rReply && rReply->GetExecInfo() == ValidPasswordText;
}

QString TextOf(const std::unique_ptr<OxPasswordInfoCmd>& rReply)
{
    return rReply ? rReply->GetExecInfo() : QStringLiteral("<unanswered>");
}

// Whether the daemon holds a local flood back: the failures it lets one
// source have for free are spent, and a check has been refused for a
// pause.
bool IsHeldBack(const LocalFlood::Counts& rCounts)
{
    return rCounts.Charged() >= OxPasswordThrottle::FreeFailures && rCounts.iPaused > 0;
}

int CountStarting(const QStringList& rMessages, const QString& rStart)
{
    return int(std::count_if(rMessages.cbegin(), rMessages.cend(), [&](const QString& r) { return r.startsWith(rStart); }));
}

} // namespace

class TestDaemonTrust : public QObject
{
    Q_OBJECT

private slots:
    void dualStackRootIsRootAndNamelessIsNeverStored();
    void otherUserOverDualStackSpendsTheBudget();
    void withoutSocketDiagnosticsALocalGuesserSpendsTheBudget();
    void withoutSocketDiagnosticsATrustedAdministratorOutlastsATableFill();
    void withNoWayToTellUsersLocalClientsAreOneSource();
    void squattersOnATrustedAddressHoldNoPlace();
    void newcomerGetsATurnBesideARotatingGuesser();
    void spentBudgetIsOnRecordWithItsEnd();
    void largeTrustedTableIsTrimmedAtOnce();
    void passwordChangeKeepsOnlyItsMakerTrusted();
    void unstoredSourceSaysWhyOnce();
};

void TestDaemonTrust::dualStackRootIsRootAndNamelessIsNeverStored()
{
    if (::geteuid() != 0)
        QSKIP("Needs root: root on this computer is the client.");
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("dualStackRootIsRootAndNamelessIsNeverStored");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const auto pGuessers = SpendTheBudget(daemon.Port(), Rotating);
    QVERIFY(pGuessers);
    const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
    int iAccepted = 0;
    QString last;
    for (int i = 0; i < 5; ++i) {
        const auto pReply = CheckDualStack(daemon.Port(), mapped, DaemonPassword);
        iAccepted += Accepted(pReply) ? 1 : 0;
        last = TextOf(pReply);
    }
    pGuessers->Stop();
    qInfo("root over a dual-stack socket beside guessers that spent the budget: %d of 5 accepted (last: %s)",
          iAccepted, qPrintable(last));
    QCOMPARE(iAccepted, 5);
    const QStringList stored = StoredTrustedSources(daemon.Dir());
    QVERIFY2(!stored.contains(QStringLiteral("uid:?")), qPrintable(stored.join(QLatin1Char(' '))));
    const QStringList messages = daemon.EventMessages();
    QVERIFY(std::none_of(messages.cbegin(), messages.cend(),
                         [](const QString& r) { return r.contains(QStringLiteral("not known")); }));
}

void TestDaemonTrust::otherUserOverDualStackSpendsTheBudget()
{
    if (::geteuid() != 0)
        QSKIP("Needs root, to run a client as another user.");
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("otherUserOverDualStackSpendsTheBudget");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    // Root logs in over a dual-stack socket first, as a dual-stack manager
    // on the host does.
    const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
    const auto pRoot = CheckDualStack(daemon.Port(), mapped, DaemonPassword);
    QVERIFY2(Accepted(pRoot), qPrintable(TextOf(pRoot)));
    const auto pGuessers = SpendTheBudget(daemon.Port(), Rotating);
    QVERIFY(pGuessers);
    // Another user's wrong password over a dual-stack socket, while the
    // guessers keep the budget spent.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    StartAsUser(other, {QStringLiteral("dual")}, mapped, daemon.Port(), QStringLiteral("wrong1"), 3);
    QVERIFY(other.waitForFinished(GiveUpMs(60000)));
    pGuessers->Stop();
    const QStringList answers = QString::fromLocal8Bit(other.readAll()).trimmed().split(QLatin1Char('\n'));
    qInfo("another user over a dual-stack socket while the budget is spent: %s", qPrintable(answers.join(QStringLiteral(" | "))));
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(answers.size(), 3);
    for (const QString& rAnswer : answers)
        QVERIFY2(rAnswer.contains(OverallText), qPrintable(rAnswer));
}

void TestDaemonTrust::withoutSocketDiagnosticsALocalGuesserSpendsTheBudget()
{
    if (const QString why = WhyNoDiagnosticsCaseCannotRun(); !why.isEmpty())
        QSKIP(qPrintable(why));
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    daemon.SetChildSetup(NoSocketDiagnostics::RefuseNetlink);
    QVERIFY(StartWithPassword(daemon));
    // The start says so, once.
    const QString notice = QStringLiteral("socket diagnostics are not available");
    const QStringList messages = daemon.EventMessages();
    QVERIFY2(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.contains(notice); }) == 1,
             qPrintable(messages.join(QLatin1Char('|'))));
    // The same line on the standard error stream, which reaches the test
    // in its own time: the row above does not wait for it.
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(notice), qPrintable(daemon.Output()), GiveUpMs(30000));
    const QHostAddress admin(QHostAddress::LocalHost);
    QVERIFY(Accepted(CheckFrom(daemon.Port(), admin, DaemonPassword)));
    // Another user sends five wrong passwords at once from each loopback
    // address it has not used before, on 24 threads (more checks at once
    // than the daemon queues for hashing), until root is done.
    LocalFlood flood(kOtherUser, daemon.Port(), 5, 24);
    // And more of its connections vanish as soon as they have asked, while
    // the daemon looks for who holds them.
    LocalFlood vanishing(kOtherUser, daemon.Port(), 1, 4, true);
    // Root comes once the daemon holds the other user back: its free
    // failures are spent and its checks are refused for a pause, while its
    // connections vanish beside it.
    QVERIFY2(QTest::qWaitFor([&]() { return IsHeldBack(flood.SoFar()) || !flood.IsRunning(); }, GiveUpMs(60000)),
             qPrintable(flood.Output()));
    QVERIFY2(QTest::qWaitFor([&]() { return vanishing.SoFar().iAddresses > 0 || !vanishing.IsRunning(); },
                             GiveUpMs(60000)),
             qPrintable(vanishing.Output()));
    QVERIFY2(flood.IsRunning() && IsHeldBack(flood.SoFar()), qPrintable(flood.Output()));
    QVERIFY2(vanishing.IsRunning(), qPrintable(vanishing.Output()));
    // Root logs in ten times, a minute of the daemon's clock in all, while
    // the budget of all untrusted sources gives the guesser what it gives.
    int iAccepted = 0;
    QStringList refusals;
    QList<qint64> answers;
    for (int i = 0; i < 10; ++i) {
        clock.Advance(OxPasswordThrottle::OverallInterval);
        const TimedCheck timed = CheckTimed(daemon.Port(), admin);
        answers << timed.iAnswer;
        if (timed.bAccepted)
            ++iAccepted;
        else
            refusals << timed.Text;
    }
    std::sort(answers.begin(), answers.end());
    const bool bStillGuessing = flood.IsRunning();
    const LocalFlood::Counts guesses = flood.Finish();
    const int iAddresses = flood.Addresses();
    QVERIFY2(vanishing.Finish().iHashed >= 0, qPrintable(vanishing.Output()));
    const int iVanished = vanishing.Addresses();
    QVERIFY(daemon.IsRunning());
    // Every check the budget let in from the start: the burst, and one for
    // each interval the clock moved.
    const int iBudget = OxPasswordThrottle::OverallBurst + 10 + 1;
    qInfo("without socket diagnostics: root on 127.0.0.1 %d of 10 accepted (answered after %lld ms p50, %lld ms at "
          "most) beside another user's checks from %d fresh loopback addresses, five at once (%d hashed, the budget "
          "allows %d; %d refused for a pause, %d as too many at once, %d unanswered) and %d connections vanishing "
          "as soon as they asked",
          iAccepted, answers.at(answers.size() / 2), answers.last(), iAddresses, guesses.iHashed, iBudget,
          guesses.iPaused, guesses.iBusy, guesses.iUnanswered, iVanished);
    QVERIFY2(bStillGuessing && guesses.iHashed >= 0, qPrintable(flood.Output()));
    QVERIFY2(iAccepted >= 9, qPrintable(refusals.join(QLatin1Char('|'))));
    QVERIFY2(guesses.iHashed <= iBudget, qPrintable(QString::number(guesses.iHashed)));
    // Root is root, and the other user is named by its user.
    const QStringList stored = StoredTrustedSources(daemon.Dir());
    QVERIFY2(!stored.contains(QStringLiteral("uid:0")) && !stored.contains(QStringLiteral("uid:?")),
             qPrintable(stored.join(QLatin1Char(' '))));
}

void TestDaemonTrust::withoutSocketDiagnosticsATrustedAdministratorOutlastsATableFill()
{
    if (const QString why = WhyNoDiagnosticsCaseCannotRun(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("withoutSocketDiagnosticsATrustedAdministratorOutlastsATableFill");
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    daemon.SetChildSetup(NoSocketDiagnostics::RefuseNetlink);
    // The smallest table of records the daemon takes: 64, and 256 at most
    // once none is quiet.
    constexpr int kRecords = 64;
    constexpr int kMostRecords = OxPasswordThrottle::HardMaxRecords / OxPasswordThrottle::MaxRecords * kRecords;
    daemon.Environment().insert(QStringLiteral("QUENVAR_THROTTLE_RECORDS"), QString::number(kRecords));
    QVERIFY(StartWithPassword(daemon));
    // An administrator elsewhere gave the password before.
    const QHostAddress admin = Range::V4(77, 2);
    QVERIFY(Accepted(CheckFrom(daemon.Port(), admin, DaemonPassword)));
    // Another user of the daemon's computer sends five wrong passwords at
    // once from each loopback address it has not used before. The
    // administrator comes once the daemon holds the user back and has
    // answered it from more addresses than it keeps records of at most: a
    // daemon that took each address for a source of its own would have
    // filled its table.
    LocalFlood flood(kOtherUser, daemon.Port(), 5, 24);
    QVERIFY2(QTest::qWaitFor([&]() {
        const LocalFlood::Counts counts = flood.SoFar();
        return (IsHeldBack(counts) && counts.iAddresses > kMostRecords) || !flood.IsRunning();
    }, GiveUpMs(120000)), qPrintable(flood.Output()));
    QVERIFY2(flood.IsRunning(), qPrintable(flood.Output()));
    const auto tries = [&]() {
        QStringList refusals;
        for (int i = 0; i < 20; ++i) {
            const auto pReply = CheckFrom(daemon.Port(), admin, DaemonPassword);
            if (!Accepted(pReply))
                refusals << TextOf(pReply);
        }
        return refusals;
    };
    const QStringList during = tries();
    const LocalFlood::Counts guesses = flood.Finish();
    const int iAddresses = flood.Addresses();
    // Just after: a minute later on the daemon's clock.
    clock.Advance(60000);
    const QStringList after = tries();
    qInfo("a trusted administrator beside another user's checks from %d fresh loopback addresses, five at once (%d "
          "hashed, %d refused for a pause, %d as too many at once): %d of 20 accepted during the attack, %d of 20 "
          "a minute after it",
          iAddresses, guesses.iHashed, guesses.iPaused, guesses.iBusy, 20 - int(during.size()), 20 - int(after.size()));
    QVERIFY2(guesses.iHashed >= 0, qPrintable(flood.Output()));
    QVERIFY2(during.isEmpty(), qPrintable(during.join(QLatin1Char('|'))));
    QVERIFY2(after.isEmpty(), qPrintable(after.join(QLatin1Char('|'))));
}

void TestDaemonTrust::withNoWayToTellUsersLocalClientsAreOneSource()
{
    if (const QString why = WhyNoDiagnosticsCaseCannotRun(); !why.isEmpty())
        QSKIP(qPrintable(why));
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    daemon.SetChildSetup(NoSocketDiagnostics::RefuseNetlink);
    // Nor tables of TCP sockets to read.
    QTemporaryDir noTables;
    QVERIFY(noTables.isValid());
    daemon.Environment().insert(QStringLiteral("QUENVAR_TCP_TABLES"), noTables.path());
    QVERIFY(StartWithPassword(daemon));
    const QString warning = QStringLiteral("nor its tables of TCP sockets: the users of clients on this computer cannot "
                                           "be told");
    const QStringList messages = daemon.EventMessages();
    QVERIFY2(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.contains(warning); }) == 1,
             qPrintable(messages.join(QLatin1Char('|'))));
    // Another user from fresh loopback addresses, five at once from each,
    // for a minute of the daemon's clock. The clock stands still until the
    // daemon holds the user back: then the user's line lets nothing more in.
    LocalFlood flood(kOtherUser, daemon.Port(), 5, 24);
    QVERIFY2(QTest::qWaitFor([&]() { return IsHeldBack(flood.SoFar()) || !flood.IsRunning(); }, GiveUpMs(60000)),
             qPrintable(flood.Output()));
    const int iChargedBefore = flood.SoFar().Charged();
    // The budget fills while the flood goes on.
    for (int i = 0; i < 10; ++i)
        clock.Advance(OxPasswordThrottle::OverallInterval);
    // The flood takes what the minute let in (a check charged to it after
    // the clock moved) and asks again, to be refused for a pause once more.
    int iPausedThen = -1;
    QVERIFY2(QTest::qWaitFor([&]() {
        const LocalFlood::Counts counts = flood.SoFar();
        if (iPausedThen < 0 && counts.Charged() > iChargedBefore)
            iPausedThen = counts.iPaused;
        return (iPausedThen >= 0 && counts.iPaused > iPausedThen) || !flood.IsRunning();
    }, GiveUpMs(60000)), qPrintable(flood.Output()));
    const LocalFlood::Counts guesses = flood.Finish();
    const int iAddresses = flood.Addresses();
    // All of it is one source on the budget of untrusted sources: its own
    // free failures, then one a pause, and never past the budget.
    const int iBudget = OxPasswordThrottle::OverallBurst + 10 + 1;
    qInfo("with no way to tell local users: another user's checks from %d fresh loopback addresses, five at once: "
          "%d hashed (the budget allows %d), %d refused for a pause, %d as too many at once",
          iAddresses, guesses.iHashed, iBudget, guesses.iPaused, guesses.iBusy);
    QVERIFY2(guesses.iHashed >= 0, qPrintable(flood.Output()));
    QVERIFY2(guesses.iHashed <= iBudget, qPrintable(QString::number(guesses.iHashed)));
    // Nobody it could not tell is trusted.
    QVERIFY(StoredTrustedSources(daemon.Dir()).isEmpty());
}

void TestDaemonTrust::squattersOnATrustedAddressHoldNoPlace()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("squattersOnATrustedAddressHoldNoPlace");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const quint16 uiPort = daemon.Port();
    const QHostAddress admin = Range::V4(77, 2);
    const QHostAddress server = AddressRangeNamespace::ServerFor(admin);
    QVERIFY(Accepted(CheckFrom(uiPort, admin, DaemonPassword)));
    // Whoever shares the address opens every connection it may hold and
    // sends nothing; each one closed is opened again.
    std::vector<std::unique_ptr<Peer>> squatters;
    const auto refill = [&]() {
        squatters.erase(std::remove_if(squatters.begin(), squatters.end(), [](const auto& p) { return p->IsCut(); }),
                        squatters.end());
        while (int(squatters.size()) < OxServer::DefaultMaxConnectionsPerPeer)
            squatters.push_back(std::make_unique<Peer>(uiPort, nullptr, admin, server));
        return std::all_of(squatters.begin(), squatters.end(), [](const auto& p) { return p->IsConnected(); });
    };
    int iAccepted = 0;
    int iEvicted = 0;
    QStringList failures;
    for (int i = 0; i < 10; ++i) {
        QVERIFY(QTest::qWaitFor(refill, GiveUpMs(30000)));
        // Every squatter is the daemon's before the administrator comes.
        QTest::qWait(200);
        const auto pReply = CheckFrom(uiPort, admin, DaemonPassword);
        if (Accepted(pReply))
            ++iAccepted;
        else
            failures << TextOf(pReply);
        QTest::qWait(50);
        iEvicted += int(std::count_if(squatters.begin(), squatters.end(), [](const auto& p) { return p->IsCut(); }));
    }
    qInfo("the administrator from its trusted address beside %d idle connections from it: %d of 10 accepted; %d "
          "squatters closed",
          OxServer::DefaultMaxConnectionsPerPeer, iAccepted, iEvicted);
    QVERIFY2(iAccepted == 10, qPrintable(failures.join(QLatin1Char('|'))));
    QVERIFY(iEvicted > 0);
}

void TestDaemonTrust::newcomerGetsATurnBesideARotatingGuesser()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("newcomerGetsATurnBesideARotatingGuesser");
    DaemonFixture daemon;
    // The budget's allowances come only as the test moves the daemon's
    // clock: a second for each of the newcomer's tries.
    ThrottleClock clock(daemon);
    QVERIFY(StartWithPassword(daemon));
    // Every check from another address of 10.5.0.0/16, on 256 /24s.
    const auto pGuessers =
        SpendTheBudget(daemon.Port(), [](int n) { return Range::V4(5 * 256 + n % 256, 1 + (n / 256) % 250); });
    QVERIFY(pGuessers);
    // With the clock standing still the budget let in its burst and no
    // more, and every check of it is hashed and answered before the
    // newcomer comes.
    QCOMPARE(pGuessers->Count(InvalidPasswordText), OxPasswordThrottle::OverallBurst);
    // A new administrator from 10.12.0.0/16 tries every second, for at most
    // a minute.
    const QHostAddress newcomer = Range::V4(12 * 256 + 3, 1);
    const qint64 iClockFirst = clock.Now();
    int iTries = 0;
    bool bIn = false;
    QString last;
    while (!bIn && clock.Now() - iClockFirst < 60000) {
        const auto pReply = CheckFrom(daemon.Port(), newcomer, DaemonPassword);
        ++iTries;
        bIn = Accepted(pReply);
        last = TextOf(pReply);
        if (!bIn)
            clock.Advance(1000);
    }
    // The clock stands still from the newcomer's last try on, and the
    // guessers read every answer before they stop: what was hashed for them
    // past the burst came with the newcomer's tries.
    pGuessers->Stop();
    const int iGuesserHashed = pGuessers->Count(InvalidPasswordText) - OxPasswordThrottle::OverallBurst;
    qInfo("a newcomer from another /16 beside a guesser rotating inside one: %s after %d tries in %lld ms of the "
          "daemon's clock; the guesser got %d checks hashed meanwhile, %d answers in all",
          bIn ? "accepted" : "not accepted", iTries, clock.Now() - iClockFirst, iGuesserHashed,
          int(pGuessers->Answers().size()));
    QVERIFY2(bIn, qPrintable(last));
    // The next allowance but one is the newcomer's: the guesser gets at
    // most the one whose turn came first (and one hashed as the newcomer
    // asked).
    QVERIFY2(iGuesserHashed <= 2, qPrintable(QString::number(iGuesserHashed)));
    // The refusals told the way in.
    QVERIFY2(pGuessers->CountContaining(QStringLiteral("from the computer that runs the daemon, as root, or from an "
                                                       "address that gave it before")) > 0, qPrintable(last));
}

void TestDaemonTrust::spentBudgetIsOnRecordWithItsEnd()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("spentBudgetIsOnRecordWithItsEnd");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const auto pGuessers = SpendTheBudget(daemon.Port(), Rotating);
    QVERIFY(pGuessers);
    QTest::qWait(3000);
    pGuessers->Stop();
    const int iRefused = pGuessers->CountContaining(OverallText);
    const QString start = QStringLiteral("The budget of password checks for clients that have not given the right "
                                         "password before is spent");
    const QString end = QStringLiteral("The budget of password checks for clients that have not given the right "
                                       "password before is available again: ");
    QVERIFY(QTest::qWaitFor([&]() { return CountStarting(daemon.EventMessages(), end) > 0; }, GiveUpMs(60000)));
    const QStringList messages = daemon.EventMessages();
    QCOMPARE(CountStarting(messages, start), 1);
    QCOMPARE(CountStarting(messages, end), 1);
    const auto itStart = std::find_if(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.startsWith(start); });
    const auto itEnd = std::find_if(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.startsWith(end); });
    QVERIFY(itStart < itEnd);
    qInfo("%s", qPrintable(itEnd->trimmed()));
    // Every refusal the guessers read is counted (and those the guessers
    // stopped reading as they stopped).
    static const QRegularExpression count(QStringLiteral("available again: (\\d+) checks were refused"));
    const QRegularExpressionMatch match = count.match(*itEnd);
    QVERIFY2(match.hasMatch() && match.captured(1).toInt() >= iRefused && iRefused > 0,
             qPrintable(*itEnd + QStringLiteral(" / %1").arg(iRefused)));
    QVERIFY2(itEnd->contains(QStringLiteral("the most from 10.")) && itEnd->contains(QStringLiteral("/16 (")),
             qPrintable(*itEnd));
}

void TestDaemonTrust::largeTrustedTableIsTrimmedAtOnce()
{
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const QHostAddress local(QHostAddress::LocalHost);
    // The anchor: the first check of a daemon whose table is empty.
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(daemon.Start());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(Accepted(CheckFrom(daemon.Port(), local, DaemonPassword)));
    const qint64 iEmpty = timer.elapsed();
    QCOMPARE(daemon.Stop(), 0);
    // A restored or hand-edited file: 100,000 rows, the newest first, and
    // one that names nobody.
    constexpr int kRows = 100000;
    const qint64 iNow = QDateTime::currentSecsSinceEpoch();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(daemon.Dir() + QStringLiteral("/Ox_Config.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(db.transaction());
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO TrustedSources VALUES (?, ?)")));
        for (int i = 0; i < kRows; ++i) {
            query.bindValue(0, QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255));
            query.bindValue(1, iNow - 60 - i);
            QVERIFY(query.exec());
        }
        query.bindValue(0, QStringLiteral("uid:?"));
        query.bindValue(1, iNow);
        QVERIFY(query.exec());
        QVERIFY(db.commit());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    QVERIFY(daemon.Start());
    timer.restart();
    QVERIFY(Accepted(CheckFrom(daemon.Port(), local, DaemonPassword)));
    const qint64 iLoaded = timer.elapsed();
    const QStringList stored = StoredTrustedSources(daemon.Dir());
    qInfo("the first check: %lld ms on an empty table, %lld ms on %d rows; %d rows left in the file", iEmpty, iLoaded,
          kRows, int(stored.size()));
    // The newest rows stay, the file holds what the list keeps, and nothing
    // that names nobody.
    QCOMPARE(int(stored.size()), 1024);
    QVERIFY(stored.contains(QStringLiteral("10.0.0.0")));
    QVERIFY(stored.contains(QStringLiteral("10.0.3.255")));
    QVERIFY(!stored.contains(QStringLiteral("10.0.4.0")));
    QVERIFY(!stored.contains(QStringLiteral("uid:?")));
    // Reading the rows is one pass: a few times the check alone, never a
    // search per dropped row (which took minutes).
    QVERIFY2(iLoaded <= 30 * qMax<qint64>(iEmpty, 100), qPrintable(QString::number(iLoaded)));
}

void TestDaemonTrust::passwordChangeKeepsOnlyItsMakerTrusted()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("passwordChangeKeepsOnlyItsMakerTrusted");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const QHostAddress maker = Range::V4(7, 1);
    const QHostAddress other = Range::V4(8, 1);
    QVERIFY(Accepted(CheckFrom(daemon.Port(), other, DaemonPassword)));
    DaemonClient client;
    QVERIFY(client.ConnectFrom(daemon.Port(), maker, AddressRangeNamespace::ServerFor(maker)));
    QVERIFY(client.Authorise(DaemonPassword));
    QCOMPARE(StoredTrustedSources(daemon.Dir()).size(), 2);
    OxPasswordInfoCmd change;
    change.SetPassword(QStringLiteral("another88"));
    change.SetChangePassword(true);
    const auto pReply = client.Ask(change);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetResult(), OxCommand::ExecSuccess);
    QCOMPARE(StoredTrustedSources(daemon.Dir()), QStringList{maker.toString()});
}

void TestDaemonTrust::unstoredSourceSaysWhyOnce()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("unstoredSourceSaysWhyOnce");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    // Read-only for the daemon, which runs as root, while it runs.
    ImmutableFile readOnly;
    if (!readOnly.Make(QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"))))
        QSKIP(qPrintable(QStringLiteral("the file cannot be made read-only here: ") + readOnly.Error()));

    // Sources that give the right password are let in and trusted, though
    // the file takes none of them; the logs say why, for the first.
    const QString first = Range::V4(7, 1).toString();
    QVERIFY(Accepted(CheckFrom(daemon.Port(), Range::V4(7, 1), DaemonPassword)));
    QVERIFY(Accepted(CheckFrom(daemon.Port(), Range::V4(8, 1), DaemonPassword)));
    QVERIFY(Accepted(CheckFrom(daemon.Port(), Range::V4(9, 1), DaemonPassword)));
    const QString why = QStringLiteral("The trusted source %1 could not be stored in the settings database (the file "
                                       "is read-only)")
                            .arg(first);
    const QString unstored = QStringLiteral("could not be stored in the settings database");
    const QStringList messages = daemon.EventMessages();
    QCOMPARE(CountStarting(messages, why), 1);
    QCOMPARE(int(std::count_if(messages.cbegin(), messages.cend(),
                               [&unstored](const QString& r) { return r.contains(unstored); })),
             1);
    QVERIFY(StoredTrustedSources(daemon.Dir()).isEmpty());
    // All the daemon logged is read once it has stopped.
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY2(daemon.Output().contains(why), qPrintable(daemon.Output()));
    QCOMPARE(int(daemon.Output().count(unstored)), 1);
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], AsUserFlag) == 0)
        return RunAsUser(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], LocalFlood::Flag) == 0)
        return LocalFlood::Run(argc, argv);
    return AddressRangeNamespace::Main<TestDaemonTrust>(argc, argv);
}

#include "main.moc"
