#include "OxRescanGate.h"

#include "OxSystem.h"

OxRescanGate::OxRescanGate() = default;

OxRescanGate::~OxRescanGate() = default;

std::unique_ptr<OxSystem> OxRescanGate::Rescan(const std::function<std::unique_ptr<OxSystem>()>& rScan,
                                               qint64 iNow, const std::function<quint64()>& rGeneration)
{
    if (bScanning || (bScanned && iNow - iLastScan < Interval && rGeneration() == uiLastGeneration))
        return std::unique_ptr<OxSystem>(pLast ? pLast->Clone() : nullptr);
    bScanning = true;
    std::unique_ptr<OxSystem> pFound = rScan();
    bScanning = false;
    bScanned = true;
    iLastScan = iNow;
    // The rescan's own writes (closing and opening the devices) advance the
    // generation: what it found is current at the generation it leaves.
    uiLastGeneration = pFound ? pFound->GetLayoutGeneration() : rGeneration();
    pLast.reset(pFound ? pFound->Clone() : nullptr);
    return pFound;
}
