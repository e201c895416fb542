// The resting path keeps its last mapped answer (RestingMemo) and hands it
// out again while the inputs it came from stay the same. Each case drives a
// voice copy of a real modulator through sub-blocks in which one of those
// inputs changes while the signal rests (the controller's value, the
// caller's amount, the depth inputs and how they combine, the polarity, an
// older patch's gain rule, the envelope's sustain level, a new voice in
// the same storage), applies it by one route, twice a sub-block as the
// heads do, and requires the bits the per-sample render gives: a stale
// answer shows as a target off by a whole step of the input that moved.

#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using dsptest::AlignedFloats;
using dsptest::ModulationArea;

constexpr float RATE = 44100.0f;
constexpr int32_t SLOT = 5;
constexpr int32_t STORAGE_BYTES = 1024;

enum class Route
{
    GAIN,
    SCREEN,
    SCREEN_FROM_ONE,
    ADD,
    ADD_STRIDED,
    PITCH,
};

// What the modulation pass and the voice do before a sub-block, on the
// voice's copy.
using Event = std::function<void(DspModuleBase&)>;

struct Step
{
    float amount;
    Event before;
    // The voice ends and a new one takes its storage: a fresh copy of the
    // group object, triggered after `before` ran on it.
    bool newVoice = false;
};

struct Case
{
    std::string name;
    // The group object, set up.
    std::function<std::unique_ptr<DspModuleBase>()> make;
    std::vector<Step> steps;
};

struct Outcome
{
    std::vector<uint32_t> bits;
    int32_t restingSteps = 0;
    // Per sub-block: the signal was rendered into its buffer.
    std::vector<bool> rendered;
};

void Prefill(float* target, int32_t count, uint32_t seed)
{
    for (int32_t i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        target[i] = 0.2f + 0.8f * static_cast<float>(seed >> 8) * (1.0f / 16777216.0f);
    }
}

// Target values the route writes for `n` frames.
int32_t Written(Route route, int32_t n)
{
    return route == Route::SCREEN_FROM_ONE || route == Route::ADD_STRIDED ? (n + 31) / 32 : n;
}

void Apply(DspModuleBase& m, Route route, int32_t stamp, float amount, float* target, int32_t n, bool replace)
{
    switch (route)
    {
    case Route::GAIN:
        m.ApplyMultiply(0, stamp, amount, target, n, replace);
        break;
    case Route::SCREEN:
        m.ApplyScreen(0, stamp, amount, target, n, 1, replace, false);
        break;
    case Route::SCREEN_FROM_ONE:
        m.ApplyScreen(0, stamp, amount, target, n, 32, replace, true);
        break;
    case Route::ADD:
        m.ApplyAdd(0, stamp, amount, target, n, 1, replace);
        break;
    case Route::ADD_STRIDED:
        m.ApplyAdd(0, stamp, amount, target, n, 32, replace);
        break;
    case Route::PITCH:
        m.ApplyExponential(0, stamp, amount, target, n, replace);
        break;
    }
}

Outcome Drive(const Case& c, Route route, bool resting)
{
    SetRestingSignalsEnabled(resting);
    ModulationArea area;
    const std::unique_ptr<DspModuleBase> group = c.make();
    group->SetBufferBase(area.data());
    group->slotIndex = SLOT;
    alignas(16) static unsigned char storage[STORAGE_BYTES];
    EXPECT_LE(group->ObjectSize(), STORAGE_BYTES);
    DspModuleBase* voice = group->CopyInto(storage);
    voice->Trigger();
    float* signal = area.data() + SLOT * DspModuleBase::BLOCK_SAMPLES;
    constexpr int32_t n = 256;
    auto target = AlignedFloats(n);
    Outcome run;
    int32_t stamp = 0;
    uint32_t seed = 11;
    for (const Step& step : c.steps)
    {
        if (step.newVoice)
        {
            voice->~DspModuleBase();
            voice = group->CopyInto(storage);
        }
        voice->Reset();
        if (step.before)
            step.before(*voice);
        if (step.newVoice)
            voice->Trigger();
        std::fill(signal, signal + n, std::numeric_limits<float>::quiet_NaN());
        Prefill(target.get(), n, ++seed);
        Apply(*voice, route, stamp, step.amount, target.get(), n, true);
        Apply(*voice, route, stamp, step.amount, target.get(), n, false);
        for (int32_t i = 0; i < Written(route, n); ++i)
            run.bits.push_back(std::bit_cast<uint32_t>(target[i]));
        run.bits.push_back(std::bit_cast<uint32_t>(voice->currentAmount));
        if (std::isnan(signal[0]))
            ++run.restingSteps;
        run.rendered.push_back(!std::isnan(signal[0]));
        stamp += n;
    }
    voice->~DspModuleBase();
    SetRestingSignalsEnabled(true);
    return run;
}

std::unique_ptr<DspModuleBase> Controller(bool bipolar, float value)
{
    auto c = std::make_unique<ControllerModulator>();
    c->SetSampleRate(RATE);
    c->ApplySettings(bipolar, 0.0f);
    c->target = value;
    return c;
}

