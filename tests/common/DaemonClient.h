#ifndef DAEMONCLIENT_H
#define DAEMONCLIENT_H

// A blocking client of a daemon on 127.0.0.1, for end-to-end tests: sends
// objects as the manager does and reads what comes back through the
// system's XML reader.
//
//   DaemonClient client;
//   QVERIFY(client.Connect(daemon.Port()));
//   QVERIFY(client.Authorise(QStringLiteral("admin")));
//   OxConfigCmd read;
//   std::unique_ptr<OxConfigCmd> reply = client.Ask(read);

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <deque>
#include <memory>

#include "GiveUp.h"
#include "OxObject.h"
#include "OxXmlProcessor.h"

class DaemonClient
{
public:
    DaemonClient();
    ~DaemonClient();
    DaemonClient(const DaemonClient&) = delete;
    DaemonClient& operator=(const DaemonClient&) = delete;

    // The object as the manager puts it on the wire: its XML and a line end.
    static QByteArray WireText(OxObject& rObject);

    bool Connect(quint16 uiPort, int timeoutMs = GiveUpMs(5000));
    // Connects from rLocal to rServer, so that the daemon sees the client
    // at another address of this machine.
    bool ConnectFrom(quint16 uiPort, const QHostAddress& rLocal, const QHostAddress& rServer,
                     int timeoutMs = GiveUpMs(5000));
    // Writes the object and one line end, as the manager does.
    bool Send(OxObject& rObject);
    bool SendText(const QByteArray& rText);
    // How long a reply is waited for before the test gives up: a give-up
    // time, never a bound a test asserts, so long enough for a busy machine
    // and scaled for the sanitizer builds, where the daemon runs several
    // times slower.
    static constexpr int kReplyGiveUpMs = 30000 * QUENVAR_TEST_TIME_SCALE;
    // The next object that arrives (an answer or a push); null when none
    // came within the time or the connection ended.
    std::unique_ptr<OxObject> Next(int timeoutMs = kReplyGiveUpMs);
    // Sends the request and returns the first object of the same type that
    // comes back (objects of other types, and pushes of the boxes' state,
    // are dropped).
    template <typename T>
    std::unique_ptr<T> Ask(T& rRequest, int timeoutMs = kReplyGiveUpMs)
    {
        std::unique_ptr<OxObject> pReply = AskObject(rRequest, timeoutMs);
        return std::unique_ptr<T>(dynamic_cast<T*>(pReply.release()));
    }
    std::unique_ptr<OxObject> AskObject(OxObject& rRequest, int timeoutMs = kReplyGiveUpMs);
    // The same for a request written as wire text: the first object of the
    // type that comes back.
    std::unique_ptr<OxObject> AskText(const QByteArray& rRequest, int replyType, int timeoutMs = kReplyGiveUpMs);
    // Whether the object is a push of the boxes' state rather than an answer.
    static bool IsStatePush(const OxObject& rObject);
    // A password check on this connection; true when the daemon accepted it.
    bool Authorise(const QString& rPassword);
    // Waits for the daemon to close the connection; true when it did.
    bool WaitForClose(int timeoutMs = GiveUpMs(10000));
    bool IsConnected() const;
    // Why the connection is no longer connected, as the socket says it
    // ("connected" while it is).
    QString ErrorText() const;

private:
    QTcpSocket Socket;
    OxXmlProcessor Reader;
    std::deque<std::unique_ptr<OxObject>> Received;
};

#endif
