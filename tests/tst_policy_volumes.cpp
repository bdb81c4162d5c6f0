// Single volumes: creation of every kind, bypass volumes, insertion by id,
// deletion with renumbering and closing of gaps, replacement partitions.

#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"

#include <QtTest>

using namespace PolicyBoxFixture;

using Sizes = OxPolicy::DriveSizes;
// Registers the drive-size array with Qt's meta-type system so that QTest::addColumn<Sizes> and
// QFETCH can carry it through the data rows as a QVariant.
Q_DECLARE_METATYPE(OxPolicy::DriveSizes)

namespace {

// Fills the slots in order from slot 0, passing each count through Units; slots past the list stay
// zero. For example, InUnits({0, 100}) leaves slot 0 at zero, puts Units(100) in slot 1 and leaves
// the rest at zero.
Sizes InUnits(std::initializer_list<quint64> units)
{
    // Value-initialised so every slot starts at 0. An all-zero array is what the "no sizes"
    // refusal feeds the policy, and zero slots are the drives a volume leaves out.
    Sizes sizes{};
    size_t slot = 0;
    for (quint64 count : units)
        sizes[slot++] = Units(count);
    return sizes;
}

// Bypass volumes 0 to count-1 made through the policy one at a time.
void AddBypassVolumes(OxPolicy& rPolicy, OxBox* pBox, int count)
{
    // Bypass volumes must come in drive order, so call i marks only slot i. The value 1 only marks
    // the drive: the layouts show each bypass volume taking its whole drive. A volume id of -1
    // picks the lowest free id, and a hot spare of -1 means none.
    for (int i = 0; i < count; ++i) {
        Sizes sizes{};
        sizes[static_cast<size_t>(i)] = 1;
        QString text;
        // QVERIFY returns from this helper only, not from the calling test, so a failed creation
        // stops the loop and the caller carries on with fewer volumes.
        QVERIFY(rPolicy.CreateVolume(*pBox, text, OxPolicy::VolumeJBOD, sizes, -1, -1));
    }
}

} // namespace

// Each test slot has a matching _data slot. QtTest runs the _data slot first to build the named
// rows, then runs the test once per row, and QFETCH reads the columns back by name.
class TestPolicyVolumes : public QObject
{
    Q_OBJECT

private slots:
    void maximumNumberOfVolumes_data();
    void maximumNumberOfVolumes();
    void refusals_data();
    void refusals();
    void missingOrShortDrives_data();
    void missingOrShortDrives();
    void noBox();
    void creations_data();
    void creations();
    void hotSpareTooSmall_data();
    void hotSpareTooSmall();
    void bypass_data();
    void bypass();
    void insert_data();
    void insert();
    void deleteRefusals();
    void deleteBypassFromTheTop();
    void deleteRenumbersAndClosesGaps();
    void deleteVolumeAlreadyOffTheBox();
    void deleteEndsHotSpareProtection();
    void replacementPartition_data();
    void replacementPartition();
};

void TestPolicyVolumes::maximumNumberOfVolumes_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<Sizes>("sizes");

    // Kinds 0 to 7 include 6 and 7, which are otherwise refused as unknown, and each kind is tried
    // with and without sizes. The box-full refusal must therefore come before any check of type or
    // sizes.
    for (uint type = 0; type <= 7; ++type) {
        QTest::addRow("kind %u, no sizes", type) << type << Sizes{};
        QTest::addRow("kind %u, sizes", type) << type << InUnits({10, 10, 10, 10, 0});
    }
}

void TestPolicyVolumes::maximumNumberOfVolumes()
{
    QFETCH(uint, type);
    QFETCH(Sizes, sizes);

    // The third MakeBox argument is the box number, which reappears as "#3" in the expected
    // message.
    std::unique_ptr<OxBox> box = MakeBox({100, 100, 100, 100, 100}, {}, 3);
    // Fourteen one-unit BIG volumes on drive 4 bring the box to the limit that the refusal message
    // reports.
    for (int id = 0; id < 14; ++id)
        AddBigVolume(box.get(), id, 4, 1);
    // This snapshot lets the last comparison prove that the refused call changed no volume or
    // partition.
    const QString before = Layout(box.get());

    OxPolicy policy;
    QString text;
    QCOMPARE(policy.CreateVolume(*box, text, type, sizes, -1, -1), nullptr);
    QCOMPARE(text, QStringLiteral("The box #3 already has the maximum number of volumes."));
    QCOMPARE(Layout(box.get()), before);
}

