#ifndef OXSERVERCONNEX_H
#define OXSERVERCONNEX_H

#include <QMutex>
#include <QString>
#include <QTcpSocket>

#include <memory>

class OxObject;
class OxXmlProcessor;

// The daemon's end of one client connection: reads sentences, executes every
// command that arrives and writes the answer back on the same connection.
// It carries the connection's password state.
class OxServerConnex : public QTcpSocket
{
    Q_OBJECT

public:
    // Bytes that may wait to be sent to one client. A client that leaves
    // more unread, or that sends a line or a sentence longer than the reader
    // takes, is disconnected; the others are served on.
    static constexpr qint64 MaxPendingOutput = 16 * 1024 * 1024;

    // Takes over the accepted socket descriptor.
    OxServerConnex(qintptr iSocket, int iConnexNumber);
    ~OxServerConnex() override;

    // Writes the text and one line end; false unless connected.
    virtual bool Send(const QString& rText);
    virtual bool IsAuthenticated() const;
    virtual void SetAuthenticated(bool bAuthenticated);
    virtual int GetConnexNumber() const;

public slots:
    virtual void SocketConnected();
    // The client closed the connection.
    virtual void SocketDisconnected();
    virtual void SocketDataReady();
    virtual void SocketReadError(int iCode);
    virtual void XMLSentenceReady(OxObject* pObject);
    virtual void XMLError(int iCode);

signals:
    void NewConnex();
    void DestroyConnex(OxServerConnex* pConnex);
    void ConnectionEstablished();
    void ConnectionClosed();
    // Declared for symmetry with the client side; sentences are handled here
    // and this is never emitted.
    void SentenceReady(OxObject* pObject);
    void Error(int iCode);

private slots:
    void SocketErrorOccurred(QAbstractSocket::SocketError eError);

private:
    // Cuts off a client that broke one of the bounds.
    void DropClient();

    int iConnexNumber;
    QMutex SendMutex;
    std::unique_ptr<OxXmlProcessor> pReader;
    bool bAuthenticated = false;
    bool bEnded = false;
};

#endif
