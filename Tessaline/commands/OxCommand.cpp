#include "OxCommand.h"

#include <QCoreApplication>

#include "OxXmlWriter.h"

namespace {

// Characters of reply text a thread keeps room for between replies: a
// configuration of a few dozen boxes.
constexpr qsizetype kKeptReplyCapacity = 1 << 20;

} // namespace

OxCommand::OxCommand() = default;

OxCommand::OxCommand(const OxCommand& rOther)
    : OxObject(rOther), eResult(rOther.eResult), ExecInfo(rOther.ExecInfo)
{
}

OxCommand& OxCommand::operator=(const OxCommand& rOther)
{
    if (this != &rOther) {
        pObject.reset();
        Modified = rOther.Modified;
        eResult = rOther.eResult;
        ExecInfo = rOther.ExecInfo;
    }
    return *this;
}

OxCommand::~OxCommand() = default;

bool OxCommand::IsCommand() const
{
    return true;
}

QTextStream& OxCommand::WriteXML(QTextStream& rStream)
{
    if (pObject)
        pObject->WriteXML(rStream);
    return rStream;
}

struct OxCommand::AttributeEntries
{
    static constexpr auto Entries = ResultAttributes<OxCommand>();
};

bool OxCommand::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxCommand::AttributeTable OxCommand::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

bool OxCommand::StartSubElement(const QString&, const QXmlAttributes&)
{
    return true;
}

OxObject* OxCommand::GetObject() const
{
    return pObject.get();
}

OxObject* OxCommand::SetObject(OxObject* pNewObject, bool bDeleteOld)
{
    if (pNewObject == pObject.get())
        return pNewObject;
    if (!bDeleteOld)
        (void)pObject.release(); // the caller keeps the previous object
    pObject.reset(pNewObject);
    return pNewObject;
}

OxObject* OxCommand::AttachObject(OxObject* pNewObject, bool bDeleteOld)
{
    return SetObject(pNewObject, bDeleteOld);
}

bool OxCommand::WriteReply(const std::function<bool(const QString&)>& rSend)
{
    // The reply is written into room that the thread keeps from one reply
    // to the next, so that a large reply (a configuration, the event log)
    // does not grow a new text step by step every time. The room is taken
    // out while in use: a reply written meanwhile starts with none.
    thread_local QString tReplyRoom;
    QString text = std::move(tReplyRoom);
    text.resize(0);
    {
        QTextStream stream(&text);
        WriteXML(stream);
    }
    const bool bSent = rSend(text);
    // The room of an unusually large reply is not kept.
    if (text.capacity() <= kKeptReplyCapacity)
        tReplyRoom = std::move(text);
    return bSent;
}

OxCommand::ExecResult OxCommand::GetResult() const
{
    return eResult;
}

QString OxCommand::GetExecInfo() const
{
    return ExecInfo;
}

void OxCommand::SetExecInfo(const QString& rExecInfo)
{
    ExecInfo = rExecInfo;
}

QTextStream& OxCommand::WriteResultAttributes(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    WriteResultAttributes(writer);
    return rStream;
}

OxXmlWriter& OxCommand::WriteResultAttributes(OxXmlWriter& rWriter)
{
    AttributeTable::Write<AttributeEntries::Entries>(rWriter, *this);
    return rWriter;
}

bool OxCommand::NeedsPassword() const
{
    return false;
}

OxCommand::ExecResult OxCommand::RefuseWithoutPassword(OxServerConnex*)
{
    SetExecInfo(QCoreApplication::translate("OxDaemon", "Restricted operation - a valid password must be supplied."));
    return ExecRestricted;
}
