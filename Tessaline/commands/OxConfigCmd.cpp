/*
 * Implements a command that carries a configuration. Its start tag holds the result attributes and
 * RebuildPolicy from one table, plus two code-list texts that are written only when they are set,
 * and the attached object sits between the start and end tags. On the daemon it answers with a new
 * system, with a clone of the system it carried, or with a new system holding a clone of the box
 * it carried, each marked unmodified. Only a request that carries a system or a box needs the
 * password.
 */
#include "OxConfigCmd.h"

#include "OxBox.h"
#include "OxCodeList.h"
#include "OxObjectFactory.h"
#include "OxSystem.h"
#include "OxXmlWriter.h"

OxConfigCmd::~OxConfigCmd() = default;

int OxConfigCmd::GetType() const
{
    return OxConfigCmdType;
}

QString OxConfigCmd::GetClassName() const
{
    return QStringLiteral("OxConfigCmd");
}

struct OxConfigCmd::AttributeEntries
{
    using T = OxAttributeTable<OxConfigCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::UInt, &OxConfigCmd::eRebuildPolicy>(u"RebuildPolicy"),
    };
    // With the joined table, one Read and one Write cover eResult, ExecInfo and RebuildPolicy
    // together.
    static constexpr auto Entries = T::Join(ResultAttributes<OxConfigCmd>(), Own);
};

QTextStream& OxConfigCmd::WriteXML(QTextStream& rStream)
{
    // The start tag's writer has flushed by the time this call returns, so the object's XML
    // follows the tag in the right order.
    WriteStartTag(rStream);
    OxCommand::WriteXML(rStream);
    WriteEndTag(rStream);
    return rStream;
}

void OxConfigCmd::WriteStartTag(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxConfigCmd");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    // Empty texts are not written, and ReadAttributes leaves a field as it is when its attribute
    // is absent, so an empty text and a missing attribute mean the same.
    if (!EventsNotRecorded.isEmpty())
        writer.CodeListAttribute(u"EventsNotRecorded", EventsNotRecorded);
    if (!SettingsProblem.isEmpty())
        writer.CodeListAttribute(u"SettingsProblem", SettingsProblem);
    writer.Markup(u">\n");
}

void OxConfigCmd::WriteEndTag(QTextStream& rStream)
{
    rStream << "</OxConfigCmd>\n";
}

bool OxConfigCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    const int index = rAttributes.index(QStringLiteral("EventsNotRecorded"));
    if (index >= 0)
        EventsNotRecorded = CodeListToString(rAttributes.value(index));
    const int settings = rAttributes.index(QStringLiteral("SettingsProblem"));
    if (settings >= 0)
        SettingsProblem = CodeListToString(rAttributes.value(settings));
    return true;
}

OxConfigCmd::AttributeTable OxConfigCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxConfigCmd::ServerSideExecute(OxServerConnex*)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxObject* pAttached = GetObject();
    if (!pAttached) {
        OxSystem* pSystem = pFactory->CreateSystem(nullptr);
        // The new system is cleared so that the reply does not report it as modified.
        pSystem->SetModified(false);
        SetObject(pSystem, true);
    } else if (pAttached->GetType() == OxSystemType) {
        OxSystem* pClone = static_cast<OxSystem*>(pAttached)->Clone();
        pClone->SetModified(false);
        // This deletes the received system; pAttached must not be used after this point.
        SetObject(pClone, true);
        QTextStream out(stdout);
        out << "OxConfigCmd::ServerSideExecute() ->\n";
        pClone->WriteXML(out);
        out.flush();
    } else if (pAttached->GetType() == OxBoxType) {
        OxBox* pClone = static_cast<OxBox*>(pAttached)->Clone();
        pClone->SetModified(false);
        pClone->SetConfigChanged();
        OxSystem* pSystem = pFactory->CreateSystem(nullptr);
        pSystem->AddBox(pClone);
        // This deletes the received box and replaces it with the wrapping system.
        SetObject(pSystem, true);
    } else {
        SetExecInfo(QStringLiteral("System or box object expected"));
        // Any other object stays attached and goes back with the reply.
        return ExecInvalidInput;
    }
    SetExecInfo(QStringLiteral("OxConfigCmd::ServerSideExecute()"));
    return ExecSuccess;
}

bool OxConfigCmd::NeedsPassword() const
{
    const OxObject* pAttached = GetObject();
    // A request with no object, or with any other type of object, is executed for every
    // connection.
    return pAttached && (pAttached->GetType() == OxSystemType || pAttached->GetType() == OxBoxType);
}
