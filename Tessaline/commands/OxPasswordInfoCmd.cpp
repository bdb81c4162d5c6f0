/*
 * Serializes the password command and converts its password between plain and scrambled form.
 * SetPassword stores Password and Length together and GetPassword reads them back together, so
 * neither should be set on its own. The attribute table carries the scrambled form and its length.
 * RetryAfter is handled by hand outside the table so it can be left out when zero. The server step
 * only records its name and reports success.
 */
#include "OxPasswordInfoCmd.h"

#include "OxPasswordScrambler.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

OxPasswordInfoCmd& OxPasswordInfoCmd::operator=(const OxPasswordInfoCmd& rOther)
{
    if (this != &rOther) {
        // Rebuilds the scrambled form from the plain password instead of copying Password and
        // Length. From a source with no 256-character form, the target gets Length 0 and a form
        // made only of filler.
        OxCommand::operator=(rOther);
        ChangePassword = rOther.ChangePassword;
        uiRetryAfter = rOther.uiRetryAfter;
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

struct OxPasswordInfoCmd::AttributeEntries
{
    using T = OxAttributeTable<OxPasswordInfoCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        // The scrambled form, kept scrambled.
        T::Member<K::CodeList, &OxPasswordInfoCmd::Password>(u"Password"),
        T::Member<K::UInt, &OxPasswordInfoCmd::Length>(u"Length"),
        T::Member<K::Flag, &OxPasswordInfoCmd::ChangePassword>(u"ChangePassword"),
    };
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxPasswordInfoCmd>());
};

QTextStream& OxPasswordInfoCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxPasswordInfoCmd ");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    // Written outside the table and only when positive, so a zero never appears on the wire.
    if (uiRetryAfter > 0)
        writer.UnsignedAttribute(u"RetryAfter", uiRetryAfter);
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxPasswordInfoCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    // index returns -1 when the attribute is absent, and then uiRetryAfter keeps whatever value it
    // had before the read.
    const int index = rAttributes.index(QStringLiteral("RetryAfter"));
    if (index >= 0)
        uiRetryAfter = OxXmlValue::ReadUInt(rAttributes.value(index));
    return true;
}

OxPasswordInfoCmd::AttributeTable OxPasswordInfoCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxPasswordInfoCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxPasswordInfoCmd::ServerSideExecute()"));
    return ExecSuccess;
}

void OxPasswordInfoCmd::SetPassword(const QString& rPlain)
{
    // Length is taken before scrambling and kept beside the form: a 20-character password gives
    // Length 16 and a form that holds its first 16 characters.
    Length = OxPasswordScrambler::TravellingLength(rPlain);
    Password = OxPasswordScrambler::Scramble(rPlain);
}

QString OxPasswordInfoCmd::GetPassword() const
{
    // Length tells Unscramble where the password ends and the filler begins.
    return OxPasswordScrambler::Unscramble(Password, Length);
}

bool OxPasswordInfoCmd::NeedsPassword() const
{
    return ChangePassword;
}
