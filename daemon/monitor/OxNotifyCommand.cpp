/*
 * Splits a notification command line once into a program and argument words, then fills or strips
 * macros in both the words and the rest of the line. GetArguments gives what is launched and
 * ToString what is logged.
 */
#include "OxNotifyCommand.h"

#include <QRegularExpression>

OxNotifyCommand::OxNotifyCommand(const QString& rCommandLine)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList words = rCommandLine.split(whiteSpace, Qt::SkipEmptyParts);
    // A blank line keeps no program, so nothing will be launched.
    if (words.isEmpty()) {
        LineStart = rCommandLine;
        return;
    }
    Program = words.first();
    // Example: "  notify %e  %slot" gives LineStart "  notify", LineRest "  %e  %slot" and the
    // words "%e" and "%slot".
    const qsizetype programEnd = rCommandLine.indexOf(Program) + Program.size();
    LineStart = rCommandLine.left(programEnd);
    LineRest = OxMacroText(rCommandLine.mid(programEnd));
    for (qsizetype i = 1; i < words.size(); ++i)
        Words.append(OxMacroText(words.at(i)));
}

void OxNotifyCommand::Fill(const QString& rMacro, const QString& rValue)
{
    for (OxMacroText& rWord : Words)
        rWord.Replace(rMacro, rValue);
    LineRest.Replace(rMacro, rValue);
}

void OxNotifyCommand::Remove(const QRegularExpression& rExpression)
{
    for (OxMacroText& rWord : Words)
        rWord.RemoveMatches(rExpression);
    LineRest.RemoveMatches(rExpression);
}

QStringList OxNotifyCommand::GetArguments() const
{
    QStringList arguments;
    for (const OxMacroText& rWord : Words) {
        if (!rWord.IsEmpty())
            arguments.append(rWord.ToString());
    }
    return arguments;
}

QString OxNotifyCommand::ToString() const
{
    return LineStart + LineRest.ToString();
}
