// The daemon object's settings: the option walk of the service body, the
// password rules, the policy and program stores, the e-mail settings and the
// event log through the daemon, and the service names it derives.
#include <QtTest>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <vector>

#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "OxDaemon.h"
#include "OxDaemonOptions.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxPassword.h"
#include "OxService.h"
#include "OxServiceUnit.h"

namespace {

// The daemon with the main thread's two connections open, as its body
// leaves them.
class TestDaemon : public OxDaemon
{
public:
    // Opens the events and configuration connections under fixed connection names and keeps them
    // in the daemon's own pointers. It is true only when both opened. Each test constructs a
    // WorkDir first, and passwordLookupReopens deletes Ox_Config.db from the current folder, so
    // the database files land in that test's temporary folder.
    bool OpenDatabases()
    {
        pEventsDB = OpenEventsDatabase(QStringLiteral("daemon-events"));
        pConfigDB = OpenConfigDatabase(QStringLiteral("daemon-config"));
        return pEventsDB && pConfigDB;
    }
    // What a client's check compares: the password looked up, against the
    // text as the hashing threads take it; 1, 0, or -1 when the lookup
    // failed.
    int CheckPassword(const QString& rText)
    {
        // LookUpPassword fills this with the stored form. Any negative result counts as a failed
        // lookup and gives -1 before any comparison.
        QString stored;
        if (LookUpPassword(stored) < 0)
            return -1;
        return OxPassword::Accepts(stored, rText) ? 1 : 0;
    }
};

// An OxService whose only purpose is to be constructed with a given name, so that GetUnitName can
// be tested. The second constructor argument is empty and run does nothing.
class NamedService : public OxService
{
public:
    explicit NamedService(const QString& rName) : OxService(rName, QString()) {}

protected:
    int run(int&, char**) override { return 0; }
};

// Runs rSql on the database's own connection and returns the first column of the first row as an
// int. It gives -1 when the query fails or yields no row, so a dropped table reads as -1 rather
// than 0.
int Count(OxDatabase* pDB, const QString& rSql)
{
    QSqlQuery query(pDB->Connection());
    return query.exec(rSql) && query.next() ? query.value(0).toInt() : -1;
}

QString Item(OxDatabase* pDB, const QString& rItem)
{
    QSqlQuery query(pDB->Connection());
    query.prepare(QStringLiteral("SELECT Value FROM SystemInfo WHERE Item=?"));
    query.addBindValue(rItem);
    return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

// Moves the process into a fresh temporary folder for one test and moves it back afterwards. Dir
// is declared before Old, so it exists before the constructor body reads its path. The destructor
// body restores the old folder before the members are destroyed, so the process has left the
// folder before QTemporaryDir removes it.
class WorkDir
{
public:
    WorkDir() : Old(QDir::currentPath()) { QDir::setCurrent(Dir.path()); }
    ~WorkDir() { QDir::setCurrent(Old); }

private:
    QTemporaryDir Dir;
    QString Old;
};

} // namespace

class TestDaemonSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void options_data();
    void options();
    void optionWarnings_data();
    void optionWarnings();
    void passwordRules();
    void passwordLookupReopens();
    void policyAndProgram();
    void emailSettingsAndEventLog();
    void unitName_data();
    void unitName();
    void execStartWords_data();
    void execStartWords();
    void unitWorkingFolder();
};

