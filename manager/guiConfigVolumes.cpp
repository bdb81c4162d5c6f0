// The volume editor's advanced mode: single volumes are created, edited,
// updated and deleted, and the drive columns of an equal-size policy are
// kept at one size.

#include "guiConfig.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "guiBoxConfigWindow.h"
#include "guiDriveDisplay.h"
#include "guiMessageBoxes.h"
#include "guiObjectListItem.h"
#include "guiSystemDisplay.h"

// Shows the clicked volume on every drive column; in advanced mode it then shows the tool bar's
// edit and delete actions only when no other row in the list holds a higher volume number. For
// example, with rows 0, 1 and 2, only a click on 2 shows them. Rows without a volume are ignored,
// and so is a click outside a box.
void guiConfig::VolumeChoiceChanged(QTreeWidgetItem* pItem)
{
    if (!pWorkingBox || !pItem)
        return;
    OxLogicalVolume* pVolume = static_cast<guiObjectListItem*>(pItem)->GetLogicalVolume();
    if (!pVolume)
        return;
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            pColumn->ShowVolume(pVolume);
    }
    if (!bAdvancedMode)
        return;
    // Only the highest-numbered volume may be edited or deleted from the
    // window's tool bar; numbers compare as numbers.
    bool bHighest = true;
    for (int i = 0; i < pListOfVolumes->topLevelItemCount(); ++i) {
        const auto* pRow = static_cast<guiObjectListItem*>(pListOfVolumes->topLevelItem(i));
        const OxLogicalVolume* pOther = pRow->GetLogicalVolume();
        if (pOther && pOther != pVolume && pOther->GetID() > pVolume->GetID())
            bHighest = false;
    }
    if (auto* pWindow = qobject_cast<guiBoxConfigWindow*>(window()))
        pWindow->SetVolumeActionsVisible(bHighest);
}

void guiConfig::CreateNewVolume()
{
    if (!pWorkingBox || bEditingVolume)
        return;
    // Making a volume needs the advanced mode. The mode is checked again because switching may not
    // take place, and then nothing is created.
    if (!bAdvancedMode)
        ChangeConfigStyle();
    if (!bAdvancedMode)
        return;
    // The new volume is owned by pNewVolume and is not added to the box. Only UpdateVolume builds
    // it into a layout, and AbandonEdit drops it.
    pNewVolume.reset(OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr));
    // The new volume is numbered by the count of the box's volumes: with three volumes in the box
    // it gets number 3.
    pNewVolume->SetID(static_cast<int>(pWorkingBox->GetNumVolumes()));
    QTreeWidgetItem* pRow = AddVolumeRow(
        pNewVolume.get(), pListOfVolumes->topLevelItem(pListOfVolumes->topLevelItemCount() - 1));
    // The new row is made the only selected and current row, so that EditVolume's
    // GetSelectedVolume finds the new volume.
    pListOfVolumes->clearSelection();
    pRow->setSelected(true);
    pListOfVolumes->setCurrentItem(pRow);
    EditVolume();
}

void guiConfig::EditVolume()
{
    if (!pWorkingBox)
        return;
    OxLogicalVolume* pVolume = GetSelectedVolume();
    if (!pVolume) {
        ShowModalWarning(this, tr("No volume selected to edit.  Abort"));
        return;
    }
    if (!bAdvancedMode)
        ChangeConfigStyle();
    // An edit already in progress is kept; the second request is ignored after the mode switch.
    if (bEditingVolume)
        return;
    // From here the edit is open. UpdateVolume commits it, and CancelEditVolume or AbandonEdit
    // closes it. Each column widens its slider to the volume's own share in BeginVolumeEdit.
    pEditedVolume = pVolume;
    SetEditMode(true);
    SetSelectedVolumeType(static_cast<int>(OxPolicy::GetVolumeType(pVolume)));
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            pColumn->BeginVolumeEdit(pVolume);
    }
    pApplyButton->setEnabled(true);
    pCancelButton->setText(tr("Cancel"));
    UpdateHotSpareOffers();
}

