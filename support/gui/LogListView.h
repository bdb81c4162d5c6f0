#ifndef LOGLISTVIEW_H
#define LOGLISTVIEW_H

#include <QTreeWidget>

#include "DebugLogWindow.h"

// The window of the debug trace log: a tree of log rows with a keyboard-driven
// search. Ctrl+F asks for a text and finds the next row holding it, Ctrl+G
// finds the next one again, C chooses the column that is searched.
class LogListView : public QTreeWidget, public DebugLogWindow
{
    Q_OBJECT
public:
    LogListView();

    void Find();
    void FindNext();
    // Depth-first over every row, collapsed branches included, starting after
    // the selected row and wrapping round to it; the text is compared without
    // regard to case.
    QTreeWidgetItem* FindItem();
    void ChooseSearchColumn();

    int GetSearchColumn() const { return iSearchColumn; }

    // Makes a window for the trace log (a top-level window that the log does
    // not own).
    static DebugLogWindow* CreateForDebugLog();

    int AddLogColumn(const QString& rHeading) override;
    void ShowLogWindow() override;
    LogListViewItem* NewLogRow(LogListViewItem* pParent, LogListViewItem* pAfter) override;
    LogListViewItem* LogRowParent(LogListViewItem* pRow) const override;
    void OpenLogRow(LogListViewItem* pRow) override;
    QString LogRowText(LogListViewItem* pRow, int column) const override;
    void SetLogRowText(LogListViewItem* pRow, int column, const QString& rText) override;
    void SetLogRowColor(LogListViewItem* pRow, DebugLogColor color) override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void ShowFound(QTreeWidgetItem* pItem);

    QString strSearchText;
    int iSearchColumn;
};

#endif
