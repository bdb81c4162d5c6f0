#include "OxCodeList.h"

#include <QStringList>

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
    QString result;
    const QStringList pieces = rCodeList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        bool ok = false;
        const ushort code = piece.trimmed().toUShort(&ok);
        result += QChar(ok ? code : ushort(0));
    }
    return result;
}
