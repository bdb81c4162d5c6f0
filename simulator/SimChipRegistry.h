#ifndef SIMCHIPREGISTRY_H
#define SIMCHIPREGISTRY_H

#include <QString>

#include <memory>

class SimChip;

// The chips of this process, one per box file: every device path that
// leads to the same box (symbolic links included) gets the same chip, and
// so the same reply slot.
//
// Like a real chip, a simulated one outlives the host's device handles: the
// host opens and closes the disk around every command sequence, and the
// chip keeps the box it has loaded in between, so that an exchange costs a
// look at the file's identity instead of a new load. A chip whose box file
// is gone and that nobody holds is dropped when the next new chip is made.
class SimChipRegistry
{
public:
    // The chip for the box at the path; null when the path is no box file.
    static std::shared_ptr<SimChip> Acquire(const QString& rPath);
};

#endif
