/*
 * Lets the user pick boxes from a tree built over a copy of the system, choose a firmware file,
 * and pass both to the main window for installation. SetSystem rebuilds the copy and the tree
 * together. UpdateSystem forwards only a non-null system, so a null update keeps the current list.
 * Browse stores a file name and enables Install. Download gathers the selected boxes into a new
 * system and gives ownership of it to InstallMicrocode. bDownloaded records whether the chosen
 * file has been sent, and Close asks for confirmation before hiding while it has not.
 */
#include "guiMicrocodeConfig.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OxBox.h"
#include "OxObjectFactory.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiObjectListItem.h"
#include "guiSystemDisplay.h"

namespace {

// Column indexes of the tree; the ID column holds each row's name.
enum Column { IdColumn = 0, RevisionColumn = 1, FirmwareColumn = 2, CopyrightColumn = 3 };

// Collects the boxes of the selected rows, depth first.
void CollectSelectedBoxes(QTreeWidgetItem* pItem, OxSystem* pTargets)
{
    // Every row SetSystem makes is a guiObjectListItem, either the system root or a box.
    auto* pRow = static_cast<guiObjectListItem*>(pItem);
    const OxBox* pBox = pRow->GetBox();
    // A row with no box, or one that is not selected, adds nothing itself, but its children are
    // still searched.
    if (pBox && pItem->isSelected()) {
        // Only what the installation needs: which box, and the versions
        // the main window compares the image with.
        OxBox* pTarget = OxObjectFactory::GetFactory()->CreateBox(nullptr);
        pTarget->SetID(pBox->GetID());
        pTarget->SetSerialNumber(pBox->GetSerialNumber());
        pTarget->SetMicrocodeVersion0(pBox->GetMicrocodeVersion0());
        pTarget->SetMicrocodeVersion1(pBox->GetMicrocodeVersion1());
        pTarget->SetICRevisionNum(pBox->GetICRevisionNum());
        // When AddBox refuses the box, it is deleted here; when AddBox takes it, the target system
        // owns it.
        if (!pTargets->AddBox(pTarget))
            delete pTarget;
    }
    // The search goes into children even under unselected rows, so a selected box under the
    // unselected root row is still found.
    for (int i = 0; i < pItem->childCount(); ++i)
        CollectSelectedBoxes(pItem->child(i), pTargets);
}

} // namespace

guiMicrocodeConfig::guiMicrocodeConfig(OxSystem* pNewSystem, guiSystemDisplay* pOwner)
    : QMainWindow(nullptr), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Microcode Window"));
    setWindowTitle(tr("Firmware Selection"));
    setMinimumSize(540, 300);

    auto* pCentral = new QWidget(this);
    setCentralWidget(pCentral);
    QVBoxLayout* pColumn = nullptr;
    QWidget* pVBox = CoverWithVBox(pCentral, 10, &pColumn);

    // Extended selection lets the firmware go to several boxes in one installation.
    pLV = new QTreeWidget(pVBox);
    pLV->setObjectName(QStringLiteral("box list"));
    pLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pLV->setRootIsDecorated(true);
    pLV->setAllColumnsShowFocus(true);
    pLV->setHeaderLabels({QStringLiteral("ID"), tr("IC Revision #"), tr("Firmware"),
                          tr("Copyright")});
    pLV->setColumnWidth(IdColumn, 200);
    pLV->setColumnWidth(RevisionColumn, 110);
    pLV->setColumnWidth(FirmwareColumn, 50);
    pLV->setColumnWidth(CopyrightColumn, 120);
    pColumn->addWidget(pLV, 1);

    pColumn->addWidget(new QLabel(pVBox));

    auto* pFileRow = new QHBoxLayout;
    pFileRow->addWidget(new QLabel(tr("Update firmware from file:"), pVBox));
    pFilenameField = new QLineEdit(pVBox);
    pFilenameField->setObjectName(QStringLiteral("Filename"));
    pFilenameField->setMinimumWidth(150);
    pFileRow->addWidget(pFilenameField, 1);
    pBrowseButton = AddFixedButton(pFileRow, pVBox, tr("Browse..."));
    pFileRow->addWidget(new QLabel(pVBox));
    pColumn->addLayout(pFileRow);

    pColumn->addWidget(new QLabel(pVBox));

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    pInstallButton = AddFixedButton(pButtonRow, pVBox, tr("Install\nFirmware"));
    // Install stays disabled until Browse supplies a file.
    pInstallButton->setEnabled(false);
    pCloseButton = AddFixedButton(pButtonRow, pVBox, tr("Close\nWindow"));

    connect(pBrowseButton, &QPushButton::clicked, this, &guiMicrocodeConfig::ShowFileChoices);
    connect(pInstallButton, &QPushButton::clicked, this, &guiMicrocodeConfig::Download);
    connect(pCloseButton, &QPushButton::clicked, this, &guiMicrocodeConfig::CloseSelected);

    // Builds the first list; a null system leaves the tree empty.
    SetSystem(pNewSystem);
}

