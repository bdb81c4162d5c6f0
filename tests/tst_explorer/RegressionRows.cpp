#include "RegressionRows.h"

namespace {

const RegressionRows::Row kRows[] = {
    {"a pulled half put back is copied onto again", "setup policy 1; setup box 0 4G,4G,4G,4G,- 0+1; pull 0:1; plug d2 0:1", ""},
};

} // namespace

const RegressionRows::Row* RegressionRows::begin()
{
    return kRows;
}

const RegressionRows::Row* RegressionRows::end()
{
    return kRows + sizeof(kRows) / sizeof(kRows[0]);
}

bool RegressionRows::AnyUntilMended()
{
    for (const Row& rRow : All())
        if (rRow.pUntilMended[0] != '\0')
            return true;
    return false;
}
