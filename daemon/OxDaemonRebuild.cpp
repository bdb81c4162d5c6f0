// TEMPORARY: stand-ins for the rebuild operations until the rebuild work
// replaces this whole file with the real ones. Each reports that it did
// nothing, so the rebuild and mount commands answer as for a drive they
// cannot act on.
#include "OxDaemon.h"

bool OxDaemon::AddToRebuildQueue(OxPhysPartition*)
{
    return false;
}

bool OxDaemon::RebuildDrive(const QString&, quint32)
{
    return false;
}

bool OxDaemon::MountNewDrive(OxPhysDrive*)
{
    return false;
}

bool OxDaemon::MountDrive(const QString&, quint32)
{
    return false;
}
