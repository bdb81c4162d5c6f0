#ifndef OXTESTEMAILCMD_H
#define OXTESTEMAILCMD_H

#include "OxCommand.h"
#include "OxEmailSettings.h"

// Asks the daemon to send a test mail with the settings it carries.
class OxTestEmailCmd : public OxCommand, public OxEmailSettings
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
    using AttributeTable = OxAttributeTable<OxTestEmailCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // A test mail goes wherever the request says, from the daemon's host.
    bool NeedsPassword() const override;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
