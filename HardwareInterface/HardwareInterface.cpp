/*
 * Finds the storage-processor chip on a raw drive and moves 512-byte command sectors to and from
 * it. Open probes one or two byte offsets for the chip's reply signature and keeps the one that
 * answered in iSeekLocation, which stays -1 while no chip is known. Every later sector transfer
 * seeks back to that offset through SeekDefault. CommandLock pairs the command mutex with an
 * atomic flag that IsLocked reads, and a failed transfer marks the device failed.
 */
#include "HardwareInterface.h"

#include <iostream>

#include "ProcessSettings.h"

namespace {

std::string Hex(quint64 value)
{
    return QString::number(value, 16).toUpper().toStdString();
}

} // namespace

HardwareInterface::CommandLock::CommandLock(HardwareInterface& rOwner) : Owner(rOwner)
{
    Owner.CommandMutex.lock();
    // Set only after the mutex is taken, and cleared in the destructor before it is released, so a
    // true IsLocked means a holder exists.
    Owner.bCommandLocked.store(true);
}

HardwareInterface::CommandLock::~CommandLock()
{
    Owner.bCommandLocked.store(false);
    Owner.CommandMutex.unlock();
}

HardwareInterface::HardwareInterface() : pCmdSector(std::make_unique<CmdSector>())
{
}

HardwareInterface::~HardwareInterface()
{
    Close();
}

bool HardwareInterface::Open(int driveNumber, bool useHighLBA)
{
    CommandLock lock(*this);
    // Cleared first so that no exchange during or after a failed open uses an offset found
    // earlier.
    iSeekLocation.store(-1);
    if (!RawDevice.Open(driveNumber))
        return false;
    if (GetVerboseFlag())
        std::cout << "Opened #" << driveNumber << std::endl;

    bool found = ProbeSeekLocation(useHighLBA ? kHighProbeLocation : kProbeLocation);
    // A high-LBA open that misses its first offset closes and reopens the drive before trying the
    // second high offset; a normal open has no second try.
    if (!found && useHighLBA) {
        RawDevice.Close();
        if (RawDevice.Open(driveNumber))
            found = ProbeSeekLocation(kSecondHighProbeLocation);
    }
    if (!found) {
        RawDevice.SetState(DeviceClosed);
        RawDevice.Close();
        // Only chips are held for the process's life: a disk without one
        // (the system's own, say) is left to others.
        RawDevice.ReleaseClaim();
        return false;
    }
    std::cout << "FOUND A ORVANE DEVICE!!" << std::endl;
    // Called while the command lock taken above is still held.
    SetUpEnvironmentMonitorLocked();
    return true;
}

void HardwareInterface::Close()
{
    CommandLock lock(*this);
    RawDevice.Close();
    // Back to -1, so SeekDefault refuses every transfer until the next successful probe.
    iSeekLocation.store(-1);
    pCmdSector->Clear();
}

bool HardwareInterface::ReopenDevice()
{
    return RawDevice.Reopen();
}

void HardwareInterface::CloseDeviceHandle()
{
    RawDevice.CloseFile();
}

int HardwareInterface::GetDriveNumber()
{
    return RawDevice.GetDriveNumber();
}

void HardwareInterface::SetDriveNumber(int driveNumber)
{
    RawDevice.SetDriveNumber(driveNumber);
}

bool HardwareInterface::IsLocked()
{
    return bCommandLocked.load();
}

DeviceState HardwareInterface::GetState()
{
    return RawDevice.GetState();
}

void HardwareInterface::SetState(DeviceState state)
{
    RawDevice.SetState(state);
}

bool HardwareInterface::IsDuplicate()
{
    return bDuplicate.load();
}

void HardwareInterface::SetDuplicate(bool bFlag)
{
    bDuplicate.store(bFlag);
}

bool HardwareInterface::StubOperation()
{
    return false;
}

qint64 HardwareInterface::GetSeekLocation()
{
    return iSeekLocation.load();
}

void HardwareInterface::SetSeekLocation(qint64 location)
{
    iSeekLocation.store(location);
}

