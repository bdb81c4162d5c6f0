// The start of a rebuild copy: the half marked rebuilding in the map, the
// copy command, and the record of the copy the chip took. The daemon makes
// every write to a chip; the monitor only chooses which queued copy to
// start and tells of it.
#include "OxBoxKeeper.h"

#include <cstdio>
#include <memory>

#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

void Verbose(const char* pText)
{
    if (!GetVerboseFlag())
        return;
    std::fputs(pText, stdout);
    std::fflush(stdout);
}

} // namespace

OxBoxKeeper::CopyStart OxBoxKeeper::StartCopy(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive* pTarget,
                                        quint64 uiTargetStart, OxBox* pBox, OxDatabase* pEventsConnection,
                                        const std::function<void()>& rBeforeCopyCommand)
{
    // Decided on a reading made under the device list the caller holds.
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return CopyStart::Nothing;
    const QString boxSerial = pBox->GetSerialNumber();
    const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(boxSerial);

    if (pBroken->GetDrive() == pTarget && pBroken->GetStartLBA() == uiTargetStart) {
        // A stopped copy goes on where it stopped only as the copy recorded,
        // onto the drive it started on; any other starts from the first
        // sector, and nothing the chip reports of an earlier copy may finish
        // the half once the map marks it as rebuilding.
        const bool bMayResume = OxCopyIdentity::MayResume(record ? &*record : nullptr, *pSource, *pBroken);
        if (!bMayResume)
            KeepCopyRecord(boxSerial, nullptr);
        pBroken->SetStatus(OxPhysPartition::Rebuilding);
        if (!WriteMapTable(pTarget)) {
            LogBoxEvent(pEventsConnection, pBox,
                        DaemonTr("The map table could not be written; the rebuild is not started.\n"));
            return CopyStart::NotWritten;
        }
        Verbose("    Rebuild with the bad partition\n");
        if (rBeforeCopyCommand)
            rBeforeCopyCommand();
        if (!pDevice->CopyPartition(pSource, pBroken, !bMayResume))
            return CopyNotTaken(pBroken, pBox, pDevice->GetLastError(), pEventsConnection);
        const OxCopyIdentity::Record started = OxCopyIdentity::RecordOf(*pSource, *pBroken, pBox->GetCommandID());
        KeepCopyRecord(boxSerial, &started);
        return CopyStart::Started;
    }

    KeepCopyRecord(boxSerial, nullptr);
    OxPhysPartition* pNew = OxObjectFactory::GetFactory()->CreatePhysPartition(nullptr);
    pNew->SetStartLBA(uiTargetStart);
    pNew->SetSize(pSource->GetSize());
    pNew->SetStatus(OxPhysPartition::Broken);
    pTarget->AddPartition(pNew);
    OxPartialVolume* pPV = pSource->GetPartialVolume();
    OX_ASSERT(pPV != nullptr);
    pPV->ReplacePartition(pBroken, pNew);
    if (OxPhysDrive* pOldDrive = pBroken->GetDrive())
        pOldDrive->RemovePartition(pBroken);
    delete pBroken;
    const bool bWritten = pDevice->WriteConfiguration(pBox, true);
    AdvanceLayout(bWritten ? pBox->GetSystem() : nullptr);
    if (!bWritten) {
        // The chip may hold part of the new layout: the next reading shows
        // what it holds and decides again.
        LogBoxEvent(pEventsConnection, pBox,
                    DaemonTr("The configuration could not be written; the rebuild is not started.\n"));
        return CopyStart::NotWritten;
    }
    SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    pNew->SetStatus(OxPhysPartition::Rebuilding);
    if (!WriteMapTable(pTarget)) {
        LogBoxEvent(pEventsConnection, pBox,
                    DaemonTr("The map table could not be written; the rebuild is not started.\n"));
        return CopyStart::NotWritten;
    }
    const auto hex = [](quint64 uiValue) { return QString::number(uiValue, 16); };
    LogText(pEventsConnection, DaemonTr("Copy partition:  Source drive = ") + QString::number(pSource->GetDriveID())
                                   + DaemonTr(": partition start=") + hex(pSource->GetStartLBA())
                                   + DaemonTr(", capacity =") + hex(pSource->GetSize())
                                   + DaemonTr("\tDestination drive = ") + QString::number(pNew->GetDriveID())
                                   + DaemonTr(": partition start=") + hex(pNew->GetStartLBA())
                                   + DaemonTr(", capacity =") + hex(pNew->GetSize()) + QStringLiteral("\n"));
    Verbose("    Rebuild with the new partition\n");
    if (rBeforeCopyCommand)
        rBeforeCopyCommand();
    if (!pDevice->CopyPartition(pSource, pNew, true))
        return CopyNotTaken(pNew, pBox, pDevice->GetLastError(), pEventsConnection);
    const OxCopyIdentity::Record started = OxCopyIdentity::RecordOf(*pSource, *pNew, pBox->GetCommandID());
    KeepCopyRecord(boxSerial, &started);
    return CopyStart::Started;
}

OxBoxKeeper::CopyStart OxBoxKeeper::CopyNotTaken(OxPhysPartition* pHalf, OxBox* pBox, const QString& rWhy,
                                           OxDatabase* pEventsConnection)
{
    // No copy runs onto the half: the map must not go on marking it as
    // rebuilding, or a report the chip keeps of an earlier copy could be
    // taken for its end. Should this write fail too, the next reading finds
    // a rebuilding half no recorded copy runs onto, and breaks it then.
    pHalf->SetStatus(OxPhysPartition::Broken);
    const bool bBack = WriteMapTable(pBox);
    LogPartitionEvent(pEventsConnection, pHalf,
                      (bBack ? DaemonTr("The chip did not take the copy command (%1); the rebuild is not started "
                                        "and the partition is broken again.\n")
                             : DaemonTr("The chip did not take the copy command (%1); the rebuild is not started, "
                                        "and the map table could not be written: the partition is marked broken "
                                        "at the next reading.\n"))
                          .arg(rWhy));
    return CopyStart::NotTaken;
}
