// Resting signals: a controller modulator or an envelope whose signal does
// not move in a block is applied as one value, without rendering it. Each
// case drives two copies of one real modulator through the same blocks and
// events, one with resting signals on and one rendered per sample, applies
// it to prefilled targets by every route, and requires the same bits in
// every target and the same running state after every block, on the plain
// and the vector path. An untouched signal buffer tells which blocks took
// the resting path.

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
constexpr int32_t SLOT = 16;

// Something that happens before a block: the modulation pass writing a new
// controller value, a note-off timed into the block.
using Event = std::function<void(DspModuleBase&)>;

struct Block
{
    int32_t frames;
    Event before;
};

struct Case
{
    std::string name;
    std::function<std::unique_ptr<DspModuleBase>()> make;
    std::function<std::vector<float>(DspModuleBase&)> state;
    std::vector<Block> blocks;
    // Blocks expected to take the resting path with it on (at least).
    int32_t restingAtLeast;
};

struct Outcome
{
    // Every target value after every block, then the running state.
    std::vector<uint32_t> bits;
    int32_t restingBlocks = 0;
};

void Append(Outcome& run, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        run.bits.push_back(std::bit_cast<uint32_t>(values[i]));
}

// Targets hold reproducible values in 0.2 .. 1 before each apply.
void Prefill(float* target, int32_t count, uint32_t seed)
{
    for (int32_t i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        target[i] = 0.2f + 0.8f * static_cast<float>(seed >> 8) * (1.0f / 16777216.0f);
    }
}

Outcome Drive(const Case& c, bool resting)
{
    SetRestingSignalsEnabled(resting);
    ModulationArea area;
    std::unique_ptr<DspModuleBase> m = c.make();
    m->SetBufferBase(area.data());
    m->slotIndex = SLOT;
    float* signal = area.data() + SLOT * DspModuleBase::BLOCK_SAMPLES;
    auto target = AlignedFloats(DspModuleBase::BLOCK_SAMPLES);
    Outcome run;
    int32_t stamp = 0;
    uint32_t seed = 7;
    for (const Block& block : c.blocks)
    {
        if (block.before)
            block.before(*m);
        const int32_t n = block.frames;
        std::fill(signal, signal + n, std::numeric_limits<float>::quiet_NaN());
        // Each route twice where the head does it: the first target of a
        // block writes, later ones combine.
        for (const bool replace : {true, false})
        {
            Prefill(target.get(), n, ++seed);
            m->ApplyMultiply(0, stamp, 0.8f, target.get(), n, replace);
            m->ApplyMultiply(0, stamp, -0.6f, target.get(), n, false);
            Append(run, target.get(), n);

            Prefill(target.get(), n, ++seed);
            m->ApplyScreen(0, stamp, 0.5f, target.get(), n, 1, replace, false);
            Append(run, target.get(), n);
            Prefill(target.get(), n, ++seed);
            m->ApplyScreen(0, stamp, -0.4f, target.get(), n, 32, replace, true);
            Append(run, target.get(), (n + 31) / 32);

            Prefill(target.get(), n, ++seed);
            m->ApplyAdd(0, stamp, 0.7f, target.get(), n, 1, replace);
            Append(run, target.get(), n);
            Prefill(target.get(), n, ++seed);
            m->ApplyAdd(0, stamp, -1.0f, target.get(), n, 32, replace);
            Append(run, target.get(), (n + 31) / 32);

            Prefill(target.get(), n, ++seed);
            m->ApplyExponential(0, stamp, 0.25f, target.get(), n, replace);
            m->ApplyExponential(0, stamp, 1.0f, target.get(), n, false);
            Append(run, target.get(), n);
        }
        if (std::isnan(signal[0]))
            ++run.restingBlocks;
        const std::vector<float> state = c.state(*m);
        Append(run, state.data(), static_cast<int32_t>(state.size()));
        Append(run, &m->currentAmount, 1);
        stamp += n;
    }
    SetRestingSignalsEnabled(true);
    return run;
}

// A controller module as a voice's copy holds it after its note start.
std::unique_ptr<DspModuleBase> Controller(bool bipolar, float smoothingMs, float value)
{
    auto c = std::make_unique<ControllerModulator>();
    c->SetSampleRate(RATE);
    c->ApplySettings(bipolar, smoothingMs);
    c->target = value;
    c->Trigger();
    return c;
}

std::vector<float> ControllerState(DspModuleBase& m)
{
    const auto& c = static_cast<const ControllerModulator&>(m);
    return {c.output, c.rampStart, c.target};
}

Event SetValue(float value)
{
    return [value](DspModuleBase& m) { static_cast<ControllerModulator&>(m).target = value; };
}