// The devices column is what the daemon reports after the body's step, which calls
// SetNumDevicesToScan only when the option was given. It stays at 30 when the option is absent or
// outside 0..280. A word that does not parse, or is missing, still counts as given and sets 0. A
// polling or skip value of -1 means the option was absent or its value was -1. An unparsable
// polling or skip value gives 0.
void TestDaemonSettings::options_data()
{
    QTest::addColumn<QStringList>("arguments"); // the program name first
    QTest::addColumn<quint32>("devices");        // what the daemon then probes
    QTest::addColumn<int>("polling");
    QTest::addColumn<int>("skip");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("hlba");

    const QString p = QStringLiteral("quenvar-daemon");
    QTest::newRow("no option") << QStringList{p} << 30u << -1 << -1 << false << false;
    QTest::newRow("8 devices") << QStringList{p, "-num-devices-to-scan", "8"} << 8u << -1 << -1 << false << false;
    QTest::newRow("280 devices") << QStringList{p, "-num-devices-to-scan", "280"} << 280u << -1 << -1 << false << false;
    QTest::newRow("281 devices ignored") << QStringList{p, "-num-devices-to-scan", "281"} << 30u << -1 << -1 << false << false;
    QTest::newRow("300 devices ignored") << QStringList{p, "-num-devices-to-scan", "300"} << 30u << -1 << -1 << false << false;
    QTest::newRow("devices not a number") << QStringList{p, "-num-devices-to-scan", "many"} << 0u << -1 << -1 << false << false;
    QTest::newRow("devices negative") << QStringList{p, "-num-devices-to-scan", "-5"} << 0u << -1 << -1 << false << false;
    QTest::newRow("devices as last argument") << QStringList{p, "-num-devices-to-scan"} << 0u << -1 << -1 << false << false;
    QTest::newRow("polling 500") << QStringList{p, "-polling-time", "500"} << 30u << 500 << -1 << false << false;
    QTest::newRow("polling 0") << QStringList{p, "-polling-time", "0"} << 30u << 0 << -1 << false << false;
    QTest::newRow("polling -5") << QStringList{p, "-polling-time", "-5"} << 30u << -5 << -1 << false << false;
    // The word that failed as a value is read again as an option, so debug is on while polling is
    // 0.
    QTest::newRow("polling then an option") << QStringList{p, "-polling-time", "-show-debug"} << 30u << 0 << -1 << true << false;
    QTest::newRow("polling as last argument") << QStringList{p, "-use-HLBA", "-polling-time"} << 30u << 0 << -1 << false << true;
    QTest::newRow("skip 0") << QStringList{p, "-num-skip-cycles", "0"} << 30u << -1 << 0 << false << false;
    QTest::newRow("skip -1") << QStringList{p, "-num-skip-cycles", "-1"} << 30u << -1 << -1 << false << false;
    QTest::newRow("skip not a number") << QStringList{p, "-num-skip-cycles", "x"} << 30u << -1 << 0 << false << false;
    // Option names match only exactly, in case and without surrounding blanks, so every word here
    // is ignored.
    QTest::newRow("other capitals") << QStringList{p, "-Show-debug", "-use-hlba", "-Polling-time", "9"} << 30u << -1 << -1 << false << false;
    QTest::newRow("blanks around") << QStringList{p, " -show-debug", "-use-HLBA "} << 30u << -1 << -1 << false << false;
    // The first option's value fails, that word is then read as the option again, and its value 9
    // is what sticks.
    QTest::newRow("value that is an option name")
        << QStringList{p, "-num-devices-to-scan", "-num-devices-to-scan", "9"} << 9u << -1 << -1 << false << false;
    // The walk starts at argv[0], so a program name spelled like an option takes effect.
    QTest::newRow("program name compared too") << QStringList{"-show-debug"} << 30u << -1 << -1 << true << false;
    QTest::newRow("all of them")
        << QStringList{p, "-show-debug", "-num-skip-cycles", "3", "-use-HLBA", "-polling-time", "250",
                       "-num-devices-to-scan", "2"}
        << 2u << 250 << 3 << true << true;
}

