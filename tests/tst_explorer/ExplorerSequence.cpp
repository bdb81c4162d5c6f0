/*
 * Writes a sequence as text items and reads such text back. Items puts the policy first, then one
 * setup line per box, then the text of each step. ToText joins the items with line breaks and
 * ToLine joins them with "; ". Parse accepts either form because it splits on both separators.
 */
#include "ExplorerSequence.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList Items(const ExplorerSequence& rSequence)
{
    QStringList items;
    items << QStringLiteral("setup policy %1").arg(rSequence.iPolicy);
    for (int b = 0; b < rSequence.Boxes.size(); ++b) {
        QString line = QStringLiteral("setup box %1 %2").arg(b).arg(rSequence.Boxes[b].Drives);
        for (const ExplorerSequence::Mirror& rMirror : rSequence.Boxes[b].Mirrors) {
            // A mirror is written as first+second, adding /spare only when it has one, so 0+1/4 or
            // 2+3.
            line += QStringLiteral(" %1+%2").arg(rMirror.iFirst).arg(rMirror.iSecond);
            if (rMirror.iSpare >= 0)
                line += QStringLiteral("/%1").arg(rMirror.iSpare);
        }
        items << line;
    }
    for (const ExplorerStep& rStep : rSequence.Steps)
        items << rStep.ToText();
    return items;
}

} // namespace

QString ExplorerSequence::ToText() const
{
    return Items(*this).join(QLatin1Char('\n'));
}

QString ExplorerSequence::ToLine() const
{
    return Items(*this).join(QStringLiteral("; "));
}

bool ExplorerSequence::Parse(const QString& rText, ExplorerSequence& rSequence, QString& rError)
{
    static const QRegularExpression separator(QStringLiteral("[;\\n]"));
    // Each slot in a mirror is a single digit, with an optional spare after "/".
    static const QRegularExpression mirror(QStringLiteral("^(\\d)\\+(\\d)(?:/(\\d))?$"));
    ExplorerSequence sequence;
    for (const QString& rRaw : rText.split(separator, Qt::SkipEmptyParts)) {
        // simplified trims the item and collapses its runs of spaces, so the single-space split
        // below gives clean words.
        const QString item = rRaw.simplified();
        if (item.isEmpty())
            continue;
        if (!item.startsWith(QLatin1String("setup "))) {
            ExplorerStep step;
            if (!ExplorerStep::Parse(item, step, rError))
                return false;
            sequence.Steps.append(step);
            continue;
        }
        const QStringList words = item.split(QLatin1Char(' '));
        bool ok = false;
        if (words.size() == 3 && words[1] == QLatin1String("policy")) {
            sequence.iPolicy = words[2].toInt(&ok);
            ok = ok && sequence.iPolicy >= 0 && sequence.iPolicy <= 2;
        } else if (words.size() >= 4 && words[1] == QLatin1String("box")) {
            Box box;
            // Boxes must come in order with indexes 0, 1 and so on, and the drive list must have
            // exactly five comma-separated entries.
            ok = words[2].toInt() == sequence.Boxes.size() && words[3].split(QLatin1Char(',')).size() == 5;
            box.Drives = words[3];
            for (int i = 4; ok && i < words.size(); ++i) {
                const QRegularExpressionMatch m = mirror.match(words[i]);
                ok = m.hasMatch();
                if (ok)
                    box.Mirrors.append({m.captured(1).toInt(), m.captured(2).toInt(),
                                        m.captured(3).isEmpty() ? -1 : m.captured(3).toInt()});
            }
            sequence.Boxes.append(box);
        }
        if (!ok)
            return rError = QStringLiteral("bad setup '%1'").arg(item), false;
    }
    // A sequence needs at least one box but may have no steps; without a policy line iPolicy stays
    // at 2.
    if (sequence.Boxes.isEmpty())
        return rError = QStringLiteral("a sequence without boxes"), false;
    // On any failure rSequence is left as it was.
    rSequence = sequence;
    return true;
}
