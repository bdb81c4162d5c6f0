#ifndef OXSERVERCONNEX_H
#define OXSERVERCONNEX_H

#include <QBuffer>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <memory>

#include "OxSentenceDrain.h"
#include "OxSocketWriter.h"

class OxCommand;
class OxConnexBudget;
class OxObject;
class OxServerTurns;
class OxXmlProcessor;

// The daemon's end of one client connection: reads sentences, executes every
// command that arrives and writes the answer back on the same connection.
// It carries the connection's password state.
//
// What one client can make the daemon hold is bounded: a line or a sentence
// longer than the reader takes, a sentence left unfinished for longer than
// the sentence time limit, or more than MaxPendingOutput bytes left unread
// cut the client off. Requests are answered only while the client reads its
// answers (back-pressure), so a client that reads is never cut off. What
// all connections hold together is charged to the server's budget.
//
// Requests are not run as they are read: they wait on the connection for
// its turn (OxServerTurns), so that a client with many queued requests
// cannot keep the others waiting. A request may also answer later (its
// work runs on another thread, or after a delay); the connection's later
// requests wait behind it, so answers always come in the order of the
// requests.
class OxServerConnex : public QTcpSocket
{
    Q_OBJECT

public:
    // Bytes that may wait to be sent to a client that does not read them.
    static constexpr qint64 MaxPendingOutput = 16 * 1024 * 1024;
    // Requests are read and answered only while fewer unsent bytes than
    // this wait; the client's further requests wait in the kernel meanwhile.
    static constexpr qint64 OutputHighWater = 256 * 1024;
    // Memory charged per byte of a sentence left unfinished: a bound on
    // what the reader may hold for it (its text as UTF-16 in buffers that
    // grow by doubling and leave freed room behind in the heap, and the
    // objects made of it so far), whatever it holds in fact.
    static constexpr qint64 HeldInputWeight = 6;
    // Memory charged for each request waiting for its turn, beyond its text.
    static constexpr qint64 WaitingRequestCost = 1024;
    // Text taken since the last sentence that is not yet counted as an
    // unfinished sentence (the empty lines between sentences).
    static constexpr qint64 SentenceSlack = 64 * 1024;
    static constexpr int DefaultSentenceTimeLimit = 120 * 1000;
    // What is read from the kernel ahead of the reader, and so the most one
    // pass of the reader takes while other clients wait for their turn. A
    // longer line gets room up to the longest line the reader takes.
    static constexpr qint64 ReadAhead = 64 * 1024;

    // Takes over the accepted socket descriptor. pBudget, when given, is
    // charged with what the connection holds and must outlive its use by
    // this connection (the server's budget).
    OxServerConnex(qintptr iSocket, int iConnexNumber, OxConnexBudget* pBudget = nullptr,
                   OxServerTurns* pTurns = nullptr);
    ~OxServerConnex() override;

    // The peer's address of an accepted socket, an IPv4 address given in
    // IPv6 form turned back into IPv4; null when it cannot be read.
    static QHostAddress PeerAddressOf(qintptr iSocket);
    // The client's address, as PeerAddressOf gave it.
    QHostAddress GetPeerAddress() const { return PeerAddress; }
    // The client's port and this end's address and port, as they were when
    // the connection was accepted (they stay known after the client has
    // stopped sending); 0 and null when they could not be read.
    quint16 GetPeerPort() const { return uiPeerPort; }
    QHostAddress GetLocalAddress() const { return LocalAddress; }
    quint16 GetLocalPort() const { return uiLocalPort; }
    // True once an answer to one of the client's requests was written.
    bool HasAnswered() const { return bAnswered; }
    // True once the client sent a whole request (answered or not).
    bool HasAsked() const { return bAsked; }
    // When the client last sent a whole request (or connected), in the
    // milliseconds of a monotonic clock shared by all connections. Bytes
    // that make no request (line ends, a sentence under way) do not count:
    // they keep no place.
    qint64 GetLastAsked() const { return iLastAsked; }

    // For a request whose answer waits for work done elsewhere (on another
    // thread, or after a delay): called from within the request's
    // execution, it keeps the request, drops the answer that its execution
    // then writes, and holds the connection's later requests back until
    // ReplyDeferred writes the request as it is by then. False (nothing
    // deferred) outside an execution. A deferred request of a connection
    // that ends goes with it.
    bool DeferReply();
    // The deferred request, or null.
    OxCommand* GetDeferred() const;
    void ReplyDeferred();
    // Runs up to iMax waiting requests (at least one), fewer once
    // iMilliseconds have passed; true while more could run at once.
    bool TakeTurn(int iMax, int iMilliseconds);

