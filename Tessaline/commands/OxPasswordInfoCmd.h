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

protected:
    QString Password;
    int Length = 0;
    bool ChangePassword = false;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
