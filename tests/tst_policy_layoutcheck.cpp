// The check of a layout against the box that is really there: every layout
// the policy makes fits the box it was made for, and a table of layouts the
// chip's tables or the drives cannot hold, each refused with the problem
// named. The cases a client can send the daemon are run against the real
// daemon in tst_daemon_install_check.
#include <QtTest>

#include <functional>
#include <memory>

#include "EditorLayouts.h"
#include "OxBox.h"
#include "OxLayoutCheck.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"

using namespace PolicyBoxFixture;

namespace {

// Changes the layout (and, when it needs to, the box as it is).
using Change = std::function<void(OxBox& rLayout, OxBox& rHardware)>;

// Returns null when volume volumeId is missing. The callers below dereference the result, so each
// call relies on that volume and partial volume existing.
OxPartialVolume* PartOf(OxBox& rBox, int volumeId, int partId = 0)
{
    OxLogicalVolume* pVolume = rBox.GetVolume(volumeId);
    return pVolume ? pVolume->GetPartialVolume(partId) : nullptr;
}

// A partial volume of mode 3 with one partition of the size at the start,
// appended to the volume.
void AddConcatPart(OxLogicalVolume* pVolume, OxPhysDrive* pDrive, quint64 startUnits, quint64 sizeUnits)
{
    OxPartialVolume* pPart = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);
    pPart->SetMode(OxPartialVolume::ModeConcat);
    pPart->SetPartition(AddLoosePartition(pDrive, startUnits, sizeUnits), -1);
}

} // namespace

// Declares the std::function type to Qt's metatype system so it can serve as a QTest data column.
// initTestCase also registers it at run time.
Q_DECLARE_METATYPE(Change)

class TestPolicyLayoutCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first data function.
    void initTestCase();
    void policyLayoutsFit_data();
    void policyLayoutsFit();
    void unwrittenDropped();
    void refused_data();
    void refused();
    void spareRuleOneDriveAtATime_data();
    void spareRuleOneDriveAtATime();
};

void TestPolicyLayoutCheck::initTestCase()
{
    qRegisterMetaType<Change>();
}

// Every kind from 0 to VolumeSafeAndBig is crossed with six boxes, skipping the two four-drive
// kinds on the three-drive box. That gives 6 x 6 - 2 = 34 rows, plus the two empty-slot rows.
// names is indexed by kind, so its order must follow OxPolicy's numbering.
void TestPolicyLayoutCheck::policyLayoutsFit_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<bool>>("plugged");

    const QList<QList<quint64>> boxes{{500, 500, 500, 500, 500}, {300, 250, 400},  {200, 200, 400, 400, 300},
                                      {500, 400, 300, 300, 200}, {800, 800, 800, 800}, {1000, 999, 1001, 700, 5000}};
    const char* const names[] = {"JBOD", "FAST", "SAFE", "BIG", "SAFE and FAST", "SAFE and BIG"};
    for (uint type = 0; type <= OxPolicy::VolumeSafeAndBig; ++type)
        for (const QList<quint64>& rUnits : boxes) {
            // The four-drive kinds need four drives.
            if (type >= OxPolicy::VolumeSafeAndFast && rUnits.size() < 4)
                continue;
            QStringList sizes;
            for (quint64 units : rUnits)
                sizes << QString::number(units);
            // Rows are named by kind and drive sizes, for example "SAFE on 300 250 400".
            QTest::addRow("%s on %s", names[type], qPrintable(sizes.join(QLatin1Char(' '))))
                << type << rUnits << QList<bool>{};
        }
    // JBOD keeps a place for an empty slot; SAFE skips it.
    QTest::newRow("JBOD with an empty slot") << uint(OxPolicy::VolumeJBOD) << QList<quint64>{300, 0, 300}
                                             << QList<bool>{true, false, true};
    QTest::newRow("SAFE around an empty slot") << uint(OxPolicy::VolumeSafe) << QList<quint64>{300, 0, 350, 400}
                                               << QList<bool>{true, false, true, true};
}