void guiConfig::UpdateVolume()
{
    if (!pWorkingBox || !bEditingVolume || !pEditedVolume)
        return;
    // The hot spare is the first column in slot order whose hot-spare box is checked; -1 means
    // none.
    int hotSpare = -1;
    for (const guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn && pColumn->IsHotSpare() && hotSpare < 0)
            hotSpare = pColumn->GetDriveID();
    }
    const int type = GetSelectedVolumeType();
    const auto eType = static_cast<OxPolicy::VolumeType>(type);
    OxPolicy policy;
    // If the kind allows a spare and none is chosen, the user may go back to choose one. Answering
    // yes returns with the edit still open.
    if (policy.IsHotSpareAllowed(eType) && hotSpare < 0
        && AskYesNo(this, tr("The mode '") + OxPolicy::GetVolumeTypeName(eType)
                              + tr("' is allowed to have a hot spare specified.  \n")
                              + tr("Would you like to specify a hot spare?")))
        return;
    // Checked again after the question: the box must still be present and the edit still open
    // before the layout is rebuilt.
    if (!pWorkingBox || !bEditingVolume || !pEditedVolume)
        return;

    // Sizes are indexed by slot; an unused column reports 0. Count is the number of drives given a
    // share, so a SAFE volume needs exactly two, for example slots 0 and 3.
    OxPolicy::DriveSizes sizes{};
    int count = 0;
    for (quint32 slot = 0; slot < uiNumDrives; ++slot) {
        if (apDriveDisplay[slot])
            sizes[slot] = apDriveDisplay[slot]->GetSize();
        if (sizes[slot] != 0)
            ++count;
    }
    if (eType == OxPolicy::VolumeSafe && count != 2) {
        ShowModalInfo(this, tr("Please use two drives for this 'SAFE' volume."));
        return;
    }

    // The volume is rebuilt on a copy of the box: when the policy refuses,
    // the working copy still holds the volume as it was, with its
    // partitions on their drives.
    const int volumeId = pEditedVolume->GetID();
    std::unique_ptr<OxBox> pLayout(pWorkingBox->Clone());
    QString message;
    bool bRemoved = true;
    // An existing volume is first taken off the copy so that its space is free for the rebuilt
    // one. A new volume was never on the box, so nothing is removed for it.
    if (!pNewVolume) {
        if (OxLogicalVolume* pOld = pLayout->GetVolume(volumeId)) {
            bRemoved = policy.DeleteLogicalVolume(pLayout.get(), pOld, message, false);
            // A volume that the copy no longer holds belongs to no box and is freed here.
            if (bRemoved && !pOld->GetBox())
                delete pOld;
        }
    }
    // The rebuilt volume keeps the edited volume's number. If removal failed, nothing is created
    // and the policy's message is shown instead.
    OxLogicalVolume* pCreated =
        bRemoved ? policy.CreateVolume(pLayout.get(), message, eType, sizes, hotSpare, volumeId)
                 : nullptr;
    // On failure the copy is discarded with pLayout, and the working box is unchanged.
    if (!pCreated) {
        ShowModalWarning(this, message);
        CancelEditVolume();
        return;
    }
    // The number is taken before pLayout is moved. The volume is then looked up again in the
    // adopted box.
    const int createdId = pCreated->GetID();
    AdoptWorkingBox(std::move(pLayout));
    RefreshAfterVolumeChange(pWorkingBox->GetVolume(createdId));
}

void guiConfig::CancelEditVolume()
{
    if (!bEditingVolume && !pEditedVolume)
        return;
    // The type chooser goes back to the kind of the edited volume before the columns leave edit
    // mode.
    const int type = static_cast<int>(OxPolicy::GetVolumeType(pEditedVolume));
    SetSelectedVolumeType(type);
    AbandonEdit();
}

