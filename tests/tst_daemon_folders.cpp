// The daemon's folders stand in floors: the service at the bottom, then the
// databases and the event log, then the password and trust of clients,
// then the boxes, the monitor and the server with its commands, and the
// daemon's hub on top. tests/layers/daemon_folders.txt says which folders
// each may include; this test reads every source of daemon/ and holds each
// include of a daemon header to that table.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

using FolderRules = QHash<QString, QSet<QString>>;

// The table: folder -> the folders it may include ("." is daemon/ itself).
FolderRules ReadRules(const QString& rText)
{
    FolderRules rules;
    for (const QString& rRaw : rText.split(QLatin1Char('\n'))) {
        const QString line = rRaw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QString folder = words.takeFirst();
        rules[folder] = QSet<QString>(words.begin(), words.end());
    }
    return rules;
}

// The includes in a source that break the rules, as "file -> header
// (folder)"; rHeaders maps each daemon header's name to its folder.
QStringList Breaches(const QString& rFolder, const QString& rFile, const QString& rText,
                     const QHash<QString, QString>& rHeaders, const FolderRules& rRules)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList breaches;
    QRegularExpressionMatchIterator it = include.globalMatch(rText);
    while (it.hasNext()) {
        const QString header = QFileInfo(it.next().captured(1)).fileName();
        const auto found = rHeaders.constFind(header);
        if (found == rHeaders.constEnd() || *found == rFolder)
            continue;
        if (!rRules.value(rFolder).contains(*found))
            breaches << QStringLiteral("%1 -> %2 (%3)").arg(rFile, header, *found);
    }
    return breaches;
}

QString ReadText(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folder of a daemon source: its first folder under daemon/, or ".".
QString FolderOf(const QDir& rDaemon, const QString& rPath)
{
    const QString relative = rDaemon.relativeFilePath(rPath);
    const int slash = relative.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : relative.left(slash);
}

} // namespace

class TestDaemonFolders : public QObject
{
    Q_OBJECT

private slots:
    // The check itself, on a small made-up tree.
    void breachesFollowTheTable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("breaches");
        QTest::newRow("allowed folder") << "boxes" << "#include \"Logging.h\"\n" << 0;
        QTest::newRow("own folder") << "boxes" << "#include \"OxBoxRetry.h\"\n" << 0;
        QTest::newRow("not a daemon header") << "service" << "#include \"OxBox.h\"\n#include <QString>\n" << 0;
        QTest::newRow("upward") << "service" << "#include \"Logging.h\"\n" << 1;
        QTest::newRow("sideways") << "boxes" << "# include \"OxMonitor.h\"\n" << 1;
        QTest::newRow("folder missing from the table") << "newfolder" << "#include \"Logging.h\"\n" << 1;
    }
    void breachesFollowTheTable()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        QFETCH(int, breaches);
        const FolderRules rules = ReadRules(QStringLiteral("service\ndatabases service\nboxes databases service\n"));
        const QHash<QString, QString> headers = {{QStringLiteral("Logging.h"), QStringLiteral("databases")},
                                                 {QStringLiteral("OxBoxRetry.h"), QStringLiteral("boxes")},
                                                 {QStringLiteral("OxMonitor.h"), QStringLiteral("monitor")}};
        QCOMPARE(Breaches(folder, QStringLiteral("f.cpp"), text, headers, rules).size(), breaches);
    }

    void daemonSourcesKeepTheirFloors()
    {
        const QDir top(QStringLiteral(QUENVAR_SOURCE_DIR));
        const QDir daemon(top.filePath(QStringLiteral("daemon")));
        const FolderRules rules =
            ReadRules(ReadText(top.filePath(QStringLiteral("tests/layers/daemon_folders.txt"))));
        QVERIFY2(rules.contains(QStringLiteral(".")), "the table is read");

        QHash<QString, QString> headers;
        QStringList sources;
        QSet<QString> folders;
        QDirIterator it(daemon.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            sources << path;
            folders << FolderOf(daemon, path);
            if (path.endsWith(QLatin1String(".h")))
                headers.insert(QFileInfo(path).fileName(), FolderOf(daemon, path));
        }
        for (const QString& rFolder : std::as_const(folders))
            QVERIFY2(rules.contains(rFolder), qPrintable(QStringLiteral("daemon/%1 is not in the table").arg(rFolder)));
        for (auto rule = rules.cbegin(); rule != rules.cend(); ++rule)
            QVERIFY2(folders.contains(rule.key()),
                     qPrintable(QStringLiteral("the table names daemon/%1, which holds no source").arg(rule.key())));

        QStringList breaches;
        for (const QString& rPath : std::as_const(sources))
            breaches << Breaches(FolderOf(daemon, rPath), daemon.relativeFilePath(rPath), ReadText(rPath), headers,
                                 rules);
        QVERIFY2(breaches.isEmpty(), qPrintable(QStringLiteral("includes across the daemon's floors: ")
                                                + breaches.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestDaemonFolders)
#include "tst_daemon_folders.moc"
