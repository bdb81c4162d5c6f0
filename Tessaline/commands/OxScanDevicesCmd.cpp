/*
 * Answers a scan, without hardware, with a sample system that becomes the command's object.
 * Execution builds one box and five identical drives under that system. WriteXML writes the result
 * attributes in the start tag and then lets the base class write the body, which holds the
 * attached object. Attribute reading is left to the base class.
 */
#include "OxScanDevicesCmd.h"

#include "OxBox.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxSystem.h"
#include "OxXmlWriter.h"

OxScanDevicesCmd::~OxScanDevicesCmd() = default;

int OxScanDevicesCmd::GetType() const
{
    return OxScanDevicesCmdType;
}

QString OxScanDevicesCmd::GetClassName() const
{
    return QStringLiteral("OxScanDevicesCmd");
}

QTextStream& OxScanDevicesCmd::WriteXML(QTextStream& rStream)
{
    {
        // The writer lives in its own block, so it is gone before the base class writes to the
        // same stream.
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxScanDevicesCmd ");
        WriteResultAttributes(writer).Markup(u">\n");
    }
    OxCommand::WriteXML(rStream);
    rStream << "</OxScanDevicesCmd>\n";
    return rStream;
}

bool OxScanDevicesCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxScanDevicesCmd::ServerSideExecute(OxServerConnex*)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxSystem* pSystem = pFactory->CreateSystem(nullptr);
    // The system is made the command's object before its box and drives are created under it.
    SetObject(pSystem, true);
    OxBox* pBox = pFactory->CreateBox(pSystem);
    pBox->SetSerialNumber(QStringLiteral("SAMPLE-BOX-0001"));
    // Five 250 GB drives, their usable size rounded down to whole 2^20-sector
    // units as a box reports it.
    const quint64 actualSectors = 488397168ull;
    for (int slot = 0; slot < 5; ++slot) {
        OxPhysDrive* pDrive = pFactory->CreatePhysDrive(pBox);
        const QString serial = QStringLiteral("SAMPLE-DRIVE-%1").arg(slot);
        pDrive->SetSerialNumber(serial);
        pDrive->SetExpectedSerialNumber(serial);
        pDrive->SetModelName(QStringLiteral("Sample Drive 250GB"));
        pDrive->SetPluggedIn(true);
        pDrive->SetReadyForAction(true);
        pDrive->SetActualCapacity(actualSectors);
        // Clearing the low 20 bits rounds down to whole units of 1048576 sectors: 488397168
        // becomes 465 × 1048576 = 487587840, and 809328 sectors are dropped.
        pDrive->SetCapacity(actualSectors & ~quint64(0xFFFFF));
    }
    // Cleared after all the setters have run, so the sample's filling counts as no change.
    pSystem->SetModified(false);
    SetExecInfo(QStringLiteral("OxScanDevicesCmd::ServerSideExecute()"));
    return ExecSuccess;
}
