// The daemon's two databases and its event logging: schema, stored forms,
// reads with their defaults, writes that fail as a whole, hostile texts,
// the event log's newest rows, and two threads writing at once.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "GiveUp.h"
#include "Logging.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxDatabasePair.h"
#include "OxEmailNotifyCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxNotifyEvent.h"
#include "OxObjectFactory.h"
#include "OxPassword.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

namespace {

// Runs every test in a fresh folder, as the daemon runs in its working
// directory.
class WorkDir
{
public:
    // Dir is declared before Old, so the temporary folder exists before the current path is saved
    // and switched to it. The destructor body restores Old before the members are destroyed, so
    // the process has left the folder by the time QTemporaryDir removes it.
    WorkDir() : Old(QDir::currentPath()) { QDir::setCurrent(Dir.path()); }
    ~WorkDir() { QDir::setCurrent(Old); }
    QString Path() const { return Dir.path(); }

private:
    // QTemporaryDir deletes the folder and everything the test wrote into it when it is destroyed,
    // so each test starts without an Ox_Events.db or Ox_Config.db.
    QTemporaryDir Dir;
    QString Old;
};

// The rows of a query, each as its values' texts.
QList<QStringList> Rows(OxDatabase* pDB, const QString& rSql)
{
    // A query that fails to run gives an empty list, the same as a query that returns no rows.
    // Count relies on this to report -1.
    QList<QStringList> rows;
    QSqlQuery query(pDB->Connection());
    if (!query.exec(rSql))
        return rows;
    while (query.next()) {
        QStringList row;
        // Every column is turned into text, so the comparisons below see, for example, an integer
        // 25 and the text '25' the same way; typeof() columns are selected where the stored type
        // matters.
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i).toString();
        rows << row;
    }
    return rows;
}

// COUNT(*) on an existing table always yields one row. An empty result therefore means the query
// failed, for example on a dropped table, and reads as -1 so that it never equals a real count.
int Count(OxDatabase* pDB, const QString& rTable)
{
    const QList<QStringList> rows = Rows(pDB, QStringLiteral("SELECT COUNT(*) FROM ") + rTable);
    return rows.isEmpty() ? -1 : rows.first().first().toInt();
}

QString Item(OxDatabase* pDB, const QString& rItem)
{
    QSqlQuery query(pDB->Connection());
    query.prepare(QStringLiteral("SELECT Value FROM SystemInfo WHERE Item=?"));
    query.addBindValue(rItem);
    return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

// Walks the log with its first/next cursor and collects the messages in the log's own order. A
// null log gives an empty list instead of a crash.
QStringList Messages(OxEventLog* pLog)
{
    QStringList messages;
    for (OxEvent* pEvent = pLog ? pLog->GetFirstEvent() : nullptr; pEvent; pEvent = pLog->GetNextEvent())
        messages << pEvent->GetMessage();
    return messages;
}

// A one-character text holding U+0000. Failure messages replace it with "<NUL>", because
// qPrintable hands QtTest a C string that would end at the first NUL.
const QString kNul = QString(QChar(0));

// Each text must come back unchanged from every writer and reader: quotes, SQL fragments, embedded
// NULs, control characters, a character outside the Basic Multilingual Plane, and the placeholder
// forms that Qt's SQL layer binds.
QStringList HostileTexts()
{
    return {QStringLiteral("O'Brien"),
            QStringLiteral("'); DROP TABLE SystemInfo; --"),
            QStringLiteral("x', 'y'); INSERT INTO Events VALUES ('1','2','3','4','5'); --"),
            QStringLiteral("\"double\" and `back` quotes"),
            QStringLiteral("a") + kNul + QStringLiteral("b") + kNul,
            QStringLiteral("50% of $HOME; rm -rf /"),
            QStringLiteral("line\nbreak\r\nand\ttab"),
            QStringLiteral("Gr\u00fc\u00dfe \u2713 \U0001F4BE"),
            QStringLiteral("?, ?, :name, @p1")};
}

// Whether the thread of this process sleeps in the kernel ("S" in its
// /proc stat line), as a connection does between the tries of its busy
// wait; the state follows the command name, which is in parentheses.
bool IsSleeping(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name may itself contain ')' or blanks, so the state is found after the last ')'.
    // For "12 (a) b) S 1 ..." the text after the last ')' trims to "S 1 ...", which starts with
    // 'S'.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 1).trimmed().startsWith('S');
}

} // namespace

// QtTest runs the private slots in declaration order. Each slot whose name ends in _data supplies
// the rows for the slot of the same name, which then runs once per row.
class TestDaemonDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void schemaAndFiles();
    void unopenableFiles();
    void nameChangedWhileOpening();
    void eventStoredForm();
    void logging_data();
    void logging();
    void eventLogNewestFirst();
    void eventLogReadsEveryStoredForm_data();
    void eventLogReadsEveryStoredForm();
    void lastEventDate();
    void twoThreadsLoseNoRow();
    void busyConnectionWaits();
    void connectionBelongsToItsThread();
    void threadOpensItsOwnPair();
    void passwordForms();
    void rebuildPolicy();
    void copyRecords();
    void copyRecordsOfAnOlderTable();
    void failedWriteChangesNothing();
    void mailPortRange_data();
    void mailPortRange();
    void emailSettingsAndRules();
    void hostileTextsRoundTrip();
};

