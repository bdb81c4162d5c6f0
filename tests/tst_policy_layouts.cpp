// Whole-box layouts, the volume kinds and hot-spare placement.

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"

#include <QtTest>

#include <cstdlib>

using namespace PolicyBoxFixture;

// Runs OxPolicy against boxes built by the PolicyBoxFixture helpers, and checks each result as
// text: the volume layout, the hot-spare areas, the loose partitions and a consistency report. As
// the rows read, a layout string has one "vN" per volume joined by " | ", "hsK" when drive K
// guards it, and one "mM[...]" per partial volume, each holding "dD@start+size" partitions.
class TestPolicyLayouts : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void unknownKindEmptiesTheBox();
    void tooSmallDrivesLeaveTheBoxUnchanged_data();
    void tooSmallDrivesLeaveTheBoxUnchanged();
    void jbodUsesActualCapacity();
    void failedHotSpareLeavesNoArea();
    void hotSpareNeverOverlapsLastPartition_data();
    void hotSpareNeverOverlapsLastPartition();
    void volumeType_data();
    void volumeType();
    void kindTable_data();
    void kindTable();
    void compareDriveCapacity();
};

// Each row gives the kind to build, the drive sizes in units, which slots are plugged (an empty
// list means all), any loose partitions to place first, and then the expected return value,
// message, layout and hot-spare string.
void TestPolicyLayouts::layouts_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<bool>>("plugged");
    QTest::addColumn<QString>("loose");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("hotSpares");

    // Shared by the rows in which the spare is too small for volume 0, whether a plain mirror or a
    // RAID10.
    const QString noDrives = QStringLiteral("");
    const QString safeSpareMessage0 =
        "Unable to create a hot spare for Volume #0 because\n"
        "the extra drive does not have enough capacity.";

    // JBOD: one bypass volume per slot, volume i on drive i.
    QTest::newRow("JBOD with slots 2 and 4 unplugged")
        << uint(OxPolicy::VolumeJBOD) << QList<quint64>{100, 200, 0, 300, 0}
        << QList<bool>{true, true, false, true, false} << noDrives << true << ""
        << "v0: m0[d0@0+100] | v1: m0[d1@0+200] | v2: m0[d2@0+0] | v3: m0[d3@0+300]"
           " | v4: m0[d4@0+0]"
        << "";
    // With no drives, JBOD returns false and reports the first drive as unplugged.
    QTest::newRow("JBOD on a box without drives")
        << uint(OxPolicy::VolumeJBOD) << QList<quint64>{} << QList<bool>{} << noDrives << false
        << "Could not create JBOD partitions because the first\ndrive is unplugged." << ""
        << "";
    // Drive 1 already holds a loose partition, so JBOD keeps v0 on drive 0, stops at drive 1
    // without reaching drive 2, and still returns true with a message.
    QTest::newRow("JBOD stops at a drive that is not free")
        << uint(OxPolicy::VolumeJBOD) << QList<quint64>{100, 100, 100} << QList<bool>{}
        << "d1@0+50" << true
        << "Could not create a partition in JBOD mode \nbecause insufficient drive capacity."
        << "v0: m0[d0@0+100]" << "";
    // A plugged drive of capacity 0 ends JBOD just as a drive that is not free does. The unplugged
    // slots of size 0 in the first row, by contrast, still get volumes.
    QTest::newRow("JBOD stops at a drive of capacity 0")
        << uint(OxPolicy::VolumeJBOD) << QList<quint64>{100, 0, 100} << QList<bool>{}
        << noDrives << true
        << "Could not create a partition in JBOD mode \nbecause insufficient drive capacity."
        << "v0: m0[d0@0+100]" << "";
    // When it is drive 0 that is not free, nothing is built and the result is false. The message
    // is the same as for an empty box.
    QTest::newRow("JBOD with the first drive not free")
        << uint(OxPolicy::VolumeJBOD) << QList<quint64>{100, 100} << QList<bool>{}
        << "d0@0+50" << false
        << "Could not create JBOD partitions because the first\ndrive is unplugged." << ""
        << "";

    // SAFE: mirrored pairs, the odd drive as hot spare.
    QTest::newRow("SAFE 500 400 300 300 200: spare protects neither")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{500, 400, 300, 300, 200} << QList<bool>{}
        << noDrives << true
        << "Unable to create a hot spare for either volume because\n"
           "the extra drive does not have enough capacity."
        << "v0: m2[d0@0+400 d1@0+400] | v1: m2[d2@0+300 d3@0+300]"
        << "";
    // Pairs are (0,1) at min(500,400)=400 and (2,3) at 300. The spare area is sized for the larger
    // mirror and placed at the end of drive 4: 500-400 = 100, hence "d4@100+400".
    QTest::newRow("SAFE 500 400 300 300 500: spare protects both")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{500, 400, 300, 300, 500} << QList<bool>{}
        << noDrives << true << ""
        << "v0 hs4: m2[d0@0+400 d1@0+400] | v1 hs4: m2[d2@0+300 d3@0+300]"
        << "d4@100+400(v0,v1)";
    // The spare area is d4@300-200=100 with size 200, which covers v0. v1 needs 400, which is more
    // than drive 4's 300, so only v0 gets "hs4".
    QTest::newRow("SAFE 200 200 400 400 300: spare protects volume 0 only")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{200, 200, 400, 400, 300} << QList<bool>{}
        << noDrives << true
        << "Unable to create a hot spare for Volume #1because\n"
           "the extra drive does not have enough capacity."
        << "v0 hs4: m2[d0@0+200 d1@0+200] | v1: m2[d2@0+400 d3@0+400]"
        << "d4@100+200(v0)";
    // The mirror is min(300,250)=250, and the spare sits at the end of drive 2: 400-250 = 150.
    QTest::newRow("SAFE three drives")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 250, 400} << QList<bool>{}
        << noDrives << true << "" << "v0 hs2: m2[d0@0+250 d1@0+250]" << "d2@150+250(v0)";
    QTest::newRow("SAFE three drives, spare too small")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 300, 200} << QList<bool>{}
        << noDrives << true << safeSpareMessage0 << "v0: m2[d0@0+300 d1@0+300]"
        << "";
    // Pairs are formed from plugged drives only, so drives 0 and 2 mirror at min(300,350)=300. No
    // third plugged drive is left, so there is no spare and no message.
    QTest::newRow("SAFE over slots 0 and 2")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 0, 350}
        << QList<bool>{true, false, true} << noDrives << true << ""
        << "v0: m2[d0@0+300 d2@0+300]" << "";
    // The loose partition on drive 0 makes pair (0,1) fail. Pair (2,3) then becomes v0 and the
    // result stays true.
    QTest::newRow("SAFE four drives, first pair not free")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 300, 300, 300} << QList<bool>{}
        << "d0@0+200" << true
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity."
        << "v0: m2[d2@0+300 d3@0+300]" << "";
    // Drive 4 gets no spare area, although its 300 units would fit the surviving mirror.
    QTest::newRow("SAFE five drives, no spare without the first pair")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 300, 300, 300, 300}
        << QList<bool>{} << "d0@0+200" << true
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity."
        << "v0: m2[d2@0+300 d3@0+300]" << "";
    // Even with no volume built at all, the result is true and only the message reports the
    // failure.
    QTest::newRow("SAFE second half not free")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 300} << QList<bool>{}
        << "d1@0+200" << true
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity."
        << "" << "";
    // A drive of capacity 0 spoils its pair the same way a drive that is not free does.
    QTest::newRow("SAFE with a drive of capacity 0")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{0, 300, 300, 300} << QList<bool>{}
        << noDrives << true
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity."
        << "v0: m2[d2@0+300 d3@0+300]" << "";
    // With only drive 0 plugged, SAFE returns false before building anything.
    QTest::newRow("SAFE with one drive")
        << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 300}
        << QList<bool>{true, false} << noDrives << false
        << "Unable to create a SAFE configuration because \n"
           "there are not enough drives (2 or more required)"
        << "" << "";

    // FAST: striping.
    QTest::newRow("FAST five equal drives")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{1000, 1000, 1000, 1000, 1000}
        << QList<bool>{} << noDrives << true << "" << RotatedLayout(250) << "";
    // The smallest drive is 1003, so 1003/4 = 250.75, which rounds down to 250. Larger drives
    // leave their rest unused.
    QTest::newRow("FAST five drives, quarter of the smallest rounded down")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{2000, 1003, 1500, 2000, 1200}
        << QList<bool>{} << noDrives << true << "" << RotatedLayout(250) << "";
    // 32768/4 = 8192 units per stripe. Drive 4's two extra units do not change that.
    QTest::newRow("FAST five drives beyond 2^34 sectors")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{32768, 32768, 32768, 32768, 32770}
        << QList<bool>{} << noDrives << true << "" << RotatedLayout(8192) << "";
    // FAST returns false here, and the layout is empty, with no partial stripes left behind.
    QTest::newRow("FAST five drives, one not free: nothing half-built stays")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{1000, 1000, 1000, 1000, 1000}
        << QList<bool>{} << "d2@0+900" << false
        << "Could not create a partition in FAST mode \nbecause insufficient drive capacity."
        << "" << "";
    // Drives too small to give every partition a whole unit: refused, and
    // no partition of size 0 is made.
    QTest::newRow("FAST five drives of four units: one unit per stripe")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{4, 4, 5, 4, 7} << QList<bool>{}
        << noDrives << true << "" << RotatedLayout(1) << "";
    // The smallest drive is 3, and 3/4 = 0 units, so the kind is refused instead of making
    // partitions of size 0.
    QTest::newRow("FAST five drives, one under four units")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{1000, 1000, 3, 1000, 1000}
        << QList<bool>{} << noDrives << false
        << "Unable to create a FAST configuration because \n"
           "the drives are too small (2 GB or more each required)"
        << "" << "";
    QTest::newRow("FAST four drives, one of capacity 0")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{100, 100, 0, 100} << QList<bool>{}
        << noDrives << false
        << "Unable to create a FAST configuration because \n"
           "the drives are too small (0.5 GB or more each required)"
        << "" << "";
    // With four drives the layout is one stripe over all four at the smallest size, 300. There is
    // no quarter split as with five drives.
    QTest::newRow("FAST four drives")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{300, 400, 500, 600} << QList<bool>{}
        << noDrives << true << "" << "v0: m1[d0@0+300 d1@0+300 d2@0+300 d3@0+300]" << "";
    // The plugged drives are 0, 2 and 4. Drives 0 and 2 stripe at min(300,200)=200, and drive 4,
    // left over, becomes a BIG volume.
    QTest::newRow("FAST slots 0 2 4: stripe and BIG")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{300, 500, 200, 500, 500}
        << QList<bool>{true, false, true, false, true} << noDrives << true << ""
        << "v0: m1[d0@0+200 d2@0+200] | v1: m3[d4@0+500]" << "";
    QTest::newRow("FAST two drives")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{300, 400} << QList<bool>{} << noDrives
        << true << "" << "v0: m1[d0@0+300 d1@0+300]" << "";
    // Only one drive is plugged, which is fewer than the two that FAST needs.
    QTest::newRow("FAST one plugged drive")
        << uint(OxPolicy::VolumeFast) << QList<quint64>{300, 400}
        << QList<bool>{false, true} << noDrives << false
        << "Unable to create a FAST configuration because \n"
           "there are not enough drives (2 or 4 required)"
        << "" << "";

    // BIG: one concatenated volume.
    QTest::newRow("BIG over plugged drives")
        << uint(OxPolicy::VolumeBig) << QList<quint64>{100, 50, 200}
        << QList<bool>{true, false, true} << noDrives << true << ""
        << "v0: m3[d0@0+100] m3[d2@0+200]" << "";
    // With nothing plugged, BIG still succeeds and makes one volume "v0:" with no partial volumes.
    QTest::newRow("BIG with nothing plugged")
        << uint(OxPolicy::VolumeBig) << QList<quint64>{300, 300}
        << QList<bool>{false, false} << noDrives << true << "" << "v0:" << "";
    // The drive of capacity 0 is skipped with a message, and the concatenation goes on over drive
    // 2, so the result stays true.
    QTest::newRow("BIG with a drive of capacity 0")
        << uint(OxPolicy::VolumeBig) << QList<quint64>{100, 0, 50} << QList<bool>{} << noDrives
        << true << "Could not create a partition in BIG mode \nbecause insufficient drive capacity."
        << "v0: m3[d0@0+100] m3[d2@0+50]" << "";
    QTest::newRow("BIG with a drive not free")
        << uint(OxPolicy::VolumeBig) << QList<quint64>{100, 200} << QList<bool>{} << "d0@0+10"
        << true << "Could not create a partition in BIG mode \nbecause insufficient drive capacity."
        << "v0: m3[d1@0+200]" << "";

    // SAFE and FAST: one RAID10 over the first four.
    QTest::newRow("SAFE and FAST five drives")
        << uint(OxPolicy::VolumeSafeAndFast) << QList<quint64>{400, 300, 500, 600, 700}
        << QList<bool>{} << noDrives << true << ""
        << "v0 hs4: m4[d0@0+300 d1@0+300 d2@0+300 d3@0+300]" << "d4@400+300(v0)";
    // The spare's 100 units are below the RAID10's 400, so no spare is assigned and the shared
    // message is given.
    QTest::newRow("SAFE and FAST spare too small")
        << uint(OxPolicy::VolumeSafeAndFast) << QList<quint64>{400, 400, 400, 400, 100}
        << QList<bool>{} << noDrives << true << safeSpareMessage0
        << "v0: m4[d0@0+400 d1@0+400 d2@0+400 d3@0+400]" << "";
    QTest::newRow("SAFE and FAST with a drive of capacity 0")
        << uint(OxPolicy::VolumeSafeAndFast) << QList<quint64>{0, 400, 400, 400, 400}
        << QList<bool>{} << noDrives << false
        << "Unable to create a SAFE and FAST configuration because \n"
           "the drives are too small (0.5 GB or more each required)"
        << "" << "";
    // Slot 2 is unplugged, which leaves three plugged drives where four are required.
    QTest::newRow("SAFE and FAST three drives")
        << uint(OxPolicy::VolumeSafeAndFast) << QList<quint64>{400, 400, 400, 400}
        << QList<bool>{true, true, false, true} << noDrives << false
        << "Unable to create a SAFE and FAST configuration because \n"
           "there are not enough drives (4 or more required)"
        << "" << "";

    // SAFE and BIG: two mirrors of drives paired by size.
    QTest::newRow("SAFE and BIG 100 300 200 400 500")
        << uint(OxPolicy::VolumeSafeAndBig) << QList<quint64>{100, 300, 200, 400, 500}
        << QList<bool>{} << noDrives << true << ""
        << "v0 hs4: m2[d0@0+100 d2@0+100] m2[d1@0+300 d3@0+300]" << "d4@200+300(v0)";
    // When sizes tie, slot order decides the pairs. The spare fills drive 4 from offset 0.
    QTest::newRow("SAFE and BIG equal drives keep slot order")
        << uint(OxPolicy::VolumeSafeAndBig) << QList<quint64>{200, 200, 200, 200, 200}
        << QList<bool>{} << noDrives << true << ""
        << "v0 hs4: m2[d0@0+200 d1@0+200] m2[d2@0+200 d3@0+200]" << "d4@0+200(v0)";
    // Drive 3 is not free, so the second mirror holds only d2. There is no fifth drive, so no
    // spare.
    QTest::newRow("SAFE and BIG four drives, one not free")
        << uint(OxPolicy::VolumeSafeAndBig) << QList<quint64>{200, 200, 200, 200}
        << QList<bool>{} << "d3@0+50" << true << ""
        << "v0: m2[d0@0+200 d1@0+200] m2[d2@0+200]" << "";
    QTest::newRow("SAFE and BIG with a drive of capacity 0")
        << uint(OxPolicy::VolumeSafeAndBig) << QList<quint64>{200, 200, 0, 200, 200}
        << QList<bool>{} << noDrives << false
        << "Unable to create a SAFE and BIG configuration because \n"
           "the drives are too small (0.5 GB or more each required)"
        << "" << "";
    QTest::newRow("SAFE and BIG three drives")
        << uint(OxPolicy::VolumeSafeAndBig) << QList<quint64>{200, 200, 200} << QList<bool>{}
        << noDrives << false
        << "Unable to create a SAFE and BIG configuration because \n"
           "there are not enough drives (4 or more required)"
        << "" << "";
}

