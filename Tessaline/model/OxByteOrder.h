#ifndef OXBYTEORDER_H
#define OXBYTEORDER_H

#include <QtGlobal>

// Chip memory holds its tables as 16-bit units with their bytes exchanged.
quint16 SwapBytes16(quint16 value);
quint32 SwapBytes32(quint32 value);
// Swaps each whole 16-bit word of the first lengthInBytes bytes in place.
void SwapBuffer16(char* pBuffer, int lengthInBytes);
// Reverses each whole 32-bit word in place; returns the number of words.
int SwapBuffer32(int* pBuffer, int lengthInBytes);

#endif
