/*
 * Byte-exchange helpers for chip tables: a 16-bit swap, a 32-bit reversal built from two 16-bit
 * swaps, and in-place buffer versions that leave a trailing partial word untouched.
 */
#include "OxByteOrder.h"

#include <cstring>

quint16 SwapBytes16(quint16 value)
{
    return static_cast<quint16>((value >> 8) | (value << 8));
}

quint32 SwapBytes32(quint32 value)
{
    const quint32 low = SwapBytes16(static_cast<quint16>(value & 0xFFFF));
    const quint32 high = SwapBytes16(static_cast<quint16>(value >> 16));
    // Example: 0x11223344 gives low 0x4433 and high 0x2211, so the result is 0x44332211.
    return (low << 16) | high;
}

void SwapBuffer16(char* pBuffer, int lengthInBytes)
{
    if (!pBuffer || lengthInBytes <= 0)
        return;
    // A length of 5 swaps two words and leaves the last byte.
    const int words = lengthInBytes / 2;
    for (int i = 0; i < words; ++i) {
        const char c = pBuffer[2 * i];
        pBuffer[2 * i] = pBuffer[2 * i + 1];
        pBuffer[2 * i + 1] = c;
    }
}

int SwapBuffer32(int* pBuffer, int lengthInBytes)
{
    if (!pBuffer || lengthInBytes <= 0)
        return 0;
    const int words = lengthInBytes / 4;
    for (int i = 0; i < words; ++i) {
        quint32 w;
        std::memcpy(&w, &pBuffer[i], 4);
        w = SwapBytes32(w);
        std::memcpy(&pBuffer[i], &w, 4);
    }
    return words;
}
