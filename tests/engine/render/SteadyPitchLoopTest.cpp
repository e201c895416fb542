// A voice whose per-output pitch holds still for a block (the wheel at rest,
// vibrato at depth 0) is read with one step per segment; the sound must be
// the one the per-output read gives. Real imported samples, through the
// memory-sample loop: one-shots to their end, long and very short loops,
// crossfades, reverse play, stereo, all three storage formats, both paths.

#include "RenderRig.h"

#include "engine/base/VectorPath.h"
#include "engine/render/InterpolationTables.h"
#include "engine/render/MemorySampleLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace rendertest;

namespace
{
// Rough content: a slow sine with noise on top, every bit of the format used.
float Rough(int32_t k)
{
    const uint32_t h = static_cast<uint32_t>(k) * 2654435761u;
    return 0.5f * std::sin(0.021f * static_cast<float>(k)) +
           (static_cast<float>(h >> 8) / 16777216.0f - 0.5f) * 0.4f;
}

std::string RoughWav(SampleFormat format, int32_t channels, int32_t frames)
{
    const int32_t total = channels * frames;
    switch (format)
    {
    case SampleFormat::INT16:
    {
        std::vector<int16_t> v(static_cast<size_t>(total));
        for (int32_t k = 0; k < total; ++k)
            v[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(Rough(k) * 32000.0f));
        return Wav16(channels, 44100, v);
    }
    case SampleFormat::INT24:
    {
        std::vector<int32_t> v(static_cast<size_t>(total));
        for (int32_t k = 0; k < total; ++k)
            v[static_cast<size_t>(k)] = static_cast<int32_t>(std::lround(Rough(k) * 8000000.0f));
        return Wav24(channels, 44100, v);
    }
    default:
        return WavFloat(channels, 44100, Frames(total, Rough));
    }
}

void SetLoop(ZoneLoop& loop, int32_t start, int32_t length, int32_t xfade)
{
    loop.loopStart = start;
    loop.loopLength = length;
    loop.loopCount = 0;
    loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    loop.xfadeLength = xfade;
}

// One block through the memory-sample loop with the given pitch factors.
// Told steady, the loop gets the first factor alone, the others poisoned
// with NaN (a read of any of them would sanitise to a step of 0).
std::vector<std::vector<float>> ReadBlock(RenderRig& rig, const std::vector<float>& pitch, float blockPitch,
                                          bool toldSteady = false)
{
    VoiceRenderScratch& scratch = rig.context.Scratch(0);
    const int32_t n = static_cast<int32_t>(pitch.size());
    std::copy(pitch.begin(), pitch.end(), scratch.modulation[0]);
    if (toldSteady)
        std::fill(scratch.modulation[0] + 1, scratch.modulation[0] + n, NAN);
    const SampleChannelRecord* records = rig.sample.ChannelRecords();
    switch (static_cast<SampleFormat>(rig.sample.storageFormat))
    {
    case SampleFormat::INT16:
        ReadSamplesInt16(scratch, 0, rig.voice, records, n, true, false, false, blockPitch, toldSteady);
        break;
    case SampleFormat::INT24:
        ReadSamplesInt24(scratch, 0, rig.voice, records, n, true, false, false, blockPitch, toldSteady);
        break;
    default:
        ReadSamplesFloat(scratch, 0, rig.voice, records, n, true, false, false, blockPitch, toldSteady);
        break;
    }
    std::vector<std::vector<float>> out;
    for (int32_t c = 0; c < rig.sample.channelCount; ++c)
        out.emplace_back(scratch.channels[c], scratch.channels[c] + n);
    return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, size_t& first)
{
    for (first = 0; first < a.size(); ++first)
        if (std::memcmp(&a[first], &b[first], sizeof(float)) != 0)
            return false;
    return true;
}

struct Case
{
    const char* name;
    SampleFormat format;
    int32_t channels;
    int32_t frames;
    int32_t loopStart; // -1: one-shot
    int32_t loopLength;
    int32_t xfade;
    int32_t direction;
    float keyRatio; // the block ratio's key tracking
    float pitch;    // the steady per-output factor
    int32_t block;
    int32_t quality = 0; // interpolation: 0 cubic, 1 and 2 windowed sinc
};

// The per-output factor after the last output of a block only moves the
// position for the next block, so a block whose last factor differs reads
// every output of the block as a steady one would, through the per-output
// readers. A loop told that the pitch is steady (the render head's held
// pitch, one factor written) reads as one that finds it steady, through
// crossfades and loop wraps too. Each block is read the three ways from
// the same voice state; the steady read goes on.
TEST(SteadyPitchLoop, ReadsEveryOutputAsThePerOutputPitchDoes)
{
    const Case cases[] = {
        {"16-bit one-shot to its end", SampleFormat::INT16, 1, 9000, -1, 0, 0, 1, 1.3789f, 1.0594631f, 1024},
        {"16-bit long loop", SampleFormat::INT16, 1, 6000, 1500, 3001, 0, 1, 0.7331f, 0.943874f, 1024},
        {"16-bit loop shorter than a vector batch", SampleFormat::INT16, 1, 3000, 1000, 13, 0, 1, 0.917f,
         1.0293022f, 1024},
        {"16-bit loop of 40 frames, odd blocks", SampleFormat::INT16, 1, 3000, 700, 40, 0, 1, 1.21f, 1.0f,
         333},
        {"16-bit crossfaded loop", SampleFormat::INT16, 1, 8000, 2000, 2500, 300, 1, 1.1f, 0.97f, 512},
        {"16-bit reverse with loop", SampleFormat::INT16, 1, 6000, 1000, 2200, 0, -1, 0.81f, 1.0594631f,
         1024},
        {"24-bit stereo loop", SampleFormat::INT24, 2, 5000, 1200, 1777, 0, 1, 1.618f, 1.0f, 1024},
        {"float one-shot, small blocks", SampleFormat::FLOAT32, 1, 4000, -1, 0, 0, 1, 2.3f, 0.9438743f, 61},
        {"16-bit short loop at the reach of the unchecked vector batches", SampleFormat::INT16, 1, 4000, 900,
         100, 0, 1, 1.5714f, 1.0f, 1024},
        {"16-bit, two octaves down, odd blocks", SampleFormat::INT16, 1, 3000, 400, 1201, 0, 1, 0.25f, 1.0f,
         1021},
        {"negative factors hold the voice still", SampleFormat::INT16, 1, 3000, -1, 0, 0, 1, 1.1f, -0.5f,
         256},
        {"16-bit loop, 9-tap windowed sinc", SampleFormat::INT16, 1, 6000, 1500, 3001, 0, 1, 0.7331f,
         1.0594631f, 1024, 1},
        {"float crossfaded loop, 25-tap windowed sinc", SampleFormat::FLOAT32, 1, 8000, 2000, 2500, 300, 1,
         1.1f, 0.97f, 512, 2},
    };
    for (bool plain : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (plain ? ", plain path" : ", vector path"));
            std::unique_ptr<ScopedPlainPath> scope = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
            RenderRig rig;
            rig.LoadWav(RoughWav(c.format, c.channels, c.frames));
            ASSERT_EQ(rig.sample.storageFormat, static_cast<int32_t>(c.format));
            if (c.loopStart >= 0)
                SetLoop(rig.loops[0], c.loopStart, c.loopLength, c.xfade);
            rig.StartVoice(2, c.direction);
            rig.voice.keyTrackRatio = c.keyRatio;
            const SincTablePair tables = TablesForQuality(c.quality);
            rig.voice.interpTables[0] = tables.above;
            rig.voice.interpTables[1] = tables.below;
            const std::vector<float> steady(static_cast<size_t>(c.block), c.pitch);
            std::vector<float> moving = steady;
            moving.back() = c.pitch * 1.5f;
            int32_t produced = 0;
            for (int32_t block = 0; block < 40 && rig.voice.fade.fadeStage != VoiceFade::STAGE_FINISHED;
                 ++block)
            {
                SCOPED_TRACE(testing::Message() << "block " << block);
                const Voice before = rig.voice;
                const auto general = ReadBlock(rig, moving, 1.0f);
                rig.voice = before;
                const auto told = ReadBlock(rig, steady, 1.0f, true);
                const Voice afterTold = rig.voice;
                rig.voice = before;
                const auto fast = ReadBlock(rig, steady, 1.0f);
                for (int32_t ch = 0; ch < c.channels; ++ch)
                {
                    size_t at = 0;
                    ASSERT_TRUE(SameBits(general[ch], fast[ch], at))
                        << "channel " << ch << " output " << at << ": " << general[ch][at] << " "
                        << fast[ch][at];
                    ASSERT_TRUE(SameBits(fast[ch], told[ch], at))
                        << "told steady: channel " << ch << " output " << at << ": " << fast[ch][at] << " "
                        << told[ch][at];
                }
                ASSERT_EQ(afterTold.position, rig.voice.position);
                ASSERT_EQ(std::bit_cast<uint32_t>(afterTold.positionFraction),
                          std::bit_cast<uint32_t>(rig.voice.positionFraction));
                produced += c.block;
            }
            EXPECT_GT(produced, 1500);
        }
    }
}

