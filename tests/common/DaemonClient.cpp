#include "DaemonClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTextStream>

#include "GiveUp.h"
#include "OxCommand.h"
#include "OxPasswordInfoCmd.h"

DaemonClient::DaemonClient()
{
    QObject::connect(&Reader, &OxXmlProcessor::SentenceReady,
                     [this](OxObject* pObject) { Received.emplace_back(pObject); });
}

DaemonClient::~DaemonClient() = default;

bool DaemonClient::Connect(quint16 uiPort, int timeoutMs)
{
    Socket.connectToHost(QHostAddress::LocalHost, uiPort);
    return Socket.waitForConnected(timeoutMs);
}

bool DaemonClient::ConnectFrom(quint16 uiPort, const QHostAddress& rLocal,
                               const QHostAddress& rServer, int timeoutMs)
{
    if (!Socket.bind(rLocal, 0))
        return false;
    Socket.connectToHost(rServer, uiPort);
    return Socket.waitForConnected(timeoutMs);
}

bool DaemonClient::IsConnected() const
{
    return Socket.state() == QAbstractSocket::ConnectedState;
}

QString DaemonClient::ErrorText() const
{
    return IsConnected() ? QStringLiteral("connected") : Socket.errorString();
}

QByteArray DaemonClient::WireText(OxObject& rObject)
{
    QString text;
    {
        QTextStream stream(&text);
        rObject.WriteXML(stream);
        stream << "\n";
    }
    return text.toUtf8();
}

bool DaemonClient::Send(OxObject& rObject)
{
    return SendText(WireText(rObject));
}

bool DaemonClient::SendText(const QByteArray& rText)
{
    if (!IsConnected())
        return false;
    Socket.write(rText);
    return Socket.waitForBytesWritten(GiveUpMs(5000)) || Socket.bytesToWrite() == 0;
}

std::unique_ptr<OxObject> DaemonClient::Next(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (Received.empty()) {
        if (Socket.bytesAvailable() > 0)
            Reader.ParseSocket(&Socket);
        if (!Received.empty())
            break;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || (!IsConnected() && Socket.bytesAvailable() == 0))
            return nullptr;
        Socket.waitForReadyRead(int(qMin<qint64>(left, 100)));
    }
    std::unique_ptr<OxObject> pObject = std::move(Received.front());
    Received.pop_front();
    return pObject;
}

bool DaemonClient::IsStatePush(const OxObject& rObject)
{
    // The daemon pushes the boxes' state to every client as a configuration
    // command that says nothing of what was done; its answer to one always
    // says what it did.
    const auto* pCommand = dynamic_cast<const OxCommand*>(&rObject);
    return rObject.GetType() == OxConfigCmdType && pCommand && pCommand->GetExecInfo().isEmpty();
}

std::unique_ptr<OxObject> DaemonClient::AskObject(OxObject& rRequest, int timeoutMs)
{
    return AskText(WireText(rRequest), rRequest.GetType(), timeoutMs);
}

std::unique_ptr<OxObject> DaemonClient::AskText(const QByteArray& rRequest, int replyType, int timeoutMs)
{
    if (!SendText(rRequest))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        std::unique_ptr<OxObject> pReply = Next(int(timeoutMs - timer.elapsed()));
        if (!pReply)
            return nullptr;
        if (pReply->GetType() == replyType && !IsStatePush(*pReply))
            return pReply;
    }
    return nullptr;
}

bool DaemonClient::Authorise(const QString& rPassword)
{
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    std::unique_ptr<OxPasswordInfoCmd> pReply = Ask(check);
    return pReply && pReply->GetResult() == OxCommand::ExecSuccess;
}

bool DaemonClient::WaitForClose(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (IsConnected() && timer.elapsed() < timeoutMs) {
        Socket.waitForReadyRead(PollStepMs);
        Socket.readAll();
    }
    return !IsConnected();
}
