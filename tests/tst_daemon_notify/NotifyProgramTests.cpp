// The notification program: its command line split into the program and
// its arguments, the macros of a drive or partition change, what a recorder
// program receives when the daemon starts it, and the two rows of each
// launch, also for a program that is missing or never ends.

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>

#include <sys/types.h>

#include "GiveUp.h"
#include "NotifyFixture.h"
#include "OxBox.h"
#include "OxMonitor.h"
#include "OxNotifyCommand.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "PolicyBoxFixture.h"
#include "RecorderProgram.h"
#include "TestNotify.h"

using PolicyBoxFixture::Units;

namespace {

using MacroList = QList<QPair<QString, QString>>;

// The previous and the latest snapshot of one box "BOX-0": drive 1 was
// replaced (an older drive of 200 units by one of 305 units), and drive 2
// holds three partitions whose third turned from normal to broken.
struct Snapshots
{
    // Both boxes are built from the same size list except at index 1, so drive 1 alone differs in
    // size, 200 against 305 units.
    Snapshots()
        : pPrevious(PolicyBoxFixture::MakeBox({400, 200, 400, 400, 400})),
          pLatest(PolicyBoxFixture::MakeBox({400, 305, 400, 400, 400}))
    {
        // Distinct models and serials for the old and the new drive 1 let each expected argument
        // show which snapshot it was read from.
        OxPhysDrive* pOld = pPrevious->GetDrive(1);
        pOld->SetModelName(QStringLiteral("Old Model"));
        pOld->SetSerialNumber(QStringLiteral("OLD-1"));
        OxPhysDrive* pNew = pLatest->GetDrive(1);
        pNew->SetModelName(QStringLiteral("New Model"));
        pNew->SetSerialNumber(QStringLiteral("NEW-1"));
        // Drive 2 is set up the same way in both boxes, with partitions at 0, 100 and 200 of sizes
        // 100, 100 and 50, so the third partition's status is the only difference between the
        // snapshots.
        for (OxBox* pBox : {pPrevious.get(), pLatest.get()}) {
            OxPhysDrive* pDrive = pBox->GetDrive(2);
            pDrive->SetModelName(QStringLiteral("Disk Two"));
            pDrive->SetSerialNumber(QStringLiteral("SN-2"));
            PolicyBoxFixture::AddLoosePartition(pDrive, 0, 100);
            PolicyBoxFixture::AddLoosePartition(pDrive, 100, 100);
            PolicyBoxFixture::AddLoosePartition(pDrive, 200, 50);
        }
        // The tests below expect status 2 to read as "busted" under %cpps, while the untouched
        // partition in pPrevious reads "normal" under %opps.
        pLatest->GetDrive(2)->GetPartitionAt(2)->SetStatus(2);
    }

    // The drives and partitions these return are owned by the two boxes and live only as long as
    // this Snapshots object.
    OxPhysDrive* OldDrive() const { return pPrevious->GetDrive(1); }
    OxPhysDrive* NewDrive() const { return pLatest->GetDrive(1); }
    OxPhysPartition* OldPartition() const { return pPrevious->GetDrive(2)->GetPartitionAt(2); }
    OxPhysPartition* NewPartition() const { return pLatest->GetDrive(2)->GetPartitionAt(2); }

    std::unique_ptr<OxBox> pPrevious;
    std::unique_ptr<OxBox> pLatest;
};

using RecorderProgram::Recorded;

// Builds the two event-log rows that one launch must add, character for character, as the
// fixture's EventMessages returns them; bStarted chooses the success pair or the failure pair.
QStringList LaunchRows(const QString& rCommand, bool bStarted)
{
    if (bStarted)
        return {QStringLiteral("Successfully launched notification program \"") + rCommand + '"',
                QStringLiteral("Successfully executed notification program: \"") + rCommand + '\n'};
    return {QStringLiteral("Failed to launch notification program \"") + rCommand + '"',
            QStringLiteral("Failed to execute notification program: \"") + rCommand + '\n'};
}

} // namespace

