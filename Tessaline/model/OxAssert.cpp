#include "OxAssert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (status != 0)
        std::exit(status);
}

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "/home/build/quenvar/daemon/OxDaemon.cpp" gives "../daemon/OxDaemon":
// the report names a source relative to the build folder beside the
// sources, whatever folder the build ran in. The shared library keeps its
// sources in one folder per job below Tessaline, and a report names the
// library's folder ("../Tessaline/OxBox"), so that it reads the same
// whichever job's folder holds the class.
std::string ReportedSourceName(const std::string& rPath)
{
    std::string::size_type nameStart = rPath.size();
    while (nameStart > 0 && !IsSeparator(rPath[nameStart - 1]))
        --nameStart;
    std::string name = rPath.substr(nameStart);
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (nameStart == 0)
        return "../" + name;
    std::string::size_type folderStart = nameStart - 1;
    while (folderStart > 0 && !IsSeparator(rPath[folderStart - 1]))
        --folderStart;
    if (folderStart > 0) {
        static const std::string kLibraryFolder = "Tessaline";
        std::string::size_type parentStart = folderStart - 1;
        while (parentStart > 0 && !IsSeparator(rPath[parentStart - 1]))
            --parentStart;
        if (rPath.compare(parentStart, folderStart - 1 - parentStart, kLibraryFolder) == 0
            && folderStart - 1 - parentStart == kLibraryFolder.size())
            return "../" + kLibraryFolder + "/" + name;
    }
    return "../" + rPath.substr(folderStart, nameStart - folderStart) + name;
}

} // namespace

void ReportFailedCheck(const char* pSourcePath, int iLine, const char* pExpression)
{
    const std::string source = ReportedSourceName(pSourcePath ? pSourcePath : "");
    ReportAssertionFailure(source.c_str(), iLine, pExpression, true, -1);
    std::abort();
}
