/*
 * Allocates the delay rings and updates the tail marks that tell how many channels still sound.
 * One storage block serves all channels of a ring, so a new geometry replaces the whole block. The
 * tail's fields are plain integers reached through atomic_ref, with relaxed order because no other
 * data is published through them.
 */
#include "engine/effects/EffectDelayLine.h"

#include "engine/base/MemoryPool.h"

#include <algorithm>
#include <cstring>

EffectDelayLine::EffectDelayLine() noexcept
{
    storage.SetPool(objectMemoryPool);
}

bool EffectDelayLine::Size(int32_t channelCount, int32_t frames) noexcept
{
    channelCount = std::clamp(channelCount, 0, MAX_CHANNELS);
    if (storage.IsAllocated() && channels == channelCount && length == frames)
        return true;
    channels = channelCount;
    length = frames;
    storage.Free();
    // A power of two makes this a wrap mask: 1024 frames give 1023, and 1024 & 1023 is 0.
    mask = frames - 1;
    std::fill(std::begin(channelData), std::end(channelData), nullptr);
    if (noStorage)
        return true;
    // Computed in 64 bits because 16 channels of 33554432 frames need 2147483648 bytes, one more
    // than INT32_MAX.
    const int64_t bytes = static_cast<int64_t>(channelCount) * frames * static_cast<int64_t>(sizeof(float));
    // Zero channels also end here, but count as success since no storage was wanted.
    if (bytes <= 0 || bytes > INT32_MAX || storage.Allocate(static_cast<int32_t>(bytes), true) != MemoryBlock::DONE)
        return channelCount == 0;
    auto* data = reinterpret_cast<float*>(storage.GetData());
    for (int32_t c = 0; c < channelCount; ++c)
        channelData[c] = data + static_cast<size_t>(c) * static_cast<size_t>(frames);
    return true;
}

void EffectDelayLine::Clear() noexcept
{
    if (storage.IsAllocated())
        std::memset(storage.GetData(), 0, storage.GetSize());
}

void DelayTail::Reset() noexcept
{
    for (int32_t& mark : marks)
        std::atomic_ref<int32_t>(mark).store(NONE, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(count).store(0, std::memory_order_relaxed);
}

void DelayTail::Arm(int32_t channels, int32_t position) noexcept
{
    channels = std::clamp(channels, 0, EffectDelayLine::MAX_CHANNELS);
    // Stores instead of adding, so two feeders arming 2 channels in the same block leave the count
    // at 2, not 4.
    for (int32_t c = 0; c < channels; ++c)
        std::atomic_ref<int32_t>(marks[c]).store(position, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(count).store(channels, std::memory_order_relaxed);
}

void DelayTail::Finish(int32_t channel, const Scan& scan) noexcept
{
    std::atomic_ref<int32_t>(marks[channel]).store(scan.mark, std::memory_order_relaxed);
    // Subtracts this channel's share, so the results of several channels add up in the one count.
    if (scan.reached != 0)
        std::atomic_ref<int32_t>(count).fetch_sub(scan.reached, std::memory_order_relaxed);
}