std::unique_ptr<DspModuleBase> Envelope(float sustain)
{
    auto e = std::make_unique<AhdsrEnvelope>();
    e->SetSampleRate(RATE);
    e->ApplySettings(sustain, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f);
    return e;
}

Event Value(float v)
{
    return [v](DspModuleBase& m) { static_cast<ControllerModulator&>(m).target = v; };
}

// The modulation pass's depth inputs, and whether they scale or screen.
Event Depth(float base, float depth, uint8_t mode)
{
    return [=](DspModuleBase& m)
    {
        m.depthBase = base;
        m.depth = depth;
        m.depthMode = mode;
    };
}

Event Polarity(bool bipolar)
{
    return [bipolar](DspModuleBase& m) { static_cast<ControllerModulator&>(m).ApplySettings(bipolar, 0.0f); };
}

Event Legacy(bool on)
{
    return [on](DspModuleBase& m) { m.legacyVolumeEnvelope = on ? 1 : 0; };
}

Event Sustain(float level)
{
    return [level](DspModuleBase& m)
    { static_cast<AhdsrEnvelope&>(m).ApplySettings(level, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f); };
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // A new value without smoothing rests from the sub-block after its
    // ramp, at the new value.
    cases.push_back({"controller moves between resting sub-blocks",
                     [] { return Controller(false, 0.5f); },
                     {{0.7f, nullptr},
                      {0.7f, nullptr},
                      {0.7f, Value(0.25f)},
                      {0.7f, nullptr},
                      {0.7f, nullptr},
                      {0.7f, Value(0.5f)},
                      {0.7f, nullptr},
                      {0.7f, nullptr}}});
    cases.push_back({"caller's amount changes while the controller rests",
                     [] { return Controller(true, -0.4f); },
                     {{0.7f, nullptr},
                      {0.7f, nullptr},
                      {-0.3f, nullptr},
                      {-0.3f, nullptr},
                      {0.7f, nullptr},
                      {-0.0f, nullptr},
                      {0.0f, nullptr}}});
    cases.push_back({"depth inputs change while the controller rests",
                     [] { return Controller(false, 0.8f); },
                     {{0.6f, nullptr},
                      {0.6f, Depth(0.3f, 1.0f, 0)},
                      {0.6f, Depth(0.3f, 1.0f, 0)},
                      {0.6f, Depth(0.6f, 1.0f, 0)},
                      {0.6f, Depth(0.6f, 0.5f, 1)},
                      {0.6f, Depth(0.6f, 0.25f, 1)},
                      {0.6f, Depth(0.25f, 0.25f, 1)},
                      {0.6f, Depth(0.25f, 0.25f, 0)},
                      {0.6f, nullptr}}});
    cases.push_back({"controller turned bipolar and back while it rests",
                     [] { return Controller(false, 0.3f); },
                     {{0.9f, nullptr},
                      {0.9f, nullptr},
                      {0.9f, Polarity(true)},
                      {0.9f, nullptr},
                      {0.9f, Polarity(false)},
                      {0.9f, nullptr}}});
    cases.push_back({"a new voice in the same storage at another value",
                     [] { return Controller(false, 0.6f); },
                     {{0.5f, nullptr},
                      {0.5f, nullptr},
                      {0.5f, Value(0.2f), true},
                      {0.5f, nullptr},
                      {0.5f, Value(0.6f), true},
                      {0.5f, nullptr}}});
    // Zero attack, hold and decay: the envelope sits in sustain from the
    // first sub-block on.
    cases.push_back({"envelope's sustain level and gain rule change in sustain",
                     [] { return Envelope(0.5f); },
                     {{0.8f, nullptr},
                      {0.8f, nullptr},
                      {0.8f, nullptr},
                      {0.8f, Legacy(true)},
                      {0.8f, nullptr},
                      {-0.8f, nullptr},
                      {-0.8f, Legacy(false)},
                      {-0.8f, Sustain(0.75f)},
                      {-0.8f, nullptr},
                      {-0.8f, nullptr}}});
    return cases;
}

class RestingMemo : public testing::TestWithParam<bool>
{
};

TEST_P(RestingMemo, KeptAnswersFollowEveryInputTheyComeFrom)
{
    std::optional<ScopedPlainPath> plain;
    if (!GetParam())
        plain.emplace();
    for (const Case& c : Cases())
        for (const Route route : {Route::GAIN, Route::SCREEN, Route::SCREEN_FROM_ONE, Route::ADD,
                                  Route::ADD_STRIDED, Route::PITCH})
        {
            SCOPED_TRACE(c.name + ", route " + std::to_string(static_cast<int>(route)));
            const Outcome reference = Drive(c, route, false);
            const Outcome fast = Drive(c, route, true);
            EXPECT_EQ(reference.restingSteps, 0);
            // Most sub-blocks rest: the ones after a change are where a
            // kept answer would be stale.
            EXPECT_GE(2 * fast.restingSteps, static_cast<int32_t>(c.steps.size()));
            ASSERT_EQ(reference.bits.size(), fast.bits.size());
            size_t differing = 0;
            size_t first = 0;
            for (size_t i = 0; i < reference.bits.size(); ++i)
                if (reference.bits[i] != fast.bits[i] && differing++ == 0)
                    first = i;
            EXPECT_EQ(differing, 0u) << "first at value " << first << ": "
                                     << std::bit_cast<float>(reference.bits[first]) << " per sample, "
                                     << std::bit_cast<float>(fast.bits[first]) << " resting";
        }
}

