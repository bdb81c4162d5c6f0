#include "OxServerPeekPokeCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"

namespace {

// The chip's memory area for an address mode of the command; -1 for none.
int AreaOfMode(int mode)
{
    switch (mode) {
    case 0: return 0;   // EEPROM bank 0
    case 1: return 8;   // data area
    case 2: return 16;  // SCP area
    case 3: return 1;   // EEPROM bank 1
    default: return -1;
    }
}

} // namespace

OxServerPeekPokeCmd::~OxServerPeekPokeCmd() = default;

OxCommand::ExecResult OxServerPeekPokeCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    const int area = AreaOfMode(AddressMode);
    if (area < 0) {
        SetExecInfo(DaemonTr("Unknown address mode.  Abort."));
        return ExecInvalidInput;
    }
    // A poke must carry every byte it announces: the bytes that did not come
    // would be written as zeros.
    const bool bShortPoke = !ReadOp && (ReceivePosition < iLength || Data.size() < iLength);
    if (iLength < 1 || iLength > MaxLength || iAddress < 0 || bShortPoke) {
        SetExecInfo(DaemonTr("Invalid parameters specified for reading device.  Abort."));
        return ExecInvalidInput;
    }
    if (ReadOp) {
        const QByteArray bytes = pDaemon->ReadDeviceMemory(BoxSN, area, iAddress, quint32(iLength));
        if (bytes.isNull()) {
            SetExecInfo(DaemonTr("Unable to read from the device"));
            return ExecFailed;
        }
        SetData(bytes);
        return ExecSuccess;
    }
    if (!pDaemon->WriteDeviceMemory(BoxSN, area, iAddress, quint32(iLength), Data)) {
        SetExecInfo(DaemonTr("Unable to write to the device"));
        return ExecFailed;
    }
    return ExecSuccess;
}
