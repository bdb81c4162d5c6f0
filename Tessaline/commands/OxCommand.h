#ifndef OXCOMMAND_H
#define OXCOMMAND_H

#include "OxAttributeTable.h"
#include "OxObject.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

class OxXmlWriter;
class OxServerConnex;

// A request or reply between the manager and the daemon. It travels as one
// XML element and may carry one object (a system, a box, an event log) in
// either direction, plus the outcome of its execution.
class OxCommand : public OxObject
{
public:
    // Outcome of an execution as it travels in eResult; 1 is never produced.
    enum ExecResult : quint32 {
        ExecSuccess = 0,
        ExecRestricted = 2,
        ExecMissingObject = 3,
        ExecInvalidInput = 4,
        ExecChecksumError = 5,
        ExecFailed = 6
    };

    enum RebuildPolicy : quint32 {
        ManualRebuild = 0,
        ImmediateRebuild = 1,
        RebuildOnlyIfNeeded = 2
    };

    OxCommand();
    // Copies the result fields; the copy carries no object.
    OxCommand(const OxCommand& rOther);
    // Drops (deletes) the own object and copies the result fields.
    OxCommand& operator=(const OxCommand& rOther);
    ~OxCommand() override;

    bool IsCommand() const override;
    // Writes only the attached object; each command writes its own element
    // around it.
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxCommand>;
    // The result attributes alone, as a command without attributes of its
    // own writes and reads them.
    static AttributeTable Attributes();
    // Child elements that are not objects are ignored.
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;

    virtual OxObject* GetObject() const;
    // Makes pObject (which may be null) the attached object, owned by the
    // command. With bDeleteOld the previous object is deleted unless it is
    // pObject itself; without it the caller stays responsible for it.
    virtual OxObject* SetObject(OxObject* pObject, bool bDeleteOld);
    virtual OxObject* AttachObject(OxObject* pObject, bool bDeleteOld);
    // Sends the command on the manager's connection; the command stays the
    // caller's. A template over the connection, so that the commands need
    // nothing of the transport that carries them.
    template <class ClientConnection>
    bool SendTo(ClientConnection* pConnection)
    {
        return pConnection && pConnection->SendObject(this);
    }
    bool SendTo(std::nullptr_t) { return false; }
    // Executes the command for the client on pConnection and writes it back
    // there with its result; false for a null or unconnected connection.
    // This is the one place where a command that needs the password is
    // refused to a connection that has not given it, so that no command,
    // old or new, can forget to ask.
    template <class ServerConnection>
    bool ExecuteAndReply(ServerConnection* pConnection)
    {
        if (!pConnection)
            return false;
        eResult = NeedsPassword() && pConnection->IsPasswordGuarded() && !pConnection->IsAuthenticated()
                      ? RefuseWithoutPassword(pConnection)
                      : ServerSideExecute(pConnection);
        return WriteReply([pConnection](const QString& rText) { return pConnection->Send(rText); });
    }
    bool ExecuteAndReply(std::nullptr_t) { return false; }
    virtual ExecResult GetResult() const;
    virtual QString GetExecInfo() const;
    virtual void SetExecInfo(const QString& rExecInfo);
    virtual ExecResult ServerSideExecute(OxServerConnex* pConnection) = 0;
    // Whether the daemon carries the request out only for a connection that
    // has given the password: what changes the boxes, the daemon's settings
    // or where its mail goes, what reads or writes chip memory, and what
    // stops the daemon. The one answer to that question: the daemon refuses
    // by it, the manager asks for the password by it, and the tables of the
    // README and the manual page say what it says. False here.
    virtual bool NeedsPassword() const;
    // The answer to a connection without the password for a command that
    // needs it: ExecRestricted with the reason. A command whose refusal
    // says more, drops what it carried or is put on record overrides it.
    virtual ExecResult RefuseWithoutPassword(OxServerConnex* pConnection);
    virtual QTextStream& WriteResultAttributes(QTextStream& rStream);
    // The same into an element being written.
    OxXmlWriter& WriteResultAttributes(OxXmlWriter& rWriter);

protected:
    // eResult and ExecInfo, which every command's start tag carries, as
    // entries of the command's own attribute table.
    template <class Command>
    static constexpr std::array<typename OxAttributeTable<Command>::Entry, 2> ResultAttributes()
    {
        using T = OxAttributeTable<Command>;
        using K = OxAttributeKind;
        return {T::template Member<K::UInt, &OxCommand::eResult>(u"eResult"),
                T::template Member<K::CodeList, &OxCommand::ExecInfo>(u"ExecInfo")};
    }

    std::unique_ptr<OxObject> pObject;
    ExecResult eResult = ExecSuccess;
    QString ExecInfo;

private:
    // Writes the command with its result and hands the text to rSend.
    bool WriteReply(const std::function<bool(const QString&)>& rSend);

    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
