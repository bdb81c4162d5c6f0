#ifndef OXPASSWORDINFOCMD_H
#define OXPASSWORDINFOCMD_H

#include "OxCommand.h"

// Checks a password (which authorises the connection it arrives on) or
// changes the stored one. The password travels only in its scrambled
// 256-character form (OxPasswordScrambler).
class OxPasswordInfoCmd : public OxCommand
{
public:
    OxPasswordInfoCmd() = default;
    OxPasswordInfoCmd(const OxPasswordInfoCmd& rOther) = default;
    // The target holds a freshly scrambled form of the same password.
    OxPasswordInfoCmd& operator=(const OxPasswordInfoCmd& rOther);
    ~OxPasswordInfoCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxPasswordInfoCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // A change; the check is what gives the password.
    bool NeedsPassword() const override;

    // Stores the scrambled form of the first 16 characters of rPlain.
    void SetPassword(const QString& rPlain);
    // The plain password; empty when the stored form is not 256 characters.
    QString GetPassword() const;
    bool GetChangePassword() const { return ChangePassword; }
    void SetChangePassword(bool bChange) { ChangePassword = bChange; }
    // A refused check that may be sent again as it is once this many
    // milliseconds have passed (the daemon paused it); 0 for any other
    // answer. On the wire as RetryAfter, only when it is not 0, so that
    // every other message is unchanged and a reader that does not know it
    // ignores it.
    quint32 GetRetryAfter() const { return uiRetryAfter; }
    void SetRetryAfter(quint32 uiMilliseconds) { uiRetryAfter = uiMilliseconds; }

protected:
    QString Password;
    int Length = 0;
    bool ChangePassword = false;
    quint32 uiRetryAfter = 0;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
