// Firmware: the versions of the boxes and the download of an image into
// one EEPROM bank of one box or of every box of a system.
#include "OxBoxKeeper.h"

#include "OxWatchdog.h"

#include "ChipMemoryMap.h"
#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "MicrocodeVersionText.h"
#include "OxAssert.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxSystem.h"

namespace {

// The download writes the image up to the end of its trailer, so a shorter
// buffer would be read past its end.
constexpr int kWholeImageSize = ChipMemoryMap::kFirmwareTrailer + ChipMemoryMap::kFirmwareTrailerSize;

} // namespace

std::unique_ptr<OxSystem> OxBoxKeeper::GetMicrocodeVersions()
{
    std::unique_ptr<OxSystem> pSystem = GetSystemSnapshot();
    if (!pSystem)
        return nullptr;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        pBox->DeleteAllDrives();
        pBox->DeleteAllVolumes();
    }
    return pSystem;
}

int OxBoxKeeper::DownloadMicrocodeToBox(QByteArray image, const QString& rSerial, int bank)
{
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(rSerial, true);
    if (!pDevice)
        return -1;
    // The download exchanges the bytes of the image in place (and back), so
    // it works on a copy of its own.
    return pDevice->DownloadMicrocode(image.data(), quint32(bank)) ? 1 : 0;
}

bool OxBoxKeeper::InstallMicrocode(OxBlob* pImage, const OxSystem* pSystem, int bank, QStringList* pFailedSerials)
{
    LogText(EventsDB(), QStringLiteral("OxDaemon::InstallMicrocode called...\n"));
    if (!pSystem || pSystem->GetNumBoxes() == 0 || !pImage)
        return false;
    const QByteArray image = pImage->GetData();
    if (image.size() < kWholeImageSize)
        return false;
    const QString version = MicrocodeVersionText(image);

    // Every box takes the image before any device is closed: closing them
    // after the first box would leave the others without a device.
    DeviceListLocker guard(*this);
    bool bAnyInstalled = false;
    bool bAnyDownload = false;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        // A download per box, each fed to the service manager's watchdog.
        OxWatchdog::KeepAlive();
        const int outcome = DownloadMicrocodeToBox(image, pBox->GetSerialNumber(), bank);
        OxWatchdog::KeepAlive();
        const bool bInstalled = outcome == 1;
        bAnyDownload = bAnyDownload || outcome >= 0;
        LogBoxEvent(EventsDB(), pBox,
                    DaemonTr("Microcode, version ") + version
                        + (bInstalled ? DaemonTr(", installed.\n") : DaemonTr(", failed to install.\n")));
        if (bInstalled)
            bAnyInstalled = true;
        else if (pFailedSerials)
            pFailedSerials->append(pBox->GetSerialNumber());
    }
    // The chips restart with the new firmware; the monitor finds them again
    // once the list is free.
    if (bAnyDownload) {
        CloseAllDevices(EventsDB(), false);
        WaitForChipRestart();
    }
    return bAnyInstalled;
}

bool OxBoxKeeper::InstallMicrocode(const QByteArray& rImage, const QString& rBoxSerialNumber, int bank)
{
    LogText(EventsDB(), QStringLiteral("OxDaemon::InstallMicrocode called...\n"));
    if (rImage.size() < kWholeImageSize)
        return false;
    DeviceListLocker guard(*this);
    const int outcome = DownloadMicrocodeToBox(rImage, rBoxSerialNumber, bank);
    if (outcome < 0)
        return false;
    CloseAllDevices(EventsDB(), false);
    WaitForChipRestart();
    return outcome == 1;
}