// Opens both databases under their fixed file names and compares sqlite_master with the exact
// schema text, including the untyped column lists. ORDER BY type DESC puts the "table" row before
// the "index" row.
void TestDaemonDatabase::schemaAndFiles()
{
    WorkDir work;
    {
        // The inner scope closes both connections before the file modes are checked and before the
        // files are opened again.
        std::unique_ptr<OxDatabase> pEvents = OpenEventsDatabase(QStringLiteral("schema-events"));
        std::unique_ptr<OxDatabase> pConfig = OpenConfigDatabase(QStringLiteral("schema-config"));
        QVERIFY(pEvents && pConfig);
        QCOMPARE(pEvents->GetFileName(), QStringLiteral("Ox_Events.db"));
        QCOMPARE(pConfig->GetFileName(), QStringLiteral("Ox_Config.db"));
        const QList<QStringList> events = Rows(pEvents.get(),
            QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type DESC, name"));
        QCOMPARE(events, (QList<QStringList>{
            {"table", "Events", "CREATE TABLE Events (Date, BoxSN, DriveManufacturer, DriveSN, Message)"},
            {"index", "EventsByDate", "CREATE INDEX EventsByDate ON Events (Date)"}}));
        const QList<QStringList> config = Rows(pConfig.get(),
            QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
        QCOMPARE(config, (QList<QStringList>{
            {"table", "CopyRecords",
             "CREATE TABLE CopyRecords (BoxSN, CopyID, SourceDrive, SourceSerial, SourceStart, DestinationDrive, "
             "DestinationSerial, DestinationStart, Amount, Taken)"},
            {"table", "NotifyEventInfo", "CREATE TABLE NotifyEventInfo (Name, Message, Schedule)"},
            {"table", "SystemInfo", "CREATE TABLE SystemInfo (Item, Value)"},
            {"table", "TrustedSources", "CREATE TABLE TrustedSources (Source, LastGood)"}}));
        // One row in each database, so that the reopen below can show that opening an existing
        // file keeps its rows.
        QVERIFY(InsertEvent(pEvents.get(), "A", "B", "C", "D"));
        QVERIFY(WriteRebuildPolicy(pConfig.get(), 1, "P"));
    }
    // Only the owner may read the password and the history.
    for (const char* pFile : {"Ox_Events.db", "Ox_Config.db"}) {
        struct stat st;
        // The mask 0777 drops the file-type bits from st_mode and keeps only the permission bits,
        // which must be read and write for the owner alone.
        QCOMPARE(::stat(pFile, &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    // Opening again keeps every row.
    std::unique_ptr<OxDatabase> pEvents = OpenEventsDatabase(QStringLiteral("schema-events"));
    std::unique_ptr<OxDatabase> pConfig = OpenConfigDatabase(QStringLiteral("schema-config"));
    QCOMPARE(Count(pEvents.get(), "Events"), 1);
    // The policy's two rows and the password row of a fresh file.
    QCOMPARE(Count(pConfig.get(), "SystemInfo"), 3);
}

// A directory under the events file's name, and a config file of 4096 'x' bytes that is not an
// SQLite file: both openers must return null instead of a connection that cannot be used.
void TestDaemonDatabase::unopenableFiles()
{
    WorkDir work;
    QVERIFY(QDir().mkdir(QStringLiteral("Ox_Events.db")));
    QVERIFY(!OpenEventsDatabase(QStringLiteral("bad-events")));
    QFile garbage(QStringLiteral("Ox_Config.db"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    QVERIFY(!OpenConfigDatabase(QStringLiteral("bad-config")));
}

// A helper thread renames a filled copy over the database file at a delay that grows from round to
// round, so the swap lands at every point of an open. Each connection that does not report itself
// replaced must then be able to insert.
void TestDaemonDatabase::nameChangedWhileOpening()
{
    // Another program puts a file under the name while a connection opens
    // it. A connection that takes itself for the file under the name must
    // be able to write to it: one that holds the file moved away and does
    // not know it would fail every write from then on.
    WorkDir work;
    const QString name = QStringLiteral("Ox_Events.db");
    const QByteArray path = QFile::encodeName(name);
    // Handshake with the replacer: 0 means idle, 1 means wait delayNs and then rename, 2 means the
    // rename is done.
    std::atomic<int> armed{0};
    std::atomic<long> delayNs{0};
    std::atomic<bool> done{false};
    std::thread replacer([&]() {
        // The thread spins on the clock instead of sleeping so that delays of a few microseconds
        // are honoured. It stays in the loop until done, taking every round that the main thread
        // arms.
        while (!done) {
            if (armed.load() != 1)
                continue;
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delayNs.load());
            while (std::chrono::steady_clock::now() < until) {
            }
            // On POSIX, rename swaps the file under the name in one step, so an open sees either
            // the old file or spare.db, never a half-written file.
            std::rename("spare.db", path.constData());
            armed = 2;
        }
    });
    // A database with a row: SQLite only finds out that it holds a file
    // moved away once it has something there to keep a journal for.
    {
        // Fills a template file through the normal opener and keeps its bytes, so that every copy
        // placed under the name already holds a row.
        std::unique_ptr<OxDatabase> pTemplate = OpenEventsDatabase(QStringLiteral("template"));
        QVERIFY(pTemplate && InsertEvent(pTemplate.get(), "A", "B", "C", "D"));
    }
    QFile templateFile(name);
    QVERIFY(templateFile.open(QIODevice::ReadOnly));
    const QByteArray filled = templateFile.readAll();
    QVERIFY(filled.size() > 0);
    // spare.db is consumed by each rename, so every round writes a fresh copy of the filled bytes
    // first.
    auto spare = [&filled]() {
        QFile file(QStringLiteral("spare.db"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(filled) == filled.size();
    };
    QVERIFY(spare());
    // Puts a filled copy under the name before timing, so the timed opens open the same kind of
    // file the rounds will.
    QVERIFY(std::rename("spare.db", path.constData()) == 0);

    // The time one open takes, so that the replacements land all over it.
    QElapsedTimer timer;
    timer.start();
    // Each returned connection is destroyed at the end of its statement, so the loop times 20
    // opens and closes.
    for (int i = 0; i < 20; ++i)
        QVERIFY(OxDatabase::Open(QStringLiteral("measure-%1").arg(i), name, true, 1000));
    // One open's time, stretched by half so the delays also reach past the end of an open, with at
    // least 1000 ns. For example, 20 opens taking 10,000,000 ns give 500,000 ns per open and a
    // span of 750,000 ns.
    const long spanNs = std::max<long>(timer.nsecsElapsed() / 20 * 3 / 2, 1000);

    constexpr int kRounds = 400;
    int blind = 0;
    int unopened = 0;
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(spare());
        // The delay grows linearly from 0 toward spanNs over the rounds. With a span of 750,000
        // ns, round 200 of 400 waits 375,000 ns.
        delayNs = spanNs * round / kRounds;
        armed = 1;
        std::unique_ptr<OxDatabase> pDB = OxDatabase::Open(QStringLiteral("round-%1").arg(round), name, true, 1000);
        // Waits until the rename has happened, so the insert below runs after the swap whatever
        // its timing.
        while (armed.load() != 2) {
        }
        // Resets to idle before the next round rewrites spare.db, so the replacer cannot rename a
        // copy that is half written.
        armed = 0;
        if (!pDB) {
            ++unopened;
            continue;
        }
        // A connection that knows it was replaced is let off. Any other must accept the insert,
        // and one that refuses counts as blind.
        if (!pDB->IsReplaced() && !pDB->Exec(QStringLiteral("INSERT INTO Events (Message) VALUES ('probe')")))
            ++blind;
    }
    done = true;
    replacer.join();
    QCOMPARE(blind, 0);
    QCOMPARE(unopened, 0);
}

// The box serial "AB" and the message "Hi" are stored as their character codes, "65, 66" and "72,
// 105", all as text. The drive fields stay empty and the date has the form "YYYY-MM-DD hh:mm:ss".
void TestDaemonDatabase::eventStoredForm()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("form"));
    std::unique_ptr<OxBox> pBox(OxObjectFactory::GetFactory()->CreateBox());
    pBox->SetSerialNumber(QStringLiteral("AB"));
    LogBoxEvent(pDB.get(), pBox.get(), QStringLiteral("Hi"));
    const QList<QStringList> rows = Rows(pDB.get(),
        QStringLiteral("SELECT Date, BoxSN, DriveManufacturer, DriveSN, Message, typeof(Date), "
                       "typeof(BoxSN), typeof(DriveSN), typeof(Message) FROM Events"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(rows[0][0]).hasMatch());
    // mid(1) leaves out the date, which depends on when the row was written and is checked by
    // pattern above.
    QCOMPARE(rows[0].mid(1), (QStringList{"65, 66", "", "", "72, 105", "text", "text", "text", "text"}));
}

// An empty row list means the call must write nothing. The rows show that plain texts containing
// "oxdaemon::" in any letter case are dropped, while the same words without the double colon, or a
// box event, are kept.
void TestDaemonDatabase::logging_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("row"); // box serial, manufacturer, drive serial; empty: no row

    const QStringList none;
    const QStringList plain{"", "", ""};
    const QStringList box{"BOX1", "", ""};
    // Drive and partition events both carry the box serial, the drive's model name as the
    // manufacturer, and the drive serial.
    const QStringList drive{"BOX1", "ACME Model 9", "DRV7"};
    QTest::newRow("text") << "text" << "Device 0/BOX1 found...\n" << plain;
    QTest::newRow("text, daemon diagnostic") << "text" << "OxDaemon::ScanForDevices()...\n" << none;
    QTest::newRow("text, diagnostic in lower case") << "text" << "in oxdaemon::updatesystemsnapshot" << none;
    QTest::newRow("text, mixed case") << "text" << "OXDAEMON::x" << none;
    QTest::newRow("text, without the colons") << "text" << "OxDaemon ScanForDevices" << plain;
    QTest::newRow("text, one colon") << "text" << "OxDaemon:x" << plain;
    QTest::newRow("box, diagnostic kept") << "box" << "OxDaemon::x\n" << box;
    QTest::newRow("drive") << "drive" << "HandleStatusChange/drives called....\n" << drive;
    QTest::newRow("partition") << "partition" << "  ... here's the new partition info.\n" << drive;
}

void TestDaemonDatabase::logging()
{
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(QStringList, row);

    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("logging"));
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxBox> pBox(pFactory->CreateBox());
    pBox->SetSerialNumber(QStringLiteral("BOX1"));
    OxPhysDrive* pDrive = pFactory->CreatePhysDrive(pBox.get());
    pDrive->SetModelName(QStringLiteral("ACME Model 9"));
    pDrive->SetSerialNumber(QStringLiteral("DRV7"));
    OxPhysPartition* pPartition = pFactory->CreatePhysPartition(pDrive);
    // The factory links a new drive to its box and a new partition to its drive. The logging
    // functions reach the serials through these links.
    QVERIFY(pDrive->GetBox() == pBox.get() && pPartition->GetDrive() == pDrive);

    if (function == QLatin1String("text"))
        LogText(pDB.get(), text);
    else if (function == QLatin1String("box"))
        LogBoxEvent(pDB.get(), pBox.get(), text);
    else if (function == QLatin1String("drive"))
        LogDriveEvent(pDB.get(), pDrive, text);
    else
        LogPartitionEvent(pDB.get(), pPartition, text);

    const QList<QStringList> rows =
        Rows(pDB.get(), QStringLiteral("SELECT BoxSN, DriveManufacturer, DriveSN, Message FROM Events"));
    if (row.isEmpty()) {
        QCOMPARE(rows.size(), 0);
        return;
    }
    QCOMPARE(rows.size(), 1);
    QStringList decoded;
    // Every stored column, the message included, is a code list, so each one is decoded before it
    // is compared.
    for (const QString& rValue : rows[0])
        decoded << CodeListToString(rValue);
    // The text is stored exactly, line feeds included.
    QCOMPARE(decoded, row + QStringList{text});
}

// An empty table gives no log at all. Reading 600 rows gives only the newest 501, newest first:
// event 599 down to event 99, since 599 - 500 = 99.
void TestDaemonDatabase::eventLogNewestFirst()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("log"));
    QVERIFY(!ReadEventLog(pDB.get()));

    // 600 rows, most of them within one second: the newest 501 come back,
    // newest first, however many share a date.
    QVERIFY(pDB->Exec(QStringLiteral("BEGIN")));
    // Most of the rows share one date, so their order in the log can only follow the order in
    // which they were inserted.
    for (int i = 0; i < 600; ++i)
        QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES (datetime('now','localtime'), '', '', '', ?)"),
                          {StringToCodeList(QStringLiteral("event %1").arg(i))}));
    QVERIFY(pDB->Exec(QStringLiteral("COMMIT")));
    std::unique_ptr<OxEventLog> pLog(ReadEventLog(pDB.get()));
    QVERIFY(pLog);
    const QStringList messages = Messages(pLog.get());
    QCOMPARE(messages.size(), 501);
    QCOMPARE(messages.first(), QStringLiteral("event 599"));
    QCOMPARE(messages.last(), QStringLiteral("event 99"));
    // Checks every position, not only the ends, so that no row is missing or out of order within a
    // shared date.
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(messages[i], QStringLiteral("event %1").arg(599 - i));

    // The date decides before the row order, and every field is decoded.
    QVERIFY(pDB->Exec(QStringLiteral("DELETE FROM Events")));
    // The later date is inserted first, so "late" coming first shows that the date decides before
    // the order of insertion.
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES ('2031-01-01 10:00:00', ?, ?, ?, ?)"),
                      {StringToCodeList("SN"), StringToCodeList("Maker"), StringToCodeList("D1"),
                       StringToCodeList("late")}));
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES ('2030-01-01 10:00:00', '', '', '', ?)"),
                      {StringToCodeList("early")}));
    pLog.reset(ReadEventLog(pDB.get()));
    QCOMPARE(Messages(pLog.get()), (QStringList{"late", "early"}));
    OxEvent* pFirst = pLog->GetFirstEvent();
    QCOMPARE(pFirst->GetDate(), QStringLiteral("2031-01-01 10:00:00"));
    QCOMPARE(pFirst->GetBoxSN(), QStringLiteral("SN"));
    QCOMPARE(pFirst->GetManufacturer(), QStringLiteral("Maker"));
    QCOMPARE(pFirst->GetDriveSN(), QStringLiteral("D1"));
}

