#include "guiStatusConfig.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "guiBoxConfigWindow.h"
#include "guiColoredTableItem.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiRebuildEvent.h"
#include "guiSystemDisplay.h"
#include "guiTableHeaders.h"

namespace {

constexpr int LeadingColumnMargin = 12;
// The narrowest a drive column becomes when the page is short of room.
constexpr int MinDriveColumnWidth = 24;
constexpr int NumStatusRows = 3;
// Rows of the volumes table above the first volume.
constexpr int NumVolumeHeaderRows = 2;
// Columns of both tables before the first drive slot.
constexpr int NumLeadingColumns = 2;

// Temperatures from these on are shown in yellow and red.
constexpr int WarmTemperature = 40;
constexpr int HotTemperature = 45;

// A figure cut toward zero, as an integer when it is one: the daemon's
// numbers may be anything, so the figures made of them are worked out in
// floating point and shown as they are (a number too large for any integer
// type in its floating-point form, "inf" for an infinite one).
QString TruncatedText(double value)
{
    const double cut = std::trunc(value);
    constexpr double Limit = 9.2e18; // within a 64-bit integer
    if (std::isfinite(cut) && std::fabs(cut) < Limit)
        return QString::number(static_cast<qint64>(cut));
    return QString::number(cut, 'g', 6);
}

QString GigabyteText(quint64 uiSectors)
{
    return QString::number(SectorsToGB(uiSectors), 'g', 6);
}

void RemoveFrom(QList<int>& rList, int iDriveId)
{
    rList.removeAll(iDriveId);
}

void AddTo(QList<int>& rList, int iDriveId)
{
    if (!rList.contains(iDriveId))
        rList.append(iDriveId);
}

// A table that only shows: cells keep their colours (no selection covers
// them) and nothing takes the keyboard.
QTableWidget* NewDisplayTable(QWidget* pParent)
{
    auto* pTable = new QTableWidget(pParent);
    pTable->setSelectionMode(QAbstractItemView::NoSelection);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setFocusPolicy(Qt::NoFocus);
    // The tab widget's bold font is for its tab labels; the cells read
    // better in the normal weight under their bold headers.
    QFont cellFont = pTable->font();
    cellFont.setBold(false);
    pTable->setFont(cellFont);
    // Should a cell be too narrow, the end of its text (a rebuild's
    // percentage) stays in sight on the one line.
    pTable->setWordWrap(false);
    pTable->setTextElideMode(Qt::ElideMiddle);
    SetBoldWhiteHeaders(pTable);
    return pTable;
}

// The two columns before the drives take the width of what they show, with
// a margin; the drive columns share the rest.
void FitLeadingColumns(QTableWidget* pTable)
{
    QHeaderView* pHeader = pTable->horizontalHeader();
    for (int column = 0; column < NumLeadingColumns && column < pTable->columnCount(); ++column) {
        pHeader->setSectionResizeMode(column, QHeaderView::Fixed);
        int width = pHeader->sectionSizeHint(column);
        for (int row = 0; row < pTable->rowCount(); ++row) {
            if (const QTableWidgetItem* pItem = pTable->item(row, column))
                width = qMax(width, pTable->fontMetrics().horizontalAdvance(pItem->text())
                                        + LeadingColumnMargin);
        }
        pTable->setColumnWidth(column, width);
    }
}

// The width a drive column needs for its header and its widest cell among
// the first rows.
int DriveColumnNeed(QTableWidget* pTable, int column, int rows)
{
    const int margin =
        2 * (pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pTable) + 1);
    int need = pTable->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < rows && row < pTable->rowCount(); ++row) {
        if (const QTableWidgetItem* pItem = pTable->item(row, column))
            need = qMax(need, pTable->fontMetrics().horizontalAdvance(pItem->text()) + margin);
    }
    return need;
}

