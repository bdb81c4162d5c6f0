// The rules of what a write to a chip may do to a mirror, on saved readings
// of one box: a SAFE volume 0 over drives 0 and 1 (100 units each, room for
// a second volume behind it) with drive 2 as its hot spare, in each state a
// box is read in; for each, the plan of every request (a pull seen, a
// mount, a rebuild, a requeue, an install of the reading, of an older
// reading and of a layout with a new volume). No daemon, no thread.

#include <QtTest>

#include <functional>
#include <memory>

#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxMirrorRules.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxRebuildTarget.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"

using namespace PolicyBoxFixture;

namespace {

using Reading = std::unique_ptr<OxBox>;

OxPolicy::DriveSizes Pair(quint64 units)
{
    OxPolicy::DriveSizes sizes{};
    sizes[0] = Units(units);
    sizes[1] = Units(units);
    return sizes;
}

OxPhysPartition* Half(OxBox& rBox, int drive)
{
    return rBox.GetDrive(drive)->FindPartition(0);
}

void Pull(OxBox& rBox, int drive)
{
    OxPhysDrive* pDrive = rBox.GetDrive(drive);
    pDrive->SetPluggedIn(false);
    pDrive->SetReadyForAction(false);
    pDrive->SetSerialNumber(QString());
    pDrive->SetModelName(QString());
}

// A drive put into the empty slot 3; unrecorded, the slot reads as
// expecting the drive it holds, as a box reads a slot that records none.
void PutIntoSlot3(OxBox& rBox, const QString& rSerial, bool bUnrecorded = false)
{
    OxPhysDrive* pSlot3 = rBox.GetDrive(3);
    pSlot3->SetPluggedIn(true);
    pSlot3->SetReadyForAction(true);
    pSlot3->SetSerialNumber(rSerial);
    if (bUnrecorded)
        pSlot3->SetExpectedSerialNumber(rSerial);
}

// Drive 1 went; its half was replaced by a partition on the hot spare,
// with the status given (the chip copies onto it while rebuilding).
void SpareTookHalf(OxBox& rBox, int status)
{
    Pull(rBox, 1);
    OxPhysPartition* pGone = Half(rBox, 1);
    OxPhysDrive* pSpare = rBox.GetDrive(2);
    delete pSpare->RemovePartition(pSpare->GetHotSparePartition(false));
    OxLogicalVolume* pVolume = rBox.GetVolume(0);
    pVolume->SetHotSpareDrive(nullptr);
    OxPhysPartition* pNew = AddLoosePartition(pSpare, 0, 100);
    pNew->SetStatus(status);
    pVolume->GetPartialVolumeAt(0)->ReplacePartition(pGone, pNew);
    delete rBox.GetDrive(1)->RemovePartition(pGone);
}

// Both halves good; every drive the one its slot expects.
Reading BothGood()
{
    Reading pBox = MakeBox({200, 200, 200, 0, 0}, {true, true, true, false, false});
    for (quint32 i = 0; i < pBox->GetNumDrives(); ++i)
        pBox->GetDriveAt(i)->SetExpectedSerialNumber(pBox->GetDriveAt(i)->GetSerialNumber());
    OxPolicy policy;
    QString message;
    if (!policy.CreateSafeVolume(*pBox, message, Pair(100), 2, -1))
        qFatal("no SAFE volume: %s", qPrintable(message));
    return pBox;
}

Reading AsJbod(const OxBox& rReading);
Reading WithNewVolume(const OxBox& rReading);
Reading Extended(const OxBox& rReading);

// The states of the box, by name; every one starts from BothGood.
Reading MakeReading(const QString& rName)
{
    Reading pBox = BothGood();
    OxBox& rBox = *pBox;
    if (rName == QLatin1String("one pulled")) {
        Pull(rBox, 1);
    } else if (rName == QLatin1String("both pulled")) {
        Pull(rBox, 0);
        Pull(rBox, 1);
    } else if (rName == QLatin1String("pulled, marked")) {
        Pull(rBox, 1);
        Half(rBox, 1)->SetStatus(2);
    } else if (rName == QLatin1String("partner failed")) {
        rBox.GetDrive(1)->SetReadyForAction(false);
    } else if (rName == QLatin1String("one rebuilding")) {
        Half(rBox, 1)->SetStatus(1);
    } else if (rName == QLatin1String("one broken")) {
        Half(rBox, 1)->SetStatus(2);
    } else if (rName == QLatin1String("blank replacement")) {
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
    } else if (rName == QLatin1String("pulled and blank")) {
        // Both within one reading: the only data is on the drive away.
        Pull(rBox, 0);
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
    } else if (rName == QLatin1String("blank installed")) {
        // The blank recorded as the slot's drive, its half broken.
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
        rBox.GetDrive(1)->SetExpectedSerialNumber(QStringLiteral("BLANK1"));
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
    } else if (rName == QLatin1String("moved")) {
        // Drive 1 taken out and put into the empty slot 3.
        const QString serial = rBox.GetDrive(1)->GetSerialNumber();
        Pull(rBox, 1);
        PutIntoSlot3(rBox, serial);
    } else if (rName == QLatin1String("other box's drive, free slot")) {
        // A drive box BOX-1 expects in its slot 1.
        PutIntoSlot3(rBox, QStringLiteral("SN-1-1"));
    } else if (rName == QLatin1String("other box's drive, unrecorded slot")) {
        PutIntoSlot3(rBox, QStringLiteral("SN-1-1"), true);
    } else if (rName == QLatin1String("other box's drive, broken half")) {
        // Drive 1 went and was marked; BOX-1's drive was put in its place.
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("SN-1-1"));
    } else if (rName == QLatin1String("drive expected nowhere")) {
        // Only this box's own older copy expects it in slot 4: the box read
        // now is judged on this reading alone.
        PutIntoSlot3(rBox, QStringLiteral("NOWHERE"));
    } else if (rName == QLatin1String("swapped")) {
        const QString first = rBox.GetDrive(0)->GetSerialNumber();
        rBox.GetDrive(0)->SetSerialNumber(rBox.GetDrive(1)->GetSerialNumber());
        rBox.GetDrive(1)->SetSerialNumber(first);
    } else if (rName == QLatin1String("source pulled mid-copy")) {
        Half(rBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
        Pull(rBox, 0);
    } else if (rName == QLatin1String("destination pulled mid-copy")) {
        Half(rBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
        Pull(rBox, 1);
    } else if (rName == QLatin1String("new drive mid-copy")) {
        // The drive the chip copies onto replaced by another.
        Half(rBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("NEW2"));
    } else if (rName == QLatin1String("broken, partner failed")) {
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        rBox.GetDrive(0)->SetReadyForAction(false);
    } else if (rName == QLatin1String("rebuilding, partner failed")) {
        Half(rBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
        rBox.GetDrive(0)->SetReadyForAction(false);
    } else if (rName == QLatin1String("two mirrors broken, partner failed")) {
        // The volume over two mirrors on drives 0 and 1: both of drive 1's
        // halves broken, drive 0 not ready.
        pBox = Extended(rBox);
        Half(*pBox, 1)->SetStatus(OxPhysPartition::Broken);
        pBox->GetDrive(1)->FindPartition(Units(100))->SetStatus(OxPhysPartition::Broken);
        pBox->GetDrive(0)->SetReadyForAction(false);
    } else if (rName == QLatin1String("JBOD, broken")) {
        // A volume of no mirror whose partition the map marks broken.
        pBox = AsJbod(rBox);
        Half(*pBox, 1)->SetStatus(OxPhysPartition::Broken);
    } else if (rName == QLatin1String("two volumes")) {
        pBox = WithNewVolume(rBox);
    } else if (rName == QLatin1String("JBOD, blank")) {
        pBox = AsJbod(rBox);
        pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
    } else if (rName == QLatin1String("no serial")) {
        // Another drive in slot 1 that gives no serial number.
        rBox.GetDrive(1)->SetSerialNumber(QString());
    } else if (rName == QLatin1String("no serial, broken")) {
        rBox.GetDrive(1)->SetSerialNumber(QString());
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
    } else if (rName == QLatin1String("no serial, partner pulled")) {
        rBox.GetDrive(1)->SetSerialNumber(QString());
        Pull(rBox, 0);
    } else if (rName == QLatin1String("no serial, rebuilding")) {
        // The drive the chip copies onto gives no serial number.
        rBox.GetDrive(1)->SetSerialNumber(QString());
        Half(rBox, 1)->SetStatus(OxPhysPartition::Rebuilding);
    } else if (rName == QLatin1String("moved to a free slot")) {
        // Drive 1 taken out and put into slot 3, which records no drive:
        // the slot reads as expecting it.
        const QString serial = rBox.GetDrive(1)->GetSerialNumber();
        Pull(rBox, 1);
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        PutIntoSlot3(rBox, serial, true);
    } else if (rName == QLatin1String("moved to a free slot, spare out")) {
        const QString serial = rBox.GetDrive(1)->GetSerialNumber();
        Pull(rBox, 1);
        Pull(rBox, 2);
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        PutIntoSlot3(rBox, serial, true);
    } else if (rName == QLatin1String("last good, blank in its slot")) {
        // Drive 1 went and was marked; drive 0, the last good copy, was
        // swapped for a blank.
        Pull(rBox, 1);
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        rBox.GetDrive(0)->SetSerialNumber(QStringLiteral("BLANK0"));
    } else if (rName == QLatin1String("broken, blank spare")) {
        // Drive 1's half broken; the hot spare swapped for a blank, which
        // holds no half of any volume.
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        Pull(rBox, 1);
        rBox.GetDrive(2)->SetSerialNumber(QStringLiteral("BLANK2"));
    } else if (rName == QLatin1String("broken, blank in place")) {
        Half(rBox, 1)->SetStatus(OxPhysPartition::Broken);
        rBox.GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
    } else if (rName == QLatin1String("two volumes, blank in place of the second's half")) {
        // Drive 1 holds halves of both volumes; a blank in its slot, the
        // first volume's half broken: the slot's own drive holds the
        // second's half, so the blank takes no copy of the first.
        pBox = WithNewVolume(rBox);
        Half(*pBox, 1)->SetStatus(OxPhysPartition::Broken);
        pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
    } else if (rName == QLatin1String("spare replaced mid-copy")) {
        // The copy onto the hot spare stopped and broke its half; the
        // spare drive swapped for NEW2, no half of any other volume on it.
        SpareTookHalf(rBox, OxPhysPartition::Broken);
        rBox.GetDrive(2)->SetSerialNumber(QStringLiteral("NEW2"));
    } else if (rName == QLatin1String("spare mid-copy")) {
        SpareTookHalf(rBox, OxPhysPartition::Rebuilding);
    } else if (rName != QLatin1String("both good")) {
        qFatal("no reading %s", qPrintable(rName));
    }
    return pBox;
}

QString PlaceText(const OxMirrorRules::Place& rPlace)
{
    return QStringLiteral("d%1@%2").arg(rPlace.iDriveID).arg(rPlace.uiStartLBA / Unit);
}

QString Joined(const QStringList& rItems)
{
    return rItems.isEmpty() ? QStringLiteral("-") : rItems.join(QLatin1Char(' '));
}

QString MarksText(const QList<OxMirrorRules::Mark>& rMarks)
{
    QStringList items;
    for (const OxMirrorRules::Mark& rMark : rMarks)
        items << PlaceText(rMark.Where) + QLatin1Char('=') + QString::number(int(rMark.eStatus));
    return Joined(items);
}

// "marks d1@0=2 | queue d1@0 | alone - | mount yes"
QString PlanText(const OxMirrorRules::Plan& rPlan, bool bMount)
{
    QStringList queue;
    for (const OxMirrorRules::Place& rPlace : rPlan.Queue)
        queue << PlaceText(rPlace);
    QStringList alone;
    for (int id : rPlan.LeftAlone)
        alone << QStringLiteral("v%1").arg(id);
    QString text = QStringLiteral("marks ") + MarksText(rPlan.Marks) + QStringLiteral(" | queue ") + Joined(queue)
                   + QStringLiteral(" | alone ") + Joined(alone);
    if (bMount) {
        using Refusal = OxMirrorRules::Plan::Refusal;
        if (rPlan.bMount)
            text += QStringLiteral(" | mount yes");
        else if (rPlan.eRefused == Refusal::SlotsOwnDrive)
            text += QStringLiteral(" | mount no: own drive");
        else if (rPlan.eRefused == Refusal::Moved)
            text += QStringLiteral(" | mount no: belongs in %1%2")
                        .arg(rPlan.iBelongsIn)
                        .arg(rPlan.BelongsInBox.isEmpty() ? QString() : QStringLiteral(" of ") + rPlan.BelongsInBox);
        else if (rPlan.eRefused == Refusal::LastGoodCopy)
            text += QStringLiteral(" | mount no: waits for ") + rPlan.WaitsFor;
        else
            text += QStringLiteral(" | mount no: no drive");
    }
    return text;
}

// The drive table a write leaves, slot by slot: "K" kept, "R:SERIAL"
// recorded.
QString TableText(const QList<OxMirrorRules::TableEntry>& rTable)
{
    QStringList items;
    for (const OxMirrorRules::TableEntry& rEntry : rTable)
        items << (rEntry.eKind == OxMirrorRules::TableEntry::Kind::Keep ? QStringLiteral("K")
                                                                        : QStringLiteral("R:") + rEntry.Serial);
    return QStringLiteral("table ") + items.join(QLatin1Char(' '));
}

// Where the copy from the source goes: "target in place d1@0", "target spare
// d2@100", "target other d3@0" or "target none".
QString TargetText(const OxBox& rReading, const OxMirrorRules::Place& rSource, const OxSystem* pLastRead)
{
    const OxRebuildTarget::Target target = OxRebuildTarget::Choose(rReading, rSource, pLastRead);
    const char* pKind = target.eKind == OxRebuildTarget::Kind::InPlace    ? "in place"
                        : target.eKind == OxRebuildTarget::Kind::HotSpare ? "spare"
                        : target.eKind == OxRebuildTarget::Kind::OtherDrive ? "other"
                                                                            : nullptr;
    if (!pKind)
        return QStringLiteral("target none");
    return QStringLiteral("target %1 %2").arg(QLatin1String(pKind), PlaceText({target.iDriveID, target.uiStartLBA}));
}

// The volumes whose halves on the drive are their last good copies.
QString LastGoodText(const OxBox& rReading, int drive)
{
    QStringList volumes;
    const OxPhysDrive* pDrive = rReading.GetDrive(drive);
    for (quint32 i = 0; pDrive && i < pDrive->GetNumPartitions(); ++i)
        if (OxMirrorRules::IsLastGoodHalf(pDrive->GetPartitionAt(i)))
            volumes << QStringLiteral("v%1").arg(pDrive->GetPartitionAt(i)->GetLogicalVolume()->GetID());
    return QStringLiteral("last good ") + Joined(volumes);
}

// The statuses the layout's volume partitions are written with: "d0@0=0 ...".
QString StatusesText(const OxBox& rLayout)
{
    QStringList items;
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        for (quint32 i = 0; i < pVolume->GetNumPartialVolumes(); ++i)
            for (quint32 p = 0; p < pVolume->GetPartialVolumeAt(i)->GetNumPartitions(); ++p) {
                const OxPhysPartition* pPartition = pVolume->GetPartialVolumeAt(i)->GetPartition(p);
                items << PlaceText(OxMirrorRules::PlaceOf(pPartition)) + QLatin1Char('=')
                             + QString::number(pPartition->GetStatus());
            }
    }
    return Joined(items);
}

// What the install writes of the layout over the reading, or the halves it
// refuses for their partners: "refused d0@0~d1@0 ..." (the layout's half and
// the chip's partner of it).
QString InstallText(Reading pLayout, const OxBox& rReading)
{
    const OxMirrorRules::InstallPlan plan = OxMirrorRules::Install(*pLayout, rReading);
    if (!plan.Repaired.isEmpty()) {
        QStringList halves;
        for (const auto& rPair : plan.Repaired)
            halves << PlaceText(rPair.first) + QLatin1Char('~') + PlaceText(rPair.second);
        return QStringLiteral("refused ") + halves.join(QLatin1Char(' '));
    }
    OxMirrorRules::Apply(*pLayout, plan.Marks);
    return StatusesText(*pLayout);
}

// Every partition of the layout sent as normal.
Reading AllNormal(Reading pLayout)
{
    for (quint32 d = 0; d < pLayout->GetNumDrives(); ++d)
        for (quint32 i = 0; i < pLayout->GetDriveAt(d)->GetNumPartitions(); ++i)
            pLayout->GetDriveAt(d)->GetPartitionAt(i)->SetStatus(OxPhysPartition::Normal);
    return pLayout;
}

// The reading's volumes with new ids (0 becomes 1, 1 becomes 2, ...), every
// half sent as normal.
Reading Renumbered(const OxBox& rReading)
{
    Reading pLayout = AllNormal(Reading(rReading.Clone()));
    for (int v = int(pLayout->GetNumVolumes()) - 1; v >= 0; --v)
        pLayout->GetVolumeAt(quint32(v))->SetID(pLayout->GetVolumeAt(quint32(v))->GetID() + 1);
    return pLayout;
}

// Drive 0's volume of a JBOD reading mirrored onto a new partition of 150
// units on drive 2, whose own volume is given up.
Reading Mirrored(const OxBox& rReading)
{
    Reading pLayout(rReading.Clone());
    OxPhysPartition* pOwn = pLayout->GetDrive(0)->FindPartition(0);
    delete pLayout->RemoveVolume(pLayout->GetDrive(2)->FindPartition(0)->GetLogicalVolume());
    OxPartialVolume* pPart = pOwn->GetPartialVolume();
    pPart->SetMode(OxPartialVolume::ModeRAID1);
    pPart->SetPartition(AddLoosePartition(pLayout->GetDrive(2), 0, 150), 1);
    return pLayout;
}

// The second halves of the first two volumes exchanged: each first half
// paired with the other volume's second half.
Reading Repaired(const OxBox& rReading)
{
    Reading pLayout(rReading.Clone());
    OxPartialVolume* pFirst = pLayout->GetVolumeAt(0)->GetPartialVolumeAt(0);
    OxPartialVolume* pSecond = pLayout->GetVolumeAt(1)->GetPartialVolumeAt(0);
    OxPhysPartition* pA = pFirst->RemovePartitionAt(1);
    OxPhysPartition* pB = pSecond->RemovePartitionAt(1);
    pFirst->SetPartition(pB, 1);
    pSecond->SetPartition(pA, 1);
    return pLayout;
}

// The volume extended by a second mirror of 50 units on drives 0 and 1 (a
// SAFE and BIG volume).
Reading Extended(const OxBox& rReading)
{
    Reading pLayout(rReading.Clone());
    OxPartialVolume* pMirror = OxModelFactory::GetFactory()->CreatePartialVolume(pLayout->GetVolume(0));
    pMirror->SetMode(OxPartialVolume::ModeRAID1);
    for (int drive : {0, 1})
        pMirror->SetPartition(AddLoosePartition(pLayout->GetDrive(drive), 100, 50), -1);
    return pLayout;
}

// The mirror given up for a bypass volume on every drive.
Reading AsJbod(const OxBox& rReading)
{
    Reading pLayout(rReading.Clone());
    OxPolicy policy;
    QString message;
    if (!policy.CreateConfiguration(pLayout.get(), OxPolicy::VolumeJBOD, message))
        qFatal("no JBOD layout: %s", qPrintable(message));
    return pLayout;
}

Reading WithNewVolume(const OxBox& rReading)
{
    Reading pLayout(rReading.Clone());
    OxPolicy policy;
    QString message;
    OxLogicalVolume* pVolume = policy.CreateSafeVolume(*pLayout, message, Pair(50), -1, -1);
    if (!pVolume)
        qFatal("no second volume: %s", qPrintable(message));
    return pLayout;
}

// The boxes as last read: this box as an older copy that still expected
// "NOWHERE" in slot 4, and box BOX-1 with each drive its slot's.
std::unique_ptr<OxSystem> LastRead()
{
    std::unique_ptr<OxSystem> pSystem = MakeSystem({{200, 200, 200, 0, 0}, {200, 200, 200}});
    pSystem->GetBoxAt(0)->GetDrive(4)->SetExpectedSerialNumber(QStringLiteral("NOWHERE"));
    const OxBox* pOther = pSystem->GetBoxAt(1);
    for (quint32 i = 0; i < pOther->GetNumDrives(); ++i)
        pOther->GetDriveAt(i)->SetExpectedSerialNumber(pOther->GetDriveAt(i)->GetSerialNumber());
    return pSystem;
}

// The request named by the row, on the reading: its plan or what the
// install writes.
QString Outcome(const QString& rRequest, const OxBox& rReading)
{
    const QStringList words = rRequest.split(QLatin1Char(' '));
    const int drive = words.last().toInt();
    if (rRequest == QLatin1String("pull"))
        return PlanText(OxMirrorRules::PullSeen(rReading), false);
    if (words.first() == QLatin1String("mount"))
        return PlanText(OxMirrorRules::Mount(rReading, drive, LastRead().get()), true);
    if (words.first() == QLatin1String("rebuild"))
        return PlanText(OxMirrorRules::Rebuild(rReading, drive), false);
    if (rRequest == QLatin1String("requeue"))
        return PlanText(OxMirrorRules::Requeue(rReading), false);
    if (rRequest == QLatin1String("no serial"))
        return PlanText(OxMirrorRules::NoSerial(rReading), false);
    if (words.first() == QLatin1String("last"))
        return LastGoodText(rReading, drive);
    if (words.first() == QLatin1String("target"))
        return TargetText(rReading, {drive, 0}, LastRead().get());
    if (rRequest == QLatin1String("table"))
        return TableText(OxMirrorRules::DriveTable(rReading, rReading, LastRead().get()));
    if (words.first() == QLatin1String("table") && words.at(1) == QLatin1String("record"))
        return TableText(OxMirrorRules::DriveTable(rReading, rReading, LastRead().get(), drive));
    if (rRequest == QLatin1String("table install new volume"))
        return TableText(OxMirrorRules::DriveTable(*WithNewVolume(rReading), rReading, LastRead().get()));
    if (rRequest == QLatin1String("table install as JBOD"))
        return TableText(OxMirrorRules::DriveTable(*AsJbod(rReading), rReading, LastRead().get()));
    if (rRequest == QLatin1String("install unchanged"))
        return InstallText(Reading(rReading.Clone()), rReading);
    if (rRequest == QLatin1String("install older"))
        return InstallText(BothGood(), rReading);
    if (rRequest == QLatin1String("install new volume"))
        return InstallText(WithNewVolume(rReading), rReading);
    if (rRequest == QLatin1String("install extended"))
        return InstallText(Extended(rReading), rReading);
    if (rRequest == QLatin1String("install as JBOD"))
        return InstallText(AsJbod(rReading), rReading);
    if (rRequest == QLatin1String("install all normal"))
        return InstallText(AllNormal(Reading(rReading.Clone())), rReading);
    if (rRequest == QLatin1String("install renumbered"))
        return InstallText(Renumbered(rReading), rReading);
    if (rRequest == QLatin1String("install re-paired"))
        return InstallText(Repaired(rReading), rReading);
    if (rRequest == QLatin1String("install mirrored"))
        return InstallText(Mirrored(rReading), rReading);
    qFatal("no request %s", qPrintable(rRequest));
    return QString();
}

const QString kNothing = QStringLiteral("marks - | queue - | alone -");

} // namespace

class TestPolicyMirrorRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plans_data();
    void plans();
    void goodHalf_data();
    void goodHalf();
    void planOnOneTreeAppliesToAnother();
};

