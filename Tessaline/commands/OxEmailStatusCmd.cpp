/*
 * Carries one mail's outcome as a self-closing element that holds the server and the shared result
 * attributes. A single attribute table joins the two and drives both writing and reading. The
 * default execution only fills in or echoes the server.
 */
#include "OxEmailStatusCmd.h"

#include "OxXmlWriter.h"

const char* const OxEmailStatusCmd::DefaultServer = "mail.example.org";

OxEmailStatusCmd::~OxEmailStatusCmd() = default;

int OxEmailStatusCmd::GetType() const
{
    return OxEmailStatusCmdType;
}

QString OxEmailStatusCmd::GetClassName() const
{
    return QStringLiteral("OxEmailStatusCmd");
}

struct OxEmailStatusCmd::AttributeEntries
{
    using T = OxAttributeTable<OxEmailStatusCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::CodeList, &OxEmailStatusCmd::SMTP_Server>(u"SMTP_Server"),
    };
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxEmailStatusCmd>());
};

QTextStream& OxEmailStatusCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxEmailStatusCmd");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    // The element is self-closing because nothing is attached.
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxEmailStatusCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxEmailStatusCmd::AttributeTable OxEmailStatusCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxEmailStatusCmd::ServerSideExecute(OxServerConnex*)
{
    // An empty server is replaced by DefaultServer, so the reply always names one. A given server
    // is only printed to stdout.
    if (SMTP_Server.isEmpty()) {
        SMTP_Server = QString::fromLatin1(DefaultServer);
    } else {
        QTextStream out(stdout);
        out << "OxEmailStatusCmd: server " << SMTP_Server << '\n';
        out.flush();
    }
    SetExecInfo(QStringLiteral("OxEmailStatusCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
