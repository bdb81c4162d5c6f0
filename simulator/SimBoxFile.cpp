/*
 * Reads and writes a simulated box as one file. The file holds a 16-byte magic, a big-endian
 * format version and body length, a SHA-256 digest of the body, then the body that SimBoxState
 * serializes. Load checks the magic, version, length and digest in that order before handing the
 * body to SimBoxState::Deserialize. Save builds the same header and replaces the file through
 * WriteAtomically. StampOf gives the file's inode, size and modification time for comparing one
 * moment's file with another's.
 */
#include "SimBoxFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char SimBoxFile::kMagic[16] = {'Q', 'U', 'E', 'N', 'V', 'A', 'R', ' ',
                                     'S', 'I', 'M', 'B', 'O', 'X', '\r', '\n'};

namespace {

// 2: the box also keeps what its drives hold; a box of format 1 is read
// as holding nothing that is known.
constexpr quint32 kFormatVersion = 2;

// Most significant byte first, so version 2 is written as bytes 00 00 00 02.
void PutBe32(char* p, quint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

quint32 GetBe32(const char* p)
{
    // The uchar casts stop bytes of 0x80 and above from sign-extending when char is signed.
    return (quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8)
        | quint32(uchar(p[3]));
}

// A write can store fewer bytes than asked, so the loop continues from where it stopped. It
// retries after EINTR and fails on any other error or on a write of zero bytes.
bool WriteAll(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

bool SimBoxFile::IsBoxFile(const QString& rPath)
{
    QFile f(rPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the magic returns false here rather than being compared past its data.
    const QByteArray head = f.read(sizeof(kMagic));
    return head.size() == int(sizeof(kMagic)) && std::memcmp(head.constData(), kMagic, sizeof(kMagic)) == 0;
}

QString SimBoxFile::CanonicalPath(const QString& rPath)
{
    return QFileInfo(rPath).canonicalFilePath();
}

bool SimBoxFile::Load(const QString& rPath, SimBoxState& rState, QString& rError)
{
    QFile f(rPath);
    if (!f.open(QIODevice::ReadOnly)) {
        rError = QStringLiteral("cannot read %1: %2").arg(rPath, f.errorString());
        return false;
    }
    const QByteArray all = f.readAll();
    // The length check comes first so the version, size and digest reads below stay inside the
    // data.
    if (all.size() < kHeaderSize || std::memcmp(all.constData(), kMagic, sizeof(kMagic)) != 0) {
        rError = QStringLiteral("%1 is not a simulated box").arg(rPath);
        return false;
    }
    const char* h = all.constData() + sizeof(kMagic);
    const quint32 version = GetBe32(h);
    const quint32 size = GetBe32(h + 4);
    // Format 1 is still accepted; it is passed to Deserialize as false, meaning it holds no drive
    // contents.
    if (version != kFormatVersion && version != 1) {
        rError = QStringLiteral("%1: box format %2 is not supported").arg(rPath).arg(version);
        return false;
    }
    // Both sides are widened to qint64 so a 32-bit length cannot wrap in the comparison.
    if (qint64(size) != qint64(all.size()) - kHeaderSize) {
        rError = QStringLiteral("%1 is damaged (wrong length)").arg(rPath);
        return false;
    }
    const QByteArray body = all.mid(kHeaderSize);
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    // The digest sits right after the magic and the two 4-byte fields, at offset 24, and is 32
    // bytes long.
    if (digest != all.mid(sizeof(kMagic) + 8, 32)) {
        rError = QStringLiteral("%1 is damaged (digest mismatch)").arg(rPath);
        return false;
    }
    QString why;
    if (!SimBoxState::Deserialize(body, rState, why, version >= 2)) {
        rError = QStringLiteral("%1 is damaged (%2)").arg(rPath, why);
        return false;
    }
    return true;
}

bool SimBoxFile::Save(const QString& rPath, const SimBoxState& rState, QString& rError)
{
    const QByteArray body = rState.Serialize();
    // The header starts zero-filled, and each field is then copied to its offset.
    QByteArray all(kHeaderSize, '\0');
    std::memcpy(all.data(), kMagic, sizeof(kMagic));
    PutBe32(all.data() + sizeof(kMagic), kFormatVersion);
    PutBe32(all.data() + sizeof(kMagic) + 4, quint32(body.size()));
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    std::memcpy(all.data() + sizeof(kMagic) + 8, digest.constData(), 32);
    all.append(body);
    return WriteAtomically(rPath, all, rError);
}

bool SimBoxFile::WriteAtomically(const QString& rPath, const QByteArray& rAll, QString& rError)
{
    const QByteArray& all = rAll;
    // The target is the real file, so that symbolic links to it stay valid.
    QString target = CanonicalPath(rPath);
    // canonicalFilePath is empty for a file that does not exist yet, so a new box falls back to
    // the absolute path.
    if (target.isEmpty())
        target = QFileInfo(rPath).absoluteFilePath();
    // The temporary name adds ".tmp" and eight hex digits to the target; a random value of 0x1a2b
    // gives ".tmp00001a2b". O_EXCL makes the open fail rather than reuse an existing file.
    const QString temp = target + QStringLiteral(".tmp%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        rError = QStringLiteral("cannot write next to %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const bool written = WriteAll(fd, all.constData(), all.size());
    ::close(fd);
    // The temporary file is in the target's directory, so rename replaces the target in one step.
    // On either failure the temporary file is removed and errno from the failing call is reported.
    if (!written || ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) {
        rError = QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(tempName.constData());
        return false;
    }
    return true;
}

SimBoxFile::Stamp SimBoxFile::StampOf(const QString& rPath)
{
    Stamp s;
    struct stat st;
    // If stat fails, the Stamp is returned as default-constructed.
    if (::stat(QFile::encodeName(rPath).constData(), &st) != 0)
        return s;
    s.uiInode = quint64(st.st_ino);
    s.iSize = qint64(st.st_size);
    // Seconds and nanoseconds are joined into one count: 2 seconds and 5 nanoseconds give
    // 2000000005.
    s.iModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}