// Runs one row of layouts_data through CreateConfiguration and compares every observable part of
// the box with the row.
void TestPolicyLayouts::layouts()
{
    QFETCH(uint, type);
    QFETCH(QList<quint64>, units);
    QFETCH(QList<bool>, plugged);
    QFETCH(QString, loose);
    QFETCH(bool, result);
    QFETCH(QString, message);
    QFETCH(QString, layout);
    QFETCH(QString, hotSpares);

    // An empty plugged list marks every slot plugged, as the rows with an empty list expect.
    std::unique_ptr<OxBox> box = MakeBox(units, plugged);
    // Loose partitions are placed before the old volume, so they must come through
    // CreateConfiguration untouched, as the later compare checks.
    AddLoosePartitions(box.get(), loose);
    // An old layout that the new one replaces.
    if (box->GetNumDrives() > 0)
        AddBigVolume(box.get(), 0, static_cast<int>(box->GetNumDrives()) - 1, 1);
    // Clearing the flag here lets the last check prove that CreateConfiguration itself marks the
    // box modified, even when it fails.
    box->SetModified(false);

    OxPolicy policy;
    QString text;
    QCOMPARE(policy.CreateConfiguration(box.get(), type, text), result);
    QCOMPARE(text, message);
    // Only the old BIG volume, sized 1 unit per drive, is gone. Any difference in this string
    // means it stayed or the new layout differs.
    QCOMPARE(Layout(box.get()), layout);
    QCOMPARE(HotSpares(box.get()), hotSpares);
    QCOMPARE(LoosePartitions(box.get()), loose);
    // An empty string means the fixture found no overlap or dangling reference between volumes,
    // partitions and spares.
    QCOMPARE(CheckConsistency(box.get()), QString());
    QVERIFY(box->IsModified());
}

