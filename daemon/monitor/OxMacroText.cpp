/*
 * Holds the text as pieces marked filled or not; Replace splits each unfilled piece around every
 * occurrence of the macro, and ToString joins all pieces in order.
 */
#include "OxMacroText.h"

#include <QRegularExpression>

OxMacroText::OxMacroText(const QString& rTemplate)
{
    if (!rTemplate.isEmpty())
        Pieces.append({rTemplate, false});
}

void OxMacroText::Replace(const QString& rMacro, const QString& rValue)
{
    if (rMacro.isEmpty())
        return;
    QList<Piece> result;
    for (const Piece& rPiece : Pieces) {
        if (rPiece.bFilled) {
            result.append(rPiece);
            continue;
        }
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = rPiece.Text.indexOf(rMacro, from, Qt::CaseSensitive);
            if (at < 0)
                break;
            if (at > from)
                result.append({rPiece.Text.mid(from, at - from), false});
            result.append({rValue, true});
            // For "A%m%B" and "%m%" to "x": pieces "A", filled "x", "B"; empty template text
            // around a match is not kept as a piece.
            from = at + rMacro.size();
        }
        if (from < rPiece.Text.size())
            result.append({rPiece.Text.mid(from), false});
    }
    Pieces = result;
}

void OxMacroText::RemoveMatches(const QRegularExpression& rExpression)
{
    for (Piece& rPiece : Pieces) {
        if (!rPiece.bFilled)
            rPiece.Text.remove(rExpression);
    }
}

QString OxMacroText::ToString() const
{
    QString text;
    for (const Piece& rPiece : Pieces)
        text += rPiece.Text;
    return text;
}

bool OxMacroText::IsEmpty() const
{
    for (const Piece& rPiece : Pieces) {
        // RemoveMatches may leave empty pieces, so each is checked.
        if (!rPiece.Text.isEmpty())
            return false;
    }
    return true;
}
