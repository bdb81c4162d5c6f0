// The watch goes on whatever happens to the daemon's databases: a lock that
// another program holds on the events database when the monitor starts, or
// on the settings database when a copy starts.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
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

// The copy records stored for the box; -1 when the file cannot be read.
int StoredCopyRecords(const QString& rFile, const QString& rBoxSerial)
{
    const QString name = QStringLiteral("copy-records");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(rFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSqlQuery query(db);
        if (db.open() && query.prepare(QStringLiteral("SELECT count(*) FROM CopyRecords WHERE BoxSN=?"))) {
            query.addBindValue(rBoxSerial);
            if (query.exec() && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

void TestMonitor::lockedEventsDatabaseAtStart()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    QVERIFY(rig.StoreSettings(1, QString(), MonitorRig::EveryTime({EventDriveUnplugged, EventPartitionRebuildStart})));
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
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 1, GiveUpMs(60000));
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

void TestMonitor::lockedSettingsDatabaseAtCopy()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    QVERIFY(rig.StoreSettings(1, QString(), MonitorRig::EveryTime({EventDriveUnplugged, EventPartitionRebuildStart})));
    QVERIFY(rig.Start());
    QVERIFY(rig.NoPushByNextReadings());
    const QString config = QDir(rig.Daemon().Dir()).filePath(QStringLiteral("Ox_Config.db"));
    const QString serial = rig.BoxSerial(0);
    QCOMPARE(StoredCopyRecords(config, serial), 0);
    const QString refused = QStringLiteral("The record of a copy on box %1 could not be stored (database is locked)")
                                .arg(serial);

    const QString lockName = QStringLiteral("another-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
        other.setDatabaseName(config);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        // A drive of the mirror is pulled: the reading that sees it breaks
        // its half at once, and its push shows it.
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
        std::unique_ptr<OxConfigCmd> pPush = rig.WaitForPush([](OxBox& rBox) {
            const OxPhysDrive* pDrive = rBox.GetDrive(1);
            return rBox.IsDriveUnplugged(1) && pDrive && pDrive->GetNumPartitions() > 0
                   && pDrive->GetPartitionAt(0)->GetStatus() == OxPhysPartition::Broken;
        });
        QVERIFY(pPush);
        QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
        // The file read at the start may still hold an earlier record of
        // the box, so the copy onto the hot spare does not start while the
        // file does not take its own; the log says why, once.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.Daemon().Output().contains(refused), qPrintable(rig.Daemon().Output()),
                                  GiveUpMs(30000));
        QVERIFY(rig.PassReadings());
        QVERIFY(rig.PassReadings());
        QVERIFY2(rig.ChipCopyStatus(0) != Sim::kCopyRunning, qPrintable(rig.Described(0)));
        QCOMPARE(rig.ChipPartitionStatus(0, 2), -1);
        QCOMPARE(rig.Rows(QStringLiteral("Copy partition:")).size(), 0);
        QCOMPARE(rig.Daemon().Output().count(refused), 1);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(lockName);

    // Once the lock is gone a reading stores the record and the copy starts,
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(30000));
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
    QCOMPARE(StoredCopyRecords(config, serial), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Rows(QStringLiteral("Copy partition:")).size(), 1, GiveUpMs(30000));
    QCOMPARE(rig.Rows(refused).size(), 1);
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.Rows(QStringLiteral("Copy partition:")).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
