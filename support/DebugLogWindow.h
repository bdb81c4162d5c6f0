#ifndef DEBUGLOGWINDOW_H
#define DEBUGLOGWINDOW_H

#include <QString>

// A row of the log window; defined by the GUI library.
class LogListViewItem;

// A colour as 0xAARRGGBB (the form of QColor::rgba()), so that the trace log
// needs no GUI library.
using DebugLogColor = quint32;

// What the debug trace log needs of its window. The window itself (a widget)
// lives in the GUI library, which installs a factory with
// DebugLog::SetWindowFactory; a program without it logs to the error stream
// only.
class DebugLogWindow
{
public:
    virtual ~DebugLogWindow() = default;

    // Adds a column with the heading; returns its number.
    virtual int AddLogColumn(const QString& rHeading) = 0;
    virtual void ShowLogWindow() = 0;

    // A new row under pParent (the top level when null), right after pAfter
    // when given, otherwise after the last row of that level.
    virtual LogListViewItem* NewLogRow(LogListViewItem* pParent, LogListViewItem* pAfter) = 0;
    virtual LogListViewItem* LogRowParent(LogListViewItem* pRow) const = 0;
    virtual void OpenLogRow(LogListViewItem* pRow) = 0;
    virtual QString LogRowText(LogListViewItem* pRow, int column) const = 0;
    virtual void SetLogRowText(LogListViewItem* pRow, int column, const QString& rText) = 0;
    virtual void SetLogRowColor(LogListViewItem* pRow, DebugLogColor color) = 0;
};

using DebugLogWindowFactory = DebugLogWindow* (*)();

#endif
