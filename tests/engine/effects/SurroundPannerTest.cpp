#include "engine/effects/SurroundPannerEffect.h"

#include "engine/base/MemoryPool.h"
#include "engine/dsp/ControlRate.h"
#include "engine/effects/PannerMath.h"
#include "tests/engine/effects/EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace
{

using namespace effecttest;

// Settings with the given layout and sources, all options off unless a test
// turns them on.
SurroundPannerParams Settings(int32_t layout, std::initializer_list<Speaker> placed)
{
    SurroundPannerParams settings;
    settings.speakers.LoadLayout(layout);
    settings.sources.count = 0;
    for (const Speaker& s : placed)
        settings.sources.speakers[settings.sources.count++] = s;
    settings.useAirAbsorption = false;
    return settings;
}

// A panner set up as an insert: processing area, rate, the settings applied
// to a live panner, the sources as inputs and the speakers as outputs, each
// on its own buffer, in place.
struct PannerRig : Rig<SurroundPannerEffect>
{
    explicit PannerRig(const SurroundPannerParams& settings, float rate = 44100.0f)
        : Rig<SurroundPannerEffect>(ProcessingModule::MAX_CHANNELS, rate)
    {
        EXPECT_TRUE(fx->SetParameters(settings, false));
        fx->SetInputCount(settings.sources.count);
        fx->SetOutputCount(settings.speakers.count);
        fx->SettleRamps();
    }

    // Feeds the sources' signals in blocks; answers every output channel.
    Signals Render(const Signals& in, int32_t block = 256)
    {
        const size_t frames = in.empty() ? 0 : in[0].size();
        Signals out(static_cast<size_t>(fx->outputCount), Signal(frames));
        for (size_t done = 0; done < frames;)
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - done));
            for (int c = 0; c < ProcessingModule::MAX_CHANNELS; ++c)
                std::fill_n(buffers[c], n, 0.0f);
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(in[c].begin() + static_cast<long>(done), n, buffers[static_cast<int>(c)]);
            Block(n);
            for (size_t c = 0; c < out.size(); ++c)
                std::copy_n(buffers[static_cast<int>(c)], n, out[c].begin() + static_cast<long>(done));
            done += static_cast<size_t>(n);
        }
        return out;
    }
};

Signal Impulse(int frames)
{
    Signal x(static_cast<size_t>(frames), 0.0f);
    x[0] = 1.0f;
    return x;
}

int Onset(const Signal& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-4f)
            return static_cast<int>(i);
    return -1;
}

TEST(SurroundPanner, LineLengthAndDelayMemoryFollowTheRate)
{
    struct Case
    {
        float rate;
        int32_t lines;
    };
    for (const Case c : {Case{44100.0f, 1411}, Case{48000.0f, 1536}, Case{96000.0f, 3072}})
    {
        SurroundPannerEffect panner;
        panner.SetSampleRate(c.rate);
        EXPECT_EQ(panner.maxDelay, c.lines) << c.rate;
    }
    // 5.1 speakers, two sources, pair delays and Doppler: 6 x 2 pair lines,
    // two Doppler lines and the spare, 1411 floats each.
    SurroundPannerParams settings = Settings(16, {{0.2f, 0.1f, 2}, {0.8f, 0.1f, 3}});
    settings.useSpeakerDelays = true;
    settings.useDopplerEffect = true;
    EXPECT_EQ(SurroundPannerEffect::DelayBufferSizeFor(settings, 44100.0f), 84660);
    PannerRig rig(settings);
    EXPECT_EQ(rig.fx->DelayBufferSize(), 84660);
    EXPECT_EQ(rig.fx->delayMemory.GetSize(), 84660u);
    settings.useDopplerEffect = false;
    EXPECT_EQ(SurroundPannerEffect::DelayBufferSizeFor(settings, 44100.0f), 12 * 1411 * 4);
    settings.useSpeakerDelays = false;
    EXPECT_EQ(SurroundPannerEffect::DelayBufferSizeFor(settings, 44100.0f), 0);
}