// Builds a valid SAFE box first, so that emptying by an unknown kind can be seen.
void TestPolicyLayouts::unknownKindEmptiesTheBox()
{
    std::unique_ptr<OxBox> box = MakeBox({300, 300, 300});
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(box.get(), OxPolicy::VolumeSafe, text));
    QCOMPARE(box->GetNumVolumes(), 1u);

    text = QStringLiteral("left as it was");
    // Kind 9 is none of the kinds OxPolicy names. CreateConfiguration returns false and leaves the
    // message as it was.
    QVERIFY(!policy.CreateConfiguration(box.get(), 9, text));
    QCOMPARE(text, QStringLiteral("left as it was"));
    QCOMPARE(box->GetNumVolumes(), 0u);
    QCOMPARE(HotSpares(box.get()), QString());
    // No volume, spare area or partition is left on any drive after the unknown kind.
    for (quint32 d = 0; d < box->GetNumDrives(); ++d)
        QCOMPARE(box->GetDriveAt(d)->GetNumPartitions(), 0u);
}

// Each row has a drive too small for its kind. A drive of 3 units fails FAST's quarter rule, and a
// drive of 0 fails every kind.
void TestPolicyLayouts::tooSmallDrivesLeaveTheBoxUnchanged_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QList<quint64>>("units");

    QTest::newRow("FAST five drives") << uint(OxPolicy::VolumeFast)
                                      << QList<quint64>{3, 100, 100, 100, 100};
    QTest::newRow("FAST two drives") << uint(OxPolicy::VolumeFast) << QList<quint64>{0, 100};
    QTest::newRow("SAFE and FAST") << uint(OxPolicy::VolumeSafeAndFast)
                                   << QList<quint64>{100, 100, 0, 100};
    QTest::newRow("SAFE and BIG") << uint(OxPolicy::VolumeSafeAndBig)
                                  << QList<quint64>{100, 100, 100, 0};
}

