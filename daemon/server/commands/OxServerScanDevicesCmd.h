#ifndef OXSERVERSCANDEVICESCMD_H
#define OXSERVERSCANDEVICESCMD_H

#include <memory>

#include "OxScanDevicesCmd.h"

class OxSystem;

// The daemon's rescan: closes every device, probes the device numbers again
// and answers with the new snapshot. The daemon's server takes readings for
// rescans at most once an interval; one asked for sooner answers with the
// next reading (OxRescanGate).
class OxServerScanDevicesCmd : public OxScanDevicesCmd
{
public:
    OxServerScanDevicesCmd() = default;
    explicit OxServerScanDevicesCmd(const OxScanDevicesCmd& rOther) : OxScanDevicesCmd(rOther) {}
    OxServerScanDevicesCmd(const OxServerScanDevicesCmd& rOther) = default;
    OxServerScanDevicesCmd& operator=(const OxServerScanDevicesCmd& rOther) = default;
    ~OxServerScanDevicesCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // Sets the answer to what a reading found (null: no box).
    ExecResult Conclude(std::unique_ptr<OxSystem> pFound);
};

#endif
