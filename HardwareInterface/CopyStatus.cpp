/*
 * Holds the 18-byte copy-status reply, which ReadCopyStatusRecord fills. The getters decode it
 * without further chip access.
 */
#include "CopyStatus.h"

#include <cstring>

#include "CmdSector.h"

CopyStatus::CopyStatus()
{
    std::memset(aBytes, 0, sizeof(aBytes));
}

bool CopyStatus::Read(HardwareInterface* pHardware)
{
    if (!pHardware)
        return false;
    return pHardware->ReadCopyStatusRecord(aBytes);
}

RebuildStatus CopyStatus::GetStatus() const
{
    const quint8 code = aBytes[16];
    switch (code) {
    case 0: return RebuildNone;
    case 1: return RebuildCopying;
    case 5: return RebuildStopped;
    case 12: return RebuildCancelled;
    case 13: return RebuildComplete;
    case 14: return RebuildEepromError;
    // Any unlisted code maps to one of the two error states, chosen by bit 7.
    default: return (code & 0x80) ? RebuildErrorPluggedIn : RebuildErrorPluggedOut;
    }
}

quint64 CopyStatus::GetAmountRemaining() const
{
    return CmdSector::DecodeLBA48(aBytes);
}

quint64 CopyStatus::GetAmountRequested() const
{
    return CmdSector::DecodeLBA48(aBytes + 8);
}

double CopyStatus::GetPercentage() const
{
    const quint64 requested = GetAmountRequested();
    if (requested == 0)
        return 0.0;
    // For example, 1000 requested with 250 remaining gives 75.
    return 100.0 - double(GetAmountRemaining()) * 100.0 / double(requested);
}
