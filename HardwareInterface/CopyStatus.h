#ifndef COPYSTATUS_H
#define COPYSTATUS_H

#include "HardwareInterface.h"

// The chip's answer to the copy-status command: sectors remaining and
// requested (48-bit), the status code and the id of the copy it ran last.
class CopyStatus
{
public:
    static constexpr int kSize = 18;

    CopyStatus();

    bool Read(HardwareInterface* pHardware);
    // The status before the drive check: 0 to 5, 6 for a code with bit 7
    // set, 7 for any other code.
    RebuildStatus GetStatus() const;
    quint8 GetStatusCode() const { return aBytes[16]; }
    quint64 GetAmountRemaining() const;
    quint64 GetAmountRequested() const;
    quint8 GetCommandID() const { return aBytes[17]; }
    // 100 - remaining x 100 / requested; 0 when nothing was requested.
    double GetPercentage() const;

private:
    unsigned char aBytes[kSize];
};

#endif
