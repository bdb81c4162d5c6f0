#ifndef TESTBOXSIM_H
#define TESTBOXSIM_H

// The box tool and the simulated chip, as a process and in this one: the
// command line, changes made while a host uses a box, damaged and removed
// box files (tst_boxsim.cpp), and what the drives hold: the pool, host
// writes, copies and the data sets of a layout (BoxDataTests.cpp).

#include <QFile>
#include <QObject>
#include <QProcess>

#include <sys/stat.h>

#include "ChipMemoryMap.h"
#include "GiveUp.h"
#include "HardwareInterface.h"

class TestBoxSim : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void damagedBoxRefused_data();
    void damagedBoxRefused();
    void changeSeenOnNextExchange();
    void changeWaitsWhileDiskIsOpen();
    void removedBoxIsNotWrittenBack();
    void survivesKilledWriter();

    // What the drives hold (BoxDataTests.cpp).
    void pulledDrivesKeepTheirData();
    void hostWrites_data();
    void hostWrites();
    void copies_data();
    void copies();
    void dataSetsFollowTheLayout();
    void faultKillsTheHost();

public:
    // Helpers of both sources.
    // The presence byte, read in a sequence of its own (which shares the
    // handle of a sequence under way).
    static int Presence(HardwareInterface& rHw)
    {
        char status[4] = {};
        HardwareInterface::HandleGuard handle(rHw);
        const int n = rHw.ReadMemory(status, 4, ChipMemoryMap::kDrivePresence, MemoryData);
        return n == 4 ? int(uchar(status[1])) : -1;
    }
    // Processes waiting for a lock on the file (the kernel's lock list marks
    // a waiter with "->").
    static int LockWaiters(const QString& rPath)
    {
        struct stat st;
        if (::stat(QFile::encodeName(rPath).constData(), &st) != 0)
            return -1;
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return -1;
        int waiters = 0;
        const QByteArray inode = ":" + QByteArray::number(quint64(st.st_ino));
        for (const QByteArray& rLine : locks.readAll().split('\n')) {
            const QList<QByteArray> fields = rLine.simplified().split(' ');
            if (fields.size() > 6 && fields.at(1) == "->" && fields.at(6).endsWith(inode))
                ++waiters;
        }
        return waiters;
    }
    static int RunTool(const QStringList& rArgs, QString* pOutput = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(BOXSIM_TOOL), rArgs);
        if (!p.waitForFinished(GiveUpMs(30000)))
            return -1;
        if (pOutput)
            *pOutput = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

#endif
