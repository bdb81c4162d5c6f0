/*
 * A table cell with an optional background colour. The colour is kept in a std::optional and
 * copied into the cell's background role so that the table paints it. Every edit type other than
 * Never makes the cell editable.
 */
#include "guiColoredTableItem.h"

#include <QBrush>

guiColoredTableItem::guiColoredTableItem(EditType eEditType)
    : QTableWidgetItem(UserType)
{
    Qt::ItemFlags itemFlags = flags();
    if (eEditType == Never)
        itemFlags &= ~Qt::ItemIsEditable;
    else
        itemFlags |= Qt::ItemIsEditable;
    setFlags(itemFlags);
}

QColor guiColoredTableItem::GetColor() const
{
    return BackgroundColor.value_or(QColor());
}

void guiColoredTableItem::SetColor(const QColor& rColor)
{
    BackgroundColor = rColor;
    // Stored as the cell's background so that the table repaints it.
    setData(Qt::BackgroundRole, QBrush(rColor));
}

void guiColoredTableItem::ClearColor()
{
    BackgroundColor.reset();
    setData(Qt::BackgroundRole, QVariant());
}
