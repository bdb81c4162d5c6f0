#ifndef OXPASSWORDSCRAMBLER_H
#define OXPASSWORDSCRAMBLER_H

#include <QString>

#include <array>

// The fixed-length form in which a password travels inside the password
// command: the plain characters followed by letter-and-digit filler, 256
// characters in all, shuffled by a fixed permutation. Both programs must use
// the same seed and tables, so they are constants of the library. This hides
// the password from a casual look at the traffic; it is not encryption.
class OxPasswordScrambler
{
public:
    static constexpr int FormLength = 256;
    static constexpr int MaxPasswordLength = 16;
    // Seed of the filler generator, reseeded for every password so that the
    // same password always gives the same form.
    static constexpr unsigned int FillerSeed = 0x51A7C0DEu;

    // Number of characters of the plain password that travel (at most 16).
    static int TravellingLength(const QString& rPlain);
    // Whether all of the plain password travels; of a longer one only the
    // first MaxPasswordLength characters would arrive.
    static bool TravelsWhole(const QString& rPlain);
    // The 256-character form of the first TravellingLength characters.
    static QString Scramble(const QString& rPlain);
    // The first iLength characters (16 when iLength lies outside 0 to 16);
    // empty when the form is not exactly 256 characters long.
    static QString Unscramble(const QString& rForm, int iLength);

    // Position of character i of the work array in the form, and its inverse.
    static const std::array<unsigned char, FormLength>& ForwardTable();
    static const std::array<unsigned char, FormLength>& InverseTable();
};

#endif
