/*
 * Stores the folder's pool of unplugged drives in one file and hands out drive numbers. The
 * constructor takes the lock and loads the file, and the object then works on its copy in memory.
 * NewDriveId, Keep and Take change only that copy until Save writes it back whole. The file is the
 * magic line, then a SHA-256 digest of the body, then the body: format version, next drive number,
 * drive count, and each drive's record and data.
 */
#include "SimPool.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include "SimBoxFile.h"
#include "SimBoxLock.h"

namespace {

const QByteArray kPoolMagic("QUENVAR SIMPOOL\n");
constexpr quint32 kPoolVersion = 1;
constexpr int kStreamVersion = QDataStream::Qt_6_0;

} // namespace

QString SimPool::FolderOf(const QString& rBoxPath)
{
    const QString real = SimBoxFile::CanonicalPath(rBoxPath);
    return QFileInfo(real.isEmpty() ? rBoxPath : real).absolutePath();
}

SimPool::SimPool(const QString& rFolder)
    : Path(QDir(rFolder).filePath(QLatin1String(kFileName)))
{
    pLock = std::make_unique<SimBoxLock>(Path);
    // Without the lock the pool stays closed and empty.
    if (!pLock->IsLocked()) {
        LastError = QStringLiteral("cannot lock %1").arg(Path);
        return;
    }
    // A folder with no pool file yet opens as an empty pool whose numbers start at 1.
    if (!QFileInfo::exists(Path)) {
        bOpen = true;
        return;
    }
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        LastError = QStringLiteral("cannot read %1: %2").arg(Path, f.errorString());
        return;
    }
    // Parse writes the next number and the drives only on success, so a damaged file leaves the
    // pool empty and closed.
    bOpen = Parse(f.readAll(), uiNextId, PoolDrives, LastError);
    if (!bOpen)
        LastError = QStringLiteral("%1: %2").arg(Path, LastError);
}

SimPool::~SimPool() = default;

bool SimPool::Read(const QString& rFolder, QList<SimDrive>& rDrives, QString& rError)
{
    rDrives.clear();
    QFile f(QDir(rFolder).filePath(QLatin1String(kFileName)));
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        rError = f.errorString();
        return false;
    }
    quint32 next = 0;
    // The stored next number is dropped; only the drives are returned.
    return Parse(f.readAll(), next, rDrives, rError);
}

bool SimPool::Parse(const QByteArray& rAll, quint32& rNextId, QList<SimDrive>& rDrives, QString& rError)
{
    if (!rAll.startsWith(kPoolMagic) || rAll.size() < kPoolMagic.size() + 32) {
        rError = QStringLiteral("not a drive pool");
        return false;
    }
    const QByteArray digest = rAll.mid(kPoolMagic.size(), 32);
    const QByteArray body = rAll.mid(kPoolMagic.size() + 32);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != digest) {
        rError = QStringLiteral("damaged (digest mismatch)");
        return false;
    }
    QDataStream s(body);
    s.setVersion(kStreamVersion);
    quint32 version = 0, next = 0, count = 0;
    s >> version >> next >> count;
    // A count above 100000 is refused before any drive is read.
    if (version != kPoolVersion || count > 100000) {
        rError = QStringLiteral("a pool of an unknown format");
        return false;
    }
    QList<SimDrive> drives;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        SimDrive d;
        SimBoxState::ReadDrive(s, d);
        SimBoxState::ReadDriveData(s, d);
        drives.append(d);
    }
    // Bytes left over after the last drive count as damage, just as a short body does.
    if (s.status() != QDataStream::Ok || !s.atEnd()) {
        rError = QStringLiteral("damaged (incomplete)");
        return false;
    }
    rNextId = next;
    rDrives = drives;
    return true;
}

quint32 SimPool::NewDriveId()
{
    // Returns the number and moves past it; the number stays unique across runs only once Save has
    // written the raised counter.
    return uiNextId++;
}

quint32 SimPool::Keep(const SimDrive& rDrive)
{
    SimDrive d = rDrive;
    // A drive that already has a number keeps it, so it is still told apart after its stay in the
    // pool.
    if (d.uiId == 0)
        d.uiId = NewDriveId();
    d.bPresent = true;
    PoolDrives.append(d);
    return d.uiId;
}

bool SimPool::Take(quint32 uiId, SimDrive& rDrive)
{
    for (int i = 0; i < PoolDrives.size(); ++i) {
        if (PoolDrives[i].uiId == uiId) {
            // Only the first drive with that number is taken.
            rDrive = PoolDrives.takeAt(i);
            return true;
        }
    }
    return false;
}

bool SimPool::Save()
{
    QByteArray body;
    {
        QDataStream s(&body, QIODevice::WriteOnly);
        s.setVersion(kStreamVersion);
        s << kPoolVersion << uiNextId << quint32(PoolDrives.size());
        for (const SimDrive& d : PoolDrives) {
            SimBoxState::WriteDrive(s, d);
            SimBoxState::WriteDriveData(s, d);
        }
    }
    const QByteArray all = kPoolMagic + QCryptographicHash::hash(body, QCryptographicHash::Sha256) + body;
    // The file is replaced whole, which is what lets Read work without the lock; on failure
    // LastError says why.
    return SimBoxFile::WriteAtomically(Path, all, LastError);
}