void TestPolicyVolumes::refusals_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("hotSpare");
    QTest::addColumn<QString>("message");

    // Kept in variables because the SAFE, SAFE and FAST, and SAFE and BIG rows below all expect
    // these exact strings.
    const QString ownDrive = "The hot spare drive is required to be a different drive than\n"
                             "those drives used in the volume.";
    const QString fastPartition = "Could not create a partition in FAST mode \n"
                                  "because insufficient drive capacity.";

    // The box: four drives of 1000 units and one of 500 in slot 4.
    QTest::newRow("no sizes") << 2u << Sizes{} << -1
                              << "None of the drives have a size specified.  Unable to create\n"
                                 "a new volume.";
    // Kind 6 falls outside the known volume types, so a valid size list is given to make the type
    // check the one that fails.
    QTest::newRow("kind 6") << 6u << InUnits({100}) << -1 << "Unknown volume type";
    // On an empty box the next bypass volume must use drive 0. Leaving slot 0 at zero and sizing
    // slot 1 is refused.
    QTest::newRow("bypass without the next drive")
        << 0u << InUnits({0, 100}) << -1
        << "Using each drive separately requires that the drive \n"
           "for the volume being created be used.  Unable\nto create new volume(s)";
    // Neither piece fits: 2000 units is more than drive 0's 1000, and 600 units is more than drive
    // 4's 500.
    QTest::newRow("BIG with no piece that fits")
        << 3u << InUnits({2000, 0, 0, 0, 600}) << -1
        << "Could not create a partition in BIG mode \nbecause insufficient drive capacity.";
    QTest::newRow("SAFE three drives") << 2u << InUnits({100, 100, 100}) << -1
                                       << "SAFE mode requires 2 drives, but 3 drives were specified.";
    QTest::newRow("SAFE one drive") << 2u << InUnits({0, 100}) << -1
                                    << "SAFE mode requires 2 drives, but 1 drives were specified.";
    QTest::newRow("SAFE unequal") << 2u << InUnits({100, 200}) << -1
                                  << "SAFE mode requires that the drives have the same volume size.";
    QTest::newRow("SAFE spare on its own drive") << 2u << InUnits({100, 100}) << 1 << ownDrive;
    QTest::newRow("SAFE too large") << 2u << InUnits({2000, 2000}) << -1
                                    << "Could not create a partition in SAFE mode \n"
                                       "because insufficient drive capacity.";
    // 800 units fits on drive 3 (1000) but not on drive 4 (500), so the check must cover the
    // second drive and not stop at the first.
    QTest::newRow("SAFE second half too large")
        << 2u << InUnits({0, 0, 0, 800, 800}) << -1
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity.";
    // Kind 2 given four sizes is handled as SAFE and BIG, which is why the message names that
    // mode.
    QTest::newRow("SAFE four unequal sizes")
        << 2u << InUnits({100, 100, 100, 200}) << -1
        << "SAFE and BIG mode requires that the drives have the same volume size.";
    // The comparison is exact, so the expected string includes the 30 trailing spaces the message
    // carries.
    QTest::newRow("FAST three drives")
        << 1u << InUnits({100, 100, 100}) << -1
        << "FAST mode requires 2 or 4 or 5 drives; you specified 3." + QString(30, ' ');
    QTest::newRow("FAST unequal") << 1u << InUnits({100, 100, 100, 50}) << -1
                                  << "FAST mode requires that the drives have the same volume size.";
    QTest::newRow("FAST second drive too large")
        << 1u << InUnits({0, 0, 0, 800, 800}) << -1 << fastPartition;
    // 2400 units on each of five 1000-unit drives cannot fit. This five-drive message differs from
    // fastPartition by the missing space before the line break, so it is spelled out here.
    QTest::newRow("FAST five drives too large")
        << 1u << InUnits({2400, 2400, 2400, 2400, 2400}) << -1
        << "Could not create a partition in FAST mode\nbecause insufficient drive capacity.";
    QTest::newRow("SAFE and FAST three drives")
        << 4u << InUnits({100, 100, 100}) << -1
        << "SAFE and FAST mode requires 4 drives, but 3 drives were specified.";
    QTest::newRow("SAFE and FAST unequal")
        << 4u << InUnits({100, 100, 100, 200}) << -1
        << "SAFE and FAST mode requires that the drives have the same volume size.";
    // The spare index 3 is one of the four drives already sized for the volume, so the volume
    // would protect itself.
    QTest::newRow("SAFE and FAST spare on its own drive")
        << 4u << InUnits({100, 100, 100, 100}) << 3 << ownDrive;
    QTest::newRow("SAFE and FAST too large")
        << 4u << InUnits({0, 800, 800, 800, 800}) << -1 << fastPartition;
    QTest::newRow("SAFE and BIG two drives")
        << 5u << InUnits({100, 100}) << -1
        << "SAFE and BIG mode requires 4 drives, but 2 drives were specified.";
    QTest::newRow("SAFE and BIG unequal")
        << 5u << InUnits({100, 200, 100, 200}) << -1
        << "SAFE and BIG mode requires that the drives have the same volume size.";
    QTest::newRow("SAFE and BIG spare on its own drive")
        << 5u << InUnits({100, 100, 100, 100}) << 0 << ownDrive;
    QTest::newRow("SAFE and BIG too large")
        << 5u << InUnits({0, 800, 800, 800, 800}) << -1
        << "Could not create a partition in SAFE and BIG mode \n"
           "because insufficient drive capacity.";
}

void TestPolicyVolumes::refusals()
{
    QFETCH(uint, type);
    QFETCH(Sizes, sizes);
    QFETCH(int, hotSpare);
    QFETCH(QString, message);

    // Four 1000-unit drives and a 500-unit drive in slot 4, which the row sizes are chosen
    // against.
    std::unique_ptr<OxBox> box = MakeBox({1000, 1000, 1000, 1000, 500});
    OxPolicy policy;
    QString text;
    QCOMPARE(policy.CreateVolume(*box, text, type, sizes, hotSpare, -1), nullptr);
    QCOMPARE(text, message);
    // Nothing of the refused volume stays behind.
    QCOMPARE(box->GetNumVolumes(), 0u);
    for (quint32 d = 0; d < box->GetNumDrives(); ++d)
        QCOMPARE(box->GetDriveAt(d)->GetNumPartitions(), 0u);
}

