// The memory-sample reading loop over real imported samples: what it reads at
// which pitch, how it walks loops, crossfades, alternating turns and loop
// counts, how moved loop points land, where a voice ends, and that loop data
// pointing outside the sample never make it read outside the storage
// (AddressSanitizer watches the sample blocks).

#include "RenderRig.h"

#include "engine/base/VectorPath.h"
#include "engine/content/Settings.h"
#include "engine/render/InterpolationTables.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

using namespace rendertest;

namespace
{
constexpr double RATE = 44100.0;

// The frames a ramp read names, output by output.
std::vector<int32_t> FramesOf(const std::vector<float>& out)
{
    std::vector<int32_t> frames;
    frames.reserve(out.size());
    for (float v : out)
        frames.push_back(RampFrame(v));
    return frames;
}

// frames first .. last (inclusive), counting down when last < first.
std::vector<int32_t> Span(int32_t first, int32_t last)
{
    std::vector<int32_t> v;
    const int32_t step = last >= first ? 1 : -1;
    for (int32_t k = first;; k += step)
    {
        v.push_back(k);
        if (k == last)
            break;
    }
    return v;
}

std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void LoadRamp(RenderRig& rig, int32_t frames)
{
    rig.LoadWav(WavFloat(1, 44100, Frames(frames, RampValue)));
}

void SetLoop(ZoneLoop& loop, int32_t start, int32_t length, int32_t count, LoopMode mode, int32_t xfade = 0,
             bool alternating = false)
{
    loop.loopStart = start;
    loop.loopLength = length;
    loop.loopCount = count;
    loop.mode = static_cast<uint8_t>(mode);
    loop.xfadeLength = xfade;
    loop.alternatingLoop = alternating ? 1 : 0;
}

// A 16-bit signal that is not smooth, so that an interpolated read differs
// from a copy.
int16_t Rough(int32_t k)
{
    return static_cast<int16_t>(((k * 7919) % 20001) - 10000);
}

class BuiltTables : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
};
} // namespace

TEST(MemoryLoopPitch, RatiosWithinTheToleranceCopyAndOthersInterpolate)
{
    struct Case
    {
        float pitch;
        bool copies;
    };
    for (const Case c : {Case{1.0f, true}, Case{1.0f + 1e-6f, true}, Case{1.0f - 5e-7f, true},
                         Case{1.0f + 2e-6f, false}, Case{1.0f - 2e-6f, false}})
    {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch);
        RenderRig rig;
        rig.LoadWav(Wav16(1, 44100, Frames16(4000, Rough)));
        rig.StartVoice();
        rig.voice.position = 10;
        const std::vector<float> out = rig.Read(3000, 1024, false, false, false, c.pitch)[0];
        bool identical = true;
        for (int32_t k = 0; k < 3000; ++k)
            identical =
                identical && out[static_cast<size_t>(k)] == static_cast<float>(Rough(10 + k)) / 32768.0f;
        EXPECT_EQ(identical, c.copies);
        if (c.copies)
        {
            EXPECT_EQ(rig.voice.position, 3010);
            EXPECT_EQ(rig.voice.positionFraction, 0.0f);
        }
        else
        {
            EXPECT_NE(rig.voice.positionFraction, 0.0f);
        }
    }
}

TEST(MemoryLoopPitch, AnOctaveUpReadsEveryOtherFrameExactly)
{
    // A float sine of period 100 rooted at key 60, played at key 72.
    for (bool plain : {false, true})
    {
        SCOPED_TRACE(plain ? "plain path" : "vector path");
        std::unique_ptr<ScopedPlainPath> force = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
        RenderRig rig;
        auto sine = [](int32_t k)
        { return static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * k / 100.0)); };
        rig.LoadWav(WavFloat(1, 44100, Frames(6000, sine)));
        rig.StartVoice();
        rig.voice.keyTrackRatio = static_cast<float>(std::exp2((72 - 60) / 12.0));
        const std::vector<float> out = rig.Read(2500, 512)[0];
        EXPECT_EQ(rig.voice.playbackRate, 2.0f);
        for (int32_t n = 0; n < 2500; ++n)
            ASSERT_EQ(out[static_cast<size_t>(n)], rig.sample.FrameValue(0, 2 * n)) << "output " << n;
    }
}

