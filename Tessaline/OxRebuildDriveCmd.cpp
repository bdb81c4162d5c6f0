/*
 * Moves a drive rebuild request, with a confirmation flag, a box serial number and a drive ID, to
 * and from XML as one self-closing element whose result attributes come from the OxCommand base.
 */
#include "OxRebuildDriveCmd.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

OxRebuildDriveCmd::~OxRebuildDriveCmd() = default;

int OxRebuildDriveCmd::GetType() const
{
    return OxRebuildDriveCmdType;
}

QString OxRebuildDriveCmd::GetClassName() const
{
    return QStringLiteral("OxRebuildDriveCmd");
}

QTextStream& OxRebuildDriveCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxRebuildDriveCmd ")
        .FlagAttribute(u"RebuildConfirm", RebuildConfirm)
        .CodeListAttribute(u"BoxSerialNumber", BoxSerialNumber)
        .SignedAttribute(u"DriveID", DriveID);
    // The base's result attributes follow the request's own, and the tag closes with no body.
    WriteResultAttributes(writer).Markup(u"/>\n");
    return rStream;
}

bool OxRebuildDriveCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        // Names not listed here are ignored and a repeated name keeps its last value; OxCommand
        // then reads the full set again for the result fields, and its answer is returned.
        if (name == QLatin1String("RebuildConfirm"))
            RebuildConfirm = OxXmlValue::ReadFlag(value);
        else if (name == QLatin1String("DriveID"))
            DriveID = OxXmlValue::ReadInt(value);
        else if (name == QLatin1String("BoxSerialNumber"))
            BoxSerialNumber = CodeListToString(value);
    }
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxRebuildDriveCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxRebuildDriveCmd::ServerSideExecute()"));
    return ExecSuccess;
}
