// The chip's environment monitor: temperature and the two fans.
#include "HardwareInterface.h"

// Takes the CommandLock, then runs the sequence that expects the lock to be held.
bool HardwareInterface::SetUpEnvironmentMonitor()
{
    CommandLock lock(*this);
    return SetUpEnvironmentMonitorLocked();
}

bool HardwareInterface::SetUpEnvironmentMonitorLocked()
{
    if (GetState() != DeviceOpen)
        return false;
    CmdSector& s = *pCmdSector;
    s.Begin(MemoryEeprom0, CmdEnvironment, 0, CmdSector::kSize);
    unsigned char* b = s.Bytes();
    b[186] = b[189] = b[193] = b[198] = 1;
    b[314] = 225;   // system fan limit
    b[317] = 169;   // power-supply fan limit
    b[321] = 1;
    b[326] = 96;
    HandleGuard handle(*this);
    // The sequence needs all four transfers in order: send, read the reply, send it back with the
    // signature restored, read again. A failure at any step returns false.
    if (!handle.IsOpen() || !WriteCmdSector(s) || !ReadCmdSector(s))
        return false;
    // The chip's reply is sent back to it once more.
    s.StoreSignature();
    return WriteCmdSector(s) && ReadCmdSector(s);
}

bool HardwareInterface::ReadEnvironment(bool& rSystemFanOK, bool& rPowerSupplyFanOK, int& rTemperature)
{
    // The outputs start as OK and 0, so a failed reading leaves them that way.
    rSystemFanOK = true;
    rPowerSupplyFanOK = true;
    rTemperature = 0;
    if (GetState() != DeviceOpen)
        return false;
    CommandLock lock(*this);
    CmdSector& s = *pCmdSector;
    s.Begin(MemoryEeprom0, CmdEnvironment, 0, 0);
    unsigned char* b = s.Bytes();
    b[166] = b[168] = b[169] = b[186] = b[189] = b[254] = 1;
    bool ok = false;
    {
        HandleGuard handle(*this);
        ok = handle.IsOpen() && WriteCmdSector(s) && ReadCmdSector(s);
    }
    // A nonzero byte 382 in the reply counts as a failed reading.
    if (!ok || b[382] != 0)
        return false;
    // Degrees are the signed reading times 0.85, truncated toward zero.
    rTemperature = int(static_cast<signed char>(b[294])) * 85 / 100;
    // A single high reading does not fail a fan. Each counter resets on a low reading, and the fan
    // is reported bad from the fifth high reading in a row. For example, counts 1 to 4 still
    // report OK, and 5 reports a failure.
    if (b[297] < 226) {
        uiSystemFanFailures = 0;
    } else {
        ++uiSystemFanFailures;
        rSystemFanOK = uiSystemFanFailures <= 4;
    }
    if (b[296] < 170) {
        uiPowerSupplyFanFailures = 0;
    } else {
        ++uiPowerSupplyFanFailures;
        rPowerSupplyFanOK = uiPowerSupplyFanFailures <= 4;
    }
    return true;
}