// Shares out what is available in proportion to the amounts, the rounding
// to the last; each gets at least the least.
QList<int> ShareInProportion(const QList<int>& rAmounts, int available, int least)
{
    qint64 total = 0;
    for (int amount : rAmounts)
        total += amount;
    QList<int> shares;
    int given = 0;
    for (int i = 0; i < rAmounts.size(); ++i) {
        const int share = i == rAmounts.size() - 1 || total == 0
                              ? available - given
                              : int(rAmounts.at(i) * available / total);
        shares.append(qMax(least, share));
        given += shares.last();
    }
    return shares;
}

// The drive columns share the width the first two leave, each with at least
// the room its texts need: a cell such as "Rebuilding --100%" is wider than
// its neighbours' and takes the width they can spare. With too little room
// for every text, the first row (a drive's state, a drive's capacity) and
// the header keep theirs first, and the rest (serial numbers) are elided in
// the middle, rather than the last columns going behind a scroll bar.
void ShareDriveColumns(QTableWidget* pTable)
{
    const int columns = pTable->columnCount();
    if (columns <= NumLeadingColumns)
        return;
    QHeaderView* pHeader = pTable->horizontalHeader();
    // The viewport's width, or less: the vertical header takes the width of
    // its labels, which it may not have taken yet when the table gets its
    // width (and no resize of the viewport need follow when it does).
    int available = pTable->viewport()->width();
    if (!pTable->verticalHeader()->isHidden())
        available = qMin(available, pTable->contentsRect().width()
                                        - pTable->verticalHeader()->sizeHint().width());
    for (int column = 0; column < NumLeadingColumns; ++column)
        available -= pHeader->sectionSize(column);
    QList<int> needs;
    QList<int> firstNeeds;
    int needed = 0;
    int firstNeeded = 0;
    for (int column = NumLeadingColumns; column < columns; ++column) {
        needs.append(DriveColumnNeed(pTable, column, pTable->rowCount()));
        firstNeeds.append(DriveColumnNeed(pTable, column, 1));
        needed += needs.last();
        firstNeeded += firstNeeds.last();
    }
    const int drives = columns - NumLeadingColumns;
    QList<int> widths;
    if (needed <= available) {
        // What is left over goes to every column alike, the rounding to the
        // last.
        const int spare = available - needed;
        for (int i = 0; i < drives; ++i)
            widths.append(needs.at(i) + spare / drives + (i == drives - 1 ? spare % drives : 0));
    } else if (firstNeeded <= available) {
        QList<int> rest;
        for (int i = 0; i < drives; ++i)
            rest.append(needs.at(i) - firstNeeds.at(i));
        widths = ShareInProportion(rest, available - firstNeeded, 0);
        for (int i = 0; i < drives; ++i)
            widths[i] += firstNeeds.at(i);
    } else {
        widths = ShareInProportion(firstNeeds, available, MinDriveColumnWidth);
    }
    for (int i = 0; i < drives; ++i) {
        pHeader->setSectionResizeMode(NumLeadingColumns + i, QHeaderView::Fixed);
        pHeader->resizeSection(NumLeadingColumns + i, widths.at(i));
    }
}

// The status table is as tall as its header and its three rows in the
// style in use, so that it never cuts a row and never scrolls.
void FitStatusTableHeight(QTableWidget* pTable)
{
    QHeaderView* pRows = pTable->verticalHeader();
    const QAbstractItemView* pView = pTable;
    int rowHeight = pRows->defaultSectionSize();
    for (int row = 0; row < pTable->rowCount(); ++row)
        rowHeight = std::max({rowHeight, pRows->sectionSizeHint(row), pView->sizeHintForRow(row)});
    pRows->setDefaultSectionSize(rowHeight);
    pTable->setFixedHeight(2 * pTable->frameWidth()
                           + pTable->horizontalHeader()->sizeHint().height()
                           + pTable->rowCount() * rowHeight);
}

