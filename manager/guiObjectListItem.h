#ifndef GUIOBJECTLISTITEM_H
#define GUIOBJECTLISTITEM_H

#include <QColor>
#include <QTreeWidgetItem>

#include <optional>

class OxObject;
class OxSystem;
class OxBox;
class OxPhysDrive;
class OxLogicalVolume;

// A row of a list that shows one model object (a system, box, drive or
// volume) and may draw its text in a colour of its own. The object belongs to
// whoever built the list and must outlive the row.
class guiObjectListItem : public QTreeWidgetItem
{
public:
    // A top-level row, or a child row of pParent, placed after pAfter (at the
    // end when pAfter is null), with rText in its first column.
    guiObjectListItem(QTreeWidget* pParent, const QString& rText, OxObject* pObject,
                      QTreeWidgetItem* pAfter);
    guiObjectListItem(QTreeWidgetItem* pParent, const QString& rText, OxObject* pObject,
                      QTreeWidgetItem* pAfter);

    OxObject* GetObject() const { return pObject; }
    // The object when it is of that type, else null.
    OxSystem* GetSystem() const;
    OxBox* GetBox() const;
    OxPhysDrive* GetPhysDrive() const;
    OxLogicalVolume* GetLogicalVolume() const;

    // The text colour; an invalid colour when none is set.
    QColor GetColor() const;
    void SetColor(const QColor& rColor);
    // The list's own text colour applies again.
    void ClearColor();
    bool HasColor() const { return TextColor.has_value(); }

    QVariant data(int column, int role) const override;

private:
    OxObject* pObject;
    std::optional<QColor> TextColor;
};

#endif
