/*
 * Wraps a QTcpSocket driven by its signals. bytesWritten re-enters Pump, which tops up the socket
 * from Outgoing and the repeated StreamLine; readyRead feeds ReadAll, which splits incoming text
 * at blank lines and counts pieces containing Marker. When asking, a matching answer stops the
 * Waiting timer, records the wait, and arms AskTimer to send Request again after iAskInterval. A
 * disconnect or error sets bCut, after which Pump and AskNow do nothing.
 */
#include "Peer.h"

#include <algorithm>

#include "KernelQueues.h"

namespace {

// Ahead caps the bytes left queued in Qt's write buffer; Piece is the size of each write.
constexpr qint64 Ahead = 256 * 1024;
constexpr qint64 Piece = 64 * 1024;

} // namespace

Peer::Peer(quint16 uiPort, QObject* pParent, const QHostAddress& rLocal,
           const QHostAddress& rServer)
    : QObject(pParent)
{
    connect(&Socket, &QTcpSocket::bytesWritten, this, &Peer::Pump);
    connect(&Socket, &QTcpSocket::readyRead, this, &Peer::ReadAll);
    connect(&Socket, &QTcpSocket::disconnected, this, [this]() { bCut = true; });
    connect(&Socket, &QAbstractSocket::errorOccurred, this, [this]() { bCut = true; });
    AskTimer.setSingleShot(true);
    connect(&AskTimer, &QTimer::timeout, this, &Peer::AskNow);
    // With a null rLocal nothing is bound, and the system picks the source address.
    if (!rLocal.isNull())
        Socket.bind(rLocal, 0);
    Socket.connectToHost(rServer, uiPort);
}

void Peer::NeverRead()
{
    // Qt takes one byte; the rest waits in the kernel until its buffers are
    // full and the server's writes stop going out.
    Socket.setReadBufferSize(1);
}

void Peer::ResumeReading()
{
    // A read buffer size of 0 means unlimited in Qt. ReadAll then drains at once what piled up,
    // since no new readyRead may come for it.
    Socket.setReadBufferSize(0);
    ReadAll();
}

bool Peer::IsConnected() const
{
    return !bCut && Socket.state() == QAbstractSocket::ConnectedState;
}

bool Peer::IsDelivered() const
{
    // All five must hold: the connection is up, nothing is queued here, the stream is complete,
    // Qt's buffer is empty, and KernelUnsent reports 0.
    return IsConnected() && Outgoing.isEmpty() && iStreamed >= iStreamTotal && Socket.bytesToWrite() == 0
           && KernelUnsent(Socket) == 0;
}

void Peer::Stream(const QByteArray& rHead, const QByteArray& rLine, qint64 iTotal)
{
    // The line is repeated until the text reaches at least Piece bytes. For example, a 100-byte
    // line needs 656 copies, 65,600 bytes, because 655 copies fall short of 65,536.
    while (StreamLine.size() < Piece)
        StreamLine += rLine;
    iStreamTotal = iTotal;
    // The head counts toward iTotal, so the repeated lines fill only what remains.
    iStreamed = rHead.size();
    Socket.write(rHead);
    Pump();
}

void Peer::Send(const QByteArray& rBytes)
{
    Outgoing += rBytes;
    Pump();
}

void Peer::Pump()
{
    if (bCut)
        return;
    // Queued Send bytes go out before any more stream bytes, and both loops stop once Qt holds
    // Ahead bytes; the next bytesWritten resumes them.
    while (Socket.bytesToWrite() < Ahead && !Outgoing.isEmpty()) {
        const QByteArray piece = Outgoing.left(Piece);
        Outgoing.remove(0, piece.size());
        Socket.write(piece);
    }
    while (Socket.bytesToWrite() < Ahead && iStreamed < iStreamTotal) {
        // The last write is cut to what remains. With iTotal 100,000, 90,000 already streamed and
        // a 65,600-byte line, only 10,000 bytes are written.
        const qint64 n = qMin<qint64>(StreamLine.size(), iStreamTotal - iStreamed);
        Socket.write(StreamLine.constData(), n);
        iStreamed += n;
    }
}

void Peer::CountSentences(const QByteArray& rMarker)
{
    bCounting = true;
    Marker = rMarker;
    ReadAll();
}

void Peer::Ask(const QByteArray& rRequest, const QByteArray& rMarker, int iInterval)
{
    Request = rRequest;
    iAskInterval = iInterval;
    CountSentences(rMarker);
    AskNow();
}

void Peer::AskNow()
{
    if (bCut)
        return;
    Waiting.start();
    Socket.write(Request);
}

qint64 Peer::LongestWait() const
{
    // An answer still outstanding counts with its wait so far.
    return Waiting.isValid() ? qMax(iLongestWait, Waiting.elapsed()) : iLongestWait;
}

qint64 Peer::Percentile(QList<qint64> waits, int iPercent)
{
    if (waits.isEmpty())
        return 0;
    std::sort(waits.begin(), waits.end());
    // Rank is ceil(n*p/100)-1, clamped to the list. For 10 waits at 90, (900+99)/100-1 = 8; at 0
    // it gives -1, and qMax lifts that to 0.
    const qsizetype i = qMin(waits.size() - 1, (waits.size() * iPercent + 99) / 100 - 1);
    return waits.at(qMax<qsizetype>(0, i));
}

void Peer::ReadAll()
{
    // Until CountSentences is called, nothing is read and data stays in the socket.
    if (!bCounting)
        return;
    const QByteArray bytes = Socket.readAll();
    iReceived += bytes.size();
    Tail += bytes;
    qsizetype iStart = 0;
    for (;;) {
        // Tail keeps an unfinished piece between calls, so a blank line split across two reads is
        // still found.
        const qsizetype iEnd = Tail.indexOf("\n\n", iStart);
        if (iEnd < 0)
            break;
        // The writers leave empty lines inside a sentence too (after an
        // element without children): a piece that does not begin with a
        // start tag of its own goes on with the sentence before it.
        const QByteArrayView piece = QByteArrayView(Tail).sliced(iStart, iEnd - iStart);
        const bool bNewSentence = piece.startsWith('<') && !piece.startsWith("</");
        if (bNewSentence)
            bInLast = false;
        else if (bInLast)
            LastSentence += "\n\n" + piece.toByteArray();
        if (piece.contains(Marker)) {
            ++iCounted;
            LastSentence = piece.toByteArray();
            bInLast = true;
            // Only an answer awaited after an Ask is timed. A match arriving while Waiting is
            // invalid is counted but not timed.
            if (Waiting.isValid() && !Request.isEmpty()) {
                iLongestWait = qMax(iLongestWait, Waiting.elapsed());
                AnswerWaits.append(Waiting.nsecsElapsed() / 1000);
                Waiting.invalidate();
                ++iAnswers;
                if (iAskInterval >= 0)
                    AskTimer.start(iAskInterval);
            }
        }
        iStart = iEnd + 2;
    }
    // Only the bytes after the last blank line found are kept for the next read.
    Tail.remove(0, iStart);
}
