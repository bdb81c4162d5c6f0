#ifndef OXNOTIFYCOMMAND_H
#define OXNOTIFYCOMMAND_H

#include <QList>
#include <QString>
#include <QStringList>

#include "OxMacroText.h"

class QRegularExpression;

// The notification program's command line while its macros are filled in.
// The line is split into words at runs of white space before anything is
// filled in: the first word is the program, taken as the user wrote it; each
// further word becomes exactly one argument (or none, when nothing is left
// of it). So a value with blanks, quotes or ';' stays inside its own
// argument, and nothing an event reports can choose the program or add
// arguments. The line after the program is filled in the same way beside
// the words, for the event log: it shows the command as the user wrote it,
// with its white space and the blanks around a macro that went.
class OxNotifyCommand
{
public:
    explicit OxNotifyCommand(const QString& rCommandLine);

    // Fills the macro in every argument word and in the line.
    void Fill(const QString& rMacro, const QString& rValue);
    // Removes every match of the expression from the argument words and
    // from the line.
    void Remove(const QRegularExpression& rExpression);

    // Empty when the line held no word.
    QString GetProgram() const { return Program; }
    // The argument words in order, those left empty dropped.
    QStringList GetArguments() const;
    // The command line with its macros filled in, for the event log.
    QString ToString() const;

private:
    QString Program;
    QList<OxMacroText> Words;
    // The line up to the end of the program word, and what follows it.
    QString LineStart;
    OxMacroText LineRest;
};

#endif
