/*
 * Forwards the model's questions about a sample to whichever function table is current. Each query
 * fetches the table once through Link(), tests the sample and its own entry for null, then calls
 * the entry or falls back to a fixed answer. Installing copies a table in and publishes its
 * address; resetting publishes the empty one again.
 */
#include "engine/model/SampleLink.h"

#include <atomic>

namespace
{
// The table is written once at start-up and read by every thread afterwards;
// the pointer swap keeps a reader from seeing half of an update.
SampleLink emptyLink;
SampleLink installedLink;
std::atomic<const SampleLink*> currentLink{&emptyLink};
} // namespace

void InstallSampleLink(const SampleLink& link) noexcept
{
    installedLink = link;
    // Release pairs with the acquire in Link(). The copy has to come first, so that a reader who
    // sees this pointer also sees the filled entries.
    currentLink.store(&installedLink, std::memory_order_release);
}

void ResetSampleLink() noexcept
{
    // Only the pointer moves: installedLink keeps its entries, so a reference already taken from
    // Link() stays valid.
    currentLink.store(&emptyLink, std::memory_order_release);
}

static const SampleLink& Link() noexcept
{
    return *currentLink.load(std::memory_order_acquire);
}

int32_t SampleFrameCount(const Sample* sample) noexcept
{
    const SampleLink& link = Link();
    // Unknown is -1 here, since 0 would read as a sample known to be empty.
    return sample != nullptr && link.frameCount != nullptr ? link.frameCount(sample) : -1;
}

int32_t SampleChannelCount(const Sample* sample) noexcept
{
    const SampleLink& link = Link();
    return sample != nullptr && link.channelCount != nullptr ? link.channelCount(sample) : 0;
}

void MarkSampleUsed(Sample* sample) noexcept
{
    const SampleLink& link = Link();
    if (sample != nullptr && link.markUsed != nullptr)
        link.markUsed(sample);
}

bool IsSampleVolatile(const Sample* sample) noexcept
{
    const SampleLink& link = Link();
    // Evaluation stops at the first false test, so a null entry is never called.
    return sample != nullptr && link.isVolatile != nullptr && link.isVolatile(sample);
}

double SampleMemoryBytes(const Sample* sample, bool purgedZero, bool streaming) noexcept
{
    const SampleLink& link = Link();
    return sample != nullptr && link.memoryBytes != nullptr ? link.memoryBytes(sample, purgedZero, streaming) : 0.0;
}

bool IsSampleCounted(const Sample* sample) noexcept
{
    const SampleLink& link = Link();
    return sample != nullptr && link.isCounted != nullptr && link.isCounted(sample);
}

void SetSampleCounted(Sample* sample, bool counted) noexcept
{
    const SampleLink& link = Link();
    if (sample != nullptr && link.setCounted != nullptr)
        link.setCounted(sample, counted);
}

bool EnsureSampleSnapData(Sample* sample)
{
    const SampleLink& link = Link();
    return sample != nullptr && link.ensureSnapData != nullptr && link.ensureSnapData(sample);
}

bool GetSamplePath(const Sample* sample, Path& out)
{
    const SampleLink& link = Link();
    return sample != nullptr && link.path != nullptr && link.path(sample, out);
}
