#include "LogListViewItem.h"

#include <QBrush>

LogListViewItem::LogListViewItem(QTreeWidget* pView)
    : QTreeWidgetItem(pView, UserType), color(Qt::black)
{
}

LogListViewItem::LogListViewItem(QTreeWidget* pView, QTreeWidgetItem* pAfter)
    : QTreeWidgetItem(pView, pAfter, UserType), color(Qt::black)
{
}

LogListViewItem::LogListViewItem(QTreeWidgetItem* pParent)
    : QTreeWidgetItem(pParent, UserType), color(Qt::black)
{
}

LogListViewItem::LogListViewItem(QTreeWidgetItem* pParent, QTreeWidgetItem* pAfter)
    : QTreeWidgetItem(pParent, pAfter, UserType), color(Qt::black)
{
}

void LogListViewItem::SetColor(const QColor& rColor)
{
    color = rColor;
    emitDataChanged();
}

QVariant LogListViewItem::data(int column, int role) const
{
    if (role == Qt::ForegroundRole)
        return QBrush(color);
    return QTreeWidgetItem::data(column, role);
}
