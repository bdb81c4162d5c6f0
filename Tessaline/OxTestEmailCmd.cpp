#include "OxTestEmailCmd.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"

OxTestEmailCmd::~OxTestEmailCmd() = default;

int OxTestEmailCmd::GetType() const
{
    return OxTestEmailCmdType;
}

QString OxTestEmailCmd::GetClassName() const
{
    return QStringLiteral("OxTestEmailCmd");
}

QTextStream& OxTestEmailCmd::WriteXML(QTextStream& rStream)
{
    rStream << "<OxTestEmailCmd" << OxXmlValue::Attribute("SMTP_Server", StringToCodeList(SMTP_Server))
            << OxXmlValue::Attribute("SMTP_Port", static_cast<qulonglong>(SMTP_Port))
            << OxXmlValue::Attribute("FromAddress", StringToCodeList(FromAddress))
            << OxXmlValue::Attribute("ToAddress", StringToCodeList(ToAddress))
            << OxXmlValue::Attribute("CCAddress", StringToCodeList(CCAddress));
    WriteResultAttributes(rStream);
    rStream << "/>\n";
    return rStream;
}

bool OxTestEmailCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        if (name == QLatin1String("SMTP_Server"))
            SMTP_Server = CodeListToString(value);
        else if (name == QLatin1String("SMTP_Port"))
            SMTP_Port = OxXmlValue::ReadUInt(value);
        else if (name == QLatin1String("FromAddress"))
            FromAddress = CodeListToString(value);
        else if (name == QLatin1String("ToAddress"))
            ToAddress = CodeListToString(value);
        else if (name == QLatin1String("CCAddress"))
            CCAddress = CodeListToString(value);
    }
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxTestEmailCmd::ServerSideExecute(OxServerConnex*)
{
    QTextStream out(stdout);
    out << "OxTestEmailCmd: server " << SMTP_Server << ':' << SMTP_Port << ", from " << FromAddress
        << ", to " << ToAddress << ", cc " << CCAddress << '\n';
    out.flush();
    SetExecInfo(QStringLiteral("OxTestEmailCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
