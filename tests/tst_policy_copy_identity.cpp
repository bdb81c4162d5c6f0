// Which copy the chip's report belongs to, on saved readings of one box: a
// SAFE volume 0 over drives 0 and 1 whose half on drive 1 the map marks as
// rebuilding, against the record of the copy the daemon started (or none)
// and what the chip says of its copy. For each: whether the report of an
// ended copy may change the half, whether a stopped copy may go on where it
// stopped, and what is done about the half. No daemon, no chip.

#include <QtTest>

#include <memory>

#include "OxBox.h"
#include "OxCopyIdentity.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"

using namespace PolicyBoxFixture;

namespace {

constexpr quint8 kCopyID = 32;

OxPhysPartition* Half(OxBox& rBox, int drive)
{
    return rBox.GetDrive(drive)->FindPartition(0);
}

// Both halves on the drives their slots expect; drive 1's half rebuilding.
std::unique_ptr<OxBox> Rebuilding()
{
    std::unique_ptr<OxBox> pBox = MakeBox({200, 200, 200, 0, 0}, {true, true, true, false, false});
    for (quint32 i = 0; i < pBox->GetNumDrives(); ++i)
        pBox->GetDriveAt(i)->SetExpectedSerialNumber(pBox->GetDriveAt(i)->GetSerialNumber());
    OxPolicy policy;
    QString message;
    OxPolicy::DriveSizes sizes{};
    sizes[0] = Units(100);
    sizes[1] = Units(100);
    if (!policy.CreateSafeVolume(*pBox, message, sizes, 2, -1))
        qFatal("no SAFE volume: %s", qPrintable(message));
    Half(*pBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
    return pBox;
}

// A drive put in the slot: another serial; mounted, the slot expects it.
void Swap(OxBox& rBox, int drive, const QString& rSerial, bool bMounted)
{
    OxPhysDrive* pDrive = rBox.GetDrive(drive);
    pDrive->SetSerialNumber(rSerial);
    if (bMounted)
        pDrive->SetExpectedSerialNumber(rSerial);
}

QString PlanText(const OxCopyIdentity::Plan& rPlan)
{
    QStringList marks;
    for (const OxMirrorRules::Mark& rMark : rPlan.Marks)
        marks << QStringLiteral("d%1@%2=%3").arg(rMark.Where.iDriveID).arg(rMark.Where.uiStartLBA / Unit)
                     .arg(int(rMark.eStatus));
    QStringList queue;
    for (const OxMirrorRules::Place& rPlace : rPlan.Queue)
        queue << QStringLiteral("d%1@%2").arg(rPlace.iDriveID).arg(rPlace.uiStartLBA / Unit);
    return (rPlan.bCancel ? QStringLiteral("cancel ") : QString())
           + (marks.isEmpty() ? QStringLiteral("-") : marks.join(QLatin1Char(' '))) + QStringLiteral(" | ")
           + (queue.isEmpty() ? QStringLiteral("-") : queue.join(QLatin1Char(' ')));
}

} // namespace

class TestPolicyCopyIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data();
    void check();
    void recordOfAHalfOffItsDrive();
    void recordOfHalvesAtOtherSectors();
    void driveWithoutSerial_data();
    void driveWithoutSerial();
};

