/*
 * Carries a request to rebuild one drive of one box as a single self-closing XML element. Its
 * attributes come from one table: the command's own three fields, then the shared result
 * attributes. Writing, reading and Attributes() all walk that same table. Executing it only
 * records an exec info and reports success.
 */
#include "OxRebuildDriveCmd.h"

#include "OxXmlWriter.h"

OxRebuildDriveCmd::~OxRebuildDriveCmd() = default;

int OxRebuildDriveCmd::GetType() const
{
    return OxRebuildDriveCmdType;
}

QString OxRebuildDriveCmd::GetClassName() const
{
    return QStringLiteral("OxRebuildDriveCmd");
}

// Because one table serves writing and reading, an attribute added to Own is both written and read
// in the same order.
struct OxRebuildDriveCmd::AttributeEntries
{
    using T = OxAttributeTable<OxRebuildDriveCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::Flag, &OxRebuildDriveCmd::RebuildConfirm>(u"RebuildConfirm"),
        T::Member<K::CodeList, &OxRebuildDriveCmd::BoxSerialNumber>(u"BoxSerialNumber"),
        T::Member<K::Int, &OxRebuildDriveCmd::DriveID>(u"DriveID"),
    };
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxRebuildDriveCmd>());
};

QTextStream& OxRebuildDriveCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxRebuildDriveCmd ");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxRebuildDriveCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    // Returns true whatever the attributes held; the table's entries alone decide what each field
    // receives.
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxRebuildDriveCmd::AttributeTable OxRebuildDriveCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxRebuildDriveCmd::ServerSideExecute(OxServerConnex*)
{
    // No drive, box or partition is touched here; the call always reports success.
    SetExecInfo(QStringLiteral("OxRebuildDriveCmd::ServerSideExecute()"));
    return ExecSuccess;
}

bool OxRebuildDriveCmd::NeedsPassword() const
{
    return true;
}
