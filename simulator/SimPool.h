#ifndef SIMPOOL_H
#define SIMPOOL_H

#include <QList>
#include <QString>

#include <memory>

#include "SimBoxState.h"

class SimBoxLock;

// The drives of a box folder that sit in no slot: a drive pulled from a
// box is kept here, with what it holds, until it is plugged into a slot
// of any box of the folder. The pool also numbers the drives of the
// folder. It lives in the file "boxsim-pool" beside the boxes, which no
// chip reads; it is changed under its own lock, taken after a box's.
class SimPool
{
public:
    static constexpr const char* kFileName = "boxsim-pool";

    // The pool of the folder, locked (and read) for the object's life.
    explicit SimPool(const QString& rFolder);
    ~SimPool();
    SimPool(const SimPool&) = delete;
    SimPool& operator=(const SimPool&) = delete;

    // The folder of the box file (its real folder, behind links).
    static QString FolderOf(const QString& rBoxPath);
    // Reads the pool without its lock (a save replaces the file whole);
    // an empty pool when the folder has none.
    static bool Read(const QString& rFolder, QList<SimDrive>& rDrives, QString& rError);

    // False when the pool file could not be read; Error() says why.
    bool IsOpen() const { return bOpen; }
    QString Error() const { return LastError; }
    // A number no drive of the folder had.
    quint32 NewDriveId();
    const QList<SimDrive>& Drives() const { return PoolDrives; }
    // Keeps the drive; its number (a new one for a drive without).
    quint32 Keep(const SimDrive& rDrive);
    // Takes the drive out of the pool; false when it is not there.
    bool Take(quint32 uiId, SimDrive& rDrive);
    bool Save();

private:
    static bool Parse(const QByteArray& rAll, quint32& rNextId, QList<SimDrive>& rDrives, QString& rError);

    QString Path;
    std::unique_ptr<SimBoxLock> pLock;
    bool bOpen = false;
    QString LastError;
    quint32 uiNextId = 1;
    QList<SimDrive> PoolDrives;
};

#endif
