// The watch goes on whatever happens to the events database: a lock that
// another program holds on it when the monitor starts.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxConfigCmd.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

// The index of the first row that starts with the text; -1 when none does.
int RowIndex(const QStringList& rMessages, const QString& rStart)
{
    for (int i = 0; i < rMessages.size(); ++i) {
        if (rMessages.at(i).startsWith(rStart))
            return i;
    }
    return -1;
}

} // namespace

void TestMonitor::lockedEventsDatabaseAtStart()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    QVERIFY(rig.StoreSettings(1, QString(), MonitorRig::EveryTime({4, 10})));
    // The monitor opens its connections only once the test holds the lock.
    const QString go = QDir(rig.Daemon().Dir()).filePath(QStringLiteral("monitor-go"));
    rig.Daemon().Environment().insert(QStringLiteral("QUENVAR_MONITOR_HOLD"), go);
    QVERIFY(rig.Start());

    const QString lockName = QStringLiteral("another-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
        other.setDatabaseName(QDir(rig.Daemon().Dir()).filePath(QStringLiteral("Ox_Events.db")));
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        {
            QFile file(go);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The monitor cannot open the database and says so, but watches on.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.Daemon().Output().contains(QLatin1String("Could not open events database 'Ox_Events.db'")), GiveUpMs(30000));

        // A drive of the mirror is pulled: the copy onto the hot spare runs.
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(30000));
        QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.Daemon().Output().contains(QLatin1String("monitoring goes on")),
                                  qPrintable(rig.Daemon().Output()), GiveUpMs(30000));
        // Clients are told that events are not recorded; the system's log
        // has the events' texts.
        OxConfigCmd read;
        std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(read);
        QVERIFY(pReply);
        QVERIFY2(pReply->GetEventsNotRecorded().contains(QLatin1String("Ox_Events.db")),
                 qPrintable(pReply->GetEventsNotRecorded()));
        // The error stream reaches the test in its own time.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.Daemon().Output().contains(QLatin1String("Event not recorded in Ox_Events.db")),
                                  qPrintable(rig.Daemon().Output()), GiveUpMs(30000));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(lockName);

    // Once the lock is gone the rows arrive, in the order of the events:
    // the pull before the copy's start.
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(10).size(), 1, GiveUpMs(60000));
    const QStringList messages = rig.Daemon().EventMessages();
    const int pull = RowIndex(messages, QStringLiteral("HandleStatusChange/drives called"));
    const int copy = RowIndex(messages, QStringLiteral("Sent Email for 'Partition Rebuild Start'"));
    QVERIFY2(pull >= 0 && pull < copy, qPrintable(messages.join(QLatin1Char('|'))));
    // And the clients hear that they are recorded again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&rig] {
            OxConfigCmd again;
            std::unique_ptr<OxConfigCmd> pAgain = rig.AskConfig(again);
            return pAgain && pAgain->GetEventsNotRecorded().isEmpty();
        }(),
        GiveUpMs(60000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}