// Each value is an SQL expression placed into the INSERT as it stands, covering texts with odd
// separators, non-ASCII characters, numbers, NULL and a blob.
void TestDaemonDatabase::eventLogReadsEveryStoredForm_data()
{
    // A value as the SQL of the row that stores it.
    QTest::addColumn<QString>("stored");
    QTest::newRow("the writers' form") << "'65, 66'";
    QTest::newRow("no blanks, empty pieces") << "',,65,,66,'";
    QTest::newRow("tab and line end") << "char(9) || '65' || char(10) || ', 66 '";
    QTest::newRow("blank that is not ASCII") << "char(160) || '65, 66'";
    QTest::newRow("digits that are not ASCII") << "char(65302, 65301) || ', 66'";
    QTest::newRow("six digits, too large, no number") << "'000065, 70000, x, 66'";
    QTest::newRow("a lone blank piece at the end") << "'65, '";
    QTest::newRow("an integer") << "65";
    QTest::newRow("a real") << "1.5";
    QTest::newRow("no value") << "NULL";
    QTest::newRow("bytes that are not UTF-8") << "X'FF2C36352CC0'";
}

void TestDaemonDatabase::eventLogReadsEveryStoredForm()
{
    // Whatever a row holds, the event log has the texts that the stored
    // values give when read as texts and decoded as code lists.
    QFETCH(QString, stored);
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("forms"));
    // The same expression fills all four coded columns. The fixed date makes this row the only one
    // and therefore the first in the log.
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES ('2030-01-01 10:00:00', %1, %1, %1, %1)").arg(stored)));
    QSqlQuery query(pDB->Connection());
    QVERIFY(query.exec(QStringLiteral("SELECT BoxSN, DriveManufacturer, DriveSN, Message FROM Events")));
    QVERIFY(query.next());
    QStringList expected;
    // The expected texts come from reading the stored values through Qt as text and decoding them,
    // so the log is held to the same reading path instead of to hard-coded results.
    for (int c = 0; c < 4; ++c)
        expected << CodeListToString(query.value(c).toString());
    std::unique_ptr<OxEventLog> pLog(ReadEventLog(pDB.get()));
    QVERIFY(pLog);
    OxEvent* pEvent = pLog->GetFirstEvent();
    QCOMPARE((QStringList{pEvent->GetBoxSN(), pEvent->GetManufacturer(), pEvent->GetDriveSN(), pEvent->GetMessage()}),
             expected);
}