void guiConfig::AbandonEdit()
{
    if (!bEditingVolume && !pEditedVolume && !pNewVolume)
        return;
    // Every column drops its edited volume and restores its hot-spare offer and slider range.
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            pColumn->EndVolumeEdit();
    }
    pEditedVolume = nullptr;
    if (pNewVolume) {
        // A new volume that no update has built never reaches the box: an
        // empty volume without mode must not be committed.
        const QSignalBlocker blocker(pListOfVolumes);
        // Walked from the end because takeTopLevelItem shifts the rows after the one removed. The
        // rows go before pNewVolume is reset, so that no row is left pointing at a freed volume.
        for (int i = pListOfVolumes->topLevelItemCount() - 1; i >= 0; --i) {
            auto* pRow = static_cast<guiObjectListItem*>(pListOfVolumes->topLevelItem(i));
            if (pRow->GetObject() == pNewVolume.get())
                delete pListOfVolumes->takeTopLevelItem(i);
        }
        pListOfVolumes->clearSelection();
        pNewVolume.reset();
    }
    if (bEditingVolume)
        SetEditMode(false);
}

void guiConfig::RefreshAfterVolumeChange(OxLogicalVolume* pVolume)
{
    if (!pWorkingBox)
        return;
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn) {
            pColumn->Refresh();
            pColumn->ShowVolume(pVolume);
        }
    }
    // The list is filled again from the box after the columns show the volume. UpdateCapacityLeft
    // then uses the new layout.
    FillVolumeList();
    UpdateCapacityLeft();
    SetEditMode(false);
}

void guiConfig::UseDriveChanged(quint32 uiDrive, bool bUsed)
{
    if (!pWorkingBox || uiDrive >= uiNumDrives)
        return;
    guiDriveDisplay* pChanged = apDriveDisplay[uiDrive];
    if (!pChanged)
        return;
    // The drive number from the column's signal is used as its slot in apDriveDisplay. The
    // hot-spare offers are updated after the size, since they depend on which drives are used.
    SizeUsedDrive(*pChanged, bUsed);
    UpdateHotSpareOffers();
}

void guiConfig::SizeUsedDrive(guiDriveDisplay& rChanged, bool bUsed)
{
    if (!bUsed) {
        // An unused column is reset with its Use box still enabled, so it can be checked again.
        rChanged.Reset(true);
        return;
    }
    const auto eType = static_cast<OxPolicy::VolumeType>(GetSelectedVolumeType());
    OxPolicy policy;
    // A JBOD or Big drive takes all of its free room.
    if (eType == OxPolicy::VolumeJBOD || eType == OxPolicy::VolumeBig) {
        rChanged.SetSize(rChanged.GetFreeCapacity());
        return;
    }
    if (!policy.RequiresEqualSizes(eType))
        return;
    // The last used column in slot order decides.
    for (quint32 slot = 0; slot < uiNumDrives; ++slot) {
        const guiDriveDisplay* pOther = apDriveDisplay[slot];
        if (pOther && pOther != &rChanged && pOther->IsUsed())
            rChanged.SetSize(pOther->GetSize());
    }
}

void guiConfig::SliderValueChanged(quint32 uiDrive, int)
{
    // A number beyond the column array becomes -1, which makes EqualizeDriveSizes start from the
    // largest size.
    EqualizeDriveSizes(uiDrive < MAX_NUM_DRIVES ? static_cast<int>(uiDrive) : -1);
    // The spare's room follows the sizes.
    UpdateHotSpareOffers();
}