void TestPolicyVolumes::missingOrShortDrives_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("layout");

    // The box holds drives 0 and 1 only, of 1000 units each.
    QTest::newRow("BIG keeps the drives it finds")
        << 3u << InUnits({100, 0, 0, 50}) << "There was a problem retrieving drive #3. "
        << "v0: m3[d0@0+100]";
    // The 2000-unit piece cannot fit on drive 1, but BIG keeps the 100-unit piece on drive 0 and
    // reports the refusal of the other piece in the text.
    QTest::newRow("BIG keeps the pieces that fit")
        << 3u << InUnits({100, 2000}) << "Could not create a partition in BIG mode \n"
                                         "because insufficient drive capacity."
        << "v0: m3[d0@0+100]";
    // Slots 2 and 4 are both missing. With no drive found, BIG adds a second sentence and returns
    // no volume, so the expected layout is empty.
    QTest::newRow("BIG finds none")
        << 3u << InUnits({0, 0, 100, 0, 100})
        << "There was a problem retrieving drive #4. "
           "There were no working drives specified to create a BIG volume."
        << "";
    QTest::newRow("SAFE") << 2u << InUnits({0, 100, 100})
                          << "There was trouble retrieving the drives from the box.\n"
                             "Unable to create a volume in SAFE mode."
                          << "";
    QTest::newRow("FAST") << 1u << InUnits({0, 100, 100})
                          << "There was a problem retrieving a drive from the\n"
                             "box.  Unable to create FAST volume"
                          << "";
    QTest::newRow("SAFE and BIG") << 5u << InUnits({100, 100, 100, 100})
                                  << "There was a problem retrieving a drive from the\n"
                                     "box.  Unable to create FAST volume"
                                  << "";
    // Slot 2 is missing, so bypass creation stops after drives 0 and 1. Each of those volumes
    // covers its full 1000 units, not the 100 asked for.
    QTest::newRow("bypass skips a missing slot")
        << 0u << InUnits({100, 100, 100})
        << "Created 2 volumes, but did not create volumes for all \n"
           "drives specified because bypass mode requires successive\ndrives."
        << "v0: m0[d0@0+1000] | v1: m0[d1@0+1000]";
}

void TestPolicyVolumes::missingOrShortDrives()
{
    QFETCH(uint, type);
    QFETCH(Sizes, sizes);
    QFETCH(QString, message);
    QFETCH(QString, layout);

    std::unique_ptr<OxBox> box = MakeBox({1000, 1000});
    OxPolicy policy;
    QString text;
    OxLogicalVolume* pVolume = policy.CreateVolume(*box, text, type, sizes, -1, -1);
    // An empty expected layout marks the rows in which no volume is returned.
    QCOMPARE(pVolume != nullptr, !layout.isEmpty());
    QCOMPARE(text, message);
    QCOMPARE(Layout(box.get()), layout);
}

void TestPolicyVolumes::noBox()
{
    OxPolicy policy;
    QString text;
    // Passing nullptr in place of *box selects the pointer form of CreateVolume, which must answer
    // with a message rather than dereference the box.
    QCOMPARE(policy.CreateVolume(nullptr, text, OxPolicy::VolumeBig, InUnits({10}), -1, -1),
             nullptr);
    QCOMPARE(text, QStringLiteral("No box provided to create a volume."));
}

