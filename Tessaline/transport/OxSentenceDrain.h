#ifndef OXSENTENCEDRAIN_H
#define OXSENTENCEDRAIN_H

#include <QtGlobal>

#include <functional>

class QIODevice;
class OxXmlProcessor;

// Hands the complete lines that wait on a connection to its sentence reader
// until none is left. Both ends of a connection read through one: a receiver
// of a sentence may run a nested event loop (a modal question in the
// manager), and what arrives meanwhile is announced by no new ready-read
// signal, so the drain looks at the device again after every pass instead
// of waiting for a signal that never comes.
//
// The owner of a drain must own the device or the reader as well, so that
// the owner is known to be alive while both of them are.
class OxSentenceDrain
{
public:
    // Parses while complete lines wait on pDevice and rMayGoOn (checked
    // before every pass) allows it. A call made while a pass of this drain
    // runs further up the stack only asks that pass to look again. Returns
    // false when the reader or the device was destroyed under way; the
    // caller then touches nothing of its own.
    bool Drain(OxXmlProcessor* pReader, QIODevice* pDevice,
               const std::function<bool()>& rMayGoOn = {});
    // Bytes the reader has taken from devices through this drain so far,
    // including the pass under way.
    qint64 Taken() const;

private:
    bool bRunning = false;
    bool bLookAgain = false;
    qint64 iTaken = 0;
    // The device of the pass under way and what it held when the pass began.
    QIODevice* pPassDevice = nullptr;
    qint64 iPassStart = 0;
};

#endif
