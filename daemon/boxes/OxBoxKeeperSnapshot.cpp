// The system snapshot: every box read from the open devices, each on a
// thread of the daemon's reader pool, published as a whole and handed out as
// copies.
#include "OxBoxKeeper.h"

#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <functional>

#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

// The devices that lead to one box, in list order: the box is read through
// the first, and through the next when that reading fails.
struct BoxPaths
{
    QString Serial;
    std::vector<std::shared_ptr<HardwareInterface>> Devices;
    std::unique_ptr<OxBox> pBox;
};

void ReadBox(BoxPaths& rPaths)
{
    for (const auto& pDevice : rPaths.Devices) {
        rPaths.pBox.reset(pDevice->GetBoxInfo());
        if (rPaths.pBox)
            return;
    }
}

// Reads every box at the same time, each on a thread of its own, so that a
// snapshot of many boxes takes about as long as one: a reading spends its
// time waiting for the chip, not computing.
void ReadBoxes(OxReaderPool& rPool, std::vector<BoxPaths>& rBoxes)
{
    std::vector<std::function<void()>> readings;
    readings.reserve(rBoxes.size());
    for (BoxPaths& rPaths : rBoxes)
        readings.emplace_back([&rPaths] { ReadBox(rPaths); });
    rPool.RunAll(readings);
}

} // namespace

std::unique_ptr<OxSystem> OxBoxKeeper::GetSystemSnapshot()
{
    std::shared_ptr<const OxSystem> pCurrent;
    {
        QMutexLocker lock(&SnapshotMutex);
        pCurrent = pSystemSnapshot;
    }
    if (!pCurrent)
        return nullptr;
    return std::unique_ptr<OxSystem>(pCurrent->Clone());
}

QString OxBoxKeeper::GetSystemSnapshotXML()
{
    QMutexLocker lock(&SnapshotMutex);
    return SystemSnapshotXML;
}

