#ifndef OXMICROCODEIMAGE_H
#define OXMICROCODEIMAGE_H

#include <QByteArray>

// Layout and integrity rule of a firmware (microcode) image for the chip.
//
// An image is 0x10000 to 0x10003 bytes long. The bytes 0x0000 to 0xDFFF are
// added up as unsigned values and the low 24 bits of that sum are kept. The
// big-endian 32-bit check word at 0xFFFC must equal
//
//     check word = IntegrityConstant XOR sum24
//
// so its top byte is always that of the constant and its low three bytes
// carry the sum. The big-endian model word at 0xFFF6 is 0 or the chip model
// 0x5C31. Every image made for this system carries a check word stamped by
// this rule (see Stamp).
class OxMicrocodeImage
{
public:
    static constexpr int MinSize = 0x10000;
    static constexpr int MaxSize = 0x10003;
    static constexpr int SummedLength = 0xE000;
    static constexpr int ModelWordOffset = 0xFFF6;
    static constexpr int CheckWordOffset = 0xFFFC;
    static constexpr quint32 IntegrityConstant = 0x5C3196A5u;
    static constexpr quint16 ChipModel = 0x5C31;

    static bool IsValidSize(const QByteArray& rImage);
    // Low 24 bits of the unsigned byte sum over the summed range; the image
    // must hold the whole range.
    static quint32 ByteSum24(const QByteArray& rImage);
    static quint32 CheckWordFor(quint32 sum24);
    static quint32 ReadCheckWord(const QByteArray& rImage);
    // The model word, or -1 when the image is too short to hold it.
    static int ReadModelWord(const QByteArray& rImage);

    // Writes the check word that the current contents call for. False (and
    // nothing changed) when the image does not have a valid size.
    static bool Stamp(QByteArray& rImage);
    // Writes the model word (big-endian); false when the image is too short.
    static bool SetModelWord(QByteArray& rImage, quint16 model);
};

#endif
