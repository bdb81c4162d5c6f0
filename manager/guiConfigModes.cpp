// The volume editor's modes, the whole-box layouts of basic mode, the commit
// and what happens to the working copy over the box's life: restoring,
// reinstating after a failed download, new states from the daemon.

#include "guiConfig.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "guiDriveDisplay.h"
#include "guiMessageBoxes.h"
#include "guiSystemDisplay.h"

// True only between a commit that the main window took and the daemon's answer: the working copy
// has moved into pCommittedBox, so GetBox returns null.
bool guiConfig::GetIsTransitionalState() const
{
    return !pWorkingBox && pCommittedBox;
}

// Asks the working copy first; while a commit is in flight it asks the committed copy instead, and
// with neither it reports no change.
bool guiConfig::IsModified() const
{
    if (pWorkingBox)
        return pWorkingBox->IsModified();
    if (pCommittedBox)
        return pCommittedBox->IsModified();
    return false;
}

// Toggles between basic and advanced mode. The list's maximum height shrinks or grows by the drive
// controls' height. For example, with 40-pixel controls and a 300-pixel list, leaving advanced
// mode caps the list at 260.
void guiConfig::ChangeConfigStyle()
{
    if (!pWorkingBox || !pModeButton)
        return;
    guiDriveDisplay* pFirst = nullptr;
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn && !pFirst)
            pFirst = pColumn;
    }
    // The height comes from the first existing column. With no columns it is 0, and the list's
    // limit stays as it is.
    const int height = pFirst ? pFirst->GetControlsHeight() : 0;
    if (bAdvancedMode) {
        // The edit ends while the editor is still in advanced mode, so that
        // Update Volume ends hidden and Apply shown.
        if (bEditingVolume)
            CancelEditVolume();
        bAdvancedMode = false;
        pModeButton->setText(tr("To Advanced Mode"));
        pModeButton->setToolTip(tr("Advanced -- Enable GUI to specify advanced configurations"));
        // Basic mode lets the user pick a policy again; the columns lose their Use and size
        // controls.
        pModeGroupBox->setEnabled(true);
        for (guiDriveDisplay* pColumn : apDriveDisplay) {
            if (pColumn) {
                pColumn->Reset(false);
                pColumn->HideControls();
            }
        }
        pListOfVolumes->setMaximumHeight(pListOfVolumes->height() - height);
        emit EnterBasicModeSignal();
    } else {
        bAdvancedMode = true;
        pModeButton->setText(tr("To Basic Mode"));
        // Advanced mode starts outside any volume edit.
        SetEditMode(false);
        for (guiDriveDisplay* pColumn : apDriveDisplay) {
            if (pColumn) {
                pColumn->Reset(false);
                pColumn->ShowControls();
            }
        }
        pModeButton->setToolTip(tr("Basic -- Allow only pre-defined configurations to be used"));
        pListOfVolumes->setMaximumHeight(pListOfVolumes->height() + height);
        emit EnterAdvancedModeSignal();
    }
    pModeButton->setMinimumSize(pModeButton->sizeHint());
    // The height is read again after the controls were shown or hidden, so the window gets the
    // value that now applies.
    emit ChangedConfigStyleSignal(bAdvancedMode ? 1u : 0u,
                                  static_cast<quint32>(pFirst ? pFirst->GetControlsHeight() : 0));
}

void guiConfig::ChangedVolumeMode(int)
{
    if (!pWorkingBox)
        return;
    const int type = GetSelectedVolumeType();
    // In advanced mode a policy button only changes the kind of the volume being edited. The
    // columns take the kind, their sizes are evened again and the hot spare offers follow. Without
    // an edit the button does nothing.
    if (bAdvancedMode) {
        if (!bEditingVolume)
            return;
        for (guiDriveDisplay* pColumn : apDriveDisplay) {
            if (pColumn)
                pColumn->SetVolumeType(type);
        }
        EqualizeDriveSizes(-1);
        UpdateHotSpareOffers();
        return;
    }

    // The question comes only when the box has volumes and is unmodified, that is, while it still
    // matches what was downloaded.
    if (pWorkingBox->GetNumVolumes() > 0 && !pWorkingBox->IsModified()
        && !AskYesNo(this, tr("Specifying a basic configuration will result in all\n"
                              "previous volumes being deleted.  Thus, some data\n"
                              " could be lost.  Continue?")))
        return;
    // The modal question may have let a commit take the working copy, so it is checked again.
    if (!pWorkingBox || !CheckDriveSlots())
        return;
    // The layout is built on a copy: a refusal leaves the user's volumes as
    // they were instead of an emptied box.
    std::unique_ptr<OxBox> pLayout(pWorkingBox->Clone());
    QString message;
    OxPolicy policy;
    if (!policy.CreateConfiguration(pLayout.get(), static_cast<OxPolicy::VolumeType>(type),
                                    message)) {
        ShowModalWarning(this, message);
        return;
    }
    // The columns take the kind only after adoption, because adoption gives them the new copy's
    // drives.
    AdoptWorkingBox(std::move(pLayout));
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            pColumn->SetVolumeType(type);
    }
    // The last volume of the new layout is the one the rows and columns show.
    const quint32 numVolumes = pWorkingBox->GetNumVolumes();
    if (numVolumes > 0)
        RefreshAfterVolumeChange(pWorkingBox->GetVolumeAt(numVolumes - 1));
}

