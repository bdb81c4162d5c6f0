#ifndef CONNECTIONFLOOD_H
#define CONNECTIONFLOOD_H

#include <QHostAddress>

#include <atomic>
#include <thread>

// Opens connections from fresh addresses of 10.0.0.0/8 (in the address
// range namespace) at iPerSecond on a thread of its own (plain sockets: no
// event loop to wait on), each left silent and closed after iLifetime ms,
// until destroyed.
class ConnectionFlood
{
public:
    ConnectionFlood(quint16 uiPort, const QHostAddress& rServer, int iPerSecond, int iLifetime);
    ~ConnectionFlood();
    int Opened() const { return iOpened; }

private:
    void Run(quint16 uiPort, const QHostAddress& rServer, int iPerSecond, int iLifetime);

    std::atomic<bool> bStop {false};
    std::atomic<int> iOpened {0};
    std::thread Thread;
};

#endif
