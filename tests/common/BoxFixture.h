#ifndef BOXFIXTURE_H
#define BOXFIXTURE_H

// A folder of device files for the raw-disk layer (QUENVAR_DEVICE_DIR), with
// simulated boxes made by the box tool in process.

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "GiveUp.h"
#include "HardwareInterface.h"
#include "SimBoxFile.h"
#include "SimBoxLock.h"
#include "SimChip.h"
#include "SimChipRegistry.h"
#include "SimTool.h"

class BoxFixture
{
public:
    BoxFixture()
    {
        m_hadOld = qEnvironmentVariableIsSet("QUENVAR_DEVICE_DIR");
        m_old = qgetenv("QUENVAR_DEVICE_DIR");
        qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(m_dir.path()));
    }
    ~BoxFixture()
    {
        if (m_hadOld)
            qputenv("QUENVAR_DEVICE_DIR", m_old);
        else
            qunsetenv("QUENVAR_DEVICE_DIR");
    }

    QString Path(int n) const { return QDir(m_dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n)); }
    QString Dir() const { return m_dir.path(); }

    // Runs the box tool in process; returns its exit status.
    int Tool(const QStringList& rArgs, QString* pOut = nullptr)
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        const int rc = SimTool::Run(rArgs, o, e);
        o.flush();
        e.flush();
        if (pOut)
            *pOut = out + err;
        if (rc != 0 && !pOut)
            qWarning("box tool %s: %s", qPrintable(rArgs.join(QLatin1Char(' '))), qPrintable(err));
        return rc;
    }

    bool Create(int n, const QStringList& rOptions = {})
    {
        return Tool(QStringList{QStringLiteral("create"), Path(n), QStringLiteral("--force")} + rOptions) == 0;
    }

    // Makes box n and opens it through rHw, as the daemon's probe does.
    bool CreateAndOpen(HardwareInterface& rHw, int n = 0, const QStringList& rOptions = {})
    {
        return Create(n, rOptions) && rHw.Open(n, false);
    }

    // Runs both bodies at the same time, each in a thread of its own; false
    // when either has not ended within the time. Plain threads, joined, so
    // that ThreadSanitizer sees everything they did happen before the test
    // goes on (a QThread that has already finished when it is waited for
    // gives it no such edge). A body still running after the time cannot be
    // left behind, since it uses the caller's frame: the test ends there.
    static bool RunTogether(const std::function<void()>& rFirst, const std::function<void()>& rSecond,
                            unsigned long ms = GiveUpMs(60000))
    {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 2;
        auto run = [&](const std::function<void()>* pBody) {
            (*pBody)();
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            ended.notify_all();
        };
        std::thread first(run, &rFirst);
        std::thread second(run, &rSecond);
        bool inTime = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            inTime = ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return running == 0; });
        }
        if (!inTime)
            qFatal("the test's threads did not end within %lu ms", ms);
        first.join();
        second.join();
        return true;
    }

    std::shared_ptr<SimChip> Chip(int n) { return SimChipRegistry::Acquire(Path(n)); }

    // Changes the box file directly, as the box tool does.
    bool Edit(int n, const std::function<void(SimBoxState&)>& rChange)
    {
        const QString path = SimBoxFile::CanonicalPath(Path(n));
        SimBoxLock lock(path);
        SimBoxState st;
        QString error;
        if (!SimBoxFile::Load(path, st, error))
            return false;
        rChange(st);
        return SimBoxFile::Save(path, st, error);
    }

    SimBoxState State(int n)
    {
        SimBoxState st;
        std::shared_ptr<SimChip> chip = Chip(n);
        if (chip)
            chip->Snapshot(st);
        return st;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};

#endif