void TestPolicyCopyIdentity::check_data()
{
    // What changed on the box since the copy was recorded: "" nothing,
    // "dN:SERIAL" drive N swapped for SERIAL (mounted with "+").
    QTest::addColumn<QStringList>("changes");
    // The record: "taken" (the chip took the start), "untaken" (the start
    // was recorded, and the chip never seen to take it), "none", "other id",
    // "other amount" (taken, but the chip's copy differs).
    QTest::addColumn<QString>("record");
    // What the chip says of the copy of the record's id and amount:
    // "copying", "done", "stopped", "unknown".
    QTest::addColumn<QString>("chip");
    // Whether the destination drive was seen in its slot at every reading
    // since the record was made.
    QTest::addColumn<bool>("watched");
    QTest::addColumn<bool>("takeOutcome");
    QTest::addColumn<bool>("resume");
    // Whether the reading shows that the chip took the recorded start.
    QTest::addColumn<bool>("showsTaken");
    QTest::addColumn<QString>("plan");

    QTest::newRow("the record taken, copying")
        << QStringList{} << "taken" << "copying" << true << true << true << true << "- | -";
    QTest::newRow("the record taken, done")
        << QStringList{} << "taken" << "done" << true << true << true << false << "d1@0=2 | d1@0";
    QTest::newRow("the record taken, stopped")
        << QStringList{} << "taken" << "stopped" << true << true << true << true << "d1@0=2 | d1@0";
    // The destination was out for a while after the stop: it missed writes
    // in the part already copied.
    QTest::newRow("stopped, the destination not seen at every reading")
        << QStringList{} << "taken" << "stopped" << false << true << false << true << "d1@0=2 | d1@0";
    // The start was recorded and cut short before the chip took it: the
    // chip's "done" is an earlier copy's between the same drives.
    QTest::newRow("an earlier start's done, this start not taken")
        << QStringList{} << "untaken" << "done" << true << false << false << false << "d1@0=2 | d1@0";
    QTest::newRow("this start not taken, stopped")
        << QStringList{} << "untaken" << "stopped" << true << true << false << true << "d1@0=2 | d1@0";
    // The copy command's answer was lost: the chip runs the copy recorded.
    QTest::newRow("this start not taken, copying")
        << QStringList{} << "untaken" << "copying" << true << true << false << true << "- | -";
    QTest::newRow("no record, the chip copying")
        << QStringList{} << "none" << "copying" << true << false << false << false << "cancel d1@0=2 | d1@0";
    QTest::newRow("no record at all (crash before the copy command)")
        << QStringList{} << "none" << "done" << true << false << false << false << "d1@0=2 | d1@0";
    QTest::newRow("stale done of the copy onto the drive before")
        << QStringList{"d1:NEW2+"} << "taken" << "done" << true << false << false << false << "d1@0=2 | d1@0";
    QTest::newRow("stopped copy, destination changed")
        << QStringList{"d1:NEW2"} << "taken" << "stopped" << true << false << false << false << "d1@0=2 | d1@0";
    QTest::newRow("stopped copy, destination changed and mounted")
        << QStringList{"d1:NEW2+"} << "taken" << "stopped" << true << false << false << false << "d1@0=2 | d1@0";
    QTest::newRow("destination swapped mid-copy")
        << QStringList{"d1:NEW2"} << "taken" << "copying" << true << false << false << false
        << "cancel d1@0=2 | d1@0";
    QTest::newRow("source swapped mid-copy")
        << QStringList{"d0:BLANK0"} << "taken" << "copying" << true << false << false << false
        << "cancel d1@0=2 | -";
    QTest::newRow("both swapped mid-copy")
        << QStringList{"d0:BLANK0", "d1:NEW2"} << "taken" << "copying" << true << false << false << false
        << "cancel d1@0=2 | -";
    QTest::newRow("the chip's copy has another id")
        << QStringList{} << "other id" << "copying" << true << false << false << false << "cancel d1@0=2 | d1@0";
    QTest::newRow("the chip's copy has another amount")
        << QStringList{} << "other amount" << "done" << true << false << false << false << "d1@0=2 | d1@0";
    // The source caught half plugged for one reading: nothing is decided on
    // it, so one glitch never restarts the copy from its first sector.
    QTest::newRow("the source without its serial for a reading")
        << QStringList{"d0:"} << "taken" << "copying" << true << false << false << false << "- | -";
    QTest::newRow("the chip unread")
        << QStringList{"d1:NEW2"} << "none" << "unknown" << true << false << false << false << "- | -";
}

