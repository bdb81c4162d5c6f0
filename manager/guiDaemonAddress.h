#ifndef GUIDAEMONADDRESS_H
#define GUIDAEMONADDRESS_H

#include <QString>
#include <QStringList>

// Where the manager finds the daemon: "localhost" port 51115, or the host
// and port given as the first two arguments after the program name.
struct guiDaemonAddress
{
    QString strHost;
    quint16 usPort;
};

// rArguments are the arguments after the program name. A port that is not a
// decimal number from 0 to 65535 gives port 0.
guiDaemonAddress ParseDaemonAddress(const QStringList& rArguments);

#endif