void TestNotify::commandWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<MacroList>("macros");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // The line for the event log: as written, with the macros filled in.
    QTest::addColumn<QString>("text");

    // An empty list leaves every macro unfilled, so only the splitting into words and
    // RemoveUnknownMacros act on these rows.
    const MacroList none;
    // Runs of blanks and a tab split the words, but the text column keeps the line exactly as
    // written.
    QTest::newRow("blanks and a tab between words")
        << "notify  a\tb   c" << none << "notify" << QStringList{"a", "b", "c"} << "notify  a\tb   c";
    QTest::newRow("white space around") << "  notify a \n" << none << "notify" << QStringList{"a"}
                                        << "  notify a \n";
    // An empty line, or one of white space only, gives an empty program and no arguments.
    QTest::newRow("empty") << "" << none << "" << QStringList{} << "";
    QTest::newRow("white space only") << " \t " << none << "" << QStringList{} << " \t ";
    // A filled value is never split again at its blanks, so "WDC WD5000 Blue" stays one argument.
    QTest::newRow("value with blanks stays one argument")
        << "notify %cdm" << MacroList{{"%cdm", "WDC WD5000 Blue"}} << "notify"
        << QStringList{"WDC WD5000 Blue"} << "notify WDC WD5000 Blue";
    QTest::newRow("macro inside a word") << "notify --slot=%slot" << MacroList{{"%slot", "1"}}
                                         << "notify" << QStringList{"--slot=1"} << "notify --slot=1";
    QTest::newRow("every occurrence") << "notify %e:%e" << MacroList{{"%e", "X"}} << "notify"
                                      << QStringList{"X:X"} << "notify X:X";
    // A word that becomes empty gives no argument, but ToString keeps both blanks around it, hence
    // "notify  3".
    QTest::newRow("an empty value leaves no argument")
        << "notify %bsn %slot" << MacroList{{"%bsn", ""}, {"%slot", "3"}} << "notify"
        << QStringList{"3"} << "notify  3";
    // "%E" is not filled by "%e". RemoveUnknownMacros then removes it, which leaves an empty word
    // and a double blank in the text.
    QTest::newRow("capital letter is no macro and is removed")
        << "notify %E %e" << MacroList{{"%e", "ReplaceDrive"}} << "notify"
        << QStringList{"ReplaceDrive"} << "notify  ReplaceDrive";
    // Removal takes "%ppid_1" up to the '-', so "x%ppid_1-y" becomes "x-y". "%odm" vanishes
    // entirely and leaves the trailing blank in "notify x-y ".
    QTest::newRow("unknown macros removed, the rest of the word stays")
        << "notify x%ppid_1-y %odm" << MacroList{} << "notify" << QStringList{"x-y"} << "notify x-y ";
    // "%cdm" is filled first, and its value keeps its own "%cdsn", "%e" and "%x": neither the
    // later Fill nor the removal touches text that came from a value.
    QTest::newRow("a value is not filled again or removed")
        << "notify %cdm %cdsn" << MacroList{{"%cdm", "%cdsn;%e %x"}, {"%cdsn", "SER"}} << "notify"
        << QStringList{"%cdsn;%e %x", "SER"} << "notify %cdsn;%e %x SER";
    // The first word is never filled, so the program stays "%e" while the argument "%e" becomes
    // "/bin/evil".
    QTest::newRow("the program is taken as written")
        << "%e %e" << MacroList{{"%e", "/bin/evil"}} << "%e" << QStringList{"/bin/evil"} << "%e /bin/evil";
}

void TestNotify::commandWords()
{
    QFETCH(QString, line);
    QFETCH(MacroList, macros);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);

    // The macros are filled in list order before the unknown ones are removed; the expected
    // columns depend on that order.
    OxNotifyCommand command(line);
    for (const auto& rMacro : macros)
        command.Fill(rMacro.first, rMacro.second);
    TestMonitor monitor;
    monitor.RemoveUnknownMacros(command);
    QCOMPARE(command.GetProgram(), program);
    QCOMPARE(command.GetArguments(), arguments);
    QCOMPARE(command.ToString(), text);
}

void TestNotify::programArguments_data()
{
    QTest::addColumn<bool>("partition");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");

    // "%cpps" is a partition macro. A drive replacement leaves it unfilled and its removal drops
    // it, so that row has three arguments instead of four.
    const QString common = QStringLiteral("notify %e %bsn %slot %cpps");
    QTest::newRow("partition turned broken") << true << common
                                             << QStringList{"PartitionStatusChange", "BOX-0", "2", "busted"};
    QTest::newRow("drive replaced: the partition macro goes")
        << false << common << QStringList{"ReplaceDrive", "BOX-0", "1"};
    // Eleven macros give nine arguments: %ppid and %opps are not filled for a drive and are
    // removed. The 200-unit drive reads as 100 under %odc and the 305-unit drive as 152.5 under
    // %cdc.
    QTest::newRow("every drive macro")
        << false << "notify %e %bsn %slot %odm %odsn %odc %cdm %cdsn %cdc %ppid %opps"
        << QStringList{"ReplaceDrive", "BOX-0", "1", "Old Model", "OLD-1", "100",
                       "New Model", "NEW-1", "152.5"};
    // Fourteen macros give eleven arguments, and the old-drive macros %odm, %odsn and %odc are
    // removed. The third partition (start 200, size 50) reads as "2" under %ppid, Units(200) under
    // %ppsa and "25" under %ppc. Drive 2 of 400 units reads "200" under %cdc.
    QTest::newRow("every partition macro")
        << true << "notify %e %bsn %slot %cdm %cdsn %cdc %ppid %ppsa %ppc %opps %cpps %odm %odsn %odc"
        << QStringList{"PartitionStatusChange", "BOX-0", "2", "Disk Two", "SN-2", "200", "2",
                       QString::number(Units(200)), "25", "normal", "busted"};
}