// A pitch that changes inside the block is not steady, even when it comes
// back to its first value before the block ends: the read follows every
// factor. A 16-bit ramp makes each output name the frame it was read at
// (the cubic is exact on a ramp).
TEST(SteadyPitchLoop, APitchThatMovesInsideTheBlockIsFollowedOutputByOutput)
{
    for (bool plain : {false, true})
    {
        SCOPED_TRACE(plain ? "plain path" : "vector path");
        std::unique_ptr<ScopedPlainPath> scope = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
        RenderRig rig;
        rig.LoadWav(Wav16(1, 44100, Frames16(6000, [](int32_t k) { return static_cast<int16_t>(k * 4); })));
        rig.StartVoice();
        std::vector<float> pitch(512, 1.0f);
        for (size_t k = 200; k < 300; ++k)
            pitch[k] = 2.0f; // the wheel pushed up for 100 outputs, then back
        const std::vector<float> out = ReadBlock(rig, pitch, 1.0f)[0];
        double position = 0.0;
        for (size_t k = 0; k < out.size(); ++k)
        {
            ASSERT_NEAR(out[k], position * 4.0 / 32768.0, 1e-6) << "output " << k;
            position += pitch[k];
        }
        EXPECT_EQ(rig.voice.position, 612);
    }
}
} // namespace