// With no rows the result is an empty QString. The three "Hi" rows are inserted out of date order,
// so the answer must be the greatest date, 2030-05-03, and not the one inserted last.
void TestDaemonDatabase::lastEventDate()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("last"));
    QCOMPARE(GetLastEventDate(pDB.get(), QStringLiteral("Hi")), QString());
    for (const char* pDate : {"2030-05-01 10:00:00", "2030-05-03 10:00:00", "2030-05-02 10:00:00"})
        QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES (?, '', '', '', ?)"),
                          {QString::fromLatin1(pDate), StringToCodeList("Hi")}));
    // A later row whose message is "Hi " with a trailing blank must not count: the message has to
    // match exactly, and the "hi" lookup below shows that letter case matters as well.
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO Events VALUES ('2030-06-01 10:00:00', '', '', '', ?)"),
                      {StringToCodeList("Hi ")}));
    QCOMPARE(GetLastEventDate(pDB.get(), QStringLiteral("Hi")), QStringLiteral("2030-05-03 10:00:00"));
    QCOMPARE(GetLastEventDate(pDB.get(), QStringLiteral("hi")), QString());
}

void TestDaemonDatabase::twoThreadsLoseNoRow()
{
    WorkDir work;
    constexpr int kRows = 10000;
    std::atomic<int> failures{0};
    // Each writer opens its own connection under its own name inside its thread. A failed open
    // counts as all of that writer's rows lost, so the check of failures catches it.
    auto writer = [&failures](const QString& rName) {
        std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(rName);
        if (!pDB) {
            failures += kRows;
            return;
        }
        // What is tested is the locking between the two writers, not the
        // disk: without waiting for each commit to reach the platter the
        // test takes seconds instead of minutes.
        pDB->Exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (int i = 0; i < kRows; ++i) {
            if (!InsertEvent(pDB.get(), rName, QString(), QString(), QString::number(i)))
                ++failures;
        }
    };
    // Opened before the writers start, so the file and schema exist when they begin; this
    // connection does the counting afterwards.
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("counter"));
    std::unique_ptr<QThread> first(QThread::create(writer, QStringLiteral("first")));
    std::unique_ptr<QThread> second(QThread::create(writer, QStringLiteral("second")));
    first->start();
    second->start();
    QVERIFY(first->wait(GiveUpMs(600000)));
    QVERIFY(second->wait(GiveUpMs(600000)));
    QCOMPARE(failures.load(), 0);
    // 20,000 rows in all, none lost to a lock conflict between the two writers.
    QCOMPARE(Count(pDB.get(), "Events"), 2 * kRows);
    for (const char* pName : {"first", "second"}) {
        // BoxSN holds the writer's name as a code list, so the filter compares against the encoded
        // name. Counting distinct messages checks that each of 0..9999 arrived once.
        const QList<QStringList> rows = Rows(pDB.get(),
            QStringLiteral("SELECT COUNT(DISTINCT Message) FROM Events WHERE BoxSN='%1'")
                .arg(StringToCodeList(QString::fromLatin1(pName))));
        QCOMPARE(rows.value(0).value(0).toInt(), kRows);
    }
}