void TestNotify::programArguments()
{
    QFETCH(bool, partition);
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);

    Snapshots snapshots;
    TestMonitor monitor;
    OxNotifyCommand command(line);
    // Which Fill method runs decides the event name and which macros stay unfilled for
    // RemoveUnknownMacros to remove.
    if (partition)
        monitor.FillPartitionStatusMacros(command, snapshots.OldPartition(), snapshots.NewPartition());
    else
        monitor.FillReplaceDriveMacros(command, snapshots.OldDrive(), snapshots.NewDrive());
    monitor.RemoveUnknownMacros(command);
    QCOMPARE(command.GetProgram(), QStringLiteral("notify"));
    QCOMPARE(command.GetArguments(), arguments);
}

void TestNotify::recorderDriveReplacement()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    const QString recorder = RecorderProgram::Write(fixture.Dir());
    QVERIFY(!recorder.isEmpty());
    // The two blanks and the tab are kept on purpose: the event-log rows checked below must keep
    // them, while the recorder receives plain arguments.
    fixture.Daemon().SetNotifyProgram(recorder + QStringLiteral("  %e\t%bsn %slot %cdm %cdsn %odm %ppid"));

    // What a drive reports can hold anything; each value stays one argument.
    Snapshots snapshots;
    const QString model = QStringLiteral("WDC \"Caviar\" Blue; touch pwned 'x' %e");
    const QString serial = QStringLiteral("SN 1 $(reboot) `id` | cat");
    // The expected "%bsn" value shows that the box serial comes from the latest snapshot.
    snapshots.pLatest->SetSerialNumber(QStringLiteral("B'OX \"0\""));
    snapshots.NewDrive()->SetModelName(model);
    snapshots.NewDrive()->SetSerialNumber(serial);
    snapshots.OldDrive()->SetModelName(QStringLiteral("; rm -rf /"));

    TestMonitor monitor;
    // Given two drives, RunNotifyProgram reports the event as ReplaceDrive. The program runs
    // asynchronously, so the recording is awaited below.
    monitor.RunNotifyProgram(snapshots.OldDrive(), snapshots.NewDrive());

    // Seven macros give six arguments, because "%ppid" is empty for a drive event. Shell
    // characters, quotes and the "%e" inside the model arrive unchanged.
    const QStringList expected{"ReplaceDrive", "B'OX \"0\"", "1", model, serial, "; rm -rf /"};
    // Polls for up to GiveUpMs(5000) until exactly one run has been recorded, then checks what
    // that run received.
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(fixture.Dir()).size(), 1, GiveUpMs(5000));
    QCOMPARE(Recorded(fixture.Dir()).first(), expected);
    // The rows keep the line's blanks, its tab and the blank "%ppid" left.
    QCOMPARE(fixture.EventMessages(),
             LaunchRows(recorder + QStringLiteral("  ReplaceDrive\tB'OX \"0\" 1 ") + model + ' ' + serial
                            + QStringLiteral(" ; rm -rf / "),
                        true));
    // No "pwned" file shows that the model's "; touch pwned" reached the program as text and was
    // never run as a command.
    QVERIFY(!QFile::exists(fixture.Dir() + QStringLiteral("/pwned")));
}

void TestNotify::recorderPartitionChange()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    const QString recorder = RecorderProgram::Write(fixture.Dir());
    QVERIFY(!recorder.isEmpty());
    fixture.Daemon().SetNotifyProgram(recorder
                                      + QStringLiteral(" %e %bsn %slot %cdm %ppid %ppsa %ppc %opps %cpps %odm"));

    Snapshots snapshots;
    // The new model appears under "%cdm", which shows that the current drive is taken from the new
    // partition's box.
    snapshots.pLatest->GetDrive(2)->SetModelName(QStringLiteral("Disk \"Two\"; x"));
    TestMonitor monitor;
    monitor.RunNotifyProgram(snapshots.OldPartition(), snapshots.NewPartition());

    const QStringList expected{"PartitionStatusChange", "BOX-0", "2", "Disk \"Two\"; x", "2",
                               QString::number(Units(200)), "25", "normal", "busted"};
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(fixture.Dir()).size(), 1, GiveUpMs(5000));
    QCOMPARE(Recorded(fixture.Dir()).first(), expected);
    // The row is the program and the nine values joined by blanks, plus a trailing blank where the
    // removed "%odm" stood.
    QCOMPARE(fixture.EventMessages(), LaunchRows((QStringList{recorder} + expected).join(' ') + ' ', true));
}

