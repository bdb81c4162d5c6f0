#ifndef USERCONFIGHANDLER_H
#define USERCONFIGHANDLER_H

#include <QString>
#include <QXmlDefaultHandler>

// Reads the user configuration file: the product name and the manager's two
// permission flags. Element names and the flag values are compared in lower
// case; the first element it does not know, or a flag that is neither "true"
// nor "false", stops the reading, and what was read before that stays.
class UserConfigHandler : public QXmlDefaultHandler
{
public:
    UserConfigHandler();

    bool startDocument() override;
    bool endDocument() override;
    bool startElement(const QString& rNamespaceURI, const QString& rLocalName,
                      const QString& rQName, const QXmlAttributes& rAttributes) override;
    bool endElement(const QString& rNamespaceURI, const QString& rLocalName,
                    const QString& rQName) override;
    bool characters(const QString& rText) override;

    QString GetStatusScreenTitleBar() const { return strTitle; }
    // The longest title taken. The title names the daemon's service, and so
    // its systemd unit and its PID file, whose names a file system keeps to
    // 255 bytes; a longer title stops the reading as a faulty value does,
    // and the start-up product name stays.
    static constexpr int MaxTitleLength = 200;
    // -1 when the element is absent, 0 for "false", 1 for "true".
    int GetAllowPolicyChanges() const { return iPolicyFlag; }
    int GetAllowAdvancedConfig() const { return iAdvancedFlag; }
    // The element, as written in the file, that stopped the reading.
    QString GetErrorElement() const { return strErrorElement; }

private:
    bool ReadFlag(const QString& rText, int& rFlag);

    QString strCurrentElement;
    QString strTitle;
    int iPolicyFlag;
    int iAdvancedFlag;
    QString strErrorElement;
};

#endif
