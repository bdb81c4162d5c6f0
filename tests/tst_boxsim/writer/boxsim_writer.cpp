// Rewrites the box given on the command line for ever, changing its
// contents each time, and prints "ready" after the first save.
#include <QCoreApplication>

#include <cstdio>

#include "SimBoxFile.h"
#include "SimBoxLock.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = SimBoxFile::CanonicalPath(QString::fromLocal8Bit(argv[1]));
    bool announced = false;
    for (quint32 round = 1;; ++round) {
        SimBoxLock lock(path);
        SimBoxState state;
        QString error;
        if (!SimBoxFile::Load(path, state, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        state.Eeprom1.fill(char(round));
        state.iTemperatureRaw = qint8(round % 100);
        if (!SimBoxFile::Save(path, state, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (!announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
    }
}
