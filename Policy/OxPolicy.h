#ifndef OXPOLICY_H
#define OXPOLICY_H

#include "OxBox.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

class OxLogicalVolume;
class OxPartialVolume;
class OxPhysDrive;
class OxPhysPartition;
class OxSystem;

// The rule book that lays logical volumes out on the drives of one box. It
// edits the object model in memory only; committing a layout to the hardware
// is the volume editor's business. Every operation succeeds or refuses; a
// refusal (and some partial successes) leaves a translated text in the
// message argument for the caller to show.
//
// The policy keeps no state: callers make a short-lived instance for each
// use. Every operation is virtual and the operations call each other
// through the object, so a subclass may replace a single rule.
//
// The creation operations take the box by reference. CreateVolume has a
// second form that takes a pointer and refuses a missing box with a message.
class OxPolicy
{
public:
    // The kinds of volume the user chooses from. Values 0 to 4 equal the
    // partial-volume mode of a volume with one partial volume.
    using VolumeType = quint32;
    enum : VolumeType {
        VolumeJBOD = 0,
        VolumeFast = 1,
        VolumeSafe = 2,
        VolumeBig = 3,
        VolumeSafeAndFast = 4,
        VolumeSafeAndBig = 5,
        VolumeNoMode = 6,
        VolumeUnknown = 7
    };

    // Sectors per drive slot 0 to 4; 0 leaves the drive out of the volume.
    using DriveSizes = std::array<quint64, MAX_NUM_DRIVES>;

    OxPolicy() = default;
    virtual ~OxPolicy();

    // Replaces every volume of the box by one ready-made layout.
    virtual bool CreateConfiguration(OxBox* pBox, VolumeType type, QString& rMessage);
    virtual bool CreateJBODConfiguration(OxBox& rBox, QString& rMessage);
    virtual bool CreateSafeConfiguration(OxBox& rBox, QString& rMessage);
    virtual bool CreateBigConfiguration(OxBox& rBox, QString& rMessage);
    virtual bool CreateFastConfiguration(OxBox& rBox, QString& rMessage);
    virtual bool CreateSafeAndFastConfiguration(OxBox& rBox, QString& rMessage);
    virtual bool CreateSafeAndBigConfiguration(OxBox& rBox, QString& rMessage);

    // Takes the volume off the box (the caller owns it afterwards), lowers
    // the ids above it when renumber is set, and closes the gaps that the
    // policy's own partitions leave on each drive.
    virtual bool DeleteLogicalVolume(OxBox* pBox, OxLogicalVolume* pVolume,
                                     QString& rMessage, bool bRenumber);
    // Adds the volume to the box: id -1 takes the lowest free id; a taken id
    // moves every volume at or above it up by one.
    virtual void InsertLogicalVolume(OxBox* pBox, OxLogicalVolume* pVolume);

    // One volume of a kind from per-slot sizes; hotSpareDrive is a slot 0 to
    // 4 or anything else for none; volumeId -1 takes the lowest free id. The
    // volume returned belongs to the box.
    virtual OxLogicalVolume* CreateVolume(OxBox& rBox, QString& rMessage, VolumeType type,
                                          const DriveSizes& rSizes, int hotSpareDrive,
                                          int volumeId);
    virtual OxLogicalVolume* CreateVolume(OxBox* pBox, QString& rMessage, VolumeType type,
                                          const DriveSizes& rSizes, int hotSpareDrive,
                                          int volumeId);
    virtual OxLogicalVolume* CreateBypassVolume(OxBox& rBox, QString& rMessage,
                                                const DriveSizes& rSizes, int volumeId);
    virtual OxLogicalVolume* CreateSafeVolume(OxBox& rBox, QString& rMessage,
                                              const DriveSizes& rSizes, int hotSpareDrive,
                                              int volumeId);
    virtual OxLogicalVolume* CreateFastVolume(OxBox& rBox, QString& rMessage,
                                              const DriveSizes& rSizes, int volumeId);
    virtual OxLogicalVolume* CreateBigVolume(OxBox& rBox, QString& rMessage,
                                             const DriveSizes& rSizes, int volumeId);
    virtual OxLogicalVolume* CreateSafeAndFastVolume(OxBox& rBox, QString& rMessage,
                                                     const DriveSizes& rSizes,
                                                     int hotSpareDrive, int volumeId);
    virtual OxLogicalVolume* CreateSafeAndBigVolume(OxBox& rBox, QString& rMessage,
                                                    const DriveSizes& rSizes,
                                                    int hotSpareDrive, int volumeId);

    // Gives the destination the volume layout of the source, box by box and
    // slot by slot, rebuilding each volume through CreateVolume.
    virtual bool CopyConfiguration(OxSystem* pSource, OxSystem* pDestination,
                                   QString& rMessage);
    virtual bool CopyBoxConfiguration(OxBox* pSource, OxBox* pDestination,
                                      QString& rMessage);

    // A new partition of size sectors in the first gap of the drive.
    virtual OxPhysPartition* CreatePartition(OxPhysDrive* pDrive, quint64 size,
                                             bool bUseActualCapacity);
    // Lets the drive's hot-spare area protect the volume when it fits behind
    // the drive's last partition.
    virtual bool AssignHotSpare(OxPhysDrive* pDrive, OxLogicalVolume* pVolume);
    // A partition on the volume's hot-spare drive to take the place of a
    // broken one; it belongs to no partial volume yet.
    virtual OxPhysPartition* CreateReplacementPartition(OxPhysPartition* pBadPartition,
                                                        QString& rMessage);
    virtual bool IsHotSpareAllowed(VolumeType type);
    virtual bool RequiresEqualSizes(VolumeType type);
    // One bypass partition covering drive i for volume i.
    virtual bool IsBypassVolume(OxLogicalVolume* pVolume);

    // For sorting an array of drive pointers by Capacity, smallest first;
    // a and b point at array elements.
    static int CompareDriveCapacity(const void* pA, const void* pB);
    static quint32 GetMaxNumVolumes();
    static VolumeType GetVolumeType(OxLogicalVolume* pVolume);
    static QString GetVolumeTypeName(VolumeType type);

private:
    OxLogicalVolume* NewVolume(OxBox& rBox, int volumeId);
    bool FillRotatedStripes(OxLogicalVolume* pVolume, OxPhysDrive* const apDrives[5],
                            quint64 partSize);
    OxLogicalVolume* CreateFourDriveVolume(OxBox& rBox, QString& rMessage,
                                           const DriveSizes& rSizes, int hotSpareDrive,
                                           int volumeId, bool bSafeAndBig);
    void TakeBackVolume(OxBox& rBox, OxLogicalVolume* pVolume);
    bool AppendEqualPartitions(OxPartialVolume* pPartialVolume,
                               const std::vector<OxPhysDrive*>& rDrives, size_t count,
                               quint64 size);
    static OxPartialVolume* NewPartialVolume(OxLogicalVolume* pVolume, quint32 mode);
    static void DestroyPartition(OxPhysPartition* pPartition);
    // A sector count in gigabytes as the volume editor shows sizes.
    static QString GigabyteText(quint64 sectors);
};

#endif