void guiConfig::CommitConfig()
{
    if (!pWorkingBox)
        return;
    if (pWorkingBox->GetNumVolumes() == 0) {
        ShowModalWarning(this, tr("Valid configurations require at least one mountable volume "
                                  "per box"));
        return;
    }
    // The question is asked only when at least one volume is unmodified.
    bool bKeepsVolume = false;
    for (quint32 i = 0; i < pWorkingBox->GetNumVolumes(); ++i) {
        if (!pWorkingBox->GetVolumeAt(i)->IsModified())
            bKeepsVolume = true;
    }
    if (bKeepsVolume
        && !AskTwoButtons(tr("Downloading the volumes may destroy the previous configuration.\n"
                             "Thus, data could be lost.")
                              + tr("Continue?"),
                          tr("Continue"), tr("Cancel")))
        return;
    // The modal question may have let the working copy go, so it is checked again.
    if (!pWorkingBox)
        return;
    // What is committed is what the user sees: an edit left open ends.
    AbandonEdit();
    // From here GetBox returns null and GetIsTransitionalState is true until DownloadBox answers.
    pCommittedBox = std::move(pWorkingBox);
    if (pSystemDisplay && pSystemDisplay->DownloadBox(pCommittedBox.get())) {
        pApplyButton->setEnabled(false);
        pCancelButton->setText(tr("Close"));
        return;
    }
    // Refused by the main window, which said why: nothing changed.
    pWorkingBox = std::move(pCommittedBox);
}

void guiConfig::Accept()
{
    // Only a modified copy is committed. The window is asked to close even when the user declined
    // or the commit was refused.
    if (pWorkingBox && pWorkingBox->IsModified())
        CommitConfig();
    emit CloseSignal();
}

void guiConfig::Cancel()
{
    // During an edit, Cancel only ends the edit and the window stays open.
    if (bEditingVolume) {
        CancelEditVolume();
        return;
    }
    if (pWorkingBox && pWorkingBox->IsModified())
        RestoreInstalledConfig(true);
    emit CloseSignal();
}

void guiConfig::RestoreInstalledConfig(bool bAsk)
{
    if (!pWorkingBox || !pSystemDisplay)
        return;
    // The main window hands over a box that this editor now owns. With no such box, nothing is
    // restored and no question is asked.
    std::unique_ptr<OxBox> pOriginal(pSystemDisplay->GetOriginalBox(pWorkingBox->GetSerialNumber()));
    if (!pOriginal)
        return;
    if (bAsk
        && !AskYesNo(this, tr("Would you like to restore the configuration?\n"
                              "All changes made since the last 'Commit' will be lost.")))
        return;
    if (!pWorkingBox)
        return;
    AdoptWorkingBox(std::move(pOriginal));
    pApplyButton->setEnabled(false);
    pCancelButton->setText(tr("Close"));
}

void guiConfig::ReinstateCommittedConfig()
{
    // This acts only in the transitional state; otherwise there is nothing to reinstate.
    if (!pCommittedBox || pWorkingBox)
        return;
    // The copy the columns show already is the committed one; it simply
    // becomes the working copy again.
    std::unique_ptr<OxBox> pCommitted = std::move(pCommittedBox);
    AdoptWorkingBox(std::move(pCommitted));
    const bool bModified = pWorkingBox->IsModified();
    pApplyButton->setEnabled(bModified);
    pCancelButton->setText(bModified ? tr("Cancel") : tr("Close"));
}

void guiConfig::SetBox(OxBox* pBox)
{
    // Passing the working copy itself changes nothing.
    if (!pBox || pBox == pWorkingBox.get())
        return;
    AdoptWorkingBox(std::unique_ptr<OxBox>(pBox->Clone()));
}

