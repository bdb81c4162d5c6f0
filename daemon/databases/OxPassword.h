#ifndef OXPASSWORD_H
#define OXPASSWORD_H

#include <QString>

// The daemon's password rules, in one place: what of a typed text counts,
// how long a new password must be, the form it is stored in, and the
// comparison of a typed text with that form.
//
// The stored form is a salted PBKDF2-SHA256 key, written as
// "pbkdf2-sha256:<iterations>:<salt>:<key>" (salt and key in base64), so the
// configuration database never holds the password itself. A password
// stored before hashing (a code list, or plain text typed into the table)
// is still recognised, compared as text, and replaced by a hash at the next
// change.
class OxPassword
{
public:
    static constexpr int kIterations = 20000;
    // The fewest characters a new password may have, counted as it will be
    // stored (WithoutBlanks).
    static constexpr int MinLength = 5;

    // Blanks and line feeds never belong to a password: a check drops them
    // from what a client sends, so a new password is stored without them
    // too.
    static QString WithoutBlanks(const QString& rText);
    // Whether a typed text is long enough to become the new password.
    static bool IsLongEnough(const QString& rText);

    // A new stored form with a fresh random salt.
    static QString Make(const QString& rPassword);
    static bool IsHash(const QString& rStored);
    // Whether the password is the one the stored form stands for; a hash
    // that does not parse matches nothing.
    static bool Matches(const QString& rStored, const QString& rPassword);
    // Whether a text a client typed is the stored password: Matches once
    // its blanks and line feeds are dropped.
    static bool Accepts(const QString& rStored, const QString& rTyped);
};

#endif