void TestDaemonSettings::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(quint32, devices);
    QFETCH(int, polling);
    QFETCH(int, skip);
    QFETCH(bool, debug);
    QFETCH(bool, hlba);

    // The QByteArrays own the bytes that argv points into. Both vectors are filled completely
    // before Parse and never grow afterwards, so the pointers stay valid. The trailing nullptr
    // mirrors main's argv and is not counted in argc.
    std::vector<QByteArray> texts;
    for (const QString& rArgument : arguments)
        texts.push_back(rArgument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& rText : texts)
        argv.push_back(rText.data());
    argv.push_back(nullptr);

    const OxDaemonOptions options = OxDaemonOptions::Parse(int(texts.size()), argv.data());
    TestDaemon daemon;
    // Only a given option reaches the setter. The setter itself decides whether an out-of-range
    // count is kept, which is how 281 yields 30.
    if (options.bNumDevicesGiven)
        daemon.SetNumDevicesToScan(options.uiNumDevicesToScan);
    QCOMPARE(daemon.GetNumDevicesToScan(), devices);
    QCOMPARE(options.iPollingTime, polling);
    QCOMPARE(options.iSkipCycles, skip);
    QCOMPARE(options.bShowDebug, debug);
    QCOMPARE(options.bUseHLBA, hlba);
}

// Each entry of named must be contained in the warning at the same position, and there must be
// exactly as many warnings as entries. A negative polling time and a value with a plus sign are
// accepted as numbers. -mode takes whatever word follows, even one starting with a dash.
void TestDaemonSettings::optionWarnings_data()
{
    QTest::addColumn<QStringList>("words");  // after the program name
    QTest::addColumn<QStringList>("named");  // what the warnings quote, in order
    QTest::addColumn<QString>("unknown");    // the word that ends the program, quoted; empty for none

    QTest::newRow("every option as meant")
        << QStringList{"-num-devices-to-scan", "8", "-polling-time", "-5", "-num-skip-cycles", "+3", "-show-debug",
                       "-use-HLBA", "-full-close", "-mode", "anything"}
        << QStringList{} << QString();
    QTest::newRow("unknown option and its value") << QStringList{"-polling-tme", "500"} << QStringList{}
                                                  << "\"-polling-tme\"";
    QTest::newRow("other capitals") << QStringList{"-Show-debug", "-use-hlba"} << QStringList{} << "\"-Show-debug\"";
    QTest::newRow("two dashes") << QStringList{"--polling-time", "9"} << QStringList{} << "\"--polling-time\"";
    QTest::newRow("devices not a number") << QStringList{"-num-devices-to-scan", "abc"} << QStringList{"\"abc\""}
                                          << QString();
    QTest::newRow("devices negative") << QStringList{"-num-devices-to-scan", "-5"} << QStringList{"\"-5\""}
                                      << QString();
    QTest::newRow("polling with a unit") << QStringList{"-polling-time", "500ms"} << QStringList{"\"500ms\""}
                                         << QString();
    QTest::newRow("value missing") << QStringList{"-use-HLBA", "-num-skip-cycles"}
                                   << QStringList{"-num-skip-cycles has no value"} << QString();
    QTest::newRow("an option as the value")
        << QStringList{"-polling-time", "-show-debug"} << QStringList{"\"-show-debug\" is not a number"} << QString();
    QTest::newRow("blanks around") << QStringList{" -show-debug"} << QStringList{} << "\" -show-debug\"";
    QTest::newRow("mode takes any text") << QStringList{"-mode", "-x"} << QStringList{} << QString();
}

void TestDaemonSettings::optionWarnings()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, named);
    QFETCH(QString, unknown);

    // A word no option knows ends the program before anything is opened.
    const QString found = OxDaemonOptions::FindUnknownWord(words);
    // Emptiness is compared first because an empty expected word would match anything in the
    // contains check below.
    QCOMPARE(found.isEmpty(), unknown.isEmpty());
    QVERIFY2(found.contains(unknown), qPrintable(found));

    const QStringList warnings = OxDaemonOptions::CheckWords(words);
    QCOMPARE(warnings.size(), named.size());
    for (int i = 0; i < named.size(); ++i)
        QVERIFY2(warnings[i].contains(named[i]), qPrintable(warnings[i]));

    // The service body's walk gives the same, the program name aside.
    std::vector<QByteArray> texts{QByteArray("-show-debug")};
    for (const QString& rWord : words)
        texts.push_back(rWord.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& rText : texts)
        argv.push_back(rText.data());
    QCOMPARE(OxDaemonOptions::Parse(int(argv.size()), argv.data()).Warnings, warnings);
}

