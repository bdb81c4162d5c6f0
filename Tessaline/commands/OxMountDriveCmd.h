#ifndef OXMOUNTDRIVECMD_H
#define OXMOUNTDRIVECMD_H

#include "OxCommand.h"

// Asks the daemon to mount a newly inserted drive of one box.
// DriveID is the drive's slot; the box is named by its serial number.
class OxMountDriveCmd : public OxCommand
{
public:
    OxMountDriveCmd() = default;
    OxMountDriveCmd(const OxMountDriveCmd& rOther) = default;
    OxMountDriveCmd& operator=(const OxMountDriveCmd& rOther) = default;
    ~OxMountDriveCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxMountDriveCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // A mount rewrites the chip's map and starts copies.
    bool NeedsPassword() const override;

    bool GetMountDrive() const { return MountDrive; }
    void SetMountDrive(bool bFlag) { MountDrive = bFlag; }
    int GetDriveID() const { return DriveID; }
    void SetDriveID(int driveID) { DriveID = driveID; }
    QString GetBoxSerialNumber() const { return BoxSerialNumber; }
    void SetBoxSerialNumber(const QString& rSerialNumber) { BoxSerialNumber = rSerialNumber; }

protected:
    bool MountDrive = false;
    int DriveID = -1;
    QString BoxSerialNumber;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
