/*
 * An event record of five texts, written as one element whose attributes are all code lists and
 * read back by decoding each attribute by name.
 */
#include "OxEvent.h"

#include "OxCodeList.h"
#include "OxXmlWriter.h"

OxEvent::OxEvent() = default;
OxEvent::OxEvent(const OxEvent& rOther)
    : OxObject(rOther),
      Date(rOther.Date),
      BoxSN(rOther.BoxSN),
      Manufacturer(rOther.Manufacturer),
      DriveSN(rOther.DriveSN),
      Message(rOther.Message)
{
}
OxEvent::~OxEvent() = default;

int OxEvent::GetType() const
{
    return OxEventType;
}

QString OxEvent::GetClassName() const
{
    return QStringLiteral("OxEvent");
}

QTextStream& OxEvent::WriteXML(QTextStream& rStream)
{
    // The five attributes share one line, each after a blank and two tabs.
    OxXmlWriter writer(rStream);
    // Each attribute is written as blanks, then its name, then its text as a code list between
    // single quotes, so no character of the text can end the value.
    const auto attribute = [&writer](const auto& rName, const QString& rText) {
        writer.Markup(u" \t\t").Markup(rName).Markup(u"='").CodeList(rText).Markup(u"'");
    };
    writer.Markup(u"\t<OxEvent\n");
    attribute(u"Date", Date);
    attribute(u"BoxSN", BoxSN);
    attribute(u"Manufacturer", Manufacturer);
    attribute(u"DriveSN", DriveSN);
    attribute(u"Message", Message);
    writer.Markup(u"\t/>\n");
    return rStream;
}

bool OxEvent::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        // Every value is decoded before its name is checked, so unknown attributes are decoded and
        // dropped, and a missing attribute leaves its field as it was.
        const QString value = CodeListToString(rAttributes.value(i));
        if (name == QLatin1String("Date"))
            Date = value;
        else if (name == QLatin1String("BoxSN"))
            BoxSN = value;
        else if (name == QLatin1String("Manufacturer"))
            Manufacturer = value;
        else if (name == QLatin1String("DriveSN"))
            DriveSN = value;
        else if (name == QLatin1String("Message"))
            Message = value;
    }
    // The result is always true; a value that cannot be read becomes zero code units instead of
    // causing a failure.
    return true;
}
