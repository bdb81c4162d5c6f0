#ifndef OXEMAILSETTINGS_H
#define OXEMAILSETTINGS_H

#include <QString>
#include <QTextStream>
#include <QXmlAttributes>

class OxXmlWriter;

// The mail settings that both the e-mail setup command and the test-mail
// command carry: the server (empty: the recipient's mail server is looked
// up), its port, the sender, the recipient and the copy recipients. Each of
// those commands writes them as the same five attributes in the same order.
class OxEmailSettings
{
public:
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

protected:
    // " SMTP_Server='...' SMTP_Port='...' FromAddress='...' ToAddress='...'
    // CCAddress='...'": the texts as code lists, the port in decimal.
    void WriteSettingsAttributes(OxXmlWriter& rWriter) const;
    // Takes the five settings by name; other attributes are left alone.
    void ReadSettingsAttributes(const QXmlAttributes& rAttributes);
    // "server S:P, from F, to T, cc C", for the diagnostic output.
    QString DescribeSettings() const;

    QString SMTP_Server;
    uint SMTP_Port = 25;
    QString FromAddress;
    QString ToAddress;
    QString CCAddress;
};

#endif