void TestPolicyVolumes::creations_data()
{
    // Each row gives the drive sizes of the box, the drives that hold existing BIG volumes, the
    // request, and the expected message, volume layout and hot spare areas.
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<uint>("type");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("hotSpare");
    QTest::addColumn<int>("volumeId");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("hotSpares");

    // existing: volume i is a BIG volume of 10 units on drive existing[i].
    const QList<quint64> box{1000, 1000, 1000, 1000, 500};
    const QList<int> none;
    const QList<int> threeVolumes{0, 1, 2};
    const QString three = "v0: m3[d0@0+10] | v1: m3[d1@0+10] | v2: m3[d2@0+10]";
    // The spare area goes at the end of drive 4: 500 - 400 = 100, hence d4@100+400. "hs4" in the
    // layout marks drive 4 as the volume's spare.
    QTest::newRow("SAFE with a hot spare")
        << box << none << 2u << InUnits({400, 400}) << 4 << -1 << ""
        << "v0 hs4: m2[d0@0+400 d1@0+400]" << "d4@100+400(v0)";
    // Four equal sizes under kind 2 produce two mirrored pairs. The spare area of 300 sits at 500
    // - 300 = 200 on drive 4.
    QTest::newRow("SAFE with four sizes is SAFE and BIG")
        << box << none << 2u << InUnits({300, 300, 300, 300}) << 4 << -1 << ""
        << "v0 hs4: m2[d0@0+300 d1@0+300] m2[d2@0+300 d3@0+300]" << "d4@200+300(v0)";
    QTest::newRow("FAST two drives")
        << box << none << 1u << InUnits({0, 0, 500, 500}) << -1 << -1 << ""
        << "v0: m1[d2@0+500 d3@0+500]" << "";
    QTest::newRow("FAST four drives")
        << box << none << 1u << InUnits({200, 200, 200, 200}) << -1 << -1 << ""
        << "v0: m1[d0@0+200 d1@0+200 d2@0+200 d3@0+200]" << "";
    // Five FAST drives of 403 units yield the rotated layout of 100. The expectation pairs 403
    // with 100 and 4 with 1, a quarter rounded down.
    QTest::newRow("FAST five drives")
        << box << none << 1u << InUnits({403, 403, 403, 403, 403}) << -1 << -1 << ""
        << RotatedLayout(100) << "";
    QTest::newRow("FAST five drives of four units: one unit per stripe")
        << box << none << 1u << InUnits({4, 4, 4, 4, 4}) << -1 << -1 << "" << RotatedLayout(1)
        << "";
    // 2^34 is past 32 bits, so sizes of this magnitude require the stripe arithmetic to stay in 64
    // bits. The extra Units(3) + 5 leaves a remainder that must be dropped to reach
    // RotatedLayout(4096).
    const quint64 huge = (quint64(1) << 34) + Units(3) + 5;
    QTest::newRow("FAST five drives beyond 2^34 sectors")
        << QList<quint64>{20000, 20000, 20000, 20000, 20000} << none << 1u
        << Sizes{huge, huge, huge, huge, huge} << -1 << -1 << "" << RotatedLayout(4096) << "";
    QTest::newRow("BIG over scattered slots")
        << box << none << 3u << InUnits({10, 0, 20, 0, 30}) << -1 << -1 << ""
        << "v0: m3[d0@0+10] m3[d2@0+20] m3[d4@0+30]" << "";
    // BIG takes no hot spare: spare 4 leaves no "hs" mark and no spare area, and the explicit id 5
    // is used as given even though it leaves a gap.
    QTest::newRow("BIG ignores the hot spare")
        << box << none << 3u << InUnits({10}) << 4 << 5 << "" << "v5: m3[d0@0+10]" << "";
    QTest::newRow("SAFE and FAST with a hot spare")
        << box << none << 4u << InUnits({300, 300, 300, 300}) << 4 << -1 << ""
        << "v0 hs4: m4[d0@0+300 d1@0+300 d2@0+300 d3@0+300]" << "d4@200+300(v0)";
    QTest::newRow("SAFE and BIG on slots 1 to 4")
        << box << none << 5u << InUnits({0, 200, 200, 200, 200}) << -1 << 2 << ""
        << "v2: m2[d1@0+200 d2@0+200] m2[d3@0+200 d4@0+200]" << "";
    // Existing volumes 0, 1 and 2 lie on drives 0, 1 and 2. The new volume takes id 1 on drive 3,
    // and the former 1 and 2 become 2 and 3.
    QTest::newRow("BIG at a used id moves the volumes above it up")
        << box << threeVolumes << 3u << InUnits({0, 0, 0, 10}) << -1 << 1 << ""
        << "v0: m3[d0@0+10] | v1: m3[d3@0+10] | v2: m3[d1@0+10] | v3: m3[d2@0+10]" << "";

    // Sizes too small for a partition of one whole unit: refused before
    // anything is built, so no partition of size 0 lands inside another.
    const Sizes threeUnits = InUnits({3, 3, 3, 3, 3});
    // Half a unit on each of two drives is nonzero but below the one-unit minimum these rows
    // expect to be refused.
    const Sizes halfUnit{Units(1) / 2, Units(1) / 2, 0, 0, 0};
    const Sizes halfUnitFour{Units(1) / 2, Units(1) / 2, Units(1) / 2, Units(1) / 2, 0};
    QTest::newRow("FAST five drives under four units")
        << box << threeVolumes << 1u << threeUnits << -1 << -1
        << "FAST mode requires a volume size of at least 2 GB on each drive." << three << "";
    QTest::newRow("FAST five drives under four units at a used id")
        << box << threeVolumes << 1u << threeUnits << -1 << 1
        << "FAST mode requires a volume size of at least 2 GB on each drive." << three << "";
    QTest::newRow("FAST two drives under one unit")
        << box << threeVolumes << 1u << halfUnit << -1 << 0
        << "FAST mode requires a volume size of at least 0.5 GB on each drive." << three << "";
    QTest::newRow("SAFE under one unit")
        << box << threeVolumes << 2u << halfUnit << -1 << 0
        << "SAFE mode requires a volume size of at least 0.5 GB on each drive." << three << "";
    // One piece of 10 units would fit, yet the piece one sector short of a unit refuses the whole
    // BIG volume. BIG keeps pieces only when a drive is missing or full.
    QTest::newRow("BIG with a piece under one unit")
        << box << threeVolumes << 3u << Sizes{Units(10), Units(1) - 1, 0, 0, 0} << -1 << 0
        << "BIG mode requires a volume size of at least 0.5 GB on each drive." << three << "";
    QTest::newRow("SAFE and FAST under one unit")
        << box << threeVolumes << 4u << halfUnitFour << -1 << 0
        << "SAFE and FAST mode requires a volume size of at least 0.5 GB on each drive." << three
        << "";
    QTest::newRow("SAFE and BIG under one unit")
        << box << threeVolumes << 5u << halfUnitFour << -1 << 0
        << "SAFE and BIG mode requires a volume size of at least 0.5 GB on each drive." << three
        << "";

    // A creation at a used id that fails after its volume went into the box
    // puts the volumes it moved up back on their ids.
    const QString fastPartition = "Could not create a partition in FAST mode \n"
                                  "because insufficient drive capacity.";
    // Drive 4 has 500 units, so the 800-unit FAST piece fails after the volume was placed at id 1.
    // The rows below expect volumes 1 and 2 back on their old ids.
    QTest::newRow("FAST too large at a used id")
        << box << threeVolumes << 1u << InUnits({0, 0, 0, 800, 800}) << -1 << 1 << fastPartition
        << three << "";
    QTest::newRow("FAST five drives too large at a used id")
        << box << threeVolumes << 1u << InUnits({2400, 2400, 2400, 2400, 2400}) << -1 << 1
        << "Could not create a partition in FAST mode\nbecause insufficient drive capacity."
        << three << "";
    // The 600-unit spare area cannot fit on the 500-unit drive 4, so even a successful mirror is
    // withdrawn and the ids shifted for it return.
    QTest::newRow("SAFE with a hot spare too small at a used id")
        << box << threeVolumes << 2u << InUnits({600, 600}) << 4 << 1
        << "Unable to create a hot spare for Volume #0 because\n"
           "the extra drive does not have enough capacity."
        << three << "";
    QTest::newRow("SAFE and FAST too large at a used id")
        << box << threeVolumes << 4u << InUnits({0, 800, 800, 800, 800}) << -1 << 0
        << fastPartition << three << "";
    QTest::newRow("SAFE and BIG with a hot spare too small at a used id")
        << box << threeVolumes << 5u << InUnits({600, 600, 600, 600}) << 4 << 2
        << "Unable to create a hot spare for SAFE and BIG volume because\n"
           "the extra drive does not have enough capacity."
        << three << "";
    QTest::newRow("BIG of which no piece fits at a used id")
        << box << threeVolumes << 3u << InUnits({2000}) << -1 << 0
        << "Could not create a partition in BIG mode \nbecause insufficient drive capacity."
        << three << "";
}

