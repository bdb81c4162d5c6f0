/*
 * Converts steps to and from their one-line text form. kNames ties each kind to its word, and
 * FormOf tells which words follow that word. ToText and Parse both switch on that form and use the
 * same word order. A step may end with "@ms" for iAfterMs and "~" for bLeaveCopy.
 */
#include "ExplorerStep.h"

#include <QStringList>

namespace {

struct Name
{
    ExplorerStep::Kind eKind;
    const char* pText;
};

// ToText looks up a step's word here by its kind, and Parse looks up the kind by its first word,
// keeping the last match.
const Name kNames[] = {
    {ExplorerStep::Kind::Write, "write"},
    {ExplorerStep::Kind::Pull, "pull"},
    {ExplorerStep::Kind::Plug, "plug"},
    {ExplorerStep::Kind::Blank, "blank"},
    {ExplorerStep::Kind::Swap, "swap"},
    {ExplorerStep::Kind::Fail, "fail"},
    {ExplorerStep::Kind::Repair, "repair"},
    {ExplorerStep::Kind::Copy, "copy"},
    {ExplorerStep::Kind::Fault, "fault"},
    {ExplorerStep::Kind::Mount, "mount"},
    {ExplorerStep::Kind::Rebuild, "rebuild"},
    {ExplorerStep::Kind::Rescan, "rescan"},
    {ExplorerStep::Kind::Install, "install"},
    {ExplorerStep::Kind::Policy, "policy"},
    {ExplorerStep::Kind::Restart, "restart"},
    {ExplorerStep::Kind::Kill, "kill"},
    {ExplorerStep::Kind::KillInCopyStart, "kill-in-copy-start"},
    {ExplorerStep::Kind::HoldRebuild, "hold-rebuild"},
};

QString Place(int box, int slot)
{
    return QStringLiteral("%1:%2").arg(box).arg(slot);
}

bool ParsePlace(const QString& rText, int& rBox, int& rSlot)
{
    const QStringList parts = rText.split(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    if (parts.size() == 2) {
        rBox = parts[0].toInt(&ok1);
        rSlot = parts[1].toInt(&ok2);
    }
    // Only boxes 0 and 1 and slots 0 to 4 are accepted: "1:4" passes, while "2:0", "0:5" and
    // "0:1:2" fail.
    return ok1 && ok2 && rBox >= 0 && rBox < 2 && rSlot >= 0 && rSlot < 5;
}

bool ParseNumber(const QString& rText, int& rNumber)
{
    bool ok = false;
    rNumber = rText.toInt(&ok);
    // Negative numbers are refused, so "@-5" is a bad offset and "policy -1" a bad step.
    return ok && rNumber >= 0;
}

// The words after a step's name.
enum class Form { Nothing, Place, DrivePlace, PlaceDrive, TwoPlaces, BoxWord, BoxWordNumber, Number };

Form FormOf(ExplorerStep::Kind eKind)
{
    using Kind = ExplorerStep::Kind;
    switch (eKind) {
    case Kind::Write:   // box:volume
    case Kind::Pull:
    case Kind::Fail:
    case Kind::Repair:
    case Kind::Mount:
    case Kind::Rebuild:
        return Form::Place;
    case Kind::Plug:
        return Form::DrivePlace;
    case Kind::Blank:
        return Form::PlaceDrive;
    case Kind::Swap:
        return Form::TwoPlaces;
    case Kind::Copy:
    case Kind::Install:
        return Form::BoxWord;
    case Kind::Fault:
        return Form::BoxWordNumber;
    case Kind::Policy:
        return Form::Number;
    // Rescan, Restart, Kill, KillInCopyStart and HoldRebuild take no words after the name.
    default:
        return Form::Nothing;
    }
}

} // namespace

bool ExplorerStep::IsCommand() const
{
    return eKind == Kind::Mount || eKind == Kind::Rebuild || eKind == Kind::Rescan || eKind == Kind::Install
           || eKind == Kind::Policy;
}

QString ExplorerStep::ToText() const
{
    QString name;
    // A kind missing from kNames would be written with an empty name.
    for (const Name& rName : kNames)
        if (rName.eKind == eKind)
            name = QLatin1String(rName.pText);
    QStringList words{name};
    // A write names the volume where the others name the slot.
    const int second = eKind == Kind::Write ? iNumber : iSlot;
    switch (FormOf(eKind)) {
    case Form::Place:
        words << Place(iBox, second);
        break;
    case Form::DrivePlace:
        words << Drive << Place(iBox, iSlot);
        break;
    case Form::PlaceDrive:
        words << Place(iBox, iSlot) << Drive;
        // The extra word of a blank is optional and is written only when set.
        if (!Arg.isEmpty())
            words << Arg;
        break;
    case Form::TwoPlaces:
        words << Place(iBox, iSlot) << Place(iBox2, iSlot2);
        break;
    case Form::BoxWord:
        words << QString::number(iBox) << Arg;
        break;
    case Form::BoxWordNumber:
        words << QString::number(iBox) << Arg << QString::number(iNumber);
        break;
    case Form::Number:
        words << QString::number(iNumber);
        break;
    case Form::Nothing:
        break;
    }
    // Modifiers go last, "@" before "~", as in "plug d2 0:1 @300 ~".
    if (iAfterMs >= 0)
        words << QStringLiteral("@%1").arg(iAfterMs);
    if (bLeaveCopy)
        words << QStringLiteral("~");
    return words.join(QLatin1Char(' '));
}

bool ExplorerStep::Parse(const QString& rText, ExplorerStep& rStep, QString& rError)
{
    QStringList words = rText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ExplorerStep step;
    // Modifiers are taken from the end, so "pull 0:1 ~ @300" and "pull 0:1 @300 ~" both parse;
    // with two "@" words, the one nearer the name wins because it is read last.
    while (!words.isEmpty() && (words.last() == QLatin1String("~") || words.last().startsWith(QLatin1Char('@')))) {
        const QString last = words.takeLast();
        if (last == QLatin1String("~"))
            step.bLeaveCopy = true;
        else if (!ParseNumber(last.mid(1), step.iAfterMs))
            return rError = QStringLiteral("bad offset '%1'").arg(last), false;
    }
    // A text that is blank, or holds only modifiers, is an empty step.
    if (words.isEmpty())
        return rError = QStringLiteral("an empty step"), false;
    bool known = false;
    for (const Name& rName : kNames) {
        if (words[0] == QLatin1String(rName.pText)) {
            step.eKind = rName.eKind;
            known = true;
        }
    }
    if (!known)
        return rError = QStringLiteral("no step '%1'").arg(words[0]), false;
    const int count = int(words.size());
    bool ok = true;
    switch (FormOf(step.eKind)) {
    case Form::Place:
        ok = count == 2
             && ParsePlace(words[1], step.iBox, step.eKind == Kind::Write ? step.iNumber : step.iSlot);
        break;
    case Form::DrivePlace:
        step.Drive = count == 3 ? words[1] : QString();
        ok = count == 3 && ParsePlace(words[2], step.iBox, step.iSlot);
        break;
    case Form::PlaceDrive:
        // A blank takes an optional fourth word, kept in Arg.
        ok = (count == 3 || count == 4) && ParsePlace(words[1], step.iBox, step.iSlot);
        if (ok) {
            step.Drive = words[2];
            step.Arg = count == 4 ? words[3] : QString();
        }
        break;
    case Form::TwoPlaces:
        ok = count == 3 && ParsePlace(words[1], step.iBox, step.iSlot) && ParsePlace(words[2], step.iBox2, step.iSlot2);
        break;
    case Form::BoxWord:
        ok = count == 3 && ParseNumber(words[1], step.iBox);
        if (ok)
            step.Arg = words[2];
        break;
    case Form::BoxWordNumber:
        ok = count == 4 && ParseNumber(words[1], step.iBox) && ParseNumber(words[3], step.iNumber);
        if (ok)
            step.Arg = words[2];
        break;
    case Form::Number:
        // Policy numbers run from 0 to 2, the same range as the setup policy line.
        ok = count == 2 && ParseNumber(words[1], step.iNumber) && step.iNumber <= 2;
        break;
    case Form::Nothing:
        ok = count == 1;
        break;
    }
    if (!ok)
        return rError = QStringLiteral("bad step '%1'").arg(rText), false;
    // On any failure rStep is left as it was.
    rStep = step;
    return true;
}
