#ifndef SCRIPTEDSERVER_H
#define SCRIPTEDSERVER_H

// A stand-in for the daemon on 127.0.0.1 that a test drives by hand: it
// serves one client at a time (the newest), reads what the client sends as objects, and
// sends whatever the test gives it, answers and pushes alike. It can also
// drop the client or stop listening, as a daemon that goes away does.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

#include "GiveUp.h"
#include "OxCommand.h"

class OxXmlProcessor;

// A command as the daemon sends it back: the result code and text set.
template <class T>
class ReplyOf : public T
{
public:
    explicit ReplyOf(OxCommand::ExecResult eResult = OxCommand::ExecSuccess,
                     const QString& rInfo = QString())
    {
        this->eResult = eResult;
        this->SetExecInfo(rInfo);
    }
};

class ScriptedServer : public QObject
{
    Q_OBJECT

public:
    // Called for every command that arrives, after it was recorded.
    using Responder = std::function<void(ScriptedServer& rServer, OxCommand& rCommand)>;

    explicit ScriptedServer(QObject* pParent = nullptr);
    ~ScriptedServer() override;

    // Listens on 127.0.0.1 at uiPort (0: a free port).
    bool Listen(quint16 uiPort = 0);
    quint16 Port() const;
    // No new clients are accepted; the port refuses them.
    void StopListening();

    bool HasClient() const;
    bool WaitForClient(int iMilliseconds = GiveUpMs(5000));
    // Closes the client's connection from this side, in order or (as a
    // killed process does) with a reset.
    void DropClient();
    void AbortClient();
    bool WaitForClientGone(int iMilliseconds = GiveUpMs(5000));
    // The client's socket descriptor (-1 without a client), for a test that
    // writes to it from a thread of its own (SentenceFlood).
    qintptr ClientDescriptor() const;
    // Waits until everything sent to the client has left this side.
    bool WaitForBytesWritten(int iMilliseconds = GiveUpMs(5000));

    // The objects received so far, in order (they stay the server's).
    int ReceivedCount() const { return static_cast<int>(Received.size()); }
    OxObject* ReceivedAt(int index) const;
    QList<int> ReceivedTypes() const;
    // How many commands of that type arrived.
    int CountOf(int type) const;
    // The last command of that type, or null.
    OxCommand* LastOf(int type) const;
    bool WaitForCount(int type, int count, int iMilliseconds = GiveUpMs(5000));
    void ClearReceived();

    // Writes the object as the daemon does: its XML and one more line end.
    void Send(OxObject& rObject);
    void SendRaw(const QByteArray& rBytes);

    void SetResponder(Responder responder) { Respond = std::move(responder); }

signals:
    void CommandReceived(int type);

private slots:
    void Accept();
    void ReadClient();
    void Sentence(OxObject* pObject);
    void ClientGone();

private:
    QTcpServer Server;
    QPointer<QTcpSocket> pClient;
    std::unique_ptr<OxXmlProcessor> pReader;
    std::vector<std::unique_ptr<OxObject>> Received;
    Responder Respond;
};

#endif
