/*
 * Models the hot-spare area at the end of a drive, whose size and start come from the logical
 * volumes it protects rather than being stored. The area lists those volumes, and each volume
 * points back at the drive through SetHotSpareDrive. GetSize, GetRequiredSize and GetStartLBA
 * recompute from the volumes' partitions on every call.
 */
#include "OxHotSparePartition.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlWriter.h"

#include <algorithm>

OxHotSparePartition::OxHotSparePartition() = default;

OxHotSparePartition::OxHotSparePartition(const OxHotSparePartition& rOther)
    : OxPhysPartition(rOther)
{
}

OxHotSparePartition::~OxHotSparePartition()
{
    // The volumes' links are cleared directly: going through the drive
    // would try to delete this partition a second time.
    const QList<OxLogicalVolume*> volumes = Volumes;
    Volumes.clear();
    for (OxLogicalVolume* pVolume : volumes)
        pVolume->pHotSpareDrive = nullptr;
}

int OxHotSparePartition::GetType() const
{
    return OxHotSparePartitionType;
}

QString OxHotSparePartition::GetClassName() const
{
    return QStringLiteral("OxHotSparePartition");
}

QTextStream& OxHotSparePartition::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t\t\t<OxHotSparePartition");
    WriteHotSpareAttributes(writer);
    writer.Markup(u">\n");
    for (const OxLogicalVolume* pVolume : Volumes)
        writer.Markup(u"\t\t\t\t<Volumes").IdAttribute(u"id", pVolume->GetID()).Markup(u" />\n");
    writer.Markup(u"\t\t\t</OxHotSparePartition>\n");
    return rStream;
}

OxPhysPartition::AttributeTable OxHotSparePartition::Attributes()
{
    return HotSpareAttributes();
}

bool OxHotSparePartition::StartSubElement(const QString&, const QXmlAttributes&)
{
    return true;
}

OxPhysPartition* OxHotSparePartition::Clone() const
{
    return OxModelFactory::GetFactory()->CopyHotSparePartition(this);
}

quint64 OxHotSparePartition::GetStartLBA() const
{
    // The start moves with the protected volumes, so it is placed anew on every read rather than
    // kept from the last placement.
    PlaceAtDriveEnd();
    return StartLBA;
}

quint64 OxHotSparePartition::GetSize() const
{
    return LargestDriveShare(nullptr);
}

quint64 OxHotSparePartition::GetRequiredSize(const OxLogicalVolume* pVolume) const
{
    return LargestDriveShare(pVolume);
}

quint64 OxHotSparePartition::LargestDriveShare(const OxLogicalVolume* pExtra) const
{
    // Holds the sum of the protected partitions' sizes per drive id. With one volume whose two
    // partial volumes put 100 and 50 on drive 0 and 100 on drive 1, the sums are 150 and 100, and
    // the result is 150. Partitions whose drive id is out of range are left out.
    quint64 sums[MAX_NUM_DRIVES] = {0, 0, 0, 0, 0};
    auto addVolume = [&sums](const OxLogicalVolume* pVolume) {
        for (quint32 j = 0; j < pVolume->GetNumPartialVolumes(); ++j) {
            const OxPartialVolume* pPV = pVolume->GetPartialVolumeAt(j);
            for (int k = 0; k < OxPartialVolume::NumPositions; ++k) {
                const OxPhysPartition* pPartition = pPV->GetPartition(k);
                if (!pPartition)
                    continue;
                const int driveId = pPartition->GetDriveID();
                if (driveId >= 0 && static_cast<quint32>(driveId) < MAX_NUM_DRIVES)
                    sums[driveId] += pPartition->GetSize();
            }
        }
    };
    for (const OxLogicalVolume* pVolume : Volumes)
        addVolume(pVolume);
    if (pExtra)
        addVolume(pExtra);
    // The array is never empty, so max_element always points at a sum; with no volumes it is 0.
    return *std::max_element(sums, sums + MAX_NUM_DRIVES);
}

quint32 OxHotSparePartition::GetNumVolumes() const
{
    return static_cast<quint32>(Volumes.size());
}

OxLogicalVolume* OxHotSparePartition::GetVolumeAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(Volumes.size()) ? Volumes.at(uiIndex) : nullptr;
}

bool OxHotSparePartition::HasVolume(const OxLogicalVolume* pVolume) const
{
    return pVolume && Volumes.contains(const_cast<OxLogicalVolume*>(pVolume));
}

bool OxHotSparePartition::AddVolume(OxLogicalVolume* pVolume)
{
    // Null, or a volume already protected, counts as success and changes nothing.
    if (!pVolume || HasVolume(pVolume))
        return true;
    // Off a drive the volume could not link back, and would keep no way to
    // tell this area that it is gone.
    if (!GetDrive())
        return false;
    // The volume is appended before it is linked, so a call back here while linking finds it
    // present and returns.
    Volumes.append(pVolume);
    pVolume->SetHotSpareDrive(GetDrive());
    if (pVolume->IsModified())
        SetModified(true);
    return true;
}

void OxHotSparePartition::RemoveVolume(OxLogicalVolume* pVolume)
{
    if (!pVolume || !HasVolume(pVolume))
        return;
    // The volume is taken off the list before it drops its link, so a call back here through the
    // drive finds it gone.
    Volumes.removeOne(pVolume);
    if (pVolume->IsModified())
        SetModified(true);
    pVolume->SetHotSpareDrive(nullptr);
}

void OxHotSparePartition::UpdatePosition()
{
    PlaceAtDriveEnd();
}

void OxHotSparePartition::PlaceAtDriveEnd() const
{
    const OxPhysDrive* pDrive = GetDrive();
    if (!pDrive)
        return;
    // An area larger than its drive (its volumes use more of some drive
    // than this one holds), or a drive of no known capacity, must not wrap
    // around the sector range: the area then starts, or ends, at sector 0.
    const quint64 capacity = pDrive->GetCapacity();
    const quint64 size = GetSize();
    // With a capacity of 1000 and a size of 300, the area starts at 700 and ends one layout unit
    // before 1000. A size of 1200 starts it at 0.
    EndLBA = capacity >= OX_LAYOUT_UNIT ? capacity - OX_LAYOUT_UNIT : 0;
    StartLBA = size <= capacity ? capacity - size : 0;
}
