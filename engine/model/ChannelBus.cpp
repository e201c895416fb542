/*
 * Keeps the channels of an audio bus in one memory block and mixes them into other buses or output
 * buffers. Allocate and TakeOver set the block, its start and its dimensions together, and the
 * mixing functions limit their frame counts to those dimensions. markedFrames is the number of
 * leading frames that ClearMarked has to silence. Functions that clear what they read drop the
 * mark once they have covered it, but none here raises it for signal they add.
 */
#include "engine/model/ChannelBus.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/MixKernels.h"
#include "engine/base/StaggeredLayout.h"
#include "engine/dsp/ProcessingModule.h"

#include <algorithm>
#include <cstring>

namespace
{
float* Start(const AlignedMemoryBlock& block) noexcept
{
    return reinterpret_cast<float*>(StaggeredStart(block.GetData(), StaggerKind::BUS));
}
} // namespace

bool ChannelBus::Allocate(int32_t channels, int32_t framesPerChannel)
{
    // The product is formed in 64 bits, so an oversized request is refused instead of wrapping
    // around.
    if (channels < 0 || channels > OUTPUT_CHANNEL_TOTAL || framesPerChannel <= 0 ||
        int64_t(framesPerChannel) * channels * int64_t(sizeof(float)) > INT32_MAX)
        return false;
    // Zero channels is a valid request that releases the storage and succeeds.
    if (channels == 0)
    {
        Free();
        return true;
    }
    // Round each channel up to 4 floats so that every channel starts on a
    // 16-byte boundary, then space the channels apart within the page.
    const int32_t rounded = (framesPerChannel + 3) & ~3;
    const int32_t spaced = rounded + STAGGER_GAP_FLOATS;
    const int64_t bytes = int64_t(spaced) * channels * int64_t(sizeof(float)) + STAGGER_LEAD_BYTES;
    // Checked again because rounding, gaps and lead can push a size that passed the first test
    // over the limit.
    if (bytes > INT32_MAX)
        return false;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the bus
    // with its storage and dimensions intact.
    AlignedMemoryBlock fresh;
    fresh.SetPool(objectMemoryPool);
    if (fresh.Allocate(static_cast<int32_t>(bytes), true) != MemoryBlock::DONE)
        return false;
    block.Free();
    block.SetPool(objectMemoryPool);
    block.TakeOver(fresh);
    base = Start(block);
    channelCount = channels;
    // The rounded count becomes the usable length: a request for 441 frames gives 444. The gap
    // counts in stride only.
    frames = rounded;
    stride = spaced;
    markedFrames = 0;
    return true;
}

void ChannelBus::Free() noexcept
{
    block.Free();
    base = nullptr;
    channelCount = 0;
    frames = 0;
    stride = 0;
    markedFrames = 0;
}

void ChannelBus::TakeOver(ChannelBus& other) noexcept
{
    // Without this test a bus handed to itself would free its own storage first.
    if (&other == this)
        return;
    block.Free();
    block.SetPool(other.block.GetPool());
    block.TakeOver(other.block);
    base = Start(block);
    channelCount = other.channelCount;
    frames = other.frames;
    stride = other.stride;
    markedFrames = other.markedFrames;
    // The other bus ends with no channels and no frames, so its loops over channels do nothing
    // until it is allocated again.
    other.base = nullptr;
    other.channelCount = 0;
    other.frames = 0;
    other.stride = 0;
    other.markedFrames = 0;
}

void ChannelBus::Clear(int32_t count) noexcept
{
    if (channelCount == 0)
        return;
    int32_t n = count < 0 ? frames : std::min(count, frames);
    // A shorter clear keeps the mark: with 256 marked, clearing 128 leaves it at 256, so the
    // remaining frames are still cleared later.
    if (n >= markedFrames)
        markedFrames = 0;
    for (int32_t c = 0; c < channelCount; ++c)
        std::memset(Channel(c), 0, size_t(n) * sizeof(float));
}

void ChannelBus::ClearMarked() noexcept
{
    // With trimming off, -1 makes Clear cover the full length whatever the mark says. With it on,
    // a mark of 0 skips the clear altogether.
    const int32_t count = TrimmedChannelClearsEnabled() ? std::clamp(markedFrames, 0, frames) : -1;
    markedFrames = 0;
    if (count != 0)
        Clear(count);
}

// Leaves the other bus's samples and both marks as they are; channels that only one bus has are
// ignored.
void ChannelBus::AddFrom(const ChannelBus& other, int32_t count) noexcept
{
    int32_t channels = std::min(channelCount, other.channelCount);
    int32_t n = std::min({count, frames, other.frames});
    for (int32_t c = 0; c < channels; ++c)
        MixAdd(Channel(c), other.Channel(c), n);
}

// Adds and clears in one pass, so the other bus needs no separate clear for the frames taken. With
// trimming off it only adds, and the caller must still clear the other bus.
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
    // If fewer frames were taken than marked, the mark stays and a later ClearMarked reaches the
    // rest.
    if (n >= other.markedFrames)
        other.markedFrames = 0;
}

// targets and peaks need an entry for each channel of this bus.
void ChannelBus::MixOutAndClear(float* const* targets, float* peaks, int32_t count) noexcept
{
    const int32_t n = std::min(count, frames);
    for (int32_t c = 0; c < channelCount; ++c)
        peaks[c] = AddPeakAndClearSource(targets[c], Channel(c), n);
    if (n >= markedFrames)
        markedFrames = 0;
}

void ChannelBus::MixOutWithAndClear(ChannelBus& other, int32_t otherFrames, float* const* targets,
                                    float* peaks, int32_t count) noexcept
{
    if (&other == this)
    {
        MixOutAndClear(targets, peaks, count);
        return;
    }
    const int32_t n = std::max(0, std::min(count, frames));
    const int32_t shared = std::min(channelCount, other.channelCount);
    // With 512 frames in both buses, count 256 and otherFrames 384, taken is 384 and both is 256.
    // Frames 0 to 255 of the two go to the targets, and frames 256 to 383 of the other bus are
    // added to this one. With otherFrames 128, both is 128 and frames 128 to 255 come from this
    // bus alone.
    const int32_t taken = std::max(0, std::min({otherFrames, frames, other.frames}));
    const int32_t both = std::min(taken, n);
    for (int32_t c = 0; c < channelCount; ++c)
    {
        float* own = Channel(c);
        float peak = 0.0f;
        int32_t done = 0;
        if (c < shared)
        {
            float* second = other.Channel(c);
            peak = AddPairPeakAndClearSources(targets[c], own, second, both);
            AddAndClearSource(own + both, second + both, taken - both); // merged, not mixed
            done = both;
        }
        // Past the merge this bus alone; a peak is a maximum, whatever the
        // split.
        peaks[c] = std::max(peak, AddPeakAndClearSource(targets[c] + done, own + done, n - done));
    }
    // Channels that this bus lacks reach no target, but are silenced so that the other bus's mark
    // can be dropped for all its channels.
    for (int32_t c = shared; c < other.channelCount; ++c)
        std::memset(other.Channel(c), 0, size_t(taken) * sizeof(float));
    if (taken > 0 && taken >= other.markedFrames)
        other.markedFrames = 0;
    if (n >= markedFrames)
        markedFrames = 0;
}
