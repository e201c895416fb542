/*
 * Holds one process-wide table pointer; the release store pairs with the acquire load, so readers
 * see the table's earlier writes.
 */
#include "engine/render/VoiceModulatorLink.h"

#include <atomic>

namespace
{
std::atomic<const VoiceModulatorLink*> installedLink{nullptr};
} // namespace

void InstallVoiceModulatorLink(const VoiceModulatorLink* link) noexcept
{
    installedLink.store(link, std::memory_order_release);
}

const VoiceModulatorLink* GetVoiceModulatorLink() noexcept
{
    return installedLink.load(std::memory_order_acquire);
}