void TestPolicyLayouts::tooSmallDrivesLeaveTheBoxUnchanged()
{
    QFETCH(uint, type);
    QFETCH(QList<quint64>, units);

    // Called for itself (not through CreateConfiguration, which empties the
    // box first), the layout refuses before it touches the box.
    std::unique_ptr<OxBox> box = MakeBox(units);
    // Drives 0 and 1 get a 50-unit BIG volume, the state that must survive the refused call.
    AddBigVolume(box.get(), 0, 1, 50);
    box->SetModified(false);
    const QString before = Layout(box.get());

    OxPolicy policy;
    QString text;
    bool bResult = true;
    // Any type other than FAST or SAFE and FAST falls to the SAFE and BIG builder. That is correct
    // only for the rows above.
    switch (type) {
    case OxPolicy::VolumeFast: bResult = policy.CreateFastConfiguration(*box, text); break;
    case OxPolicy::VolumeSafeAndFast:
        bResult = policy.CreateSafeAndFastConfiguration(*box, text);
        break;
    default: bResult = policy.CreateSafeAndBigConfiguration(*box, text); break;
    }
    QVERIFY(!bResult);
    QVERIFY(text.contains(QStringLiteral("the drives are too small")));
    QCOMPARE(Layout(box.get()), before);
    QCOMPARE(LoosePartitions(box.get()), QString());
    // The refusal must not even set the modified flag.
    QVERIFY(!box->IsModified());
}

