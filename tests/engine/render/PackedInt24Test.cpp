// Packed 24-bit samples play exactly what their float twin plays: a voice
// of a packed 24-bit sample and a voice of a float sample that holds the
// decoded values give the very same outputs through every reading case of
// the memory loop (direction, pitch kind, loop, crossfade, alternating
// turn, moved loop points, interpolation quality), through the render head
// and through every playback mode and its drivers, on both resampler paths.

#include "FakeModulators.h"
#include "ModeSources.h"
#include "RenderRig.h"

#include "engine/base/VectorPath.h"
#include "engine/render/InterpolationTables.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

using namespace rendertest;

namespace
{
// Short enough that an unlooped forward read of 7000 outputs runs past the last frame even at
// ratio 1.0, so the end of the sample is covered too.
constexpr int32_t FRAMES = 6000;

// A rough signal over the whole 24-bit range, both extremes included, so
// that a wrong byte, sign or scale shows in every output.
int32_t Value24(int32_t channel, int32_t k)
{
    // Frames 5, 1002, 1999 and so on hold the extremes, the lowest value in channel 0 and the
    // highest in channel 1. Frame 1999 lies just before the loop start used below, and frame 2996
    // lies inside that loop.
    if (k % 997 == 5)
        return channel == 0 ? -8388608 : 8388607;
    // The three amplitudes add up to 0.95 at most, which leaves room for the dither of the next
    // line: 0.95 x 8388607 + 254 is still below 8388607, so no sum leaves the 24-bit range.
    const double v = 0.6 * std::sin(0.021 * k + channel) + 0.3 * std::sin(0.77 * k) + 0.05 * std::cos(2.9 * k);
    // The remainder adds 0 to 254, which keeps the lowest byte busy where the sines alone change
    // slowly. k * 7919 stays below 48 million for 6000 frames, far from overflowing.
    return static_cast<int32_t>(std::lround(v * 8388607.0)) + (k * 7919 + channel) % 255;
}

// The same frames as packed 24-bit data (deep) and as floats holding the
// decoded values (flat).
struct Twin
{
    // Both vectors are interleaved, channel by channel within a frame, and both take their value
    // from the same Value24 call arguments, so the rigs differ in storage only.
    explicit Twin(int32_t channels)
    {
        std::vector<int32_t> deepFrames;
        std::vector<float> flatFrames;
        for (int32_t k = 0; k < FRAMES; ++k)
        {
            for (int32_t c = 0; c < channels; ++c)
            {
                deepFrames.push_back(Value24(c, k));
                // The conversion loses nothing: a float holds every integer of this range exactly,
                // and the scale is a power of two. -8388608 becomes -1.0 and 8388607 becomes 1 -
                // 2^-23, which is why the tests may compare with == and need no tolerance.
                flatFrames.push_back(static_cast<float>(Value24(c, k)) * (1.0f / 8388608.0f));
            }
        }
        deep.LoadWav(Wav24(channels, 44100, deepFrames));
        flat.LoadWav(WavFloat(channels, 44100, flatFrames));
        // Without these two checks a loader that turned both files into one format would make
        // every comparison below pass trivially.
        EXPECT_EQ(deep.sample.storageFormat, static_cast<int32_t>(SampleFormat::INT24));
        EXPECT_EQ(flat.sample.storageFormat, static_cast<int32_t>(SampleFormat::FLOAT32));
    }

    RenderRig deep;
    RenderRig flat;
};

// Control values of the memory loop's per-output pitch and moved loop
// points, the same in both rigs.
void FillControls(RenderRig& rig, int32_t frames, int32_t block)
{
    // The pitch factors run from 0.7 to 1.5, the other two arrays hold small offsets of either
    // sign. All depend only on k and the block number, so two rigs that count their blocks alike
    // get identical controls.
    VoiceRenderScratch& s = rig.context.Scratch(0);
    for (int32_t k = 0; k < frames; ++k)
    {
        s.modulation[0][k] = static_cast<float>(1.1 + 0.4 * std::sin(0.013 * (k + block * 7)));
        s.modulation[1][k] = static_cast<float>(0.02 * std::sin(0.3 * (k + block)));
        s.modulation[2][k] = static_cast<float>(-0.01 * std::cos(0.2 * (k + block)));
    }
}

// The interpolation tables are built once before the first test of the suite and freed after the
// last, so a test may use them but must not free them.
class PackedInt24 : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
};

enum class PitchKind
{
    UNITY,
    CONSTANT,
    PER_OUTPUT,
};

enum class LoopKind
{
    NONE,
    PLAIN,
    CROSSFADE,
    ALTERNATING,
};
} // namespace

