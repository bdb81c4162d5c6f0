/*
 * Declares a command that carries an SMTP server, a port and the From, To and CC addresses, with
 * plain accessors for each. The defaulted copy constructor copies these fields and OxCommand's
 * result fields but no attached object. The defaulted assignment also deletes the target's own
 * attached object.
 */
#ifndef OXTESTEMAILCMD_H
#define OXTESTEMAILCMD_H

#include "OxCommand.h"

// Asks the daemon to send a test mail with the settings it carries.
class OxTestEmailCmd : public OxCommand
{
public:
    OxTestEmailCmd() = default;
    OxTestEmailCmd(const OxTestEmailCmd& rOther) = default;
    OxTestEmailCmd& operator=(const OxTestEmailCmd& rOther) = default;
    ~OxTestEmailCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;

    QString GetSMTPServer() const { return SMTP_Server; }
    void SetSMTPServer(const QString& rServer) { SMTP_Server = rServer; }
    uint GetSMTPPort() const { return SMTP_Port; }
    void SetSMTPPort(uint port) { SMTP_Port = port; }
    QString GetFromAddress() const { return FromAddress; }
    void SetFromAddress(const QString& rAddress) { FromAddress = rAddress; }
    QString GetToAddress() const { return ToAddress; }
    void SetToAddress(const QString& rAddress) { ToAddress = rAddress; }
    QString GetCCAddress() const { return CCAddress; }
    void SetCCAddress(const QString& rAddresses) { CCAddress = rAddresses; }

protected:
    QString SMTP_Server;
    // The port is 25, the standard SMTP port, until a setter changes it.
    uint SMTP_Port = 25;
    QString FromAddress;
    QString ToAddress;
    QString CCAddress;
};

#endif
