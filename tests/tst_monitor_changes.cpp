// The monitor's comparison of two snapshots, on pairs of saved readings:
// what it lists for each kind of change, for several at once and for none,
// in the order the monitor tells of them; and the rest of a comparison
// taken again after the handling of a drive changed the latest reading.
// No daemon, no thread, no database.

#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSnapshotChanges.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"

using namespace PolicyBoxFixture;

namespace {

using Kind = OxSnapshotChanges::Kind;
using Outcome = OxSnapshotChanges::Outcome;
using Reading = std::unique_ptr<OxSystem>;
// Turns the pair of readings (previous, latest) into the case's.
using Edit = std::function<void(Reading& rPrevious, Reading& rLatest)>;

// Boxes of five drives at 30 degrees with both fans good, every drive the
// one its slot expects; drives 0 and 1 carry two partitions each and drive
// 2 one, all normal.
Reading Boxes(int count)
{
    Reading pSystem = MakeSystem(QList<QList<quint64>>(count, {200, 200, 200, 200, 200}));
    for (quint32 b = 0; b < pSystem->GetNumBoxes(); ++b) {
        OxBox* pBox = pSystem->GetBoxAt(b);
        pBox->SetTemperature(30);
        pBox->SetSystemFanSpeedOK(true);
        pBox->SetPowerSupplyFanSpeedOK(true);
        for (quint32 d = 0; d < pBox->GetNumDrives(); ++d)
            pBox->GetDriveAt(d)->SetExpectedSerialNumber(pBox->GetDriveAt(d)->GetSerialNumber());
        AddLoosePartitions(pBox, QStringLiteral("d0@0+50 d0@50+50 d1@0+50 d1@50+50 d2@0+80"));
    }
    return pSystem;
}

OxPhysDrive* Drive(Reading& rReading, int box, int slot)
{
    return rReading->GetBoxAt(quint32(box))->GetDrive(slot);
}

OxPhysPartition* Partition(Reading& rReading, int box, int slot, int position)
{
    return Drive(rReading, box, slot)->GetPartitionAt(quint32(position));
}

void Pull(OxPhysDrive* pDrive)
{
    pDrive->SetPluggedIn(false);
    pDrive->SetReadyForAction(false);
    pDrive->SetSerialNumber(QString());
}

void Plug(OxPhysDrive* pDrive, const QString& rSerial)
{
    pDrive->SetPluggedIn(true);
    pDrive->SetReadyForAction(true);
    pDrive->SetSerialNumber(rSerial);
}

const char* KindName(Kind eKind)
{
    switch (eKind) {
    case Kind::NoBoxes: return "NoBoxes";
    case Kind::PreviousUnreadable: return "PreviousUnreadable";
    case Kind::LatestUnreadable: return "LatestUnreadable";
    case Kind::BoxAdded: return "BoxAdded";
    case Kind::BoxConfigChanged: return "BoxConfigChanged";
    case Kind::BoxRemoved: return "BoxRemoved";
    case Kind::PreviousDriveMissing: return "PreviousDriveMissing";
    case Kind::LatestDriveMissing: return "LatestDriveMissing";
    case Kind::DriveReadinessChanged: return "DriveReadinessChanged";
    case Kind::DriveReplaced: return "DriveReplaced";
    case Kind::ExpectedDriveBack: return "ExpectedDriveBack";
    case Kind::ExpectedDriveChanged: return "ExpectedDriveChanged";
    case Kind::PartitionCountChanged: return "PartitionCountChanged";
    case Kind::PartitionGeometryChanged: return "PartitionGeometryChanged";
    case Kind::PartitionRebuilding: return "PartitionRebuilding";
    case Kind::PartitionStatusChanged: return "PartitionStatusChanged";
    case Kind::TemperatureTooHigh: return "TemperatureTooHigh";
    case Kind::TemperatureChanged: return "TemperatureChanged";
    case Kind::SystemFanChanged: return "SystemFanChanged";
    case Kind::SupplyFanChanged: return "SupplyFanChanged";
    }
    return "?";
}

// "DriveReadinessChanged BOX-0 s2 1>0 out", "PartitionStatusChanged BOX-0 s1
// p1@50 0>2", "BoxAdded BOX-1": the place, and the values where the kind
// has them.
QString Describe(const OxSnapshotChanges::Change& rChange)
{
    QString text = QString::fromLatin1(KindName(rChange.eKind));
    if (!rChange.BoxSerial.isEmpty())
        text += QLatin1Char(' ') + rChange.BoxSerial;
    if (rChange.iSlot >= 0)
        text += QStringLiteral(" s%1").arg(rChange.iSlot);
    if (rChange.iPartition >= 0)
        text += QStringLiteral(" p%1@%2").arg(rChange.iPartition).arg(rChange.uiStartLBA / Unit);
    switch (rChange.eKind) {
    case Kind::DriveReadinessChanged:
        text += QStringLiteral(" %1>%2 %3")
                    .arg(rChange.iOld)
                    .arg(rChange.iNew)
                    .arg(rChange.bPluggedIn ? QStringLiteral("in") : QStringLiteral("out"));
        break;
    case Kind::PartitionCountChanged:
    case Kind::PartitionStatusChanged:
    case Kind::TemperatureChanged:
    case Kind::SystemFanChanged:
    case Kind::SupplyFanChanged:
        text += QStringLiteral(" %1>%2").arg(rChange.iOld).arg(rChange.iNew);
        break;
    case Kind::TemperatureTooHigh:
        text += QStringLiteral(" %1").arg(rChange.iNew);
        break;
    default:
        break;
    }
    return text;
}

QStringList Describe(const QList<OxSnapshotChanges::Change>& rChanges)
{
    QStringList texts;
    for (const OxSnapshotChanges::Change& rChange : rChanges)
        texts << Describe(rChange);
    return texts;
}

// What the clients were told: the boxes as the previous reading has them,
// unless the case says otherwise; no device for a box that has none.
struct Reported {
    QHash<int, OxSnapshotChanges::Environment> Boxes;
    bool bFromPrevious = true;
};

OxSnapshotChanges::ReportedEnvironment ReportedFrom(const Reported& rReported, const OxSystem* pPrevious)
{
    return [rReported, pPrevious](int iBoxId) -> std::optional<OxSnapshotChanges::Environment> {
        if (rReported.Boxes.contains(iBoxId))
            return rReported.Boxes.value(iBoxId);
        if (!rReported.bFromPrevious || !pPrevious)
            return std::nullopt;
        for (quint32 b = 0; b < pPrevious->GetNumBoxes(); ++b) {
            const OxBox* pBox = pPrevious->GetBoxAt(b);
            if (pBox->GetID() == iBoxId)
                return OxSnapshotChanges::Environment{pBox->GetTemperature(), pBox->IsSystemFanSpeedOK(),
                                                      pBox->IsPowerSupplyFanSpeedOK()};
        }
        return std::nullopt;
    };
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Reported)

class TestMonitorChanges : public QObject
{
    Q_OBJECT

private slots:
    void listsChangesInOrder_data();
    void listsChangesInOrder();
    void restComparedAgainOnWhatTheHandlingWrote();
};

void TestMonitorChanges::listsChangesInOrder_data()
{
    QTest::addColumn<int>("previousBoxes");
    QTest::addColumn<int>("latestBoxes");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Reported>("reported");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<Outcome>("outcome");

    const Edit same = [](Reading&, Reading&) {};
    const Reported asBefore;

    QTest::newRow("none") << 1 << 1 << same << asBefore << QStringList() << Outcome::Unchanged;
    QTest::newRow("no boxes in either") << 0 << 0 << Edit([](Reading& p, Reading& l) { p.reset(); l.reset(); })
                                        << asBefore << QStringList{"NoBoxes"} << Outcome::Unchanged;
    QTest::newRow("no previous reading") << 0 << 1 << Edit([](Reading& p, Reading&) { p.reset(); }) << asBefore
                                         << QStringList{"PreviousUnreadable"} << Outcome::InformationMissing;
    QTest::newRow("no latest reading") << 1 << 0 << Edit([](Reading&, Reading& l) { l.reset(); }) << asBefore
                                       << QStringList{"LatestUnreadable"} << Outcome::Changed;

    // A new box has no previous drives: five rows of missing information,
    // which outweigh the change.
    QTest::newRow("box added") << 1 << 2 << same << asBefore
                               << QStringList{"BoxAdded BOX-1", "PreviousDriveMissing BOX-1 s0",
                                              "PreviousDriveMissing BOX-1 s1", "PreviousDriveMissing BOX-1 s2",
                                              "PreviousDriveMissing BOX-1 s3", "PreviousDriveMissing BOX-1 s4"}
                               << Outcome::InformationMissing;
    QTest::newRow("configuration marked by the reading")
        << 2 << 2 << Edit([](Reading&, Reading& l) { l->GetBoxAt(1)->SetConfigChanged(); }) << asBefore
        << QStringList{"BoxConfigChanged BOX-1"} << Outcome::Changed;
    // Only the first box that went is told of.
    QTest::newRow("two boxes removed") << 3 << 1 << same << asBefore << QStringList{"BoxRemoved BOX-1"}
                                       << Outcome::Changed;
    QTest::newRow("no latest drive in a slot")
        << 1 << 1 << Edit([](Reading&, Reading& l) { delete l->GetBoxAt(0)->RemoveDrive(4); }) << asBefore
        << QStringList{"LatestDriveMissing BOX-0 s4"} << Outcome::InformationMissing;

    QTest::newRow("drive pulled") << 1 << 1 << Edit([](Reading&, Reading& l) { Pull(Drive(l, 0, 2)); })
                                  << asBefore << QStringList{"DriveReadinessChanged BOX-0 s2 1>0 out"}
                                  << Outcome::Changed;
    QTest::newRow("drive plugged back") << 1 << 1 << Edit([](Reading& p, Reading&) { Pull(Drive(p, 0, 2)); })
                                        << asBefore << QStringList{"DriveReadinessChanged BOX-0 s2 0>1 in"}
                                        << Outcome::Changed;
    // Still plugged in, no longer ready: the handling takes it as present.
    QTest::newRow("drive failed in its slot")
        << 1 << 1 << Edit([](Reading&, Reading& l) { Drive(l, 0, 3)->SetReadyForAction(false); }) << asBefore
        << QStringList{"DriveReadinessChanged BOX-0 s3 1>0 in"} << Outcome::Changed;
    // Another drive is told of without counting as a change; the partitions
    // of a drive that changed are not compared.
    QTest::newRow("drive replaced") << 1 << 1 << Edit([](Reading&, Reading& l) {
        Plug(Drive(l, 0, 1), QStringLiteral("NEW"));
        Partition(l, 0, 1, 0)->SetStatus(OxPhysPartition::Broken);
    }) << asBefore << QStringList{"DriveReplaced BOX-0 s1"} << Outcome::Unchanged;
    // A drive that gives no serial number is nobody's and is not compared,
    // but a half of its slot that the host's writes broke in the same
    // reading is seen breaking (never later: the wait for the serial number
    // marks only halves still normal); one the writes left alone is not.
    QTest::newRow("drive without a serial number, a half broken by writes")
        << 1 << 1 << Edit([](Reading&, Reading& l) {
               Plug(Drive(l, 0, 1), QString());
               Partition(l, 0, 1, 1)->SetStatus(OxPhysPartition::Broken);
           })
        << asBefore << QStringList{"PartitionStatusChanged BOX-0 s1 p1@50 0>2"} << Outcome::Changed;
    QTest::newRow("drive without a serial number, halves as before")
        << 1 << 1 << Edit([](Reading&, Reading& l) { Plug(Drive(l, 0, 1), QString()); }) << asBefore
        << QStringList() << Outcome::Unchanged;
    // The drive the slot expects, back in it: no change to tell, but the
    // copies that waited for it are looked at.
    QTest::newRow("expected drive back in its slot") << 1 << 1 << Edit([](Reading& p, Reading&) {
        Plug(Drive(p, 0, 1), QStringLiteral("OTHER"));
    }) << asBefore << QStringList{"ExpectedDriveBack BOX-0 s1"} << Outcome::Unchanged;
    QTest::newRow("expected drive changed")
        << 1 << 1 << Edit([](Reading&, Reading& l) { Drive(l, 0, 4)->SetExpectedSerialNumber(QStringLiteral("X")); })
        << asBefore << QStringList{"ExpectedDriveChanged BOX-0 s4"} << Outcome::Changed;
    QTest::newRow("expected drive and partition count changed") << 1 << 1 << Edit([](Reading&, Reading& l) {
        Drive(l, 0, 2)->SetExpectedSerialNumber(QStringLiteral("X"));
        AddLoosePartition(Drive(l, 0, 2), 100, 10);
    }) << asBefore << QStringList{"ExpectedDriveChanged BOX-0 s2", "PartitionCountChanged BOX-0 s2 1>2"}
       << Outcome::Changed;
    // A changed size ends the slot: the status after it is not compared.
    QTest::newRow("partition size changed") << 1 << 1 << Edit([](Reading&, Reading& l) {
        Partition(l, 0, 0, 0)->SetSize(Units(40));
        Partition(l, 0, 0, 1)->SetStatus(OxPhysPartition::Broken);
    }) << asBefore << QStringList{"PartitionGeometryChanged BOX-0 s0 p0@0"} << Outcome::Changed;
    // A running copy is news at every comparison, and ends the slot.
    QTest::newRow("partition rebuilding") << 1 << 1 << Edit([](Reading& p, Reading& l) {
        Partition(p, 0, 1, 0)->SetStatus(OxPhysPartition::Rebuilding);
        Partition(l, 0, 1, 0)->SetStatus(OxPhysPartition::Rebuilding);
        Partition(l, 0, 1, 1)->SetStatus(OxPhysPartition::Broken);
    }) << asBefore << QStringList{"PartitionRebuilding BOX-0 s1 p0@0"} << Outcome::Changed;
    QTest::newRow("partition statuses changed") << 1 << 1 << Edit([](Reading& p, Reading& l) {
        Partition(p, 0, 1, 0)->SetStatus(OxPhysPartition::Rebuilding);
        Partition(l, 0, 1, 1)->SetStatus(OxPhysPartition::Broken);
    }) << asBefore
       << QStringList{"PartitionStatusChanged BOX-0 s1 p0@0 1>0", "PartitionStatusChanged BOX-0 s1 p1@50 0>2"}
       << Outcome::Changed;

    const Edit hot41 = [](Reading&, Reading& l) { l->GetBoxAt(0)->SetTemperature(41); };
    Reported at41;
    at41.Boxes.insert(0, {41, true, true});
    Reported at40;
    at40.Boxes.insert(0, {40, true, true});
    // Too hot at every comparison above the limit, a change or not.
    QTest::newRow("too hot, as reported") << 1 << 1 << hot41 << at41 << QStringList{"TemperatureTooHigh BOX-0 41"}
                                          << Outcome::Unchanged;
    QTest::newRow("one degree is no change") << 1 << 1 << hot41 << at40
                                             << QStringList{"TemperatureTooHigh BOX-0 41"} << Outcome::Unchanged;
    QTest::newRow("40 degrees, two more than reported")
        << 1 << 1 << Edit([](Reading&, Reading& l) { l->GetBoxAt(0)->SetTemperature(40); })
        << Reported{{{0, {38, true, true}}}, true} << QStringList{"TemperatureChanged BOX-0 38>40"}
        << Outcome::Changed;
    // With the temperature changed the fans are not compared.
    QTest::newRow("temperature and fan changed") << 1 << 1 << Edit([](Reading&, Reading& l) {
        l->GetBoxAt(0)->SetTemperature(45);
        l->GetBoxAt(0)->SetSystemFanSpeedOK(false);
    }) << asBefore << QStringList{"TemperatureTooHigh BOX-0 45", "TemperatureChanged BOX-0 30>45"}
       << Outcome::Changed;
    QTest::newRow("system fan too slow")
        << 1 << 1 << Edit([](Reading&, Reading& l) { l->GetBoxAt(0)->SetSystemFanSpeedOK(false); }) << asBefore
        << QStringList{"SystemFanChanged BOX-0 1>0"} << Outcome::Changed;
    QTest::newRow("system fan good again")
        << 1 << 1 << same << Reported{{{0, {30, false, true}}}, true} << QStringList{"SystemFanChanged BOX-0 0>1"}
        << Outcome::Changed;
    // The supply fan only when the system fan stayed.
    QTest::newRow("both fans too slow") << 1 << 1 << Edit([](Reading&, Reading& l) {
        l->GetBoxAt(0)->SetSystemFanSpeedOK(false);
        l->GetBoxAt(0)->SetPowerSupplyFanSpeedOK(false);
    }) << asBefore << QStringList{"SystemFanChanged BOX-0 1>0"} << Outcome::Changed;
    QTest::newRow("supply fan too slow")
        << 1 << 1 << Edit([](Reading&, Reading& l) { l->GetBoxAt(0)->SetPowerSupplyFanSpeedOK(false); })
        << asBefore << QStringList{"SupplyFanChanged BOX-0 1>0"} << Outcome::Changed;
    // A box without an open device compares with itself.
    QTest::newRow("no device for the box")
        << 1 << 1 << Edit([](Reading&, Reading& l) { l->GetBoxAt(0)->SetSystemFanSpeedOK(false); })
        << Reported{{}, false} << QStringList() << Outcome::Unchanged;

    // Boxes in the latest reading's order, each box's slots before its
    // environment; added boxes, then the box that went, before any slot.
    QTest::newRow("several at once") << 3 << 3 << Edit([](Reading& p, Reading& l) {
        delete l->RemoveBox(l->GetBoxAt(0));
        std::unique_ptr<OxBox> pNew(MakeBox({200, 200, 200, 200, 200}, {}, 7));
        pNew->SetTemperature(30);
        l->AddBox(pNew.release());
        Pull(Drive(l, 0, 3));
        Partition(l, 0, 0, 1)->SetStatus(OxPhysPartition::Broken);
        l->GetBoxAt(0)->SetTemperature(33);
        Pull(Drive(p, 2, 4));
        Drive(l, 1, 2)->SetExpectedSerialNumber(QString());
    }) << asBefore
       << QStringList{"BoxAdded BOX-7",
                      "BoxRemoved BOX-0",
                      "PartitionStatusChanged BOX-1 s0 p1@50 0>2",
                      "DriveReadinessChanged BOX-1 s3 1>0 out",
                      "TemperatureChanged BOX-1 30>33",
                      "ExpectedDriveChanged BOX-2 s2",
                      "DriveReadinessChanged BOX-2 s4 0>1 in",
                      "PreviousDriveMissing BOX-7 s0",
                      "PreviousDriveMissing BOX-7 s1",
                      "PreviousDriveMissing BOX-7 s2",
                      "PreviousDriveMissing BOX-7 s3",
                      "PreviousDriveMissing BOX-7 s4"}
       << Outcome::InformationMissing;
}

void TestMonitorChanges::listsChangesInOrder()
{
    QFETCH(int, previousBoxes);
    QFETCH(int, latestBoxes);
    QFETCH(Edit, edit);
    QFETCH(Reported, reported);
    QFETCH(QStringList, changes);
    QFETCH(Outcome, outcome);

    Reading pPrevious = Boxes(previousBoxes);
    Reading pLatest = Boxes(latestBoxes);
    edit(pPrevious, pLatest);
    // The latest reading's marks as they were: the comparison writes none.
    const Reading pLatestUntouched(pLatest ? pLatest->Clone() : nullptr);

    const QList<OxSnapshotChanges::Change> found =
        OxSnapshotChanges::Compare(pPrevious.get(), pLatest.get(), ReportedFrom(reported, pPrevious.get()));
    QCOMPARE(Describe(found), changes);
    QCOMPARE(OxSnapshotChanges::OutcomeOf(found), outcome);
    if (pLatest) {
        for (quint32 b = 0; b < pLatest->GetNumBoxes(); ++b) {
            QCOMPARE(pLatest->GetBoxAt(b)->IsStatusChanged(), pLatestUntouched->GetBoxAt(b)->IsStatusChanged());
            QCOMPARE(pLatest->GetBoxAt(b)->IsConfigChanged(), pLatestUntouched->GetBoxAt(b)->IsConfigChanged());
        }
    }
}

// The handling of a drive that went marks the halves of the box's drives
// that are out as broken in the latest reading; a drive that was already
// out in the previous reading then shows a status change that the first
// comparison could not list. The rest of the comparison, taken again from
// the slot after the handled one, lists it, and nothing before that slot.
void TestMonitorChanges::restComparedAgainOnWhatTheHandlingWrote()
{
    Reading pPrevious = Boxes(2);
    Pull(Drive(pPrevious, 0, 1));
    Reading pLatest(pPrevious->Clone());
    Pull(Drive(pLatest, 0, 0));
    const auto reported = ReportedFrom(Reported(), pPrevious.get());

    QCOMPARE(Describe(OxSnapshotChanges::Compare(pPrevious.get(), pLatest.get(), reported)),
             QStringList{"DriveReadinessChanged BOX-0 s0 1>0 out"});

    // The marks the handling writes.
    Partition(pLatest, 0, 0, 0)->SetStatus(OxPhysPartition::Broken);
    Partition(pLatest, 0, 1, 1)->SetStatus(OxPhysPartition::Broken);
    QCOMPARE(Describe(OxSnapshotChanges::After(*pPrevious, *pLatest, reported, 0, 0)),
             QStringList{"PartitionStatusChanged BOX-0 s1 p1@50 0>2"});
    // From a slot of the last box on: its later slots and its environment.
    pLatest->GetBoxAt(1)->SetTemperature(50);
    Partition(pLatest, 1, 2, 0)->SetStatus(OxPhysPartition::Broken);
    QCOMPARE(Describe(OxSnapshotChanges::After(*pPrevious, *pLatest, reported, 1, 2)),
             QStringList({"TemperatureTooHigh BOX-1 50", "TemperatureChanged BOX-1 30>50"}));
    QCOMPARE(Describe(OxSnapshotChanges::After(*pPrevious, *pLatest, reported, 1, 1)),
             QStringList({"PartitionStatusChanged BOX-1 s2 p0@0 0>2", "TemperatureTooHigh BOX-1 50",
                          "TemperatureChanged BOX-1 30>50"}));
}

QTEST_GUILESS_MAIN(TestMonitorChanges)
#include "tst_monitor_changes.moc"
