/*
 * Base for commands that travel as XML between client and server. SendTo hands the command to a
 * client connection; on the server, ExecuteAndReply runs the subclass's ServerSideExecute, stores
 * its result and sends the command back as XML. The result code and the ExecInfo text travel as
 * attributes, written through WriteResultAttributes and read through ReadAttributes. A command may
 * own one attached object, which the base WriteXML writes in its place.
 */
#include "OxCommand.h"

#include "OxClientConnex.h"
#include "OxCodeList.h"
#include "OxServerConnex.h"
#include "OxXmlValue.h"

OxCommand::OxCommand() = default;

// The attached object is not copied; the copy starts with none.
OxCommand::OxCommand(const OxCommand& rOther)
    : OxObject(rOther), eResult(rOther.eResult), ExecInfo(rOther.ExecInfo)
{
}

OxCommand& OxCommand::operator=(const OxCommand& rOther)
{
    // Assignment deletes this command's own attached object and takes none from the other; of the
    // base state, only the Modified flag is copied.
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

bool OxCommand::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        if (name == QLatin1String("eResult"))
            eResult = static_cast<ExecResult>(OxXmlValue::ReadUInt(rAttributes.value(i)));
        else if (name == QLatin1String("ExecInfo"))
            ExecInfo = CodeListToString(rAttributes.value(i));
    }
    return true;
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
    // Passing the object already held does nothing, so it is never deleted while still in use;
    // with bDeleteOld false, the previous object is released to the caller instead of deleted.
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

bool OxCommand::SendTo(OxClientConnex* pConnection)
{
    if (!pConnection)
        return false;
    return pConnection->SendObject(this);
}

bool OxCommand::ExecuteAndReply(OxServerConnex* pConnection)
{
    if (!pConnection)
        return false;
    eResult = ServerSideExecute(pConnection);
    QString text;
    {
        QTextStream stream(&text);
        WriteXML(stream);
    }
    return pConnection->Send(text);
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
    rStream << OxXmlValue::Attribute("eResult", static_cast<qulonglong>(eResult))
            << OxXmlValue::Attribute("ExecInfo", StringToCodeList(ExecInfo));
    return rStream;
}
