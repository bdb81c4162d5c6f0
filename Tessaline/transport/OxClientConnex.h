#ifndef OXCLIENTCONNEX_H
#define OXCLIENTCONNEX_H

#include <QAbstractSocket>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

#include "OxSentenceDrain.h"

class QTcpSocket;
class OxObject;
class OxXmlProcessor;

// The manager's end of the TCP connection to the daemon: writes objects as
// XML sentences and hands every complete object that arrives to its owner.
class OxClientConnex : public QObject
{
    Q_OBJECT

public:
    // Codes passed on by Error(int). One signal carries socket, connection
    // and reader codes, so the values overlap.
    enum SocketErrorCode {
        ErrConnectionRefused = 0,
        ErrHostNotFound = 1,
        ErrSocketRead = 2
    };

    explicit OxClientConnex(QObject* pParent = nullptr, const char* pName = nullptr);
    ~OxClientConnex() override;

    // Starts connecting; false when a socket already exists (connected or
    // not). The outcome arrives as ConnectionEstablished or Error.
    virtual bool ConnectToHost(const QString& rHost, quint16 uiPort);
    // Closes the connection from this side; ConnectionClosed(false) follows
    // once the socket has written what it still holds.
    virtual void Close();
    virtual QTcpSocket* GetSocket() const;
    virtual bool SendObjectRef(OxObject& rObject);
    virtual bool SendObjectChecked(OxObject* pObject);

    // The wire form of an object: its XML text, which ends with a line end,
    // and one more line end.
    static QByteArray SentenceOf(OxObject& rObject);

    // Maps a socket error to the code passed on by Error(int); -1 for the
    // peer's orderly close, which is reported as a close and not an error.
    static int SocketErrorToCode(QAbstractSocket::SocketError eError);

public slots:
    virtual void SocketConnected();
    virtual void ClientConnectionClosed();
    virtual void ServerConnectionClosed();
    virtual void SocketReadyToRead();
    virtual void SocketError(int iCode);
    virtual void XMLSentenceReady(OxObject* pObject);
    virtual void XMLError(int iCode);

public:
    // Writes the object's XML followed by one line end; false (and nothing
    // written) unless the socket is connected.
    virtual bool SendObject(OxObject* pObject);
    virtual bool SendObjectChecked2(OxObject* pObject);

signals:
    void ConnectionEstablished();
    // bByServer is false when this side closed the connection, true when the
    // daemon did.
    void ConnectionClosed(bool bByServer);
    // The receiver takes the object over.
    void SentenceReady(OxObject* pObject);
    void Error(int iCode);

private slots:
    void SocketDisconnected();
    void SocketErrorOccurred(QAbstractSocket::SocketError eError);

private:
    // Forgets the socket and the reader; both are deleted once control is
    // back in the event loop, since this may run inside their own signals.
    void DropSocket();

    QMutex SendMutex;
    QTcpSocket* pSocket = nullptr;
    std::unique_ptr<OxXmlProcessor> pReader;
    OxSentenceDrain Drain;
    // Qt reports one disconnected() for both directions; this remembers that
    // the close was asked for here.
    bool bClosingHere = false;
};

#endif