void TestPolicyVolumes::creations()
{
    QFETCH(QList<quint64>, units);
    QFETCH(QList<int>, existing);
    QFETCH(uint, type);
    QFETCH(Sizes, sizes);
    QFETCH(int, hotSpare);
    QFETCH(int, volumeId);
    QFETCH(QString, message);
    QFETCH(QString, layout);
    QFETCH(QString, hotSpares);

    std::unique_ptr<OxBox> box = MakeBox(units);
    for (int id = 0; id < existing.size(); ++id)
        AddBigVolume(box.get(), id, existing[id], 10);
    // Clearing the flag before the call lets the success branch prove that the creation itself
    // marked the box modified.
    box->SetModified(false);
    const QString before = Layout(box.get());

    OxPolicy policy;
    QString text;
    OxLogicalVolume* pVolume = policy.CreateVolume(*box, text, type, sizes, hotSpare, volumeId);
    QCOMPARE(text, message);
    if (message.isEmpty()) {
        QVERIFY(pVolume != nullptr);
        QCOMPARE(pVolume->GetBox(), box.get());
        // With existing volumes on ids 0 to n-1 and no gap, the lowest free id that -1 asks for is
        // n.
        QCOMPARE(pVolume->GetID(), volumeId == -1 ? int(existing.size()) : volumeId);
        QVERIFY(box->IsModified());
    } else {
        // A refusal leaves every volume on its id and every partition in
        // its place.
        QCOMPARE(pVolume, nullptr);
        // A refusal is checked twice: against the snapshot taken before the call, and against the
        // row's expected layout below, which for these rows repeats that snapshot.
        QCOMPARE(Layout(box.get()), before);
    }
    QCOMPARE(Layout(box.get()), layout);
    QCOMPARE(HotSpares(box.get()), hotSpares);
    // Neither outcome may leave a partition that belongs to no volume, for example one built for
    // an attempt that was then refused.
    QCOMPARE(LoosePartitions(box.get()), QString());
    QCOMPARE(CheckConsistency(box.get()), QString());
}

void TestPolicyVolumes::hotSpareTooSmall_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QString>("message");

    // Drive 0 already holds volume 0, so the SAFE row mirrors drives 1 and 2 and drive 4 stays the
    // intended spare.
    QTest::newRow("SAFE") << 2u << InUnits({0, 400, 400})
                          << "Unable to create a hot spare for Volume #0 because\n"
                             "the extra drive does not have enough capacity.";
    QTest::newRow("SAFE and FAST")
        << 4u << InUnits({400, 400, 400, 400})
        << "Unable to create a hot spare for SAFE and FAST volume because\n"
           "the extra drive does not have enough capacity.";
    QTest::newRow("SAFE and BIG")
        << 5u << InUnits({400, 400, 400, 400})
        << "Unable to create a hot spare for SAFE and BIG volume because\n"
           "the extra drive does not have enough capacity.";
}

void TestPolicyVolumes::hotSpareTooSmall()
{
    QFETCH(uint, type);
    QFETCH(Sizes, sizes);
    QFETCH(QString, message);

    // Drive 4 has 300 units; volume 0 sits on drive 0 already.
    std::unique_ptr<OxBox> box = MakeBox({1000, 1000, 1000, 1000, 300});
    AddBigVolume(box.get(), 0, 0, 10);
    OxPolicy policy;
    QString text;
    QCOMPARE(policy.CreateVolume(*box, text, type, sizes, 4, -1), nullptr);
    QCOMPARE(text, message);
    // No volume is made, and the area made for the attempt goes again:
    // the box is as it was.
    QCOMPARE(Layout(box.get()), QStringLiteral("v0: m3[d0@0+10]"));
    QCOMPARE(HotSpares(box.get()), QString());
    // The mirror partitions and any area begun on drive 4 must be removed again, so drive 4 ends
    // with no partition.
    QCOMPARE(box->GetDrive(4)->GetNumPartitions(), 0u);
    QCOMPARE(LoosePartitions(box.get()), QString());
}

