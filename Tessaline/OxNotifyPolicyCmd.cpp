/*
 * Moves a notification policy command to and from XML. Unlike the self-closing command elements,
 * it writes an open tag carrying the result and policy attributes, then the OxCommand base's own
 * output as the body, then a closing tag.
 */
#include "OxNotifyPolicyCmd.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

OxNotifyPolicyCmd::~OxNotifyPolicyCmd() = default;

int OxNotifyPolicyCmd::GetType() const
{
    return OxNotifyPolicyCmdType;
}

QString OxNotifyPolicyCmd::GetClassName() const
{
    return QStringLiteral("OxNotifyPolicyCmd");
}

QTextStream& OxNotifyPolicyCmd::WriteXML(QTextStream& rStream)
{
    {
        // The braces end the writer's life before the base class writes the body into the same
        // stream.
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxNotifyPolicyCmd");
        WriteResultAttributes(writer)
            .FlagAttribute(u"Install", Install)
            .UnsignedAttribute(u"RebuildPolicy", static_cast<qulonglong>(eRebuildPolicy))
            .CodeListAttribute(u"NotificationProgram", NotificationProgram)
            .Markup(u">\n");
    }
    OxCommand::WriteXML(rStream);
    rStream << "</OxNotifyPolicyCmd>\n";
    return rStream;
}

bool OxNotifyPolicyCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        // Unknown names are ignored and a repeated name keeps its last value; OxCommand then reads
        // the full set for its result fields.
        if (name == QLatin1String("Install"))
            Install = OxXmlValue::ReadFlag(value);
        else if (name == QLatin1String("RebuildPolicy"))
            eRebuildPolicy = static_cast<OxCommand::RebuildPolicy>(OxXmlValue::ReadUInt(value));
        else if (name == QLatin1String("NotificationProgram"))
            NotificationProgram = CodeListToString(value);
    }
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxNotifyPolicyCmd::ServerSideExecute(OxServerConnex*)
{
    NotificationProgram = QStringLiteral("/path/to/notification/program");
    SetExecInfo(QStringLiteral("OxNotifyPolicyCmd::ServerSideExecute()"));
    return ExecSuccess;
}
