/*
 * Writes a list of byte strings round and round to a duplicate of a client's socket descriptor,
 * from a worker thread, until a deadline or Stop. uiSent counts complete sentences. bDone and
 * bEndedWell report whether the thread has finished and whether every write went through; they are
 * atomics because the test thread reads them while the worker writes.
 */
#include "SentenceFlood.h"

#include <chrono>

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SentenceFlood::SentenceFlood(qintptr iDescriptor, const QList<QByteArray>& rSentences,
                             int iMilliseconds)
    : iFd(::dup(static_cast<int>(iDescriptor))), Sentences(rSentences)
{
    // Without a descriptor or sentences no thread starts, and the flood reads as finished but not
    // ended well.
    if (iFd < 0 || Sentences.isEmpty()) {
        bEndedWell = false;
        bDone = true;
        return;
    }
    Thread = std::thread([this, iMilliseconds]() { Run(iMilliseconds); });
}

SentenceFlood::~SentenceFlood()
{
    Stop();
}

void SentenceFlood::Stop()
{
    bStop = true;
    // Joining before the close keeps the thread from writing to a descriptor number that may
    // already be reused.
    if (Thread.joinable())
        Thread.join();
    // The duplicate would keep the connection open after its owner closed
    // or cut it.
    if (iFd >= 0) {
        ::close(iFd);
        iFd = -1;
    }
}

int SentenceFlood::LastSentence() const
{
    const quint64 uiCount = uiSent.load();
    if (uiCount == 0)
        return -1;
    // With three sentences and seven sent, the last written whole is (7 - 1) % 3 = 0.
    return static_cast<int>((uiCount - 1) % static_cast<quint64>(Sentences.size()));
}

void SentenceFlood::Run(int iMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
    for (quint64 n = 0; !bStop.load() && std::chrono::steady_clock::now() < end; ++n) {
        if (!WriteAll(Sentences.at(static_cast<int>(n % static_cast<quint64>(Sentences.size()))))) {
            bEndedWell = false;
            break;
        }
        ++uiSent;
    }
    bDone = true;
}

bool SentenceFlood::WriteAll(const QByteArray& rBytes)
{
    const char* pData = rBytes.constData();
    qint64 iLeft = rBytes.size();
    // A sentence is finished once begun, unless the peer stops reading for
    // ten seconds (a window in a sanitizer build reads slowly, but reads).
    int iIdle = 0;
    while (iLeft > 0) {
        pollfd fd = {iFd, POLLOUT, 0};
        // Each poll waits up to 100 ms, so 100 idle polls in a row make the ten seconds.
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            if (++iIdle >= 100)
                return false;
            continue;
        }
        iIdle = 0;
        // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE. MSG_DONTWAIT keeps
        // the send from blocking whatever mode the shared descriptor is in.
        const ssize_t written = ::send(iFd, pData, static_cast<size_t>(iLeft),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        pData += written;
        iLeft -= written;
    }
    return true;
}
