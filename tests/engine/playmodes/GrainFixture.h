#pragma once

// Grain sources over a float channel in memory: the channel is an exact-size
// heap block (so AddressSanitizer reports any read past its guard frames),
// the segment list a mark-list block made by StoreMarkList, the scratch the
// engine would give. Sources are set up the way the group's creator and the
// voice start set them up: identity of their mode, scratch, rate, list,
// Start.

#include "ResampleFixture.h"

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/ToneMachineSource.h"
#include "engine/playmodes/VoiceSource.h"
#include "engine/samples/MarkList.h"
#include "engine/samples/SampleChannelRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace grainfixture
{

inline constexpr float RATE = 44100.0f;

// The three drivers of a grain or slice source.
enum class Kind
{
    UNITY,
    CONSTANT,
    MODULATED,
};

// A mark-list block holding end and the given {start, value} entries.
class Marks
{
public:
    Marks(int32_t end, std::vector<MarkEntry> entries)
    {
        MarkList list;
        list.end = end;
        list.entries = std::move(entries);
        EXPECT_TRUE(StoreMarkList(block, list));
    }
    // Marks every `step` frames from 0 up to and including end, values v.
    static Marks Even(int32_t end, int32_t step, float v = 0.0f)
    {
        std::vector<MarkEntry> entries;
        for (int32_t k = 0; k < end; k += step)
            entries.push_back(MarkEntry{k, v});
        entries.push_back(MarkEntry{end, 0.0f});
        return Marks(end, std::move(entries));
    }
    Marks(Marks&& other) noexcept { block.TakeOver(other.block); }

    AlignedMemoryBlock block;
};

// A channel record whose read slots describe a test channel.
struct Channel
{
    Channel(int32_t frames, const std::function<float(int32_t)>& value) : data(frames, value)
    {
        record.slots[0] = data.slot;
        record.slots[1] = data.slot;
    }
    float At(int32_t k) const { return data.At(k); }

    TestChannel<SampleFloat32> data;
    SampleChannelRecord record;
};

// Deterministic noise in -0.5 .. 0.5: every frame differs from its
// neighbours, so a frame out of place shows.
inline float Noise(int32_t k)
{
    uint32_t x = static_cast<uint32_t>(k) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x & 0xFFFF) / 65536.0f - 0.5f;
}

// A source of class S in the playback mode of its class, reading `list`,
// started at p.
template <class S> std::unique_ptr<S> MakeSource(const Marks& list, PlaybackScratch& scratch, double p = 0.0)
{
    auto source = std::make_unique<S>();
    const int32_t mode = std::is_same_v<S, TimeMachineProcessor> ? 2 : std::is_same_v<S, ToneMachineSource> ? 1 : 5;
    source->identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, mode, 0);
    source->SetSampleRate(RATE);
    source->AttachScratch(scratch);
    source->segmentList = &list.block;
    source->Start(p);
    return source;
}

// A time machine on the grid with `grainMs` grains and the given smooth.
inline std::unique_ptr<TimeMachineProcessor> GridMachine(const Marks& list, PlaybackScratch& scratch,
                                                         float grainMs = 6.0f, float smooth = 1.0f)
{
    auto source = MakeSource<TimeMachineProcessor>(list, scratch);
    source->hiQuality = 0;
    source->SetSmooth(smooth);
    source->SetGrainLength(grainMs);
    return source;
}

} // namespace grainfixture
