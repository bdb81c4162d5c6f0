/*
 * Keeps the mail settings with an owned list of notification rules, at most one rule per event
 * code, and writes them as one element: the settings and result attributes on the start tag, then
 * each rule as a child element. Copies clone every rule through the object factory. The
 * server-side execution treats an empty rule list as a request for the settings and fills in
 * samples and the default rules; a non-empty list is only echoed to stdout.
 */
#include "OxEmailNotifyCmd.h"

#include "OxNotifyEvent.h"
#include "OxObjectFactory.h"
#include "OxXmlWriter.h"

OxEmailNotifyCmd::OxEmailNotifyCmd() = default;

OxEmailNotifyCmd::OxEmailNotifyCmd(const OxEmailNotifyCmd& rOther)
    : OxCommand(rOther), OxEmailSettings(rOther)
{
    // Rules holds unique pointers, so the base copies cannot share them; each rule is cloned
    // through the factory, and the copy owns its clones.
    CopyRulesFrom(rOther);
}

OxEmailNotifyCmd& OxEmailNotifyCmd::operator=(const OxEmailNotifyCmd& rOther)
{
    if (this != &rOther) {
        OxCommand::operator=(rOther);
        OxEmailSettings::operator=(rOther);
        // CopyRulesFrom appends, so the old rules are deleted first; without this the result would
        // hold both lists.
        Rules.clear();
        CopyRulesFrom(rOther);
    }
    return *this;
}

OxEmailNotifyCmd::~OxEmailNotifyCmd() = default;

void OxEmailNotifyCmd::CopyRulesFrom(const OxEmailNotifyCmd& rOther)
{
    for (const auto& pRule : rOther.Rules)
        Rules.emplace_back(OxObjectFactory::GetFactory()->CopyNotifyEvent(pRule.get()));
}

int OxEmailNotifyCmd::GetType() const
{
    return OxEmailNotifyCmdType;
}

QString OxEmailNotifyCmd::GetClassName() const
{
    return QStringLiteral("OxEmailNotifyCmd");
}

struct OxEmailNotifyCmd::AttributeEntries
{
    using T = OxAttributeTable<OxEmailNotifyCmd>;
    // Settings attributes come first, then result attributes; writing, reading and Attributes()
    // all use this one table, so their order always matches.
    static constexpr auto Entries =
        T::Join(SettingsAttributes<OxEmailNotifyCmd>(), ResultAttributes<OxEmailNotifyCmd>());
};

QTextStream& OxEmailNotifyCmd::WriteXML(QTextStream& rStream)
{
    {
        // The writer lives only for the start tag, which is finished before the rule elements are
        // written straight to rStream.
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxEmailNotifyCmd");
        AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
        writer.Markup(u">\n");
    }
    for (const auto& pRule : Rules)
        pRule->WriteXML(rStream);
    rStream << "</OxEmailNotifyCmd>\n";
    return rStream;
}

bool OxEmailNotifyCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    // Reports success whatever attributes are present; no rule is among them.
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxEmailNotifyCmd::AttributeTable OxEmailNotifyCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxEmailNotifyCmd::ServerSideExecute(OxServerConnex*)
{
    if (Rules.empty()) {
        // A request for the settings: sample settings and the default rules.
        SMTP_Server = QStringLiteral("mail.example.org");
        SMTP_Port = DefaultSmtpPort;
        FromAddress = QStringLiteral("quenvar@example.org");
        ToAddress = QStringLiteral("administrator@example.org");
        CCAddress.clear();
        AddDefaultEvents();
    } else {
        // With rules, nothing is stored here; the settings and each rule's name and schedule only
        // go to stdout.
        QTextStream out(stdout);
        out << "OxEmailNotifyCmd: " << DescribeSettings() << '\n';
        for (const auto& pRule : Rules)
            out << "  " << pRule->GetEventTypeName() << ", schedule " << pRule->GetSchedule()
                << '\n';
        out.flush();
    }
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
        // release() comes first, so erasing the slot does not delete the rule that is about to be
        // stored again.
        if (it->get() == pRule) {
            (void)it->release();
            Rules.erase(it);
            break;
        }
    }
    // Example: the rules are A (code 3) and B (code 7), A's code has become 7, and AddEvent(A) is
    // called. A is taken out, leaving B. Code 7 is found at index 0, so B is deleted and A takes
    // its slot.
    const int index = FindEventIndexByType(pRule->GetEventType());
    // A rule of our own was taken out above, so it always finds room again.
    if (index < 0 && Rules.size() >= MaxNumRules)
        return false;
    std::unique_ptr<OxNotifyEvent> owned(pRule);
    if (index >= 0)
        Rules[index] = std::move(owned);
    else
        Rules.push_back(std::move(owned));
    return true;
}

int OxEmailNotifyCmd::FindEventIndexByType(int eventType) const
{
    // Linear search that returns the first match, or -1 when no rule has the code.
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
    Rules.erase(Rules.begin() + index);
    return true;
}

bool OxEmailNotifyCmd::RemoveEventByName(const QString& rEventText)
{
    // A missing name gives -1, which RemoveEvent rejects, so the result is false.
    return RemoveEvent(FindEventIndexByName(rEventText));
}

void OxEmailNotifyCmd::AddDefaultEvents()
{
    // Each row goes through AddEvent, so a row whose code already has a rule replaces that rule in
    // place; AddEvent's result is not checked.
    for (const DefaultNotifyEventRow& rRow : DefaultNotifyEvents)
        AddEvent(new OxNotifyEvent(rRow.iEventType, QString::fromLatin1(rRow.pMessage),
                                   rRow.iSchedule));
}

bool OxEmailNotifyCmd::NeedsPassword() const
{
    return GetEventCount() > 0;
}