// The volumes table shows its vertical scroll bar only for rows that do
// not fit. The last row's grid line falls on the table's frame, which draws
// that line anyway: rows short of room by that line alone all show whole.
void ScrollOnlyWhenRowsDoNotFit(QTableWidget* pTable)
{
    const int gridLine = pTable->showGrid() ? 1 : 0;
    const bool bFit = pTable->verticalHeader()->length() - gridLine <= pTable->viewport()->height();
    const Qt::ScrollBarPolicy ePolicy = bFit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (pTable->verticalScrollBarPolicy() != ePolicy)
        pTable->setVerticalScrollBarPolicy(ePolicy);
}

// Runs a fitting of the table again whenever the table's room changes (the
// drive columns shared anew, the rows' fit looked at again).
class RoomWatcher : public QObject
{
public:
    RoomWatcher(QTableWidget* pTable, void (*pFit)(QTableWidget*))
        : QObject(pTable), pTable(pTable), pViewport(pTable->viewport()), pFit(pFit)
    {
        pViewport->installEventFilter(this);
    }

protected:
    // Only the table's own viewport is asked after, and only on a resize:
    // the viewport's events also come while the table is being destroyed.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Resize && pWatched == pViewport)
            pFit(pTable);
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    QTableWidget* pTable;
    QObject* pViewport;
    void (*pFit)(QTableWidget*);
};

void FitColumns(QTableWidget* pTable)
{
    FitLeadingColumns(pTable);
    ShareDriveColumns(pTable);
}

// Gives every cell without an item a new one that cannot be edited.
void FillMissingItems(QTableWidget* pTable)
{
    for (int row = 0; row < pTable->rowCount(); ++row) {
        for (int column = 0; column < pTable->columnCount(); ++column) {
            if (!pTable->item(row, column))
                pTable->setItem(row, column, new guiColoredTableItem(guiColoredTableItem::Never));
        }
    }
}

QStringList DriveColumnLabels(const QString& rFirst, const QString& rSecond, int numDrives)
{
    QStringList labels{rFirst, rSecond};
    for (int i = 0; i < numDrives; ++i)
        labels.append(guiStatusConfig::tr("Drive #") + QString::number(i));
    return labels;
}

} // namespace

guiStatusConfig::guiStatusConfig(QWidget* pParent, OxBox* pNewBox, guiSystemDisplay* pOwner)
    : QWidget(pParent), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Status Tab"));

    QVBoxLayout* pColumn = nullptr;
    pVGroup = CoverWithVBox(this, 15, &pColumn);
    pVGroup->setObjectName(QStringLiteral("vgroup"));
    // The tab's own frame is margin enough; the drive columns get the width.
    pColumn->setContentsMargins(4, 0, 4, 4);
    auto* pMargin = new QLabel(pVGroup);
    pMargin->setFixedHeight(5);
    pColumn->addWidget(pMargin);
    pStatusTable = NewDisplayTable(pVGroup);
    pStatusTable->setObjectName(QStringLiteral("status table"));
    new RoomWatcher(pStatusTable, &ShareDriveColumns);
    // Three rows and the header fit its height without a scroll bar.
    pStatusTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pStatusTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pColumn->addWidget(pStatusTable);
    pVolumesTable = NewDisplayTable(pVGroup);
    pVolumesTable->setObjectName(QStringLiteral("volumes table"));
    new RoomWatcher(pVolumesTable, &ShareDriveColumns);
    new RoomWatcher(pVolumesTable, &ScrollOnlyWhenRowsDoNotFit);
    // With the scroll bar hidden over the last grid line, the view can
    // still be moved by that one line, not by a whole row.
    pVolumesTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pColumn->addWidget(pVolumesTable, 10);

    // UpdateBox makes the page's own copy of the box.
    UpdateBox(pNewBox, true);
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
    ++uiGeneration;
    strSerialNumber = pBox->GetSerialNumber();
    if (pBox->IsUnchanged() && !bForce)
        return;

    if (pBox->IsConfigChanged()) {
        // A new configuration: every notice may be given again.
        for (int id = 0; id < static_cast<int>(pBox->GetNumDrives()); ++id) {
            RemoveFrom(RebuildAnnouncedList, id);
            RemoveFrom(RebuildDeclinedList, id);
            RemoveFrom(WrongSlotReportedList, id);
            RemoveFrom(MountAskedList, id);
        }
    }

    // Both tables show the new state before any question about it is asked.
    LayoutStatusTable();
    FillStatusCells();
    LayoutVolumesTable();
    UpdateVolumesTable();

    if (pConfigWindow) {
        if (pBox->IsConfigChanged()) {
            pConfigWindow->SetBox(pBox.get());
            if (pConfigWindow->isVisible()) {
                pConfigWindow->hide();
                pConfigWindow->show();
            }
        } else {
            if (pBox->IsAnyDriveUnplugged())
                pConfigWindow->HandleDrivesUnplugged(pBox.get());
            if (pBox->IsAnyDriveInserted())
                pConfigWindow->HandleDrivesInserted(pBox.get());
        }
    }

    RunDriveActions();
}

