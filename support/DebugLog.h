#ifndef DEBUGLOG_H
#define DEBUGLOG_H

#include <optional>

#include <QElapsedTimer>
#include <QString>

#include "DebugLogWindow.h"

// A developer's trace: announcements of calls nested by depth and named
// values with their source location, written as rows of a tree-shaped log
// window, as lines on the standard error stream, or both. An item is logged
// only while the log is enabled and the current level is not above the
// maximum level (0 at first, so nothing is logged until it is raised).
// Meant for one thread: the one that owns the window.
class DebugLog
{
public:
    DebugLog();
    // A copy takes the switches, levels and indent but starts without a
    // window, a current row and a row colour.
    DebugLog(const DebugLog& rOther);
    DebugLog& operator=(const DebugLog& rOther);
    // Forgets the window, which stays open.
    virtual ~DebugLog();

    virtual bool IsDisabled() const;
    virtual void SetDisabled(bool bDisabled);
    virtual DebugLog& Disable();
    virtual bool IsEchoToStderr() const;
    virtual void SetEchoToStderr(bool bEcho);
    virtual bool IsShowInWindow() const;
    virtual void SetShowInWindow(bool bShow);
    virtual int GetMaxLevel() const;
    virtual void SetMaxLevel(int maxLevel);
    virtual int GetLevel() const;
    virtual void SetLevel(int level);
    virtual void EnterLevel();
    virtual void LeaveLevel();
    virtual int GetProcessEventsTime() const;
    virtual void SetProcessEventsTime(int milliseconds);
    // Lets the application handle its pending events so that the window
    // repaints; -1 takes the stored time. A completed line calls it at most
    // once in LineEventsInterval milliseconds.
    virtual void ProcessEvents(int milliseconds = -1);
    // Rows taken from now on get this colour; the log keeps its own copy.
    // Null clears it.
    virtual void SetItemColor(const DebugLogColor* pColor);
    virtual void ClearItemColor();
    // A row with the file and line only; the next text joins that row.
    virtual void LogLocation(const QString& rFile, int line);
    virtual void LogValue(const QString& rName, double value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, quint64 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, qint64 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, quint32 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, qint32 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, quint16 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, qint16 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, bool value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, quint8 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, qint8 value, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, const QString& rValue, const QString& rFile, int line);
    virtual void LogValue(const QString& rName, const char* pValue, const QString& rFile, int line);

    void SetItemColor(DebugLogColor color);

    // Append to the current message; a line end completes it.
    DebugLog& operator<<(double value);
    DebugLog& operator<<(quint64 value);
    DebugLog& operator<<(qint64 value);
    DebugLog& operator<<(quint32 value);
    DebugLog& operator<<(qint32 value);
    DebugLog& operator<<(quint16 value);
    DebugLog& operator<<(qint16 value);
    DebugLog& operator<<(char value);
    DebugLog& operator<<(unsigned char value);
    DebugLog& operator<<(bool value);
    DebugLog& operator<<(const QString& rText);
    DebugLog& operator<<(const char* pText);

    // How a log makes its window; installed by the GUI library. Without a
    // factory the window switch has no effect.
    static void SetWindowFactory(DebugLogWindowFactory factory);

    // Each round of events lays the whole window out again, so a burst of
    // lines lets them run at most this often; a window of a hundred thousand
    // rows still repaints several times a second.
    static constexpr qint64 LineEventsInterval = 40;

private:
    void ProcessEventsAfterLine();
    bool IsLogged() const;
    void Echo(const QString& rText);
    void FlushEcho();
    LogListViewItem* TakeRow();
    void AppendMessage(const QString& rText);
    void AppendCharacter(char character);
    void AppendNumber(const QString& rDecimal);
    void WriteValue(const QString& rName, const QString& rValue, const QString& rHexValue,
                    const QString& rFile, int line, const QString& rEcho);
    template <typename T> void LogInteger(const QString& rName, T value, const QString& rFile,
                                          int line);

    bool bDisabled;
    bool bEchoToStderr;
    bool bShowInWindow;
    DebugLogWindow* pWindow;
    LogListViewItem* pCurrentRow;
    bool bNextRowIsSibling;
    bool bNextRowIsChild;
    int iRowLevel;
    std::optional<DebugLogColor> rowColor;
    int iMaxLevel;
    int iLevel;
    int iProcessEventsTime;
    QElapsedTimer lineEventsClock; // since the last events after a line
    QString strIndent;
    int iMessageColumn;
    int iVariableColumn;
    int iValueColumn;
    int iHexValueColumn;
    int iFileColumn;
    int iLineColumn;
};

// The log of the process; both programs switch it off at start-up.
extern DebugLog TheDebugLog;

#endif