void TestPolicyLayouts::jbodUsesActualCapacity()
{
    // The drive reports a few sectors more than its whole units; a bypass
    // volume passes the whole drive through.
    std::unique_ptr<OxBox> box = MakeBox({100, 100});
    // This gives drive 1 12345 sectors past its 100 whole units. The fixture's Units converts
    // units to the same scale.
    box->GetDrive(1)->SetActualCapacity(Units(100) + 12345);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(box.get(), OxPolicy::VolumeJBOD, text));
    // The "s" suffix writes a size in sectors. Drive 1's bypass partition takes the whole actual
    // capacity, while drive 0 stays at exactly 100 units.
    QCOMPARE(Layout(box.get()),
             QStringLiteral("v0: m0[d0@0+100] | v1: m0[d1@0+%1s]").arg(Units(100) + 12345));
    QVERIFY(policy.IsBypassVolume(box->GetVolume(0)));
    QVERIFY(policy.IsBypassVolume(box->GetVolume(1)));
}

void TestPolicyLayouts::failedHotSpareLeavesNoArea()
{
    // Drive 4 is too small to protect either mirror; the area made for the
    // attempt goes again, so no empty area is committed with the layout.
    // Its sectors beyond the last whole unit make a whole-drive partition
    // larger than Capacity.
    std::unique_ptr<OxBox> box = MakeBox({500, 400, 300, 300, 200});
    // The actual capacity exceeds the 200 units by 100 sectors, so a leftover area would not match
    // a whole-unit size.
    box->GetDrive(4)->SetActualCapacity(Units(200) + 100);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(box.get(), OxPolicy::VolumeSafe, text));
    // The failed spare attempt removed its own area from drive 4.
    QCOMPARE(box->GetDrive(4)->GetNumPartitions(), 0u);
    QCOMPARE(HotSpares(box.get()), QString());

    text.clear();
    // JBOD would report insufficient capacity if any partition still sat on drive 4. An empty
    // message with 5 volumes shows that the drive was free.
    QVERIFY(policy.CreateConfiguration(box.get(), OxPolicy::VolumeJBOD, text));
    QCOMPARE(text, QString());
    QCOMPARE(box->GetNumVolumes(), 5u);
    QVERIFY(policy.IsBypassVolume(box->GetVolume(4)));
}

