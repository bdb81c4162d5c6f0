// The real daemon on databases that something else empties, replaces or
// removes: a settings database that lost its password never lets the
// built-in one in, and an events database changed underneath keeps every
// later row.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <cstdio>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxConfigCmd.h"
#include "OxPasswordInfoCmd.h"

namespace {

const QString kBuiltIn = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kDamageReport =
    QStringLiteral("The settings database Ox_Config.db cannot be trusted with the password");

// One check of the password on a connection of its own; null when no
// answer came.
std::unique_ptr<OxPasswordInfoCmd> Check(quint16 uiPort, const QString& rPassword)
{
    DaemonClient client;
    if (!client.Connect(uiPort))
        return nullptr;
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    return client.Ask(check);
}

bool ChangePassword(quint16 uiPort, const QString& rOld, const QString& rNew)
{
    DaemonClient client;
    OxPasswordInfoCmd change;
    change.SetPassword(rNew);
    change.SetChangePassword(true);
    std::unique_ptr<OxPasswordInfoCmd> pReply;
    return client.Connect(uiPort) && client.Authorise(rOld) && (pReply = client.Ask(change))
        && pReply->GetResult() == OxCommand::ExecSuccess;
}

// What the daemon says in its configuration about its events.
QString EventsNotRecorded(quint16 uiPort)
{
    DaemonClient client;
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pReply;
    if (!client.Connect(uiPort) || !(pReply = client.Ask(read)))
        return QStringLiteral("no answer");
    return pReply->GetEventsNotRecorded();
}

void WriteFile(const QString& rPath, const QByteArray& rBytes)
{
    QFile file(rPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(rBytes), qint64(rBytes.size()));
}

} // namespace

class TestDaemonDamage : public QObject
{
    Q_OBJECT

private slots:
    void emptiedSettingsRefuseBuiltIn_data();
    void emptiedSettingsRefuseBuiltIn();
    void eventsFileChangedUnderneath_data();
    void eventsFileChangedUnderneath();
};

void TestDaemonDamage::emptiedSettingsRefuseBuiltIn_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("emptied while the daemon runs") << true;
    QTest::newRow("emptied while it is stopped") << false;
}

void TestDaemonDamage::emptiedSettingsRefuseBuiltIn()
{
    QFETCH(bool, running);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));

    if (!running)
        QCOMPARE(daemon.Stop(), 0);
    {
        QFile file(config);
        QVERIFY(file.resize(0));
    }
    if (!running)
        QVERIFY(daemon.Start());

    // Neither the built-in password nor the one stored opens the door, and
    // the answer says why.
    for (const QString& rPassword : {kBuiltIn, kPassword}) {
        std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), rPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QVERIFY2(pReply->GetExecInfo().startsWith(QStringLiteral("Password lookup failure. ") + kDamageReport),
                 qPrintable(pReply->GetExecInfo()));
    }
    // Nothing was made in the emptied file, and the daemon says so loudly.
    QCOMPARE(QFileInfo(config).size(), qint64(0));
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(kDamageReport), qPrintable(daemon.Output()), GiveUpMs(30000));

    // The way back is the administrator's: stop, remove the file, start.
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(QFile::remove(config));
    QVERIFY(daemon.Start());
    std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), kBuiltIn);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::eventsFileChangedUnderneath_data()
{
    // What happens to Ox_Events.db while the daemon runs.
    QTest::addColumn<QString>("change");
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("overwritten with garbage") << "garbage in place";
    QTest::newRow("replaced by garbage") << "replaced by garbage";
    QTest::newRow("removed") << "removed";
    QTest::newRow("removed and made again empty") << "removed and made again";
}

void TestDaemonDamage::eventsFileChangedUnderneath()
{
    QFETCH(QString, change);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")}));
    QVERIFY(daemon.Start());
    const QString events = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db"));
    const QByteArray garbage(8192, '\x5a');

    if (change == QLatin1String("emptied")) {
        QFile file(events);
        QVERIFY(file.resize(0));
    } else if (change == QLatin1String("garbage in place")) {
        WriteFile(events, garbage);
    } else if (change == QLatin1String("replaced by garbage")) {
        const QString other = events + QStringLiteral(".new");
        WriteFile(other, garbage);
        // In one step, as a program that saves a file in place does.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(events).constData()), 0);
    } else {
        QVERIFY(QFile::remove(events));
        if (change == QLatin1String("removed and made again"))
            WriteFile(events, QByteArray());
    }

    // A row of the serving thread, then rows of the monitor's.
    std::unique_ptr<OxPasswordInfoCmd> pWrong = Check(daemon.Port(), QStringLiteral("not-the-password"));
    QVERIFY(pWrong);
    QCOMPARE(int(pWrong->GetResult()), int(OxCommand::ExecRestricted));
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);

    auto indexOf = [&daemon](const QString& rStart) {
        const QStringList messages = daemon.EventMessages();
        for (int i = 0; i < messages.size(); ++i) {
            if (messages.at(i).startsWith(rStart))
                return i;
        }
        return -1;
    };
    const QString wrongRow = QStringLiteral("Invalid passwords from ");
    const QString pullRow = QStringLiteral("HandleStatusChange/drives called....");
    QTRY_VERIFY2_WITH_TIMEOUT(indexOf(pullRow) >= 0,
                              qPrintable(daemon.Output() + daemon.EventMessages().join(QLatin1Char('|'))), GiveUpMs(30000));
    QVERIFY2(indexOf(wrongRow) >= 0, qPrintable(daemon.EventMessages().join(QLatin1Char('|'))));
    QVERIFY(indexOf(wrongRow) < indexOf(pullRow));
    // Both threads write the file now under the name, and say nothing is
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(EventsNotRecorded(daemon.Port()), QString(), GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
    // What the daemon wrote stays in the file under the name.
    QVERIFY(indexOf(pullRow) > indexOf(wrongRow));
    QVERIFY(indexOf(wrongRow) >= 0);
    // A file that is no database is kept aside for the administrator.
    if (change == QLatin1String("replaced by garbage"))
        QVERIFY2(QFileInfo::exists(events + QStringLiteral(".damaged")), qPrintable(daemon.Output()));
}

QTEST_GUILESS_MAIN(TestDaemonDamage)
#include "tst_daemon_damage.moc"
