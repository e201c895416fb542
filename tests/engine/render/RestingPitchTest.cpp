// A voice's pitch from modulators that rest (a silent vibrato, an envelope
// holding its sustain) is kept by the render head as one factor, and the
// memory reader is told it is steady instead of scanning a buffer of
// factors. Real LFOs, envelopes and controllers on a voice's pitch, in
// several orders and mixes with live ones (a vibrato, a wheel vibrato that
// comes in, a bend that moves and settles): the voice rendered with the
// link's resting pitch gives the bits and the tune read-out of the voice
// rendered with every pitch modulator written out, and the held pitch
// sounds at the frequency its factors give.

#include "RenderRig.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/LfoBase.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/params/ModTarget.h"
#include "engine/render/DspModulatorLink.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace
{

using dsptest::ModulationArea;

constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = 512;
constexpr int32_t FRAMES = 16384;

enum class Pitch
{
    SILENT_VIBRATO, // a sine LFO whose depth controller stays at 0
    WHEEL_VIBRATO,  // the same, its depth controller raised from block 8 on
    VIBRATO,        // a sine LFO at a fixed depth
    SUSTAIN,        // an envelope holding a sustain of 0.6, amount 0.25
    BEND_SETTLED,   // a controller at 0.3 throughout, amount 0.5
    BEND_MOVING,    // a controller moved at blocks 3 and 10, smoothed
};

struct PitchCase
{
    const char* name;
    std::vector<Pitch> order;
    double octaves; // the steady pitch in octaves, NAN: none (the pitch moves)
};

// The real link with its resting pitch counted, or taken away (every pitch
// modulator then writes the buffer, the reader scans it).
std::atomic<int32_t> restingAnswers{0};

VoiceModulatorLink PitchLink(bool resting)
{
    VoiceModulatorLink table = DspModulatorLink();
    table.restingPitch = nullptr;
    if (resting)
        table.restingPitch = [](DspModuleBase& m, int32_t share, int32_t clock, float amount,
                                const float* buffer, int32_t frames, float& lead, int32_t& leadCount,
                                float& factor) noexcept
        {
            const bool rests = DspModulatorLink().restingPitch(m, share, clock, amount, buffer, frames, lead,
                                                               leadCount, factor);
            if (rests)
                restingAnswers.fetch_add(1, std::memory_order_relaxed);
            return rests;
        };
    return table;
}

struct Rendered
{
    std::vector<float> out; // the first output channel
    float tune = 0.0f;
    int32_t tuneSet = 0;
};

Rendered RenderPitch(const PitchCase& c, bool resting)
{
    const VoiceModulatorLink table = PitchLink(resting);
    InstallVoiceModulatorLink(&table);
    ModulationArea area;
    MemoryPool pool;
    rendertest::ReadoutContext context;
    rendertest::RenderRig rig(&context);
    // A sine of period 100 frames (441 Hz), long enough for the highest pitch.
    rig.LoadWav(rendertest::WavFloat(
        1, 44100,
        rendertest::Frames(40000,
                           [](int32_t k) {
                               return 0.7f * static_cast<float>(std::sin(2.0 * std::numbers::pi * k / 100.0));
                           })));
    rig.StartVoice();

    std::vector<CreatedModulator> lfos;
    std::vector<std::unique_ptr<AhdsrEnvelope>> envelopes;
    std::vector<std::unique_ptr<ControllerModulator>> controllers;
    std::vector<float> zeroDepth(64, 0.0f);
    std::vector<float> wheelDepth(64, 0.0f);
    std::vector<ControllerModulator*> moving;
    int32_t slot = 0;
    for (const Pitch p : c.order)
    {
        DspModuleBase* m = nullptr;
        float amount = 0.0f;
        switch (p)
        {
        case Pitch::SILENT_VIBRATO:
        case Pitch::WHEEL_VIBRATO:
        case Pitch::VIBRATO:
        {
            lfos.push_back(CreateInternalModulator(pool, 1, 0));
            auto* lfo = static_cast<LfoBase*>(lfos.back().module);
            lfo->SetSampleRate(RATE);
            lfo->SetFrequency(5.5f + static_cast<float>(slot));
            lfo->normalizedRate = NormalizedRateOf(5.5f + static_cast<float>(slot));
            lfo->Trigger();
            if (p != Pitch::VIBRATO)
            {
                lfo->depthMode = 1; // the depth controller scales the amount
                lfo->depthModulationCurve = p == Pitch::SILENT_VIBRATO ? zeroDepth.data() : wheelDepth.data();
            }
            amount = 0.05f;
            m = lfo;
            break;
        }
        case Pitch::SUSTAIN:
        {
            envelopes.push_back(std::make_unique<AhdsrEnvelope>());
            AhdsrEnvelope& e = *envelopes.back();
            e.SetSampleRate(RATE);
            e.ApplySettings(0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f);
            e.Trigger();
            amount = 0.25f;
            m = &e;
            break;
        }
        case Pitch::BEND_SETTLED:
        case Pitch::BEND_MOVING:
        {
            controllers.push_back(std::make_unique<ControllerModulator>());
            ControllerModulator& b = *controllers.back();
            b.SetSampleRate(RATE);
            b.ApplySettings(true, p == Pitch::BEND_MOVING ? 20.0f : 0.0f);
            b.target = 0.3f;
            b.valueSet = 1;
            b.Trigger();
            if (p == Pitch::BEND_MOVING)
                moving.push_back(&b);
            amount = 0.5f;
            m = &b;
            break;
        }
        }
        m->SetBufferBase(area.data());
        m->slotIndex = slot;
        m->targets.entries[0].target = ModTargetId::PITCH;
        m->targets.entries[0].intensity = amount;
        m->targets.count = 1;
        rig.voice.modulators[slot++] = m;
    }
    rig.voice.modulatorCount = static_cast<uint8_t>(slot);
    int32_t block = 0;
    rig.beforeBlock = [&](int32_t frames)
    {
        // Factors left from the block before are poison: a held pitch that
        // is read where it was never written shows.
        std::fill_n(rig.context.Scratch(0).modulation[0], frames, NAN);
        ++block;
        if (block == 8)
            std::fill(wheelDepth.begin(), wheelDepth.end(), 0.4f);
        for (ControllerModulator* b : moving)
        {
            if (block == 3)
                b->target = -0.45f;
            if (block == 10)
                b->target = 0.1f;
            b->valueSet = 1;
        }
    };
    Rendered r;
    r.out = rig.Render(FRAMES, BLOCK)[0];
    r.tune = context.readout.tune;
    r.tuneSet = context.readout.tuneSet;
    InstallVoiceModulatorLink(nullptr);
    for (CreatedModulator& made : lfos)
        DestroyModuleInPool(pool, made.module);
    return r;
}

class RestingPitch : public testing::TestWithParam<PitchCase>
{
};

TEST_P(RestingPitch, SoundsAsTheWrittenFactorsDo)
{
    const PitchCase& c = GetParam();
    for (bool plain : {false, true})
    {
        SCOPED_TRACE(plain ? "plain path" : "vector path");
        std::unique_ptr<ScopedPlainPath> scope = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
        const Rendered written = RenderPitch(c, false);
        restingAnswers = 0;
        const Rendered held = RenderPitch(c, true);
        bool rests = false;
        for (Pitch p : c.order)
            rests = rests || p == Pitch::SILENT_VIBRATO || p == Pitch::WHEEL_VIBRATO || p == Pitch::SUSTAIN;
        if (rests)
            EXPECT_GT(restingAnswers.load(), 0) << "the head takes resting factors";
        ASSERT_EQ(held.out.size(), written.out.size());
        double energy = 0.0;
        for (size_t i = 0; i < written.out.size(); ++i)
        {
            ASSERT_EQ(std::bit_cast<uint32_t>(held.out[i]), std::bit_cast<uint32_t>(written.out[i]))
                << "frame " << i << ": " << held.out[i] << " " << written.out[i];
            energy += static_cast<double>(written.out[i]) * written.out[i];
        }
        EXPECT_GT(energy, 1.0) << "the voice sounds";
        EXPECT_EQ(held.tuneSet, written.tuneSet);
        EXPECT_EQ(std::bit_cast<uint32_t>(held.tune), std::bit_cast<uint32_t>(written.tune));
        if (!std::isnan(c.octaves))
        {
            // From the second block on (the envelope has reached its sustain).
            const std::span<const float> tail(held.out.data() + BLOCK, held.out.size() - BLOCK);
            const double expected = 441.0 * std::exp2(c.octaves);
            EXPECT_NEAR(testsupport::EstimateFrequency(tail, RATE), expected, expected * 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Voices, RestingPitch,
    testing::Values(PitchCase{"silent_vibrato", {Pitch::SILENT_VIBRATO}, 0.0},
                    PitchCase{"two_silent_vibratos", {Pitch::SILENT_VIBRATO, Pitch::SILENT_VIBRATO}, 0.0},
                    PitchCase{"sustain_then_silent", {Pitch::SUSTAIN, Pitch::SILENT_VIBRATO}, 0.15},
                    PitchCase{"silent_then_sustain_then_bend",
                              {Pitch::SILENT_VIBRATO, Pitch::SUSTAIN, Pitch::BEND_SETTLED},
                              0.3},
                    PitchCase{"bend_then_silent_then_sustain",
                              {Pitch::BEND_SETTLED, Pitch::SILENT_VIBRATO, Pitch::SUSTAIN},
                              0.3},
                    PitchCase{"silent_then_vibrato", {Pitch::SILENT_VIBRATO, Pitch::VIBRATO}, NAN},
                    PitchCase{"sustain_then_vibrato_then_silent",
                              {Pitch::SUSTAIN, Pitch::VIBRATO, Pitch::SILENT_VIBRATO},
                              NAN},
                    PitchCase{"vibrato_then_sustain", {Pitch::VIBRATO, Pitch::SUSTAIN}, NAN},
                    PitchCase{"wheel_vibrato_comes_in_after_sustain",
                              {Pitch::SUSTAIN, Pitch::WHEEL_VIBRATO, Pitch::SILENT_VIBRATO},
                              NAN},
                    PitchCase{"moving_bend_between_silent_vibratos",
                              {Pitch::SILENT_VIBRATO, Pitch::BEND_MOVING, Pitch::SILENT_VIBRATO},
                              NAN},
                    PitchCase{"sustain_then_moving_bend", {Pitch::SUSTAIN, Pitch::BEND_MOVING}, NAN}),
    [](const testing::TestParamInfo<PitchCase>& info) { return info.param.name; });

} // namespace
