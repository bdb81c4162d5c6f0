/*
 * Sends a connection's output without blocking, through a close-on-exec duplicate of its
 * descriptor. Write queues each piece and sends at once when no piece is ahead of it; what the
 * kernel does not take waits for the write notifier, which is enabled only while bytes are
 * pending, and each flush from it reports progress with BytesWritten. A send error other than a
 * full buffer aborts with a reset and emits Failed.
 */
#include "OxSocketWriter.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

OxSocketWriter::OxSocketWriter(QObject* pParent)
    : QObject(pParent)
{
}

OxSocketWriter::~OxSocketWriter()
{
    Close();
}

bool OxSocketWriter::Open(qintptr iSocket)
{
    Close();
    const int iCopy = ::fcntl(static_cast<int>(iSocket), F_DUPFD_CLOEXEC, 0);
    if (iCopy < 0)
        return false;
    iDescriptor = iCopy;
    pNotifier = std::make_unique<QSocketNotifier>(iDescriptor, QSocketNotifier::Write);
    pNotifier->setEnabled(false);
    connect(pNotifier.get(), &QSocketNotifier::activated, this, &OxSocketWriter::WriteReady);
    return true;
}

bool OxSocketWriter::IsOpen() const
{
    return iDescriptor >= 0;
}

bool OxSocketWriter::Write(const QByteArray& rBytes)
{
    if (iDescriptor < 0)
        return false;
    if (rBytes.isEmpty())
        return true;
    // A queue of one means it was empty before, so this piece is sent at once only when no piece
    // is ahead of it.
    Queue.push_back(rBytes);
    iPending += rBytes.size();
    // Whoever writes may be in the middle of its own work: a failure is
    // reported from the event loop.
    if (Queue.size() == 1 && !Flush()) {
        QMetaObject::invokeMethod(this, &OxSocketWriter::Fail, Qt::QueuedConnection);
        // The bytes count as accepted; the failure comes through Failed.
        return true;
    }
    if (iPending > 0)
        pNotifier->setEnabled(true);
    return true;
}

qint64 OxSocketWriter::GetPending() const
{
    return iPending;
}

qint64 OxSocketWriter::GetHeld() const
{
    // The sent part of the first piece stays in memory: a first piece of 100 bytes with 40 sent,
    // and nothing else queued, gives 60 pending and 100 held.
    return iPending + iHeadWritten;
}

bool OxSocketWriter::Flush()
{
    while (!Queue.empty()) {
        const QByteArray& rHead = Queue.front();
        const qsizetype iLeft = rHead.size() - iHeadWritten;
        const ssize_t n = ::send(iDescriptor, rHead.constData() + iHeadWritten,
                                 static_cast<size_t>(iLeft), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full kernel buffer is no failure; the notifier resumes later.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        iPending -= n;
        // Short send: with 40 of 100 bytes out and 30 more taken, 70 are written and 30 wait.
        if (n < iLeft) {
            iHeadWritten += n;
            return true;
        }
        Queue.pop_front();
        iHeadWritten = 0;
    }
    return true;
}

void OxSocketWriter::WriteReady()
{
    const qint64 iBefore = iPending;
    if (!Flush()) {
        Fail();
        return;
    }
    if (iPending == 0 && pNotifier)
        pNotifier->setEnabled(false);
    if (iPending != iBefore)
        emit BytesWritten(iBefore - iPending);
}

void OxSocketWriter::Fail()
{
    // Already closed: Failed is not emitted again.
    if (iDescriptor < 0)
        return;
    Abort();
    emit Failed();
}

void OxSocketWriter::Close()
{
    pNotifier.reset();
    Queue.clear();
    iHeadWritten = 0;
    iPending = 0;
    if (iDescriptor >= 0) {
        ::close(iDescriptor);
        iDescriptor = -1;
    }
}

void OxSocketWriter::Abort()
{
    if (iDescriptor >= 0) {
        // A zero linger time makes the close a reset, so the kernel lets go
        // of the connection and what it still held for the peer at once.
        const linger noLinger = { 1, 0 };
        ::setsockopt(iDescriptor, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    Close();
}
