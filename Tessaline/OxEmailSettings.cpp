/*
 * Writes, reads and describes the five mail settings shared by the mail commands, encoding the
 * texts as code lists and the port in decimal.
 */
#include "OxEmailSettings.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

void OxEmailSettings::WriteSettingsAttributes(OxXmlWriter& rWriter) const
{
    // The writer calls are chained, so the attributes always come out in this order.
    rWriter.CodeListAttribute(u"SMTP_Server", SMTP_Server)
        .UnsignedAttribute(u"SMTP_Port", static_cast<qulonglong>(SMTP_Port))
        .CodeListAttribute(u"FromAddress", FromAddress)
        .CodeListAttribute(u"ToAddress", ToAddress)
        .CodeListAttribute(u"CCAddress", CCAddress);
}

void OxEmailSettings::ReadSettingsAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        // A repeated attribute name leaves the last value, and a missing one leaves its field
        // unchanged.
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
}

QString OxEmailSettings::DescribeSettings() const
{
    // All five values are filled in one pass, so a percent sign inside an address is not taken as
    // a placeholder.
    return QStringLiteral("server %1:%2, from %3, to %4, cc %5")
        .arg(SMTP_Server, QString::number(SMTP_Port), FromAddress, ToAddress, CCAddress);
}
