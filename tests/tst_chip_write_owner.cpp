// Every write the daemon makes to a chip (a map table, a configuration, a
// drive table, a mount, a copy started or cancelled, an outcome stored,
// microcode, a memory write) is made by the keeper of the boxes
// (OxBoxKeeper), which holds the device list while it decides on a reading
// made under it. Anything else (the monitor, the server-side commands) asks
// the keeper, itself or through the daemon. The check reads the daemon's
// sources: a call of one of these operations on any receiver but the keeper
// or the daemon, in any file but the keeper's, fails it.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The operations of the hardware layer that change what a chip holds or does.
const QStringList kWriteOperations = {
    QStringLiteral("WriteMapTable"),       QStringLiteral("WriteConfiguration"),
    QStringLiteral("WriteDriveInfoTable"), QStringLiteral("ClearDriveInfoTable"),
    QStringLiteral("ApplyMapTable"),       QStringLiteral("MountDrive"),
    QStringLiteral("CopyPartition"),       QStringLiteral("CancelCopy"),
    QStringLiteral("SendCopyControl"),     QStringLiteral("StoreRebuildOutcome"),
    QStringLiteral("DownloadMicrocode"),   QStringLiteral("WriteMemory"),
    QStringLiteral("ResetChip"),
};

// The sources of the keeper, which owns the devices and every write to them.
const QStringList kOwnerSources = {
    QStringLiteral("OxBoxKeeperCopies.cpp"),    QStringLiteral("OxBoxKeeperDevices.cpp"),
    QStringLiteral("OxBoxKeeperInstall.cpp"),   QStringLiteral("OxBoxKeeperMicrocode.cpp"),
    QStringLiteral("OxBoxKeeperRebuild.cpp"),   QStringLiteral("OxBoxKeeperSnapshot.cpp"),
    QStringLiteral("OxBoxKeeperCopyStart.cpp"),
};

// Receivers through which a call reaches the keeper's own members (itself or
// handed on by the daemon), which are its entry points, not the chip.
const QStringList kDaemonReceivers = {QStringLiteral("pDaemon"), QStringLiteral("rDaemon"),
                                      QStringLiteral("Daemon"),  QStringLiteral("Boxes"),
                                      QStringLiteral("pBoxes"),  QStringLiteral("rKeeper")};

// The write calls in the text, each as "receiver->Operation" with its line;
// calls through the daemon are left out.
QStringList WriteCalls(const QString& rText)
{
    static const QRegularExpression pattern(QStringLiteral(R"((\w+)(?:\([^()]*\))?\s*(->|\.)\s*(%1)\s*\()")
                                                .arg(kWriteOperations.join(QLatin1Char('|'))));
    QStringList calls;
    const QStringList lines = rText.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1String("//")))
            continue;
        QRegularExpressionMatchIterator it = pattern.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (kDaemonReceivers.contains(match.captured(1)))
                continue;
            calls << QStringLiteral("%1:%2%3%4").arg(i + 1).arg(match.captured(1), match.captured(2),
                                                            match.captured(3));
        }
    }
    return calls;
}

QString ReadText(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestChipWriteOwner : public QObject
{
    Q_OBJECT

private slots:
    // The scan itself: what counts as a write call and what does not.
    void scanFindsWriteCalls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("device pointer") << QStringLiteral("ok = pDevice->CopyPartition(pSource, pHalf, true);")
                                        << QStringList{QStringLiteral("1:pDevice->CopyPartition")};
        QTest::newRow("device reference") << QStringLiteral("x;\n  rDevice.CancelCopy();")
                                          << QStringList{QStringLiteral("2:rDevice.CancelCopy")};
        QTest::newRow("looked-up device") << QStringLiteral("FindDevice(3)->WriteMapTable(pBox);")
                                          << QStringList{QStringLiteral("1:FindDevice->WriteMapTable")};
        QTest::newRow("through the daemon") << QStringLiteral("pDaemon->WriteMapTable(pDrive);") << QStringList{};
        QTest::newRow("through the keeper") << QStringLiteral("pDaemon->Boxes().WriteMapTable(pDrive);")
                                            << QStringList{};
        QTest::newRow("comment") << QStringLiteral("// pDevice->MountDrive(2) is not called here") << QStringList{};
        QTest::newRow("a read") << QStringLiteral("pDevice->ReadMemory(p, 4, 0, area);") << QStringList{};
    }
    void scanFindsWriteCalls()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        QCOMPARE(WriteCalls(text), calls);
    }

    // Outside the owner's sources, the daemon writes no chip.
    void onlyTheOwnerWritesChips()
    {
        const QDir daemon(QDir(QStringLiteral(QUENVAR_SOURCE_DIR)).filePath(QStringLiteral("daemon")));
        QVERIFY(daemon.exists());
        QDirIterator it(daemon.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList outside;
        int ownerCalls = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QStringList calls = WriteCalls(ReadText(path));
            if (kOwnerSources.contains(QFileInfo(path).fileName())) {
                ownerCalls += calls.size();
                continue;
            }
            for (const QString& rCall : calls)
                outside << daemon.relativeFilePath(path) + QLatin1Char(':') + rCall;
        }
        // The scan found the writes where they are, so it reads the sources.
        QVERIFY(ownerCalls > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("chip writes outside the device owner: ")
                                               + outside.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestChipWriteOwner)
#include "tst_chip_write_owner.moc"