void guiStatusConfig::SetBox(OxBox* pNewBox, bool bForce)
{
    if (pNewBox)
        UpdateBox(pNewBox, bForce);
}

const OxSystem* guiStatusConfig::LastRead() const
{
    return pOwner ? pOwner->GetInstalledConfig() : nullptr;
}

guiStatusConfig::DriveState guiStatusConfig::GetDriveState(const OxPhysDrive* pDrive, const OxSystem* pLastRead)
{
    // The daemon's own rules of which drive is not its slot's, so that what
    // is shown is what a mount or a rebuild will take it for: a drive
    // another slot expects (of this box or another) has moved, also into a
    // slot that records no drive; a slot that records none (a box never
    // configured) shows any other drive as it is.
    const OxBox* pDriveBox = pDrive->GetBox();
    if (pDriveBox && OxMirrorRules::BelongsIn(*pDriveBox, pDrive->GetID(), pLastRead).iSlot >= 0)
        return WrongSlot;
    if (!OxMirrorRules::IsUnexpectedDrive(pDrive) || pDrive->GetExpectedSerialNumber().isEmpty()) {
        bool bRebuilding = false;
        bool bBroken = false;
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            const int status = pDrive->GetPartitionAt(i)->GetStatus();
            bRebuilding = bRebuilding || status == OxPhysPartition::Rebuilding;
            bBroken = bBroken || status == OxPhysPartition::Broken;
        }
        if (bRebuilding)
            return Rebuilding;
        if (bBroken)
            return pDrive->IsPluggedIn() ? NeedsRebuild : UnpluggedNeedsRebuild;
        return pDrive->IsPluggedIn() ? Normal : Unplugged;
    }
    return NewDrive;
}

QString guiStatusConfig::GetDriveStateText(DriveState eState)
{
    switch (eState) {
    case Normal: return tr("Normal");
    case Rebuilding: return tr("Rebuilding --");
    case Unplugged:
    case UnpluggedNeedsRebuild: return tr("Unplugged");
    case NeedsRebuild: return tr("Needs Rebuild");
    case WrongSlot: return tr("Wrong slot");
    case NewDrive: return tr("New Drive");
    }
    return QString();
}

QColor guiStatusConfig::GetDriveStateColor(DriveState eState)
{
    switch (eState) {
    case Normal: return QColor(0, 255, 0);
    case Rebuilding: return QColor(242, 175, 0);
    case Unplugged: return QColor(208, 208, 208);
    case UnpluggedNeedsRebuild:
    case NeedsRebuild: return QColor(255, 0, 0);
    case WrongSlot: return QColor(200, 100, 200);
    case NewDrive: return QColor(204, 255, 255);
    }
    return QColor();
}

