/*
 * Brackets a block in the trace. A constructor writes "<name> called" as a completed line and
 * enters a level, and the destructor leaves that level, so everything logged in between nests
 * under the announcement.
 */
#include "DebugTraceScope.h"

#include "DebugLog.h"

DebugTraceScope::DebugTraceScope(const QString& rName)
    : DebugTraceScope(rName, TheDebugLog)
{
}

DebugTraceScope::DebugTraceScope(const QString& rName, DebugLog& rLog)
    : pLog(&rLog), strName(rName)
{
    Announce();
}

DebugTraceScope::DebugTraceScope(const QString& rName, const QString& rFile, int line)
    : DebugTraceScope(rName, TheDebugLog, rFile, line)
{
}

DebugTraceScope::DebugTraceScope(const QString& rName, DebugLog& rLog, const QString& rFile,
                                 int line)
    : pLog(&rLog), strName(rName)
{
    // The location row comes first so that the announcement joins that row instead of starting its
    // own.
    pLog->LogLocation(rFile, line);
    Announce();
}

DebugTraceScope::~DebugTraceScope()
{
    pLog->LeaveLevel();
}

void DebugTraceScope::Announce()
{
    *pLog << strName + QStringLiteral(" called\n");
    pLog->EnterLevel();
}
