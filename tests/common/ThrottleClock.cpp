#include "ThrottleClock.h"

#include <QSaveFile>
#include <QtTest>

#include "DaemonFixture.h"

namespace {

// The whole number at once: the daemon never reads half of it.
void Write(const QString& rPath, qint64 iNow)
{
    QSaveFile file(rPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(iNow));
    QVERIFY(file.commit());
}

} // namespace

ThrottleClock::ThrottleClock(DaemonFixture& rDaemon) : Path(rDaemon.Dir() + QStringLiteral("/throttle-clock"))
{
    Write(Path, iNow);
    rDaemon.Environment().insert(QStringLiteral("QUENVAR_THROTTLE_CLOCK"), Path);
}

void ThrottleClock::Advance(qint64 iMilliseconds)
{
    iNow += iMilliseconds;
    Write(Path, iNow);
}