void guiStatusConfig::LayoutStatusTable()
{
    if (!pBox)
        return;
    OX_ASSERT(pStatusTable != 0);
    const int numDrives = static_cast<int>(pBox->GetNumDrives());
    if (pStatusTable->columnCount() != NumLeadingColumns + numDrives) {
        pStatusTable->setColumnCount(NumLeadingColumns + numDrives);
        pStatusTable->setHorizontalHeaderLabels(
            DriveColumnLabels(tr("Temp"), tr("Fan Speed"), numDrives));
    }
    if (pStatusTable->rowCount() != NumStatusRows) {
        pStatusTable->setRowCount(NumStatusRows);
        pStatusTable->setVerticalHeaderLabels(
            {tr("Box Status"), tr("Drive S/N"), tr("Exp.  S/N")});
    }
    FillMissingItems(pStatusTable);
    FitStatusTableHeight(pStatusTable);
}

guiColoredTableItem* guiStatusConfig::StatusItem(int row, int column) const
{
    auto* pItem = static_cast<guiColoredTableItem*>(pStatusTable->item(row, column));
    OX_ASSERT(pItem != 0);
    return pItem;
}

guiColoredTableItem* guiStatusConfig::VolumesItem(int row, int column) const
{
    auto* pItem = static_cast<guiColoredTableItem*>(pVolumesTable->item(row, column));
    OX_ASSERT(pItem != 0);
    return pItem;
}

void guiStatusConfig::UpdateStatusTable()
{
    FillStatusCells();
    RunDriveActions();
}

void guiStatusConfig::FillStatusCells()
{
    if (!pBox)
        return;
    OX_ASSERT(pStatusTable != 0);
    // The cells of a table laid out for another box are made first.
    LayoutStatusTable();

    const int temperature = pBox->GetTemperature();
    const double fahrenheit = 9.0 * temperature / 5.0 + 32.0 + 0.5;
    guiColoredTableItem* pTemperature = StatusItem(0, 0);
    if (temperature < WarmTemperature)
        pTemperature->SetColor(QColor(0, 255, 0));
    else if (temperature < HotTemperature)
        pTemperature->SetColor(QColor(255, 255, 0));
    else
        pTemperature->SetColor(QColor(255, 0, 0));
    pTemperature->setText(QString::number(temperature) + QStringLiteral(" C / ")
                          + TruncatedText(fahrenheit) + QStringLiteral(" F"));

    // The text names the failing fans, or all fans when none fails.
    const bool bSystemOK = pBox->IsSystemFanSpeedOK();
    const bool bSupplyOK = pBox->IsPowerSupplyFanSpeedOK();
    guiColoredTableItem* pFans = StatusItem(0, 1);
    if (bSystemOK && bSupplyOK) {
        pFans->SetColor(QColor(QStringLiteral("green")));
        pFans->setText(tr("System + PS"));
    } else if (bSystemOK) {
        pFans->SetColor(QColor(QStringLiteral("red")));
        pFans->setText(tr("PS"));
    } else {
        pFans->SetColor(QColor(QStringLiteral("red")));
        pFans->setText(bSupplyOK ? tr("System") : tr("System + PS"));
    }

    const int numDrives = static_cast<int>(pBox->GetNumDrives());
    for (int slot = 0; slot < numDrives; ++slot) {
        const int column = NumLeadingColumns + slot;
        guiColoredTableItem* pState = StatusItem(0, column);
        const OxPhysDrive* pDrive = pBox->GetDrive(slot);
        if (!pDrive) {
            pState->setText(tr("Unknown"));
            pState->ClearColor();
            StatusItem(1, column)->setText(QString());
            StatusItem(2, column)->setText(QString());
            continue;
        }
        StatusItem(1, column)->setText(pDrive->GetSerialNumber().trimmed());
        StatusItem(2, column)->setText(pDrive->GetExpectedSerialNumber().trimmed());
        const DriveState eState = GetDriveState(pDrive, LastRead());
        if (eState == Rebuilding) {
            ShowRebuilding(pState, pDrive);
            continue;
        }
        pState->setText(GetDriveStateText(eState));
        pState->SetColor(GetDriveStateColor(eState));
    }
    FitColumns(pStatusTable);
}

