#ifndef CHIPWRITEREPORT_H
#define CHIPWRITEREPORT_H

#include <QList>
#include <QString>

// What a write of several steps (the tables of a configuration, a mount)
// left in a chip: each step as the chip took it whole, in part or not at
// all, collected as the write goes, so that a failure can say what was
// written and what was not. A step after the one that failed counts as not
// written.
class ChipWriteReport
{
public:
    enum class Taken { Whole, Part, None };

    // The step as it went; bDone its result, uiPieces how many of its
    // memory pieces or commands reached the chip.
    void Add(const QString& rStep, bool bDone, quint64 uiPieces);
    // A step that was not tried.
    void Skip(const QString& rStep);

    // Whether the chip took anything of the write.
    bool AnyWritten() const;
    // Whether the chip took every step whole.
    bool AllWritten() const;
    // "written: map table, hot-spare table; written in part: drive table;
    // not written: restart", or "nothing was written".
    QString Text() const;

    // The step names the writes use, translated.
    static QString MapTable();
    static QString HotSpareTable();
    static QString DriveTable();
    static QString Restart();
    static QString Mount();

private:
    struct Step
    {
        QString Name;
        Taken eTaken;
    };
    QList<Step> Steps;
};

#endif
