#ifndef OXEMAILSTATUSCMD_H
#define OXEMAILSTATUSCMD_H

#include "OxCommand.h"

// The outcome of one mail (0 sent, 6 failed, with the mail client's text),
// sent by the daemon to every client.
class OxEmailStatusCmd : public OxCommand
{
public:
    // Put into an empty server by the default execution.
    static const char* const DefaultServer;

    OxEmailStatusCmd() = default;
    OxEmailStatusCmd(const OxEmailStatusCmd& rOther) = default;
    OxEmailStatusCmd& operator=(const OxEmailStatusCmd& rOther) = default;
    ~OxEmailStatusCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxEmailStatusCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;

    QString GetSMTPServer() const { return SMTP_Server; }
    void SetSMTPServer(const QString& rServer) { SMTP_Server = rServer; }
    void SetResult(ExecResult eValue) { eResult = eValue; }

protected:
    QString SMTP_Server;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
