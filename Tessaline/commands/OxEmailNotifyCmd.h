#ifndef OXEMAILNOTIFYCMD_H
#define OXEMAILNOTIFYCMD_H

#include "OxCommand.h"
#include "OxEmailSettings.h"

#include <memory>
#include <vector>

class OxNotifyEvent;

// Reads (no rules) or stores (with rules) the mail settings and the
// notification rules, at most one rule per event code, in the order they
// were added.
class OxEmailNotifyCmd : public OxCommand, public OxEmailSettings
{
public:
    // One rule per event code: 0 to 24 and 25 for no event.
    static constexpr size_t MaxNumRules = 26;

    OxEmailNotifyCmd();
    OxEmailNotifyCmd(const OxEmailNotifyCmd& rOther);
    OxEmailNotifyCmd& operator=(const OxEmailNotifyCmd& rOther);
    ~OxEmailNotifyCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxEmailNotifyCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // Storing settings and rules (the request carries rules), not reading them.
    bool NeedsPassword() const override;

    uint GetEventCount() const;
    // Null when out of range; the rule stays the command's.
    OxNotifyEvent* GetEvent(uint index) const;
    // Takes the rule over; a rule of the same event code is deleted and the
    // new one takes its place, else it is appended. False (the caller keeps
    // the rule) for null, and for a further code once MaxNumRules codes
    // have their rule.
    bool AddEvent(OxNotifyEvent* pRule);
    int FindEventIndexByType(int eventType) const;
    int FindEventIndexByName(const QString& rEventText) const;
    OxNotifyEvent* FindEventByType(int eventType) const;
    OxNotifyEvent* FindEventByName(const QString& rEventText) const;
    bool RemoveEvent(int index);
    bool RemoveEventByName(const QString& rEventText);
    // Adds the twelve rules a fresh installation starts with, in order.
    void AddDefaultEvents();

protected:
    void CopyRulesFrom(const OxEmailNotifyCmd& rOther);

    std::vector<std::unique_ptr<OxNotifyEvent>> Rules;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