TEST(MemoryLoopPitch, KeyRateAndMasterTuneSetTheHeardFrequency)
{
    struct Case
    {
        const char* name;
        int32_t key;
        int32_t sampleRate;
        int32_t masterTune;
        double hz;
    };
    // A sine of period 100 frames at its own rate, rooted at key 60.
    const Case cases[] = {
        {"fifth up", 67, 44100, 2000, 441.0 * std::exp2(7.0 / 12.0)},
        {"master tune 2100", 60, 44100, 2100, 441.0 * 1.0057929410678534},
        {"48 kHz sample", 60, 48000, 2000, 480.0},
        {"48 kHz sample, fifth down", 53, 48000, 2000, 480.0 * std::exp2(-7.0 / 12.0)},
    };
    ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK);
    for (const Case& c : cases)
    {
        for (int32_t quality : {0, 1, 2})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", quality " << quality);
            const float factor = static_cast<float>(std::exp2((c.masterTune - 2000) / 12000.0));
            Settings::Values().masterTuneFactor.store(factor);
            RenderRig rig;
            auto sine = [](int32_t k) {
                return static_cast<int16_t>(
                    std::lround(26000.0 * std::sin(2.0 * std::numbers::pi * k / 100.0)));
            };
            rig.LoadWav(Wav16(1, c.sampleRate, Frames16(20000, sine)));
            rig.StartVoice();
            rig.voice.keyTrackRatio = static_cast<float>(std::exp2((c.key - 60) / 12.0));
            const SincTablePair tables = TablesForQuality(quality);
            rig.voice.interpTables[0] = tables.above;
            rig.voice.interpTables[1] = tables.below;
            const std::vector<float> out = rig.Read(8192, 1024)[0];
            Settings::Values().masterTuneFactor.store(1.0f);
            const float expectedRatio = static_cast<float>(static_cast<long double>(rig.voice.keyTrackRatio) *
                                                           rig.sample.rateRatio * factor);
            EXPECT_EQ(rig.voice.playbackRate, expectedRatio);
            EXPECT_NEAR(testsupport::EstimateFrequency(out, RATE), c.hz, c.hz * 0.0005);
        }
    }
    FreeInterpolationTables();
}

TEST(MemoryLoopPitch, VectorAndPlainPathsGiveTheSame16BitOutput)
{
    // Unity reads through loops (so segments start at every misalignment of
    // the output) in blocks from 1 to 40 frames and in whole blocks.
    for (int32_t block : {1, 3, 7, 16, 31, 32, 33, 40, 1024})
    {
        SCOPED_TRACE(testing::Message() << "block " << block);
        std::vector<float> results[2];
        for (int32_t path = 0; path < 2; ++path)
        {
            std::unique_ptr<ScopedPlainPath> force =
                path == 1 ? std::make_unique<ScopedPlainPath>() : nullptr;
            RenderRig rig;
            rig.LoadWav(Wav16(1, 44100, Frames16(5000, Rough)));
            SetLoop(rig.loops[0], 1001, 333, 0, LoopMode::UNTIL_END);
            rig.StartVoice();
            results[path] = rig.Read(4096, block)[0];
        }
        ASSERT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)));
    }
}

// Both paths take the same positions and evaluate every output with the same
// single-precision cubic, so an interpolated voice comes out bit for bit the
// same on both, at any ratio: a block ratio (the constant reader), a
// per-output pitch at rest (the steady reader and, through the repeating
// loop, the loop reader), and a moving one (the modulated reader), in a long
// loop and in a short one that wraps several times a block.
TEST(MemoryLoopPitch, VectorAndPlainPathsGiveTheSameBitsWhenInterpolating)
{
    struct Case
    {
        const char* name;
        float ratio;
        int32_t pitch; // 0 none, 1 at rest, 2 moving
        int32_t loopLength;
    };
    const Case cases[] = {
        {"binary ratio", 1.375f, 0, 2500},         {"block ratio", 1.37f, 0, 2500},
        {"resting pitch", 0.73f, 1, 2500},         {"resting pitch, short loop", 0.53f, 1, 45},
        {"moving pitch", 1.21f, 2, 2500},          {"moving pitch, short loop", 0.9f, 2, 37},
        {"resting pitch, 30 frames", 1.6f, 1, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> results[2];
        for (int32_t path = 0; path < 2; ++path)
        {
            std::unique_ptr<ScopedPlainPath> force =
                path == 1 ? std::make_unique<ScopedPlainPath>() : nullptr;
            RenderRig rig;
            auto sine = [](int32_t k)
            { return static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * k / 97.0))); };
            rig.LoadWav(Wav16(1, 44100, Frames16(20000, sine)));
            SetLoop(rig.loops[0], 3000, c.loopLength, 0, LoopMode::UNTIL_END);
            rig.StartVoice();
            rig.voice.keyTrackRatio = c.ratio;
            int32_t blockIndex = 0;
            rig.beforeBlock = [&](int32_t)
            {
                float* factors = rig.context.Scratch(0).modulation[0];
                for (int32_t k = 0; k < RENDER_MAX_FRAMES; ++k)
                    factors[k] =
                        c.pitch == 1
                            ? 1.0f
                            : static_cast<float>(1.0 + 0.05 * std::sin(0.01 * (blockIndex * 100 + k)));
                ++blockIndex;
            };
            results[path] = rig.Read(8000, 100, c.pitch != 0)[0];
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t k = 0; k < results[0].size(); ++k)
            ASSERT_EQ(results[0][k], results[1][k]) << "output " << k;
    }
}

