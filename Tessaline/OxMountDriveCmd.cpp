/*
 * Moves a drive mount request, naming a box by serial number and a drive by ID, to and from XML as
 * one self-closing element, with the command's result attributes handled by the OxCommand base.
 */
#include "OxMountDriveCmd.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

OxMountDriveCmd::~OxMountDriveCmd() = default;

int OxMountDriveCmd::GetType() const
{
    return OxMountDriveCmdType;
}

QString OxMountDriveCmd::GetClassName() const
{
    return QStringLiteral("OxMountDriveCmd");
}

QTextStream& OxMountDriveCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxMountDriveCmd ")
        .FlagAttribute(u"MountDrive", MountDrive)
        .CodeListAttribute(u"BoxSerialNumber", BoxSerialNumber)
        .SignedAttribute(u"DriveID", DriveID);
    // The base class's result attributes are appended after the request's own, then the tag closes
    // with no body.
    WriteResultAttributes(writer).Markup(u"/>\n");
    return rStream;
}

bool OxMountDriveCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        // Unknown names are skipped and a repeated name keeps its last value; the base then reads
        // the same attributes again for its own fields, and its answer is returned.
        if (name == QLatin1String("MountDrive"))
            MountDrive = OxXmlValue::ReadFlag(value);
        else if (name == QLatin1String("DriveID"))
            DriveID = OxXmlValue::ReadInt(value);
        else if (name == QLatin1String("BoxSerialNumber"))
            BoxSerialNumber = CodeListToString(value);
    }
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxMountDriveCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxMountDriveCmd::ServerSideExecute()"));
    return ExecSuccess;
}
