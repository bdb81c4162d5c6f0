/*
 * Times blocking round trips over one loopback socket. RoundTrip sends the request, then looks
 * through the bytes received so far for the answer's end and the push end, dropping whole pushes
 * that come first and counting them. Bytes after the answer stay in Received, so the next call
 * looks at them before it reads the socket.
 */
#include "BenchClient.h"

#include "BenchLoopback.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

BenchClient::BenchClient(quint16 uiPort, const QByteArray& rPushEnd, quint32 uiFrom)
    : iSocket(BenchLoopback::Connect(uiPort, uiFrom)), PushEnd(rPushEnd)
{
}

BenchClient::~BenchClient()
{
    ::close(iSocket);
}

double BenchClient::RoundTrip(const QByteArray& rRequest, const QByteArray& rAnswerEnd)
{
    const auto start = std::chrono::steady_clock::now();
    if (::send(iSocket, rRequest.constData(), size_t(rRequest.size()), MSG_NOSIGNAL) != rRequest.size()) {
        std::perror("send");
        std::exit(1);
    }
    for (;;) {
        const qsizetype iPush = PushEnd.isEmpty() ? -1 : Received.indexOf(PushEnd);
        const qsizetype iAnswer = Received.indexOf(rAnswerEnd);
        // A push is taken only when its end comes before the answer's end. For example, with a
        // push ending at byte 100 and the answer at byte 300, the push is dropped and the answer
        // is then found 100 bytes earlier.
        if (iPush >= 0 && (iAnswer < 0 || iPush < iAnswer)) {
            ++iPushes;
            iLastPush = iPush + PushEnd.size();
            Received.remove(0, iLastPush);
            continue;
        }
        if (iAnswer >= 0) {
            Received.remove(0, iAnswer + rAnswerEnd.size());
            const auto end = std::chrono::steady_clock::now();
            return std::chrono::duration<double, std::micro>(end - start).count();
        }
        // Nothing complete is held yet, so block for more bytes; a close or an error ends the
        // program.
        char buffer[65536];
        const ssize_t n = ::recv(iSocket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::fprintf(stderr, "the server closed the connection\n");
            std::exit(1);
        }
        Received.append(buffer, n);
    }
}
