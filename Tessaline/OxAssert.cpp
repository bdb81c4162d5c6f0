/*
 * Prints a framed report of the failed expression, its file and its line to standard error,
 * flushing it before the process is aborted or exited.
 */
#include "OxAssert.h"

#include <cstdio>
#include <cstdlib>

void ReportAssertionFailure(const char* file, int line, const char* expression,
                            bool abortFlag, int status)
{
    static const char stars[] =
        "************************************************************************";
    std::fprintf(stderr, "\n%s\n", stars);
    std::fprintf(stderr, "***\tAssertion failure!\n");
    std::fprintf(stderr, "***\tfile   : \"%s\"\n", file);
    std::fprintf(stderr, "***\tline   : %ld\n", static_cast<long>(line));
    std::fprintf(stderr, "***\texpr   : \"%s\".\n", expression);
    std::fprintf(stderr, "%s\n\n", stars);
    std::fflush(stderr);
    if (abortFlag)
        std::abort();
    std::fprintf(stderr, "Exiting (status = %d).\n", status);
    std::fflush(stderr);
    // With a status of 0 and no abort, the function returns and the caller goes on.
    if (status != 0)
        std::exit(status);
}