// Where the offsets put a source, after clamping.
TEST(SurroundPanner, OffsetsMoveAndRotateTheSourceField)
{
    struct Case
    {
        const char* name;
        Speaker source;
        float x, y, distance, azimuth;
        float expectedX, expectedY;
    };
    const Case cases[] = {
        {"centre pushed out", {0.5f, 0.5f, 2}, 0.0f, 0.0f, 0.3f, 0.0f, 0.8f, 0.5f},
        {"front turned right", {0.5f, 0.0f, 2}, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f},
        {"rotation clamped to a half-turn", {0.5f, 0.0f, 2}, 0.0f, 0.0f, 0.0f, -1.2f, 0.5f, 1.0f},
        {"shift clamped to the wall", {0.5f, 0.5f, 2}, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
        {"unmoved", {0.25f, 0.75f, 2}, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SurroundPannerParams settings = Settings(16, {c.source});
        settings.offsetX = c.x;
        settings.offsetY = c.y;
        settings.offsetDistance = c.distance;
        settings.offsetAzimuth = c.azimuth;
        SurroundPannerEffect panner;
        panner.SetParameters(settings, true);
        float x = 0.0f;
        float y = 0.0f;
        panner.GetSourcePosition(0, x, y);
        EXPECT_NEAR(x, c.expectedX, 0.003) << c.name;
        EXPECT_NEAR(y, c.expectedY, 0.003) << c.name;
    }
}

TEST(SurroundPanner, GainLawsForASourceOnASpeaker)
{
    struct Case
    {
        int32_t law;
        float expected;
        float tolerance;
    };
    // Defaults: size 1, divergence 0.75; the source sits on speaker L.
    for (const Case c : {Case{SurroundPannerParams::VOLUME_SINUSOID, 1.0f, 1e-6f},
                         Case{SurroundPannerParams::VOLUME_LOGARITHMIC, 1.0f, 1e-5f},
                         Case{SurroundPannerParams::VOLUME_CONST_POWER, 1.0f, 0.02f}, Case{5, 1.0f, 0.0f}})
    {
        SurroundPannerParams settings = Settings(16, {{0.0f, 0.0f, 2}});
        settings.volumeAlgorithm = c.law;
        SurroundPannerEffect panner;
        panner.SetParameters(settings, true);
        EXPECT_NEAR(panner.ComputeGain(0, 0), c.expected, c.tolerance) << "law " << c.law;
    }
    // The sinusoid law reaches 0 at the longest distance of the default
    // field: the opposite corner's speaker is silent.
    SurroundPannerEffect panner;
    panner.SetParameters(Settings(16, {{0.0f, 0.0f, 2}}), true);
    EXPECT_NEAR(panner.ComputeGain(0, 3), 0.0f, 1e-3f);
    // Any other law plays every pair at 1.
    SurroundPannerParams other = Settings(16, {{0.0f, 0.0f, 2}});
    other.volumeAlgorithm = 5;
    panner.SetParameters(other, true);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(panner.ComputeGain(0, k), 1.0f) << k;
}

// Constant power: the shares of the speakers add up to 1, and when every
// speaker's weight vanishes the pair is silent rather than not a number.
TEST(SurroundPanner, ConstantPowerSharesAndTheEmptySum)
{
    SurroundPannerParams settings = Settings(13, {{0.3f, 0.2f, 2}});
    settings.volumeAlgorithm = SurroundPannerParams::VOLUME_CONST_POWER;
    SurroundPannerEffect panner;
    panner.SetParameters(settings, true);
    float sum = 0.0f;
    for (int32_t k = 0; k < 5; ++k)
        sum += panner.ComputeGain(0, k);
    EXPECT_NEAR(sum, 1.0f, 1e-5f);

    // A size above 1.1 turns the field inside out: no speaker has a weight
    // (D + T <= 0), and a negative divergence this large makes every weight
    // underflow to 0. Either way the sum is 0.
    settings = Settings(10, {{0.5f, 0.5f, 2}});
    settings.volumeAlgorithm = SurroundPannerParams::VOLUME_CONST_POWER;
    for (const auto& [size, divergence] : {std::pair{2.0f, 0.75f}, std::pair{0.0f, -100.0f}})
    {
        settings.size = size;
        settings.divergence = divergence;
        panner.SetParameters(settings, true);
        for (int32_t k = 0; k < 4; ++k)
        {
            if (size > 1.1f)
            {
                EXPECT_EQ(panner.AngleWeight(0, k), 0.0f) << k;
            }
            EXPECT_EQ(panner.ComputeGain(0, k), 0.0f) << size << " " << k;
        }
    }
}

// Without options a source reaches a speaker as input x gain, and a moved
// source's gain glides by 1/1800 of the distance per frame.
TEST(SurroundPanner, PairGainGlidesToANewPosition)
{
    const SurroundPannerParams start = Settings(2, {{0.0f, 0.0f, 2}}); // on the left speaker
    PannerRig rig(start);
    Signals out = rig.Render({Constant(1.0f, 512)});
    EXPECT_NEAR(out[0][511], 1.0f, 1e-6f);
    const float leftBefore = out[0][511];
    const float rightBefore = out[1][511];

    // The source moves to the right speaker through a temporary, as a
    // running slot gets it.
    SurroundPannerEffect temporary;
    temporary.SetSampleRate(44100.0f);
    temporary.SetParameters(Settings(2, {{1.0f, 0.0f, 2}}), true);
    rig.fx->CopySettings(temporary);
    const float leftTarget = rig.fx->ComputeGain(0, 0);
    const float rightTarget = rig.fx->ComputeGain(0, 1);
    out = rig.Render({Constant(1.0f, 4000)}, 1000);
    for (int i : {0, 1, 100, 1799, 3999})
    {
        const double r = std::pow(1.0 - 1.0 / 1800.0, i);
        EXPECT_NEAR(out[0][static_cast<size_t>(i)], leftTarget + (leftBefore - leftTarget) * r, 1e-4) << i;
        EXPECT_NEAR(out[1][static_cast<size_t>(i)], rightTarget + (rightBefore - rightTarget) * r, 1e-4) << i;
    }
}

// Pair delays and the Doppler delay, measured as the onset of an impulse.
TEST(SurroundPanner, DelaysShowAsOnsets)
{
    // amountDelay 0 makes every pair delay 2 frames.
    SurroundPannerParams settings = Settings(13, {{0.1f, 0.3f, 2}});
    settings.useSpeakerDelays = true;
    settings.amountDelay = 0.0f;
    settings.volumeAlgorithm = 5;
    {
        PannerRig rig(settings);
        const Signals out = rig.Render({Impulse(64)});
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(Onset(out[static_cast<size_t>(k)]), 2) << "speaker " << k;
    }
    // With the full amount the delay grows with the distance: the speaker
    // far from the source hears it later than the near one.
    settings.amountDelay = 1.0f;
    settings.size = 0.0f;
    {
        PannerRig rig(settings);
        const Signals out = rig.Render({Impulse(1411)});
        const int nearOnset = Onset(out[0]); // L, close to the source
        const int farOnset = Onset(out[3]);  // RS, the far corner
        EXPECT_EQ(nearOnset, rig.fx->SpeakerDelay(rig.fx->Distance(0, 0, true)));
        EXPECT_EQ(farOnset, rig.fx->SpeakerDelay(rig.fx->Distance(0, 3, true)));
        EXPECT_GT(farOnset, nearOnset + 100);
    }
    // The Doppler line alone: one delay from the listener for every speaker.
    settings.useSpeakerDelays = false;
    settings.useDopplerEffect = true;
    {
        PannerRig rig(settings);
        const Signals out = rig.Render({Impulse(1411)});
        const int expected = rig.fx->DopplerDelay(rig.fx->Distance(0, -1, true));
        EXPECT_GT(expected, 2);
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(Onset(out[static_cast<size_t>(k)]), expected) << "speaker " << k;
    }
}

// Air absorption darkens a distant source: its high frequencies lose more
// than its low ones, and a source at the listener passes both alike.
TEST(SurroundPanner, AirAbsorptionDarkensDistantSources)
{
    auto brightness = [](Speaker source)
    {
        SurroundPannerParams settings = Settings(10, {source});
        settings.useAirAbsorption = true;
        settings.amountAir = 1.0f;
        settings.size = 0.0f;
        settings.volumeAlgorithm = 5;
        PannerRig rig(settings);
        const int frames = 8192;
        const double low = Amplitude(rig.Render({Sine(100.0, 0.5, frames)})[0], 4096, 100.0);
        const double high = Amplitude(rig.Render({Sine(8000.0, 0.5, frames)})[0], 4096, 8000.0);
        return high / low;
    };
    EXPECT_NEAR(brightness({0.5f, 0.5f, 2}), 1.0, 0.05);
    EXPECT_LT(brightness({0.0f, 0.0f, 2}), 0.2);
}

// The LF speakers take every source at the LFE level through a four-pole
// low-pass at the crossover frequency: unity at DC, the corner near -3 dB,
// the treble gone. Two LF speakers give the same signal.
TEST(SurroundPanner, LowFrequencySpeakersCrossOver)
{
    SurroundPannerParams settings = Settings(35, {{0.5f, 0.0f, 2}, {0.2f, 0.9f, 6}});
    settings.lfeXOverFreq = 250.0f;
    settings.lfeVolume = 0.5f;
    PannerRig rig(settings);
    const int frames = 16384;
    const Signals dc = rig.Render({Constant(1.0f, frames), Constant(1.0f, frames)});
    EXPECT_NEAR(dc[10][static_cast<size_t>(frames - 1)], 1.0f, 1e-3f); // two sources at 0.5 each
    rig.fx->Update();
    const Signals tone = rig.Render({Sine(250.0, 1.0, frames), Signal(static_cast<size_t>(frames), 0.0f)});
    EXPECT_NEAR(Amplitude(tone[10], 8192, 250.0) / 0.5, 0.705, 0.01);
    rig.fx->Update();
    const Signals treble = rig.Render({Sine(4000.0, 1.0, frames), Signal(static_cast<size_t>(frames), 0.0f)});
    EXPECT_LT(Amplitude(treble[10], 8192, 4000.0), 1e-3);
    for (size_t i = 0; i < tone[10].size(); ++i)
        ASSERT_EQ(tone[10][i], tone[11][i]) << i;
}

TEST(SurroundPanner, CrossoverDesignKeepsItsShapeWhereTheWarpVanishes)
{
    // 0.5 - w within 0.0001 of 0: k = 0, the prototypes pass unchanged but
    // for the normalisation to unity gain at 0 Hz.
    const float rate = 44100.0f;
    SurroundPannerEffect panner;
    panner.SetSampleRate(rate);
    panner.DesignCrossover(static_cast<float>(0.5 / (3.14159265358979 / 2.0 * 0.9987809049669) * 0.5 * rate));
    const FourPoleLowpass& crossover = panner.crossover;
    for (int j = 0; j < 2; ++j)
    {
        EXPECT_NEAR(crossover.sections[j].b1, crossover.prototypes[j].b1, 1e-6f);
        EXPECT_NEAR(crossover.sections[j].b2, crossover.prototypes[j].b2, 1e-6f);
    }
    float forward = 0.0f;
    float feedback = 0.0f;
    for (const SectionCoefficients& s : crossover.sections)
    {
        forward += s.a0 + s.a1 + s.a2;
        feedback += s.b1 + s.b2;
    }
    EXPECT_NEAR(forward, 2.0f - feedback, 1e-5f);
    EXPECT_EQ(crossover.linearKernel, 1);
    EXPECT_EQ(crossover.outputLevel, 1.0f);
}

// Only what the counts allow is rendered, and outputs beyond the speakers
// carry silence, not the processing area's leftovers.
TEST(SurroundPanner, RendersWithinItsCountsAndClearsExtraOutputs)
{
    SurroundPannerParams settings = Settings(1, {{0.25f, 0.0f, 2}});
    settings.volumeAlgorithm = 5;
    PannerRig rig(settings);
    rig.fx->SetInputCount(3);  // more inputs than sources
    rig.fx->SetOutputCount(4); // more outputs than speakers
    std::fill(rig.area.data(), rig.area.data() + ProcessingModule::PROCESSING_AREA_BYTES / 4,
              std::numeric_limits<float>::quiet_NaN());
    const Signals out = rig.Render({Constant(0.5f, 256), Constant(9.0f, 256), Constant(9.0f, 256)});
    for (size_t i = 0; i < 256; ++i)
    {
        ASSERT_EQ(out[0][i], 0.5f) << i;
        ASSERT_EQ(out[1][i], 0.5f) << i;
        ASSERT_EQ(out[2][i], 0.0f) << i;
        ASSERT_EQ(out[3][i], 0.0f) << i;
    }
    // Fewer outputs than speakers: only the first is written.
    rig.fx->SetInputCount(1);
    rig.fx->SetOutputCount(1);
    std::fill_n(rig.buffers[1], 256, 3.0f);
    rig.Block(256);
    EXPECT_EQ(rig.buffers[1][100], 3.0f);
}

// Per-frame recomputation (pair delays while a change is pending) reads the
// per-tick modulation arrays no further than their last entry.
TEST(SurroundPanner, PerFrameUpdatesHoldTheLastModulationEntry)
{
    SurroundPannerParams settings = Settings(10, {{0.5f, 0.5f, 2}});
    settings.useSpeakerDelays = true;
    PannerRig rig(settings);
    constexpr int FRAMES = 256;
    std::vector<float> curve(static_cast<size_t>(ModulationTickCount(FRAMES)));
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = 0.01f * static_cast<float>(i);
    rig.fx->offsetModulation[SurroundPannerEffect::OFFSET_X] = curve.data();
    rig.fx->parametersChanged = 1;
    rig.Render({Constant(1.0f, FRAMES)}, FRAMES);
    EXPECT_FLOAT_EQ(rig.fx->effectiveOffset[SurroundPannerEffect::OFFSET_X], curve.back());
    EXPECT_EQ(rig.fx->parametersChanged, 0);
}

// Whether the panner still sounds: while its input is active, and with a
// delay option on until the lines have emptied (M = 1411 frames after the
// last block with input); without delays never once the input has stopped.
TEST(SurroundPanner, ActivityFollowsTheInputAndTheDelayLines)
{
    for (bool delays : {false, true})
    {
        SurroundPannerParams settings = Settings(1, {{0.25f, 0.0f, 2}});
        settings.useSpeakerDelays = delays;
        PannerRig rig(settings);
        EXPECT_FALSE(rig.fx->IsActive()) << delays;
        // The insert chain marks the input active before every block.
        for (int block = 0; block < 4; ++block)
        {
            rig.fx->SetActive(true);
            rig.Render({Constant(1.0f, 256)});
            EXPECT_TRUE(rig.fx->IsActive()) << delays;
        }
        rig.fx->SetActive(false);
        EXPECT_EQ(rig.fx->IsActive(), delays) << delays;
        // The lines count from the last block marked active: 1280 frames.
        rig.Render({Constant(0.0f, 1024)});
        EXPECT_EQ(rig.fx->IsActive(), delays) << delays;
        rig.Render({Constant(0.0f, 256)});
        EXPECT_FALSE(rig.fx->IsActive()) << delays;
    }
}

// A voice's byte copy gets delay memory of its own; the group's panner keeps
// its storage and contents, and the copy's storage goes back to the pool.
TEST(SurroundPanner, ByteCopiesGetTheirOwnDelayMemory)
{
    SurroundPannerParams settings = Settings(16, {{0.2f, 0.1f, 2}});
    settings.useSpeakerDelays = true;
    settings.useDopplerEffect = true;
    PannerRig original(settings);
    auto* storage = original.fx->delayMemory.GetData();
    ASSERT_NE(storage, nullptr);
    std::memset(storage, 0x3f, original.fx->delayMemory.GetSize());

    MemoryPool voicePool;
    alignas(16) unsigned char copyBytes[sizeof(SurroundPannerEffect)];
    std::memcpy(copyBytes, static_cast<const void*>(original.fx.get()), sizeof(SurroundPannerEffect));
    auto* copy = std::launder(reinterpret_cast<SurroundPannerEffect*>(copyBytes));
    ASSERT_TRUE(copy->AttachDelayMemory(&voicePool));
    EXPECT_NE(copy->delayMemory.GetData(), storage);
    EXPECT_EQ(copy->delayMemory.GetPool(), &voicePool);
    EXPECT_EQ(copy->dopplerLines[0].samples + 0,
              reinterpret_cast<float*>(copy->delayMemory.GetData()) + 6 * 1411);
    EXPECT_EQ(original.fx->delayMemory.GetData(), storage);
    EXPECT_EQ(original.fx->dopplerLines[0].samples, reinterpret_cast<float*>(storage) + 6 * 1411);
    for (uint32_t i = 0; i < original.fx->delayMemory.GetSize(); ++i)
        ASSERT_EQ(storage[i], 0x3f) << i;
    EXPECT_EQ(voicePool.GetChunkCount(), 1u);

    copy->FreeDelayMemory();
    EXPECT_FALSE(copy->delayMemory.IsAllocated());
    EXPECT_EQ(copy->dopplerLines[0].samples, nullptr);
    EXPECT_EQ(voicePool.Verify(), "");
}

TEST(PannerMath, TablesAndLookups)
{
    InitPannerSineTables();
    struct Case
    {
        float angle;
        float sine;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{PANNER_HALF_PI, 1.0f}, Case{PANNER_PI, 0.0f},
                         Case{3.0f * PANNER_HALF_PI, -1.0f}, Case{-PANNER_HALF_PI, -1.0f},
                         Case{PANNER_TWO_PI + 0.5f, std::sin(0.5f)}, Case{1.0f, std::sin(1.0f)}})
        EXPECT_NEAR(PannerFastSin(c.angle), c.sine, 1e-3f) << c.angle;
    for (float v : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f})
    {
        EXPECT_NEAR(PannerFastAsin(v), std::asin(v), 2e-3f) << v;
        EXPECT_NEAR(PannerFastAcos(v), std::acos(v), 2e-3f) << v;
    }
    EXPECT_EQ(PannerFastAsin(5.0f), PannerAsinTable()[1024]);
    EXPECT_EQ(PannerFastAsin(std::numeric_limits<float>::quiet_NaN()), PannerAsinTable()[512]);
    float radius = 0.0f;
    float angle = 0.0f;
    PannerToPolar(0.5f, 0.5f, radius, angle);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(angle, 0.0f);
    PannerToPolar(0.5f, 0.0f, radius, angle); // straight ahead
    EXPECT_NEAR(radius, 0.5f, 1e-6f);
    EXPECT_NEAR(angle, 1.5f, 1e-3f);
}

} // namespace
