#ifndef OXASSERT_H
#define OXASSERT_H

// Writes the framed assertion report to the standard error stream, then
// aborts (abortFlag) or exits with the status (when it is not 0).
void ReportAssertionFailure(const char* file, int line, const char* expression,
                            bool abortFlag, int status);

// Reports a failed check of the source file at pSourcePath (as the compiler
// names it) under the name the report gives a source: its folder and base
// name, as in "../Tessaline/OxBox"; then aborts.
[[noreturn]] void ReportFailedCheck(const char* pSourcePath, int iLine, const char* pExpression);

// The one internal check of the system: a failed condition ends the process.
#define OX_ASSERT(expr) ((expr) ? (void)0 : ReportFailedCheck(__FILE__, __LINE__, #expr))

#endif
