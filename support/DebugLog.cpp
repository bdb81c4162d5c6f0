/*
 * Provides TheDebugLog, a global log that sends streamed text and named values to stderr, when
 * echoing is on, and into rows of a tree-shaped log window. That window is built on first use by a
 * factory registered with SetWindowFactory. Output is kept only while the log is enabled and the
 * current level is at most the maximum level. EnterLevel and LeaveLevel indent the stderr text and
 * nest rows as children. TakeRow decides, from flags set after each line or value, whether the
 * next output extends the current row, starts a sibling or starts a child.
 */
#include "DebugLog.h"

#include <cstdio>
#include <type_traits>

#include <QCoreApplication>
#include <QStringList>

DebugLog TheDebugLog;

namespace {

// Shared by every DebugLog instance; while it is null, no window is made.
DebugLogWindowFactory g_windowFactory = nullptr;

QString DoubleText(double value)
{
    // Six significant digits in the shortest form: 3.14159265 gives "3.14159".
    return QString::number(value, 'g', 6);
}

template <typename T> QString DecimalText(T value)
{
    // Widens to the 64-bit type of the same signedness, so every integer overload prints in plain
    // decimal.
    if constexpr (std::is_signed_v<T>)
        return QString::number(static_cast<qlonglong>(value));
    else
        return QString::number(static_cast<qulonglong>(value));
}

// A negative value shows the bits of its own width, as a debugger would.
template <typename T> QString HexText(T value)
{
    using Unsigned = std::make_unsigned_t<T>;
    // A qint8 of -1 becomes 0xff and a qint16 of -1 becomes 0xffff; the digits are lowercase.
    return QStringLiteral("0x")
        + QString::number(static_cast<qulonglong>(static_cast<Unsigned>(value)), 16);
}

} // namespace

// Starts at level 1 with a maximum level of 0, so IsLogged is false and nothing is logged until
// SetMaxLevel raises the maximum to 1 or more. The column numbers are placeholders until TakeRow
// adds the window's columns.
DebugLog::DebugLog()
    : bDisabled(false), bEchoToStderr(false), bShowInWindow(false), pWindow(nullptr),
      pCurrentRow(nullptr), bNextRowIsSibling(false), bNextRowIsChild(false), iRowLevel(0),
      iMaxLevel(0), iLevel(1), iProcessEventsTime(-1), iMessageColumn(0), iVariableColumn(1),
      iValueColumn(3), iHexValueColumn(2), iFileColumn(4), iLineColumn(5)
{
}

// Delegates to the default constructor first so the column numbers are set, since the assignment
// does not copy them.
DebugLog::DebugLog(const DebugLog& rOther) : DebugLog()
{
    *this = rOther;
}

DebugLog& DebugLog::operator=(const DebugLog& rOther)
{
    if (this == &rOther)
        return *this;
    bDisabled = rOther.bDisabled;
    bEchoToStderr = rOther.bEchoToStderr;
    bShowInWindow = rOther.bShowInWindow;
    // The window and the current row are not shared: the copy builds its own window from the
    // factory when it first shows a row, and it starts with no colour and a fresh event clock.
    pWindow = nullptr;
    pCurrentRow = nullptr;
    bNextRowIsSibling = rOther.bNextRowIsSibling;
    bNextRowIsChild = rOther.bNextRowIsChild;
    iRowLevel = rOther.iRowLevel;
    rowColor.reset();
    iMaxLevel = rOther.iMaxLevel;
    iLevel = rOther.iLevel;
    iProcessEventsTime = rOther.iProcessEventsTime;
    lineEventsClock.invalidate();
    strIndent = rOther.strIndent;
    return *this;
}

DebugLog::~DebugLog()
{
    bEchoToStderr = false;
    bShowInWindow = false;
    // The window and row are only forgotten here, not deleted.
    pWindow = nullptr;
    pCurrentRow = nullptr;
    strIndent.clear();
}

bool DebugLog::IsDisabled() const
{
    return bDisabled;
}

void DebugLog::SetDisabled(bool bFlag)
{
    bDisabled = bFlag;
}

DebugLog& DebugLog::Disable()
{
    bDisabled = true;
    return *this;
}

