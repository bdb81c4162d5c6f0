#include "OxRescanGate.h"

#include "OxSystem.h"

OxRescanGate::OxRescanGate() = default;

OxRescanGate::~OxRescanGate() = default;

std::unique_ptr<OxSystem> OxRescanGate::Rescan(const std::function<std::unique_ptr<OxSystem>()>& rScan,
                                               qint64 iNow)
{
    if (bScanning || (bScanned && iNow - iLastScan < Interval))
        return std::unique_ptr<OxSystem>(pLast ? pLast->Clone() : nullptr);
    bScanning = true;
    std::unique_ptr<OxSystem> pFound = rScan();
    bScanning = false;
    bScanned = true;
    iLastScan = iNow;
    pLast.reset(pFound ? pFound->Clone() : nullptr);
    return pFound;
}