TEST(MemoryLoopPitch, PitchedReadsFollowTheirPositionsInBothDirections)
{
    // The cubic is exact on a ramp, so every output names the position it was
    // read at: forward frame p, reverse frame 2999 - p, p advancing by 1.25
    // per output from a constant ratio or from per-output pitch factors.
    for (int32_t direction : {1, -1})
    {
        for (bool perOutput : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (direction > 0 ? "forward" : "reverse")
                                            << (perOutput ? ", per-output pitch" : ", constant pitch"));
            RenderRig rig;
            LoadRamp(rig, 3000);
            rig.StartVoice(2, direction);
            rig.voice.position = 100;
            if (perOutput)
            {
                rig.beforeBlock = [&](int32_t)
                {
                    float* pitch = rig.context.Scratch(0).modulation[0];
                    std::fill(pitch, pitch + RENDER_MAX_FRAMES, 1.25f);
                };
            }
            else
            {
                rig.voice.keyTrackRatio = 1.25f;
            }
            const std::vector<float> out = rig.Read(1000, 96, perOutput)[0];
            for (int32_t n = 0; n < 1000; ++n)
            {
                const double p = 100.0 + 1.25 * n;
                const double frame = direction > 0 ? p : 2999.0 - p;
                ASSERT_NEAR(out[static_cast<size_t>(n)], frame / 65536.0, 1e-7) << "output " << n;
            }
            EXPECT_EQ(rig.voice.position, 1350);
            EXPECT_EQ(rig.voice.positionFraction, 0.0f);
        }
    }
}

TEST(MemoryLoopPitch, LoopTuningAppliesFromTheFirstWrapAndThePreviewIgnoresTheRest)
{
    struct Case
    {
        bool preview;
        float before;
        float after;
    };
    // Key ratio 1.5, group tune 1.25, loop tuning 2: the preview voice reads
    // at 1, then at the loop's tuning.
    for (const Case c : {Case{false, 1.5f * 1.25f, 1.5f * 1.25f * 2.0f}, Case{true, 1.0f, 2.0f}})
    {
        SCOPED_TRACE(c.preview ? "preview" : "voice");
        RenderRig rig;
        LoadRamp(rig, 20000);
        SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END);
        rig.loops[0].loopTuning = 2.0f;
        rig.group.tune = 1.25f;
        rig.StartVoice();
        rig.voice.keyTrackRatio = 1.5f;
        rig.voice.isPreview = c.preview ? 1 : 0;
        rig.Read(64, 64);
        EXPECT_EQ(rig.voice.playbackRate, c.before);
        EXPECT_EQ(rig.voice.loopTuningActive, 0);
        rig.Read(2048, 64);
        EXPECT_EQ(rig.voice.loopTuningActive, 1);
        EXPECT_EQ(rig.voice.playbackRate, c.after);
    }
}

TEST(MemoryLoopPitch, InterpolationKindsAgreeOnASmoothSignalThroughLoopsAndTicks)
{
    // Cubic and windowed sinc read the same slow sine to within the cubic's
    // error, through crossfades (inline cases) and loop-point ticks, forward
    // and reverse: a case that indexed its elements wrongly would be far off.
    ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK);
    struct Case
    {
        const char* name;
        int32_t direction;
        bool crossfade;
        bool ticks;
        bool perOutput;
    };
    const Case cases[] = {
        {"crossfade", 1, true, false, false},
        {"crossfade, per-output", 1, true, false, true},
        {"ticks", 1, false, true, false},
        {"ticks, reverse", -1, false, true, false},
        {"crossfade and ticks", 1, true, true, true},
        {"block reverse", -1, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> results[2];
        for (int32_t quality : {0, 2})
        {
            RenderRig rig;
            auto sine = [](int32_t k)
            { return static_cast<float>(0.7 * std::sin(2.0 * std::numbers::pi * k / 400.0)); };
            rig.LoadWav(WavFloat(1, 44100, Frames(40000, sine)));
            SetLoop(rig.loops[0], 8000, 4000, 0, LoopMode::UNTIL_END, c.crossfade ? 1000 : 0);
            rig.StartVoice(2, c.direction);
            const SincTablePair tables = TablesForQuality(quality);
            rig.voice.interpTables[0] = tables.above;
            rig.voice.interpTables[1] = tables.below;
            rig.beforeBlock = [&](int32_t)
            {
                VoiceRenderScratch& s = rig.context.Scratch(0);
                std::fill(s.modulation[0], s.modulation[0] + RENDER_MAX_FRAMES, 1.0f);
                std::fill(s.modulation[1], s.modulation[1] + RENDER_MAX_FRAMES, 0.0f);
            };
            rig.voice.keyTrackRatio = 0.8125f;
            results[quality == 0 ? 0 : 1] = rig.Read(30000, 200, c.perOutput, c.ticks)[0];
        }
        for (size_t k = 0; k < results[0].size(); ++k)
            ASSERT_NEAR(results[0][k], results[1][k], 2e-3) << "output " << k;
    }
    FreeInterpolationTables();
}

TEST(MemoryLoopLoops, AnEditedLoopRecordIsTakenAtTheNextPass)
{
    RenderRig rig;
    LoadRamp(rig, 5000);
    SetLoop(rig.loops[0], 1000, 100, 0, LoopMode::UNTIL_END);
    rig.StartVoice();
    rig.Read(1150, 64); // into the second pass
    rig.loops[0].loopStart = 2000;
    rig.loops[0].loopLength = 50;
    rig.loops[0].changed = 1;
    const std::vector<int32_t> frames = FramesOf(rig.Read(200, 64)[0]);
    // The head of the next segment takes the new record; a voice inside its
    // loop (it has wrapped) goes on from the new loop's start.
    EXPECT_EQ(frames, Join({Span(2000, 2049), Span(2000, 2049), Span(2000, 2049), Span(2000, 2049)}));
    EXPECT_EQ(rig.voice.loopStart, 2000);
    EXPECT_EQ(rig.voice.loopLength, 50);
}