    // Writes the text and one line end; false once the connection has ended
    // or when the client could not be written to.
    virtual bool Send(const QString& rText);
    virtual bool IsAuthenticated() const;
    virtual void SetAuthenticated(bool bAuthenticated);
    // Whether a command that needs the password is refused here until the
    // password is given (its server says; true for a connection of no
    // server).
    bool IsPasswordGuarded() const { return bPasswordGuarded; }
    void SetPasswordGuarded(bool bGuarded) { bPasswordGuarded = bGuarded; }
    // The client is known as good (it gave the right password on this
    // connection): it keeps its place for a newcomer.
    bool IsKnownGood() const { return bKnownGood; }
    void SetKnownGood(bool bValue) { bKnownGood = bValue; }
    // The client is vouched for (its address gave the right password
    // before, or its check as a known-good client waits for its outcome):
    // the connection is not kept for a newcomer on that account (the client
    // may be somebody else at that address; the check may fail), but it
    // goes after all others that have not given the password.
    bool IsVouchedFor() const { return bVouchedFor; }
    void SetVouchedFor(bool bValue) { bVouchedFor = bValue; }
    virtual int GetConnexNumber() const;

    // False when the connection could not get the descriptor it writes
    // through; such a connection serves nobody.
    bool IsServing() const;
    // Cuts the client off at once; what it is owed is dropped.
    void DropClient();
    // How long a sentence may stay unfinished, in milliseconds.
    void SetSentenceTimeLimit(int iMilliseconds);
    // What the connection holds now, as charged to the budget.
    qint64 GetHeldBytes() const;
    // Unsent output, written through the connection's own descriptor.
    qint64 bytesToWrite() const override;

public slots:
    virtual void SocketConnected();
    // The client closed the connection (or its sending side).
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
    // The connection has let go of its descriptors.
    void Ended();

protected:
    qint64 writeData(const char* pData, qint64 iLength) override;

private slots:
    void SocketErrorOccurred(QAbstractSocket::SocketError eError);

private:
    struct WaitingRequest
    {
        std::unique_ptr<OxObject> pCommand;
        qint64 iBytes;
    };

    // Where requests are read from: the socket, or what was left in it when
    // the client stopped sending.
    QIODevice* Input();
    // True while requests must not be read: answers wait unread, or earlier
    // requests wait for their turn or their answer.
    bool IsHeld() const;
    // True while a waiting request may run now.
    bool CanRun() const;
    // Asks for a turn when a waiting request may run.
    void RequestTurn();
    void ReadRequests();
    // Qt stops watching a socket whose read buffer is full and starts again
    // only when it reads from the socket itself, which taking lines out of
    // its buffer does not do: once the buffer has room, watching resumes
    // here, or what the client sent meanwhile would never be read.
    void WatchInput();
    // Gives a line longer than ReadAhead the room it needs, and takes it
    // back once the line is read.
    void FitReadBuffer();
    void Execute(std::unique_ptr<OxObject> pCommand);
    void OutputWritten();
    // Charges the budget and gives up whom it names.
    void UpdateCharge();
    void WatchSentenceTime();
    void SentenceTimedOut();
    // Ends a connection whose client stopped sending once nothing is owed.
    void FinishIfDone();
    // Ends the connection; bGraceful lets the kernel deliver what it holds.
    void End(bool bGraceful);

    int iConnexNumber;
    QMutex SendMutex;
    std::unique_ptr<OxXmlProcessor> pReader;
    bool bAuthenticated = false;
    bool bPasswordGuarded = true;
    bool bKnownGood = false;
    bool bVouchedFor = false;

    OxConnexBudget* pBudget;
    OxServerTurns* pTurns;
    // The turns of a connection made without a server.
    std::unique_ptr<OxServerTurns> pOwnTurns;
    QHostAddress PeerAddress;
    quint16 uiPeerPort = 0;
    QHostAddress LocalAddress;
    quint16 uiLocalPort = 0;
    bool bAnswered = false;
    bool bAsked = false;
    qint64 iLastAsked = 0;
    // The request being executed, and whether it asked to answer later.
    OxCommand* pExecuting = nullptr;
    bool bDeferring = false;
    std::unique_ptr<OxCommand> pDeferred;
    OxSocketWriter Writer;
    OxSentenceDrain Drain;
    std::deque<WaitingRequest> Waiting;
    qint64 iWaitingBytes = 0;
    // Drain.Taken() where the sentence under way began.
    qint64 iSentenceStart = 0;
    QTimer SentenceTimer;
    // What the client had sent and was not yet read when it stopped sending.
    QBuffer Leftover;
    bool bInputEnded = false;
    bool bEnded = false;
};

#endif
