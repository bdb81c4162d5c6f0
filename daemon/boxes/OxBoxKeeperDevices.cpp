// The device list: scanning device numbers for boxes, topping the list up,
// emptying it when a device has failed, and the look-ups through it.
#include "OxBoxKeeper.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>

#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxByteOrder.h"
#include "OxMirrorRules.h"
#include "OxPhysPartition.h"
#include "OxService.h"
#include "OxSystem.h"
#include "ProcessSettings.h"
#include "RawDeviceClaim.h"
#include "RawDriveDevice.h"

namespace {

void PrintTo(std::FILE* pStream, const QString& rText)
{
    std::fputs(rText.toLocal8Bit().constData(), pStream);
    std::fflush(pStream);
}

// "Device 3/SB12AB34" as the scan's rows begin.
QString DeviceText(int n, const QString& rSerial)
{
    return DaemonTr("Device ") + QString::number(n) + QStringLiteral("/") + rSerial;
}

// "Reason: open /dev/sdc: Permission denied" and a line feed: why the
// device last failed; empty when the hardware layer gave no reason.
QString ReasonLine(const HardwareInterface& rDevice)
{
    const QString reason = rDevice.GetLastError();
    return reason.isEmpty() ? QString() : DaemonTr("Reason: ") + reason + QStringLiteral("\n");
}

// The path device number n is opened by.
QString DevicePath(int n)
{
    return RawDriveDevice().GetDeviceName(quint32(n));
}

// "Device 3 (/dev/sdd) is driven by another daemon (lock /dev/sdd: held by
// another process)".
QString HeldElsewhereText(int n, const QString& rWhy)
{
    return DaemonTr("Device %1 (%2) is driven by another daemon (%3)").arg(QString::number(n), DevicePath(n), rWhy);
}

} // namespace

OxBoxKeeper::OxBoxKeeper(Service service) : ServiceCalls(std::move(service))
{
}

OxBoxKeeper::~OxBoxKeeper()
{
    // The devices close before the rest goes; nothing else runs by now.
    DeviceList.clear();
}

OxDatabase* OxBoxKeeper::EventsDB() const
{
    return ServiceCalls.EventsDB ? ServiceCalls.EventsDB() : nullptr;
}

OxDatabase* OxBoxKeeper::ConfigDB() const
{
    return ServiceCalls.ConfigDB ? ServiceCalls.ConfigDB() : nullptr;
}

OxDatabase* OxBoxKeeper::EventsDBHere() const
{
    return ServiceCalls.EventsDBHere ? ServiceCalls.EventsDBHere() : EventsDB();
}

OxDatabase* OxBoxKeeper::ConfigDBHere() const
{
    return ServiceCalls.ConfigDBHere ? ServiceCalls.ConfigDBHere() : ConfigDB();
}

bool OxBoxKeeper::HasMonitor() const
{
    return ServiceCalls.HasMonitor && ServiceCalls.HasMonitor();
}

void OxBoxKeeper::SetNumDevicesToScan(quint32 uiNumDevices)
{
    if (uiNumDevices <= MaxNumDevicesToScan)
        uiNumDevicesToScan.store(uiNumDevices);
}

void OxBoxKeeper::ReleaseDevices()
{
    DeviceListLocker guard(*this, true);
    DeviceList.clear();
}

OxBoxKeeper::DeviceListLocker::DeviceListLocker(OxBoxKeeper& rKeeper, bool bTake)
    : Keeper(rKeeper), bTaken(bTake)
{
    if (!bTaken)
        return;
    OX_ASSERT(Keeper.DeviceListOwner.load() != QThread::currentThreadId());
    Keeper.DeviceListMutex.lock();
    Keeper.DeviceListOwner.store(QThread::currentThreadId());
}

OxBoxKeeper::DeviceListLocker::~DeviceListLocker()
{
    if (!bTaken)
        return;
    Keeper.DeviceListOwner.store(nullptr);
    Keeper.DeviceListMutex.unlock();
}

bool OxBoxKeeper::HoldsDeviceList() const
{
    return DeviceListOwner.load() == QThread::currentThreadId();
}

std::vector<std::shared_ptr<HardwareInterface>> OxBoxKeeper::ListedDevices()
{
    DeviceListLocker guard(*this, !HoldsDeviceList());
    return DeviceList;
}

std::vector<bool> OxBoxKeeper::HeldDeviceNumbers() const
{
    OX_ASSERT(HoldsDeviceList());
    std::vector<bool> held(MaxNumDevicesToScan, false);
    for (const auto& pEntry : DeviceList) {
        const int n = pEntry->GetDriveNumber();
        if (n >= 0 && quint32(n) < MaxNumDevicesToScan)
            held[size_t(n)] = true;
    }
    return held;
}

