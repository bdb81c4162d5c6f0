#ifndef RAWSIMULATEDBOX_H
#define RAWSIMULATEDBOX_H

#include <memory>

#include "RawDeviceBackend.h"

class SimChip;

// A simulated-box file, served as a disk by the in-process chip simulator.
class RawSimulatedBox : public RawDeviceBackend
{
public:
    static std::unique_ptr<RawDeviceBackend> Open(const QString& rPath, QString& rError);

    // Ends the session with the chip that Open began.
    ~RawSimulatedBox() override;

    qint64 Seek(qint64 offset) override;
    int Read(void* pBuffer, int length) override;
    int Write(const void* pBuffer, int length) override;
    RawDeviceIdentity Identity() const override;

private:
    explicit RawSimulatedBox(std::shared_ptr<SimChip> pBoxChip) : pChip(std::move(pBoxChip)) {}
    std::shared_ptr<SimChip> pChip;
    qint64 iPosition = 0;
};

#endif
