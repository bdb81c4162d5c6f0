#ifndef REFUSINGPORT_H
#define REFUSINGPORT_H

#include <QtGlobal>

// A port on 127.0.0.1 where connections are refused, for as long as the
// object lives: a socket is bound to it but never listens. A port that was
// merely free a moment ago may be taken by another test program running at
// the same time; this one cannot be.
//
//   RefusingPort refused;
//   connex.ConnectToHost("127.0.0.1", refused.Port());   // refused
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be bound.
    quint16 Port() const { return uiPort; }

private:
    int iSocket = -1;
    quint16 uiPort = 0;
};

#endif
