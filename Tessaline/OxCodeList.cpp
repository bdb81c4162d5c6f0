#include "OxCodeList.h"

#include <QStringView>

QString StringToCodeList(const QString& rText)
{
    QString result;
    for (int i = 0; i < rText.size(); ++i) {
        if (i > 0)
            result += QLatin1String(", ");
        result += QString::number(rText.at(i).unicode());
    }
    return result;
}

QString CodeListToString(const QString& rCodeList)
{
    // One pass over the text: each piece between commas (empty pieces add
    // nothing) is a decimal code, the blank written after each comma
    // included; a piece that is no number in range gives the code 0.
    QString result;
    result.reserve(rCodeList.size() / 3 + 1);
    const QChar* p = rCodeList.constData();
    const QChar* const end = p + rCodeList.size();
    while (p < end) {
        const QChar* pieceEnd = p;
        while (pieceEnd < end && *pieceEnd != QLatin1Char(','))
            ++pieceEnd;
        if (pieceEnd > p) {
            // The form every writer uses, blanks then digits, is read here;
            // anything else goes through the general conversion.
            const QChar* d = p;
            while (d < pieceEnd && *d == QLatin1Char(' '))
                ++d;
            uint code = 0;
            int digits = 0;
            while (d < pieceEnd && digits <= 5 && d->unicode() >= '0' && d->unicode() <= '9') {
                code = code * 10 + (d->unicode() - '0');
                ++d;
                ++digits;
            }
            if (d == pieceEnd && digits > 0 && digits <= 5) {
                result += QChar(code <= 0xFFFF ? ushort(code) : ushort(0));
            } else {
                bool ok = false;
                const ushort value = QStringView(p, pieceEnd).trimmed().toUShort(&ok);
                result += QChar(ok ? value : ushort(0));
            }
        }
        p = pieceEnd + (pieceEnd < end ? 1 : 0);
    }
    return result;
}
