#ifndef OXMACROTEXT_H
#define OXMACROTEXT_H

#include <QList>
#include <QString>

class QRegularExpression;

// A template whose macros are being filled in. The text keeps apart what
// came from the template and what was put in for a macro: later macros and
// the removal of unknown ones look only at the template's own pieces, so a
// value (a drive model, a serial) is never read as a macro or cut short,
// whatever it holds.
class OxMacroText
{
public:
    explicit OxMacroText(const QString& rTemplate = QString());

    // Replaces every occurrence of the macro in the template's pieces
    // (case-sensitive) by the value.
    void Replace(const QString& rMacro, const QString& rValue);
    // Removes every match of the expression from the template's pieces.
    void RemoveMatches(const QRegularExpression& rExpression);

    QString ToString() const;
    bool IsEmpty() const;

private:
    struct Piece
    {
        QString Text;
        // Put in for a macro: never searched again.
        bool bFilled;
    };
    QList<Piece> Pieces;
};

#endif
