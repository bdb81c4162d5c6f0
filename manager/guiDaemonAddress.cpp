/*
 * Parses the command line into the daemon's host and port, with defaults.
 */
#include "guiDaemonAddress.h"

guiDaemonAddress ParseDaemonAddress(const QStringList& rArguments)
{
    guiDaemonAddress address{QStringLiteral("localhost"), 51115};
    if (rArguments.size() >= 1)
        address.strHost = rArguments.at(0);
    if (rArguments.size() >= 2) {
        bool bOk = false;
        const uint value = rArguments.at(1).toUInt(&bOk, 10);
        // Example: "70000" and "abc" both give port 0.
        address.usPort = (bOk && value <= 65535) ? static_cast<quint16>(value) : 0;
    }
    return address;
}