bool DebugLog::IsEchoToStderr() const
{
    return bEchoToStderr;
}

void DebugLog::SetEchoToStderr(bool bEcho)
{
    bEchoToStderr = bEcho;
}

bool DebugLog::IsShowInWindow() const
{
    return bShowInWindow;
}

void DebugLog::SetShowInWindow(bool bShow)
{
    bShowInWindow = bShow;
}

int DebugLog::GetMaxLevel() const
{
    return iMaxLevel;
}

void DebugLog::SetMaxLevel(int maxLevel)
{
    iMaxLevel = maxLevel;
}

int DebugLog::GetLevel() const
{
    return iLevel;
}

void DebugLog::SetLevel(int level)
{
    iLevel = level;
}

void DebugLog::EnterLevel()
{
    ++iLevel;
    // Each level adds one space of indent to the stderr echo, and the next row becomes a child of
    // the current one.
    strIndent += QLatin1Char(' ');
    bNextRowIsChild = true;
}

void DebugLog::LeaveLevel()
{
    if (iLevel > 1) {
        --iLevel;
        // The indent is rebuilt from the level rather than trimmed, so it always matches: leaving
        // level 3 for 2 gives one space. The level never drops below 1.
        strIndent = QString(iLevel - 1, QLatin1Char(' '));
    }
    if (pCurrentRow && pWindow && iRowLevel > iLevel) {
        // A top-level row stays current, so the next row follows it.
        if (LogListViewItem* pParent = pWindow->LogRowParent(pCurrentRow))
            pCurrentRow = pParent;
    }
    // Whatever follows the leave gets its own row beside the current one.
    bNextRowIsSibling = true;
}

int DebugLog::GetProcessEventsTime() const
{
    return iProcessEventsTime;
}

void DebugLog::SetProcessEventsTime(int milliseconds)
{
    iProcessEventsTime = milliseconds;
}

void DebugLog::ProcessEvents(int milliseconds)
{
    // A value of -1 means the stored time, and a stored time below 0 then processes pending events
    // without a time limit. Without a QCoreApplication nothing is done.
    if (milliseconds == -1)
        milliseconds = iProcessEventsTime;
    if (!QCoreApplication::instance())
        return;
    if (milliseconds < 0)
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
}

void DebugLog::ProcessEventsAfterLine()
{
    // Pumps at most once per LineEventsInterval milliseconds; the first line, with the clock not
    // yet valid, always pumps.
    if (lineEventsClock.isValid() && lineEventsClock.elapsed() < LineEventsInterval)
        return;
    ProcessEvents(-1);
    // Counted from the end of the round, so that a slow round does not make
    // the next line run another at once.
    lineEventsClock.start();
}

void DebugLog::SetItemColor(const DebugLogColor* pColor)
{
    // The colour is kept and painted on each row TakeRow hands out until it is cleared; a null
    // pointer clears it.
    if (pColor)
        rowColor = *pColor;
    else
        rowColor.reset();
}

void DebugLog::SetItemColor(DebugLogColor color)
{
    SetItemColor(&color);
}

void DebugLog::ClearItemColor()
{
    rowColor.reset();
}

void DebugLog::SetWindowFactory(DebugLogWindowFactory factory)
{
    g_windowFactory = factory;
}

bool DebugLog::IsLogged() const
{
    // With the level starting at 1, a maximum of 0 logs nothing and a maximum of 2 logs the top
    // two levels.
    return !bDisabled && iLevel <= iMaxLevel;
}