TEST(MemoryLoopLoops, ALoopWithCountThreePlaysItsBodyThreeTimesThenMovesOn)
{
    RenderRig rig;
    LoadRamp(rig, 3000);
    SetLoop(rig.loops[0], 1000, 100, 3, LoopMode::UNTIL_END);
    rig.StartVoice();
    const std::vector<int32_t> frames = FramesOf(rig.Read(3300, 64)[0]);
    const std::vector<int32_t> expected =
        Join({Span(0, 1099), Span(1000, 1099), Span(1000, 1099), Span(1100, 2999)});
    ASSERT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + static_cast<long>(expected.size())),
              expected);
    for (size_t k = expected.size(); k < frames.size(); ++k)
        ASSERT_EQ(frames[k], 0) << "after the end, output " << k;
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(MemoryLoopLoops, AnUntilReleaseLoopRepeatsUntilTheKeyGoesUpThenPlaysToItsEnd)
{
    RenderRig rig;
    LoadRamp(rig, 2000);
    SetLoop(rig.loops[0], 1000, 100, 0, LoopMode::UNTIL_RELEASE);
    rig.StartVoice();
    // Held: 1000 frames, then ten passes of the body.
    std::vector<int32_t> held = FramesOf(rig.Read(2050, 64)[0]);
    EXPECT_EQ(held, Join({Span(0, 1099), Span(1000, 1099), Span(1000, 1099), Span(1000, 1099),
                          Span(1000, 1099), Span(1000, 1099), Span(1000, 1099), Span(1000, 1099),
                          Span(1000, 1099), Span(1000, 1099), Span(1000, 1049)}));
    rig.voice.OnKeyRelease();
    std::vector<int32_t> released = FramesOf(rig.Read(1100, 64)[0]);
    const std::vector<int32_t> expected = Join({Span(1050, 1099), Span(1100, 1999)});
    EXPECT_EQ(std::vector<int32_t>(released.begin(), released.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(MemoryLoopLoops, AVoiceStartingBeyondItsLoopIsPulledBackIntoIt)
{
    struct Case
    {
        int32_t count;
        std::vector<int32_t> expected;
    };
    // Loop 1000..1099, the voice starting at 9000. An endless loop takes it
    // in at once; a loop of two passes pulls it back twice, then the voice
    // plays on from where the last pass began.
    const Case cases[] = {
        {0, Join({Span(1000, 1099), Span(1000, 1099), Span(1000, 1099)})},
        {2, Join({Span(8900, 9199)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        RenderRig rig;
        LoadRamp(rig, 10000);
        SetLoop(rig.loops[0], 1000, 100, c.count, LoopMode::UNTIL_END);
        rig.StartVoice();
        rig.voice.position = 9000;
        EXPECT_EQ(FramesOf(rig.Read(300, 16)[0]), c.expected);
    }
}

TEST(MemoryLoopLoops, ACrossfadeMixesTheLoopEndWithTheSpanBeforeTheLoopStart)
{
    // start 5000, length 1000, crossfade 100: frames 5900..5999 mix with
    // 4900..4999, the gain rising by 0.01 per output; the wrap lands on 5000.
    std::vector<float> results[2];
    const int32_t blocks[2] = {64, 1024};
    for (int32_t b = 0; b < 2; ++b)
    {
        RenderRig rig;
        LoadRamp(rig, 8000);
        SetLoop(rig.loops[0], 5000, 1000, 0, LoopMode::UNTIL_END, 100);
        rig.StartVoice();
        results[b] = rig.Read(8000, blocks[b])[0];
        const std::vector<float>& out = results[b];
        // The first pass plays frames 0..5899 plainly, later passes 5000..5899;
        // each ends with the 100 crossfaded outputs.
        for (int32_t pass = 0; pass < 2; ++pass)
        {
            const int32_t base = 5900 + pass * 1000;
            const int32_t firstFrame = pass == 0 ? 0 : 5000;
            for (int32_t frame = firstFrame; frame < 5900; ++frame)
                ASSERT_EQ(RampFrame(out[static_cast<size_t>(base - 5900 + frame)]), frame)
                    << "block " << blocks[b];
            for (int32_t j = 0; j < 100; ++j)
            {
                const double g = 0.01 * j;
                const double a = RampValue(5900 + j);
                const double bValue = RampValue(4900 + j);
                ASSERT_NEAR(out[static_cast<size_t>(base + j)], a * (1.0 - g) + bValue * g, 2e-6)
                    << "crossfade output " << j << ", pass " << pass << ", block " << blocks[b];
            }
        }
    }
    for (size_t k = 0; k < results[0].size(); ++k)
        ASSERT_NEAR(results[0][k], results[1][k], 1e-6) << "output " << k;
}

TEST(MemoryLoopLoops, ACrossfadeLongerThanTheLoopStartIsShortenedToIt)
{
    RenderRig rig;
    LoadRamp(rig, 1000);
    SetLoop(rig.loops[0], 100, 300, 0, LoopMode::UNTIL_END, 500);
    rig.StartVoice();
    const std::vector<float> out = rig.Read(800, 128)[0];
    // Plain up to frame 299, then 100 crossfaded outputs, then frame 100.
    for (int32_t k = 0; k < 300; ++k)
        ASSERT_EQ(RampFrame(out[static_cast<size_t>(k)]), k);
    EXPECT_NEAR(out[350], 0.5 * RampValue(350) + 0.5 * RampValue(50), 1e-6);
    EXPECT_EQ(RampFrame(out[400]), 100);
}

TEST(MemoryLoopLoops, AnAlternatingLoopPlaysItsTurningFramesTwice)
{
    RenderRig rig;
    LoadRamp(rig, 3000);
    SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END, 200, true); // alternating: no crossfade
    rig.StartVoice();
    const std::vector<int32_t> frames = FramesOf(rig.Read(5002, 100)[0]);
    const std::vector<int32_t> expected =
        Join({Span(0, 1999), Span(1999, 1000), Span(1000, 1999), Span(1999, 1000), Span(1000, 1001)});
    ASSERT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + static_cast<long>(expected.size())),
              expected);
}

TEST(MemoryLoopLoops, AReverseVoiceWrapsAtItsLoopEndWithoutCrossfade)
{
    // Reverse play counts from the sample's end: the loop 1000..1999 runs from
    // frame 1999 down to 1000, and the crossfade the record asks for is not
    // played (there is nothing before the loop's start in this direction).
    RenderRig rig;
    LoadRamp(rig, 3000);
    SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END, 100);
    rig.StartVoice(2, -1);
    const std::vector<float> out = rig.Read(4000, 128)[0];
    const std::vector<int32_t> frames = FramesOf(out);
    const std::vector<int32_t> expected = Join({Span(2999, 1000), Span(1999, 1000), Span(1999, 1000)});
    ASSERT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + static_cast<long>(expected.size())),
              expected);
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(out[k], RampValue(expected[k])) << "no mixing at output " << k;
}

