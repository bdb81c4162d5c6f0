#ifndef MANAGERFUZZING_H
#define MANAGERFUZZING_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class guiSystemDisplay;

// What the manager's fuzz targets share: the application they run in (off
// screen, the product's identity, the toolkit's palette) and the user who
// answers every modal box at once.
namespace ManagerFuzzing {

// Makes the application; call once, from LLVMFuzzerInitialize.
void Initialize(int* pArgc, char*** pArgv);

// An input of the manager's targets: its first byte chooses (bit 0: modal
// boxes answered with their first button, else cancelled; bits 1-2: the
// target's own; bits 3-7 n: the reader gets 13 n bytes at a time, 0: all at
// once), the rest is what the daemon sends.
struct Input
{
    quint8 Flags = 0;
    qsizetype Step = 0;
    QByteArray Bytes;
};

// The input read (size above 0); the answers to modal boxes set as its
// first bit chooses.
Input Read(const uint8_t* pData, size_t size);

// Modal boxes answered with their first button (Yes, OK, a password typed)
// when true, else cancelled.
void SetAnswerYes(bool bYes);

// Lets the window handle what waits: held messages, posted questions,
// timers due at once. Bounded, as a handler may keep posting work.
void Settle(guiSystemDisplay& rWindow);

} // namespace ManagerFuzzing

#endif