// The row checks the boundary on both sides: 100 fills the space behind the partition exactly, and
// 101 would need 301+100 > 400.
void TestPolicyLayouts::hotSpareNeverOverlapsLastPartition_data()
{
    QTest::addColumn<quint64>("mirrorUnits");
    QTest::addColumn<bool>("protectedByDrive4");
    QTest::addColumn<QString>("hotSpares");

    // Drive 4 has 400 units and a partition over units 0 to 299, so exactly
    // 100 units remain behind it.
    QTest::newRow("fits exactly") << quint64(100) << true << "d4@300+100(v1)";
    QTest::newRow("one unit too large") << quint64(101) << false << "";
}

void TestPolicyLayouts::hotSpareNeverOverlapsLastPartition()
{
    QFETCH(quint64, mirrorUnits);
    QFETCH(bool, protectedByDrive4);
    QFETCH(QString, hotSpares);

    // Drive 4 is the smallest, at 400 units, so the existing 300-unit partition leaves it the
    // least room.
    std::unique_ptr<OxBox> box = MakeBox({500, 500, 500, 500, 400});
    // Volume v0 now covers units 0 to 299 of all five drives. The new mirror therefore becomes v1,
    // as the expected "(v1)" shows.
    AddBigVolume(box.get(), 0, 4, 300);
    OxPolicy policy;
    QString text;
    // Only drives 0 and 1 get a nonzero size, so the SAFE volume is a mirror over them placed
    // after the BIG partitions.
    OxPolicy::DriveSizes sizes{Units(mirrorUnits), Units(mirrorUnits), 0, 0, 0};
    OxLogicalVolume* pMirror = policy.CreateVolume(*box, text, OxPolicy::VolumeSafe, sizes, -1, -1);
    QVERIFY(pMirror != nullptr);

    // The spare area must start at or after 300 on drive 4. With 101 units it would have to start
    // at 299, overlapping the last partition, so the call returns false and adds nothing.
    QCOMPARE(policy.AssignHotSpare(box->GetDrive(4), pMirror), protectedByDrive4);
    QCOMPARE(HotSpares(box.get()), hotSpares);
    QCOMPARE(CheckConsistency(box.get()), QString());
}