TEST(MemoryLoopLoops, EveryChannelReadsTheSamePositions)
{
    RenderRig rig;
    std::vector<float> stereo;
    for (int32_t k = 0; k < 4000; ++k)
    {
        stereo.push_back(RampValue(k));
        stereo.push_back(-RampValue(k));
    }
    rig.LoadWav(WavFloat(2, 44100, stereo));
    SetLoop(rig.loops[0], 2000, 700, 0, LoopMode::UNTIL_END, 150);
    rig.StartVoice();
    rig.voice.keyTrackRatio = 1.25f;
    const auto out = rig.Read(6000, 100);
    for (size_t k = 0; k < out[0].size(); ++k)
        ASSERT_EQ(out[1][k], -out[0][k]) << "output " << k;
}

namespace
{
class MemoryLoopPasses : public BuiltTables
{
};
} // namespace

// An endless loop that keeps its points is read pass after pass without the
// segment head; a loop counted to more passes than the test plays goes
// through the head at every pass. Both must give the same outputs and leave
// the voice at the same place after every block: steady, moving, block and
// unity pitch, the windowed-sinc kernel, reverse play, stereo, loops shorter
// than a vector batch, a step that skips whole loop lengths, and a voice
// that starts beyond its loop.
TEST_F(MemoryLoopPasses, AnEndlessLoopReadsAsALoopCountedBeyondThePassesPlayed)
{
    enum Pitch
    {
        BLOCK,  // no per-output array: the block ratio
        STEADY, // an array that holds one factor
        MOVING, // an array that changes every output
    };
    struct Case
    {
        const char* name;
        int32_t channels;
        int32_t loopStart;
        int32_t loopLength;
        float keyRatio;
        Pitch pitch;
        int32_t direction;
        int32_t quality;  // 0: cubic
        int32_t position; // where the voice stands at the start (0: the sample's start)
        int32_t block;
    };
    const Case cases[] = {
        {"steady, 45-frame loop", 1, 1000, 45, 0.7331f, STEADY, 1, 0, 0, 1024},
        {"steady, 13-frame loop, odd blocks", 1, 700, 13, 1.0594631f, STEADY, 1, 0, 0, 333},
        {"steady, 4-frame loop, slow", 1, 500, 4, 0.37f, STEADY, 1, 0, 0, 256},
        {"steady, step over several loop lengths", 1, 900, 5, 7.3f, STEADY, 1, 0, 0, 1024},
        {"moving pitch, 60-frame loop", 1, 1200, 60, 0.9f, MOVING, 1, 0, 0, 512},
        {"block ratio, 33-frame loop", 1, 800, 33, 1.21f, BLOCK, 1, 0, 0, 1024},
        {"unity copy, 40-frame loop", 1, 800, 40, 1.0f, BLOCK, 1, 0, 0, 1000},
        {"kernel, 70-frame loop", 1, 1500, 70, 0.81f, STEADY, 1, 2, 0, 1024},
        {"reverse, 50-frame loop", 1, 1000, 50, 1.3f, STEADY, -1, 0, 0, 1024},
        {"stereo, 31-frame loop", 2, 600, 31, 0.6f, STEADY, 1, 0, 0, 1024},
        {"starts beyond its loop", 1, 300, 20, 0.8f, STEADY, 1, 0, 1900, 1024},
    };
    for (bool plain : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (plain ? ", plain path" : ", vector path"));
            std::unique_ptr<ScopedPlainPath> scope = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
            RenderRig endless, counted;
            std::vector<int16_t> frames;
            for (int32_t k = 0; k < 3000 * c.channels; ++k)
                frames.push_back(Rough(k));
            for (RenderRig* rig : {&endless, &counted})
            {
                rig->LoadWav(Wav16(c.channels, 44100, frames));
                SetLoop(rig->loops[0], c.loopStart, c.loopLength, rig == &endless ? 0 : 1000000,
                        LoopMode::UNTIL_END);
                rig->StartVoice(2, c.direction);
                rig->voice.keyTrackRatio = c.keyRatio;
                if (c.position > 0)
                    rig->voice.position = c.position;
                if (c.quality > 0)
                {
                    const SincTablePair tables = TablesForQuality(c.quality);
                    rig->voice.interpTables[0] = tables.above;
                    rig->voice.interpTables[1] = tables.below;
                }
                int32_t blockIndex = 0;
                rig->beforeBlock = [rig, &c, blockIndex](int32_t n) mutable
                {
                    float* factors = rig->context.Scratch(0).modulation[0];
                    for (int32_t k = 0; k < n; ++k)
                        factors[k] =
                            c.pitch == MOVING
                                ? 1.0f + 0.04f * static_cast<float>(std::sin(0.01 * (k + blockIndex * n)))
                                : 1.0594631f;
                    ++blockIndex;
                };
            }
            for (int32_t block = 0; block < 12; ++block)
            {
                SCOPED_TRACE(testing::Message() << "block " << block);
                const auto a = endless.Read(c.block, c.block, c.pitch != BLOCK);
                const auto b = counted.Read(c.block, c.block, c.pitch != BLOCK);
                for (int32_t ch = 0; ch < c.channels; ++ch)
                    for (int32_t k = 0; k < c.block; ++k)
                        ASSERT_EQ(std::memcmp(&a[ch][k], &b[ch][k], sizeof(float)), 0)
                            << "channel " << ch << " output " << k << ": " << a[ch][k] << " " << b[ch][k];
                ASSERT_EQ(endless.voice.position, counted.voice.position);
                ASSERT_EQ(std::memcmp(&endless.voice.positionFraction, &counted.voice.positionFraction,
                                      sizeof(float)),
                          0);
                ASSERT_EQ(endless.voice.loopExitPosition, counted.voice.loopExitPosition);
                ASSERT_EQ(endless.voice.loopTuningActive, counted.voice.loopTuningActive);
                ASSERT_EQ(endless.voice.fade.fadeStage, counted.voice.fade.fadeStage);
            }
            EXPECT_NE(endless.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
        }
    }
}

