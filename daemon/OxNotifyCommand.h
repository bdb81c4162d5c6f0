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
// arguments.
class OxNotifyCommand
{
public:
    explicit OxNotifyCommand(const QString& rCommandLine);

    // Fills the macro in every argument word.
    void Fill(const QString& rMacro, const QString& rValue);
    // Removes every match of the expression from the argument words.
    void Remove(const QRegularExpression& rExpression);

    // Empty when the line held no word.
    QString GetProgram() const { return Program; }
    // The argument words in order, those left empty dropped.
    QStringList GetArguments() const;
    // The program and its arguments joined by blanks, for the event log.
    QString ToString() const;

private:
    QString Program;
    QList<OxMacroText> Words;
};

#endif