void TestPolicyLayoutCheck::policyLayoutsFit()
{
    QFETCH(uint, type);
    QFETCH(QList<quint64>, units);
    QFETCH(QList<bool>, plugged);

    std::unique_ptr<OxBox> pHardware = MakeBox(units, plugged);
    // The layout is built on a clone, so the check compares it with an untouched description of
    // the same box.
    std::unique_ptr<OxBox> pLayout(pHardware->Clone());
    OxPolicy policy;
    QString message;
    QVERIFY2(policy.CreateConfiguration(pLayout.get(), type, message), qPrintable(message));
    QVERIFY(pLayout->GetNumVolumes() > 0);
    QString problem;
    // On failure the message shows the check's problem followed by the layout text.
    QVERIFY2(OxLayoutCheck::Fits(*pLayout, *pHardware, problem),
             qPrintable(problem + QStringLiteral(" in ") + Layout(pLayout.get())));
    QCOMPARE(problem, QString());
}

// Each row starts from a layout the policy builds on five 500-unit drives, which refused() first
// checks to fit. The row then changes one thing in the layout or the hardware, and the check must
// refuse with exactly the problem text.
void TestPolicyLayoutCheck::refused_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("problem");

    // Removing slot 4 from the hardware leaves five drives in the layout against four in the box.
    QTest::newRow("a slot more than the box has")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox&, OxBox& rHardware) { delete rHardware.RemoveDrive(4); })
        << "The configuration describes 5 drives, but the box has 4.";
    // The drive count stays at five, but the hardware's fifth drive now has ID 6, so layout drive
    // #4 has no match.
    QTest::newRow("a drive the box does not have")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox&, OxBox& rHardware) {
               OxPhysDrive* pDrive = rHardware.RemoveDrive(4);
               pDrive->SetID(6);
               rHardware.AddDrive(pDrive);
           })
        << "The configuration describes drive #4, which the box does not have.";
    // BIG fills each drive's 500 units, so a capacity of 499 units plus 7 sectors is too small for
    // the partition at sector 0.
    QTest::newRow("a drive smaller than the layout thought")
        << uint(OxPolicy::VolumeBig)
        << Change([](OxBox&, OxBox& rHardware) { rHardware.GetDrive(3)->SetActualCapacity(Units(499) + 7); })
        << QStringLiteral("The partition at sector 0 of drive #3 reaches past the drive's capacity of %1 sectors.")
               .arg(Units(499) + 7);
    // Volume 0's partition on drive 0 is cut to 100 units from sector 0, and a 10-unit part is
    // added at unit 99, so both cover unit 99.
    QTest::newRow("overlapping partitions")
        << uint(OxPolicy::VolumeBig) << Change([](OxBox& rLayout, OxBox&) {
               OxLogicalVolume* pVolume = rLayout.GetVolume(0);
               PartOf(rLayout, 0, 0)->GetPartition(0)->SetSize(Units(100));
               AddConcatPart(pVolume, rLayout.GetDrive(0), 99, 10);
           })
        << QStringLiteral("The partitions at sectors 0 and %1 of drive #0 overlap.").arg(Units(99));
    // Slot 4 is emptied in the hardware and its partition is moved far out, so the only limit it
    // can break is the address range of the chip's map.
    QTest::newRow("a partition beyond the map on an empty slot")
        << uint(OxPolicy::VolumeBig) << Change([](OxBox& rLayout, OxBox& rHardware) {
               rHardware.GetDrive(4)->SetPluggedIn(false);
               rHardware.GetDrive(4)->SetActualCapacity(0);
               OxPhysPartition* pPartition = PartOf(rLayout, 0, 4)->GetPartition(0);
               pPartition->SetStartLBA(Units(0x10000000));
               pPartition->SetSize(Units(1));
           })
        << QStringLiteral("The partition at sector %1 of drive #4 reaches past the sectors the chip's map can address.")
               .arg(Units(0x10000000));
    // Removing the partition at position 3 leaves the FAST stripe with three partitions.
    QTest::newRow("a stripe of three")
        << uint(OxPolicy::VolumeFast)
        << Change([](OxBox& rLayout, OxBox&) { delete PartOf(rLayout, 0, 0)->RemovePartitionAt(3); })
        << "Partial volume #0 of volume #0 (RAID0/Fast/Striping) holds 3 partitions, but its mode needs 2 or 4.";
    QTest::newRow("a mirror of two sizes")
        << uint(OxPolicy::VolumeSafe)
        << Change([](OxBox& rLayout, OxBox&) { PartOf(rLayout, 0, 0)->GetPartition(1)->SetSize(Units(100)); })
        << "The partitions of partial volume #0 of volume #0 differ in size.";
    // The partition at position 1 is taken out and put back at position 2.
    QTest::newRow("a gap in the positions")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox& rLayout, OxBox&) {
               OxPartialVolume* pPart = PartOf(rLayout, 0, 0);
               pPart->SetPartition(pPart->RemovePartitionAt(1), 2);
           })
        << "Partial volume #0 of volume #0 has no partition at position 1.";
    // Renumbering partial volume 4 to 7 leaves ids 0 to 3 and 7.
    QTest::newRow("a missing partial volume")
        << uint(OxPolicy::VolumeBig) << Change([](OxBox& rLayout, OxBox&) { PartOf(rLayout, 0, 4)->SetID(7); })
        << "Volume #0 has no partial volume #4.";
    // JBOD gives each drive a bypass volume of its own number, and volume 4, renumbered to 9,
    // still lies on drive 4.
    QTest::newRow("a bypass volume on another drive's number")
        << uint(OxPolicy::VolumeJBOD) << Change([](OxBox& rLayout, OxBox&) { rLayout.GetVolume(4)->SetID(9); })
        << "Bypass volume #9 lies on drive #4, but a bypass volume lies on the drive of its own number.";
    // The map names no start for a bypass volume: it would be read back at
    // sector 0.
    QTest::newRow("a bypass volume away from the first sector")
        << uint(OxPolicy::VolumeJBOD)
        << Change([](OxBox& rLayout, OxBox&) { rLayout.GetDrive(3)->GetPartitionAt(0)->SetStartLBA(Units(8)); })
        << QStringLiteral("Bypass volume #3 starts at sector %1 of drive #3, but a bypass volume takes its drive "
                          "whole from sector 0.")
               .arg(Units(8));
    // A second, empty partial volume in bypass mode is added to volume 1.
    QTest::newRow("a bypass volume of two partial volumes")
        << uint(OxPolicy::VolumeJBOD) << Change([](OxBox& rLayout, OxBox&) {
               OxPartialVolume* pSecond = OxObjectFactory::GetFactory()->CreatePartialVolume(rLayout.GetVolume(1));
               pSecond->SetMode(OxPartialVolume::ModeBypass);
           })
        << "Bypass volume #1 has 2 partial volumes, but a bypass volume has one.";
    // Drive 2's bypass partition is cut to 100 units so that a new volume 7 can place a 10-unit
    // part at unit 200 on the same drive.
    QTest::newRow("a bypass drive shared")
        << uint(OxPolicy::VolumeJBOD) << Change([](OxBox& rLayout, OxBox&) {
               OxPhysDrive* pDrive = rLayout.GetDrive(2);
               pDrive->GetPartitionAt(0)->SetSize(Units(100));
               OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
               pVolume->SetID(7);
               rLayout.AddVolume(pVolume);
               AddConcatPart(pVolume, pDrive, 200, 10);
           })
        << "Drive #2 holds bypass volume #2 and other partitions, but a bypass volume takes the whole drive.";
    // Makes a partition on drive 4 without placing it in any partial volume.
    QTest::newRow("a partition of no volume")
        << uint(OxPolicy::VolumeSafe)
        << Change([](OxBox& rLayout, OxBox&) { AddLoosePartition(rLayout.GetDrive(4), 0, 10); })
        << "The partition at sector 0 of drive #4 belongs to no volume.";
    QTest::newRow("too many partial volumes for the map")
        << uint(OxPolicy::VolumeBig) << Change([](OxBox& rLayout, OxBox&) {
               // 5 there, 28 more: one entry each.
               OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
               pVolume->SetID(1);
               rLayout.AddVolume(pVolume);
               // The parts go round drives 0 to 4, and i / 5 moves the start by 10 units per round
               // from unit 100, so no two parts overlap. Each drive's first partition is cut to
               // 100 units to make room.
               for (int i = 0; i < 28; ++i) {
                   OxPhysDrive* pDrive = rLayout.GetDrive(i % 5);
                   pDrive->GetPartitionAt(0)->SetSize(Units(100));
                   AddConcatPart(pVolume, pDrive, 100 + quint64(i / 5) * 10, 10);
               }
           })
        << "The configuration holds 33 partial volumes, but the chip's map holds 32.";
    // The end is moved 7 sectors past a unit boundary.
    QTest::newRow("a partition's end inside a unit")
        << uint(OxPolicy::VolumeBig)
        << Change([](OxBox& rLayout, OxBox&) { PartOf(rLayout, 0, 2)->GetPartition(0)->SetEndLBA(Units(400) + 7); })
        << QStringLiteral("The partition at sector 0 of drive #2 does not start and end on a unit of %1 sectors.")
               .arg(Unit);
    // Both halves are cut to 100 units and the second is moved onto drive 0 at unit 200, clear of
    // the first, so only the one-drive rule is broken.
    QTest::newRow("a mirror twice on one drive")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox& rLayout, OxBox&) {
               OxPartialVolume* pPart = PartOf(rLayout, 0, 0);
               for (quint32 p = 0; p < 2; ++p)
                   pPart->GetPartition(p)->SetSize(Units(100));
               OxPhysPartition* pMoved = pPart->GetPartition(1);
               pMoved->GetDrive()->RemovePartition(pMoved);
               pMoved->SetStartLBA(Units(200));
               pMoved->SetEndLBA(Units(299));
               rLayout.GetDrive(0)->AddPartition(pMoved);
           })
        << "Partial volume #0 of volume #0 holds two partitions on drive #0.";
    QTest::newRow("a hot spare beside two partitions")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox& rLayout, OxBox&) {
               // Drive 4 protects both mirrors; it gets two volumes of its own.
               for (int id : {5, 6}) {
                   OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
                   pVolume->SetID(id);
                   rLayout.AddVolume(pVolume);
                   // Volumes 5 and 6 get 10-unit parts at units 0 and 10 of drive 4.
                   AddConcatPart(pVolume, rLayout.GetDrive(4), quint64(id - 5) * 10, 10);
               }
           })
        << "Hot-spare drive #4 holds 2 partitions, but the chip keeps a hot spare only on a drive of at most one.";
    // Drive 4 gets one partition beside its spare area while the spare still protects both
    // mirrors.
    QTest::newRow("a hot spare beside a partition for two volumes")
        << uint(OxPolicy::VolumeSafe) << Change([](OxBox& rLayout, OxBox&) {
               OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
               pVolume->SetID(5);
               rLayout.AddVolume(pVolume);
               AddConcatPart(pVolume, rLayout.GetDrive(4), 0, 10);
           })
        << "Hot-spare drive #4 holds a partition and protects 2 volumes, but beside a partition a hot spare "
           "protects one volume.";
    QTest::newRow("a hot spare smaller than the layout thought")
        << uint(OxPolicy::VolumeSafe)
        << Change([](OxBox&, OxBox& rHardware) {
               // The two mirrors share drive 4 as their spare.
               rHardware.GetDrive(4)->SetCapacity(Units(499));
           })
        << QStringLiteral("The hot-spare area on drive #4 needs %1 sectors, but only %2 are free behind the drive's "
                          "last partition.")
               .arg(Units(500))
               .arg(Units(499));
}

