// The volume editor: its widgets, the volume list and the drive columns, and
// the state every operation shares. The operations are in guiConfigModes.cpp
// (modes, whole-box layouts, commit and the box's life),
// guiConfigVolumes.cpp (single volumes) and guiConfigFiles.cpp
// (configuration files).

#include "guiConfig.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxUnits.h"
#include "OxXmlValue.h"
#include "ProductIdentity.h"
#include "guiDriveDisplay.h"
#include "guiFigures.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiObjectListItem.h"
#include "guiSystemDisplay.h"
#include "guiWidgetHelpers.h"

namespace {

// The storage policies in the order of their group ids.
struct PolicyButton
{
    const char* pText;
    const char* pObjectName;
    const char* pToolTip;
    OxPolicy::VolumeType eType;
};

// The index of each entry becomes the button's id in pModeGroup, so ChangedVolumeMode receives
// this index rather than the VolumeType. The order also decides which member pointer each button
// is stored in, through apButtons in BuildPolicyGroup.
const PolicyButton PolicyButtons[] = {
    {QT_TRANSLATE_NOOP("guiConfig", "JBOD"), "Adv. JBOD",
     QT_TRANSLATE_NOOP("guiConfig", "Makes a volume for each drive"), OxPolicy::VolumeJBOD},
    {QT_TRANSLATE_NOOP("guiConfig", "SAFE (RAID 1)"), "Adv Safe",
     QT_TRANSLATE_NOOP("guiConfig", "Gives up some capacity to protect the data"),
     OxPolicy::VolumeSafe},
    {QT_TRANSLATE_NOOP("guiConfig", "BIG"), "Adv Big",
     QT_TRANSLATE_NOOP("guiConfig", "Creates the maximum capacity permitted"),
     OxPolicy::VolumeBig},
    {QT_TRANSLATE_NOOP("guiConfig", "FAST (RAID 0)"), "Adv Fast",
     QT_TRANSLATE_NOOP("guiConfig", "Creates the fastest system response possible"),
     OxPolicy::VolumeFast},
    {QT_TRANSLATE_NOOP("guiConfig", "SAFE and BIG"), "Adv SafeBig",
     QT_TRANSLATE_NOOP("guiConfig", "Creates the maximum capacity that also protects the data"),
     OxPolicy::VolumeSafeAndBig},
    {QT_TRANSLATE_NOOP("guiConfig", "SAFE and FAST (RAID 10)"), "Adv SafeFast",
     QT_TRANSLATE_NOOP("guiConfig", "Creates the fastest sytem that also protects the data"),
     OxPolicy::VolumeSafeAndFast},
};

// A label parented to pParent, with its font set to the given point size.
QLabel* MakeFontLabel(const QString& rText, QWidget* pParent, int points)
{
    auto* pLabel = new QLabel(rText, pParent);
    SetFontPointSize(pLabel, points);
    return pLabel;
}

} // namespace

