/*
 * Moves a password change command to and from XML while keeping the password only in scrambled
 * form. SetPassword stores the scrambled text together with the length that OxPasswordScrambler
 * reports, and GetPassword needs both to recover the plain text.
 */
#include "OxPasswordInfoCmd.h"

#include "OxCodeList.h"
#include "OxPasswordScrambler.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

OxPasswordInfoCmd& OxPasswordInfoCmd::operator=(const OxPasswordInfoCmd& rOther)
{
    if (this != &rOther) {
        OxCommand::operator=(rOther);
        ChangePassword = rOther.ChangePassword;
        // The password goes through GetPassword and SetPassword, so the copy's scrambled text and
        // length are made afresh from the plain text instead of being copied.
        SetPassword(rOther.GetPassword());
    }
    return *this;
}

OxPasswordInfoCmd::~OxPasswordInfoCmd() = default;

int OxPasswordInfoCmd::GetType() const
{
    return OxPasswordInfoCmdType;
}

QString OxPasswordInfoCmd::GetClassName() const
{
    return QStringLiteral("OxPasswordInfoCmd");
}

QTextStream& OxPasswordInfoCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxPasswordInfoCmd ")
        .CodeListAttribute(u"Password", Password)
        .UnsignedAttribute(u"Length", static_cast<uint>(Length))
        .FlagAttribute(u"ChangePassword", ChangePassword);
    WriteResultAttributes(writer).Markup(u"/>\n");
    return rStream;
}

bool OxPasswordInfoCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        // Password and Length are kept exactly as written, so a command read from XML gives its
        // plain password through GetPassword.
        if (name == QLatin1String("Password"))
            Password = CodeListToString(value); // still scrambled
        else if (name == QLatin1String("Length"))
            Length = static_cast<int>(OxXmlValue::ReadUInt(value));
        else if (name == QLatin1String("ChangePassword"))
            ChangePassword = OxXmlValue::ReadFlag(value);
    }
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxPasswordInfoCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxPasswordInfoCmd::ServerSideExecute()"));
    return ExecSuccess;
}

void OxPasswordInfoCmd::SetPassword(const QString& rPlain)
{
    Length = OxPasswordScrambler::TravellingLength(rPlain);
    Password = OxPasswordScrambler::Scramble(rPlain);
}

QString OxPasswordInfoCmd::GetPassword() const
{
    return OxPasswordScrambler::Unscramble(Password, Length);
}