void TestPolicyMirrorRules::plans_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* pReading, const char* pRequest, const QString& rExpected) {
        QTest::addRow("%s / %s", pReading, pRequest) << QString::fromLatin1(pReading)
                                                     << QString::fromLatin1(pRequest) << rExpected;
    };
    const QString both = QStringLiteral("d0@0=0 d1@0=0");
    const QString secondHalfBroken = QStringLiteral("d0@0=0 d1@0=2");

    row("both good", "pull", kNothing);
    row("both good", "mount 1", kNothing + QStringLiteral(" | mount no: own drive"));
    row("both good", "rebuild 1", kNothing);
    row("both good", "requeue", kNothing);
    row("both good", "install unchanged", both);
    row("both good", "install new volume", both + QStringLiteral(" d0@100=0 d1@100=0"));

    // A pull seen breaks the half that went while its partner is good; a
    // mount of the partner, which holds the only good copy now, is refused.
    row("one pulled", "pull", QStringLiteral("marks d1@0=2 | queue d1@0 | alone -"));
    row("one pulled", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("one pulled", "mount 1", kNothing + QStringLiteral(" | mount no: no drive"));
    row("one pulled", "rebuild 0", kNothing);
    row("one pulled", "install unchanged", both);

    // Both went before one reading: neither is broken.
    row("both pulled", "pull", kNothing);
    row("both pulled", "mount 0", kNothing + QStringLiteral(" | mount no: no drive"));
    row("both pulled", "requeue", kNothing);
    row("both pulled", "install unchanged", both);

    row("pulled, marked", "pull", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("pulled, marked", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("pulled, marked", "rebuild 1", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("pulled, marked", "requeue", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("pulled, marked", "install older", secondHalfBroken);

    // A drive in its slot but not ready is no good partner, and no pull.
    row("partner failed", "pull", kNothing);
    row("partner failed", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("partner failed", "mount 1", kNothing + QStringLiteral(" | mount no: own drive"));
    row("partner failed", "rebuild 0", kNothing);

    // The half the chip copies onto keeps its state for the copy's end; a
    // rebuild or a requeue names it, and an install, which stops the copy,
    // writes it broken.
    row("one rebuilding", "pull", kNothing);
    row("one rebuilding", "mount 1", kNothing + QStringLiteral(" | mount no: own drive"));
    row("one rebuilding", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("one rebuilding", "rebuild 1", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("one rebuilding", "requeue", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("one rebuilding", "install unchanged", secondHalfBroken);
    row("one rebuilding", "install older", secondHalfBroken);

    row("one broken", "pull", kNothing);
    row("one broken", "mount 1", kNothing + QStringLiteral(" | mount no: own drive"));
    row("one broken", "install all normal", secondHalfBroken);
    row("one broken", "install renumbered", secondHalfBroken);
    row("one broken", "rebuild 1", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("one broken", "rebuild 0", kNothing);
    row("one broken", "requeue", QStringLiteral("marks - | queue d1@0 | alone -"));
    row("one broken", "install older", secondHalfBroken);
    row("one broken", "install new volume", secondHalfBroken + QStringLiteral(" d0@100=0 d1@100=0"));
    // A second mirror added to the volume is new space; the halves of no
    // mirror have no partner to be in step with.
    row("one broken", "install extended", secondHalfBroken + QStringLiteral(" d0@100=0 d1@100=0"));
    row("one broken", "install as JBOD", QStringLiteral("d0@0=0 d1@0=0 d2@0=0 d3@0=0 d4@0=0"));

    // A blank drive in the slot holds nothing of the volume: installed, it
    // becomes the slot's drive with its half broken; a new volume on it
    // starts as sent.
    row("blank replacement", "mount 1", QStringLiteral("marks d1@0=2 | queue d1@0 | alone - | mount yes"));
    // The good drive is its slot's own: no new drive, so its half is never
    // broken for a copy from the blank.
    row("blank replacement", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("blank replacement", "pull", kNothing);
    row("blank replacement", "rebuild 0", kNothing);
    row("blank replacement", "install all normal", secondHalfBroken);
    row("blank replacement", "requeue", kNothing);
    row("blank replacement", "install unchanged", secondHalfBroken);
    row("blank replacement", "install older", secondHalfBroken);
    row("blank replacement", "install new volume", secondHalfBroken + QStringLiteral(" d0@100=0 d1@100=0"));

    // A pull and a blank within one reading: the halves that went hold the
    // only data, and neither is broken for a copy from the blank; the
    // blank is not mounted while drive 1, which its slot records, may be
    // the volume's last good copy, and an install leaves both as they are.
    row("pulled and blank", "pull", kNothing);
    row("pulled and blank", "mount 1", QStringLiteral("marks - | queue - | alone v0 | mount no: waits for SN-0-1"));
    row("pulled and blank", "rebuild 1", kNothing);
    row("pulled and blank", "requeue", kNothing);
    row("pulled and blank", "install unchanged", both);

    // Once installed, the blank is its slot's drive with a broken half; a
    // renumbered pair is the same pair, whatever statuses are sent.
    row("blank installed", "install renumbered", secondHalfBroken);
    row("blank installed", "install all normal", secondHalfBroken);
    row("blank installed", "mount 1", kNothing + QStringLiteral(" | mount no: own drive"));
    row("blank installed", "rebuild 1", QStringLiteral("marks - | queue d1@0 | alone -"));

    // A drive of another slot is neither mounted nor broken.
    row("moved", "mount 3", kNothing + QStringLiteral(" | mount no: belongs in 1"));
    row("moved", "rebuild 3", kNothing);

    // A drive another box expects, as the boxes were last read, has moved
    // too: neither mounted nor broken, in a free slot or in the slot of a
    // broken half. A serial that only this box's older copy expected is a
    // new drive.
    row("other box's drive, free slot", "mount 3", kNothing + QStringLiteral(" | mount no: belongs in 1 of BOX-1"));
    row("other box's drive, free slot", "pull", kNothing);
    row("other box's drive, unrecorded slot", "mount 3",
        kNothing + QStringLiteral(" | mount no: belongs in 1 of BOX-1"));
    row("other box's drive, broken half", "mount 1",
        kNothing + QStringLiteral(" | mount no: belongs in 1 of BOX-1"));
    row("drive expected nowhere", "mount 3", kNothing + QStringLiteral(" | mount yes"));

    // Two drives in each other's slots: both halves stay as they are.
    row("swapped", "mount 0", kNothing + QStringLiteral(" | mount no: belongs in 1"));
    row("swapped", "mount 1", kNothing + QStringLiteral(" | mount no: belongs in 0"));
    row("swapped", "pull", kNothing);
    row("swapped", "rebuild 1", kNothing);
    row("swapped", "requeue", kNothing);
    row("swapped", "install unchanged", both);
    row("swapped", "install renumbered", both);

    // A pull during a copy: neither the destination that went nor the
    // source's mate is marked, and a copy whose source went is not queued.
    row("source pulled mid-copy", "pull", kNothing);
    row("source pulled mid-copy", "requeue", kNothing);
    row("destination pulled mid-copy", "pull", kNothing);
    // A mount leaves the half the chip copies onto to the copy's own end.
    row("new drive mid-copy", "mount 1", kNothing + QStringLiteral(" | mount yes"));
    // No rebuild from a partner that is not good.
    row("broken, partner failed", "rebuild 1", QStringLiteral("marks - | queue - | alone v0"));
    row("broken, partner failed", "requeue", QStringLiteral("marks - | queue d1@0 | alone -"));
    // A rebuild names as left alone only a broken half: one the chip still
    // copies onto is the copy's own, and a good half is nothing to rebuild.
    row("rebuilding, partner failed", "rebuild 1", kNothing);
    row("broken, partner failed", "rebuild 0", kNothing);
    // It names each volume once, however many of its halves it leaves; a
    // partition of no mirror has no partner to wait for, and is none.
    row("two mirrors broken, partner failed", "rebuild 1", QStringLiteral("marks - | queue - | alone v0"));
    row("JBOD, broken", "rebuild 1", kNothing);

    // Two volumes: a layout that pairs each first half with the other
    // volume's second half is refused, whichever ids it gives them.
    row("two volumes", "install renumbered", QStringLiteral("d0@0=0 d1@0=0 d0@100=0 d1@100=0"));
    row("two volumes", "install re-paired",
        QStringLiteral("refused d0@0~d1@0 d1@100~d0@100 d0@100~d1@100 d1@0~d0@0"));

    // A blank drive with no mirror: mounted, nothing marked.
    row("JBOD, blank", "mount 1", kNothing + QStringLiteral(" | mount yes"));
    // A volume's data made a mirror: the new half holds nothing yet.
    row("JBOD, blank", "install mirrored", QStringLiteral("d0@0=0 d2@0=2 d1@0=0 d3@0=0 d4@0=0"));

    // A drive that gives no serial number is nobody's: never a good half,
    // a copy's source or destination, nor recorded; once waited for, its
    // halves whose partners are good are broken.
    row("no serial", "pull", kNothing);
    row("no serial", "mount 1", QStringLiteral("marks - | queue - | alone - | mount no: no drive"));
    row("no serial", "no serial", QStringLiteral("marks d1@0=2 | queue d1@0 | alone -"));
    row("no serial", "rebuild 0", QStringLiteral("marks - | queue - | alone -"));
    row("no serial", "install unchanged", QStringLiteral("d0@0=0 d1@0=2"));
    row("no serial", "table", QStringLiteral("table K K K K K"));
    row("no serial", "table record 1", QStringLiteral("table K K K K K"));
    row("no serial, broken", "target 0", QStringLiteral("target spare d2@0"));
    row("no serial, partner pulled", "no serial", QStringLiteral("marks - | queue - | alone -"));
    row("no serial, partner pulled", "last good 0", QStringLiteral("last good v0"));
    row("no serial, partner pulled", "last good 1", QStringLiteral("last good v0"));
    row("no serial, rebuilding", "no serial", QStringLiteral("marks d1@0=2 | queue d1@0 | alone -"));

    // Moved is moved wherever it lands, a slot that records no drive
    // included.
    row("moved to a free slot", "mount 3", QStringLiteral("marks - | queue - | alone - | mount no: belongs in 1"));
    row("moved to a free slot", "rebuild 3", QStringLiteral("marks - | queue - | alone -"));
    row("moved to a free slot", "table", QStringLiteral("table K K K K K"));
    row("moved to a free slot", "target 0", QStringLiteral("target spare d2@0"));
    row("moved to a free slot, spare out", "target 0", QStringLiteral("target none"));

    // The last good copy keeps its drive: its slot is never given to the
    // drive in it, by a mount, an install or a copy.
    row("last good, blank in its slot", "mount 0", QStringLiteral("marks - | queue - | alone v0 | mount no: waits for SN-0-0"));
    row("last good, blank in its slot", "last good 0", QStringLiteral("last good v0"));
    row("last good, blank in its slot", "install unchanged", QStringLiteral("d0@0=0 d1@0=2"));
    row("last good, blank in its slot", "table", QStringLiteral("table K K K K K"));
    row("last good, blank in its slot", "pull", QStringLiteral("marks - | queue - | alone -"));
    row("pulled and blank", "last good 1", QStringLiteral("last good v0"));

    // A copy records its destination drive: only a drive whose slot gives
    // up no half of a volume by it.
    row("broken, blank spare", "target 0", QStringLiteral("target spare d2@0"));
    row("broken, blank in place", "target 0", QStringLiteral("target in place d1@0"));
    row("broken, blank in place", "table record 1", QStringLiteral("table K R:BLANK1 K K K"));
    row("two volumes, blank in place of the second's half", "target 0", QStringLiteral("target spare d2@0"));
    row("other box's drive, broken half", "target 0", QStringLiteral("target spare d2@0"));
    row("spare replaced mid-copy", "target 0", QStringLiteral("target in place d2@0"));
    row("spare replaced mid-copy", "table record 2", QStringLiteral("table K K R:NEW2 K K"));
    row("one broken", "target 0", QStringLiteral("target in place d1@0"));

    // The drive table of a write: every slot keeps its drive while that
    // drive holds a half the layout keeps, and whatever it records
    // otherwise; only new space takes the drive it lies on (not the drive
    // of a slot that records another: a JBOD over a pulled drive keeps
    // slot 1's record, the new volume waits there for its drive).
    row("both good", "table", QStringLiteral("table K K K K K"));
    row("pulled, marked", "table", QStringLiteral("table K K K K K"));
    row("blank replacement", "table", QStringLiteral("table K K K K K"));
    row("blank replacement", "table record 1", QStringLiteral("table K R:BLANK1 K K K"));
    row("blank replacement", "table install new volume", QStringLiteral("table K K K K K"));
    row("other box's drive, free slot", "table", QStringLiteral("table K K K K K"));
    row("one broken", "table install as JBOD", QStringLiteral("table R:SN-0-0 R:SN-0-1 R:SN-0-2 K K"));
    row("pulled, marked", "table install as JBOD", QStringLiteral("table R:SN-0-0 K R:SN-0-2 K K"));
    row("swapped", "table", QStringLiteral("table K K K K K"));

    row("spare mid-copy", "pull", kNothing);
    row("spare mid-copy", "mount 0", kNothing + QStringLiteral(" | mount no: own drive"));
    row("spare mid-copy", "mount 2", kNothing + QStringLiteral(" | mount no: own drive"));
    row("spare mid-copy", "rebuild 2", QStringLiteral("marks - | queue d2@0 | alone -"));
    row("spare mid-copy", "requeue", QStringLiteral("marks - | queue d2@0 | alone -"));
    row("spare mid-copy", "install unchanged", QStringLiteral("d0@0=0 d2@0=2"));
    // The layout read before drive 1 went names a half the chip no longer
    // holds in the volume.
    row("spare mid-copy", "install older", secondHalfBroken);
}

void TestPolicyMirrorRules::plans()
{
    QFETCH(QString, reading);
    QFETCH(QString, request);
    QFETCH(QString, expected);
    const Reading pReading = MakeReading(reading);
    const QString before = Layout(pReading.get()) + StatusesText(*pReading);
    QCOMPARE(Outcome(request, *pReading), expected);
    // A rule only plans: the reading is as it was.
    QCOMPARE(Layout(pReading.get()) + StatusesText(*pReading), before);
}

void TestPolicyMirrorRules::goodHalf_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<int>("drive");
    QTest::addColumn<bool>("good");
    QTest::addColumn<bool>("goodPartner");
    QTest::addColumn<bool>("unexpected");
    QTest::addColumn<int>("belongsIn");
    QTest::newRow("both good") << "both good" << 0 << true << true << false << -1;
    QTest::newRow("pulled") << "one pulled" << 1 << false << true << false << -1;
    QTest::newRow("partner of the pulled") << "one pulled" << 0 << true << false << false << -1;
    QTest::newRow("not ready") << "partner failed" << 1 << false << true << false << -1;
    QTest::newRow("rebuilding") << "one rebuilding" << 1 << false << true << false << -1;
    QTest::newRow("broken") << "one broken" << 1 << false << true << false << -1;
    // Normal in the map, but the drive is another than the slot's: it holds
    // nothing of the volume.
    QTest::newRow("blank replacement") << "blank replacement" << 1 << false << true << true << -1;
    QTest::newRow("partner of a blank") << "blank replacement" << 0 << true << false << false << -1;
    QTest::newRow("swapped") << "swapped" << 0 << false << false << true << 1;
    QTest::newRow("moved") << "moved" << 3 << false << false << true << 1;
    // Another box's drive: not of this box's slots, whatever the others say.
    QTest::newRow("other box's drive") << "other box's drive, broken half" << 1 << false << true << true << -1;
    // A drive that gives no serial number: nobody's, neither expected nor
    // another drive.
    QTest::newRow("no serial") << "no serial" << 1 << false << true << false << -1;
    QTest::newRow("partner of a drive without serial") << "no serial" << 0 << true << false << false << -1;
    // In a slot that records no drive (it reads as expecting the drive),
    // a drive another slot expects has moved all the same.
    QTest::newRow("moved to a free slot") << "moved to a free slot" << 3 << false << false << false << 1;
}

void TestPolicyMirrorRules::goodHalf()
{
    QFETCH(QString, reading);
    QFETCH(int, drive);
    QFETCH(bool, good);
    QFETCH(bool, goodPartner);
    QFETCH(bool, unexpected);
    QFETCH(int, belongsIn);
    const Reading pReading = MakeReading(reading);
    const OxPhysPartition* pHalf = Half(*pReading, drive);
    QCOMPARE(OxMirrorRules::IsGoodHalf(pHalf), good);
    QCOMPARE(OxMirrorRules::HasGoodPartner(pHalf), goodPartner);
    QCOMPARE(OxMirrorRules::IsUnexpectedDrive(pReading->GetDrive(drive)), unexpected);
    QCOMPARE(OxMirrorRules::MovedFrom(*pReading, drive), belongsIn);
    // Without the other boxes, where it belongs is this box's say alone.
    QCOMPARE(OxMirrorRules::BelongsIn(*pReading, drive, nullptr).iSlot, belongsIn);
    // A drive read half plugged gives no serial number: not another drive.
    OxPhysDrive* pDrive = pReading->GetDrive(drive);
    if (pDrive->IsPluggedIn()) {
        pDrive->SetSerialNumber(QString());
        QVERIFY(!OxMirrorRules::IsUnexpectedDrive(pDrive));
    }
    // A hot-spare area, a missing partition and a partition of no mirror
    // have no partner.
    QVERIFY(!OxMirrorRules::HasGoodPartner(pReading->GetDrive(2)->GetHotSparePartition(false)));
    QVERIFY(!OxMirrorRules::IsGoodHalf(nullptr));
    QVERIFY(!OxMirrorRules::HasGoodPartner(nullptr));
    // A drive table that records a moved drive in a second slot too: both
    // slots are named, in order, and where it belongs is the first.
    if (belongsIn >= 0) {
        const QString serial = pReading->GetDrive(belongsIn)->GetExpectedSerialNumber();
        int iSecond = 0;
        while (iSecond == drive || iSecond == belongsIn)
            ++iSecond;
        pReading->GetDrive(iSecond)->SetExpectedSerialNumber(serial);
        const QList<int> both = iSecond < belongsIn ? QList<int>{iSecond, belongsIn} : QList<int>{belongsIn, iSecond};
        QCOMPARE(OxMirrorRules::SlotsExpecting(*pReading, serial, drive), both);
        QCOMPARE(OxMirrorRules::SlotExpecting(*pReading, serial, drive), both.first());
        QVERIFY(OxMirrorRules::SlotsExpecting(*pReading, QString(), drive).isEmpty());
    }
}

void TestPolicyMirrorRules::planOnOneTreeAppliesToAnother()
{
    // The daemon plans on a reading made under its device list and marks
    // the monitor's own copy of the box as well: the places name the same
    // partitions in both.
    const Reading pReading = MakeReading(QStringLiteral("one pulled"));
    const Reading pCopy(pReading->Clone());
    const OxMirrorRules::Plan plan = OxMirrorRules::PullSeen(*pReading);
    OxMirrorRules::Apply(*pCopy, plan.Marks);
    QCOMPARE(Half(*pCopy, 1)->GetStatus(), 2);
    QCOMPARE(Half(*pCopy, 0)->GetStatus(), 0);
    QCOMPARE(OxMirrorRules::Find(*pCopy, plan.Queue.first()), Half(*pCopy, 1));
    QVERIFY(!OxMirrorRules::Find(*pCopy, {3, 0}));
    QVERIFY(!OxMirrorRules::Find(*pCopy, {-1, 0}));
}

QTEST_GUILESS_MAIN(TestPolicyMirrorRules)
#include "tst_policy_mirror_rules.moc"