TEST(MemoryLoopEnd, TheSampleEndFinishesTheVoiceAndSilencesTheRestOfTheBlock)
{
    struct Case
    {
        int32_t frames;
        int32_t block;
        float pitch;
    };
    for (const Case c :
         {Case{1000, 1024, 1.0f}, Case{1000, 64, 1.0f}, Case{1000, 256, 1.5f}, Case{1024, 64, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, block " << c.block << ", pitch " << c.pitch);
        RenderRig rig;
        LoadRamp(rig, c.frames);
        rig.StartVoice();
        rig.voice.keyTrackRatio = c.pitch;
        const int32_t produced = static_cast<int32_t>(std::ceil(c.frames / c.pitch));
        const int32_t blocks = (produced + c.block - 1) / c.block;
        std::vector<float> out;
        for (int32_t b = 0; b < blocks; ++b)
        {
            EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_NONE) << "block " << b;
            std::vector<float> part = rig.Read(c.block, c.block)[0];
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
        EXPECT_GT(std::fabs(out[static_cast<size_t>(produced - 1)]), 0.0f);
        for (size_t k = static_cast<size_t>(produced); k < out.size(); ++k)
            ASSERT_EQ(out[k], 0.0f) << "output " << k;
    }
}

TEST(MemoryLoopEnd, AReverseVoicePlaysExactlyTheFramesAForwardVoicePlays)
{
    // The zone plays frames 100..799 (start 100, end 200 before the sample's
    // end); reverse play counts both from the sample's end.
    for (int32_t direction : {1, -1})
    {
        SCOPED_TRACE(direction > 0 ? "forward" : "reverse");
        RenderRig rig;
        LoadRamp(rig, 1000);
        rig.StartVoice(2, direction);
        rig.voice.startPosition = direction > 0 ? 100 : 200;
        rig.voice.endOffset = direction > 0 ? -200 : -100;
        rig.voice.position = rig.voice.startPosition;
        const std::vector<int32_t> frames = FramesOf(rig.Read(800, 64)[0]);
        const std::vector<int32_t> expected = direction > 0 ? Span(100, 799) : Span(799, 100);
        EXPECT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + 700), expected);
        EXPECT_EQ(std::vector<int32_t>(frames.begin() + 700, frames.end()), std::vector<int32_t>(100, 0));
        EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    }
}