void guiStatusConfig::ShowRebuilding(guiColoredTableItem* pItem, const OxPhysDrive* pDrive)
{
    pItem->setText(GetDriveStateText(Rebuilding) + TruncatedText(pDrive->GetRebuildProgress() + 0.5)
                   + QStringLiteral("%"));
    pItem->SetColor(GetDriveStateColor(Rebuilding));
}

void guiStatusConfig::RunDriveActions()
{
    const quint64 generation = uiGeneration;
    const QPointer<guiStatusConfig> pGuard(this);
    for (int slot = 0; pBox && slot < static_cast<int>(pBox->GetNumDrives()); ++slot) {
        const OxPhysDrive* pDrive = pBox->GetDrive(slot);
        if (!pDrive)
            continue;
        switch (GetDriveState(pDrive, LastRead())) {
        case Normal: ReportRebuildEnd(slot); break;
        case Rebuilding: AnnounceRebuilding(slot); break;
        case UnpluggedNeedsRebuild:
        case NeedsRebuild: PostRebuildEvent(pDrive); break;
        case WrongSlot: ReportWrongSlot(slot); break;
        case NewDrive: PromptForMount(slot); break;
        case Unplugged: break;
        }
        // A question was open: the page may be gone, or a newer state took
        // over and gave its own notices.
        if (!pGuard || generation != uiGeneration)
            return;
    }
}

void guiStatusConfig::ReportRebuildEnd(int iDriveId)
{
    if (RebuildAnnouncedList.contains(iDriveId)) {
        ShowInfoBox(tr("The drive #") + QString::number(iDriveId) + tr(" of Box #")
                    + strSerialNumber + tr(" was successfully rebuilt.\n "));
        RemoveFrom(RebuildAnnouncedList, iDriveId);
    }
    RemoveFrom(WrongSlotReportedList, iDriveId);
    RemoveFrom(MountAskedList, iDriveId);
}

void guiStatusConfig::AnnounceRebuilding(int iDriveId)
{
    if (RebuildAnnouncedList.contains(iDriveId))
        return;
    if (RebuildDeclinedList.contains(iDriveId)) {
        RemoveFrom(RebuildDeclinedList, iDriveId);
        return;
    }
    if (!pBox->IsStatusChanged())
        return;
    ShowInfoBox(tr("The drive #") + QString::number(iDriveId) + tr(" of Box #") + strSerialNumber
                + tr(" has started rebuilding.\n "));
    // One drive of a box is recorded as rebuilding at a time.
    if (RebuildAnnouncedList.isEmpty())
        RebuildAnnouncedList.append(iDriveId);
}

void guiStatusConfig::PostRebuildEvent(const OxPhysDrive* pDrive)
{
    const int id = pDrive->GetID();
    // One question per slot waits at a time; it looks at the slot's state
    // when it is handled.
    if (RebuildEventPosted.contains(id))
        return;
    RebuildEventPosted.insert(id);
    QCoreApplication::postEvent(this, new guiRebuildEvent(id));
}

void guiStatusConfig::customEvent(QEvent* pEvent)
{
    if (pEvent->type() != static_cast<QEvent::Type>(guiRebuildEvent::EventType))
        return;
    const int id = static_cast<guiRebuildEvent*>(pEvent)->GetDriveID();
    RebuildEventPosted.remove(id);
    PromptForRebuild(id);
}

OxPhysDrive* guiStatusConfig::FindSameDrive(int iDriveId, const QString& rDriveSerial,
                                            std::initializer_list<DriveState> states) const
{
    OxPhysDrive* pDrive = pBox ? pBox->GetDrive(iDriveId) : nullptr;
    if (!pDrive || pDrive->GetSerialNumber() != rDriveSerial)
        return nullptr;
    const DriveState eState = GetDriveState(pDrive, LastRead());
    for (DriveState eWanted : states) {
        if (eState == eWanted)
            return pDrive;
    }
    return nullptr;
}

