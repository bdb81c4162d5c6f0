#ifndef SIMCHIPREGISTRY_H
#define SIMCHIPREGISTRY_H

#include <QString>

#include <memory>

class SimChip;

// The chips of this process, one per box file: every device path that
// leads to the same box (symbolic links included) gets the same chip, and
// so the same reply slot. A chip lives while someone holds it.
class SimChipRegistry
{
public:
    // The chip for the box at the path; null when the path is no box file.
    static std::shared_ptr<SimChip> Acquire(const QString& rPath);
};

#endif
