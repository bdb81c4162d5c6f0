#ifndef OXSERVERSCANDEVICESCMD_H
#define OXSERVERSCANDEVICESCMD_H

#include "OxScanDevicesCmd.h"

// The daemon's rescan: closes every device, probes the device numbers again
// and answers with the new snapshot; one asked for right after another is
// answered with that one's snapshot (OxRescanGate).
class OxServerScanDevicesCmd : public OxScanDevicesCmd
{
public:
    OxServerScanDevicesCmd() = default;
    explicit OxServerScanDevicesCmd(const OxScanDevicesCmd& rOther) : OxScanDevicesCmd(rOther) {}
    OxServerScanDevicesCmd(const OxServerScanDevicesCmd& rOther) = default;
    OxServerScanDevicesCmd& operator=(const OxServerScanDevicesCmd& rOther) = default;
    ~OxServerScanDevicesCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