std::unique_ptr<DspModuleBase> Envelope(float sustain, float attackMs, float decayMs, float releaseMs)
{
    auto e = std::make_unique<AhdsrEnvelope>();
    e->SetSampleRate(RATE);
    e->ApplySettings(sustain, 0.0f, attackMs, 0.0f, decayMs, releaseMs);
    e->Trigger();
    return e;
}

std::vector<float> EnvelopeState(DspModuleBase& m)
{
    ModulatorPosition p;
    m.GetPosition(p);
    return {static_cast<float>(p.position), static_cast<float>(p.stage), m.IsFinished() ? 1.0f : 0.0f};
}

Event ReleaseAt(int32_t offset)
{
    return [offset](DspModuleBase& m) { m.Release(offset); };
}

std::vector<Block> Blocks(std::initializer_list<int32_t> sizes)
{
    std::vector<Block> blocks;
    for (int32_t n : sizes)
        blocks.push_back({n, nullptr});
    return blocks;
}

std::vector<Block> Repeat(int32_t frames, int32_t count)
{
    return std::vector<Block>(static_cast<size_t>(count), Block{frames, nullptr});
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"controller at rest from the note's start",
                     [] { return Controller(false, 5.0f, 100.0f / 127.0f); }, ControllerState,
                     Blocks({1024, 1024, 37, 1000, 1024, 3, 256}), 7});

    // Moves while the note holds: the ramp and the smoother's tail do not
    // rest; once the smoother settles the blocks rest again.
    std::vector<Block> moved = Repeat(1024, 24);
    moved[2].before = SetValue(0.3f);
    moved[3].before = SetValue(0.9f);
    moved[16].before = SetValue(0.0f);
    cases.push_back({"controller moved between blocks, smoothed",
                     [] { return Controller(false, 10.0f, 0.6f); }, ControllerState, moved, 6});

    std::vector<Block> stepped = Blocks({1024, 500, 524, 1024, 1024, 999, 1024});
    stepped[1].before = SetValue(-0.5f);
    stepped[4].before = SetValue(0.25f);
    cases.push_back({"bipolar controller stepped without smoothing",
                     [] { return Controller(true, 0.0f, 0.0f); }, ControllerState, stepped, 2});

    // A bend this small gives an exponent in the band where the plain
    // series is exactly 1 and the vector series is not.
    cases.push_back({"bipolar controller a hair off centre", [] { return Controller(true, 0.0f, 3e-6f); },
                     ControllerState, Blocks({1024, 1023, 5, 1024, 2, 1024}), 6});

    // Decay ends inside the second block; sustain rests; the release is
    // timed into block 6 and ends inside block 7; the end rests at 0.
    std::vector<Block> envelope = Repeat(1024, 10);
    envelope[5].before = ReleaseAt(300);
    cases.push_back({"envelope through decay, sustain, release and end",
                     [] { return Envelope(0.5f, 3.0f, 40.0f, 20.0f); }, EnvelopeState, envelope, 5});

    std::vector<Block> odd = Blocks({100, 37, 1000, 1000, 33, 1024, 1024, 7, 1024, 1024});
    odd[4].before = ReleaseAt(10);
    cases.push_back({"envelope in odd block sizes, released early in a block",
                     [] { return Envelope(0.8f, 1.0f, 10.0f, 5.0f); }, EnvelopeState, odd, 4});

    std::vector<Block> full = Repeat(512, 8);
    full[4].before = ReleaseAt(512);
    cases.push_back({"envelope held at full level, released at a block's end",
                     [] { return Envelope(1.0f, 2.0f, 5.0f, 8.0f); }, EnvelopeState, full, 3});
    return cases;
}

class RestingSignals : public testing::TestWithParam<bool>
{
};

TEST_P(RestingSignals, GiveTheBitsAndStateOfThePerSampleSignal)
{
    std::optional<ScopedPlainPath> plain;
    if (!GetParam())
        plain.emplace();
    // With the approximations on, a controller settles within a tolerance
    // on both paths alike; off, it settles only where a step rounds to
    // nothing.
    for (const bool approximate : {true, false})
        for (const Case& c : Cases())
        {
            SCOPED_TRACE(c.name + (approximate ? ", approximations on" : ", exact"));
            SetModulationApproximationsEnabled(approximate);
            const Outcome reference = Drive(c, false);
            const Outcome fast = Drive(c, true);
            SetModulationApproximationsEnabled(true);
            EXPECT_EQ(reference.restingBlocks, 0);
            EXPECT_GE(fast.restingBlocks, c.restingAtLeast);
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

INSTANTIATE_TEST_SUITE_P(Paths, RestingSignals, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Vector" : "Plain"; });

} // namespace
