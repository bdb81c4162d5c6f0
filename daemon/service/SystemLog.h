#ifndef SYSTEMLOG_H
#define SYSTEMLOG_H

#include <QString>

// A message for the system's log with its syslog priority (LOG_ERR,
// LOG_WARNING, LOG_INFO...). Under systemd, when the standard error stream
// is the journal's (JOURNAL_STREAM names it), the message goes there once,
// each line with its priority in front as the journal reads it; elsewhere
// to syslog and to the standard error stream, where the person who started
// the daemon sees it.
void LogToSystem(int iPriority, const QString& rText);

#endif
