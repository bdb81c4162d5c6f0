#ifndef PARTITIONREF_H
#define PARTITIONREF_H

#include <QtGlobal>

class OxBox;
class OxPhysPartition;

// Names a partition by drive id and start sector, so that the name stays
// valid from one reading of the box to the next.
class PartitionRef
{
public:
    explicit PartitionRef(OxPhysPartition* pPartition);
    virtual ~PartitionRef();

    OxPhysPartition* Resolve(OxBox* pBox) const;
    bool Matches(OxPhysPartition* pPartition) const;
    int GetDriveID() const { return iDriveID; }
    quint64 GetStartLBA() const { return uiStartLBA; }

private:
    int iDriveID = -1;
    quint64 uiStartLBA = 0;
};

#endif