void TestDaemonSettings::passwordRules()
{
    WorkDir work;
    TestDaemon daemon;
    QVERIFY(daemon.OpenDatabases());
    OxDatabase* pConfig = daemon.GetConfigDB();

    // Nothing stored: the default password; blanks and line feeds in what a
    // client sends are dropped, nothing else is.
    QCOMPARE(daemon.CheckPassword(QStringLiteral("admin")), 1);
    // Blanks and line feeds are removed before comparing, so this matches admin. The tab and
    // carriage return below are kept and make the text differ.
    QCOMPARE(daemon.CheckPassword(QStringLiteral(" ad min\n")), 1);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("ad\tmin")), 0);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("admin\r")), 0);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("Admin")), 0);
    QCOMPARE(daemon.CheckPassword(QString()), 0);

    // Four characters are too few, counted without blanks.
    QVERIFY(!daemon.SetPassword(QStringLiteral("abcd")));
    QVERIFY(!daemon.SetPassword(QStringLiteral(" ab cd \n")));
    // A fresh database holds the row that stands for the built-in password.
    QCOMPARE(Item(pConfig, QStringLiteral("Password")), QString(QLatin1String("")));
    QVERIFY(daemon.SetPassword(QStringLiteral("abcde")));
    QCOMPARE(daemon.CheckPassword(QStringLiteral("abcde")), 1);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("admin")), 0);

    // A new password with blanks can be matched afterwards.
    QVERIFY(daemon.SetPassword(QStringLiteral(" new pass\n")));
    QCOMPARE(daemon.CheckPassword(QStringLiteral("newpass")), 1);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("new pass")), 1);
    // Still one row, so each change updates the existing Password row in place.
    QCOMPARE(Count(pConfig, QStringLiteral("SELECT COUNT(*) FROM SystemInfo")), 1);

    // A value stored before hashing still works and is hashed at the change.
    QVERIFY(pConfig->Exec(QStringLiteral("UPDATE SystemInfo SET Value='108, 101, 103, 97, 99, 121' WHERE Item='Password'")));
    QCOMPARE(daemon.CheckPassword(QStringLiteral("legacy")), 1);
    QVERIFY(daemon.SetPassword(QStringLiteral("legacy")));
    // After SetPassword the value carries the pbkdf2-sha256 prefix, so the old form is replaced on
    // the first change.
    QVERIFY(Item(pConfig, QStringLiteral("Password")).startsWith(QLatin1String("pbkdf2-sha256:")));
    QCOMPARE(daemon.CheckPassword(QStringLiteral("legacy")), 1);
}

void TestDaemonSettings::passwordLookupReopens()
{
    WorkDir work;
    TestDaemon daemon;
    QVERIFY(daemon.OpenDatabases());
    QVERIFY(daemon.SetPassword(QStringLiteral("stored1")));

    // A lookup that fails opens the connection again and retries once;
    // a database that lost its settings table is not given a new one, so
    // the lookup fails, and the built-in password never applies.
    QVERIFY(daemon.GetConfigDB()->Exec(QStringLiteral("DROP TABLE SystemInfo")));
    // The default password is not substituted when the table is gone. Both the default and the
    // real password give -1.
    QCOMPARE(daemon.CheckPassword(QStringLiteral("admin")), -1);
    QCOMPARE(daemon.CheckPassword(QStringLiteral("stored1")), -1);
    // The failed retry leaves the daemon with a connection pointer rather than null.
    QVERIFY(daemon.GetConfigDB());
    QVERIFY(!daemon.SetPassword(QStringLiteral("another")));

    // A file that cannot be opened at all fails the same way.
    QVERIFY(QFile::remove(QStringLiteral("Ox_Config.db")));
    QVERIFY(QDir().mkdir(QStringLiteral("Ox_Config.db")));
    QCOMPARE(daemon.CheckPassword(QStringLiteral("admin")), -1);
    QVERIFY(!daemon.SetPassword(QStringLiteral("another")));
}

