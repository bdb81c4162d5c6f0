#ifndef DEBUGWINDOWSCOPE_H
#define DEBUGWINDOWSCOPE_H

class DebugLog;

// Switches the log window on or off, one level deeper, until the end of the
// enclosing block; then restores the switch.
class DebugWindowScope
{
public:
    explicit DebugWindowScope(bool bShowInWindow);
    DebugWindowScope(bool bShowInWindow, DebugLog& rLog);
    DebugWindowScope(const DebugWindowScope&) = delete;
    DebugWindowScope& operator=(const DebugWindowScope&) = delete;
    virtual ~DebugWindowScope();

private:
    DebugLog* pLog;
    bool bPreviousShowInWindow;
    bool bShowInWindow;
};

#endif