// The editor works on its own clone of the box, so the caller's box is not changed here; with a
// null pBox, pWorkingBox stays null, so no columns are made and the list stays empty. The contents
// sit in a scroll area: a header with the title and the optional mode button, then the drive row,
// then the button row. The drive row holds the left panel (policies, volume list, capacity left)
// and the drive columns. Afterwards the columns, the list and the capacity are filled and editing
// mode is left.
guiConfig::guiConfig(QWidget* pParent, OxBox* pBox, guiSystemDisplay* pDisplay)
    : QWidget(pParent), pSystemDisplay(pDisplay)
{
    setObjectName(QStringLiteral("Config Widget"));
    if (pBox)
        pWorkingBox.reset(pBox->Clone());
    // A box without drives (a damaged description) simply shows no column.
    uiNumDrives = pWorkingBox ? std::min(pWorkingBox->GetNumDrives(), MAX_NUM_DRIVES) : 0;

    auto* pOuter = new QVBoxLayout(this);
    pOuter->setContentsMargins(0, 0, 0, 0);
    pScrollView = new QScrollArea(this);
    pScrollView->setWidgetResizable(true);
    pScrollView->setFrameShape(QFrame::NoFrame);
    pOuter->addWidget(pScrollView);
    auto* pContent = new QWidget;
    auto* pColumn = new QVBoxLayout(pContent);
    pColumn->setSpacing(10);
    // Each row brings its own margin.
    pColumn->setContentsMargins(0, 0, 0, 0);

    auto* pHeader = new QHBoxLayout;
    pHeader->setContentsMargins(15, 15, 15, 15);
    pTitleLabel = MakeFontLabel(QStringLiteral(" "), pContent, 14);
    pHeader->addWidget(pTitleLabel);
    pHeader->addWidget(new QLabel(pContent), 1);
    // The mode button exists only when advanced configuration is allowed; it toggles the mode
    // through ChangeConfigStyle.
    if (IsAdvancedConfigAllowed()) {
        pModeButton = new QPushButton(tr("To Advanced Mode"), pContent);
        pModeButton->setToolTip(tr("Advanced -- Enable GUI to specify advanced configurations"));
        SetFontPointSize(pModeButton, 12);
        SetBackgroundColor(pModeButton, Qt::red);
        // A push button paints itself in the button colour.
        QPalette palette = pModeButton->palette();
        palette.setColor(QPalette::Active, QPalette::Button, Qt::red);
        pModeButton->setPalette(palette);
        connect(pModeButton, &QPushButton::clicked, this, &guiConfig::ChangeConfigStyle);
        pHeader->addWidget(pModeButton);
    }
    pColumn->addLayout(pHeader);

    pDriveRow = new QWidget(pContent);
    pDriveRowLayout = new QHBoxLayout(pDriveRow);
    pDriveRowLayout->setSpacing(5);
    pDriveRowLayout->setContentsMargins(15, 15, 15, 15);
    auto* pLeftPanel = new QWidget(pDriveRow);
    auto* pLeftColumn = new QVBoxLayout(pLeftPanel);
    pLeftColumn->setContentsMargins(0, 0, 0, 0);
    BuildPolicyGroup(pLeftPanel);
    pLeftColumn->addWidget(pModeGroupBox);
    BuildVolumeList(pLeftPanel);
    // The list is no wider than the policies above it, so that the drive
    // columns get the window's width.
    pListOfVolumes->setMaximumWidth(pModeGroupBox->sizeHint().width());
    pLeftColumn->addWidget(pListOfVolumes);
    auto* pCapacityRow = new QWidget(pLeftPanel);
    pCapacityRow->setObjectName(QStringLiteral("Capacity row"));
    auto* pCapacityLayout = new QHBoxLayout(pCapacityRow);
    pCapacityLayout->setSpacing(5);
    pCapacityLayout->setContentsMargins(15, 15, 15, 15);
    pCapacityLayout->addWidget(MakeFontLabel(tr("Total GB's Left:"), pCapacityRow, 12));
    pCapacity = MakeFontLabel(QString(), pCapacityRow, 12);
    pCapacity->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pCapacityLayout->addWidget(pCapacity);
    pLeftColumn->addWidget(pCapacityRow);
    pLeftColumn->addStretch(1);
    pDriveRowLayout->addWidget(pLeftPanel);
    pColumn->addWidget(pDriveRow, 10);

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pContent, 10);
    pButtonRow->setContentsMargins(15, 15, 15, 15);
    // Each button's minimum size is its size hint, so a narrow window cannot cut off its text.
    auto addButton = [pButtonRow, pContent](const QString& rText, const QString& rToolTip) {
        auto* pButton = new QPushButton(rText, pContent);
        pButton->setToolTip(rToolTip);
        pButton->setMinimumSize(pButton->sizeHint());
        pButtonRow->addWidget(pButton);
        return pButton;
    };
    pUpdateButton = addButton(tr("Update Volume"), tr("Note changes to Volume"));
    pUpdateButton->hide();
    pApplyButton = addButton(tr("Apply"), tr("Commit to Hardware"));
    pCancelButton = addButton(tr("Cancel"), tr("Restore and Close"));
    connect(pUpdateButton, &QPushButton::clicked, this, &guiConfig::UpdateVolume);
    connect(pApplyButton, &QPushButton::clicked, this, &guiConfig::CommitConfig);
    connect(pCancelButton, &QPushButton::clicked, this, &guiConfig::Cancel);
    pScrollView->setWidget(pContent);

    // A column is made only for a slot whose drive exists; a missing drive leaves its slot null,
    // and later columns still find their place in slot order.
    for (quint32 slot = 0; pWorkingBox && slot < uiNumDrives; ++slot) {
        if (OxPhysDrive* pDrive = pWorkingBox->GetDrive(static_cast<int>(slot)))
            UpdateDriveColumn(slot, pDrive);
    }
    FillVolumeList();
    // Set before SetEditMode, which in basic mode enables Apply whatever this line decided.
    pApplyButton->setEnabled(pWorkingBox && pWorkingBox->IsModified());
    UpdateCapacityLeft();
    SetEditMode(false);
}

