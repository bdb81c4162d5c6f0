/*
 * Makes and checks stored passwords: Make salts and derives a PBKDF2-SHA256 key into four
 * colon-separated fields, Matches parses those fields back, bounds the iteration count, derives
 * again with the stored salt and count, and compares keys without an early exit; Accepts and
 * IsLongEnough apply WithoutBlanks first.
 */
#include "OxPassword.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kPrefix = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Bounds what a stored record can make a check cost.
constexpr int kMaxIterations = 1000000;

QByteArray DeriveKey(const QString& rPassword, const QByteArray& rSalt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, rPassword.toUtf8(), rSalt,
                                              iterations, kKeyBytes);
}

// Compares in a time that does not depend on where the texts differ.
bool EqualBytes(const QByteArray& rA, const QByteArray& rB)
{
    if (rA.size() != rB.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < rA.size(); ++i)
        diff |= static_cast<unsigned char>(rA.at(i) ^ rB.at(i));
    return diff == 0;
}

} // namespace

QString OxPassword::Make(const QString& rPassword)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Four 32-bit draws fill the 16 salt bytes; the salt is stored as base64, so none of its
    // characters can be a colon.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          kSaltBytes / int(sizeof(quint32)));
    const QByteArray key = DeriveKey(rPassword, salt, kIterations);
    return kPrefix + QLatin1Char(':') + QString::number(kIterations) + QLatin1Char(':')
        + QString::fromLatin1(salt.toBase64()) + QLatin1Char(':')
        + QString::fromLatin1(key.toBase64());
}

bool OxPassword::IsHash(const QString& rStored)
{
    return rStored.startsWith(kPrefix + QLatin1Char(':'));
}

bool OxPassword::Matches(const QString& rStored, const QString& rPassword)
{
    if (!IsHash(rStored))
        return rStored == rPassword;
    const QStringList parts = rStored.split(QLatin1Char(':'));
    // Base64 holds no colon, so a well-formed record splits into exactly prefix, count, salt and
    // key.
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // The count is taken from the record, not kIterations, so records made with another count
    // still check.
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // A salt or key that is not valid base64, an empty salt or a key of other than 32 bytes makes
    // the record match nothing.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    return EqualBytes(DeriveKey(rPassword, salt.decoded, iterations), key.decoded);
}

QString OxPassword::WithoutBlanks(const QString& rText)
{
    QString text = rText;
    // Only spaces and line feeds go; tabs and carriage returns stay.
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\n'));
    return text;
}

bool OxPassword::IsLongEnough(const QString& rText)
{
    return WithoutBlanks(rText).size() >= MinLength;
}

bool OxPassword::Accepts(const QString& rStored, const QString& rTyped)
{
    return Matches(rStored, WithoutBlanks(rTyped));
}