std::vector<std::shared_ptr<HardwareInterface>>::iterator OxBoxKeeper::PlainDiskEntry(int n)
{
    OX_ASSERT(HoldsDeviceList());
    // Only a number no other entry holds: a box's number whose entry
    // failed is left alone as before.
    auto plain = DeviceList.end();
    for (auto it = DeviceList.begin(); it != DeviceList.end(); ++it) {
        if ((*it)->GetDriveNumber() != n)
            continue;
        if ((*it)->GetState() != DeviceClosed || plain != DeviceList.end())
            return DeviceList.end();
        plain = it;
    }
    return plain;
}

std::shared_ptr<HardwareInterface> OxBoxKeeper::ProbeDevice(int n, OxDatabase* pDB, bool bLog, bool* pFoundBox)
{
    auto pDevice = std::make_shared<HardwareInterface>();
    pDevice->SetCopyOutcomeGate(MakeCopyOutcomeGate());
    pDevice->Open(n, bUseHLBA);
    const bool bHeldElsewhere = pDevice->IsHeldElsewhere();
    if (bHeldElsewhere && !HeldElsewhereLogged[size_t(n)])
        LogText(pDB, HeldElsewhereText(n, pDevice->GetLastError()) + DaemonTr("; it is left alone.\n"));
    // Logged once while it lasts; a number that is taken up again is
    // logged again should another daemon take it later.
    if (pDB)
        HeldElsewhereLogged[size_t(n)] = bHeldElsewhere;
    if (pDevice->GetState() == DeviceNotOpened) {
        // Why, as the hardware layer recorded it, on a line of its own as in
        // the failed-device rows; both lines in one write, so that nothing
        // comes between them.
        if (GetVerboseFlag())
            PrintTo(stderr, QStringLiteral("Unable to open device #%1\n").arg(n) + ReasonLine(*pDevice));
        return nullptr;
    }
    // Reading the serial may fail the device, so the state is asked after.
    const QString serial = pDevice->GetSerialNumber();
    const DeviceState state = pDevice->GetState();
    if (state == DeviceOpen) {
        for (const auto& pEntry : DeviceList) {
            if (pEntry->GetState() == DeviceOpen && pEntry->GetSerialNumber() == serial) {
                pDevice->SetDuplicate(true);
                break;
            }
        }
    }
    if (state == DeviceOpen)
        BoxRetry.SawBox(n, serial);
    if (state == DeviceClosed && BoxRetry.HeldBox(n)) {
        // A box that stumbled reads like a plain disk for a moment: kept as
        // one, it would never be probed again. Said once while it lasts; the
        // box's going is the snapshots' to report.
        if (BoxRetry.ReadEmpty(n)) {
            LogText(pDB, DeviceText(n, BoxRetry.LastSerial(n))
                             + DaemonTr(" held a box and reads none now; it is probed again.\n"));
            const QString reason = ReasonLine(*pDevice);
            if (!reason.isEmpty())
                LogText(pDB, reason);
        }
        return nullptr;
    }
    if (state == DeviceClosed)
        BoxRetry.ReadPlainDisk(n);
    if (bLog) {
        if (state == DeviceOpen && !pDevice->IsDuplicate())
            LogText(pDB, DeviceText(n, serial) + DaemonTr(" found...\n"));
        else if (state == DeviceOpen)
            LogText(pDB, DeviceText(n, serial) + DaemonTr(" found; it's a duplicate...\n"));
        else if (state == DeviceClosed)
            LogText(pDB, DeviceText(n, serial) + DaemonTr(" found, but it's not ") + TranslatedProductName()
                             + DaemonTr(" box\n"));
        else if (state == DeviceFailed)
            LogText(pDB, DeviceText(n, serial) + DaemonTr(" found, but it's a failed device\n"));
    }
    if (pFoundBox)
        *pFoundBox = state == DeviceOpen && !pDevice->IsDuplicate();
    if (state != DeviceOpen && state != DeviceClosed)
        return nullptr;
    return pDevice;
}

bool OxBoxKeeper::ClaimDevices()
{
    RawDeviceClaim::SetEnabled(true);
    const quint32 count = GetNumDevicesToScan();
    for (quint32 n = 0; n < count; ++n) {
        QString why;
        if (RawDeviceClaim::Claim(int(n), DevicePath(int(n)), why) != RawDeviceClaim::HeldElsewhere)
            continue;
        OxService::LogMessage(
            HeldElsewhereText(int(n), why) + DaemonTr("; this daemon ends, so that no two drive one box."),
            OxService::Error);
        return false;
    }
    return true;
}

