/*
 * Gives the mount-drive command its type, its XML form and its server step. A compile-time
 * attribute table lists the three members plus the result attributes. WriteXML and ReadAttributes
 * both walk that one table, so a new field needs only a new entry there. The command is written as
 * one self-closing element. Its server step only records its own name as exec info and reports
 * success.
 */
#include "OxMountDriveCmd.h"

#include "OxXmlWriter.h"

OxMountDriveCmd::~OxMountDriveCmd() = default;

int OxMountDriveCmd::GetType() const
{
    return OxMountDriveCmdType;
}

QString OxMountDriveCmd::GetClassName() const
{
    return QStringLiteral("OxMountDriveCmd");
}

struct OxMountDriveCmd::AttributeEntries
{
    using T = OxAttributeTable<OxMountDriveCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::Flag, &OxMountDriveCmd::MountDrive>(u"MountDrive"),
        T::Member<K::CodeList, &OxMountDriveCmd::BoxSerialNumber>(u"BoxSerialNumber"),
        T::Member<K::Int, &OxMountDriveCmd::DriveID>(u"DriveID"),
    };
    // The command's own three entries come ahead of the result attributes in the joined table.
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxMountDriveCmd>());
};

QTextStream& OxMountDriveCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxMountDriveCmd ");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxMountDriveCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    // Returns true whatever the attributes hold.
    return true;
}

OxMountDriveCmd::AttributeTable OxMountDriveCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxMountDriveCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxMountDriveCmd::ServerSideExecute()"));
    return ExecSuccess;
}

bool OxMountDriveCmd::NeedsPassword() const
{
    return true;
}
