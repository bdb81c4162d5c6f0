#ifndef REGRESSIONROWS_H
#define REGRESSIONROWS_H

// The sequences the explorer found, shrunk, each a row of the regression
// table: its name says what it shows; a row the daemon still fails carries
// the reason until it is mended.
class RegressionRows
{
public:
    struct Row
    {
        const char* pName;
        const char* pSequence;
        const char* pUntilMended;   // empty: the daemon must pass it
    };
    static const Row* begin();
    static const Row* end();
    struct Range
    {
        const Row* begin() const { return RegressionRows::begin(); }
        const Row* end() const { return RegressionRows::end(); }
    };
    static Range All() { return {}; }
    static bool AnyUntilMended();
};

#endif