std::unique_ptr<OxSystem> OxBoxKeeper::ScanForDevices(bool bEmpty, bool bLock)
{
    // The rebuild queues go with the devices; the monitor queues the broken
    // halves again after its next reading (under policies 1 and 2), and the
    // copies that waited their turn are queued again here. A rescan, which
    // anybody may ask for, decides and writes nothing itself.
    return ScanDeviceNumbers(bEmpty, bLock);
}

std::unique_ptr<OxSystem> OxBoxKeeper::ScanDeviceNumbers(bool bEmpty, bool bLock)
{
    LogText(EventsDB(), QStringLiteral("OxDaemon::ScanForDevices()...\n"));
    DeviceListLocker guard(*this, bLock);
    OX_ASSERT(HoldsDeviceList());
    // A copy asked for (a rebuild or a mount under the manual policy) that
    // waits for the running one stays asked for: a rescan changes nothing
    // on a chip.
    QHash<QString, std::vector<PartitionRef>> waiting;
    if (bEmpty) {
        for (const auto& pEntry : DeviceList) {
            std::vector<PartitionRef> queued = pEntry->CopyRebuildQueue();
            if (!queued.empty())
                waiting.insert(pEntry->GetSerialNumber(), std::move(queued));
        }
        EmptyDeviceList();
    }
    if (GetVerboseFlag())
        PrintTo(stderr, QStringLiteral("Scan For Devices\n"));

    // A number the list holds already is not probed again: a second probe
    // of a chip would add it twice.
    const std::vector<bool> held = HeldDeviceNumbers();
    int found = 0;
    const quint32 count = GetNumDevicesToScan();
    for (quint32 n = 0; n < count; ++n) {
        if (held[n])
            continue;
        bool bBox = false;
        if (auto pDevice = ProbeDevice(int(n), EventsDB(), true, &bBox))
            DeviceList.push_back(std::move(pDevice));
        if (bBox)
            ++found;
    }
    if (GetVerboseFlag())
        PrintTo(stdout, QStringLiteral("Found %1 devices\n").arg(found));

    {
        QMutexLocker lock(&SnapshotMutex);
        bSnapshotFresh = false;
    }
    std::unique_ptr<OxSystem> pCopy = UpdateSystemSnapshot(EventsDB(), false);
    if (pCopy && !waiting.isEmpty())
        QueueAgain(*pCopy, waiting);
    QMutexLocker lock(&SnapshotMutex);
    bSnapshotFresh = true;
    return pCopy;
}

void OxBoxKeeper::QueueAgain(OxSystem& rReading, const QHash<QString, std::vector<PartitionRef>>& rWaiting)
{
    OX_ASSERT(HoldsDeviceList());
    if (!HasMonitor())
        return;
    for (quint32 b = 0; b < rReading.GetNumBoxes(); ++b) {
        OxBox* pBox = rReading.GetBoxAt(b);
        const auto it = rWaiting.find(pBox->GetSerialNumber());
        if (it == rWaiting.end())
            continue;
        // Only a half the rules would queue on this reading: one that is
        // broken while its partner, the copy's source, is good.
        const QList<OxMirrorRules::Place> halves = OxMirrorRules::Requeue(*pBox).Queue;
        for (const PartitionRef& rSource : *it) {
            for (const OxMirrorRules::Place& rPlace : halves) {
                OxPhysPartition* pHalf = OxMirrorRules::Find(*pBox, rPlace);
                if (pHalf && rSource.Matches(pHalf->GetMirrorPartner())) {
                    AddToRebuildQueue(pHalf);
                    break;
                }
            }
        }
    }
}

int OxBoxKeeper::ScanForNewDevices(OxDatabase* pEventsConnection)
{
    DeviceListLocker guard(*this);
    // Every number an entry holds is skipped, also that of a failed entry:
    // its chip may still answer through the entry (or through another path
    // to the same box), and the next snapshot closes all devices anyway.
    const std::vector<bool> held = HeldDeviceNumbers();
    int added = 0;
    const quint32 count = GetNumDevicesToScan();
    for (quint32 n = 0; n < count; ++n) {
        // A number whose box read empty waits its pause; a full scan probes
        // it at once. So does a number held only by a disk without a box.
        const auto plain = PlainDiskEntry(int(n));
        if ((held[n] && plain == DeviceList.end()) || !BoxRetry.IsDue(int(n)))
            continue;
        if (auto pDevice = ProbeDevice(int(n), pEventsConnection, false, nullptr)) {
            if (plain != DeviceList.end()) {
                // Still no box there: the entry it has stays as it is.
                if (pDevice->GetState() != DeviceOpen)
                    continue;
                DeviceList.erase(plain);
            }
            DeviceList.push_back(pDevice);
            ++added;
            const auto it = CopiesAfterInstall.find(pDevice->GetSerialNumber());
            if (it != CopiesAfterInstall.end()) {
                QHash<QString, std::vector<PartitionRef>> waiting;
                waiting.insert(it.key(), std::move(it.value()));
                CopiesAfterInstall.erase(it);
                if (const std::unique_ptr<OxSystem> pReading = ReadBoxNow(pDevice))
                    QueueAgain(*pReading, waiting);
            }
        }
    }
    return added;
}

