#include "RawSimulatedBox.h"

#include "SimChip.h"
#include "SimChipRegistry.h"

std::unique_ptr<RawDeviceBackend> RawSimulatedBox::Open(const QString& rPath)
{
    std::shared_ptr<SimChip> chip = SimChipRegistry::Acquire(rPath);
    if (!chip || !chip->HostOpen())
        return nullptr;
    return std::unique_ptr<RawDeviceBackend>(new RawSimulatedBox(std::move(chip)));
}

qint64 RawSimulatedBox::Seek(qint64 offset)
{
    if (offset < 0)
        return -1;
    m_Position = offset;
    return offset;
}

int RawSimulatedBox::Read(void* pBuffer, int length)
{
    const int n = m_pChip->HostRead(m_Position, static_cast<char*>(pBuffer), length);
    if (n > 0)
        m_Position += n;
    return n;
}

int RawSimulatedBox::Write(const void* pBuffer, int length)
{
    const int n = m_pChip->HostWrite(m_Position, static_cast<const char*>(pBuffer), length);
    if (n > 0)
        m_Position += n;
    return n;
}
