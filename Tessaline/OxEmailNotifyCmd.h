#ifndef OXEMAILNOTIFYCMD_H
#define OXEMAILNOTIFYCMD_H

#include "OxCommand.h"

#include <memory>
#include <vector>

class OxNotifyEvent;

// Reads (no rules) or stores (with rules) the mail settings and the
// notification rules, at most one rule per event code, in the order they
// were added.
class OxEmailNotifyCmd : public OxCommand
{
public:
    OxEmailNotifyCmd();
    OxEmailNotifyCmd(const OxEmailNotifyCmd& rOther);
    OxEmailNotifyCmd& operator=(const OxEmailNotifyCmd& rOther);
    ~OxEmailNotifyCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;

    // An empty server means: look up the recipient's mail server.
    QString GetSMTPServer() const { return SMTP_Server; }
    void SetSMTPServer(const QString& rServer) { SMTP_Server = rServer; }
    uint GetSMTPPort() const { return SMTP_Port; }
    void SetSMTPPort(uint port) { SMTP_Port = port; }
    QString GetFromAddress() const { return FromAddress; }
    void SetFromAddress(const QString& rAddress) { FromAddress = rAddress; }
    QString GetToAddress() const { return ToAddress; }
    void SetToAddress(const QString& rAddress) { ToAddress = rAddress; }
    // Several addresses separated by commas.
    QString GetCCAddress() const { return CCAddress; }
    void SetCCAddress(const QString& rAddresses) { CCAddress = rAddresses; }

    uint GetEventCount() const;
    // Null when out of range; the rule stays the command's.
    OxNotifyEvent* GetEvent(uint index) const;
    // Takes the rule over; a rule of the same event code is deleted and the
    // new one takes its place, else it is appended. False for null.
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

    QString SMTP_Server;
    uint SMTP_Port = 25;
    QString FromAddress;
    QString ToAddress;
    QString CCAddress;
    std::vector<std::unique_ptr<OxNotifyEvent>> Rules;
};

#endif