void TestPolicyVolumes::bypass_data()
{
    // existing is a count of bypass volumes made first, loose lists partitions that belong to no
    // volume, and returnedId is the id of the returned volume, the last one created, or -1 when
    // none is returned.
    QTest::addColumn<int>("existing");
    QTest::addColumn<QString>("loose");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("volumeId");
    QTest::addColumn<int>("returnedId");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("volumes");

    const QString notSuccessive2 =
        "Created 2 volumes, but did not create volumes for all \n"
        "drives specified because bypass mode requires successive\ndrives.";
    const QString notAllBypass =
        "Using each drive separately requires that logical volumes\n"
        "of the Box also be in Bypass mode, but that is not .\nthe case.  "
        "Unable to create new volume(s).";

    // Slot 2 is unsized, so creation stops after ids 0 and 1. The returned volume is id 1, and the
    // message counts the two volumes made.
    QTest::newRow("slots 0 1 3 on an empty box")
        << 0 << "" << InUnits({1, 1, 0, 1}) << 0 << 1 << notSuccessive2 << 2;
    QTest::newRow("slots 0 1 3, lowest free id")
        << 0 << "" << InUnits({1, 1, 0, 1}) << -1 << 1 << notSuccessive2 << 2;
    QTest::newRow("all five at the lowest free id")
        << 0 << "" << InUnits({1, 1, 1, 1, 1}) << -1 << 4 << "" << 5;
    QTest::newRow("all five from id 0") << 0 << "" << InUnits({1, 1, 1, 1, 1}) << 0 << 4 << ""
                                        << 5;
    // After volumes on drives 0 and 1 the next bypass drive is 2, so sizing only slot 1 is refused
    // with nothing added.
    QTest::newRow("after two, only slot 1")
        << 2 << "" << InUnits({0, 1}) << -1 << -1
        << "Using each drive separately requires that the drive \n"
           "for the volume being created be used.  Unable\nto create new volume(s)"
        << 2;
    QTest::newRow("after two, slots 2 to 4")
        << 2 << "" << InUnits({0, 0, 1, 1, 1}) << -1 << 4 << "" << 5;
    // With all five drives bypassed, another request gets this refusal and the count stays at
    // five.
    QTest::newRow("after five") << 5 << "" << InUnits({1}) << -1 << -1 << notAllBypass << 5;
    // The loose partition on drive 1 stops the run after drive 0, so one volume is made, id 0.
    QTest::newRow("next drive holds a partition")
        << 0 << "d1@0+10" << InUnits({1, 1}) << -1 << 0
        << "Created 1 volumes, but did not create volumes for all \n"
           "drives specified because bypass mode requires successive\ndrives."
        << 1;
    QTest::newRow("last drive holds a partition")
        << 4 << "d4@0+10" << InUnits({0, 0, 0, 0, 1}) << -1 << -1
        << "Cannot create a Bypass volume for a drive that already \nhas other volumes." << 4;
}

void TestPolicyVolumes::bypass()
{
    QFETCH(int, existing);
    QFETCH(QString, loose);
    QFETCH(Sizes, sizes);
    QFETCH(int, volumeId);
    QFETCH(int, returnedId);
    QFETCH(QString, message);
    QFETCH(int, volumes);

    // The drives differ in size, so the whole-drive bypass partitions differ too.
    std::unique_ptr<OxBox> box = MakeBox({100, 200, 300, 400, 500});
    OxPolicy policy;
    AddBypassVolumes(policy, box.get(), existing);
    AddLoosePartitions(box.get(), loose);

    QString text;
    OxLogicalVolume* pVolume =
        policy.CreateVolume(*box, text, OxPolicy::VolumeJBOD, sizes, -1, volumeId);
    QCOMPARE(pVolume != nullptr ? pVolume->GetID() : -1, returnedId);
    QCOMPARE(text, message);
    QCOMPARE(box->GetNumVolumes(), quint32(volumes));
    // Volume i lies on drive i, over the whole drive.
    for (int id = 0; id < volumes; ++id) {
        OxLogicalVolume* pBypass = box->GetVolume(id);
        QVERIFY2(pBypass != nullptr, qPrintable(Layout(box.get())));
        QVERIFY2(policy.IsBypassVolume(pBypass), qPrintable(Layout(box.get())));
    }
}

void TestPolicyVolumes::insert_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("newId");
    QTest::addColumn<QList<int>>("after");

    // When the new id is taken, every id at or above it goes up by one, gaps included: {0, 5} with
    // 0 gives 1 and 6. The new volume always comes last in box order.
    QTest::newRow("id 0 before 0 to 3") << QList<int>{0, 1, 2, 3} << 0 << QList<int>{1, 2, 3, 4, 0};
    QTest::newRow("lowest free id of none") << QList<int>{} << -1 << QList<int>{0};
    // -1 asks for the lowest free id; with {0, 1, 3} that is 2, and nothing moves.
    QTest::newRow("lowest free id in a gap") << QList<int>{0, 1, 3} << -1 << QList<int>{0, 1, 3, 2};
    QTest::newRow("free id") << QList<int>{0, 1} << 5 << QList<int>{0, 1, 5};
    QTest::newRow("taken id in the middle") << QList<int>{1, 2} << 2 << QList<int>{1, 3, 2};
    // Only ids at or above 3 move, so 0 stays while 3 and 4 become 4 and 5.
    QTest::newRow("taken id with taken ids above the count")
        << QList<int>{0, 3, 4} << 3 << QList<int>{0, 4, 5, 3};
    QTest::newRow("gaps above move too") << QList<int>{0, 5} << 0 << QList<int>{1, 6, 0};
    QTest::newRow("walk below a gap") << QList<int>{0, 1, 3} << 0 << QList<int>{1, 2, 4, 0};
    QTest::newRow("run past the count moves whole") << QList<int>{2, 3} << 2 << QList<int>{3, 4, 2};
}

void TestPolicyVolumes::insert()
{
    QFETCH(QList<int>, ids);
    QFETCH(int, newId);
    QFETCH(QList<int>, after);

    std::unique_ptr<OxBox> box = MakeBox({100});
    for (int id : ids)
        AddBigVolume(box.get(), id, 0, 1);
    // Created with no box, so the insertion below is what attaches it, as the GetBox check then
    // confirms.
    OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
    pVolume->SetID(newId);

    OxPolicy policy;
    policy.InsertLogicalVolume(box.get(), pVolume);
    QCOMPARE(pVolume->GetBox(), box.get());
    QList<int> result;
    for (quint32 i = 0; i < box->GetNumVolumes(); ++i)
        result << box->GetVolumeAt(i)->GetID();
    QCOMPARE(result, after);

    // A null box or a null volume must be ignored: the volume count stays as it was after the real
    // insertion.
    policy.InsertLogicalVolume(nullptr, pVolume);
    policy.InsertLogicalVolume(box.get(), nullptr);
    QCOMPARE(box->GetNumVolumes(), quint32(after.size()));
}

