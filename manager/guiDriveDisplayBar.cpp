// The bar of a drive column: the drive's partitions drawn to scale, each
// in the colour of its volume (a hot-spare area in the drive's hot-spare
// colour), crossed while it is new, with its name and size where it is high
// enough, and the free space between them.

#include "guiDriveDisplay.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "guiFigures.h"
#include "guiSystemDisplay.h"

namespace {

const QColor BarBackground(226, 231, 255);
const QColor UnpluggedColor(208, 208, 208);

// The pixel height of a sector count on a bar of height pixels for a drive
// of capacity sectors. Computed in floating point: a drive description from
// outside may hold sizes whose product with the height does not fit 64 bits,
// and a partition that lies beyond the capacity must not wrap around.
int Pixels(int height, quint64 sectors, quint64 capacity)
{
    const long double value = static_cast<long double>(height) * sectors / capacity;
    const long double limit = 4.0L * std::max(height, 1);
    return static_cast<int>(std::min(value, limit));
}

} // namespace

bool guiDriveDisplay::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == pDriveDisplay && pEvent->type() == QEvent::Paint) {
        OX_ASSERT(pDriveDisplay != 0);
        QPainter painter(pDriveDisplay);
        PaintDriveBar(painter, pDriveDisplay->width(), pDriveDisplay->height());
        return true;
    }
    return QFrame::eventFilter(pWatched, pEvent);
}

void guiDriveDisplay::PaintDriveBar(QPainter& rPainter, int width, int height) const
{
    rPainter.fillRect(0, 0, width, height, BarBackground);
    if (!pSystemDisplay)
        return;
    rPainter.setPen(Qt::black);
    if (!pDrive) {
        rPainter.drawText(5, height / 2, tr("Unknown"));
        return;
    }
    const quint64 capacity = pDrive->GetCapacity();
    if (capacity == 0) {
        rPainter.fillRect(0, 0, width, height, UnpluggedColor);
        rPainter.drawText(5, height / 2, tr("Unplugged"));
        return;
    }
    const OxBox* pBox = pDrive->GetBox();
    const quint32 boxId = pBox ? static_cast<quint32>(pBox->GetID()) : 0;
    auto pixel = [height, capacity](quint64 sectors) { return Pixels(height, sectors, capacity); };

    quint64 pos = 0;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (!pPartition || pPartition->GetSize() == 0)
            continue;
        const quint64 start = pPartition->GetStartLBA();
        const quint64 size = pPartition->GetSize();
        const OxLogicalVolume* pVolume = nullptr;
        const bool bHotSpare = pPartition->GetType() == OxHotSparePartitionType;
        if (!bHotSpare) {
            pVolume = pPartition->GetLogicalVolume();
            if (!pVolume)
                continue;
        }
        // Overlapping partitions (a damaged description) leave no gap.
        if (start > pos) {
            const quint64 gap = start - pos;
            if (pixel(gap) > 14)
                rPainter.drawText(5, pixel(pos) + pixel(gap) / 2, GigabyteFigure(gap) + tr(" GB"));
        }
        const int top = pixel(start);
        const int barHeight = pixel(size);
        const Qt::BrushStyle style =
            pPartition->IsModified() ? Qt::CrossPattern : Qt::SolidPattern;
        if (bHotSpare) {
            const QColor color = pSystemDisplay->GetHotSpareColor(
                boxId, static_cast<quint32>(pDrive->GetID()));
            rPainter.fillRect(0, top, width, barHeight, QBrush(color, style));
            if (barHeight > 29) {
                rPainter.drawText(5, top + barHeight / 2 - 7, tr("HS"));
                rPainter.drawText(5, top + barHeight / 2 + 7, GigabyteFigure(size) + tr(" GB"));
            }
        } else {
            const QColor color =
                pSystemDisplay->GetVolumeColor(boxId, static_cast<quint32>(pVolume->GetID()));
            rPainter.fillRect(0, top, width, barHeight, QBrush(color, style));
            const QString name = tr("Volume ") + QString::number(pVolume->GetID());
            if (barHeight > 29) {
                rPainter.drawText(5, top + barHeight / 2 - 7, name);
                rPainter.drawText(5, top + barHeight / 2 + 7, GigabyteFigure(size) + tr(" GB"));
            } else if (barHeight > 14) {
                rPainter.drawText(5, top + barHeight / 2, name);
            }
        }
        pos = AddWithoutWrap(pPartition->GetEndLBA(), OX_LAYOUT_UNIT);
    }
    if (capacity > pos)
        rPainter.drawText(5, pixel(pos) + pixel(capacity - pos) / 2,
                          GigabyteFigure(capacity - pos) + tr(" GB"));
}
