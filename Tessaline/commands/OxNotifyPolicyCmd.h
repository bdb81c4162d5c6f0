#ifndef OXNOTIFYPOLICYCMD_H
#define OXNOTIFYPOLICYCMD_H

#include "OxCommand.h"

// Reads (Install false) or stores (Install true) the rebuild policy and the
// program the daemon starts on drive and partition events.
class OxNotifyPolicyCmd : public OxCommand
{
public:
    OxNotifyPolicyCmd() = default;
    OxNotifyPolicyCmd(const OxNotifyPolicyCmd& rOther) = default;
    OxNotifyPolicyCmd& operator=(const OxNotifyPolicyCmd& rOther) = default;
    ~OxNotifyPolicyCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxNotifyPolicyCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // Storing the policy and the program, not reading them.
    bool NeedsPassword() const override;

    bool GetInstall() const { return Install; }
    void SetInstall(bool bInstall) { Install = bInstall; }
    OxCommand::RebuildPolicy GetRebuildPolicy() const { return eRebuildPolicy; }
    void SetRebuildPolicy(OxCommand::RebuildPolicy eValue) { eRebuildPolicy = eValue; }
    QString GetNotificationProgram() const { return NotificationProgram; }
    void SetNotificationProgram(const QString& rProgram) { NotificationProgram = rProgram; }

protected:
    bool Install = false;
    OxCommand::RebuildPolicy eRebuildPolicy = ManualRebuild;
    QString NotificationProgram;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
