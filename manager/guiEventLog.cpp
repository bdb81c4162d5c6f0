/*
 * Fills a five-column, read-only table from the daemon's event log, and hides the window rather
 * than closing it. SetEventLog sets the row count to the log's size, fills every row and then
 * sizes the columns to their contents. AddEvent appends one row at the bottom and leaves the
 * column widths alone. Both go through FillRow, which reuses the items already in a row. Refresh
 * only emits RefreshEventLogSignal; whoever handles that signal sends the new log back through
 * SetEventLog.
 */
#include "guiEventLog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OxEvent.h"
#include "OxEventLog.h"
#include "guiLayoutHelpers.h"

namespace {

// Must agree with the five header labels and with the cases of ColumnText.
constexpr int NumColumns = 5;

// The text of an event shown in each column, in column order.
QString ColumnText(const OxEvent& rEvent, int column)
{
    // Any column from 4 up falls to the default case and shows the message.
    switch (column) {
    case 0: return rEvent.GetDate();
    case 1: return rEvent.GetBoxSN();
    case 2: return rEvent.GetDriveSN();
    case 3: return rEvent.GetManufacturer();
    default: return rEvent.GetMessage();
    }
}

} // namespace

guiEventLog::guiEventLog(guiSystemDisplay* pOwner)
    : QMainWindow(nullptr), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Event Log Window"));
    setWindowTitle(tr("Event Log "));

    pVBox = new QWidget(this);
    auto* pColumn = new QVBoxLayout(pVBox);
    pColumn->setSpacing(10);

    // The table starts with InitialRows empty rows; the first SetEventLog resizes it to the log's
    // count.
    pEventTable = new QTableWidget(InitialRows, NumColumns, pVBox);
    pEventTable->setHorizontalHeaderLabels({tr("Date"), tr("Box SN"), tr("Drive SN"),
                                            tr("Drive Manufacturer"), tr("Message")});
    // Editing is blocked twice: here for the whole view, and in FillRow by clearing each new
    // item's editable flag.
    pEventTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pColumn->addWidget(pEventTable, 1);

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    connect(AddFixedButton(pButtonRow, pVBox, tr("Refresh")), &QPushButton::clicked, this,
            &guiEventLog::Refresh);
    connect(AddFixedButton(pButtonRow, pVBox, tr("Close")), &QPushButton::clicked, this,
            &guiEventLog::Close);

    // The central widget takes the whole window as it is resized.
    setCentralWidget(pVBox);
    resize(850, 400);
}

void guiEventLog::SetEventLog(OxEventLog* pLog)
{
    if (!pLog)
        return;
    pEventTable->setRowCount(static_cast<int>(pLog->GetNumEvents()));
    int row = 0;
    // Walks the log with its own cursor, so each call restarts the log's iteration from the first
    // event.
    for (OxEvent* pEvent = pLog->GetFirstEvent(); pEvent; pEvent = pLog->GetNextEvent())
        FillRow(row++, *pEvent);
    // Column widths are fitted only here, so rows added later by AddEvent may be cut off until the
    // next full refresh.
    for (int column = 0; column < NumColumns; ++column)
        pEventTable->resizeColumnToContents(column);
}

void guiEventLog::AddEvent(OxEvent* pEvent)
{
    if (!pEvent)
        return;
    const int row = pEventTable->rowCount();
    pEventTable->insertRow(row);
    FillRow(row, *pEvent);
}

void guiEventLog::FillRow(int row, const OxEvent& rEvent)
{
    for (int column = 0; column < NumColumns; ++column) {
        // An existing item is reused and only its text changes, so refilling a row creates no new
        // items.
        QTableWidgetItem* pItem = pEventTable->item(row, column);
        if (!pItem) {
            pItem = new QTableWidgetItem;
            pItem->setFlags(pItem->flags() & ~Qt::ItemIsEditable);
            pEventTable->setItem(row, column, pItem);
        }
        pItem->setText(ColumnText(rEvent, column));
    }
}

void guiEventLog::Refresh()
{
    emit RefreshEventLogSignal();
}

void guiEventLog::Close()
{
    // Only hides: the window and its rows remain for the next time it is shown.
    hide();
}
