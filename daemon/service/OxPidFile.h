#ifndef OXPIDFILE_H
#define OXPIDFILE_H

#include <QString>

#include <sys/types.h>

// The file through which the control options find the running instance. The
// instance holds a write lock on it for as long as it runs; the lock, not
// the number written in the file, tells who that is, so a file left behind
// by an instance that died never leads a signal to an unrelated process.
class OxPidFile
{
public:
    OxPidFile() = default;
    ~OxPidFile();
    OxPidFile(const OxPidFile&) = delete;
    OxPidFile& operator=(const OxPidFile&) = delete;

    enum AcquireResult {
        Acquired,
        // Another process holds the lock: the service runs already.
        HeldByOther,
        // The path is a symbolic link, which is never followed.
        SymbolicLink,
        // The file cannot be made or written.
        Failed
    };
    // Takes the lock and writes this process's number; otherwise rError
    // says why, and pHolder (when given) receives the holder's number.
    AcquireResult Acquire(const QString& rPath, QString& rError, pid_t* pHolder = nullptr);
    // Removes the file and gives the lock up.
    void Release();

    // The process that holds the lock on the file; 0 when none does.
    static pid_t FindHolder(const QString& rPath);

private:
    // One open and lock; rReplaced set when the file locked is no longer
    // the one at the path.
    AcquireResult AcquireOnce(const QString& rPath, QString& rError, pid_t* pHolder, bool& rReplaced);

    QString Path;
    int iFd = -1;
};

#endif