// Each row builds a logical volume from partial volumes with the given modes and IDs (the default
// is 0,1,2,...) and the kind that GetVolumeType should report. Kind names are in kindTable_data.
void TestPolicyLayouts::volumeType_data()
{
    QTest::addColumn<QList<quint32>>("modes");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<uint>("type");

    const QList<int> inOrder;
    // An empty volume is kind 6, "NO Mode".
    QTest::newRow("no partial volume") << QList<quint32>{} << inOrder << uint(6);
    QTest::newRow("one bypass") << QList<quint32>{0} << inOrder << uint(0);
    QTest::newRow("one stripe") << QList<quint32>{1} << inOrder << uint(1);
    QTest::newRow("one mirror") << QList<quint32>{2} << inOrder << uint(2);
    QTest::newRow("one concatenation") << QList<quint32>{3} << inOrder << uint(3);
    QTest::newRow("one RAID10") << QList<quint32>{4} << inOrder << uint(4);
    // Mode 5 has no single-part kind, so the result is 7, "Unknown mode".
    QTest::newRow("one of mode 5") << QList<quint32>{5} << inOrder << uint(7);
    // A single part must have ID 0, or the kind is unknown even for a valid mirror.
    QTest::newRow("one without id 0") << QList<quint32>{2} << QList<int>{1} << uint(7);
    // Exactly two mirrors with IDs 0 and 1 make kind 5, "SAFE and BIG". Five mirrors, or IDs 0 and
    // 2, do not.
    QTest::newRow("two mirrors") << QList<quint32>{2, 2} << inOrder << uint(5);
    // Concatenations stay BIG (3) at any count from one to five, even with a gap in IDs, so long
    // as the first ID is 0.
    QTest::newRow("two concatenations") << QList<quint32>{3, 3} << inOrder << uint(3);
    QTest::newRow("two stripes") << QList<quint32>{1, 1} << inOrder << uint(7);
    QTest::newRow("mirror and concatenation") << QList<quint32>{2, 3} << inOrder << uint(7);
    QTest::newRow("two without id 1") << QList<quint32>{2, 2} << QList<int>{0, 2} << uint(7);
    QTest::newRow("three concatenations") << QList<quint32>{3, 3, 3} << inOrder << uint(3);
    QTest::newRow("three stripes") << QList<quint32>{1, 1, 1} << inOrder << uint(7);
    QTest::newRow("four concatenations") << QList<quint32>{3, 3, 3, 3} << inOrder << uint(3);
    // Stripes are FAST only alone or as five. Two or three stripes give 7, and so does a fifth
    // part of another mode.
    QTest::newRow("five stripes") << QList<quint32>{1, 1, 1, 1, 1} << inOrder << uint(1);
    QTest::newRow("five RAID10") << QList<quint32>{4, 4, 4, 4, 4} << inOrder << uint(4);
    QTest::newRow("five concatenations") << QList<quint32>{3, 3, 3, 3, 3} << inOrder << uint(3);
    QTest::newRow("five mirrors") << QList<quint32>{2, 2, 2, 2, 2} << inOrder << uint(7);
    QTest::newRow("five stripes, one differs")
        << QList<quint32>{1, 1, 1, 3, 1} << inOrder << uint(7);
    QTest::newRow("three without id 0") << QList<quint32>{3, 3, 3} << QList<int>{1, 2, 3}
                                        << uint(7);
    QTest::newRow("three with a gap") << QList<quint32>{3, 3, 3} << QList<int>{0, 2, 3}
                                      << uint(3);
}