void TestPolicyLayoutCheck::unwrittenDropped()
{
    // What the chip's write leaves out: a volume without partial volumes
    // (with a hot spare) and an area that protects nothing once it is gone.
    std::unique_ptr<OxBox> pHardware = MakeBox({500, 500, 500, 500, 500});
    std::unique_ptr<OxBox> pLayout(pHardware->Clone());
    QString message;
    QVERIFY2(OxPolicy().CreateConfiguration(pLayout.get(), OxPolicy::VolumeBig, message), qPrintable(message));
    // Shrinking the parts to 300 units leaves room behind them on each drive.
    for (quint32 p = 0; p < 5; ++p)
        PartOf(*pLayout, 0, int(p))->GetPartition(0)->SetSize(Units(300));
    // The layout text before the additions, which DropUnwritten must restore.
    const QString volumes = Layout(pLayout.get());
    OxLogicalVolume* pEmpty = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
    pEmpty->SetID(3);
    pLayout->AddVolume(pEmpty);
    pEmpty->SetHotSpareDrive(pLayout->GetDrive(2));
    // Gives drive 4 a hot-spare area, which the next line confirms appears in the HotSpares text.
    pLayout->GetDrive(4)->GetHotSparePartition(true);
    QVERIFY(HotSpares(pLayout.get()).contains(QStringLiteral("d4@")));

    // Both additions must go, the volume without partial volumes and the spare area, leaving a
    // layout that fits.
    OxLayoutCheck::DropUnwritten(*pLayout);
    QCOMPARE(Layout(pLayout.get()), volumes);
    QCOMPARE(HotSpares(pLayout.get()), QString());
    QString problem;
    QVERIFY2(OxLayoutCheck::Fits(*pLayout, *pHardware, problem), qPrintable(problem));
}

