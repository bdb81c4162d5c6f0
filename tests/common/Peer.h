#ifndef PEER_H
#define PEER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// One scripted client of a server on this machine. It can stream a long
// text paced by what the socket takes, write requests and count the
// answers, or ask at intervals and time every answer (a bystander).
class Peer : public QObject
{
    Q_OBJECT

public:
    // Connects to the port on rServer from rLocal (any other address of the
    // loopback range, so that the server sees another peer), or from what
    // the system picks when rLocal is null.
    explicit Peer(quint16 uiPort, QObject* pParent = nullptr,
                  const QHostAddress& rLocal = QHostAddress(),
                  const QHostAddress& rServer = QHostAddress(QHostAddress::LocalHost));

    QTcpSocket Socket;

    bool IsConnected() const;
    // Leaves whatever the server sends unread.
    void NeverRead();
    // Reads again what arrives, after NeverRead.
    void ResumeReading();
    // The server closed or reset the connection.
    bool IsCut() const { return bCut; }

    // Writes rHead, then rLine again and again up to iTotal bytes in all,
    // never more than a few hundred KiB ahead of what the kernel took.
    void Stream(const QByteArray& rHead, const QByteArray& rLine, qint64 iTotal);
    bool IsStreamDone() const { return bCut || iStreamed >= iStreamTotal; }
    qint64 Streamed() const { return iStreamed; }

    // Writes the bytes as the socket takes them, paced like Stream.
    void Send(const QByteArray& rBytes);
    bool IsSendDone() const { return bCut || Outgoing.isEmpty(); }
    // Everything streamed or sent has reached the server's kernel: nothing
    // waits here, in the socket or in this side's kernel queue (unsent or
    // not yet acknowledged). False once cut.
    bool IsDelivered() const;

    // Reads everything that arrives and counts the sentences (each ends
    // with an empty line) whose text contains rMarker.
    void CountSentences(const QByteArray& rMarker);
    int Counted() const { return iCounted; }
    // The text of the last sentence counted, its empty lines between the
    // parts read so far.
    const QByteArray& LastCounted() const { return LastSentence; }
    qint64 Received() const { return iReceived; }

    // Asks with the request every iInterval ms once the previous answer is
    // in, and times the answers.
    void Ask(const QByteArray& rRequest, const QByteArray& rMarker, int iInterval);
    int Answers() const { return iAnswers; }
    qint64 LongestWait() const;
    // Every answer's wait in microseconds, in order; ClearWaits starts anew.
    const QList<qint64>& Waits() const { return AnswerWaits; }
    void ClearWaits() { AnswerWaits.clear(); }
    // The wait that iPercent of the answers kept within, in microseconds.
    static qint64 Percentile(QList<qint64> waits, int iPercent);
    // Stops asking once the answer under way is in.
    void StopAsking() { iAskInterval = -1; }

private:
    void Pump();
    void ReadAll();
    void AskNow();

    bool bCut = false;
    QByteArray StreamLine;
    qint64 iStreamTotal = 0;
    qint64 iStreamed = 0;
    QByteArray Outgoing;

    bool bCounting = false;
    QByteArray Marker;
    QByteArray Tail;
    int iCounted = 0;
    QByteArray LastSentence;
    // Whether what comes next goes on with LastSentence.
    bool bInLast = false;
    qint64 iReceived = 0;

    QByteArray Request;
    int iAskInterval = 0;
    int iAnswers = 0;
    qint64 iLongestWait = 0;
    QList<qint64> AnswerWaits;
    QElapsedTimer Waiting;
    QTimer AskTimer;
};

#endif