// Builds the volume described by one row and compares its derived kind.
void TestPolicyLayouts::volumeType()
{
    QFETCH(QList<quint32>, modes);
    QFETCH(QList<int>, ids);
    QFETCH(uint, type);

    std::unique_ptr<OxLogicalVolume> volume(
        OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr));
    for (int i = 0; i < modes.size(); ++i) {
        OxPartialVolume* pPartialVolume = OxObjectFactory::GetFactory()->CreatePartialVolume(nullptr);
        // An empty ids list means IDs 0,1,2,..., matching the "inOrder" rows.
        pPartialVolume->SetID(ids.isEmpty() ? i : ids[i]);
        pPartialVolume->SetMode(modes[i]);
        QVERIFY(volume->AddPartialVolume(pPartialVolume));
    }
    QCOMPARE(uint(OxPolicy::GetVolumeType(volume.get())), type);
}

// Lists the name, hot-spare rule and equal-size rule that each kind number must have. Kinds 6 to 8
// have no layout of their own.
void TestPolicyLayouts::kindTable_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hotSpareAllowed");
    QTest::addColumn<bool>("equalSizes");

    // JBOD and BIG need no equal sizes. The mirror-based kinds allow a hot spare, and FAST alone
    // of the equal-size layouts does not.
    QTest::newRow("0") << 0u << "JBOD" << false << false;
    QTest::newRow("1") << 1u << "FAST" << false << true;
    QTest::newRow("2") << 2u << "SAFE" << true << true;
    QTest::newRow("3") << 3u << "BIG" << false << false;
    QTest::newRow("4") << 4u << "SAFE and FAST" << true << true;
    QTest::newRow("5") << 5u << "SAFE and BIG" << true << true;
    // Kind 6 is the empty volume. Anything past 6, as 7 and 8 show, is "Unknown mode".
    QTest::newRow("6") << 6u << "NO Mode" << false << true;
    QTest::newRow("7") << 7u << "Unknown mode" << false << true;
    QTest::newRow("8") << 8u << "Unknown mode" << false << true;
}

void TestPolicyLayouts::kindTable()
{
    QFETCH(uint, type);
    QFETCH(QString, name);
    QFETCH(bool, hotSpareAllowed);
    QFETCH(bool, equalSizes);

    OxPolicy policy;
    QCOMPARE(OxPolicy::GetVolumeTypeName(type), name);
    QCOMPARE(policy.IsHotSpareAllowed(type), hotSpareAllowed);
    QCOMPARE(policy.RequiresEqualSizes(type), equalSizes);
    // The limit is checked in every row, whatever the kind.
    QCOMPARE(OxPolicy::GetMaxNumVolumes(), 14u);
}

// CompareDriveCapacity takes pointers to drive pointers, in the form qsort passes its elements,
// and returns -1, 0 or 1.
void TestPolicyLayouts::compareDriveCapacity()
{
    std::unique_ptr<OxBox> box = MakeBox({100, 200, 100});
    OxPhysDrive* pSmall = box->GetDrive(0);
    OxPhysDrive* pLarge = box->GetDrive(1);
    OxPhysDrive* pSame = box->GetDrive(2);
    OxPhysDrive* pNone = nullptr;

    QCOMPARE(OxPolicy::CompareDriveCapacity(&pSmall, &pLarge), -1);
    QCOMPARE(OxPolicy::CompareDriveCapacity(&pLarge, &pSmall), 1);
    QCOMPARE(OxPolicy::CompareDriveCapacity(&pSmall, &pSame), 0);
    // A null drive on either side compares equal rather than ordering, so empty slots stay in
    // place relative to the others.
    QCOMPARE(OxPolicy::CompareDriveCapacity(&pSmall, &pNone), 0);
    QCOMPARE(OxPolicy::CompareDriveCapacity(&pNone, &pLarge), 0);
    // A null pointer to a pointer also gives 0.
    QCOMPARE(OxPolicy::CompareDriveCapacity(nullptr, &pLarge), 0);

    // As a qsort comparison it orders drives smallest first.
    OxPhysDrive* apDrives[3] = {pLarge, pSmall, pSame};
    // Sorting the array of pointers passes each element's address, which is the double indirection
    // the comparison expects.
    std::qsort(apDrives, 3, sizeof(OxPhysDrive*), &OxPolicy::CompareDriveCapacity);
    QCOMPARE(apDrives[2], pLarge);
    // qsort is not stable and pSmall and pSame tie at 100. Only the capacity of the first element
    // is checked, not which drive it is.
    QCOMPARE(apDrives[0]->GetCapacity(), Units(100));
}

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestPolicyLayouts)
#include "tst_policy_layouts.moc"