void TestPolicyLayoutCheck::refused()
{
    QFETCH(uint, type);
    QFETCH(Change, change);
    QFETCH(QString, problem);

    std::unique_ptr<OxBox> pHardware = MakeBox({500, 500, 500, 500, 500});
    std::unique_ptr<OxBox> pLayout(pHardware->Clone());
    OxPolicy policy;
    QString message;
    QVERIFY2(policy.CreateConfiguration(pLayout.get(), type, message), qPrintable(message));
    QString none;
    // The unchanged layout must fit first, so a refusal after the change is due to that change
    // alone.
    QVERIFY2(OxLayoutCheck::Fits(*pLayout, *pHardware, none), qPrintable(none));

    // The change may alter the layout, the hardware or both.
    change(*pLayout, *pHardware);
    QString found;
    QVERIFY(!OxLayoutCheck::Fits(*pLayout, *pHardware, found));
    QCOMPARE(found, problem);
}

void TestPolicyLayoutCheck::spareRuleOneDriveAtATime_data()
{
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<bool>>("plugged");
    QTest::newRow("five drives of one size") << QList<quint64>{500, 500, 500, 500, 500} << QList<bool>{};
    QTest::newRow("drives of three sizes and an empty slot")
        << QList<quint64>{600, 400, 500, 0, 500} << QList<bool>{true, true, true, false, true};
}

