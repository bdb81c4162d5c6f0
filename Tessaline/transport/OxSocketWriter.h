#ifndef OXSOCKETWRITER_H
#define OXSOCKETWRITER_H

#include <QByteArray>
#include <QObject>

#include <deque>
#include <memory>

class QSocketNotifier;

// Writes a connection's output through a descriptor of its own (a duplicate
// of the connection's socket). Qt closes a socket's descriptor as soon as it
// reads the end of the client's input, and drops what it still had to send;
// a client that shuts down only its sending side must still get the answers
// it is owed, so they are written here, queued in this process only for as
// long as the kernel does not take them.
class OxSocketWriter : public QObject
{
    Q_OBJECT

public:
    explicit OxSocketWriter(QObject* pParent = nullptr);
    // Closes the descriptor; queued bytes are dropped.
    ~OxSocketWriter() override;

    // Takes a duplicate of iSocket; false when the process has no descriptor
    // to spare.
    bool Open(qintptr iSocket);
    // True from Open until Close, Abort or a failed write.
    bool IsOpen() const;
    // Queues the bytes and writes at once what the kernel takes. False when
    // the writer is not open.
    bool Write(const QByteArray& rBytes);
    // Bytes queued and not yet taken by the kernel.
    qint64 GetPending() const;
    // Memory the queue holds: a piece stays whole until all of it is out.
    qint64 GetHeld() const;
    // Closes the descriptor; the peer sees the end of the data once the
    // socket has no other descriptor. Queued bytes are dropped.
    void Close();
    // Ends the connection at once with a reset, dropping everything unsent.
    void Abort();

signals:
    // Some queued bytes went out; only ever emitted from the event loop.
    void BytesWritten(qint64 iBytes);
    // The peer can no longer be written to (it reset or closed the
    // connection); only ever emitted from the event loop.
    void Failed();

private:
    // Writes what the kernel takes; false when the peer is gone.
    bool Flush();
    void WriteReady();
    void Fail();

    int iDescriptor = -1;
    std::unique_ptr<QSocketNotifier> pNotifier;
    std::deque<QByteArray> Queue;
    // Bytes of the first queued piece that are already written.
    qsizetype iHeadWritten = 0;
    qint64 iPending = 0;
};

#endif