void TestPolicyVolumes::deleteRefusals()
{
    std::unique_ptr<OxBox> box = MakeBox({100});
    OxLogicalVolume* pVolume = AddBigVolume(box.get(), 0, 0, 10);
    OxPolicy policy;
    QString text;
    // Each null argument is refused with the same message and no volume is removed.
    QVERIFY(!policy.DeleteLogicalVolume(nullptr, pVolume, text, true));
    QCOMPARE(text, QStringLiteral("No box or volume provided\n"));
    // Cleared between calls so the second comparison sees only the message from the second call.
    text.clear();
    QVERIFY(!policy.DeleteLogicalVolume(box.get(), nullptr, text, true));
    QCOMPARE(text, QStringLiteral("No box or volume provided\n"));
    QCOMPARE(box->GetNumVolumes(), 1u);
}

void TestPolicyVolumes::deleteBypassFromTheTop()
{
    std::unique_ptr<OxBox> box = MakeBox({100, 100, 100});
    OxPolicy policy;
    AddBypassVolumes(policy, box.get(), 3);

    QString text;
    // Volume 1 is not the highest-numbered bypass volume, so it is refused while 2 exists.
    QVERIFY(!policy.DeleteLogicalVolume(box.get(), box->GetVolume(1), text, true));
    QCOMPARE(text, QStringLiteral("Only the highest-numbered bypassed volume can be deleted.\n"
                                  "Therefore, this volume can not be deleted."));
    QCOMPARE(box->GetNumVolumes(), 3u);

    text.clear();
    // After the deletion the box no longer holds the volume, so the test takes ownership here to
    // free it when the test ends.
    std::unique_ptr<OxLogicalVolume> removed(box->GetVolume(2));
    QVERIFY(policy.DeleteLogicalVolume(box.get(), removed.get(), text, true));
    QCOMPARE(text, QString());
    QCOMPARE(removed->GetBox(), nullptr);
    QCOMPARE(Layout(box.get()), QStringLiteral("v0: m0[d0@0+100] | v1: m0[d1@0+100]"));
    // The bypass partition goes with its volume, so drive 2 is left empty.
    QCOMPARE(box->GetDrive(2)->GetNumPartitions(), 0u);
}

void TestPolicyVolumes::deleteRenumbersAndClosesGaps()
{
    // Volumes 0 and 1 are on the hardware (their partitions unmodified);
    // volumes 2 and 3 are new. Each has 100 units on drive 0, and volumes 1
    // and 3 also 50 units on drive 1.
    std::unique_ptr<OxBox> box = MakeBox({1000, 1000});
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateVolume(*box, text, OxPolicy::VolumeBig, InUnits({100}), -1, -1));
    QVERIFY(policy.CreateVolume(*box, text, OxPolicy::VolumeBig, InUnits({100, 50}), -1, -1));
    // Only the first two volumes are made before the modified flag is cleared. The later steps
    // rely on them counting as on the hardware while volumes 2 and 3 are new.
    box->SetModified(false);
    QVERIFY(policy.CreateVolume(*box, text, OxPolicy::VolumeBig, InUnits({100}), -1, -1));
    QVERIFY(policy.CreateVolume(*box, text, OxPolicy::VolumeBig, InUnits({100, 50}), -1, -1));
    QCOMPARE(Layout(box.get()),
             QStringLiteral("v0: m3[d0@0+100] | v1: m3[d0@100+100] m3[d1@0+50]"
                            " | v2: m3[d0@200+100] | v3: m3[d0@300+100] m3[d1@50+50]"));

    // Without renumbering the ids keep their gap; the new volume 3 moves
    // down into the room volume 2 left.
    std::unique_ptr<OxLogicalVolume> second(box->GetVolume(2));
    QVERIFY(policy.DeleteLogicalVolume(box.get(), second.get(), text, false));
    // The new volume 3 moves on drive 0 from 300 to 200. Its drive 1 piece stays at 50, next to
    // volume 1's committed piece at 0.
    QCOMPARE(Layout(box.get()),
             QStringLiteral("v0: m3[d0@0+100] | v1: m3[d0@100+100] m3[d1@0+50]"
                            " | v3: m3[d0@200+100] m3[d1@50+50]"));

    // With renumbering the ids above follow down. The partitions that are on
    // the hardware stay where they are, so the gap at the start of drive 0
    // stays and nothing behind volume 1 moves.
    std::unique_ptr<OxLogicalVolume> first(box->GetVolume(0));
    QVERIFY(policy.DeleteLogicalVolume(box.get(), first.get(), text, true));
    QCOMPARE(text, QString());
    QCOMPARE(Layout(box.get()),
             QStringLiteral("v0: m3[d0@100+100] m3[d1@0+50] | v2: m3[d0@200+100] m3[d1@50+50]"));

    // Once the committed volume goes too, the new one closes up to the start.
    std::unique_ptr<OxLogicalVolume> zero(box->GetVolume(0));
    // With no committed partition left, the new volume, renumbered from 2 to 1, closes up to
    // offset 0 on both drives: 200 becomes 0 on drive 0 and 50 becomes 0 on drive 1.
    QVERIFY(policy.DeleteLogicalVolume(box.get(), zero.get(), text, true));
    QCOMPARE(Layout(box.get()), QStringLiteral("v1: m3[d0@0+100] m3[d1@0+50]"));
    QCOMPARE(CheckConsistency(box.get()), QString());
}

