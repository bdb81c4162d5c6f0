#ifndef STATUSFIXTURE_H
#define STATUSFIXTURE_H

// Boxes in the states the status page tells apart, and reading its cells.

#include <QColor>
#include <QString>
#include <QTableWidget>

#include <memory>

#include "ManagerFixture.h"
#include "OxLogicalVolume.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"
#include "guiColoredTableItem.h"
#include "guiStatusConfig.h"

namespace StatusFixture {

// A system with one box as the daemon reports it (five plugged drives whose
// serials are "<box>-D<slot>", as expected), with nothing changed.
inline std::unique_ptr<OxSystem> OneBox(const QString& rSerial = QStringLiteral("BOX-A"))
{
    return std::unique_ptr<OxSystem>(ManagerFixture::MakeSystem({rSerial}));
}

inline OxBox* BoxOf(const std::unique_ptr<OxSystem>& rSystem, quint32 index = 0)
{
    return rSystem->GetBoxAt(index);
}

// A partition of the drive that belongs to no volume, in a state.
inline OxPhysPartition* AddPartition(OxPhysDrive* pDrive, quint64 startUnits, int status,
                                     double progress = 0.0)
{
    OxPhysPartition* pPartition = PolicyBoxFixture::AddLoosePartition(pDrive, startUnits, 4);
    pPartition->SetStatus(status);
    pPartition->SetRebuildProgress(progress);
    return pPartition;
}

// A SAFE volume over drives 0 and 1 with sizeUnits on each (units of 2^20
// sectors, half a gigabyte), its hot spare on hotSpareDrive (-1: none).
inline OxLogicalVolume* AddSafeVolume(OxBox* pBox, quint64 sizeUnits, int hotSpareDrive,
                                      int volumeId = -1)
{
    OxPolicy::DriveSizes sizes{};
    sizes[0] = PolicyBoxFixture::Units(sizeUnits);
    sizes[1] = PolicyBoxFixture::Units(sizeUnits);
    QString message;
    OxPolicy policy;
    return policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, sizes, hotSpareDrive,
                               volumeId);
}

// The partition of the volume on the drive.
inline OxPhysPartition* PartitionOf(OxBox* pBox, int volumeId, int drive)
{
    OxPhysDrive* pDrive = pBox->GetDrive(drive);
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetLogicalVolume() && pPartition->GetLogicalVolume()->GetID() == volumeId)
            return pPartition;
    }
    return nullptr;
}

inline QString Text(QTableWidget* pTable, int row, int column)
{
    QTableWidgetItem* pItem = pTable->item(row, column);
    return pItem ? pItem->text() : QStringLiteral("<no item>");
}

// The cell's own background colour; invalid when it has none.
inline QColor Color(QTableWidget* pTable, int row, int column)
{
    auto* pItem = static_cast<guiColoredTableItem*>(pTable->item(row, column));
    return pItem ? pItem->GetColor() : QColor();
}

inline QStringList HeaderLabels(QTableWidget* pTable, Qt::Orientation eOrientation)
{
    QStringList labels;
    const int count = eOrientation == Qt::Horizontal ? pTable->columnCount() : pTable->rowCount();
    for (int i = 0; i < count; ++i) {
        QTableWidgetItem* pItem = eOrientation == Qt::Horizontal ? pTable->horizontalHeaderItem(i)
                                                                 : pTable->verticalHeaderItem(i);
        labels.append(pItem ? pItem->text() : QString());
    }
    return labels;
}

// The status cell of a drive slot.
inline QString SlotText(guiStatusConfig& rPage, int slot)
{
    return Text(rPage.GetStatusTable(), 0, 2 + slot);
}

inline QColor SlotColor(guiStatusConfig& rPage, int slot)
{
    return Color(rPage.GetStatusTable(), 0, 2 + slot);
}

} // namespace StatusFixture

#endif
