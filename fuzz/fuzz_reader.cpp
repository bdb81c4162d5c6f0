// Feeds arbitrary bytes to the sentence reader the way a connection does:
// in batches that may end anywhere, also inside a line. Every object it
// announces is written out again, as the daemon does with each command it
// answers, and deleted.

#include "OxObject.h"
#include "OxXmlProcessor.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how many bytes arrive per batch (0: all at once);
    // the rest is what arrives.
    const qsizetype iInputSize = static_cast<qsizetype>(size - 1);
    const qsizetype iStep = pData[0] == 0 ? iInputSize : qsizetype(pData[0]);
    const QByteArray input(reinterpret_cast<const char*>(pData + 1), iInputSize);

    OxXmlProcessor reader;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [](OxObject* pObject) {
        std::unique_ptr<OxObject> owned(pObject);
        QString text;
        QTextStream stream(&text);
        owned->WriteXML(stream);
    });

    // What the reader leaves (an incomplete last line) waits for the next
    // batch, as it would in a socket's buffer.
    QByteArray pending;
    for (qsizetype i = 0; i < input.size(); i += iStep) {
        pending += input.mid(i, iStep);
        qint64 iConsumed = 0;
        {
            QBuffer device(&pending);
            device.open(QIODevice::ReadOnly);
            reader.ParseSocket(&device);
            iConsumed = device.pos();
        }
        pending.remove(0, iConsumed);
    }
    return 0;
}