// The holder takes the write lock with BEGIN IMMEDIATE and keeps it while a second connection in
// another thread tries to insert.
void TestDaemonDatabase::busyConnectionWaits()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pHolder = OpenEventsDatabase(QStringLiteral("holder"));
    QVERIFY(pHolder->Exec(QStringLiteral("BEGIN IMMEDIATE")));
    std::atomic<bool> bWritten{false};
    std::atomic<bool> bDone{false};
    std::atomic<pid_t> writerThread{0};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("waiter"));
        // Set only after the open, so a sleep seen from then on belongs to the insert or later.
        writerThread = gettid();
        bWritten = pDB && InsertEvent(pDB.get(), QString(), QString(), QString(), QStringLiteral("late"));
        bDone = true;
    }));
    writer->start();
    // The writer waits on the lock rather than failing at once: it has come
    // to its insert and sleeps there (a writer that failed would be done).
    // Looked at once a turn, since the busy wait sleeps and wakes by turns.
    QVERIFY(QTest::qWaitFor([&]() { return bDone || (writerThread != 0 && IsSleeping(writerThread)); },
                            GiveUpMs(30000)));
    // The writer must still be waiting: a done writer at this point would mean its insert gave up
    // while the lock was held.
    QVERIFY(!bDone);
    // Releasing the lock lets the waiting insert go through. The count of 1 shows that it wrote
    // its row after the wait.
    QVERIFY(pHolder->Exec(QStringLiteral("COMMIT")));
    QVERIFY(writer->wait(GiveUpMs(30000)));
    QVERIFY(bWritten);
    QCOMPARE(Count(pHolder.get(), "Events"), 1);
}

void TestDaemonDatabase::connectionBelongsToItsThread()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("owned"));
    QVERIFY(pDB->IsUsableHere());
    // Both flags start true and the test expects false, so a thread body that never ran cannot
    // pass.
    bool bInserted = true;
    bool bUsable = true;
    std::unique_ptr<QThread> other(QThread::create([&] {
        bUsable = pDB->IsUsableHere();
        bInserted = InsertEvent(pDB.get(), QString(), QString(), QString(), QStringLiteral("x"));
    }));
    other->start();
    QVERIFY(other->wait(GiveUpMs(30000)));
    QVERIFY(!bUsable);
    QVERIFY(!bInserted);
    // No row may reach the table from the wrong thread.
    QCOMPARE(Count(pDB.get(), "Events"), 0);
}

// The pair is opened inside the monitor thread and used there. Afterwards the main thread can
// still read its names, but cannot use its connections.
void TestDaemonDatabase::threadOpensItsOwnPair()
{
    WorkDir work;
    OxDatabasePair pair;
    bool bWritten = false;
    bool bRead = false;
    std::unique_ptr<QThread> monitor(QThread::create([&] {
        pair.Open(QStringLiteral("monitor-events"), QStringLiteral("monitor-config"));
        if (!pair.GetEventsDB() || !pair.GetConfigDB())
            return;
        bWritten = InsertEvent(pair.GetEventsDB(), QString(), QString(), QString(), QStringLiteral("polled"));
        // Starts at 2 so that policy == 1 proves the value was really read back, not left as it
        // was.
        int policy = 2;
        QString program;
        bRead = WriteRebuildPolicy(pair.GetConfigDB(), 1, QStringLiteral("P"))
            && ReadRebuildPolicy(pair.GetConfigDB(), policy, program) && policy == 1;
    }));
    monitor->start();
    QVERIFY(monitor->wait(GiveUpMs(30000)));
    QVERIFY(bWritten);
    QVERIFY(bRead);
    QCOMPARE(pair.GetEventsDB()->GetConnectionName(), QStringLiteral("monitor-events"));
    QCOMPARE(pair.GetConfigDB()->GetFileName(), QStringLiteral("Ox_Config.db"));
    // Not this thread's connections.
    QVERIFY(!pair.GetEventsDB()->IsUsableHere());
    QVERIFY(!InsertEvent(pair.GetEventsDB(), QString(), QString(), QString(), QStringLiteral("wrong thread")));

    // A file that cannot be opened leaves its side null.
    std::unique_ptr<QThread> failing(QThread::create([&] {
        // Closed and reopened inside one thread. A directory put under the config file's name
        // makes only the config side fail to open, while the events side opens normally.
        pair.Close();
        QFile::remove(QStringLiteral("Ox_Config.db"));
        QDir().mkdir(QStringLiteral("Ox_Config.db"));
        pair.Open(QStringLiteral("monitor-events"), QStringLiteral("monitor-config"));
        // bWritten is reused here to carry the thread's result out.
        bWritten = pair.GetEventsDB() && !pair.GetConfigDB();
        pair.Close();
    }));
    failing->start();
    QVERIFY(failing->wait(GiveUpMs(30000)));
    QVERIFY(bWritten);
}

void TestDaemonDatabase::passwordForms()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("password"));
    const QString def = QStringLiteral("dflt5");
    QString password;
    bool bDefault = false;

    // No row, then an empty value: the default.
    QVERIFY(ReadPassword(pDB.get(), password, def, &bDefault));
    QCOMPARE(password, def);
    QVERIFY(bDefault);
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO SystemInfo VALUES ('Password', '')")));
    QVERIFY(ReadPassword(pDB.get(), password, def, &bDefault));
    QCOMPARE(password, def);
    QVERIFY(bDefault);

    // Values stored before hashing: a code list, and plain text typed in by
    // hand; the last row wins.
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO SystemInfo VALUES ('Password', '115, 101, 99, 114, 101, 116')")));
    QVERIFY(ReadPassword(pDB.get(), password, def, &bDefault));
    QCOMPARE(password, QStringLiteral("secret"));
    QVERIFY(!bDefault);
    QVERIFY(OxPassword::Matches(password, QStringLiteral("secret")));
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO SystemInfo VALUES ('Password', 'handtyped')")));
    // The flag pointer is optional; this call passes none.
    QVERIFY(ReadPassword(pDB.get(), password, def));
    QCOMPARE(password, QStringLiteral("handtyped"));

    // A change replaces them all by one salted hash.
    QVERIFY(WritePassword(pDB.get(), QStringLiteral("n3wPass")));
    QCOMPARE(Count(pDB.get(), "SystemInfo"), 1);
    const QString stored = Item(pDB.get(), QStringLiteral("Password"));
    // The stored record holds neither the plain password, nor commas, nor the password's code
    // list, so no older form could give the password away.
    QVERIFY2(stored.startsWith(QLatin1String("pbkdf2-sha256:")), qPrintable(stored));
    QVERIFY(!stored.contains(QLatin1String("n3wPass")));
    QVERIFY(!stored.contains(QLatin1Char(',')));
    QVERIFY(!stored.contains(StringToCodeList(QStringLiteral("n3wPass"))));
    QVERIFY(ReadPassword(pDB.get(), password, def));
    // ReadPassword returns the stored record itself; checking a typed password against it is the
    // job of OxPassword::Matches.
    QCOMPARE(password, stored);
    QVERIFY(OxPassword::Matches(password, QStringLiteral("n3wPass")));
    // Letter case matters, and the default password does not match a stored hash.
    QVERIFY(!OxPassword::Matches(password, QStringLiteral("n3wpass")));
    QVERIFY(!OxPassword::Matches(password, def));
    // The same password hashes differently each time (a fresh salt).
    QVERIFY(OxPassword::Make(QStringLiteral("n3wPass")) != stored);

    // A record that does not parse matches nothing, not even its own text.
    for (const QString& rBroken : {QStringLiteral("pbkdf2-sha256:"), QStringLiteral("pbkdf2-sha256:0:AA==:AA=="),
                                   QStringLiteral("pbkdf2-sha256:999999999:AA==:AA=="),
                                   QStringLiteral("pbkdf2-sha256:10:!!:AA==")})
        QVERIFY2(!OxPassword::Matches(rBroken, rBroken), qPrintable(rBroken));

    // A lookup that cannot run reports failure; it never hands out the
    // default in place of a stored password.
    QVERIFY(pDB->Exec(QStringLiteral("DROP TABLE SystemInfo")));
    // With the table gone the read must fail instead of giving the default, which would let the
    // default open a box whose password is set.
    QVERIFY(!ReadPassword(pDB.get(), password, def));
}

