/*
 * Builds in-memory boxes of simulated drives through OxObjectFactory, lays volumes and loose
 * partitions on them, and renders the result as compact text for tests to compare. Places read
 * "d<drive>@<start>+<size>" and volumes "v<id>: m<mode>[places]". Sizes go in through Units and
 * are printed back divided by Unit when that is exact, so text written for AddLoosePartitions or
 * built by RotatedLayout can match what Layout prints. CheckConsistency returns its faults joined
 * by "; ", and an empty string when it found none.
 */
#include "PolicyBoxFixture.h"

#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace PolicyBoxFixture {

namespace {

QString Amount(quint64 sectors)
{
    // A count of 2*Unit prints as 2, while 2*Unit+1 prints as the raw sector count followed by
    // "s", so odd sizes stay visible.
    if (sectors % Unit == 0)
        return QString::number(sectors / Unit);
    return QString::number(sectors) + QLatin1Char('s');
}

QString Place(OxPhysPartition* pPartition)
{
    return QStringLiteral("d%1@%2+%3")
        .arg(pPartition->GetDriveID())
        .arg(Amount(pPartition->GetStartLBA()))
        .arg(Amount(pPartition->GetSize()));
}

std::vector<OxLogicalVolume*> VolumesById(OxBox* pBox)
{
    std::vector<OxLogicalVolume*> volumes;
    for (quint32 i = 0; i < pBox->GetNumVolumes(); ++i)
        volumes.push_back(pBox->GetVolumeAt(i));
    // Sorting by ID makes the text independent of the box's storage order; the stable sort keeps
    // equal IDs in box order.
    std::stable_sort(volumes.begin(), volumes.end(), [](OxLogicalVolume* pA, OxLogicalVolume* pB) {
        return pA->GetID() < pB->GetID();
    });
    return volumes;
}

} // namespace

std::unique_ptr<OxBox> MakeBox(const QList<quint64>& units, const QList<bool>& plugged, int boxId)
{
    std::unique_ptr<OxBox> box(OxObjectFactory::GetFactory()->CreateBox(nullptr));
    box->SetID(boxId);
    box->SetSerialNumber(QStringLiteral("BOX-%1").arg(boxId));
    for (int slot = 0; slot < units.size(); ++slot) {
        OxPhysDrive* pDrive = OxObjectFactory::GetFactory()->CreatePhysDrive(box.get());
        // Slots beyond the plugged list count as plugged in, and a drive is ready exactly when it
        // is plugged.
        pDrive->SetPluggedIn(slot < plugged.size() ? plugged[slot] : true);
        pDrive->SetReadyForAction(pDrive->IsPluggedIn());
        // Both capacities start equal. CheckConsistency checks hot-spare areas against the first
        // and other partitions against the second, so a test can change one of them to tell the
        // cases apart.
        pDrive->SetCapacity(Units(units[slot]));
        pDrive->SetActualCapacity(Units(units[slot]));
        pDrive->SetSerialNumber(QStringLiteral("SN-%1-%2").arg(boxId).arg(slot));
    }
    return box;
}

std::unique_ptr<OxSystem> MakeSystem(const QList<QList<quint64>>& boxes)
{
    std::unique_ptr<OxSystem> system(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    for (int i = 0; i < boxes.size(); ++i)
        system->AddBox(MakeBox(boxes[i], {}, i).release());
    return system;
}

OxPhysPartition* AddLoosePartition(OxPhysDrive* pDrive, quint64 startUnits, quint64 sizeUnits)
{
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(Units(startUnits));
    pPartition->SetSize(Units(sizeUnits));
    return pPartition;
}

void AddLoosePartitions(OxBox* pBox, const QString& rPlaces)
{
    // The pattern is compiled once. Text that does not match is skipped silently, and start and
    // size are read in Units, like Place prints them when they divide evenly.
    static const QRegularExpression pattern(QStringLiteral("d(\\d+)@(\\d+)\\+(\\d+)"));
    auto it = pattern.globalMatch(rPlaces);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        AddLoosePartition(pBox->GetDrive(match.captured(1).toInt()),
                          match.captured(2).toULongLong(), match.captured(3).toULongLong());
    }
}

OxLogicalVolume* AddBigVolume(OxBox* pBox, int volumeId, int drive, quint64 sizeUnits)
{
    OxPhysDrive* pDrive = pBox->GetDrive(drive);
    quint64 end = 0;
    // The new partition starts at the furthest end of the drive's other partitions, hot-spare
    // areas excluded, or at 0 on an empty drive. With partitions at 0+10 and 20+5 units, it starts
    // at 25 units.
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pOther = pDrive->GetPartitionAt(i);
        if (pOther->GetType() != OxHotSparePartitionType)
            end = qMax(end, pOther->GetStartLBA() + pOther->GetSize());
    }
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(end);
    pPartition->SetSize(Units(sizeUnits));
    pPartition->SetModified(true);

    OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
    pVolume->SetID(volumeId);
    // The volume joins the box before its partial volume is created with it as parent.
    pBox->AddVolume(pVolume);
    OxPartialVolume* pPartialVolume = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);
    pPartialVolume->SetMode(OxPartialVolume::ModeConcat);
    pPartialVolume->SetPartition(pPartition, -1);
    return pVolume;
}