void TestDaemonSettings::policyAndProgram()
{
    WorkDir work;
    TestDaemon daemon;
    QVERIFY(daemon.OpenDatabases());
    OxDatabase* pConfig = daemon.GetConfigDB();
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM SystemInfo");

    // Equal values write nothing.
    QCOMPARE(daemon.GetRebuildPolicy(), 2);
    daemon.SetRebuildPolicy(2);
    daemon.SetNotifyProgram(QString());
    QCOMPARE(Count(pConfig, rows), 1);

    daemon.SetRebuildPolicy(1);
    QCOMPARE(daemon.GetRebuildPolicy(), 1);
    QCOMPARE(Item(pConfig, QStringLiteral("RebuildPolicy")), QStringLiteral("1"));
    QCOMPARE(Item(pConfig, QStringLiteral("NotifyProgram")), QString(""));

    daemon.SetNotifyProgram(QStringLiteral("AB"));
    QCOMPARE(daemon.GetNotifyProgram(), QStringLiteral("AB"));
    // The program is stored as a comma-and-blank separated list of character codes: A is 65 and B
    // is 66.
    QCOMPARE(Item(pConfig, QStringLiteral("NotifyProgram")), QStringLiteral("65, 66"));
    QCOMPARE(Item(pConfig, QStringLiteral("RebuildPolicy")), QStringLiteral("1"));

    // With every row deleted, setting the same values again still writes nothing. The daemon
    // compares against the values it holds, not against the table.
    QVERIFY(pConfig->Exec(QStringLiteral("DELETE FROM SystemInfo")));
    daemon.SetNotifyProgram(QStringLiteral("AB"));
    daemon.SetRebuildPolicy(1);
    QCOMPARE(Count(pConfig, rows), 0);
}

void TestDaemonSettings::emailSettingsAndEventLog()
{
    WorkDir work;
    TestDaemon daemon;
    // No log is returned before the databases open, nor while the events table is empty. The log
    // returned after one event is owned by the caller, here through unique_ptr.
    QVERIFY(!daemon.GetEventLog());
    QVERIFY(daemon.OpenDatabases());
    QVERIFY(!daemon.GetEventLog());
    QVERIFY(InsertEvent(daemon.GetEventsDB(), QString(), QString(), QString(), QStringLiteral("one")));
    std::unique_ptr<OxEventLog> pLog(daemon.GetEventLog());
    QVERIFY(pLog);
    QCOMPARE(pLog->GetNumEvents(), 1u);

    OxEmailNotifyCmd settings;
    QVERIFY(daemon.GetEmailSettings(&settings));
    // A fresh configuration reports 12 for the event count.
    QCOMPARE(settings.GetEventCount(), 12u);
    settings.SetSMTPServer(QStringLiteral("mail.example.org"));
    settings.SetSMTPPort(2525);
    QVERIFY(daemon.SetEmailSettings(&settings));
    // Port 0 is refused, and the read that follows shows that the refused call left the stored
    // server and port 2525 in place.
    settings.SetSMTPPort(0);
    QVERIFY(!daemon.SetEmailSettings(&settings));
    OxEmailNotifyCmd back;
    QVERIFY(daemon.GetEmailSettings(&back));
    QCOMPARE(back.GetSMTPServer(), QStringLiteral("mail.example.org"));
    QCOMPARE(back.GetSMTPPort(), 2525u);
    // A null settings pointer makes both calls return false.
    QVERIFY(!daemon.GetEmailSettings(nullptr));
    QVERIFY(!daemon.SetEmailSettings(nullptr));

    QVERIFY(!daemon.GetFullClose());
    daemon.SetFullClose(true);
    QVERIFY(daemon.GetFullClose());
}