void TestDaemonDatabase::rebuildPolicy()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("policy"));
    int policy = 2;
    QString program = QStringLiteral("kept");
    // A fresh file has no policy rows: the read succeeds and leaves both outputs as the caller set
    // them.
    QVERIFY(ReadRebuildPolicy(pDB.get(), policy, program));
    QCOMPARE(policy, 2);
    QCOMPARE(program, QStringLiteral("kept"));

    QVERIFY(WriteRebuildPolicy(pDB.get(), 1, QStringLiteral("AB")));
    // The policy is stored as the text "1" and the program as a code list, after the empty
    // password row of a fresh file.
    QCOMPARE(Rows(pDB.get(), QStringLiteral("SELECT Item, Value, typeof(Value) FROM SystemInfo ORDER BY rowid")),
             (QList<QStringList>{{"Password", "", "text"}, {"RebuildPolicy", "1", "text"},
                                 {"NotifyProgram", "65, 66", "text"}}));
    QVERIFY(ReadRebuildPolicy(pDB.get(), policy, program));
    QCOMPARE(policy, 1);
    QCOMPARE(program, QStringLiteral("AB"));

    // Writing again keeps one row per item; a value that is no number is 0.
    QVERIFY(WriteRebuildPolicy(pDB.get(), 0, QString()));
    // Password plus the two policy rows: the second write replaced its rows instead of adding
    // more.
    QCOMPARE(Count(pDB.get(), "SystemInfo"), 3);
    QVERIFY(pDB->Exec(QStringLiteral("UPDATE SystemInfo SET Value='x' WHERE Item='RebuildPolicy'")));
    // Reset to "kept" so that the empty result proves the empty program was read back.
    program = QStringLiteral("kept");
    QVERIFY(ReadRebuildPolicy(pDB.get(), policy, program));
    QCOMPARE(policy, 0);
    QCOMPARE(program, QString());
}

void TestDaemonDatabase::copyRecords()
{
    // One record per box, replaced by the next copy's and forgotten by a
    // start; read back by a connection opened later, as after a restart.
    WorkDir work;
    // The source serial is SQL text that must be stored as data. The destination start lies above
    // the 32-bit range, so the round trip also checks 64-bit values.
    OxCopyIdentity::Record first;
    first.uiCopyID = 32;
    first.iSourceDrive = 0;
    first.SourceSerial = QStringLiteral("SRC'; DROP TABLE CopyRecords; --");
    first.uiSourceStart = 0;
    first.iDestinationDrive = 1;
    first.DestinationSerial = QStringLiteral("NEW1");
    first.uiDestinationStart = Q_UINT64_C(0xFFFFFFFFFFFF);
    first.uiAmount = Q_UINT64_C(262144000) * 2;
    // Differs from first only in the destination serial and the taken flag, so equality below
    // shows the later record replaced the earlier one.
    OxCopyIdentity::Record second = first;
    second.DestinationSerial = QStringLiteral("NEW2");
    second.bTaken = true;
    {
        std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("copies"));
        QHash<QString, OxCopyIdentity::Record> records;
        QVERIFY(ReadCopyRecords(pDB.get(), records));
        QVERIFY(records.isEmpty());
        QVERIFY(WriteCopyRecord(pDB.get(), QStringLiteral("BOX-A"), &first));
        QVERIFY(WriteCopyRecord(pDB.get(), QStringLiteral("BOX-B"), &first));
        QVERIFY(WriteCopyRecord(pDB.get(), QStringLiteral("BOX-A"), &second));
        // A null record deletes the box's record. Together with BOX-A's replacement this leaves
        // one row.
        QVERIFY(WriteCopyRecord(pDB.get(), QStringLiteral("BOX-B"), nullptr));
        QCOMPARE(Count(pDB.get(), "CopyRecords"), 1);
    }
    // A new connection name on the same file, so the records come from disk and not from anything
    // the first connection kept.
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("copies-again"));
    QHash<QString, OxCopyIdentity::Record> records;
    QVERIFY(ReadCopyRecords(pDB.get(), records));
    QCOMPARE(records.keys(), QList<QString>{QStringLiteral("BOX-A")});
    QVERIFY(records.value(QStringLiteral("BOX-A")) == second);
}

void TestDaemonDatabase::copyRecordsOfAnOlderTable()
{
    // A table made before a record said whether the chip took its copy:
    // its record reads as not taken, so no "done" finishes its half.
    WorkDir work;
    {
        std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("older"));
        // Recreates the table without its Taken column, as an older file has it.
        QVERIFY(pDB->Exec(QStringLiteral("DROP TABLE CopyRecords")));
        QVERIFY(pDB->Exec(QStringLiteral("CREATE TABLE CopyRecords (BoxSN, CopyID, SourceDrive, SourceSerial, "
                                         "SourceStart, DestinationDrive, DestinationSerial, DestinationStart, Amount)")));
        QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO CopyRecords VALUES ('BOX-A', 32, 0, 'S0', 0, 1, 'S1', 0, 100)")));
    }
    // Opening this file must neither fail nor lose the row, and reading must cope with the missing
    // column.
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("older-again"));
    QHash<QString, OxCopyIdentity::Record> records;
    QVERIFY(ReadCopyRecords(pDB.get(), records));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.value(QStringLiteral("BOX-A")).DestinationSerial, QStringLiteral("S1"));
    QVERIFY(!records.value(QStringLiteral("BOX-A")).bTaken);
}

