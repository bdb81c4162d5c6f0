#ifndef BENCHCLIENT_H
#define BENCHCLIENT_H

#include <QByteArray>
#include <QtGlobal>

// A blocking client on 127.0.0.1 that times round trips and tells answers
// from pushes by how they end (a sentence may hold empty lines). Pushes
// that come before an answer are counted. A failure ends the program.
class BenchClient
{
public:
    // rPushEnd: how a push ends; none when empty. uiFrom: the client's own
    // address, as BenchLoopback::Connect takes it.
    explicit BenchClient(quint16 uiPort, const QByteArray& rPushEnd = QByteArray(), quint32 uiFrom = 0);
    ~BenchClient();
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    // Sends the request and reads up to the end of the answer, which ends
    // with rAnswerEnd; the time in microseconds.
    double RoundTrip(const QByteArray& rRequest, const QByteArray& rAnswerEnd);
    // The pushes that came so far, and the size of the last one with
    // whatever came before it since the answer before.
    int Pushes() const { return iPushes; }
    qsizetype LastPushSize() const { return iLastPush; }

private:
    int iSocket;
    QByteArray PushEnd;
    QByteArray Received;
    int iPushes = 0;
    qsizetype iLastPush = 0;
};

#endif
