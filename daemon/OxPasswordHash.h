#ifndef OXPASSWORDHASH_H
#define OXPASSWORDHASH_H

#include <QString>

// The stored form of the daemon's password: a salted PBKDF2-SHA256 key,
// written as "pbkdf2-sha256:<iterations>:<salt>:<key>" (salt and key in
// base64), so the configuration database never holds the password itself.
// A password stored before hashing (a code list, or plain text typed into
// the table) is still recognised, compared as text, and replaced by a hash
// at the next change.
class OxPasswordHash
{
public:
    static constexpr int kIterations = 20000;

    // A new stored form with a fresh random salt.
    static QString Make(const QString& rPassword);
    static bool IsHash(const QString& rStored);
    // Whether the password is the one the stored form stands for; a hash
    // that does not parse matches nothing.
    static bool Matches(const QString& rStored, const QString& rPassword);
    // Blanks and line feeds never belong to a password: the check drops
    // them from what a client sends, so a new password is stored without
    // them too.
    static QString WithoutBlanks(const QString& rText);
};

#endif