// A signal found moving in a sub-block moves until it renders there, so the
// apply routines after a declined resting query go to the signal without
// asking again; that holds for the sub-block of the decline alone, and a
// voice copy starts without one. Per route, a controller whose value moves
// and an envelope that decays into sustain: the sub-blocks where the state
// moves render (the signal buffer written), the resting ones after them do
// not (the buffer left as it was), with the per-sample render's bits; and
// a copy made of a voice in the sub-block it declined in, brought to rest
// there, rests at once.
TEST(DeclinedRest, HoldsForItsSubBlockAloneAndNotForACopy)
{
    struct Phase
    {
        Event before;
        bool renders;
    };
    struct DeclineCase
    {
        const char* name;
        std::function<std::unique_ptr<DspModuleBase>()> make;
        std::vector<Phase> phases;
    };
    const DeclineCase cases[] = {
        {"controller",
         [] { return Controller(false, 0.5f); },
         // A new value ramps over one sub-block and settles over the next.
         {{nullptr, false},
          {nullptr, false},
          {Value(0.25f), true},
          {nullptr, true},
          {nullptr, false},
          {nullptr, false},
          {Value(0.75f), true},
          {nullptr, true},
          {nullptr, false}}},
        {"envelope",
         []
         {
             auto e = std::make_unique<AhdsrEnvelope>();
             e->SetSampleRate(RATE);
             e->ApplySettings(0.5f, 0.0f, 0.0f, 0.0f, 4.0f, 30.0f); // a 4 ms decay: one sub-block
             return e;
         },
         {{nullptr, true}, {nullptr, false}, {nullptr, false}}},
    };
    for (const DeclineCase& c : cases)
        for (const Route route : {Route::GAIN, Route::SCREEN, Route::ADD, Route::ADD_STRIDED, Route::PITCH})
        {
            SCOPED_TRACE(std::string(c.name) + ", route " + std::to_string(static_cast<int>(route)));
            Case asCase{c.name, c.make, {}};
            for (const Phase& phase : c.phases)
                asCase.steps.push_back({0.7f, phase.before});
            // Drive's bits against the per-sample render, and which sub-blocks
            // rendered.
            const Outcome reference = Drive(asCase, route, false);
            const Outcome fast = Drive(asCase, route, true);
            ASSERT_EQ(reference.bits, fast.bits);
            int32_t resting = 0;
            for (const Phase& phase : c.phases)
                resting += phase.renders ? 0 : 1;
            EXPECT_EQ(fast.restingSteps, resting);
            ASSERT_EQ(fast.rendered.size(), c.phases.size());
            for (size_t k = 0; k < c.phases.size(); ++k)
                EXPECT_EQ(fast.rendered[k], c.phases[k].renders) << "sub-block " << k;
        }

    // The copy: a voice declines in the sub-block of `stamp`, a copy of it is
    // brought to rest in that same sub-block and asked there.
    ModulationArea area;
    const std::unique_ptr<DspModuleBase> group = Controller(false, 0.5f);
    group->SetBufferBase(area.data());
    group->slotIndex = SLOT;
    alignas(16) static unsigned char storage[2][STORAGE_BYTES];
    DspModuleBase* voice = group->CopyInto(storage[0]);
    voice->Trigger();
    constexpr int32_t n = 256;
    auto target = AlignedFloats(n);
    const int32_t stamp = 4 * n;
    float factor = 0.0f;
    static_cast<ControllerModulator&>(*voice).target = 0.9f;
    ASSERT_FALSE(voice->RestingGainFactor(0, stamp, 0.7f, n, factor)) << "the value moves";
    DspModuleBase* copy = voice->CopyInto(storage[1]);
    copy->slotIndex = SLOT + 1;
    auto& settled = static_cast<ControllerModulator&>(*copy);
    settled.output = settled.rampStart = settled.target = 0.25f;
    float* copySignal = area.data() + (SLOT + 1) * DspModuleBase::BLOCK_SAMPLES;
    std::fill(copySignal, copySignal + n, std::numeric_limits<float>::quiet_NaN());
    std::fill(target.get(), target.get() + n, 0.5f);
    copy->ApplyMultiply(0, stamp, 0.7f, target.get(), n, false);
    EXPECT_TRUE(std::isnan(copySignal[0])) << "the copy rests without rendering";
    EXPECT_TRUE(copy->RestingGainFactor(0, stamp, 0.7f, n, factor));
    EXPECT_EQ(std::bit_cast<uint32_t>(target[0]), std::bit_cast<uint32_t>(0.5f * factor));
    copy->~DspModuleBase();
    voice->~DspModuleBase();
}

INSTANTIATE_TEST_SUITE_P(Paths, RestingMemo, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Vector" : "Plain"; });

} // namespace
