// Firmware download into one of the two EEPROM banks.
#include "HardwareInterface.h"

#include <QMutexLocker>

#include "ChipMemoryMap.h"
#include "OxByteOrder.h"

bool HardwareInterface::DownloadMicrocode(char* pImage, quint32 bank)
{
    using namespace ChipMemoryMap;
    if (bank > 1 || !pImage)
        return false;
    const MemoryArea area = bank == 0 ? MemoryEeprom0 : MemoryEeprom1;
    char* pTrailer = pImage + kFirmwareTrailer;
    // The image and the trailer are swapped in place in the caller's buffer and swapped back at
    // the end, so pImage must reach at least kFirmwareTrailer plus kFirmwareTrailerSize bytes.
    SwapBuffer16(pImage, kFirmwareImageSize);
    SwapBuffer16(pTrailer, kFirmwareTrailerSize);

    bool imageWritten = false;
    bool trailerWritten = false;
    // Up to three attempts, each with its own handle.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HandleGuard handle(*this);
        imageWritten = handle.IsOpen()
            && WriteMemory(pImage, kFirmwareImageSize, kFirmwareImage, area) == kFirmwareImageSize;
        trailerWritten = handle.IsOpen()
            && WriteMemory(pTrailer, kFirmwareTrailerSize, kFirmwareTrailer, area) == kFirmwareTrailerSize;
        // Another attempt only when both writes failed.
        if (imageWritten || trailerWritten)
            break;
    }
    {
        // The bank's cached version is dropped whether or not the writes succeeded.
        QMutexLocker cache(&CacheMutex);
        (bank == 0 ? MicrocodeVersion0 : MicrocodeVersion1).clear();
    }
    SwapBuffer16(pImage, kFirmwareImageSize);
    SwapBuffer16(pTrailer, kFirmwareTrailerSize);
    if (!imageWritten || !trailerWritten)
        return false;
    // The chip is reset only after both parts are written.
    ResetChip();
    return true;
}
