#include "OxSentenceDrain.h"

#include "OxXmlProcessor.h"

#include <QIODevice>
#include <QPointer>

bool OxSentenceDrain::Drain(OxXmlProcessor* pReader, QIODevice* pDevice,
                            const std::function<bool()>& rMayGoOn)
{
    if (!pReader || !pDevice)
        return true;
    if (bRunning) {
        bLookAgain = true;
        return true;
    }
    QPointer<OxXmlProcessor> pLiveReader(pReader);
    QPointer<QIODevice> pLiveDevice(pDevice);
    bRunning = true;
    int iIdlePasses = 0;
    for (;;) {
        bLookAgain = false;
        if (rMayGoOn && !rMayGoOn())
            break;
        pPassDevice = pDevice;
        iPassStart = pDevice->bytesAvailable();
        pReader->ParseSocket(pDevice);
        if (!pLiveReader || !pLiveDevice)
            return false;
        const qint64 iLeft = pDevice->bytesAvailable();
        // Bytes that arrived during a nested event loop make the difference
        // smaller than what was taken; it only feeds an estimate.
        iTaken += qMax<qint64>(0, iPassStart - iLeft);
        pPassDevice = nullptr;
        // A pass that changed nothing while a line waits would change
        // nothing the next time either.
        iIdlePasses = (iLeft == iPassStart) ? iIdlePasses + 1 : 0;
        if (iIdlePasses >= 2)
            break;
        if (!bLookAgain && !pDevice->canReadLine())
            break;
    }
    bRunning = false;
    return true;
}

qint64 OxSentenceDrain::Taken() const
{
    if (!pPassDevice)
        return iTaken;
    return iTaken + qMax<qint64>(0, iPassStart - pPassDevice->bytesAvailable());
}