void DebugLog::Echo(const QString& rText)
{
    if (!bEchoToStderr)
        return;
    const QByteArray bytes = rText.toLocal8Bit();
    // Writes the local 8-bit bytes with no newline added; callers add their own newlines and call
    // FlushEcho.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void DebugLog::FlushEcho()
{
    if (bEchoToStderr)
        std::fflush(stderr);
}

LogListViewItem* DebugLog::TakeRow()
{
    // Returns no row unless the window is to be shown. A missing factory, or one that returns
    // null, also yields none, and the factory is asked again on the next call.
    if (!bShowInWindow)
        return nullptr;
    if (!pWindow) {
        if (!g_windowFactory || !(pWindow = g_windowFactory()))
            return nullptr;
        // The columns are added in this order and the indices the window returns are kept, so
        // later writes use them instead of the constructor's placeholders.
        iMessageColumn = pWindow->AddLogColumn(QStringLiteral("Message..."));
        iVariableColumn = pWindow->AddLogColumn(QStringLiteral("Variable"));
        iHexValueColumn = pWindow->AddLogColumn(QStringLiteral("Hex Value"));
        iValueColumn = pWindow->AddLogColumn(QStringLiteral("Value"));
        iFileColumn = pWindow->AddLogColumn(QStringLiteral("FileName"));
        iLineColumn = pWindow->AddLogColumn(QStringLiteral("Line no."));
        pWindow->ShowLogWindow();
        iRowLevel = 0;
    }
    // The first row is a top-level row.
    if (!pCurrentRow)
        pCurrentRow = pWindow->NewLogRow(nullptr, nullptr);
    // A child is made under the current row, which is opened so that it shows; a sibling goes
    // under the current row's parent, after it. With neither flag the current row is reused, so
    // text streamed since the last line extends it.
    if (bNextRowIsChild) {
        LogListViewItem* pChild = pWindow->NewLogRow(pCurrentRow, nullptr);
        pWindow->OpenLogRow(pCurrentRow);
        pCurrentRow = pChild;
    } else if (bNextRowIsSibling) {
        pCurrentRow = pWindow->NewLogRow(pWindow->LogRowParent(pCurrentRow), pCurrentRow);
    }
    if (rowColor)
        pWindow->SetLogRowColor(pCurrentRow, *rowColor);
    // Records the level the row was made at; LeaveLevel compares it with the new level to decide
    // whether to step back to the parent.
    iRowLevel = iLevel;
    bNextRowIsSibling = false;
    bNextRowIsChild = false;
    return pCurrentRow;
}

void DebugLog::AppendMessage(const QString& rText)
{
    // Appends to the message column, so several streamed pieces of one line join in one row.
    if (LogListViewItem* pRow = TakeRow())
        pWindow->SetLogRowText(pRow, iMessageColumn,
                               pWindow->LogRowText(pRow, iMessageColumn) + rText);
}

void DebugLog::AppendCharacter(char character)
{
    if (!IsLogged())
        return;
    const QString text(QLatin1Char(static_cast<char>(character)));
    Echo(text);
    AppendMessage(text);
    // A newline echoes the indent so that the next stderr line starts indented, and it ends the
    // row so that the next output starts a sibling.
    if (character == '\n') {
        Echo(strIndent);
        FlushEcho();
        bNextRowIsSibling = true;
        ProcessEventsAfterLine();
    }
}

void DebugLog::AppendNumber(const QString& rDecimal)
{
    if (!IsLogged())
        return;
    Echo(rDecimal);
    AppendMessage(rDecimal);
}

void DebugLog::WriteValue(const QString& rName, const QString& rValue, const QString& rHexValue,
                          const QString& rFile, int line, const QString& rEcho)
{
    if (!IsLogged())
        return;
    // The echo starts on a new line at the current indent and ends with whatever newline the
    // caller put into rEcho.
    Echo(QStringLiteral("\n") + strIndent + rName + QStringLiteral(": ") + rEcho);
    FlushEcho();
    if (LogListViewItem* pRow = TakeRow()) {
        pWindow->SetLogRowText(pRow, iVariableColumn, rName);
        pWindow->SetLogRowText(pRow, iValueColumn, rValue);
        // Only integer values fill the hex column; the double, bool and string overloads pass a
        // null string and leave the column as it was.
        if (!rHexValue.isNull())
            pWindow->SetLogRowText(pRow, iHexValueColumn, rHexValue);
        pWindow->SetLogRowText(pRow, iFileColumn, rFile);
        pWindow->SetLogRowText(pRow, iLineColumn, QString::number(line));
    }
    // The next output gets a new row, so each value has a row of its own.
    bNextRowIsSibling = true;
}

template <typename T>
void DebugLog::LogInteger(const QString& rName, T value, const QString& rFile, int line)
{
    const QString decimal = DecimalText(value);
    const QString hex = HexText(value);
    // A qint8 of -1 shows "-1" in the window with hex "0xff", and echoes "-1 (0xff)".
    WriteValue(rName, decimal, hex, rFile, line,
               decimal + QStringLiteral(" (") + hex + QStringLiteral(")\n"));
}

void DebugLog::LogLocation(const QString& rFile, int line)
{
    if (!IsLogged())
        return;
    // Fills the file and line, blanks the value columns and echoes nothing. It does not set the
    // sibling flag, so the next output lands on this same row.
    if (LogListViewItem* pRow = TakeRow()) {
        pWindow->SetLogRowText(pRow, iVariableColumn, QString());
        pWindow->SetLogRowText(pRow, iValueColumn, QString());
        pWindow->SetLogRowText(pRow, iFileColumn, rFile);
        pWindow->SetLogRowText(pRow, iLineColumn, QString::number(line));
    }
}

void DebugLog::LogValue(const QString& rName, double value, const QString& rFile, int line)
{
    const QString text = DoubleText(value);
    WriteValue(rName, text, QString(), rFile, line, text + QStringLiteral("\n"));
}

void DebugLog::LogValue(const QString& rName, quint64 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, qint64 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, quint32 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, qint32 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, quint16 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, qint16 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, bool value, const QString& rFile, int line)
{
    const QString text = value ? QStringLiteral("true") : QStringLiteral("false");
    WriteValue(rName, text, QString(), rFile, line, text + QStringLiteral("\n"));
}

void DebugLog::LogValue(const QString& rName, quint8 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, qint8 value, const QString& rFile, int line)
{
    LogInteger(rName, value, rFile, line);
}

void DebugLog::LogValue(const QString& rName, const QString& rValue, const QString& rFile,
                        int line)
{
    // String values are echoed in double quotes but shown in the window without them.
    WriteValue(rName, rValue, QString(), rFile, line,
               QStringLiteral("\"") + rValue + QStringLiteral("\"\n"));
}

void DebugLog::LogValue(const QString& rName, const char* pValue, const QString& rFile, int line)
{
    // Decoded from the local 8-bit encoding.
    LogValue(rName, QString::fromLocal8Bit(pValue), rFile, line);
}

DebugLog& DebugLog::operator<<(double value)
{
    AppendNumber(DoubleText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(quint64 value)
{
    // Unlike the other number operators, this one echoes the indent before the number.
    if (IsLogged())
        Echo(strIndent);
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(qint64 value)
{
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(quint32 value)
{
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(qint32 value)
{
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(quint16 value)
{
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(qint16 value)
{
    AppendNumber(DecimalText(value));
    return *this;
}

DebugLog& DebugLog::operator<<(char value)
{
    AppendCharacter(value);
    return *this;
}

DebugLog& DebugLog::operator<<(unsigned char value)
{
    AppendCharacter(static_cast<char>(value));
    return *this;
}

DebugLog& DebugLog::operator<<(bool value)
{
    if (!IsLogged())
        return *this;
    // The echo shows 1 or 0 while the window row shows true or false.
    Echo(value ? QStringLiteral("1") : QStringLiteral("0"));
    AppendMessage(value ? QStringLiteral("true") : QStringLiteral("false"));
    return *this;
}

DebugLog& DebugLog::operator<<(const QString& rText)
{
    if (!IsLogged())
        return *this;
    // Text without a newline only extends the current row; it neither pumps events nor starts a
    // new row.
    if (!rText.contains(QLatin1Char('\n'))) {
        Echo(rText);
        AppendMessage(rText);
        return *this;
    }
    // Each piece is echoed with a newline and the indent after it, even the last one, so "a\nb"
    // echoes as two lines. A trailing newline adds an empty last piece, which echoes as a blank
    // line. Empty pieces add no row text, but every piece ends its row and clears the row colour.
    const QStringList pieces = rText.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& rPiece : pieces) {
        Echo(rPiece + QStringLiteral("\n") + strIndent);
        FlushEcho();
        if (!rPiece.isEmpty())
            AppendMessage(rPiece);
        bNextRowIsSibling = true;
        rowColor.reset();
    }
    // Events are pumped once for the whole text, not once per line.
    ProcessEventsAfterLine();
    return *this;
}

DebugLog& DebugLog::operator<<(const char* pText)
{
    return *this << QString::fromLocal8Bit(pText);
}
