#ifndef DEBUGTRACESCOPE_H
#define DEBUGTRACESCOPE_H

#include <QString>

class DebugLog;

// Announces a call ("<name> called") and nests what is logged until the end
// of the enclosing block one level deeper.
class DebugTraceScope
{
public:
    explicit DebugTraceScope(const QString& rName);
    DebugTraceScope(const QString& rName, DebugLog& rLog);
    // Logs the source location first.
    DebugTraceScope(const QString& rName, const QString& rFile, int line);
    DebugTraceScope(const QString& rName, DebugLog& rLog, const QString& rFile, int line);
    DebugTraceScope(const DebugTraceScope&) = delete;
    DebugTraceScope& operator=(const DebugTraceScope&) = delete;
    virtual ~DebugTraceScope();

private:
    void Announce();

    DebugLog* pLog;
    QString strName;
};

#endif
