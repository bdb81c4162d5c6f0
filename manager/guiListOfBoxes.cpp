/*
 * Lists the boxes of a private clone of the given system as a tree, skipping the box whose serial
 * number matches the one being configured. Each row is a guiObjectListItem that points at a box or
 * volume inside that clone. The clone therefore has to outlive the rows, and the destructor clears
 * the tree before the clone is freed. OK, Cancel or a double-click ends the dialog. The caller
 * then calls GetSelectedBox, which returns a fresh copy of the picked box.
 */
#include "guiListOfBoxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "guiFigures.h"
#include "guiLayoutHelpers.h"
#include "guiObjectListItem.h"
#include "guiWidgetHelpers.h"

namespace {

// Columns of the tree: box or volume, volume mode, then one per drive slot.
constexpr int FirstDriveColumn = 2;

} // namespace

guiListOfBoxes::guiListOfBoxes(QWidget* pParent, OxSystem* pSystemToList,
                               OxBox* pBoxBeingConfigured)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("List of Boxes"));
    setModal(true);
    setWindowTitle(GetProductName());
    // Without a system the clone stays null, and FillList adds no rows.
    if (pSystemToList)
        pSystem.reset(pSystemToList->Clone());
    // Only the serial number is kept; the box itself is not referred to again.
    if (pBoxBeingConfigured)
        strExcludedSerial = pBoxBeingConfigured->GetSerialNumber();

    QVBoxLayout* pColumn = nullptr;
    pContents = CoverWithVBox(this, 10, &pColumn);
    auto* pTitle = new QLabel(tr("Select Box to Copy"), pContents);
    SetFontPointSize(pTitle, 14);
    pColumn->addWidget(pTitle);

    pListOfBoxes = new QTreeWidget(pContents);
    pListOfBoxes->setRootIsDecorated(true);
    pListOfBoxes->setSortingEnabled(false);
    QStringList headers{tr("Box"), tr("Volume Mode")};
    // One header per slot, so slot n is shown in column FirstDriveColumn + n; slot 3, for example,
    // is in column 5.
    for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot)
        headers.append(tr("Drive #") + QString::number(slot));
    pListOfBoxes->setHeaderLabels(headers);
    // A double-click accepts with whatever is selected at that moment.
    connect(pListOfBoxes, &QTreeWidget::itemDoubleClicked, this, &guiListOfBoxes::AcceptBox);
    pColumn->addWidget(pListOfBoxes, 10);

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pContents, 10);
    pOkButton = new QPushButton(tr("OK"), pContents);
    pOkButton->setMinimumSize(pOkButton->sizeHint());
    pButtonRow->addWidget(pOkButton);
    pCancelButton = new QPushButton(tr("Cancel"), pContents);
    pCancelButton->setMinimumSize(pCancelButton->sizeHint());
    pButtonRow->addWidget(pCancelButton);
    // Both buttons only set the QDialog result; the caller reads the choice afterwards through
    // GetSelectedBox.
    connect(pOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    FillList();
    resize(450, 300);
}

guiListOfBoxes::~guiListOfBoxes()
{
    // The rows point into the copy of the system.
    pListOfBoxes->clear();
}

void guiListOfBoxes::FillList()
{
    if (!pSystem)
        return;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        // Matching by serial number finds the clone's counterpart of the configured box, even
        // though it is a different object.
        if (pBox->GetSerialNumber() == strExcludedSerial)
            continue;
        // Each new row goes before its earlier siblings: the boxes appear
        // last first, and so do a box's volumes.
        auto* pBoxRow =
            new guiObjectListItem(static_cast<QTreeWidget*>(nullptr),
                                  GetProductName() + tr(" #") + pBox->GetSerialNumber(), pBox,
                                  nullptr);
        // Inserting at index 0 reverses the order: for boxes A, B and C in the system, the tree
        // shows C, B, A.
        pListOfBoxes->insertTopLevelItem(0, pBoxRow);
        for (quint32 j = 0; j < pBox->GetNumVolumes(); ++j) {
            OxLogicalVolume* pVolume = pBox->GetVolumeAt(j);
            auto* pVolumeRow = new guiObjectListItem(
                static_cast<QTreeWidgetItem*>(nullptr),
                tr("Volume #") + QString::number(pVolume->GetID()), pVolume, nullptr);
            // Column 1 holds the name of the volume's type, as OxPolicy reports it.
            pVolumeRow->setText(1, OxPolicy::GetVolumeTypeName(OxPolicy::GetVolumeType(pVolume)));
            pBoxRow->insertChild(0, pVolumeRow);
            // Runs inside the volume loop, so only a box with at least one volume is expanded.
            pBoxRow->setExpanded(true);
            for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot) {
                // An empty slot gives a null drive and therefore a size of 0.
                const OxPhysDrive* pDrive = pBox->GetDrive(static_cast<int>(slot));
                const quint64 size = pDrive ? pVolume->GetSizeOnDrive(pDrive) : 0;
                // A size of 0 means the volume takes nothing from that drive, and the cell stays
                // blank.
                if (size != 0)
                    pVolumeRow->setText(FirstDriveColumn + static_cast<int>(slot), GigabyteFigure(size));
            }
            // The hot spare's size, followed by " GB", overwrites its slot's cell; a spare with ID
            // 2 goes in column 4. IDs outside 0 to MAX_NUM_DRIVES - 1 are skipped.
            if (const OxPhysDrive* pHotSpare = pVolume->GetHotSpareDrive()) {
                const int id = pHotSpare->GetID();
                if (id >= 0 && id < static_cast<int>(MAX_NUM_DRIVES))
                    pVolumeRow->setText(FirstDriveColumn + id,
                                        GigabyteFigure(pHotSpare->GetHotSpareSize()) + tr(" GB"));
            }
        }
    }
}

std::unique_ptr<OxBox> guiListOfBoxes::GetSelectedBox() const
{
    // Only the first selected row counts.
    const QList<QTreeWidgetItem*> selected = pListOfBoxes->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // Every row FillList makes is a guiObjectListItem, which is what makes the static cast valid.
    auto* pRow = static_cast<guiObjectListItem*>(selected.first());
    const OxBox* pBox = pRow->GetBox();
    // A volume row carries no box of its own, so the box is taken from its volume.
    if (!pBox) {
        if (const OxLogicalVolume* pVolume = pRow->GetLogicalVolume())
            pBox = pVolume->GetBox();
    }
    // The clone does not depend on the dialog's copy of the system, so it stays valid after the
    // dialog is destroyed.
    return std::unique_ptr<OxBox>(pBox ? pBox->Clone() : nullptr);
}

void guiListOfBoxes::AcceptBox(QTreeWidgetItem*)
{
    accept();
}
