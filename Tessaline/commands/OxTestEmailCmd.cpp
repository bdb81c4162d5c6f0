/*
 * Carries e-mail settings for a test mail in one self-closing element. The settings attributes
 * come first in its attribute table, then the result attributes. Writing, reading and Attributes()
 * all walk that table. Execution only prints the described settings to standard output and
 * succeeds; running it needs the password.
 */
#include "OxTestEmailCmd.h"
#include "OxXmlWriter.h"

OxTestEmailCmd::~OxTestEmailCmd() = default;

int OxTestEmailCmd::GetType() const
{
    return OxTestEmailCmdType;
}

QString OxTestEmailCmd::GetClassName() const
{
    return QStringLiteral("OxTestEmailCmd");
}

struct OxTestEmailCmd::AttributeEntries
{
    using T = OxAttributeTable<OxTestEmailCmd>;
    // This command adds no attributes of its own: the table is the inherited settings followed by
    // the result attributes.
    static constexpr auto Entries =
        T::Join(SettingsAttributes<OxTestEmailCmd>(), ResultAttributes<OxTestEmailCmd>());
};

QTextStream& OxTestEmailCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxTestEmailCmd");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxTestEmailCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxTestEmailCmd::AttributeTable OxTestEmailCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxTestEmailCmd::ServerSideExecute(OxServerConnex*)
{
    QTextStream out(stdout);
    out << "OxTestEmailCmd: " << DescribeSettings() << '\n';
    // Flushed here, because the stream is local and the line should appear before the result is
    // returned.
    out.flush();
    SetExecInfo(QStringLiteral("OxTestEmailCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}

bool OxTestEmailCmd::NeedsPassword() const
{
    return true;
}
