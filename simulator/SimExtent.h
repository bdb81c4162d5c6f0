#ifndef SIMEXTENT_H
#define SIMEXTENT_H

#include <QString>

// What a stretch of a drive holds: one whole generation of a data set (a
// volume's data as the host last wrote it), or nothing whole (a blank, or
// data mixed from several writes or copies).
struct SimContent
{
    QString DataSet;            // empty: nothing whole
    quint32 uiGeneration = 0;

    bool IsWhole() const { return !DataSet.isEmpty(); }
    bool operator==(const SimContent& rOther) const
    {
        return DataSet == rOther.DataSet && uiGeneration == rOther.uiGeneration;
    }
    bool operator!=(const SimContent& rOther) const { return !(*this == rOther); }
    // "SET g7", or "nothing".
    QString Text() const;
};

// One partition's stretch of a drive, named by its first sector, and what
// it holds. It goes with the drive wherever the drive goes.
//
// Once a copy writes onto it, it holds no whole generation until a copy
// there ends done; it then takes what the copy's source holds, but only
// when that copy began at the first sector, read from the same drive all
// along, and the stretch took every write to its data set made since the
// copy began (a stopped copy resumed counts with the one it continues).
struct SimExtent
{
    quint64 uiStart = 0;        // first sector
    quint64 uiSize = 0;         // sectors
    SimContent Content;

    bool bCopyTarget = false;
    bool bFromStart = false;
    QString CopySet;            // the data set the copy brings
    quint32 uiCopyBase = 0;     // that set's newest generation when the copy began
    quint32 uiCopyWrites = 0;   // writes to the set the stretch took since
    quint32 uiSourceDrive = 0;  // the drive the copy reads, and where
    quint64 uiSourceStart = 0;

    bool Overlaps(quint64 uiFrom, quint64 uiCount) const
    {
        const quint64 mine = uiSize ? uiSize : 1;
        const quint64 theirs = uiCount ? uiCount : 1;
        return uiStart < uiFrom + theirs && uiFrom < uiStart + mine;
    }
};

#endif