void TestPolicyCopyIdentity::check()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, record);
    QFETCH(QString, chip);
    QFETCH(bool, watched);
    QFETCH(bool, takeOutcome);
    QFETCH(bool, resume);
    QFETCH(bool, showsTaken);
    QFETCH(QString, plan);

    std::unique_ptr<OxBox> pBox = Rebuilding();
    OxCopyIdentity::Record recorded = OxCopyIdentity::RecordOf(*Half(*pBox, 0), *Half(*pBox, 1), kCopyID);
    QCOMPARE(recorded.uiAmount, Units(100));
    QCOMPARE(recorded.DestinationSerial, QStringLiteral("SN-0-1"));
    // A record is made untaken: the chip has yet to take the start.
    QVERIFY(!recorded.bTaken);
    recorded.bTaken = record != QLatin1String("untaken");
    for (const QString& rChange : changes) {
        const int drive = rChange.mid(1, 1).toInt();
        QString serial = rChange.mid(3);
        const bool bMounted = serial.endsWith(QLatin1Char('+'));
        if (bMounted)
            serial.chop(1);
        Swap(*pBox, drive, serial, bMounted);
    }
    // What the chip's status record says of its copy: the recorded one,
    // unless the record names another.
    OxCopyIdentity::ChipState state;
    state.uiCopyID = kCopyID;
    state.uiRequested = recorded.uiAmount;
    if (record == QLatin1String("other id"))
        state.uiCopyID = kCopyID + 1;
    else if (record == QLatin1String("other amount"))
        state.uiRequested = recorded.uiAmount / 2;
    state.eCopy = chip == QLatin1String("copying")   ? OxCopyIdentity::ChipCopy::Copying
                  : chip == QLatin1String("done")    ? OxCopyIdentity::ChipCopy::Done
                  : chip == QLatin1String("stopped") ? OxCopyIdentity::ChipCopy::Stopped
                                                     : OxCopyIdentity::ChipCopy::Unknown;
    const OxCopyIdentity::Record* pRecord = record == QLatin1String("none") ? nullptr : &recorded;

    const OxPhysPartition& rSource = *Half(*pBox, 0);
    const OxPhysPartition& rDestination = *Half(*pBox, 1);
    const bool bEnded = state.eCopy == OxCopyIdentity::ChipCopy::Done || state.eCopy == OxCopyIdentity::ChipCopy::Stopped;
    if (bEnded)
        QCOMPARE(OxCopyIdentity::MayTakeOutcome(pRecord, rDestination, state.uiCopyID, state.uiRequested,
                                                state.eCopy == OxCopyIdentity::ChipCopy::Done),
                 takeOutcome);
    const bool bSameAmount = state.uiRequested == recorded.uiAmount && state.uiCopyID == kCopyID;
    QCOMPARE(OxCopyIdentity::MayResume(pRecord, rSource, rDestination, watched) && bSameAmount, resume);
    QCOMPARE(OxCopyIdentity::ShowsTaken(pRecord, *pBox, state), showsTaken);
    // A copy never goes on onto its source.
    QVERIFY(!OxCopyIdentity::MayResume(pRecord, rDestination, rSource, true));
    QCOMPARE(OxCopyIdentity::DestinationInSlot(recorded, *pBox), !changes.join(QString()).contains(QLatin1String("d1:")));

    const std::unique_ptr<OxBox> pBefore(pBox->Clone());
    QCOMPARE(PlanText(OxCopyIdentity::Check(*pBox, pRecord, state)), plan);
    // Planning leaves the reading as it was.
    QCOMPARE(Layout(pBox.get()), Layout(pBefore.get()));
    QCOMPARE(Half(*pBox, 1)->GetStatus(), int(OxPhysPartition::Rebuilding));
}

void TestPolicyCopyIdentity::recordOfAHalfOffItsDrive()
{
    // A half whose drive gave no serial number (caught while plugged or
    // pulled) is never taken for the recorded copy's destination.
    std::unique_ptr<OxBox> pBox = Rebuilding();
    const OxCopyIdentity::Record recorded = OxCopyIdentity::RecordOf(*Half(*pBox, 0), *Half(*pBox, 1), kCopyID);
    pBox->GetDrive(1)->SetSerialNumber(QString());
    QVERIFY(!OxCopyIdentity::IsCopyOnto(recorded, *Half(*pBox, 1)));
    QVERIFY(!OxCopyIdentity::Record().IsValid());
    QVERIFY(!OxCopyIdentity::IsCopyOnto(OxCopyIdentity::Record(), *Half(*pBox, 0)));
}

