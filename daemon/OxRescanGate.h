#ifndef OXRESCANGATE_H
#define OXRESCANGATE_H

#include <QtGlobal>

#include <functional>
#include <memory>

class OxSystem;

// Coalesces the rescans that clients ask for. A rescan closes and probes
// every device on the serving thread (tens of milliseconds) and writes its
// rows to the event log, and any client may ask for one without a
// password; so a rescan asked for while one runs, or within Interval of the
// last, is answered with a copy of that rescan's system without touching
// the hardware. A flood of them costs one rescan an interval.
class OxRescanGate
{
public:
    static constexpr qint64 Interval = 2000;

    OxRescanGate();
    ~OxRescanGate();

    // The system a rescan found (null when it found none): rScan's, or a
    // copy of the last one's while the chips still hold the layout that one
    // read (rGeneration: the daemon's layout generation; a write to a chip
    // since, an install say, makes the copy outdated). iNow: milliseconds of
    // a monotonic clock.
    std::unique_ptr<OxSystem> Rescan(const std::function<std::unique_ptr<OxSystem>()>& rScan, qint64 iNow,
                                     const std::function<quint64()>& rGeneration);

private:
    bool bScanned = false;
    bool bScanning = false;
    qint64 iLastScan = 0;
    quint64 uiLastGeneration = 0;
    std::unique_ptr<OxSystem> pLast;
};

#endif
