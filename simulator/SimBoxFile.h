#ifndef SIMBOXFILE_H
#define SIMBOXFILE_H

#include <QString>

#include "SimBoxState.h"

// The box file: a fixed header (which also tells a box file from any other
// file), a digest of the state block, and the state block. A file whose
// header, size or digest does not match is refused as a whole.
//
// Writers replace the file atomically (a new file in the same folder,
// renamed over the old one) under an exclusive lock on "<box>.lock", so a
// killed writer leaves either the old or the new box, never a mixture.
class SimBoxFile
{
public:
    static const char kMagic[16];
    static constexpr int kHeaderSize = 16 + 4 + 4 + 32;

    // True when the file starts with the box header.
    static bool IsBoxFile(const QString& rPath);
    // The real file behind symbolic links; empty when it does not exist.
    static QString CanonicalPath(const QString& rPath);

    static bool Load(const QString& rPath, SimBoxState& rState, QString& rError);
    static bool Save(const QString& rPath, const SimBoxState& rState, QString& rError);
    // Replaces the file with the bytes as one whole: a new file in the same
    // folder, renamed over the old one (the real file behind a link).
    static bool WriteAtomically(const QString& rPath, const QByteArray& rBytes, QString& rError);

    // Identity of the file's current content: changes with every save.
    struct Stamp
    {
        quint64 uiInode = 0;
        qint64 iSize = -1;
        qint64 iModifiedNs = 0;
        bool operator==(const Stamp& o) const
        {
            return uiInode == o.uiInode && iSize == o.iSize && iModifiedNs == o.iModifiedNs;
        }
        bool operator!=(const Stamp& o) const { return !(*this == o); }
    };
    static Stamp StampOf(const QString& rPath);
};

#endif