guiConfig::~guiConfig()
{
    // The rows and the columns point into the box copies; they go first.
    pListOfVolumes->clear();
    // Each column is deleted and its slot cleared here, before Qt deletes the remaining child
    // widgets, so no column outlives the box data it shows.
    for (guiDriveDisplay*& rColumn : apDriveDisplay) {
        delete rColumn;
        rColumn = nullptr;
    }
}

// Makes one radio button per PolicyButtons entry, with the entry's translated text and tool tip.
// The entry's index is its id in the group and picks its member pointer from apButtons, so the
// table and apButtons must keep the same order. The group box is capped at its size hint so it
// does not grow with the window.
void guiConfig::BuildPolicyGroup(QWidget* pParent)
{
    pModeGroupBox = new QGroupBox(tr("Storage Policy:"), pParent);
    pModeGroupBox->setObjectName(QStringLiteral("Adv Radio Group"));
    auto* pButtons = new QVBoxLayout(pModeGroupBox);
    pButtons->setSpacing(0);
    pModeGroup = new QButtonGroup(this);
    pModeGroup->setObjectName(QStringLiteral("Adv Radio Group"));
    QRadioButton** apButtons[] = {&pJbodButton, &pSafeButton, &pBigButton,
                                  &pFastButton, &pSafeBigButton, &pSafeFastButton};
    int id = 0;
    for (const PolicyButton& rButton : PolicyButtons) {
        auto* pRadio = new QRadioButton(tr(rButton.pText), pModeGroupBox);
        pRadio->setObjectName(QString::fromLatin1(rButton.pObjectName));
        pRadio->setToolTip(tr(rButton.pToolTip));
        pButtons->addWidget(pRadio);
        pModeGroup->addButton(pRadio, id);
        *apButtons[id] = pRadio;
        ++id;
    }
    // idClicked passes the button's id, which is its index in PolicyButtons.
    connect(pModeGroup, &QButtonGroup::idClicked, this, &guiConfig::ChangedVolumeMode);
    pModeGroupBox->setMaximumSize(pModeGroupBox->sizeHint());
}

void guiConfig::BuildVolumeList(QWidget* pParent)
{
    // The list has three columns (name, mode, size) and a fixed height of 100 pixels, since its
    // minimum equals its maximum. Sorting is off, so rows keep the order in which FillVolumeList
    // chains them. Selection changes go to SelectionChanged.
    pListOfVolumes = new QTreeWidget(pParent);
    pListOfVolumes->setColumnCount(3);
    pListOfVolumes->setHeaderLabels({tr("Volume"), tr("Mode"), tr("Size")});
    pListOfVolumes->setSortingEnabled(false);
    pListOfVolumes->setAllColumnsShowFocus(true);
    pListOfVolumes->setRootIsDecorated(false);
    pListOfVolumes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pListOfVolumes->setMinimumHeight(100);
    pListOfVolumes->setMaximumHeight(100);
    connect(pListOfVolumes, &QTreeWidget::itemSelectionChanged, this,
            &guiConfig::SelectionChanged);
}

// Bounds-checked against MAX_NUM_DRIVES; a slot within range that has no column also gives null.
guiDriveDisplay* guiConfig::GetDriveColumn(quint32 uiSlot) const
{
    return uiSlot < MAX_NUM_DRIVES ? apDriveDisplay[uiSlot] : nullptr;
}