// One pair of rigs serves all 252 cases: two paths, two directions, three pitch kinds, seven loop
// settings and three qualities. Whatever a case sets has to be set again by the next one.
TEST_F(PackedInt24, EveryReadingCaseOfTheMemoryLoopGivesTheFloatTwinsOutput)
{
    Twin twin(2);
    for (const bool plain : {false, true})
    {
        // The guard lives until the end of this pass of the outer loop. The first pass holds a
        // null pointer and leaves the path choice alone.
        std::unique_ptr<ScopedPlainPath> forcePlain = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
        for (const int32_t direction : {1, -1})
            for (const PitchKind pitch : {PitchKind::UNITY, PitchKind::CONSTANT, PitchKind::PER_OUTPUT})
                for (const LoopKind loop : {LoopKind::NONE, LoopKind::PLAIN, LoopKind::CROSSFADE, LoopKind::ALTERNATING})
                    for (const bool moved : {false, true})
                        for (const int32_t quality : {0, 1, 2})
                        {
                            // Without a loop there are no loop points to move, so four loop kinds
                            // give seven settings rather than eight.
                            if (moved && loop == LoopKind::NONE)
                                continue;
                            SCOPED_TRACE(testing::Message()
                                         << (plain ? "plain" : "vector") << ", direction " << direction << ", pitch "
                                         << static_cast<int>(pitch) << ", loop " << static_cast<int>(loop)
                                         << ", moved " << moved << ", quality " << quality);
                            std::vector<std::vector<float>> outs[2];
                            for (int32_t side = 0; side < 2; ++side)
                            {
                                RenderRig& rig = side == 0 ? twin.deep : twin.flat;
                                // The loop has to be in place before StartVoice, which reads its
                                // mode to decide whether the voice gets a loop at all. The fresh
                                // record drops what the previous case left behind.
                                rig.loops[0] = ZoneLoop{};
                                if (loop != LoopKind::NONE)
                                {
                                    // The loop covers frames 2000 to 3500. The crossfade of 400
                                    // frames is shorter than both the loop and the stretch before
                                    // it.
                                    rig.loops[0].loopStart = 2000;
                                    rig.loops[0].loopLength = 1500;
                                    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
                                    rig.loops[0].xfadeLength = loop == LoopKind::CROSSFADE ? 400 : 0;
                                    rig.loops[0].alternatingLoop = loop == LoopKind::ALTERNATING ? 1 : 0;
                                }
                                rig.StartVoice(2, direction);
                                const SincTablePair tables = TablesForQuality(quality);
                                // Set after StartVoice, because that call resets the voice.
                                rig.voice.interpTables[0] = tables.above;
                                rig.voice.interpTables[1] = tables.below;
                                // Each side starts counting at 0, otherwise the second rig would
                                // get other control values than the first.
                                int32_t block = 0;
                                rig.beforeBlock = [&](int32_t n) { FillControls(rig, n, block++); };
                                const float ratio = pitch == PitchKind::UNITY ? 1.0f : 1.37f;
                                // 7000 outputs in blocks of 333 make 21 full blocks and a last one
                                // of 7, so odd block lengths and a very short block are both read.
                                outs[side] = rig.Read(7000, 333, pitch == PitchKind::PER_OUTPUT, moved, moved, ratio);
                                // The callback holds references to block and rig, which end with
                                // this pass, so it must not stay in the rig.
                                rig.beforeBlock = nullptr;
                            }
                            ASSERT_EQ(outs[0], outs[1]);
                            // Two silent outputs would be equal as well; this shows that the voice
                            // really played.
                            ASSERT_GT(testsupport::Peak(outs[0][0]), 0.1f);
                        }
    }
}


// The sources live as long as the rigs and are reused by every case, so Use has to restart the
// chosen one each time. The fake modulators are shared by both sides and keep a fixed value, which
// gives both voices the same input.
TEST_F(PackedInt24, EveryPlaybackModeAndDriverGivesTheFloatTwinsOutputThroughTheHead)
{
    FakeModulatorLink link;
    Twin twin(2);
    ModeSources deepSources(twin.deep);
    ModeSources flatSources(twin.flat);
    FakeModulator pitch;
    pitch.Aim(ModTargetId::PITCH, 1.0f);
    pitch.value = 1.25f;
    FakeModulator formant;
    formant.Aim(ModTargetId::FORMANT_SHIFT, 1.0f);
    formant.value = 0.8f;
    FakeModulator size;
    size.Aim(ModTargetId::GRAIN_SIZE, 1.0f);
    size.value = 0.3f;
    for (const bool plain : {false, true})
    {
        std::unique_ptr<ScopedPlainPath> forcePlain = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
        for (const int32_t mode : {1, 2, 4, 5})
        {
            for (const PitchKind kind : {PitchKind::UNITY, PitchKind::CONSTANT, PitchKind::PER_OUTPUT})
            {
                SCOPED_TRACE(testing::Message() << (plain ? "plain" : "vector") << ", mode " << mode << ", driver "
                                                << static_cast<int>(kind));
                std::vector<std::vector<float>> outs[2];
                for (int32_t side = 0; side < 2; ++side)
                {
                    RenderRig& rig = side == 0 ? twin.deep : twin.flat;
                    ModeSources& sources = side == 0 ? deepSources : flatSources;
                    rig.loops[0] = ZoneLoop{};
                    rig.StartVoice(2);
                    // Comes after StartVoice, since the reset voice needs its source handed over
                    // again. The source starts at frame 300 with speed 0.8.
                    sources.Use(rig, mode, 0.8);
                    // Unity; a ratio (the formant for the tone machine, the
                    // key elsewhere); per-output factors.
                    sources.tone.formantShift = kind == PitchKind::CONSTANT ? 1.3f : 1.0f;
                    // The tone machine gets its ratio from the formant shift alone, so its key
                    // ratio stays at 1.0 and the two are not mixed.
                    rig.voice.keyTrackRatio = kind == PitchKind::CONSTANT && mode != 1 ? 1.3f : 1.0f;
                    rig.voice.modulatorCount = 0;
                    if (kind == PitchKind::PER_OUTPUT)
                    {
                        rig.voice.modulators[0] = (mode == 1 ? formant : pitch).AsModule();
                        rig.voice.modulators[1] = size.AsModule();
                        rig.voice.modulatorCount = 2;
                    }
                    // Ten blocks of 480 and one of 200.
                    outs[side] = rig.Render(5000, 480);
                }
                ASSERT_EQ(outs[0], outs[1]);
                // The first 2000 outputs are skipped, so a voice that sounds at its start and then
                // falls silent does not pass.
                EXPECT_GT(testsupport::Peak(std::span(outs[0][0]).subspan(2000)), 0.1f) << "it sounds on";
            }
        }
    }
}
