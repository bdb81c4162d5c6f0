// The chip's environment monitor: temperature and the two fans.
#include "HardwareInterface.h"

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
    s.Clear();
    s.SetArea(MemoryEeprom0);
    s.SetCommand(CmdEnvironment);
    s.SetAddress(0);
    s.SetLength(CmdSector::kSize);
    unsigned char* b = s.Bytes();
    b[186] = b[189] = b[193] = b[198] = 1;
    b[314] = 225;   // system fan limit
    b[317] = 169;   // power-supply fan limit
    b[321] = 1;
    b[326] = 96;
    s.StoreSignature();
    ReopenDevice();
    bool ok = WriteCmdSector(s) && ReadCmdSector(s);
    if (ok) {
        // The chip's reply is sent back to it once more.
        s.StoreSignature();
        ok = WriteCmdSector(s) && ReadCmdSector(s);
    }
    CloseDeviceHandle();
    return ok;
}