TEST(MemoryLoopEnd, AVoiceStartingAtItsEndWritesOnlyZerosAndFinishes)
{
    RenderRig rig;
    LoadRamp(rig, 500);
    rig.StartVoice();
    rig.voice.position = 500;
    std::vector<float> out = rig.Read(64, 64)[0];
    EXPECT_EQ(testsupport::Peak(out), 0.0f);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(MemoryLoopEnd, AnEndOffsetEndsTheVoiceEarly)
{
    RenderRig rig;
    LoadRamp(rig, 1000);
    rig.StartVoice();
    rig.voice.endOffset = -400;
    std::vector<int32_t> frames = FramesOf(rig.Read(700, 64)[0]);
    EXPECT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + 600), Span(0, 599));
    EXPECT_EQ(frames[600], 0);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(MemoryLoopBounds, LoopRecordsReachingPastTheSampleNeverReadOutsideIt)
{
    struct Case
    {
        const char* name;
        int32_t start;
        int32_t length;
        int32_t xfade;
        bool alternating;
        int32_t direction;
        bool loops; // the voice keeps looping (else it plays through and ends)
    };
    const Case cases[] = {
        {"end past the sample", 900, 500, 0, false, 1, true},
        {"end past the sample, crossfade", 900, 500, 300, false, 1, true},
        {"end past the sample, alternating", 900, 500, 0, true, 1, true},
        {"end past the sample, reverse", 900, 500, 0, false, -1, true},
        {"start past the sample", 5000, 100, 50, false, 1, false},
        {"start past the sample, reverse", -4000, 100, 0, false, -1, false},
        {"huge length", 10, 0x7FFFFF00, 100, false, 1, true},
        {"negative start", -300, 200, 100, false, 1, false},
    };
    for (const Case& c : cases)
    {
        for (float pitch : {1.0f, 0.7f, 3.3f})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", pitch " << pitch);
            RenderRig rig;
            LoadRamp(rig, 1000);
            SetLoop(rig.loops[0], c.start, c.length, 0, LoopMode::UNTIL_END, c.xfade, c.alternating);
            rig.StartVoice(2, c.direction);
            rig.voice.keyTrackRatio = pitch;
            const std::vector<float> out = rig.Read(6000, 256)[0];
            // Interpolation overshoots a little where the ramp meets the zero
            // guards, nothing more.
            for (float v : out)
                ASSERT_TRUE(std::fabs(v) <= 1.3f * RampValue(1000)) << v;
            EXPECT_EQ(rig.voice.fade.fadeStage == VoiceFade::STAGE_FINISHED, !c.loops);
            if (c.loops)
                EXPECT_GT(testsupport::Peak(std::span(out).subspan(5000)), 0.0f) << "still looping";
        }
    }
}

TEST(MemoryLoopModulation, ALoopStartOffsetMovesTheStartWithinItsBounds)
{
    struct Case
    {
        float offset;
        int32_t start;
    };
    // 10000 frames, record start 1000, length 1000: the start may go up to 8999.
    for (const Case c : {Case{0.5f, 6000}, Case{1.0f, 8999}, Case{-0.5f, 0}, Case{0.0f, 1000}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        RenderRig rig;
        LoadRamp(rig, 10000);
        SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END);
        rig.StartVoice();
        rig.beforeBlock = [&](int32_t)
        {
            float* values = rig.context.Scratch(0).modulation[1];
            std::fill(values, values + RENDER_MAX_FRAMES, c.offset);
        };
        rig.Read(64, 64, false, true, false);
        EXPECT_EQ(rig.voice.loopStart, c.start);
        EXPECT_EQ(rig.voice.loopLength, 1000);
    }
}

TEST(MemoryLoopModulation, MovedLoopPointsSnapToSlices)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        float startOffset;
        bool moveLength;
        float lengthOffset;
        int32_t start;
        int32_t length;
    };
    // Slices at 0, 4000 and 8000 of 10000 frames; record 1000 + 1000.
    const Case cases[] = {
        // start 4100 snaps to 4000, its end 5000 to the next slice, 8000
        {"start forward", 1, 0.31f, false, 0.0f, 4000, 4000},
        // end 2000 + 0.25 * 10000 = 4500 goes to the next slice, 8000
        {"length forward", 1, 0.0f, true, 0.25f, 1000, 7000},
        // reverse: the record starts at 10000 - 2000 = 8000 from the end;
        // - 2500 gives 5500, mirrored 4500, nearest slice 4000, so 6000; its
        // end 7000 mirrors to 3000, whose previous slice 0 puts it at 10000
        {"start reverse", -1, -0.25f, false, 0.0f, 6000, 4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderRig rig;
        LoadRamp(rig, 10000);
        ASSERT_TRUE(rig.sample.slices.Assign({{0, 0}, {4000, 0}, {8000, 0}}));
        SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END);
        rig.StartVoice(2, c.direction);
        rig.voice.snapLoopToSlices = 1;
        rig.beforeBlock = [&](int32_t)
        {
            VoiceRenderScratch& s = rig.context.Scratch(0);
            std::fill(s.modulation[1], s.modulation[1] + RENDER_MAX_FRAMES, c.startOffset);
            std::fill(s.modulation[2], s.modulation[2] + RENDER_MAX_FRAMES, c.lengthOffset);
        };
        rig.Read(32, 32, false, !c.moveLength, c.moveLength);
        EXPECT_EQ(rig.voice.loopStart, c.start);
        EXPECT_EQ(rig.voice.loopLength, c.length);
    }
}

