#ifndef SERVERPROCESS_H
#define SERVERPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The server of the hostile-peer tests in a process of its own (this test
// program in its serving mode, see ServeMode.h).
class ServerProcess
{
public:
    explicit ServerProcess(const QStringList& rOptions = {});
    ~ServerProcess();

    bool IsRunning() const;
    quint16 Port() const { return uiPort; }
    qint64 Pid() const;
    // Sends a command line and returns the answer line (empty on failure).
    QByteArray Command(const QByteArray& rLine);
    // Command in two halves, so that the test can watch its clients while
    // the server works on it: Post sends the line, Reply waits for the
    // answer line (empty when none came).
    void Post(const QByteArray& rLine);
    QByteArray Reply();
    // Connections the server holds and bytes they are charged with.
    int Connections();
    qint64 Held();
    // Clients let in so far, including those that are gone.
    int Accepted();
    // Bytes the clients sent that the server has not read yet.
    qint64 Unread();
    // Descriptors the server may still open.
    qint64 FreeDescriptors();

private:
    QProcess Process;
    quint16 uiPort = 0;
};

#endif
