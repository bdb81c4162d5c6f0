/*
 * Tails the simulator's trace file across calls to Update. Each complete line counts as a
 * transfer, and a line that ends in the presence-word read counts as a reading of the box named by
 * the text before it.
 */
#include "ReadingCounter.h"

namespace {

const QByteArray kPresenceRead(" command 64 area 8 address 0x118 length 4");

} // namespace

ReadingCounter::ReadingCounter(const QString& rTraceFile)
    : Path(rTraceFile)
{
}

void ReadingCounter::Update()
{
    QFile file(Path);
    // If opening or seeking fails, nothing changes, and a later call tries again from the same
    // offset.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(iOffset))
        return;
    const QByteArray added = file.readAll();
    iOffset += added.size();
    Partial += added;
    // An unfinished last line is held in Partial until its newline arrives, so a line is never
    // counted in two pieces.
    const int end = Partial.lastIndexOf('\n');
    if (end < 0)
        return;
    const QByteArray whole = Partial.left(end);
    Partial = Partial.mid(end + 1);
    for (const QByteArray& rLine : whole.split('\n')) {
        ++iTransfers;
        const int at = rLine.indexOf(kPresenceRead);
        // at > 0 requires a box name before the read text, and the size check requires the read
        // text to end the line.
        if (at > 0 && at + kPresenceRead.size() == rLine.size())
            ++Counts[QString::fromLocal8Bit(rLine.left(at))];
    }
}
