#ifndef OXSCANDEVICESCMD_H
#define OXSCANDEVICESCMD_H

#include "OxCommand.h"

// Asks the daemon to look for boxes again; the reply carries the new system.
class OxScanDevicesCmd : public OxCommand
{
public:
    OxScanDevicesCmd() = default;
    OxScanDevicesCmd(const OxScanDevicesCmd& rOther) = default;
    OxScanDevicesCmd& operator=(const OxScanDevicesCmd& rOther) = default;
    ~OxScanDevicesCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    // Without hardware: answers with a sample system of one box with five
    // drives.
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
