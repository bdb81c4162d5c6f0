/*
 * Accepts clients from a duplicated listening descriptor without blocking, and pauses when free
 * descriptors run short. ReadyToAccept takes up to 32 clients per wake-up and emits each one. Wait
 * turns the notifier off and starts the retry timer. Retry, driven by the timer or by
 * DescriptorsFreed, checks again for spare descriptors before turning the notifier back on.
 * HasSpareDescriptors probes by briefly duplicating descriptors.
 */
#include "OxAcceptor.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Clients taken per wake-up, so that a flood of new clients cannot keep the
// event loop from serving the connected ones.
constexpr int AcceptsPerWakeUp = 32;

} // namespace

OxAcceptor::OxAcceptor(qintptr iListening, int iClientDescriptors, QObject* pParent)
    : QObject(pParent), iPerClient(qMax(1, iClientDescriptors))
{
    // A close-on-exec copy, so the destructor closes only the acceptor's own descriptor.
    iDescriptor = ::fcntl(static_cast<int>(iListening), F_DUPFD_CLOEXEC, 0);
    RetryTimer.setInterval(DefaultRetryInterval);
    connect(&RetryTimer, &QTimer::timeout, this, &OxAcceptor::Retry);
    if (iDescriptor < 0)
        return;
    ::fcntl(iDescriptor, F_SETFL, ::fcntl(iDescriptor, F_GETFL) | O_NONBLOCK);
    pNotifier = std::make_unique<QSocketNotifier>(iDescriptor, QSocketNotifier::Read);
    connect(pNotifier.get(), &QSocketNotifier::activated, this, &OxAcceptor::ReadyToAccept);
}

OxAcceptor::~OxAcceptor()
{
    pNotifier.reset();
    if (iDescriptor >= 0)
        ::close(iDescriptor);
}

bool OxAcceptor::IsOpen() const
{
    return iDescriptor >= 0;
}

bool OxAcceptor::IsWaiting() const
{
    return RetryTimer.isActive();
}

void OxAcceptor::SetRetryInterval(int iMilliseconds)
{
    RetryTimer.setInterval(iMilliseconds);
}

void OxAcceptor::DescriptorsFreed()
{
    if (IsWaiting())
        Retry();
}

void OxAcceptor::ReadyToAccept()
{
    // A receiver of Accepted may delete this acceptor; the guard stops the loop from touching it
    // afterwards.
    QPointer<OxAcceptor> pSelf(this);
    for (int i = 0; i < AcceptsPerWakeUp; ++i) {
        if (!HasSpareDescriptors()) {
            Wait();
            return;
        }
        const int iClient = ::accept4(iDescriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (iClient < 0) {
            switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                // These retries count toward the wake-up limit, so a run of failures still returns
                // control.
                continue;
            default:
                // Out of descriptors or kernel memory, or a fault that the
                // next try would meet again: wait instead of spinning.
                Wait();
                return;
            }
        }
        emit Accepted(iClient);
        if (!pSelf)
            return;
    }
}

void OxAcceptor::Wait()
{
    if (pNotifier)
        pNotifier->setEnabled(false);
    // Calling Wait again does not restart the interval.
    if (!RetryTimer.isActive())
        RetryTimer.start();
}

void OxAcceptor::Retry()
{
    // Still short: the timer keeps running and tries again later.
    if (!HasSpareDescriptors())
        return;
    RetryTimer.stop();
    if (pNotifier)
        pNotifier->setEnabled(true);
    // Clients that came while waiting need no new wake-up.
    ReadyToAccept();
}

bool OxAcceptor::HasSpareDescriptors() const
{
    int spare[32];
    // Capped at the probe array's size; with two per client it probes 2 + 8 = 10 descriptors.
    const int iWanted = qMin(iPerClient + Reserve, 32);
    int iGot = 0;
    for (; iGot < iWanted; ++iGot) {
        spare[iGot] = ::fcntl(iDescriptor, F_DUPFD_CLOEXEC, 0);
        if (spare[iGot] < 0)
            break;
    }
    // Every probe descriptor is closed again, so the check leaves the descriptor count unchanged.
    for (int i = 0; i < iGot; ++i)
        ::close(spare[i]);
    return iGot == iWanted;
}