void guiStatusConfig::PromptForRebuild(int iDriveId)
{
    if (RebuildDeclinedList.contains(iDriveId) || RebuildAnnouncedList.contains(iDriveId)
        || RebuildQuestionOpen.contains(iDriveId))
        return;
    // The state now, not the one that posted the question.
    OxPhysDrive* pDrive = pBox ? pBox->GetDrive(iDriveId) : nullptr;
    if (!pDrive)
        return;
    const QString driveSerial = pDrive->GetSerialNumber();
    if (!FindSameDrive(iDriveId, driveSerial, {NeedsRebuild, UnpluggedNeedsRebuild}))
        return;

    QString question;
    bool bFirst = true;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume();
        if (!pVolume || pPartition->GetStatus() != OxPhysPartition::Broken)
            continue;
        question += (bFirst ? tr("Logical volume #") : tr(" and #"))
                    + QString::number(pVolume->GetID());
        bFirst = false;
    }
    question += tr(" of Box #") + strSerialNumber + tr(" needs to be rebuilt.  Rebuild now?");

    if (pOwner->GetRebuildPolicy() == OxCommand::ManualRebuild) {
        RebuildQuestionOpen.insert(iDriveId);
        const QPointer<guiStatusConfig> pGuard(this);
        const bool bYes = AskYesNo(pOwner, question);
        if (!pGuard)
            return;
        RebuildQuestionOpen.remove(iDriveId);
        if (!bYes) {
            AddTo(RebuildDeclinedList, iDriveId);
            return;
        }
        // The box may have changed while the question was open: only the
        // same drive, still waiting for its rebuild, is rebuilt.
        pDrive = FindSameDrive(iDriveId, driveSerial, {NeedsRebuild, UnpluggedNeedsRebuild});
        if (!pDrive)
            return;
    }
    pOwner->StartRebuild(*pDrive);
}

void guiStatusConfig::ReportWrongSlot(int iDriveId)
{
    if (WrongSlotReportedList.contains(iDriveId))
        return;
    const OxPhysDrive* pDrive = pBox->GetDrive(iDriveId);
    if (!pDrive)
        return;
    const QString serial = pDrive->GetSerialNumber();
    QString text = tr("The drive '") + serial + tr("' was found in the wrong slot(slot #")
                   + QString::number(iDriveId) + tr(").");
    // Where the daemon's rule says it belongs: every slot of this box that
    // expects it, else the slot of another box.
    const OxMirrorRules::Slot belongs = OxMirrorRules::BelongsIn(*pBox, iDriveId, LastRead());
    if (belongs.BoxSerial.isEmpty()) {
        for (const int slot : OxMirrorRules::SlotsExpecting(*pBox, serial, iDriveId))
            text += tr("  Expected this drive to be in slot #") + QString::number(slot);
    } else {
        text += tr("  Expected this drive to be in slot #") + QString::number(belongs.iSlot) + tr(" of box ")
                + belongs.BoxSerial;
    }
    // Recorded before the warning shows, so that a newer state arriving
    // while it is open does not warn a second time.
    AddTo(WrongSlotReportedList, iDriveId);
    ShowModalWarning(pOwner, text);
}

void guiStatusConfig::PromptForMount(int iDriveId)
{
    if (!pBox || pOwner->GetRebuildPolicy() == OxCommand::ImmediateRebuild
        || MountAskedList.contains(iDriveId))
        return;
    const OxPhysDrive* pDrive = pBox->GetDrive(iDriveId);
    if (!pDrive)
        return;
    const QString driveSerial = pDrive->GetSerialNumber();
    // Asked once, whatever the answer.
    AddTo(MountAskedList, iDriveId);
    const QPointer<guiStatusConfig> pGuard(this);
    const bool bYes = AskYesNo(pOwner, tr("A new drive is detected.  Do you want to mount it?"));
    if (!pGuard || !bYes)
        return;
    if (!FindSameDrive(iDriveId, driveSerial, {NewDrive}))
        return;
    pOwner->MountNewDrive(strSerialNumber, static_cast<quint32>(iDriveId));
}

