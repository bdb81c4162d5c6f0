#ifndef GUICOLOREDTABLEITEM_H
#define GUICOLOREDTABLEITEM_H

#include <QColor>
#include <QTableWidgetItem>

#include <optional>

// A table cell that may have a background colour of its own (the status
// tables and the peek/poke grid are made of these).
class guiColoredTableItem : public QTableWidgetItem
{
public:
    // When the cell may be edited in place.
    enum EditType { Never, OnTyping, WhenCurrent, Always };

    explicit guiColoredTableItem(EditType eEditType = Never);

    // The background colour; an invalid colour when none is set.
    QColor GetColor() const;
    void SetColor(const QColor& rColor);
    // The table's own background applies again.
    void ClearColor();
    bool HasColor() const { return BackgroundColor.has_value(); }

private:
    std::optional<QColor> BackgroundColor;
};

#endif
