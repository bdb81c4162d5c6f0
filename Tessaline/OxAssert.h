#ifndef OXASSERT_H
#define OXASSERT_H

// Writes the framed assertion report to the standard error stream, then
// aborts (abortFlag) or exits with the status (when it is not 0).
void ReportAssertionFailure(const char* file, int line, const char* expression,
                            bool abortFlag, int status);

// The one internal check of the system: a failed condition ends the process.
#define OX_ASSERT(expr) \
    ((expr) ? (void)0 : ReportAssertionFailure(__FILE__, __LINE__, #expr, true, -1))

#endif