// Triggers make chosen inserts abort partway through a write. Each write must then leave every row
// as it was before the write began.
void TestDaemonDatabase::failedWriteChangesNothing()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("failing"));
    QVERIFY(WriteRebuildPolicy(pDB.get(), 1, QStringLiteral("AB")));
    OxEmailNotifyCmd settings;
    settings.SetSMTPServer(QStringLiteral("mail.example.org"));
    settings.SetToAddress(QStringLiteral("ops@example.org"));
    settings.AddDefaultEvents();
    QVERIFY(WriteEmailSettings(pDB.get(), settings));

    // The last INSERT of each write fails: nothing of the write stays.
    QVERIFY(pDB->Exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON SystemInfo WHEN NEW.Item IN ('NotifyProgram', 'EmailCCAddress') "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // The NotifyProgram insert is refused, so the RebuildPolicy row written before it in the same
    // write must be rolled back.
    QVERIFY(!WriteRebuildPolicy(pDB.get(), 2, QStringLiteral("CD")));
    settings.SetSMTPServer(QStringLiteral("other.example.org"));
    QVERIFY(!WriteEmailSettings(pDB.get(), settings));

    QCOMPARE(Item(pDB.get(), "RebuildPolicy"), QStringLiteral("1"));
    QCOMPARE(Item(pDB.get(), "NotifyProgram"), QStringLiteral("65, 66"));
    QCOMPARE(Item(pDB.get(), "SMTP_Server"), QStringLiteral("mail.example.org"));
    QCOMPARE(Item(pDB.get(), "EmailCCAddress"), QString(""));

    // A rule that cannot be stored fails the whole e-mail write as well.
    QVERIFY(pDB->Exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(pDB->Exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON NotifyEventInfo WHEN NEW.Name = 'Drive Unplugged' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(!WriteEmailSettings(pDB.get(), settings));
    QCOMPARE(Item(pDB.get(), "SMTP_Server"), QStringLiteral("mail.example.org"));
    // Twelve rules from the default set of the first write: the refused rule did not leave the
    // table half rewritten.
    QCOMPARE(Count(pDB.get(), "NotifyEventInfo"), 12);
}

void TestDaemonDatabase::mailPortRange_data()
{
    QTest::addColumn<uint>("port");
    QTest::addColumn<bool>("stored");
    // 0 and anything above 65535 cannot be a TCP port, so the write must be refused.
    QTest::newRow("0") << 0u << false;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("25") << 25u << true;
    QTest::newRow("65535") << 65535u << true;
    QTest::newRow("65536") << 65536u << false;
    QTest::newRow("4294967295") << 4294967295u << false;
}

void TestDaemonDatabase::mailPortRange()
{
    QFETCH(uint, port);
    QFETCH(bool, stored);
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("port"));
    OxEmailNotifyCmd settings;
    settings.SetSMTPPort(port);
    settings.SetFromAddress(QStringLiteral("daemon@example.org"));
    QCOMPARE(WriteEmailSettings(pDB.get(), settings), stored);
    QString server, from, to, cc;
    int readPort = 0;
    ReadSmtpSettings(pDB.get(), server, readPort, from, to, cc);
    // A refused write leaves no rows, so the reader falls back to port 25 and an empty sender.
    QCOMPARE(readPort, stored ? int(port) : 25);
    QCOMPARE(from, stored ? QStringLiteral("daemon@example.org") : QString());
    // With the password row of a fresh file.
    QCOMPARE(Count(pDB.get(), "SystemInfo"), stored ? 6 : 1);
}

void TestDaemonDatabase::emailSettingsAndRules()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pDB = OpenConfigDatabase(QStringLiteral("mail"));

    // A fresh database: the twelve default rules, stored at once with the
    // settings read so far.
    OxEmailNotifyCmd first;
    // The read also writes the defaults at once: twelve rules, and the settings rows in the order
    // shown, with the port as 25.
    QVERIFY(ReadEmailSettings(pDB.get(), first));
    QCOMPARE(first.GetEventCount(), uint(NumDefaultNotifyEvents));
    QCOMPARE(first.GetSMTPPort(), 25u);
    QCOMPARE(first.GetSMTPServer(), QString());
    QCOMPARE(Count(pDB.get(), "NotifyEventInfo"), 12);
    QCOMPARE(Rows(pDB.get(), QStringLiteral("SELECT Item, Value FROM SystemInfo ORDER BY rowid")),
             (QList<QStringList>{{"Password", ""}, {"SMTP_Server", ""}, {"SMTP_PortNum", "25"}, {"EmailFromAddress", ""},
                                 {"EmailToAddress", ""}, {"EmailCCAddress", ""}}));
    const QList<QStringList> rules =
        Rows(pDB.get(), QStringLiteral("SELECT Name, Message, Schedule, typeof(Schedule) FROM NotifyEventInfo ORDER BY rowid"));
    // A rule row holds the event's name text, its message and its schedule, with the schedule
    // stored as text.
    QCOMPARE(rules.first(), (QStringList{NotifyEventText(DefaultNotifyEvents[0].iEventType),
                                         QString::fromLatin1(DefaultNotifyEvents[0].pMessage),
                                         QString::number(DefaultNotifyEvents[0].iSchedule), "text"}));

    // Read and stored again: still one row per item and per event.
    OxEmailNotifyCmd second;
    QVERIFY(ReadEmailSettings(pDB.get(), second));
    QCOMPARE(second.GetEventCount(), uint(NumDefaultNotifyEvents));
    QVERIFY(WriteEmailSettings(pDB.get(), second));
    QCOMPARE(Count(pDB.get(), "NotifyEventInfo"), 12);
    // Reading and writing again keeps one row for each setting and each rule.
    QCOMPARE(Count(pDB.get(), "SystemInfo"), 6);

    // Two rows for one event: both readers take the later one.
    const QString unplugged = NotifyEventText(EventDriveUnplugged);
    QVERIFY(pDB->Exec(QStringLiteral("DELETE FROM NotifyEventInfo")));
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO NotifyEventInfo VALUES (?, 'old', '1')"), {unplugged}));
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO NotifyEventInfo VALUES (?, 'new', '3')"), {unplugged}));
    QVERIFY(pDB->Exec(QStringLiteral("INSERT INTO NotifyEventInfo VALUES ('No Such Event', 'odd', '2')")));
    OxEmailNotifyCmd third;
    QVERIFY(ReadEmailSettings(pDB.get(), third));
    // Two rows for Drive Unplugged count once, plus the rule of the unknown name.
    QCOMPARE(third.GetEventCount(), 2u);
    OxNotifyEvent* pRule = third.FindEventByType(EventDriveUnplugged);
    QVERIFY(pRule);
    QCOMPARE(pRule->GetMessage(), QStringLiteral("new"));
    QCOMPARE(pRule->GetSchedule(), 3);
    QString message;
    int schedule = -1;
    QVERIFY(ReadNotifyRule(pDB.get(), EventDriveUnplugged, message, schedule));
    QCOMPARE(message, QStringLiteral("new"));
    QCOMPARE(schedule, 3);
    message = QStringLiteral("unchanged");
    // A missing rule returns false and leaves the outputs as they were.
    QVERIFY(!ReadNotifyRule(pDB.get(), EventBoxAdded, message, schedule));
    QCOMPARE(message, QStringLiteral("unchanged"));

    // The rule of no event is read as event 25 and never written back.
    QVERIFY(third.FindEventByType(EventUnknown));
    QVERIFY(WriteEmailSettings(pDB.get(), third));
    // The unknown name's row stays where it was, first by rowid, and Drive Unplugged is written
    // once after it, so its older duplicate is gone.
    QCOMPARE(Rows(pDB.get(), QStringLiteral("SELECT Name, Message, Schedule FROM NotifyEventInfo ORDER BY rowid")),
             (QList<QStringList>{{"No Such Event", "odd", "2"}, {unplugged, "new", "3"}}));

    // A port that is no number reads as 25.
    QVERIFY(pDB->Exec(QStringLiteral("UPDATE SystemInfo SET Value='abc' WHERE Item='SMTP_PortNum'")));
    QString server = QStringLiteral("s"), from, to, cc;
    int port = 0;
    ReadSmtpSettings(pDB.get(), server, port, from, to, cc);
    QCOMPARE(port, 25);
    // The outputs are overwritten even where the stored value is empty, so the preset "s" becomes
    // the empty text.
    QCOMPARE(server, QString());
}

