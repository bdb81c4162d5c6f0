/*
 * Builds two permutation tables at compile time and uses them to turn a password into its
 * fixed-length form and back. Scramble copies up to 16 plain characters and pads the other slots
 * with letter-and-digit filler from a generator reseeded on each call. It then moves slot i to
 * position Forward[i]. Unscramble undoes this with the inverse table and keeps the first iLength
 * characters, which is why the length must travel with the form.
 */
#include "OxPasswordScrambler.h"

#include <random>

namespace {

using Table = std::array<unsigned char, OxPasswordScrambler::FormLength>;

// The permutation: a Fisher-Yates shuffle of 0..255 driven by a fixed
// xorshift sequence, evaluated at compile time so it is a true constant.
constexpr Table MakeForwardTable()
{
    Table t{};
    for (int i = 0; i < OxPasswordScrambler::FormLength; ++i)
        t[i] = static_cast<unsigned char>(i);
    unsigned int state = 0x2F6B9D45u;
    // Walks from the last slot down, swapping each slot with one at or below it, so the table
    // stays a permutation of 0 to 255.
    for (int i = OxPasswordScrambler::FormLength - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // j lies in 0 to i, so the swap only touches slots that are not yet fixed.
        const int j = static_cast<int>(state % static_cast<unsigned int>(i + 1));
        const unsigned char swap = t[i];
        t[i] = t[j];
        t[j] = swap;
    }
    return t;
}

constexpr Table MakeInverseTable(const Table& rForward)
{
    Table t{};
    // Because Forward is a permutation, each inverse slot is written exactly once: if Forward[3]
    // is 200, then Inverse[200] is 3.
    for (int i = 0; i < OxPasswordScrambler::FormLength; ++i)
        t[rForward[i]] = static_cast<unsigned char>(i);
    return t;
}

constexpr Table Forward = MakeForwardTable();
constexpr Table Inverse = MakeInverseTable(Forward);

bool IsLetterOrDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

int OxPasswordScrambler::TravellingLength(const QString& rPlain)
{
    // The smaller of the size and 16: "abc" gives 3, and a 20-character string gives 16.
    return rPlain.size() < MaxPasswordLength ? static_cast<int>(rPlain.size())
                                             : MaxPasswordLength;
}

bool OxPasswordScrambler::TravelsWhole(const QString& rPlain)
{
    return rPlain.size() <= MaxPasswordLength;
}

QString OxPasswordScrambler::Scramble(const QString& rPlain)
{
    const int length = TravellingLength(rPlain);
    QChar work[FormLength];
    for (int i = 0; i < length; ++i)
        work[i] = rPlain.at(i);

    // A generator of our own per call: no shared state between threads and
    // no effect on anybody else's random numbers.
    std::minstd_rand generator(FillerSeed);
    // Filler starts at the first slot after the password, so the same generator sequence lands in
    // different slots for different lengths.
    for (int i = length; i < FormLength; ++i) {
        unsigned char c = 0;
        do {
            // Only the low byte of each draw is used, and anything other than an ASCII letter or
            // digit is thrown away, so about 62 draws in 256 are kept.
            c = static_cast<unsigned char>(generator() & 0xFFu);
        } while (!IsLetterOrDigit(c));
        work[i] = QLatin1Char(static_cast<char>(c));
    }

    QString form(FormLength, QChar());
    // Forward is a permutation, so every slot of form is set exactly once and no null placeholder
    // is left.
    for (int i = 0; i < FormLength; ++i)
        form[Forward[i]] = work[i];
    return form;
}

QString OxPasswordScrambler::Unscramble(const QString& rForm, int iLength)
{
    if (rForm.size() != FormLength)
        return QString();
    QString work(FormLength, QChar());
    for (int i = 0; i < FormLength; ++i)
        work[Inverse[i]] = rForm.at(i);
    // An iLength of -1 or of 20 both fall back to 16.
    const int n = (iLength >= 0 && iLength <= MaxPasswordLength) ? iLength : MaxPasswordLength;
    return work.left(n);
}

const std::array<unsigned char, OxPasswordScrambler::FormLength>& OxPasswordScrambler::ForwardTable()
{
    return Forward;
}

const std::array<unsigned char, OxPasswordScrambler::FormLength>& OxPasswordScrambler::InverseTable()
{
    return Inverse;
}