bool HardwareInterface::ProbeSeekLocation(qint64 location)
{
    const bool verbose = GetVerboseFlag();
    HandleGuard handle(*this);
    if (RawDevice.Seek(location) < 0) {
        if (verbose)
            std::cout << "Seek Location failed for " << location << std::endl;
        return false;
    }
    // Stored before reading because ReadCmdSector seeks through SeekDefault, which reads this
    // offset.
    iSeekLocation.store(location);
    bool found = false;
    quint32 word = 0;
    // Up to two reads of the sector; the loop stops at the first that carries the signature.
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        iSeekLocation.store(location);
        pCmdSector->Clear();
        // Nothing is written first: the chip keeps its signature there.
        if (!ReadCmdSector(*pCmdSector)) {
            if (verbose)
                std::cout << "ReadCmdSector failed for " << location << std::endl;
            iSeekLocation.store(-1);
            return false;
        }
        word = pCmdSector->GetReplySignature();
        found = word == CmdSector::kSignature;
        if (verbose) {
            std::cout << "   Seek Location: 0x" << Hex(quint64(location)) << ":";
            if (found)
                std::cout << "SUCCESS" << std::endl;
            else
                std::cout << "Signature(" << Hex(word) << ") -->FAILED" << std::endl;
        }
    }
    if (found) {
        RawDevice.SetState(DeviceOpen);
        return true;
    }
    // For example offset 0x241FF and word 0x1A give "byte 0x241ff ... (found 0x0000001a)":
    // lowercase hex, the word padded to eight digits.
    RawDevice.SetLastError(QStringLiteral("no chip answered at byte 0x%1 of %2: signature missing (found 0x%3)")
                               .arg(quint64(location), 0, 16)
                               .arg(RawDevice.GetPath())
                               .arg(word, 8, 16, QLatin1Char('0')));
    iSeekLocation.store(-1);
    return false;
}

bool HardwareInterface::SeekDefault()
{
    const qint64 location = iSeekLocation.load();
    // No offset found yet: refused without marking the device failed, unlike a failing seek.
    if (location < 0)
        return false;
    if (RawDevice.Seek(location) < 0) {
        MarkFailed();
        return false;
    }
    return true;
}

bool HardwareInterface::WriteCmdSector(const CmdSector& rSector)
{
    if (!SeekDefault())
        return false;
    int done = 0;
    // Short writes continue from where they stopped: if 200 of 512 bytes go, the next call is
    // asked for the remaining 312.
    while (done < CmdSector::kSize) {
        const int n = RawDevice.Write(rSector.Bytes() + done, CmdSector::kSize - done);
        // Nothing written at all (the end of the device) ends the exchange
        // as a failure instead of repeating it for ever.
        if (n <= 0) {
            MarkFailed();
            return false;
        }
        done += n;
    }
    return true;
}

bool HardwareInterface::ReadCmdSector(CmdSector& rSector)
{
    if (!SeekDefault()) {
        if (GetVerboseFlag())
            std::cout << "ReadCmdSector: SeekDefault failed" << std::endl;
        return false;
    }
    int done = 0;
    while (done < CmdSector::kSize) {
        const int asked = CmdSector::kSize - done;
        const int n = RawDevice.Read(rSector.Bytes() + done, asked);
        if (n <= 0) {
            if (GetVerboseFlag())
                std::cout << " ReadCmdSector:  Read failed" << std::endl;
            MarkFailed();
            return false;
        }
        // Printed even without the verbose flag; the loop goes on for the rest.
        if (n < asked)
            std::cout << "Read " << n << " bytes of " << asked << std::endl;
        done += n;
    }
    return true;
}

void HardwareInterface::MarkFailed()
{
    RawDevice.SetState(DeviceFailed);
}

bool HardwareInterface::Fail(const QString& rWhat, bool bDeviceReason)
{
    // With bDeviceReason, "copy status" and a device error "read failed" combine to "copy status:
    // read failed"; an empty device reason leaves rWhat alone.
    const QString device = bDeviceReason ? RawDevice.GetLastError() : QString();
    RawDevice.SetLastError(device.isEmpty() ? rWhat : rWhat + QStringLiteral(": ") + device);
    return false;
}
