/*
 * Splits one pool block into per-share render buffers and looks after the meters and glide marks
 * around each sub-block. The constructor fills the pointer tables once, and they are indexed by
 * share from then on. For a split sub-block the order is PrepareShareMeters, rendering, then
 * MergeShareMeters: the merge relies on share 1 having started from share 0's rings, with the same
 * current slot. Glide marks collect per share in groupMarks until CommitGroupMarks.
 */
#include "engine/core/EngineBase.h"

#include "engine/base/MemoryPool.h"
#include "engine/model/Group.h"

#include <algorithm>
#include <iterator>

namespace
{
// Byte offsets of the buffer sets inside one share's part of the scratch.
constexpr int32_t VOICE_OFFSET = 0;
// Each offset is the end of the set before it: 16 voice buffers of 4096 bytes end at 65536, 4
// control buffers at 81920, 8 send buffers at 114688, and 2 source buffers of 32768 bytes at
// 180224, which is SHARE_BYTES. A changed count or frame size needs new offsets, or the sets
// overlap.
constexpr int32_t CONTROL_OFFSET = 65536;
constexpr int32_t SEND_OFFSET = 81920;
constexpr int32_t SOURCE_OFFSET = 114688;
constexpr int32_t BLOCK_BYTES = EngineBase::BLOCK_FRAMES * 4;
constexpr int32_t SOURCE_BYTES = EngineBase::SOURCE_FRAMES * 4;

// Share 1's meter after it started as a copy of share 0's: only the current
// slot and the peak can have grown, so their maxima are what one feeder
// would have left.
void MergeMeter(PeakMeter& into, PeakMeter& from) noexcept
{
    // One index serves both rings, so no Advance may fall between the copy and the merge.
    const int32_t slot = into.index;
    if (from.history[slot] > into.history[slot])
        into.history[slot] = from.history[slot];
    into.RaisePeak(from.peak.load(std::memory_order_relaxed));
}

} // namespace

EngineBase::EngineBase()
{
    scratchBlock.SetPool(objectMemoryPool);
    if (scratchBlock.Allocate(SCRATCH_BYTES, false) != MemoryBlock::DONE)
        return; // nothing renders without scratch
    for (int32_t s = 0; s < SHARES; ++s)
    {
        // Share 0 starts at byte 0 and share 1 at 180224, so the two never write the same memory.
        uint8_t* set = scratchBlock.GetData() + s * SHARE_BYTES;
        for (int32_t i = 0; i < VOICE_BUFFERS; ++i)
            voiceBuffers[s][i] = reinterpret_cast<float*>(set + VOICE_OFFSET + i * BLOCK_BYTES);
        for (int32_t i = 0; i < CONTROL_BUFFERS; ++i)
            controlBuffers[s][i] = reinterpret_cast<float*>(set + CONTROL_OFFSET + i * BLOCK_BYTES);
        for (int32_t i = 0; i < SEND_BUFFERS; ++i)
            sendModulationBuffers[s][i] = reinterpret_cast<float*>(set + SEND_OFFSET + i * BLOCK_BYTES);
        for (int32_t i = 0; i < SOURCE_BUFFERS; ++i)
            sourceBuffers[s][i] = reinterpret_cast<float*>(set + SOURCE_OFFSET + i * SOURCE_BYTES);
    }
}

EngineBase::~EngineBase() = default;

void EngineBase::AllocateVoices()
{
    groupMarks.Resize(voiceCount);
}

void EngineBase::AdvanceMeterRings() noexcept
{
    for (PeakMeter& meter : upDownMixMeters)
        meter.Advance();
    for (PeakMeter& meter : sendLevelMeters)
        meter.Advance();
    for (PeakMeter& meter : surroundPannerMeters)
        meter.Advance();
}

void EngineBase::MarkGroupVolume(int32_t share, Group* group, float end, int32_t frames) noexcept
{
    groupMarks.MarkVolume(share, group, end, frames);
}

void EngineBase::MarkGroupPan(int32_t share, Group* group, float end, int32_t frames) noexcept
{
    groupMarks.MarkPan(share, group, end, frames);
}

void EngineBase::CommitGroupMarks() noexcept
{
    groupMarks.Commit();
}

void EngineBase::PrepareShareMeters() noexcept
{
    std::copy(std::begin(upDownMixMeters), std::end(upDownMixMeters), std::begin(shareMeters.upDownMix));
    std::copy(std::begin(sendLevelMeters), std::end(sendLevelMeters), std::begin(shareMeters.sendLevels));
    std::copy(std::begin(surroundPannerMeters), std::end(surroundPannerMeters),
              std::begin(shareMeters.surroundPanner));
}

void EngineBase::MergeShareMeters() noexcept
{
    for (int32_t i = 0; i < 16; ++i)
        MergeMeter(upDownMixMeters[i], shareMeters.upDownMix[i]);
    for (int32_t i = 0; i < 8; ++i)
        MergeMeter(sendLevelMeters[i], shareMeters.sendLevels[i]);
    for (int32_t i = 0; i < 16; ++i)
        MergeMeter(surroundPannerMeters[i], shareMeters.surroundPanner[i]);
}
