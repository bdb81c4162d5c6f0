/*
 * Saves the log's window switch, sets the requested one and enters a level; the destructor leaves
 * the level first, then restores the saved switch.
 */
#include "DebugWindowScope.h"

#include "DebugLog.h"

DebugWindowScope::DebugWindowScope(bool bShow)
    : DebugWindowScope(bShow, TheDebugLog)
{
}

DebugWindowScope::DebugWindowScope(bool bShow, DebugLog& rLog)
    : pLog(&rLog), bPreviousShowInWindow(rLog.IsShowInWindow()), bShowInWindow(bShow)
{
    pLog->SetShowInWindow(bShowInWindow);
    pLog->EnterLevel();
}

DebugWindowScope::~DebugWindowScope()
{
    pLog->LeaveLevel();
    pLog->SetShowInWindow(bPreviousShowInWindow);
}
