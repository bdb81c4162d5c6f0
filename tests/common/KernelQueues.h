#ifndef KERNELQUEUES_H
#define KERNELQUEUES_H

// What the kernel holds for a TCP socket of this process, for tests that
// wait until bytes have really gone across: what was written and is not yet
// acknowledged by the other end (or not yet sent), and what was received
// and is not yet read. -1 when the kernel cannot tell.

#include <QtGlobal>

class QAbstractSocket;

qint64 KernelUnsent(const QAbstractSocket& rSocket);
qint64 KernelUnread(const QAbstractSocket& rSocket);
// How many segments of the connection were sent again, its connection
// request included: on the loopback nothing is lost on the way, so one
// means the other end's kernel dropped it (a full queue of connection
// requests drops them, and the request is tried again a second later).
qint64 KernelRetransmissions(const QAbstractSocket& rSocket);

#endif
