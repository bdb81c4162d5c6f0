#ifndef OXREBUILDDRIVECMD_H
#define OXREBUILDDRIVECMD_H

#include "OxCommand.h"

// Asks the daemon to rebuild the broken partitions of one drive of one box.
// DriveID is the drive's slot; the box is named by its serial number.
class OxRebuildDriveCmd : public OxCommand
{
public:
    OxRebuildDriveCmd() = default;
    OxRebuildDriveCmd(const OxRebuildDriveCmd& rOther) = default;
    OxRebuildDriveCmd& operator=(const OxRebuildDriveCmd& rOther) = default;
    ~OxRebuildDriveCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxRebuildDriveCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // A rebuild rewrites the chip's map and may override a manual policy.
    bool NeedsPassword() const override;

    bool GetRebuildConfirm() const { return RebuildConfirm; }
    void SetRebuildConfirm(bool bFlag) { RebuildConfirm = bFlag; }
    int GetDriveID() const { return DriveID; }
    void SetDriveID(int driveID) { DriveID = driveID; }
    QString GetBoxSerialNumber() const { return BoxSerialNumber; }
    void SetBoxSerialNumber(const QString& rSerialNumber) { BoxSerialNumber = rSerialNumber; }

protected:
    bool RebuildConfirm = false;
    int DriveID = -1;
    QString BoxSerialNumber;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
