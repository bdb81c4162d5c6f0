#ifndef TALKINGCROWD_H
#define TALKINGCROWD_H

#include <QHostAddress>

#include <atomic>
#include <thread>

// Addresses that each keep one connection talking (a line end every
// 100 ms) and are back when it is cut (at once, or after iPause ms): host 1
// of the first iCount networks of 10.0.0.0/8 (in the address range
// namespace). Plain sockets on a thread of their own, so that the caller's
// event loop, which times the newcomers, is not theirs.
class TalkingCrowd
{
public:
    TalkingCrowd(quint16 uiPort, const QHostAddress& rServer, int iCount, int iPause);
    ~TalkingCrowd();
    // How often a connection of the crowd was cut.
    int Cuts() const { return iCuts; }
    // How many connections of the crowd are established now.
    int Established() const { return iEstablished; }

private:
    void Run(quint16 uiPort, const QHostAddress& rServer, int iCount, int iPause);

    std::atomic<bool> bStop {false};
    std::atomic<int> iCuts {0};
    std::atomic<int> iEstablished {0};
    std::thread Thread;
};

#endif
