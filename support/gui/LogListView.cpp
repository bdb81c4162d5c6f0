#include "LogListView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTreeWidgetItemIterator>

#include "LogListViewItem.h"
#include "ProductIdentity.h"

namespace {

// The column choices, in column order; the chosen text is matched by these
// key words, the first that applies ("Hex Value" holds "Value" as well).
const char* const ColumnChoices[] = {
    QT_TRANSLATE_NOOP("LogListView", "Message ( col 0)"),
    QT_TRANSLATE_NOOP("LogListView", "Variable ( col 1)"),
    QT_TRANSLATE_NOOP("LogListView", "Hex Value ( col 2)"),
    QT_TRANSLATE_NOOP("LogListView", "Value ( col 3)"),
    QT_TRANSLATE_NOOP("LogListView", "FileName ( col 4)"),
    QT_TRANSLATE_NOOP("LogListView", "Line no. ( col 5)"),
};
const char* const ColumnKeys[] = {"Mess", "Var", "Hex", "Value", "File", "Line"};

} // namespace

LogListView::LogListView()
    : QTreeWidget(nullptr), iSearchColumn(0)
{
    setColumnCount(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    // Log rows hold one line each. With uniform heights the view lays out
    // a hundred thousand rows without measuring each, so that scrolling to
    // a row found by a search does not wait on the layout.
    setUniformRowHeights(true);
}

DebugLogWindow* LogListView::CreateForDebugLog()
{
    return new LogListView();
}

void LogListView::keyPressEvent(QKeyEvent* pEvent)
{
    const bool bControl = pEvent->modifiers() & Qt::ControlModifier;
    if (pEvent->key() == Qt::Key_F && bControl)
        Find();
    else if (pEvent->key() == Qt::Key_G && bControl)
        FindNext();
    else if (pEvent->key() == Qt::Key_C)
        ChooseSearchColumn();
    else
        QTreeWidget::keyPressEvent(pEvent);
}

void LogListView::Find()
{
    strSearchText.clear();
    bool bConfirmed = false;
    strSearchText = QInputDialog::getText(nullptr, tr("Log Search"), tr("Input text to search:"),
                                          QLineEdit::Normal, QString(), &bConfirmed);
    if (!bConfirmed) {
        strSearchText.clear();
        return;
    }
    if (QTreeWidgetItem* pItem = FindItem()) {
        ShowFound(pItem);
        return;
    }
    const QByteArray productName = GetProductName().toLocal8Bit();
    QMessageBox::information(nullptr,
                             QCoreApplication::translate("QObject", productName.constData()),
                             tr("Unable to find '") + strSearchText + tr(" in the listview."));
}

void LogListView::FindNext()
{
    if (strSearchText.isEmpty())
        return;
    if (QTreeWidgetItem* pItem = FindItem())
        ShowFound(pItem);
}

void LogListView::ShowFound(QTreeWidgetItem* pItem)
{
    setCurrentItem(pItem);
    pItem->setSelected(true);
    // Opens the collapsed branches above the row as well.
    scrollToItem(pItem);
}

QTreeWidgetItem* LogListView::FindItem()
{
    if (topLevelItemCount() == 0)
        return nullptr;
    const auto matches = [this](QTreeWidgetItem* pItem) {
        return pItem->text(iSearchColumn).contains(strSearchText, Qt::CaseInsensitive);
    };

    QTreeWidgetItem* pSelected = selectedItems().value(0);
    QTreeWidgetItemIterator it(this);
    if (pSelected) {
        QTreeWidgetItemIterator next(pSelected);
        ++next;
        if (*next)
            it = next;
    }
    for (; *it; ++it) {
        if (matches(*it))
            return *it;
    }
    if (pSelected) {
        for (QTreeWidgetItemIterator again(this); *again; ++again) {
            if (matches(*again))
                return *again;
            if (*again == pSelected)
                break;
        }
    }
    return nullptr;
}

void LogListView::ChooseSearchColumn()
{
    QStringList choices;
    for (const char* pChoice : ColumnChoices)
        choices << tr(pChoice);
    bool bConfirmed = false;
    const QString chosen = QInputDialog::getItem(nullptr, tr("Log find"),
                                                 tr("Specify the column to be searched:"),
                                                 choices, iSearchColumn, false, &bConfirmed);
    if (!bConfirmed)
        return;
    // The key words belong to the untranslated texts.
    const int index = choices.indexOf(chosen);
    const QString text = index >= 0 ? QString::fromLatin1(ColumnChoices[index]) : chosen;
    for (int column = 0; column < 6; ++column) {
        if (text.contains(QLatin1String(ColumnKeys[column]))) {
            iSearchColumn = column;
            return;
        }
    }
}

int LogListView::AddLogColumn(const QString& rHeading)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, rHeading);
    return column;
}

void LogListView::ShowLogWindow()
{
    show();
}

LogListViewItem* LogListView::NewLogRow(LogListViewItem* pParent, LogListViewItem* pAfter)
{
    // The log takes each row right after the one before it, which is then
    // the last row of its level: appending puts it in the same place without
    // the search for pAfter among its siblings that inserting after it
    // makes (a walk over every row at the top level of a long log).
    QTreeWidgetItem* pLevel = pParent ? static_cast<QTreeWidgetItem*>(pParent)
                                      : invisibleRootItem();
    const int count = pLevel->childCount();
    if (pAfter && count > 0 && pLevel->child(count - 1) == pAfter)
        pAfter = nullptr;
    // The rows belong to the view (or their parent row), as every tree row.
    if (pParent)
        return pAfter ? new LogListViewItem(pParent, pAfter) : new LogListViewItem(pParent);
    return pAfter ? new LogListViewItem(this, pAfter) : new LogListViewItem(this);
}

LogListViewItem* LogListView::LogRowParent(LogListViewItem* pRow) const
{
    return static_cast<LogListViewItem*>(pRow->parent());
}

void LogListView::OpenLogRow(LogListViewItem* pRow)
{
    pRow->setExpanded(true);
}

QString LogListView::LogRowText(LogListViewItem* pRow, int column) const
{
    return pRow->text(column);
}

void LogListView::SetLogRowText(LogListViewItem* pRow, int column, const QString& rText)
{
    pRow->setText(column, rText);
}

void LogListView::SetLogRowColor(LogListViewItem* pRow, DebugLogColor color)
{
    pRow->SetColor(QColor::fromRgba(color));
}
