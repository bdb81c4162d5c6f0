#ifndef BENCHLOOPBACK_H
#define BENCHLOOPBACK_H

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// What the round-trip benchmarks share: the cheap request they time, plain
// blocking loopback sockets with TCP_NODELAY (a failure ends the program),
// and the percentiles of their samples.
class BenchLoopback
{
public:
    // A test command as a client sends it.
    static QByteArray TestRequest();
    // A connection to the port on 127.0.0.1, from 127.0.0.1 or from another
    // address of the loopback range (host byte order), so that the server
    // sees another computer.
    static int Connect(quint16 uiPort, quint32 uiFrom = 0);
    // A socket listening on 127.0.0.1 at a port the system picks, which
    // goes to ruiPort.
    static int Listen(quint16& ruiPort);
    // Takes the one client of the listening socket.
    static int Accept(int iListening);
    // The sample that the fraction of the samples keeps within.
    static double Percentile(std::vector<double> samples, double dFraction);
};

#endif