void TestNotify::missingProgram()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    Snapshots snapshots;
    TestMonitor monitor;

    // Not there; there but not executable; nothing but white space.
    const QString notExecutable = fixture.Dir() + QStringLiteral("/plain");
    {
        // This script gets no execute permission, unlike the scripts in hangingProgram, so it
        // exists but cannot be launched.
        QFile file(notExecutable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    QStringList expectedRows;
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("/nonexistent/notify %e %slot"), QStringLiteral("/nonexistent/notify ReplaceDrive 1")},
        {notExecutable + QStringLiteral(" %e"), notExecutable + QStringLiteral(" ReplaceDrive")},
        {QStringLiteral("  \t"), QStringLiteral("  \t")}};
    for (const auto& rCase : cases) {
        fixture.Daemon().SetNotifyProgram(rCase.first);
        monitor.RunNotifyProgram(snapshots.OldDrive(), snapshots.NewDrive());
        // Each failure row carries the line with its macros filled, and the white-space-only line
        // appears as written.
        expectedRows += LaunchRows(rCase.second, false);
    }
    QCOMPARE(fixture.EventMessages(), expectedRows);

    OxNotifyCommand command(QStringLiteral("/nonexistent/notify"));
    // LaunchNotifyProgram returns false for a program that does not exist, besides writing its
    // failure rows.
    QVERIFY(!monitor.LaunchNotifyProgram(command));
}

void TestNotify::hangingProgram()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    // Tells its process id, then never ends.
    const QString path = fixture.Dir() + QStringLiteral("/hang");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The process id is written to a temporary file and renamed, so the test never reads a
        // half-written id. "exec" makes the recorded id the id of the sleeping process itself.
        file.write("#!/bin/sh\n"
                   "echo $$ > \"$0.$$.tmp\" && mv \"$0.$$.tmp\" \"$0.$$.pid\"\n"
                   "exec sleep 600\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // One that ends at once: what starting a program costs on this machine
    // now.
    const QString quick = fixture.Dir() + QStringLiteral("/quick");
    {
        QFile file(quick);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Snapshots snapshots;
    TestMonitor monitor;
    // Times one drive event and one partition event in microseconds. The result is at least 1, so
    // the ratio test below never compares against zero.
    const auto runBoth = [&](const QString& rProgram) {
        fixture.Daemon().SetNotifyProgram(rProgram + QStringLiteral(" %e"));
        QElapsedTimer timer;
        timer.start();
        monitor.RunNotifyProgram(snapshots.OldDrive(), snapshots.NewDrive());
        monitor.RunNotifyProgram(snapshots.OldPartition(), snapshots.NewPartition());
        return qMax<qint64>(timer.nsecsElapsed() / 1000, 1);
    };
    const qint64 iQuick = runBoth(quick);
    // The number of rows from the quick runs is kept, so that the final comparison looks only at
    // the rows from the hanging runs.
    const int iQuickRows = fixture.EventMessages().size();
    const qint64 iHanging = runBoth(path);
    // Starting is all the monitor waits for: two programs that never end
    // are left running as soon as two that end at once (a wait for either's
    // end, or a second's grace for it, is hundreds of times longer).
    qInfo("two programs started in %lld us when they end at once, in %lld us when they never end", iQuick,
          iHanging);
    // The hanging programs may take at most 50 times as long as the quick ones to be started, well
    // below any wait for their end.
    QVERIFY2(iHanging <= 50 * iQuick, qPrintable(QString::number(iHanging)));

    const QDir dir(fixture.Dir());
    // One pid file per launch, so two are expected.
    QTRY_COMPARE_WITH_TIMEOUT(dir.entryList({QStringLiteral("hang.*.pid")}, QDir::Files).size(), 2, GiveUpMs(5000));
    for (const QString& rName : dir.entryList({QStringLiteral("hang.*.pid")}, QDir::Files)) {
        QFile pidFile(dir.filePath(rName));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);
        // Still running after the monitor went on.
        QCOMPARE(::kill(pid, 0), 0);
        ::kill(pid, SIGKILL);
    }

    QCOMPARE(fixture.EventMessages().mid(iQuickRows),
             LaunchRows(path + QStringLiteral(" ReplaceDrive"), true)
                 + LaunchRows(path + QStringLiteral(" PartitionStatusChange"), true));
}

void TestNotify::noProgramNoRow()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    Snapshots snapshots;
    TestMonitor monitor;
    // With no notification program set in the fixture, neither event adds a row.
    monitor.RunNotifyProgram(snapshots.OldDrive(), snapshots.NewDrive());
    monitor.RunNotifyProgram(snapshots.OldPartition(), snapshots.NewPartition());
    QVERIFY(fixture.EventMessages().isEmpty());
}
