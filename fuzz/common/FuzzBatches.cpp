#include "FuzzBatches.h"

#include "OxXmlProcessor.h"

#include <QBuffer>

// Appends each batch to what the reader left, lets ParseSocket read from a buffer over it, then
// drops just the bytes the buffer's position shows as read, so an unfinished line carries over to
// the next batch.
void FuzzBatches::Feed(OxXmlProcessor& rReader, const QByteArray& rInput, qsizetype iStep,
                       const std::function<void()>& rAfterBatch)
{
    QByteArray pending;
    for (qsizetype i = 0; i < rInput.size(); i += iStep) {
        pending += rInput.mid(i, iStep);
        qint64 iConsumed = 0;
        {
            QBuffer device(&pending);
            device.open(QIODevice::ReadOnly);
            rReader.ParseSocket(&device);
            iConsumed = device.pos();
        }
        pending.remove(0, iConsumed);
        if (rAfterBatch)
            rAfterBatch();
    }
}
