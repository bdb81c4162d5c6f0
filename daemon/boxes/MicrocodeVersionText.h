#ifndef MICROCODEVERSIONTEXT_H
#define MICROCODEVERSIONTEXT_H

#include <QByteArray>
#include <QString>

// The firmware version of an image as the chip reports it for a bank that
// holds the image: "%1.%2", the big-endian 16-bit numbers at 0xFFF8 and
// 0xFFFA in lower-case hexadecimal ("103.10"). Empty for an image too short
// to hold them.
QString MicrocodeVersionText(const QByteArray& rImage);

#endif
