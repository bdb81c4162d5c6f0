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

#endif
