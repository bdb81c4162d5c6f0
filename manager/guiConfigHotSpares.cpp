// The volume editor's choice of a hot spare: a drive is offered only where
// the layout check, which the main window and the daemon apply to the
// committed layout, would take it.

#include "guiConfig.h"

#include "OxBox.h"
#include "OxLayoutCheck.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "guiDriveDisplay.h"
#include "guiSystemDisplay.h"

std::unique_ptr<OxBox> guiConfig::EditedLayout(OxLogicalVolume*& rpVolume) const
{
    rpVolume = nullptr;
    if (!pWorkingBox || !pEditedVolume)
        return nullptr;
    const int volumeId = pEditedVolume->GetID();
    std::unique_ptr<OxBox> pLayout(pWorkingBox->Clone());
    OxPolicy policy;
    QString message;
    if (!pNewVolume) {
        if (OxLogicalVolume* pOld = pLayout->GetVolume(volumeId)) {
            policy.DeleteLogicalVolume(pLayout.get(), pOld, message, false);
            if (!pOld->GetBox())
                delete pOld;
        }
    }
    // What the commit leaves out is not there for the check either.
    OxLayoutCheck::DropUnwritten(*pLayout);
    OxPolicy::DriveSizes sizes{};
    bool bAnySize = false;
    for (quint32 slot = 0; slot < uiNumDrives; ++slot) {
        if (apDriveDisplay[slot])
            sizes[slot] = apDriveDisplay[slot]->GetSize();
        bAnySize = bAnySize || sizes[slot] != 0;
    }
    const auto eType = static_cast<OxPolicy::VolumeType>(GetSelectedVolumeType());
    if (bAnySize && pLayout->GetVolume(volumeId) == nullptr)
        rpVolume = policy.CreateVolume(pLayout.get(), message, eType, sizes, -1, volumeId);
    if (!rpVolume) {
        rpVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
        rpVolume->SetID(volumeId);
        if (!pLayout->AddVolume(rpVolume)) {
            delete rpVolume;
            rpVolume = nullptr;
            return nullptr;
        }
    }
    return pLayout;
}

void guiConfig::UpdateHotSpareOffers()
{
    if (!pWorkingBox || !bEditingVolume || !pEditedVolume)
        return;
    const auto eType = static_cast<OxPolicy::VolumeType>(GetSelectedVolumeType());
    OxLogicalVolume* pVolume = nullptr;
    const std::unique_ptr<OxBox> pLayout =
        OxPolicy().IsHotSpareAllowed(eType) ? EditedLayout(pVolume) : nullptr;
    // The drives as the main window last had them from the daemon, which
    // is what the commit is checked against.
    const OxSystem* pInstalled = pSystemDisplay ? pSystemDisplay->GetInstalledConfig() : nullptr;
    const OxBox* pHardware = pInstalled ? pInstalled->FindBox(pWorkingBox->GetSerialNumber()) : nullptr;
    if (!pHardware)
        pHardware = pLayout.get();
    for (guiDriveDisplay* pColumn : apDriveDisplay) {
        if (!pColumn || !pColumn->GetDrive())
            continue;
        const int driveId = pColumn->GetDriveID();
        if (!OxPolicy().IsHotSpareAllowed(eType)) {
            pColumn->SetHotSpareOffer(false, tr("The mode '%1' has no hot spare.")
                                                 .arg(OxPolicy::GetVolumeTypeName(eType)));
        } else if (!pLayout || !pVolume) {
            // The layout cannot be told: the commit's check has the last word.
            pColumn->SetHotSpareOffer(true, QString());
        } else if (pColumn->IsUsed()) {
            pColumn->SetHotSpareOffer(false, tr("Drive #%1 holds a part of this volume.").arg(driveId));
        } else {
            QString why;
            const bool bOffered = OxLayoutCheck::MayBeHotSpare(*pLayout, *pHardware, *pVolume, driveId, why);
            pColumn->SetHotSpareOffer(bOffered, why);
        }
    }
}
