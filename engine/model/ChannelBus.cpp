#include "engine/model/ChannelBus.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/MixKernels.h"
#include "engine/dsp/ProcessingModule.h"

#include <algorithm>
#include <cstring>

bool ChannelBus::Allocate(int32_t channels, int32_t framesPerChannel)
{
    if (channels < 0 || channels > OUTPUT_CHANNEL_TOTAL || framesPerChannel <= 0 ||
        int64_t(framesPerChannel) * channels * int64_t(sizeof(float)) > INT32_MAX)
        return false;
    if (channels == 0)
    {
        Free();
        return true;
    }
    // Round each channel up to 4 floats so that every channel starts on a
    // 16-byte boundary.
    int32_t stride = (framesPerChannel + 3) & ~3;
    AlignedMemoryBlock fresh;
    fresh.SetPool(objectMemoryPool);
    if (fresh.Allocate(static_cast<int32_t>(int64_t(stride) * channels * int64_t(sizeof(float))), true) !=
        MemoryBlock::DONE)
        return false;
    block.Free();
    block.SetPool(objectMemoryPool);
    block.TakeOver(fresh);
    base = reinterpret_cast<float*>(block.GetData());
    channelCount = channels;
    frames = stride;
    markedFrames = 0;
    return true;
}

void ChannelBus::Free() noexcept
{
    block.Free();
    base = nullptr;
    channelCount = 0;
    frames = 0;
    markedFrames = 0;
}

void ChannelBus::TakeOver(ChannelBus& other) noexcept
{
    if (&other == this)
        return;
    block.Free();
    block.SetPool(other.block.GetPool());
    block.TakeOver(other.block);
    base = reinterpret_cast<float*>(block.GetData());
    channelCount = other.channelCount;
    frames = other.frames;
    markedFrames = other.markedFrames;
    other.base = nullptr;
    other.channelCount = 0;
    other.frames = 0;
    other.markedFrames = 0;
}

void ChannelBus::Clear(int32_t count) noexcept
{
    if (channelCount == 0)
        return;
    int32_t n = count < 0 ? frames : std::min(count, frames);
    if (n >= markedFrames)
        markedFrames = 0;
    for (int32_t c = 0; c < channelCount; ++c)
        std::memset(Channel(c), 0, size_t(n) * sizeof(float));
}

void ChannelBus::ClearMarked() noexcept
{
    const int32_t count = TrimmedChannelClearsEnabled() ? std::clamp(markedFrames, 0, frames) : -1;
    markedFrames = 0;
    if (count != 0)
        Clear(count);
}

void ChannelBus::AddFrom(const ChannelBus& other, int32_t count) noexcept
{
    int32_t channels = std::min(channelCount, other.channelCount);
    int32_t n = std::min({count, frames, other.frames});
    for (int32_t c = 0; c < channels; ++c)
        MixAdd(Channel(c), other.Channel(c), n);
}

void ChannelBus::TakeFrom(ChannelBus& other, int32_t count) noexcept
{
    if (&other == this)
        return;
    if (!TrimmedChannelClearsEnabled())
    {
        AddFrom(other, count); // the reference: other waits for its clear
        return;
    }
    const int32_t channels = std::min(channelCount, other.channelCount);
    const int32_t n = std::min({count, frames, other.frames});
    if (n <= 0)
        return;
    for (int32_t c = 0; c < channels; ++c)
        AddAndClearSource(Channel(c), other.Channel(c), n);
    // Channels this bus lacks add nothing, but they are cleared all the same
    // so that the dropped mark holds for every channel.
    for (int32_t c = channels; c < other.channelCount; ++c)
        std::memset(other.Channel(c), 0, size_t(n) * sizeof(float));
    if (n >= other.markedFrames)
        other.markedFrames = 0;
}

void ChannelBus::MixOutAndClear(float* const* targets, float* peaks, int32_t count) noexcept
{
    const int32_t n = std::min(count, frames);
    for (int32_t c = 0; c < channelCount; ++c)
        peaks[c] = AddPeakAndClearSource(targets[c], Channel(c), n);
    if (n >= markedFrames)
        markedFrames = 0;
}