// Slots at or beyond uiNumDrives, or calls without a working box, are ignored. An existing column
// gets the new drive and repaints itself and its bar. Otherwise a new column is made and wired to
// the slider and use-drive handlers, with its controls shown only in advanced mode.
void guiConfig::UpdateDriveColumn(quint32 uiSlot, OxPhysDrive* pDrive)
{
    if (!pWorkingBox || uiSlot >= uiNumDrives)
        return;
    if (guiDriveDisplay* pColumn = apDriveDisplay[uiSlot]) {
        pColumn->SetDrive(pDrive);
        pColumn->update();
        pColumn->GetBarWidget()->update();
        return;
    }
    auto* pColumn = new guiDriveDisplay(pDriveRow, pDrive, pSystemDisplay);
    connect(pColumn, &guiDriveDisplay::SliderChanged, this, &guiConfig::SliderValueChanged);
    connect(pColumn, &guiDriveDisplay::UseDriveChanged, this, &guiConfig::UseDriveChanged);
    if (bAdvancedMode)
        pColumn->ShowControls();
    else
        pColumn->HideControls();
    // Columns stand in slot order after the left panel.
    int index = 1;
    // The new column's position is 1 (past the left panel) plus the number of lower slots that
    // already have a column. With columns in slots 0 and 2, a new column for slot 1 gets index 2
    // and lands between them.
    for (quint32 slot = 0; slot < uiSlot; ++slot) {
        if (apDriveDisplay[slot])
            ++index;
    }
    pDriveRowLayout->insertWidget(index, pColumn, 5);
    apDriveDisplay[uiSlot] = pColumn;
}

void guiConfig::FillVolumeList()
{
    // Refilling is no choice of the user's: nothing is announced, and the
    // list has no selection afterwards.
    const QSignalBlocker blocker(pListOfVolumes);
    pListOfVolumes->clear();
    if (!pWorkingBox)
        return;
    // Each row is inserted after the previous one, so the list follows GetVolumeAt order from
    // index 0 upward.
    QTreeWidgetItem* pLast = nullptr;
    for (quint32 i = 0; i < pWorkingBox->GetNumVolumes(); ++i)
        pLast = AddVolumeRow(pWorkingBox->GetVolumeAt(i), pLast);
}

// The row reads "Volume <id>", then the policy name found from the volume, then its capacity in
// gigabytes. It is coloured from the system display by box id and volume id, but only when both
// the display and the working box exist.
QTreeWidgetItem* guiConfig::AddVolumeRow(OxLogicalVolume* pVolume, QTreeWidgetItem* pAfter)
{
    auto* pRow = new guiObjectListItem(pListOfVolumes,
                                       tr("Volume ") + QString::number(pVolume->GetID()),
                                       pVolume, pAfter);
    pRow->setText(1, OxPolicy::GetVolumeTypeName(OxPolicy::GetVolumeType(pVolume)));
    pRow->setText(2, GigabyteFigure(pVolume->GetCapacity()));
    if (pSystemDisplay && pWorkingBox)
        pRow->SetColor(pSystemDisplay->GetVolumeColor(static_cast<quint32>(pWorkingBox->GetID()),
                                                      static_cast<quint32>(pVolume->GetID())));
    return pRow;
}

// Adds up the free capacity of every existing column, converted from sectors to gigabytes, and
// shows it as one figure; with no columns the total is 0.
void guiConfig::UpdateCapacityLeft()
{
    double total = 0;
    for (const guiDriveDisplay* pColumn : apDriveDisplay) {
        if (pColumn)
            total += SectorsToGB(pColumn->GetFreeCapacity());
    }
    pCapacity->setText(OxXmlValue::GBText(total));
}

OxLogicalVolume* guiConfig::GetSelectedVolume() const
{
    const QList<QTreeWidgetItem*> selected = pListOfVolumes->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // Rows are made by AddVolumeRow as guiObjectListItem; when several rows are selected, only the
    // first counts.
    return static_cast<guiObjectListItem*>(selected.first())->GetLogicalVolume();
}

void guiConfig::SelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = pListOfVolumes->selectedItems();
    // A null item tells VolumeChoiceChanged that no volume is chosen.
    VolumeChoiceChanged(selected.isEmpty() ? nullptr : selected.first());
}

int guiConfig::GetSelectedVolumeType() const
{
    // Maps the checked button to its VolumeType. At most one button in the exclusive group is
    // checked, so the order of this table does not change the result; with none checked the result
    // is VolumeNoMode.
    const std::pair<QRadioButton*, OxPolicy::VolumeType> order[] = {
        {pJbodButton, OxPolicy::VolumeJBOD},       {pSafeButton, OxPolicy::VolumeSafe},
        {pBigButton, OxPolicy::VolumeBig},         {pFastButton, OxPolicy::VolumeFast},
        {pSafeFastButton, OxPolicy::VolumeSafeAndFast},
        {pSafeBigButton, OxPolicy::VolumeSafeAndBig},
    };
    for (const auto& rEntry : order) {
        if (rEntry.first->isChecked())
            return static_cast<int>(rEntry.second);
    }
    return static_cast<int>(OxPolicy::VolumeNoMode);
}

