// Installing the daemon as a systemd service and removing it again, in a
// unit directory of the test's own.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "DaemonFixture.h"

class tst_daemon_service : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installAndUninstall();
    void refusesWhatAUnitCannotCarry();
};

void tst_daemon_service::installAndUninstall()
{
    DaemonFixture daemon;
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    const QString unitPath = QDir(units.path()).filePath(QStringLiteral("quenvar-manager.service"));
    const QString linkPath =
        QDir(units.path()).filePath(QStringLiteral("multi-user.target.wants/quenvar-manager.service"));

    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-install"), QStringLiteral("-polling-time"), QStringLiteral("500"),
                             QStringLiteral("-show-debug"), QStringLiteral("100%"), QStringLiteral("a \"b\" c")},
                            &output),
             0);
    QVERIFY2(output.contains(unitPath), qPrintable(output));

    QFile unit(unitPath);
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    const QString program = QFileInfo(DaemonFixture::Program()).canonicalFilePath();
    QVERIFY2(text.contains(QStringLiteral("\nWorkingDirectory=%1\n").arg(daemon.Dir())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nExecStart=%1 -exec -polling-time 500 -show-debug 100%% \"a \\\"b\\\" c\"\n")
                               .arg(program)),
             qPrintable(text));
    QVERIFY(text.contains(QLatin1String("\nRestart=on-failure\n")));
    QVERIFY(text.contains(QLatin1String("\nDescription=Quenvar Manager daemon (build date: 2006-01-31)\n")));
    QVERIFY(text.contains(QLatin1String("\nWantedBy=multi-user.target\n")));
    unit.close();
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), QFileInfo(unitPath).canonicalFilePath());

    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("installed (%1)").arg(unitPath)), qPrintable(output));

    // The usage, also asked for with two dashes, starts nothing.
    for (const QString& rAsk : {QStringLiteral("-help"), QStringLiteral("--help"), QStringLiteral("-h")}) {
        QCOMPARE(daemon.RunTool({rAsk}, &output, 10000), 0);
        QVERIFY2(output.contains(QLatin1String("Usage: ")), qPrintable(output));
    }
    QCOMPARE(daemon.RunTool({QStringLiteral("--version")}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("installed (%1)").arg(unitPath)), qPrintable(output));

    // systemd itself accepts the unit, where its tools are at hand.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (!analyze.isEmpty()) {
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, {QStringLiteral("verify"), unitPath});
        QVERIFY(verify.waitForFinished(60000));
        const QString report = QString::fromLocal8Bit(verify.readAll());
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(report));
        QVERIFY2(!report.contains(QLatin1String("quenvar-manager.service")), qPrintable(report));
    }

    // Installing again replaces the unit.
    QCOMPARE(daemon.RunTool({QStringLiteral("-i")}, &output), 0);
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(unit.readAll()).contains(QStringLiteral("\nExecStart=%1 -exec\n").arg(program)));
    unit.close();

    QCOMPARE(daemon.RunTool({QStringLiteral("-uninstall")}, &output), 0);
    QVERIFY(!QFileInfo::exists(unitPath));
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    QCOMPARE(daemon.RunTool({QStringLiteral("-u")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("could not be uninstalled")), qPrintable(output));
}

void tst_daemon_service::refusesWhatAUnitCannotCarry()
{
    DaemonFixture daemon;
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-install"), QStringLiteral("two\nlines")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("could not be installed")), qPrintable(output));
    QVERIFY(QDir(units.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A unit directory that cannot be written is reported, not ignored.
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"),
                                QDir(units.path()).filePath(QStringLiteral("missing/dir")));
    QCOMPARE(daemon.RunTool({QStringLiteral("-install")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("could not be installed")), qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_daemon_service)
#include "tst_daemon_service.moc"
