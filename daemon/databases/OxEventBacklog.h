#ifndef OXEVENTBACKLOG_H
#define OXEVENTBACKLOG_H

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// The events that an events file did not take (held locked by another
// program, emptied, replaced, on a full disk or in a read-only folder),
// kept in memory, per file, until a connection to that file writes them.
// Every thread's rows for one file share its backlog, so whichever
// connection reaches the file again writes them, in the order they came
// and with the time they happened. At most MaxRows are kept per file; the
// oldest go first (each was written to the system's log when it was kept).
class OxEventBacklog
{
public:
    struct Row
    {
        QString Date;  // local time, as the events table stores it
        QString BoxSerial;
        QString DriveManufacturer;
        QString DriveSerial;
        QString Message;
    };
    static constexpr int MaxRows = 10000;

    // The one backlog of the process.
    static OxEventBacklog& Instance();

    // Keeps the row for the file (an absolute path), with why it was not
    // written; false when an older row had to make room for it.
    bool Keep(const QString& rFile, const Row& rRow, const QString& rReason);
    // Takes the rows kept for the file, oldest first.
    QList<Row> Take(const QString& rFile);
    // Puts rows that could not be written after all back in front.
    void Return(const QString& rFile, const QList<Row>& rRows);
    // Whether rows wait for the file.
    bool Holds(const QString& rFile) const;
    // How many rows wait, for every file together, and why the last one
    // was kept.
    int Size() const;
    QString LastReason() const;

private:
    mutable QMutex Mutex;
    QHash<QString, QList<Row>> Rows;
    QString Reason;
};

#endif
