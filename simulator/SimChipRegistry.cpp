#include "SimChipRegistry.h"

#include <QFileInfo>

#include <map>
#include <mutex>

#include "SimBoxFile.h"
#include "SimChip.h"

namespace {

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::shared_ptr<SimChip>>& Chips()
{
    static std::map<QString, std::shared_ptr<SimChip>> chips;
    return chips;
}

} // namespace

std::shared_ptr<SimChip> SimChipRegistry::Acquire(const QString& rPath)
{
    const QString canonical = SimBoxFile::CanonicalPath(rPath);
    if (canonical.isEmpty() || !SimBoxFile::IsBoxFile(canonical))
        return nullptr;
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto& chips = Chips();
    std::shared_ptr<SimChip>& slot = chips[canonical];
    if (slot)
        return slot;
    slot = std::make_shared<SimChip>(canonical);
    // Chips whose box file is gone are dropped when a new chip comes, so
    // the registry holds no more than the boxes there are and those still
    // in use. Looking for them at every acquisition would cost a look at
    // every other box file for each device open, all under this lock.
    for (auto it = chips.begin(); it != chips.end();) {
        if (it->second.use_count() == 1 && it->first != canonical && !QFileInfo::exists(it->first))
            it = chips.erase(it);
        else
            ++it;
    }
    return slot;
}
