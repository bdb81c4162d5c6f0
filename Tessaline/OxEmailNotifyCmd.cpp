/*
 * A command carrying the mail settings and an owned list of notification rules. WriteXML puts the
 * settings and the result on the element and each rule inside it; ReadAttributes takes the
 * settings and hands the rest to OxCommand. On the server an empty rule list is answered with
 * fixed settings and the default rules, while a filled list is printed to standard output. The
 * rule methods keep one rule per event code, replacing in place rather than adding a second.
 */
#include "OxEmailNotifyCmd.h"

#include "OxCodeList.h"
#include "OxNotifyEvent.h"
#include "OxXmlValue.h"

OxEmailNotifyCmd::OxEmailNotifyCmd() = default;

OxEmailNotifyCmd::OxEmailNotifyCmd(const OxEmailNotifyCmd& rOther)
    : OxCommand(rOther),
      SMTP_Server(rOther.SMTP_Server),
      SMTP_Port(rOther.SMTP_Port),
      FromAddress(rOther.FromAddress),
      ToAddress(rOther.ToAddress),
      CCAddress(rOther.CCAddress)
{
    // Rules are copied deeply through OxNotifyEvent's copy constructor, so two commands never
    // share a rule.
    CopyRulesFrom(rOther);
}

OxEmailNotifyCmd& OxEmailNotifyCmd::operator=(const OxEmailNotifyCmd& rOther)
{
    if (this != &rOther) {
        OxCommand::operator=(rOther);
        SMTP_Server = rOther.SMTP_Server;
        SMTP_Port = rOther.SMTP_Port;
        FromAddress = rOther.FromAddress;
        ToAddress = rOther.ToAddress;
        CCAddress = rOther.CCAddress;
        // Our own rules are deleted before the copy so the list does not grow, and the
        // self-assignment check keeps this from wiping the source.
        Rules.clear();
        CopyRulesFrom(rOther);
    }
    return *this;
}

OxEmailNotifyCmd::~OxEmailNotifyCmd() = default;

void OxEmailNotifyCmd::CopyRulesFrom(const OxEmailNotifyCmd& rOther)
{
    for (const auto& pRule : rOther.Rules)
        Rules.push_back(std::make_unique<OxNotifyEvent>(*pRule));
}

int OxEmailNotifyCmd::GetType() const
{
    return OxEmailNotifyCmdType;
}

QString OxEmailNotifyCmd::GetClassName() const
{
    return QStringLiteral("OxEmailNotifyCmd");
}

QTextStream& OxEmailNotifyCmd::WriteXML(QTextStream& rStream)
{
    // The texts go out as code lists and the port in decimal; the result attributes must follow
    // before the tag is closed.
    rStream << "<OxEmailNotifyCmd" << OxXmlValue::Attribute("SMTP_Server", StringToCodeList(SMTP_Server))
            << OxXmlValue::Attribute("SMTP_Port", static_cast<qulonglong>(SMTP_Port))
            << OxXmlValue::Attribute("FromAddress", StringToCodeList(FromAddress))
            << OxXmlValue::Attribute("ToAddress", StringToCodeList(ToAddress))
            << OxXmlValue::Attribute("CCAddress", StringToCodeList(CCAddress));
    WriteResultAttributes(rStream);
    rStream << ">\n";
    for (const auto& pRule : Rules)
        pRule->WriteXML(rStream);
    rStream << "</OxEmailNotifyCmd>\n";
    return rStream;
}

bool OxEmailNotifyCmd::ReadAttributes(const QXmlAttributes& rAttributes)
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
    // The base reads eResult and ExecInfo from the same attribute set; unknown names are ignored
    // on both levels.
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxEmailNotifyCmd::ServerSideExecute(OxServerConnex*)
{
    if (Rules.empty()) {
        // A request for the settings: sample settings and the default rules.
        SMTP_Server = QStringLiteral("mail.example.org");
        SMTP_Port = 25;
        FromAddress = QStringLiteral("quenvar@example.org");
        ToAddress = QStringLiteral("administrator@example.org");
        CCAddress.clear();
        // With the list empty, each default row is appended, though a row whose code is already
        // present replaces that rule.
        AddDefaultEvents();
    } else {
        QTextStream out(stdout);
        out << "OxEmailNotifyCmd: server " << SMTP_Server << ':' << SMTP_Port << ", from "
            << FromAddress << ", to " << ToAddress << ", cc " << CCAddress << '\n';
        for (const auto& pRule : Rules)
            out << "  " << pRule->GetEventTypeName() << ", schedule " << pRule->GetSchedule()
                << '\n';
        out.flush();
    }
    // Both branches report success with the same info text.
    SetExecInfo(QStringLiteral("OxEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}

uint OxEmailNotifyCmd::GetEventCount() const
{
    return static_cast<uint>(Rules.size());
}

OxNotifyEvent* OxEmailNotifyCmd::GetEvent(uint index) const
{
    return index < Rules.size() ? Rules[index].get() : nullptr;
}

bool OxEmailNotifyCmd::AddEvent(OxNotifyEvent* pRule)
{
    if (!pRule)
        return false;
    // A rule that is already ours (its code may have changed since) is taken
    // out first, so the list never holds the same rule twice.
    for (auto it = Rules.begin(); it != Rules.end(); ++it) {
        if (it->get() == pRule) {
            (void)it->release();
            Rules.erase(it);
            break;
        }
    }
    std::unique_ptr<OxNotifyEvent> owned(pRule);
    // The search runs after the rule was taken out, so it finds only another rule. With [A(1),
    // B(2)], adding C with code 2 deletes B and leaves [A, C]; re-adding A after its code became 2
    // gives [A(2)].
    const int index = FindEventIndexByType(pRule->GetEventType());
    if (index >= 0)
        Rules[index] = std::move(owned);
    else
        Rules.push_back(std::move(owned));
    return true;
}

int OxEmailNotifyCmd::FindEventIndexByType(int eventType) const
{
    for (size_t i = 0; i < Rules.size(); ++i)
        if (Rules[i]->GetEventType() == eventType)
            return static_cast<int>(i);
    return -1;
}

int OxEmailNotifyCmd::FindEventIndexByName(const QString& rEventText) const
{
    for (size_t i = 0; i < Rules.size(); ++i)
        if (Rules[i]->GetEventTypeName() == rEventText)
            return static_cast<int>(i);
    return -1;
}

OxNotifyEvent* OxEmailNotifyCmd::FindEventByType(int eventType) const
{
    const int index = FindEventIndexByType(eventType);
    return index >= 0 ? Rules[index].get() : nullptr;
}

OxNotifyEvent* OxEmailNotifyCmd::FindEventByName(const QString& rEventText) const
{
    const int index = FindEventIndexByName(rEventText);
    return index >= 0 ? Rules[index].get() : nullptr;
}

bool OxEmailNotifyCmd::RemoveEvent(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= Rules.size())
        return false;
    // Erasing the unique_ptr deletes the rule; an index of -1, which the Find methods return for
    // no match, gives false.
    Rules.erase(Rules.begin() + index);
    return true;
}

bool OxEmailNotifyCmd::RemoveEventByName(const QString& rEventText)
{
    return RemoveEvent(FindEventIndexByName(rEventText));
}

void OxEmailNotifyCmd::AddDefaultEvents()
{
    // One new rule is made per table row, with the message read as Latin-1.
    for (const DefaultNotifyEventRow& rRow : DefaultNotifyEvents)
        AddEvent(new OxNotifyEvent(rRow.iEventType, QString::fromLatin1(rRow.pMessage),
                                   rRow.iSchedule));
}
