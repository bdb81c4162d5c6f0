#include "guiStatusConfig.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxSystem.h"
#include "guiBoxConfigWindow.h"
#include "guiLayoutHelpers.h"
#include "guiSystemDisplay.h"

guiStatusConfig::guiStatusConfig(QWidget* pParent, OxBox* pBox, guiSystemDisplay* pOwner)
    : QWidget(pParent), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Status Tab"));

    QVBoxLayout* pColumn = nullptr;
    pVGroup = CoverWithVBox(this, 15, &pColumn);
    pVGroup->setObjectName(QStringLiteral("vgroup"));
    auto* pMargin = new QLabel(pVGroup);
    pMargin->setFixedHeight(5);
    pColumn->addWidget(pMargin);
    pStatusTable = new QTableWidget(pVGroup);
    pStatusTable->setFixedHeight(110);
    pColumn->addWidget(pStatusTable);
    pVolumesTable = new QTableWidget(pVGroup);
    pColumn->addWidget(pVolumesTable, 10);

    UpdateBox(pBox, true);
}

guiStatusConfig::~guiStatusConfig()
{
    if (pConfigWindow && pConfigWindow->isVisible())
        pConfigWindow->hide();
}

void guiStatusConfig::UpdateBox(OxBox* pNewBox, bool bForce)
{
    if (!pNewBox)
        return;
    pBox.reset(pNewBox->Clone());
    strSerialNumber = pBox->GetSerialNumber();
    if (pNewBox->IsUnchanged() && !bForce)
        return;

    if (!pConfigWindow)
        return;
    if (pNewBox->IsConfigChanged()) {
        pConfigWindow->SetBox(pNewBox);
        if (pConfigWindow->isVisible()) {
            pConfigWindow->hide();
            pConfigWindow->show();
        }
        return;
    }
    if (pNewBox->IsAnyDriveUnplugged())
        pConfigWindow->HandleDrivesUnplugged(pNewBox);
    if (pNewBox->IsAnyDriveInserted())
        pConfigWindow->HandleDrivesInserted(pNewBox);
}

void guiStatusConfig::SetBox(OxBox* pNewBox, bool bForce)
{
    if (pNewBox)
        UpdateBox(pNewBox, bForce);
}

void guiStatusConfig::OpenConfigWindow()
{
    if (!pBox)
        return;
    if (!pConfigWindow) {
        OxSystem* pSnapShot = pOwner->GetInstalledConfig();
        OX_ASSERT(pSnapShot != 0);
        OxBox* pInstalled = pSnapShot->GetBox(pBox->GetID());
        if (!pInstalled)
            return;
        // The window works on a copy of its own; this one is only lent.
        const std::unique_ptr<OxBox> pCopy(pInstalled->Clone());
        pConfigWindow = std::make_unique<guiBoxConfigWindow>(pCopy.get(), pOwner);
    }
    pConfigWindow->show();
    pConfigWindow->raise();
}

bool guiStatusConfig::IsModified() const
{
    return pConfigWindow && pConfigWindow->IsModified();
}

void guiStatusConfig::ReinstateCommittedConfig()
{
    if (pConfigWindow)
        pConfigWindow->ReinstateCommittedConfig();
}
