#ifndef OXEMAILSETTINGS_H
#define OXEMAILSETTINGS_H

#include "OxAttributeTable.h"

#include <QString>

#include <array>

// The mail settings that both the e-mail setup command and the test-mail
// command carry: the server (empty: the recipient's mail server is looked
// up), its port, the sender, the recipient and the copy recipients. Each of
// those commands writes them as the same five attributes in the same order.
class OxEmailSettings
{
public:
    // The port of a mail server where none is given or stored.
    static constexpr uint DefaultSmtpPort = 25;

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
    // CCAddress='...'": the texts as code lists, the port in decimal; as
    // entries of the command's own attribute table.
    template <class Command>
    static constexpr std::array<typename OxAttributeTable<Command>::Entry, 5> SettingsAttributes()
    {
        using T = OxAttributeTable<Command>;
        using K = OxAttributeKind;
        return {T::template Member<K::CodeList, &OxEmailSettings::SMTP_Server>(u"SMTP_Server"),
                T::template Member<K::UInt, &OxEmailSettings::SMTP_Port>(u"SMTP_Port"),
                T::template Member<K::CodeList, &OxEmailSettings::FromAddress>(u"FromAddress"),
                T::template Member<K::CodeList, &OxEmailSettings::ToAddress>(u"ToAddress"),
                T::template Member<K::CodeList, &OxEmailSettings::CCAddress>(u"CCAddress")};
    }
    // "server S:P, from F, to T, cc C", for the diagnostic output.
    QString DescribeSettings() const;

    QString SMTP_Server;
    uint SMTP_Port = DefaultSmtpPort;
    QString FromAddress;
    QString ToAddress;
    QString CCAddress;
};

#endif