void guiConfig::SetSelectedVolumeType(int type)
{
    // An exclusive group never lets its last checked button go.
    pModeGroup->setExclusive(false);
    for (QAbstractButton* pButton : pModeGroup->buttons())
        pButton->setChecked(false);
    // Exclusivity comes back before the new button is checked, so later clicks act as radio
    // buttons again. For VolumeNoMode and VolumeUnknown, every button stays unchecked.
    pModeGroup->setExclusive(true);
    switch (type) {
    case OxPolicy::VolumeJBOD: pJbodButton->setChecked(true); break;
    case OxPolicy::VolumeFast: pFastButton->setChecked(true); break;
    case OxPolicy::VolumeSafe: pSafeButton->setChecked(true); break;
    case OxPolicy::VolumeBig: pBigButton->setChecked(true); break;
    case OxPolicy::VolumeSafeAndFast: pSafeFastButton->setChecked(true); break;
    case OxPolicy::VolumeNoMode:
    case OxPolicy::VolumeUnknown: break;
    // Any other value, VolumeSafeAndBig included, checks SAFE and BIG.
    default: pSafeBigButton->setChecked(true); break;
    }
}

// In basic mode every control is simply enabled and the Update button is left as it is. In
// advanced mode, editing shows Update, hides Apply, locks the list, enables the policies and turns
// Cancel into "Cancel Edit". Leaving the edit reverses all of this.
void guiConfig::SetEditMode(bool bEditing)
{
    bEditingVolume = bEditing;
    if (!bAdvancedMode) {
        pCancelButton->setEnabled(true);
        pApplyButton->setEnabled(true);
        pListOfVolumes->setEnabled(true);
        pModeGroupBox->setEnabled(true);
        return;
    }
    if (bEditing) {
        pUpdateButton->show();
        pModeGroupBox->setEnabled(true);
        pApplyButton->hide();
        pListOfVolumes->setEnabled(false);
        pCancelButton->setText(tr("Cancel Edit"));
        pCancelButton->setToolTip(tr("Cancel Volume Edit"));
    } else {
        pUpdateButton->hide();
        pModeGroupBox->setEnabled(false);
        pApplyButton->show();
        pListOfVolumes->setEnabled(true);
        pCancelButton->setText(tr("Cancel"));
        pCancelButton->setToolTip(tr("Restore and Close"));
    }
    // The Cancel text has just changed, so its minimum size is recomputed to fit the new text.
    pCancelButton->setMinimumSize(pCancelButton->sizeHint());
}

// Asks with a modal box and returns true only when the first button is clicked. Enter picks the
// first button; Escape picks the second and so gives false. The text is shown as plain text, so
// markup in rText is not interpreted.
bool guiConfig::AskTwoButtons(const QString& rText, const QString& rFirst,
                              const QString& rSecond)
{
    QMessageBox box(QMessageBox::Information, ProductCaption(), rText, QMessageBox::NoButton,
                    this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* pFirst = box.addButton(rFirst, QMessageBox::AcceptRole);
    QPushButton* pSecond = box.addButton(rSecond, QMessageBox::RejectRole);
    box.setDefaultButton(pFirst);
    box.setEscapeButton(pSecond);
    box.exec();
    return box.clickedButton() == pFirst;
}

// Every drive index from 0 to GetNumDrives() - 1 must have a drive. The first gap shows a warning
// and gives false; for example, 4 drives with index 2 empty gives a warning naming the range 0 to
// 3. With no working box it returns false without a warning.
bool guiConfig::CheckDriveSlots()
{
    if (!pWorkingBox)
        return false;
    for (quint32 id = 0; id < pWorkingBox->GetNumDrives(); ++id) {
        if (!pWorkingBox->GetDrive(static_cast<int>(id))) {
            ShowModalWarning(this, tr("The drives of this box are not numbered from 0 to %1,\n"
                                      "so no configuration can be laid out on them.")
                                       .arg(pWorkingBox->GetNumDrives() - 1));
            return false;
        }
    }
    return true;
}