guiMicrocodeConfig::~guiMicrocodeConfig()
{
    // The rows point into the copy; they go first.
    pLV->clear();
}

void guiMicrocodeConfig::UpdateSystem(OxSystem* pNewSystem)
{
    // A null system is ignored and the previous copy stays on screen, whereas SetSystem with null
    // would empty the list.
    if (pNewSystem)
        SetSystem(pNewSystem);
}

void guiMicrocodeConfig::SetSystem(OxSystem* pNewSystem)
{
    // The rows are cleared before the copy is freed, because they point into it.
    pLV->clear();
    pSystem.reset();
    if (!pNewSystem)
        return;
    // A copy of the boxes' own values; drives and volumes play no part here.
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    pSystem.reset(pFactory->CopySystem(pNewSystem));
    for (quint32 i = 0; i < pNewSystem->GetNumBoxes(); ++i) {
        // Each box is copied on its own and added to the new system; a box AddBox refuses is
        // deleted.
        OxBox* pCopy = pFactory->CopyBox(pNewSystem->GetBoxAt(i));
        if (!pSystem->AddBox(pCopy))
            delete pCopy;
    }

    // The root row stands for the system. Each box row is placed after the previous one, so boxes
    // appear in system order.
    auto* pRoot = new guiObjectListItem(pLV, pSystem->GetName(), pSystem.get(), nullptr);
    QTreeWidgetItem* pAfter = nullptr;
    QTreeWidgetItem* pFirstBox = nullptr;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        auto* pRow = new guiObjectListItem(
            pRoot, GetProductName() + QStringLiteral(" #") + pBox->GetSerialNumber(), pBox,
            pAfter);
        pRow->setText(RevisionColumn, pBox->GetICRevisionNum());
        pRow->setText(FirmwareColumn, pBox->GetMicrocodeVersion0());
        pRow->setText(CopyrightColumn, tr("(C) 2006 Tessaline"));
        pAfter = pRow;
        if (!pFirstBox)
            pFirstBox = pRow;
    }
    // The first box is selected from the start, so Install without any change in the selection
    // targets it.
    if (pFirstBox) {
        pLV->setCurrentItem(pFirstBox);
        pFirstBox->setSelected(true);
    }
    pLV->expandItem(pRoot);
}

void guiMicrocodeConfig::ShowFileChoices()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Select a Firmware File"), QStringLiteral("."), tr("Firmware files (*.bin)"));
    // A cancelled file dialog returns an empty name, and the earlier file and button state stay as
    // they were.
    if (fileName.isEmpty())
        return;
    pFilenameField->setText(fileName);
    // A newly chosen file counts as not yet sent, even if an earlier file was.
    bDownloaded = false;
    pInstallButton->setEnabled(true);
}

void guiMicrocodeConfig::Download()
{
    // The field can be edited by hand, so its text is read now rather than trusted from Browse.
    const QString fileName = pFilenameField->text();
    if (fileName.isEmpty()) {
        ShowModalWarning(this, tr("No filename specified to download."));
        return;
    }
    // The target system owns the collected boxes; on the early returns unique_ptr frees them.
    auto pTargets = std::unique_ptr<OxSystem>(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    for (int i = 0; i < pLV->topLevelItemCount(); ++i)
        CollectSelectedBoxes(pLV->topLevelItem(i), pTargets.get());
    // This also covers a selection that holds only the system root row, which adds no box.
    if (pTargets->GetNumBoxes() == 0) {
        ShowModalInfo(this, tr("No devices were selected in the list to download their\n")
                                + tr("firmware."));
        return;
    }
    // This window always installs into bank 0. The main window takes the
    // boxes over, whatever becomes of the installation.
    bDownloaded = true;
    // release hands the whole target system to InstallMicrocode; the last argument is the bank.
    pOwner->InstallMicrocode(pTargets.release(), fileName, 0);
}

void guiMicrocodeConfig::CloseSelected()
{
    // While bDownloaded is false, closing needs a Yes; No leaves the window open.
    if (!bDownloaded
        && !AskYesNo(this, tr("The firmware file has been selected but not downloaded.")
                               + tr("Do you still want to quit?")))
        return;
    // Only hides, so the list and the file name are still there when the window is shown again.
    hide();
}