void TestDaemonDatabase::hostileTextsRoundTrip()
{
    WorkDir work;
    std::unique_ptr<OxDatabase> pEvents = OpenEventsDatabase(QStringLiteral("hostile-events"));
    std::unique_ptr<OxDatabase> pConfig = OpenConfigDatabase(QStringLiteral("hostile-config"));
    const QStringList texts = HostileTexts();
    for (const QString& rText : texts) {
        // The failure message text, with NULs shown as "<NUL>" so that qPrintable does not cut the
        // message short.
        const QString context = QString(rText).replace(kNul, QStringLiteral("<NUL>"));

        OxEmailNotifyCmd settings;
        settings.SetSMTPServer(rText);
        settings.SetFromAddress(rText + QStringLiteral("from"));
        settings.SetToAddress(rText + QStringLiteral("to"));
        settings.SetCCAddress(rText + QStringLiteral("cc"));
        settings.AddEvent(new OxNotifyEvent(EventDriveUnplugged, rText, ScheduleEveryTime));
        QVERIFY2(WriteEmailSettings(pConfig.get(), settings), qPrintable(context));
        QVERIFY2(WriteRebuildPolicy(pConfig.get(), 1, rText), qPrintable(context));
        QVERIFY2(WritePassword(pConfig.get(), rText + QStringLiteral("pass")), qPrintable(context));
        QVERIFY2(InsertEvent(pEvents.get(), rText, rText, rText, rText), qPrintable(context));

        OxEmailNotifyCmd back;
        QVERIFY(ReadEmailSettings(pConfig.get(), back));
        QCOMPARE(back.GetSMTPServer(), rText);
        QCOMPARE(back.GetFromAddress(), rText + QStringLiteral("from"));
        QCOMPARE(back.GetToAddress(), rText + QStringLiteral("to"));
        QCOMPARE(back.GetCCAddress(), rText + QStringLiteral("cc"));
        QCOMPARE(back.GetEventCount(), 1u);
        QCOMPARE(back.GetEvent(0)->GetMessage(), rText);
        QString message;
        int schedule = 0;
        QVERIFY(ReadNotifyRule(pConfig.get(), EventDriveUnplugged, message, schedule));
        QCOMPARE(message, rText);
        int policy = 0;
        QString program;
        QVERIFY(ReadRebuildPolicy(pConfig.get(), policy, program));
        QCOMPARE(program, rText);
        QString password;
        QVERIFY(ReadPassword(pConfig.get(), password, QStringLiteral("dflt5")));
        QVERIFY2(OxPassword::Matches(password, rText + QStringLiteral("pass")), qPrintable(context));
        // A non-empty date shows that the lookup matched this text exactly as it was stored.
        QCOMPARE(GetLastEventDate(pEvents.get(), rText).isEmpty(), false);
        std::unique_ptr<OxEventLog> pLog(ReadEventLog(pEvents.get()));
        OxEvent* pNewest = pLog ? pLog->GetFirstEvent() : nullptr;
        QVERIFY(pNewest);
        // The newest entry is the row just inserted, even when several rows share one date.
        QCOMPARE(pNewest->GetMessage(), rText);
        QCOMPARE(pNewest->GetBoxSN(), rText);
        QCOMPARE(pNewest->GetManufacturer(), rText);
        QCOMPARE(pNewest->GetDriveSN(), rText);
    }
    // Nothing but the writes themselves added rows, and every table is there.
    QCOMPARE(Count(pConfig.get(), "SystemInfo"), 8);
    // The single Drive Unplugged rule was replaced on each pass.
    QCOMPARE(Count(pConfig.get(), "NotifyEventInfo"), 1);
    // One event row per hostile text.
    QCOMPARE(Count(pEvents.get(), "Events"), texts.size());
}

// Runs the tests with a QCoreApplication and no GUI, as the daemon itself runs.
QTEST_GUILESS_MAIN(TestDaemonDatabase)
#include "tst_daemon_database.moc"
