/*
 * Implements a tree row that points at one model object and can override its own text colour. The
 * typed getters check the type the object reports before casting, so a wrong type gives null
 * instead of a bad pointer. data() answers the foreground role from the row's colour while one is
 * set and leaves every other role to QTreeWidgetItem.
 */
#include "guiObjectListItem.h"

#include <QBrush>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxSystem.h"

namespace {

template <typename T>
T* ObjectOfType(OxObject* pObject, int type)
{
    // Example: GetBox on a row holding a system returns null, because GetType differs from
    // OxBoxType. A row with a null object also gives null.
    if (!pObject || pObject->GetType() != type)
        return nullptr;
    return static_cast<T*>(pObject);
}

} // namespace

guiObjectListItem::guiObjectListItem(QTreeWidget* pParent, const QString& rText,
                                     OxObject* pObject, QTreeWidgetItem* pAfter)
    : QTreeWidgetItem(pParent, pAfter, UserType), pObject(pObject)
{
    setText(0, rText);
}

guiObjectListItem::guiObjectListItem(QTreeWidgetItem* pParent, const QString& rText,
                                     OxObject* pObject, QTreeWidgetItem* pAfter)
    : QTreeWidgetItem(pParent, pAfter, UserType), pObject(pObject)
{
    setText(0, rText);
}

OxSystem* guiObjectListItem::GetSystem() const
{
    return ObjectOfType<OxSystem>(pObject, OxSystemType);
}

OxBox* guiObjectListItem::GetBox() const
{
    return ObjectOfType<OxBox>(pObject, OxBoxType);
}

OxPhysDrive* guiObjectListItem::GetPhysDrive() const
{
    return ObjectOfType<OxPhysDrive>(pObject, OxPhysDriveType);
}

OxLogicalVolume* guiObjectListItem::GetLogicalVolume() const
{
    return ObjectOfType<OxLogicalVolume>(pObject, OxLogicalVolumeType);
}

QColor guiObjectListItem::GetColor() const
{
    return TextColor.value_or(QColor());
}

void guiObjectListItem::SetColor(const QColor& rColor)
{
    TextColor = rColor;
    // The colour lives outside the item's stored data, so the view learns of the change only
    // through emitDataChanged.
    emitDataChanged();
}

void guiObjectListItem::ClearColor()
{
    // After reset, data() falls through to QTreeWidgetItem, so the list's own foreground applies
    // again.
    TextColor.reset();
    emitDataChanged();
}

QVariant guiObjectListItem::data(int column, int role) const
{
    if (role == Qt::ForegroundRole && TextColor)
        return QBrush(*TextColor);
    return QTreeWidgetItem::data(column, role);
}