QString Layout(OxBox* pBox)
{
    QStringList volumeTexts;
    for (OxLogicalVolume* pVolume : VolumesById(pBox)) {
        QString text = QStringLiteral("v%1").arg(pVolume->GetID());
        if (pVolume->GetHotSpareDrive() != nullptr)
            text += QStringLiteral(" hs%1").arg(pVolume->GetHotSpareDrive()->GetID());
        text += QLatin1Char(':');
        for (quint32 j = 0; j < pVolume->GetNumPartialVolumes(); ++j) {
            OxPartialVolume* pPartialVolume = pVolume->GetPartialVolume(static_cast<int>(j));
            // A null partial volume prints "missing" and a null partition prints "empty", so gaps
            // show up in the text instead of being dereferenced.
            if (pPartialVolume == nullptr) {
                text += QStringLiteral(" missing");
                continue;
            }
            QStringList places;
            for (quint32 k = 0; k < pPartialVolume->GetNumPartitions(); ++k) {
                OxPhysPartition* pPartition = pPartialVolume->GetPartition(k);
                places << (pPartition != nullptr ? Place(pPartition) : QStringLiteral("empty"));
            }
            // A volume reads, for example, "v3 hs2: m1[d0@0+4 d1@0+4]", and volumes are separated
            // by " | ".
            text += QStringLiteral(" m%1[%2]").arg(pPartialVolume->GetMode()).arg(places.join(' '));
        }
        volumeTexts << text;
    }
    return volumeTexts.join(QStringLiteral(" | "));
}

// Five stripes in mode 1, each with four places; place r of stripe j is on drive (j+r)%5 at
// r*part. With part 10, stripe 3 reads d3@0+10 d4@10+10 d0@20+10 d1@30+10. Numbers are printed as
// given, so part must be in Units to match Layout.
QString RotatedLayout(quint64 part)
{
    QStringList stripes;
    for (int j = 0; j < 5; ++j) {
        QStringList places;
        for (quint64 r = 0; r < 4; ++r)
            places << QStringLiteral("d%1@%2+%3").arg((j + r) % 5).arg(r * part).arg(part);
        stripes << QStringLiteral("m1[%1]").arg(places.join(' '));
    }
    return QStringLiteral("v0: ") + stripes.join(' ');
}

QString HotSpares(OxBox* pBox)
{
    QStringList areas;
    for (quint32 d = 0; d < pBox->GetNumDrives(); ++d) {
        OxPhysDrive* pDrive = pBox->GetDriveAt(d);
        OxHotSparePartition* pArea = pDrive->GetHotSparePartition(false);
        // Drives without a hot-spare area add nothing; each one that has an area prints like
        // "d2@40+8(v0,v1)", listing the volumes it protects.
        if (pArea == nullptr)
            continue;
        QStringList protectedIds;
        for (quint32 i = 0; i < pArea->GetNumVolumes(); ++i)
            protectedIds << QStringLiteral("v%1").arg(pArea->GetVolumeAt(i)->GetID());
        areas << QStringLiteral("d%1@%2+%3(%4)")
                     .arg(pDrive->GetID())
                     .arg(Amount(pArea->GetStartLBA()))
                     .arg(Amount(pArea->GetSize()))
                     .arg(protectedIds.join(','));
    }
    return areas.join(' ');
}

QString LoosePartitions(OxBox* pBox)
{
    QStringList loose;
    for (quint32 d = 0; d < pBox->GetNumDrives(); ++d) {
        OxPhysDrive* pDrive = pBox->GetDriveAt(d);
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
            // A partition is loose when it is not a hot-spare area and belongs to no partial
            // volume.
            if (pPartition->GetType() != OxHotSparePartitionType
                && pPartition->GetPartialVolume() == nullptr)
                loose << Place(pPartition);
        }
    }
    return loose.join(' ');
}

QString CheckConsistency(OxBox* pBox)
{
    QStringList faults;
    for (quint32 i = 0; i < pBox->GetNumVolumes(); ++i) {
        // Each volume must point back to this box.
        if (pBox->GetVolumeAt(i)->GetBox() != pBox)
            faults << QStringLiteral("volume %1 does not name its box").arg(i);
    }
    for (quint32 d = 0; d < pBox->GetNumDrives(); ++d) {
        OxPhysDrive* pDrive = pBox->GetDriveAt(d);
        struct Span { quint64 start; quint64 end; QString name; };
        std::vector<Span> spans;
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
            const bool bArea = pPartition->GetType() == OxHotSparePartitionType;
            const quint64 start = pPartition->GetStartLBA();
            const quint64 end = start + pPartition->GetSize();
            // Hot-spare areas may reach the drive's capacity; other partitions only its actual
            // capacity.
            const quint64 limit = bArea ? pDrive->GetCapacity() : pDrive->GetActualCapacity();
            const QString name = (bArea ? QStringLiteral("area ") : QString()) + Place(pPartition);
            if (end > limit)
                faults << name + QStringLiteral(" runs past the drive end");
            // Empty partitions are still checked against the drive end, but they never enter the
            // overlap check.
            if (end > start)
                spans.push_back({start, end, name});
        }
        // After sorting by start, each span is compared with the span that starts just before it:
        // [0,10) followed by [5,15) is reported as an overlap.
        std::sort(spans.begin(), spans.end(),
                  [](const Span& a, const Span& b) { return a.start < b.start; });
        for (size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].start < spans[i - 1].end)
                faults << spans[i - 1].name + QStringLiteral(" overlaps ") + spans[i].name;
        }
    }
    return faults.join(QStringLiteral("; "));
}

} // namespace PolicyBoxFixture