void TestPolicyVolumes::deleteVolumeAlreadyOffTheBox()
{
    // The volume editor deletes a volume that an earlier step already took
    // off the box; that counts as removed, and the gap it left still closes.
    std::unique_ptr<OxBox> box = MakeBox({1000});
    OxPolicy policy;
    QString text;
    for (int i = 0; i < 3; ++i)
        QVERIFY(policy.CreateVolume(*box, text, OxPolicy::VolumeBig, InUnits({100}), -1, -1));
    // RemoveVolume hands back the volume it took off, and the test owns it from here.
    std::unique_ptr<OxLogicalVolume> middle(box->RemoveVolume(box->GetVolume(1)));
    QVERIFY(middle);
    QCOMPARE(Layout(box.get()), QStringLiteral("v0: m3[d0@0+100] | v2: m3[d0@200+100]"));

    // Deleting a volume no longer in the box still succeeds, and volume 2's partition moves from
    // 200 down to 100.
    QVERIFY(policy.DeleteLogicalVolume(box.get(), middle.get(), text, false));
    QCOMPARE(text, QString());
    QCOMPARE(Layout(box.get()), QStringLiteral("v0: m3[d0@0+100] | v2: m3[d0@100+100]"));
    QCOMPARE(CheckConsistency(box.get()), QString());
}

void TestPolicyVolumes::deleteEndsHotSpareProtection()
{
    std::unique_ptr<OxBox> box = MakeBox({500, 500, 500});
    OxPolicy policy;
    QString text;
    OxLogicalVolume* pMirror =
        policy.CreateVolume(*box, text, OxPolicy::VolumeSafe, InUnits({200, 200}), 2, -1);
    QVERIFY(pMirror != nullptr);
    // The spare area sits at the end of drive 2: 500 - 200 = 300.
    QCOMPARE(HotSpares(box.get()), QStringLiteral("d2@300+200(v0)"));

    // Ownership is taken before the call because the deleted volume is not freed by it, as in the
    // other deletion tests.
    std::unique_ptr<OxLogicalVolume> removed(pMirror);
    QVERIFY(policy.DeleteLogicalVolume(box.get(), pMirror, text, true));
    // Deletion clears the volume's spare link and removes the spare area, leaving all three drives
    // without partitions.
    QCOMPARE(removed->GetHotSpareDrive(), nullptr);
    QCOMPARE(HotSpares(box.get()), QString());
    for (quint32 d = 0; d < box->GetNumDrives(); ++d)
        QCOMPARE(box->GetDriveAt(d)->GetNumPartitions(), 0u);
}

void TestPolicyVolumes::replacementPartition_data()
{
    QTest::addColumn<quint64>("spareUnits");
    QTest::addColumn<int>("hotSpare");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QString>("hotSpares");

    // The mirror's spare area on a 1000-unit drive starts at 1000 - 400 = 600, leaving room for a
    // 400-unit replacement at offset 0 with the area kept.
    QTest::newRow("room before the area")
        << quint64(1000) << 4 << "A new partition was successfully created from Drive #4"
        << "d4@0+400" << "d4@600+400(v0)";
    // On 700 units the area sits at 300, which overlaps the replacement at 0 to 400. The area is
    // given up, so no spare remains.
    QTest::newRow("the area is given up")
        << quint64(700) << 4
        << "A new partition was successfully created from Drive #4, \n"
           "but the drive can no longer act as a hot spare for any other volume"
        << "d4@0+400" << "";
    // With no hot spare assigned there is nowhere to build the replacement, so no partition and no
    // spare area are expected.
    QTest::newRow("no hot spare")
        << quint64(1000) << -1 << "There was no hot spare assigned for this volume." << ""
        << "";
}

void TestPolicyVolumes::replacementPartition()
{
    QFETCH(quint64, spareUnits);
    QFETCH(int, hotSpare);
    QFETCH(QString, message);
    QFETCH(QString, partition);
    QFETCH(QString, hotSpares);

    std::unique_ptr<OxBox> box = MakeBox({1000, 1000, 1000, 1000, spareUnits});
    OxPolicy policy;
    QString text;
    OxLogicalVolume* pMirror =
        policy.CreateVolume(*box, text, OxPolicy::VolumeSafe, InUnits({400, 400}), hotSpare, -1);
    QVERIFY(pMirror != nullptr);
    // The first partition of the first partial volume plays the failed partition.
    OxPhysPartition* pBad = pMirror->GetPartialVolume(0)->GetPartition(0);

    OxPhysPartition* pNew = policy.CreateReplacementPartition(pBad, text);
    QCOMPARE(text, message);
    QCOMPARE(pNew != nullptr, !partition.isEmpty());
    if (pNew != nullptr) {
        QCOMPARE(LoosePartitions(box.get()), partition);
        // The replacement stays loose, so it has no partial volume, and the loose partition list
        // shows only it.
        QCOMPARE(pNew->GetPartialVolume(), nullptr);
    }
    QCOMPARE(HotSpares(box.get()), hotSpares);
    QCOMPARE(CheckConsistency(box.get()), QString());

    std::unique_ptr<OxPhysPartition> loose(OxObjectFactory::GetFactory()->CreatePhysPartition());
    // A partition that belongs to no volume gets no replacement. The exact comparison requires
    // this message to replace the text left by the earlier call, not to be appended to it.
    QCOMPARE(policy.CreateReplacementPartition(loose.get(), text), nullptr);
    QCOMPARE(text, QStringLiteral("There was no logical volume associated with this bad partition."));
}

// Builds main on a core application with no GUI. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPolicyVolumes)
#include "tst_policy_volumes.moc"
