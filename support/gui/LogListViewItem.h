#ifndef LOGLISTVIEWITEM_H
#define LOGLISTVIEWITEM_H

#include <QColor>
#include <QTreeWidgetItem>

// A row of the log window: all its cells are drawn in the row's own colour.
class LogListViewItem : public QTreeWidgetItem
{
public:
    // A top-level row at the end, or right after pAfter.
    explicit LogListViewItem(QTreeWidget* pView);
    LogListViewItem(QTreeWidget* pView, QTreeWidgetItem* pAfter);
    // A child row at the end of pParent's rows, or right after pAfter.
    explicit LogListViewItem(QTreeWidgetItem* pParent);
    LogListViewItem(QTreeWidgetItem* pParent, QTreeWidgetItem* pAfter);

    QColor GetColor() const { return color; }
    void SetColor(const QColor& rColor);

    QVariant data(int column, int role) const override;

private:
    QColor color;
};

#endif
