/*
 * Steps are collected in the order they are added. Each is marked whole, in part or not taken,
 * from its result and piece count. The text groups the step names by outcome, and the two
 * predicates look across every step.
 */
#include "ChipWriteReport.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString Tr(const char* pText)
{
    return QCoreApplication::translate("ChipWriteReport", pText);
}

} // namespace

void ChipWriteReport::Add(const QString& rStep, bool bDone, quint64 uiPieces)
{
    // A failed step that still got at least one piece to the chip counts as written in part. A
    // failed step with zero pieces counts as not written.
    Steps.append({rStep, bDone ? Taken::Whole : (uiPieces > 0 ? Taken::Part : Taken::None)});
}

void ChipWriteReport::Skip(const QString& rStep)
{
    Steps.append({rStep, Taken::None});
}

bool ChipWriteReport::AnyWritten() const
{
    for (const Step& rStep : Steps)
        if (rStep.eTaken != Taken::None)
            return true;
    return false;
}

bool ChipWriteReport::AllWritten() const
{
    for (const Step& rStep : Steps)
        if (rStep.eTaken != Taken::Whole)
            return false;
    return true;
}

// Groups always appear in the order whole, in part, not written, and an empty group is left out.
// Within a group, names keep the order they were added in.
QString ChipWriteReport::Text() const
{
    if (!AnyWritten())
        return Tr("nothing was written");
    QStringList parts;
    const auto group = [&](Taken eTaken, const QString& rLabel) {
        QStringList names;
        for (const Step& rStep : Steps)
            if (rStep.eTaken == eTaken)
                names << rStep.Name;
        if (!names.isEmpty())
            parts << rLabel + names.join(QStringLiteral(", "));
    };
    group(Taken::Whole, Tr("written: "));
    group(Taken::Part, Tr("written in part: "));
    group(Taken::None, Tr("not written: "));
    return parts.join(QStringLiteral("; "));
}

QString ChipWriteReport::MapTable()
{
    return Tr("map table");
}

QString ChipWriteReport::HotSpareTable()
{
    return Tr("hot-spare table");
}

QString ChipWriteReport::DriveTable()
{
    return Tr("drive table");
}

QString ChipWriteReport::Restart()
{
    return Tr("restart");
}

QString ChipWriteReport::Mount()
{
    return Tr("mount");
}
