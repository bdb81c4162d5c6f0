/*
 * A command carrying only a mail server name, written as one self-closing element with that name
 * as a code list followed by the result attributes. On the server an empty name is answered with
 * DefaultServer, and a given name is printed to standard output.
 */
#include "OxEmailStatusCmd.h"

#include "OxCodeList.h"
#include "OxXmlValue.h"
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

QTextStream& OxEmailStatusCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxEmailStatusCmd").CodeListAttribute(u"SMTP_Server", SMTP_Server);
    WriteResultAttributes(writer).Markup(u"/>\n");
    return rStream;
}

bool OxEmailStatusCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        if (rAttributes.qName(i) == QLatin1String("SMTP_Server"))
            SMTP_Server = CodeListToString(rAttributes.value(i));
    }
    // OxCommand reads eResult and ExecInfo from the same attributes.
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxEmailStatusCmd::ServerSideExecute(OxServerConnex*)
{
    if (SMTP_Server.isEmpty()) {
        SMTP_Server = QString::fromLatin1(DefaultServer);
    } else {
        QTextStream out(stdout);
        out << "OxEmailStatusCmd: server " << SMTP_Server << '\n';
        out.flush();
    }
    // Both branches report success with the same info text.
    SetExecInfo(QStringLiteral("OxEmailStatusCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