void guiConfig::EqualizeDriveSizes(int changed)
{
    if (!pWorkingBox)
        return;
    // A slot past the box's drives is treated like -1.
    if (changed >= static_cast<int>(uiNumDrives))
        changed = -1;
    guiDriveDisplay* pChanged = changed >= 0 ? apDriveDisplay[changed] : nullptr;
    // Moving an unused column changes nothing.
    if (changed >= 0 && (!pChanged || !pChanged->IsUsed()))
        return;
    OxPolicy policy;
    if (!policy.RequiresEqualSizes(static_cast<OxPolicy::VolumeType>(GetSelectedVolumeType())))
        return;
    // With a changed column its size is the target. Otherwise the largest size of all columns is
    // used; unused columns count as 0.
    quint64 size = 0;
    if (pChanged) {
        size = pChanged->GetSize();
    } else {
        for (const guiDriveDisplay* pColumn : apDriveDisplay) {
            if (pColumn)
                size = std::max(size, pColumn->GetSize());
        }
    }
    // The smallest size that a used drive can take.
    quint64 smallest = size;
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (!pColumn || pColumn == pChanged)
            continue;
        // SetSize clamps to each column's room and returns 0 for unused columns, which are
        // skipped. Example: the target is 100 GB and one drive has room for 80, so smallest
        // becomes 80.
        const quint64 taken = pColumn->SetSize(size);
        if (taken != 0 && taken < smallest)
            smallest = taken;
    }
    // If any drive fell short, every column, including the changed one, is set to the smallest
    // share. In the example, all become 80 GB.
    if (smallest < size) {
        for (guiDriveDisplay* pColumn : apDriveDisplay) {
            if (pColumn)
                pColumn->SetSize(smallest);
        }
    }
}

void guiConfig::DeleteVolume()
{
    if (!pWorkingBox)
        return;
    if (!bAdvancedMode)
        ChangeConfigStyle();
    if (bEditingVolume) {
        // Deleting the volume of an edit ends the edit first; a new volume
        // that was being made is then simply gone.
        const bool bWasNew = pNewVolume != nullptr;
        CancelEditVolume();
        if (bWasNew)
            return;
    }
    OxLogicalVolume* pVolume = GetSelectedVolume();
    if (!pVolume) {
        ShowModalInfo(this, tr("No volume has been specified for deletion.  Abort"));
        return;
    }
    // Computed signed, so a box without volumes gives -1 and not a wrapped count. With four
    // volumes lastId is 3, and an unmodified volume 1 is refused.
    const qint64 lastId = static_cast<qint64>(pWorkingBox->GetNumVolumes()) - 1;
    if (pVolume->GetID() < lastId && !pVolume->IsModified()) {
        ShowModalInfo(this, tr("When volumes have already been downloaded,\n"
                               "only the last volume can be deleted.  Abort"));
        return;
    }
    if (!AskYesNo(this, tr("Would you like to delete Volume #") + QString::number(pVolume->GetID())
                            + tr(" in the configuration?\n")))
        return;
    // After the question, the volume must still belong to the working box before it is deleted.
    if (!pWorkingBox || pVolume->GetBox() != pWorkingBox.get())
        return;
    QString message;
    OxPolicy policy;
    if (!policy.DeleteLogicalVolume(pWorkingBox.get(), pVolume, message, true)) {
        ShowModalInfo(this, message);
        return;
    }
    // The list is rebuilt before the volume is freed, so that no row keeps a pointer to it.
    FillVolumeList();
    // Off the box, the volume is the editor's to free.
    if (!pVolume->GetBox())
        delete pVolume;
    RefreshAfterDeletion();
}

void guiConfig::DeleteAllVolumes(bool bAsk)
{
    if (!pWorkingBox)
        return;
    if (!bAdvancedMode)
        ChangeConfigStyle();
    // Closing an open edit also drops a new volume that has not been built.
    if (bEditingVolume)
        CancelEditVolume();
    if (pWorkingBox->GetNumVolumes() == 0) {
        ShowModalInfo(this, tr("There are no volumes to delete."));
        return;
    }
    if (bAsk && !AskYesNo(this, tr("Would you like to delete all volumes in the configuration?\n")))
        return;
    if (!pWorkingBox)
        return;
    {
        // The rows are removed before the box frees the volumes they point at, with the list's
        // signals quiet while they go.
        const QSignalBlocker blocker(pListOfVolumes);
        pListOfVolumes->clear();
    }
    pWorkingBox->DeleteAllVolumes();
    RefreshAfterDeletion();
}

void guiConfig::RefreshAfterDeletion()
{
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            pColumn->Refresh();
    }
    UpdateCapacityLeft();
    // Apply is enabled, so the deletion reaches the box only when the configuration is applied.
    pApplyButton->setEnabled(true);
    pCancelButton->setText(tr("Cancel"));
}