// Adopting also drops a committed copy kept for a commit in flight, so a new state of the box ends
// the transitional state.
void guiConfig::AdoptWorkingBox(std::unique_ptr<OxBox> pBox)
{
    if (!pBox)
        return;
    // The edit, the rows and the columns let go of the old copies before
    // those are freed.
    AbandonEdit();
    {
        // The list is cleared with its signals blocked, so no selection slot runs on rows whose
        // volumes are about to go.
        const QSignalBlocker blocker(pListOfVolumes);
        pListOfVolumes->clear();
    }
    // The old copies stay alive until this method returns, so the columns can move to the new
    // drives before the old ones are freed.
    std::unique_ptr<OxBox> pOldWorking = std::move(pWorkingBox);
    std::unique_ptr<OxBox> pOldCommitted = std::move(pCommittedBox);
    pWorkingBox = std::move(pBox);

    // Columns past the new drive count are deleted. For example, when an 8-drive copy is replaced
    // by a 4-drive one, columns 4 to 7 go and uiNumDrives becomes 4.
    const quint32 numDrives = std::min(pWorkingBox->GetNumDrives(), MAX_NUM_DRIVES);
    for (quint32 slot = numDrives; slot < MAX_NUM_DRIVES; ++slot) {
        delete apDriveDisplay[slot];
        apDriveDisplay[slot] = nullptr;
    }
    uiNumDrives = numDrives;
    for (quint32 slot = 0; slot < uiNumDrives; ++slot) {
        if (OxPhysDrive* pDrive = pWorkingBox->GetDrive(static_cast<int>(slot))) {
            UpdateDriveColumn(slot, pDrive);
            apDriveDisplay[slot]->Refresh();
        } else {
            // A slot the new copy has no drive object for has no column.
            delete apDriveDisplay[slot];
            apDriveDisplay[slot] = nullptr;
        }
    }
    FillVolumeList();
    UpdateCapacityLeft();
    pApplyButton->setEnabled(pWorkingBox->IsModified());
}

void guiConfig::HandleDrivesUnplugged(OxBox* pNewBox)
{
    if (!pWorkingBox || !pNewBox)
        return;
    // With no user changes, the new state simply replaces the working copy.
    if (!pWorkingBox->IsModified()) {
        SetBox(pNewBox);
        return;
    }
    bool bWarned = false;
    for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot) {
        if (!pNewBox->IsDriveUnplugged(slot) || !pWorkingBox)
            continue;
        // The drive is looked up again for each slot, because a restore in an earlier slot
        // replaces the working copy.
        OxPhysDrive* pDrive = pWorkingBox->GetDrive(static_cast<int>(slot));
        if (!pDrive)
            continue;
        if (pDrive->IsModified()) {
            // The user's layout used the drive that is gone: it cannot stand.
            if (!bWarned) {
                bWarned = true;
                ShowModalWarning(this, tr("Because drive #") + QString::number(slot)
                                           + tr(" was unplugged, the configuration had to be "
                                                "restored."));
            }
            RestoreInstalledConfig(false);
            continue;
        }
        // An unchanged drive stays in the layout but is shown as empty and not ready.
        pDrive->SetActualCapacity(0);
        pDrive->SetCapacity(0);
        pDrive->SetPluggedIn(false);
        pDrive->SetReadyForAction(false);
        UpdateDriveColumn(slot, pDrive);
    }
    UpdateCapacityLeft();
    UpdateHotSpareOffers();
}

void guiConfig::HandleDrivesInserted(OxBox* pNewBox)
{
    if (!pWorkingBox || !pNewBox)
        return;
    for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot) {
        if (!pNewBox->IsDriveInserted(slot))
            continue;
        OxPhysDrive* pDrive = pWorkingBox->GetDrive(static_cast<int>(slot));
        const OxPhysDrive* pNewDrive = pNewBox->GetDrive(static_cast<int>(slot));
        if (!pDrive || !pNewDrive)
            continue;
        // Only capacities and readiness come from the new state. The user's layout is kept even
        // when it was modified.
        pDrive->SetActualCapacity(pNewDrive->GetActualCapacity());
        pDrive->SetCapacity(pNewDrive->GetCapacity());
        pDrive->SetPluggedIn(true);
        pDrive->SetReadyForAction(true);
        UpdateDriveColumn(slot, pDrive);
    }
    // Free capacity and hot spare offers depend on the drives' capacities, so both are recomputed
    // after the loop.
    UpdateCapacityLeft();
    UpdateHotSpareOffers();
}