void OxBoxKeeper::CheckForFailedDevice(OxDatabase* pDB)
{
    OX_ASSERT(HoldsDeviceList());
    for (const auto& pEntry : DeviceList) {
        if (pEntry->GetState() != DeviceFailed)
            continue;
        const int n = pEntry->GetDriveNumber();
        LogText(pDB, DaemonTr("Found failed device, ID/SN of ") + QString::number(n) + QStringLiteral("/")
                         + pEntry->GetSerialNumber() + QStringLiteral("\n"));
        // Why it failed, as the hardware layer recorded it, in a row of its own
        // so the row above stays as readers of the log know it.
        const QString reason = ReasonLine(*pEntry);
        if (!reason.isEmpty())
            LogText(pDB, reason);
        CloseAllDevices(pDB, false);
        return;
    }
}

void OxBoxKeeper::CloseAllDevices(OxDatabase* pDB, bool bLock)
{
    LogText(pDB, DaemonTr("Closing all devices.\n"));
    DeviceListLocker guard(*this, bLock);
    EmptyDeviceList();
}

void OxBoxKeeper::EmptyDeviceList()
{
    OX_ASSERT(HoldsDeviceList());
    DeviceList.clear();
    AdvanceLayout();
    ++uiListEmptied;
}

int OxBoxKeeper::RemoveDevice(const QString& rSerial, bool bLock)
{
    DeviceListLocker guard(*this, bLock);
    OX_ASSERT(HoldsDeviceList());
    const auto before = DeviceList.size();
    DeviceList.erase(std::remove_if(DeviceList.begin(), DeviceList.end(),
                                    [&](const std::shared_ptr<HardwareInterface>& pEntry) {
                                        return pEntry->GetSerialNumber() == rSerial;
                                    }),
                     DeviceList.end());
    if (DeviceList.size() != before) {
        AdvanceLayout();
        ++uiListEmptied;
    }
    return int(before - DeviceList.size());
}

std::shared_ptr<HardwareInterface> OxBoxKeeper::FindDevice(quint32 uiBoxId)
{
    DeviceListLocker guard(*this, !HoldsDeviceList());
    for (const auto& pEntry : DeviceList)
        if (pEntry->GetState() == DeviceOpen && quint32(pEntry->GetDriveNumber()) == uiBoxId)
            return pEntry;
    return nullptr;
}

std::shared_ptr<HardwareInterface> OxBoxKeeper::FindDeviceForPartition(OxPhysPartition* pPartition)
{
    OxBox* pBox = pPartition ? pPartition->GetBox() : nullptr;
    if (!pBox)
        return nullptr;
    return FindDevice(quint32(pBox->GetID()));
}

std::shared_ptr<HardwareInterface> OxBoxKeeper::FindDeviceBySerial(const QString& rSerial, bool bOpenOnly)
{
    OX_ASSERT(HoldsDeviceList());
    for (const auto& pEntry : DeviceList) {
        if (bOpenOnly && pEntry->GetState() != DeviceOpen)
            continue;
        if (pEntry->GetSerialNumber() == rSerial)
            return pEntry;
    }
    return nullptr;
}

QByteArray OxBoxKeeper::ReadDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length)
{
    if (length == 0)
        return QByteArray();
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(rBoxSerial, false);
    if (!pDevice)
        return QByteArray();
    QByteArray buffer(int(length), '\0');
    int n = -1;
    {
        HardwareInterface::HandleGuard handle(*pDevice);
        if (handle.IsOpen())
            n = pDevice->ReadMemory(buffer.data(), length, address, MemoryArea(area));
    }
    if (n <= 0)
        return QByteArray();
    SwapBuffer16(buffer.data(), int(buffer.size()));
    return buffer;
}

bool OxBoxKeeper::WriteDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length,
                                 const QByteArray& rBytes)
{
    if (length == 0 || quint32(rBytes.size()) < length)
        return false;
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(rBoxSerial, false);
    if (!pDevice)
        return false;
    // The chip's order on a copy: the caller's bytes go back to the client
    // as they came.
    QByteArray chipOrder(rBytes.constData(), int(length));
    SwapBuffer16(chipOrder.data(), int(chipOrder.size()));
    HardwareInterface::HandleGuard handle(*pDevice);
    return handle.IsOpen()
        && pDevice->WriteMemory(chipOrder.constData(), length, address, MemoryArea(area)) == int(length);
}