// The unit name is lowercased. Each run of blanks or signs becomes one hyphen, with none at either
// end. Letters outside ASCII are dropped: the space and Ü in the third row leave
// "speicher-bersicht". A name with nothing usable falls back to quenvar-daemon.
void TestDaemonSettings::unitName_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("unit");
    QTest::newRow("product name") << "Quenvar Manager" << "quenvar-manager";
    QTest::newRow("title with signs") << "ACME  Storage/Box #1" << "acme-storage-box-1";
    QTest::newRow("letters outside ASCII") << "Speicher \u00dcbersicht" << "speicher-bersicht";
    QTest::newRow("nothing usable") << "  \u00e9 " << "quenvar-daemon";
    QTest::newRow("empty") << "" << "quenvar-daemon";
}

void TestDaemonSettings::unitName()
{
    QFETCH(QString, service);
    QFETCH(QString, unit);
    QCOMPARE(NamedService(service).GetUnitName(), unit);
}

// Words are written for a systemd ExecStart line. Plain words stay as they are, and % and $ are
// doubled. A word with a blank, quote or backslash is wrapped in double quotes, with inner quotes
// and backslashes escaped. A lone semicolon is escaped, and an empty word becomes two quotes.
void TestDaemonSettings::execStartWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("written");
    QTest::newRow("option") << "-polling-time" << "-polling-time";
    QTest::newRow("path") << "/usr/local/bin/quenvar-daemon" << "/usr/local/bin/quenvar-daemon";
    QTest::newRow("blank") << "a b" << "\"a b\"";
    QTest::newRow("specifier") << "50%" << "50%%";
    QTest::newRow("variable") << "$HOME" << "$$HOME";
    QTest::newRow("quote") << "x\"y" << "\"x\\\"y\"";
    QTest::newRow("single quote") << "it's" << "\"it's\"";
    QTest::newRow("backslash") << "a\\b" << "\"a\\\\b\"";
    QTest::newRow("lone semicolon") << ";" << "\\;";
    QTest::newRow("empty") << "" << "\"\"";
}

void TestDaemonSettings::execStartWords()
{
    QFETCH(QString, word);
    QFETCH(QString, written);
    QCOMPARE(OxServiceUnit::QuoteWord(word), written);
}

void TestDaemonSettings::unitWorkingFolder()
{
    // The service's own state folder, which systemd makes...
    OxServiceUnit unit(QStringLiteral("/nowhere"), QStringLiteral("quenvar-manager"));
    QString text;
    QString error;
    // Compose fills text and reports failure through its result and error.
    QVERIFY(unit.Compose(QStringLiteral("d"), QStringLiteral("/bin/p"), {}, text, error));
    QVERIFY2(text.contains(QLatin1String("\nStateDirectory=quenvar\nWorkingDirectory=/var/lib/quenvar\n")),
             qPrintable(text));
    // ...or another folder, which it does not.
    unit.SetStateDirectory(QStringLiteral("/srv/boxes 50%"));
    // Compose replaces text rather than appending to it, which the absence check two lines down
    // relies on. An absolute state folder is written only as WorkingDirectory, with % doubled but
    // the blank left unquoted.
    QVERIFY(unit.Compose(QStringLiteral("d"), QStringLiteral("/bin/p"), {}, text, error));
    QVERIFY2(text.contains(QLatin1String("\nWorkingDirectory=/srv/boxes 50%%\n")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("StateDirectory=")), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestDaemonSettings)
#include "tst_daemon_settings.moc"