void TestPolicyCopyIdentity::recordOfHalvesAtOtherSectors()
{
    // The record names each half where it lies: a copy onto a half at
    // another first sector than its source's is told by both.
    std::unique_ptr<OxBox> pBox = Rebuilding();
    OxPhysPartition* pSource = Half(*pBox, 0);
    OxPhysPartition* pDestination = Half(*pBox, 1);
    pDestination->SetStartLBA(Units(50));
    pDestination->SetSize(pSource->GetSize());
    const OxCopyIdentity::Record recorded = OxCopyIdentity::RecordOf(*pSource, *pDestination, kCopyID);
    QCOMPARE(recorded.iSourceDrive, 0);
    QCOMPARE(recorded.uiSourceStart, quint64(0));
    QCOMPARE(recorded.iDestinationDrive, 1);
    QCOMPARE(recorded.uiDestinationStart, Units(50));
    QCOMPARE(recorded.uiAmount, Units(100));
    QVERIFY(OxCopyIdentity::IsCopyOnto(recorded, *pDestination));
    // The same drives with either half elsewhere are another copy.
    OxCopyIdentity::Record other = recorded;
    other.uiDestinationStart = 0;
    QVERIFY(!OxCopyIdentity::IsCopyOnto(other, *pDestination));
    other = recorded;
    other.uiSourceStart = Units(50);
    QVERIFY(!OxCopyIdentity::IsCopyOnto(other, *pDestination));
}

void TestPolicyCopyIdentity::driveWithoutSerial_data()
{
    // "dN:" drive N gives no serial number (caught while plugged, or one
    // that never gives any).
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("chip");
    // The box's readings already waited ReadingsGivenToSerials times.
    QTest::addColumn<bool>("waited");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("waiting");

    // One reading of a glitch never restarts a running copy, nor one the
    // chip stopped, to be resumed where it stopped.
    QTest::newRow("source, copying, first readings") << "d0:" << "copying" << false << "- | -" << true;
    QTest::newRow("source, stopped, first readings") << "d0:" << "stopped" << false << "- | -" << true;
    QTest::newRow("source, done, first readings") << "d0:" << "done" << false << "- | -" << true;
    // A source that goes on giving none is nobody's: the copy from it is
    // not the recorded one, and nothing is copied from it again.
    QTest::newRow("source, copying, waited") << "d0:" << "copying" << true << "cancel d1@0=2 | -" << true;
    QTest::newRow("source, done, waited") << "d0:" << "done" << true << "d1@0=2 | -" << true;
    QTest::newRow("destination, done, waited") << "d1:" << "done" << true << "d1@0=2 | d1@0" << true;
    QTest::newRow("serials read, copying") << "" << "copying" << true << "- | -" << false;
}

void TestPolicyCopyIdentity::driveWithoutSerial()
{
    QFETCH(QString, change);
    QFETCH(QString, chip);
    QFETCH(bool, waited);
    QFETCH(QString, plan);
    QFETCH(bool, waiting);

    std::unique_ptr<OxBox> pBox = Rebuilding();
    const OxCopyIdentity::Record recorded = OxCopyIdentity::RecordOf(*Half(*pBox, 0), *Half(*pBox, 1), kCopyID);
    if (!change.isEmpty())
        pBox->GetDrive(change.mid(1, 1).toInt())->SetSerialNumber(QString());
    OxCopyIdentity::ChipState state;
    state.uiCopyID = kCopyID;
    state.uiRequested = recorded.uiAmount;
    state.eCopy = chip == QLatin1String("copying")   ? OxCopyIdentity::ChipCopy::Copying
                  : chip == QLatin1String("stopped") ? OxCopyIdentity::ChipCopy::Stopped
                                                     : OxCopyIdentity::ChipCopy::Done;
    const OxCopyIdentity::Plan found = OxCopyIdentity::Check(*pBox, &recorded, state, waited);
    QCOMPARE(PlanText(found), plan);
    QCOMPARE(found.bWaiting, waiting);
}

QTEST_GUILESS_MAIN(TestPolicyCopyIdentity)
#include "tst_policy_copy_identity.moc"