void guiStatusConfig::LayoutVolumesTable()
{
    if (!pBox)
        return;
    OX_ASSERT(pVolumesTable != 0);
    const int numDrives = static_cast<int>(pBox->GetNumDrives());
    if (pVolumesTable->columnCount() != NumLeadingColumns + numDrives) {
        pVolumesTable->setColumnCount(NumLeadingColumns + numDrives);
        pVolumesTable->setHorizontalHeaderLabels(
            DriveColumnLabels(tr("Policy"), tr("Total"), numDrives));
    }
    const int numVolumes = static_cast<int>(pBox->GetNumVolumes());
    if (pVolumesTable->rowCount() != NumVolumeHeaderRows + numVolumes) {
        pVolumesTable->setRowCount(NumVolumeHeaderRows + numVolumes);
        QStringList labels{tr("Capacity"), QString()};
        for (int v = 0; v < numVolumes; ++v)
            labels.append(tr("Volume #") + QString::number(v));
        pVolumesTable->setVerticalHeaderLabels(labels);
    }
    FillMissingItems(pVolumesTable);
}

void guiStatusConfig::UpdateVolumesTable()
{
    if (!pBox)
        return;
    OX_ASSERT(pVolumesTable != 0);
    LayoutVolumesTable();
    const int numDrives = static_cast<int>(pBox->GetNumDrives());
    const quint32 boxId = static_cast<quint32>(pBox->GetID());

    for (int slot = 0; slot < numDrives; ++slot) {
        const OxPhysDrive* pDrive = pBox->GetDrive(slot);
        VolumesItem(0, NumLeadingColumns + slot)
            ->setText(pDrive ? GigabyteText(pDrive->GetCapacity()) + QStringLiteral(" GB")
                             : QString());
    }

    for (quint32 v = 0; v < pBox->GetNumVolumes(); ++v) {
        OxLogicalVolume* pVolume = pBox->GetVolumeAt(v);
        OX_ASSERT(pVolume != 0);
        const int row = NumVolumeHeaderRows + static_cast<int>(v);
        VolumesItem(row, 0)->setText(
            OxPolicy::GetVolumeTypeName(OxPolicy::GetVolumeType(pVolume)));
        VolumesItem(row, 1)->setText(GigabyteText(pVolume->GetCapacity())
                                     + QStringLiteral(" GB"));
        const OxPhysDrive* pHotSpareDrive = pVolume->GetHotSpareDrive();
        for (int slot = 0; slot < numDrives; ++slot) {
            guiColoredTableItem* pItem = VolumesItem(row, NumLeadingColumns + slot);
            const OxPhysDrive* pDrive = pBox->GetDrive(slot);
            const quint64 size = pDrive ? pVolume->GetSizeOnDrive(pDrive) : 0;
            if (size != 0) {
                pItem->setText(GigabyteText(size) + QStringLiteral(" GB "));
                pItem->SetColor(pOwner->GetVolumeColor(
                    boxId, static_cast<quint32>(pVolume->GetID())));
                continue;
            }
            const quint64 spare =
                pHotSpareDrive && pHotSpareDrive->GetID() == slot ? pHotSpareDrive->GetHotSpareSize()
                                                                  : 0;
            if (spare != 0) {
                pItem->setText(GigabyteText(spare) + QStringLiteral(" GB (HS)"));
                pItem->SetColor(pOwner->GetHotSpareColor(boxId, v));
                continue;
            }
            pItem->setText(QString());
            pItem->ClearColor();
        }
    }
    FitColumns(pVolumesTable);
    ScrollOnlyWhenRowsDoNotFit(pVolumesTable);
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
