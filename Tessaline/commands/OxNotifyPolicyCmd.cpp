/*
 * Serializes and executes the command that reads or stores the rebuild policy and the notification
 * program. Unlike the self-closing commands, it writes a start tag with its attributes, then lets
 * the base command write its content, then closes the element, so the base part sits between the
 * tags. The server step sets the program path, records its name and reports success. A password is
 * needed only when Install is set.
 */
#include "OxNotifyPolicyCmd.h"

#include "OxXmlWriter.h"

OxNotifyPolicyCmd::~OxNotifyPolicyCmd() = default;

int OxNotifyPolicyCmd::GetType() const
{
    return OxNotifyPolicyCmdType;
}

QString OxNotifyPolicyCmd::GetClassName() const
{
    return QStringLiteral("OxNotifyPolicyCmd");
}

struct OxNotifyPolicyCmd::AttributeEntries
{
    using T = OxAttributeTable<OxNotifyPolicyCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::Flag, &OxNotifyPolicyCmd::Install>(u"Install"),
        T::Member<K::UInt, &OxNotifyPolicyCmd::eRebuildPolicy>(u"RebuildPolicy"),
        T::Member<K::CodeList, &OxNotifyPolicyCmd::NotificationProgram>(u"NotificationProgram"),
    };
    // Here the result attributes come first and the command's own three follow.
    static constexpr auto Entries = T::Join(ResultAttributes<OxNotifyPolicyCmd>(), Own);
};

QTextStream& OxNotifyPolicyCmd::WriteXML(QTextStream& rStream)
{
    {
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxNotifyPolicyCmd");
        AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
        writer.Markup(u">\n");
    }
    OxCommand::WriteXML(rStream);
    rStream << "</OxNotifyPolicyCmd>\n";
    return rStream;
}

bool OxNotifyPolicyCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxNotifyPolicyCmd::AttributeTable OxNotifyPolicyCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxNotifyPolicyCmd::ServerSideExecute(OxServerConnex*)
{
    // Replaces whatever program the request carried, so the reply reports this path whether
    // Install was set or not.
    NotificationProgram = QStringLiteral("/path/to/notification/program");
    SetExecInfo(QStringLiteral("OxNotifyPolicyCmd::ServerSideExecute()"));
    return ExecSuccess;
}

bool OxNotifyPolicyCmd::NeedsPassword() const
{
    return Install;
}