void TestPolicyLayoutCheck::spareRuleOneDriveAtATime()
{
    // At every point of the editor-built layouts where the user picks a
    // hot spare, the rule asked of each drive before the spare is there
    // answers as the whole check answers the layout built with it, and
    // with the same text.
    QFETCH(QList<quint64>, units);
    QFETCH(QList<bool>, plugged);
    std::unique_ptr<OxBox> pHardware = MakeBox(units, plugged);
    // Unplugged slots also get capacity 0 in the hardware description.
    for (quint32 i = 0; i < pHardware->GetNumDrives(); ++i)
        if (!pHardware->GetDriveAt(i)->IsPluggedIn())
            pHardware->GetDriveAt(i)->SetCapacity(0);

    // Each choice carries a layout before the new volume, the volume request, and a text of both
    // used in reports.
    const std::vector<EditorLayouts::SpareChoice> choices = EditorLayouts::SpareChoices(*pHardware, 1);
    int asked = 0;
    int offered = 0;
    QStringList disagreements;
    for (const EditorLayouts::SpareChoice& rChoice : choices) {
        QString message;
        // Builds the layout with the volume but no spare, the state the rule is asked about.
        std::unique_ptr<OxBox> pLayout = EditorLayouts::Add(*rChoice.pBefore, rChoice.Volume, message);
        QVERIFY2(pLayout, qPrintable(message));
        // The new volume is looked up by the number of volumes before it, the id it is expected to
        // take.
        const OxLogicalVolume* pVolume = pLayout->GetVolume(int(rChoice.pBefore->GetNumVolumes()));
        QVERIFY(pVolume);
        for (int drive : EditorLayouts::SpareCandidates(*pLayout, rChoice.Volume)) {
            ++asked;
            QString why;
            // The rule answers for one drive on the layout without the spare, and why must hold
            // its reason whenever it refuses.
            const bool bOffered = OxLayoutCheck::MayBeHotSpare(*pLayout, *pHardware, *pVolume, drive, why);
            offered += bOffered ? 1 : 0;
            EditorLayouts::Request withSpare = rChoice.Volume;
            withSpare.HotSpare = drive;
            // The same volume is built again from the before layout, now with this drive as its
            // spare.
            std::unique_ptr<OxBox> pBuilt = EditorLayouts::Add(*rChoice.pBefore, withSpare, message);
            QString problem;
            bool bTaken = false;
            if (pBuilt) {
                // These parts are dropped first, as the chip's write leaves them out, so the check
                // judges what would really be written.
                OxLayoutCheck::DropUnwritten(*pBuilt);
                bTaken = OxLayoutCheck::Fits(*pBuilt, *pHardware, problem);
            }
            // Where the policy builds it, the refusal is the check's own
            // text; where the policy refuses (no room), the rule says so.
            const bool bSameText = bTaken || !pBuilt ? true : why == problem;
            // A disagreement is an answer that differs, a refusal text that differs where the
            // policy built the layout, or a refusal by the rule with no reason given.
            if (bOffered != bTaken || !bSameText || (!bOffered && why.isEmpty()))
                disagreements.append(QStringLiteral("%1 + %2, drive %3: rule %4 (%5), check %6 (%7)")
                                         .arg(rChoice.BeforeText, rChoice.Volume.Text())
                                         .arg(drive)
                                         .arg(bOffered)
                                         .arg(why)
                                         .arg(bTaken)
                                         .arg(pBuilt ? problem : message));
        }
    }
    // %zu matches the size_t returned by choices.size().
    qInfo("%zu spare choices, %d drives asked about, %d offered", choices.size(), asked, offered);
    // At least one drive must be offered and at least one refused, so both answers are exercised.
    QVERIFY(offered > 0 && offered < asked);
    // Only the first five disagreements are listed, after their count.
    QVERIFY2(disagreements.isEmpty(), qPrintable(QStringLiteral("%1 disagreements, the first: %2")
                                                     .arg(disagreements.size())
                                                     .arg(disagreements.mid(0, 5).join(QLatin1Char('\n')))));
}

// Generates this executable's main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPolicyLayoutCheck)
#include "tst_policy_layoutcheck.moc"
