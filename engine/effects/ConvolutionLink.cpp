/*
 * Keeps the one table pointer shared by all threads; the release store pairs with the acquire
 * load, so a thread that sees a new table also sees its contents.
 */
#include "engine/effects/ConvolutionLink.h"

#include <atomic>

namespace
{
std::atomic<const ConvolutionLink*> installedLink{nullptr};
} // namespace

void InstallConvolutionLink(const ConvolutionLink* link) noexcept
{
    installedLink.store(link, std::memory_order_release);
}

const ConvolutionLink* GetConvolutionLink() noexcept
{
    return installedLink.load(std::memory_order_acquire);
}

const ConvolutionExports* GetLinkedConvolutionExports() noexcept
{
    const ConvolutionLink* link = GetConvolutionLink();
    return link != nullptr && link->exports != nullptr ? link->exports() : nullptr;
}