TEST(MemoryLoopModulation, SlicesOutsideTheSampleKeepTheLoopInsideIt)
{
    RenderRig rig;
    LoadRamp(rig, 10000);
    ASSERT_TRUE(rig.sample.slices.Assign({{-5000, 0}, {60000, 0}}));
    SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END);
    for (int32_t direction : {1, -1})
    {
        rig.StartVoice(2, direction);
        rig.voice.snapLoopToSlices = 1;
        rig.beforeBlock = [&](int32_t)
        {
            VoiceRenderScratch& s = rig.context.Scratch(0);
            std::fill(s.modulation[1], s.modulation[1] + RENDER_MAX_FRAMES, 0.3f);
            std::fill(s.modulation[2], s.modulation[2] + RENDER_MAX_FRAMES, 0.9f);
        };
        const std::vector<float> out = rig.Read(30000, 512, false, true, true)[0];
        EXPECT_GE(rig.voice.loopStart, 0);
        EXPECT_LE(static_cast<int64_t>(rig.voice.loopStart) + rig.voice.loopLength, 10000 + 4);
        for (float v : out)
            ASSERT_TRUE(v >= 0.0f && v <= RampValue(10000)) << v;
    }
}

TEST(MemoryLoopModulation, ControlTicksMoveTheLoopOncePer32Outputs)
{
    // The start offset rises by 1/64 of the sample per control value: the loop
    // start follows at most once per 32 outputs, and the running segment keeps
    // its end.
    RenderRig rig;
    LoadRamp(rig, 10000);
    SetLoop(rig.loops[0], 100, 200, 0, LoopMode::UNTIL_END);
    rig.StartVoice();
    rig.voice.position = 150;
    rig.voice.loopTuningActive = 1;
    std::vector<int32_t> starts;
    rig.beforeBlock = [&](int32_t)
    {
        float* values = rig.context.Scratch(0).modulation[1];
        for (int32_t k = 0; k < 32; ++k)
            values[k] = static_cast<float>(k) / 64.0f;
    };
    rig.Read(64, 64, false, true, false);
    // The segment head and the tick at output 0 took value 0, the tick at
    // output 32 value 1: the start is now 100 + 156.
    EXPECT_EQ(rig.voice.loopStart, 256);
    EXPECT_EQ(rig.voice.loopControlCounter, 64u);
}

TEST(MemoryLoopModulation, LoopPointsMovedInsideASegmentTakeEffectWhereThatSegmentEnds)
{
    // A voice looping [1000, 2000) of a 10000-frame ramp; the loop-point
    // control takes the first value at the segment head and the second from
    // the tick at output 32 on. The segment keeps the end it was given: the
    // loop wraps there and the next pass runs in the moved loop; a start
    // moved past that point is reached without a gap, and a crossfade starts
    // only where the moved loop puts it.
    struct Case
    {
        const char* name;
        bool start; // the control moves the start (else the length)
        float value;
        int32_t xfade;
        int32_t from;
        std::vector<int32_t> frames;
    };
    const Case cases[] = {
        {"end moved later", false, 0.2f, 0, 1900, Join({Span(1900, 1999), Span(1000, 1155)})},
        {"end moved earlier", false, -0.05f, 0, 1900, Join({Span(1900, 1999), Span(1000, 1155)})},
        {"start moved beyond the segment", true, 0.5f, 0, 1900, Join({Span(1900, 1999), Span(6000, 6155)})},
        {"crossfading loop, end moved later", false, 0.2f, 100, 1850,
         Join({Span(1850, 1899), Span(1000, 1205)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderRig rig;
        LoadRamp(rig, 10000);
        SetLoop(rig.loops[0], 1000, 1000, 0, LoopMode::UNTIL_END, c.xfade);
        rig.StartVoice();
        rig.voice.position = c.from;
        rig.voice.loopTuningActive = 1;
        rig.beforeBlock = [&](int32_t)
        {
            float* values = rig.context.Scratch(0).modulation[c.start ? 1 : 2];
            std::fill(values, values + RENDER_MAX_FRAMES, c.value);
            values[0] = 0.0f;
        };
        const std::vector<float> out = rig.Read(256, 256, false, c.start, !c.start)[0];
        EXPECT_EQ(FramesOf(out), c.frames);
    }
}