std::unique_ptr<OxSystem> OxBoxKeeper::UpdateSystemSnapshot(OxDatabase* pDB, bool bLock)
{
    {
        QMutexLocker lock(&SnapshotMutex);
        if (bSnapshotFresh) {
            bSnapshotFresh = false;
            lock.unlock();
            return GetSystemSnapshot();
        }
    }
    const bool bVerbose = GetVerboseFlag();
    if (bVerbose) {
        std::printf("UPDATE SYSTEM SNAPSHOT: %u", uiSnapshotCount.fetch_add(1));
        std::fflush(stdout);
    }

    // The device list stays as it is while its boxes are read; the
    // published snapshot is not touched until the new one is complete.
    DeviceListLocker guard(*this, bLock);
    OX_ASSERT(HoldsDeviceList());
    CheckForFailedDevice(pDB);

    std::vector<BoxPaths> boxes;
    for (const auto& pEntry : DeviceList) {
        if (pEntry->GetState() != DeviceOpen)
            continue;
        const QString serial = pEntry->GetSerialNumber();
        auto it = std::find_if(boxes.begin(), boxes.end(), [&](const BoxPaths& r) { return r.Serial == serial; });
        if (it == boxes.end()) {
            boxes.push_back(BoxPaths{serial, {}, nullptr});
            it = boxes.end() - 1;
        }
        it->Devices.push_back(pEntry);
    }
    // Made before the readers start: the first call makes the process's
    // factory, which the readers then share.
    std::unique_ptr<OxSystem> pSystem(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    pSystem->SetLayoutGeneration(uiLayoutGeneration.load());
    ReadBoxes(ReaderPool, boxes);

    {
        QMutexLocker lock(&SnapshotMutex);
        for (BoxPaths& rPaths : boxes) {
            if (!rPaths.pBox)
                continue;
            OxBox* pBox = rPaths.pBox.get();
            if (!pSystem->AddBox(pBox))
                continue;
            rPaths.pBox.release();
            if (ConfigChangedBoxSerial == pBox->GetSerialNumber() || bAllBoxesConfigChanged) {
                pBox->SetConfigChanged();
                pBox->SetCommandID(0);
                ConfigChangedBoxSerial.clear();
            }
        }
    }

    // What the readings show of the copies started: their destination
    // drives in their slots (a box not read lost sight of them), and copies
    // the chip took.
    NoteCopiesSeen(*pSystem);

    // The snapshot replaced is let go after the lock: a reader may still be
    // copying it, and deleting a whole tree is no work for a held lock.
    std::shared_ptr<const OxSystem> pReplaced;
    if (pSystem->GetNumBoxes() == 0) {
        LogText(pDB, QStringLiteral("OxDaemon::UpdateSystemSnapshot() - no boxes!!!\n"));
        QMutexLocker lock(&SnapshotMutex);
        pReplaced = std::move(pSystemSnapshot);
        pSystemSnapshot.reset();
        SystemSnapshotXML.clear();
        return nullptr;
    }
    // The copy the caller gets, and the XML that every configuration read
    // answers with until the next snapshot: the text a copy writes, written
    // here once instead of for every read.
    std::unique_ptr<OxSystem> pCopy(pSystem->Clone());
    QString xml;
    {
        QTextStream stream(&xml);
        pCopy->WriteXML(stream);
    }
    std::shared_ptr<const OxSystem> pPublished(pSystem.release());
    {
        QMutexLocker lock(&SnapshotMutex);
        pReplaced = std::move(pSystemSnapshot);
        pSystemSnapshot = pPublished;
        SystemSnapshotXML = std::move(xml);
        bAllBoxesConfigChanged = false;
    }
    pReplaced.reset();
    if (bVerbose) {
        std::printf("\n");
        std::fflush(stdout);
    }
    return pCopy;
}

QString OxBoxKeeper::GetConfigChangedBoxSerial()
{
    QMutexLocker lock(&SnapshotMutex);
    return ConfigChangedBoxSerial;
}

void OxBoxKeeper::SetConfigChangedBoxSerial(const QString& rSerial)
{
    QMutexLocker lock(&SnapshotMutex);
    ConfigChangedBoxSerial = rSerial;
}

void OxBoxKeeper::ClearConfigChangedBoxSerial()
{
    QMutexLocker lock(&SnapshotMutex);
    ConfigChangedBoxSerial.clear();
}

bool OxBoxKeeper::GetAllBoxesConfigChanged()
{
    QMutexLocker lock(&SnapshotMutex);
    return bAllBoxesConfigChanged;
}

void OxBoxKeeper::SetAllBoxesConfigChanged(bool bValue)
{
    QMutexLocker lock(&SnapshotMutex);
    bAllBoxesConfigChanged = bValue;
}

bool OxBoxKeeper::WriteMapTable(OxPhysDrive* pDrive)
{
    return WriteMapTable(pDrive ? pDrive->GetBox() : nullptr);
}

bool OxBoxKeeper::WriteMapTable(OxBox* pBox)
{
    if (!pBox)
        return false;
    // Every exchange with a chip holds the device list; a caller that holds
    // it already (a rebuild start) keeps it.
    DeviceListLocker guard(*this, !HoldsDeviceList());
    // A map written from an outdated copy would undo what was written since.
    if (!IsLayoutCurrent(pBox->GetSystem()))
        return false;
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return false;
    const bool bWritten = pDevice->WriteMapTable(pBox);
    AdvanceLayout(bWritten ? pBox->GetSystem() : nullptr);
    return bWritten;
}

bool OxBoxKeeper::IsLayoutCurrent(const OxSystem* pSystem) const
{
    OX_ASSERT(HoldsDeviceList());
    return pSystem && pSystem->GetLayoutGeneration() == uiLayoutGeneration.load();
}

void OxBoxKeeper::AdvanceLayout(OxSystem* pSystem)
{
    OX_ASSERT(HoldsDeviceList());
    const bool bWasCurrent = pSystem && IsLayoutCurrent(pSystem);
    const quint64 uiNext = uiLayoutGeneration.fetch_add(1) + 1;
    if (bWasCurrent)
        pSystem->SetLayoutGeneration(uiNext);
}

void OxBoxKeeper::StoreRebuildOutcomes(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return;
    // A write to a chip, so under the device list like every other; what an
    // outdated reading found of a copy is no longer the chip's.
    DeviceListLocker guard(*this);
    if (!IsLayoutCurrent(pSnapshot))
        return;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        if (const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID())))
            pDevice->StoreRebuildOutcome(pBox);
    }
}
