// The switching guard of the modulated two-pole low-pass. Each designed
// section is stable alone, but a resonant section whose cutoff jumps at
// every control step can gain more energy at the switches than it loses in
// between, and the recursion then grows without bound. These tests drive
// the real filter module with modulation arrays: with the guard switched
// off it shows the growth, with the guard it stays near the steady filters
// of the range it moves over, and for motions that do not pump the two give
// the same bytes.
#include "engine/base/VectorPath.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/ControlRate.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

using dsptest::Channels;

constexpr int32_t BLOCK = 1024;

SectionCoefficients Design(float cutoff, float resonance)
{
    TwoPoleLowpass filter;
    filter.SetSampleRate(44100.0f);
    filter.UpdateCoefficients(cutoff, resonance);
    return filter.coefficients;
}

// The modal energy (squared size of the ringing mode) a section sees in the
// outputs y1, y2, from the mode itself: y = c p^n + conj(c p^n).
double ModeEnergy(const SectionCoefficients& s, double y1, double y2)
{
    const double re = 0.5 * s.b1;
    const double im = std::sqrt(-static_cast<double>(s.b2) - re * re);
    // c = (y1 - conj(p) y2) / (p - conj(p)), |p - conj(p)| = 2 im.
    const double cr = y1 - re * y2;
    const double ci = im * y2;
    return (cr * cr + ci * ci) / (4.0 * im * im);
}

// The energy is the mode's (checked against the mode built from the poles),
// the quick test of whether a switch can raise the energy agrees with the
// largest raise over a fine sweep of states, and a section's modal energy
// falls by the decay over a stretch without input, whatever the state.
TEST(FilterSwitchGuard, TheQuickTestIsTheWorstStateAndDecayIsTheModalDecay)
{
    const float cutoffs[] = {0.0f, 0.02f, 0.1f, 0.3f, 0.6f, 0.9f, 1.0f};
    const float resonances[] = {0.0f, 0.5f, 1.0f};
    for (float fromCutoff : cutoffs)
        for (float toCutoff : cutoffs)
            for (float resonance : resonances)
            {
                SCOPED_TRACE(testing::Message()
                             << "cutoff " << fromCutoff << " to " << toCutoff << ", resonance " << resonance);
                const SectionCoefficients from = Design(fromCutoff, resonance);
                const SectionCoefficients to = Design(toCutoff, resonance);
                double worst = 0.0;
                for (int32_t k = 0; k < 20000; ++k)
                {
                    const double angle = 3.141592653589793 * k / 20000.0;
                    const double y1 = std::cos(angle), y2 = std::sin(angle);
                    EXPECT_NEAR(ModalEnergy(from, y1, y2) / ModeEnergy(from, y1, y2), 1.0, 1e-6);
                    worst = std::max(worst, ModeEnergy(to, y1, y2) / ModeEnergy(from, y1, y2));
                }
                // Decays around the boundary 1 / worst: the quick test
                // answers as the sweep does where the sweep is clear of it.
                for (double decay : {StretchEnergyDecay(from, 32), 1.0, 0.5, 0.999 / worst, 1.001 / worst})
                    if (std::fabs(decay * worst - 1.0) > 1e-4)
                        EXPECT_EQ(SwitchCannotRaise(from, to, decay), decay * worst <= 1.0)
                            << "decay " << decay;

                double y1 = 0.3, y2 = -0.7;
                const double before = ModeEnergy(from, y1, y2);
                for (int32_t n = 0; n < 37; ++n)
                {
                    const double y = from.b1 * y1 + from.b2 * y2;
                    y2 = y1, y1 = y;
                }
                EXPECT_NEAR(ModeEnergy(from, y1, y2) / before, StretchEnergyDecay(from, 37), 1e-9);
            }
}

// The quick test of a whole block's switches gives the same answer on every
// path of the design tables (the AVX2 one four switches at a time, the rest
// one by one) for blocks of every short length and of a whole block's 33
// switches, with calm switches throughout (some given no decay of their
// own: the decay of a whole control step) or one that can raise the energy
// at each place: jumps at full resonance up from low cutoffs with no decay
// to spend, and a switch from real poles with a decay past 1.
TEST(FilterSwitchGuard, TheBlockTestAnswersAlikeOnEveryPath)
{
    struct Switch
    {
        SectionCoefficients from, to;
        double decay; // negative: a whole control step of `from`
    };
    const std::vector<Switch> calm = {
        {Design(0.3f, 0.5f), Design(0.32f, 0.5f), -1.0},
        {Design(0.0f, 1.0f), Design(0.0f, 1.0f), -1.0},
        {Design(0.6f, 0.0f), Design(0.55f, 0.2f), 0.5},
        {Design(0.9f, 0.9f), Design(0.9f, 0.9f), 1.0},
        {Design(0.1f, 0.0f), Design(0.1f, 0.0f), 0.0},
    };
    SectionCoefficients real = Design(0.5f, 0.0f);
    real.b1 = 1.5f, real.b2 = -0.5f; // poles 1 and 0.5
    const std::vector<Switch> raising = {
        {Design(0.0f, 1.0f), Design(0.3f, 1.0f), 1.0},
        {real, Design(0.2f, 0.5f), 1.5},
        {Design(0.02f, 1.0f), Design(0.4f, 1.0f), 1.0},
    };
    std::vector<const LowpassDesignKernels*> tables = {&lowpassDesignPlainKernels, &lowpassDesignVectorKernels};
    if (lowpassDesignAvx2Kernels.switchesCannotRaise != nullptr && CpuOffersAvx2Fma())
        tables.push_back(&lowpassDesignAvx2Kernels);
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 9; ++n)
        counts.push_back(n);
    counts.push_back(33);
    for (int32_t count : counts)
        for (int32_t place = -1; place < count; ++place)
            for (const Switch& odd : raising)
            {
                std::vector<double> fromB1, fromB2, toB1, toB2, decays;
                for (int32_t k = 0; k < count; ++k)
                {
                    const Switch& s = k == place ? odd : calm[static_cast<size_t>(k) % calm.size()];
                    fromB1.push_back(s.from.b1), fromB2.push_back(s.from.b2);
                    toB1.push_back(s.to.b1), toB2.push_back(s.to.b2);
                    decays.push_back(s.decay);
                }
                for (const LowpassDesignKernels* table : tables)
                    EXPECT_EQ(table->switchesCannotRaise(fromB1.data(), fromB2.data(), toB1.data(), toB2.data(),
                                                         decays.data(), count),
                              place < 0)
                        << count << " switches, the raising one at " << place;
            }
}

// A cutoff motion: the modulation entry at control step k.
struct Motion
{
    const char* name;
    std::function<float(int32_t)> offset; // in -1..1, scaled by the depth
};

std::vector<Motion> Motions()
{
    static const std::vector<float> random = []
    {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        std::vector<float> v(4096);
        for (float& x : v)
            x = d(rng);
        return v;
    }();
    return {
        {"alternating", [](int32_t k) { return (k & 1) != 0 ? 1.0f : -1.0f; }},
        {"fast sine", [](int32_t k) { return std::sin(0.7f * static_cast<float>(k)); }},
        {"random steps", [](int32_t k) { return random[static_cast<size_t>(k) % random.size()]; }},
        {"sawtooth of 8 steps", [](int32_t k) { return static_cast<float>(k % 8) / 4.0f - 1.0f; }},
        {"alternating, each held 3 steps", [](int32_t k) { return ((k / 3) & 1) != 0 ? 1.0f : -1.0f; }},
        {"random, each held 2 steps", [](int32_t k) { return random[static_cast<size_t>(k / 2) % random.size()]; }},
    };
}

// Voice-like input: full-scale noise.
std::vector<float> Noise(size_t frames)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(frames);
    for (float& v : x)
        v = d(rng);
    return x;
}

// Runs `filter` over the input in blocks, the cutoff at base plus depth
// times the motion at every control step (or steady at `base` when the
// motion is null), and answers the output.
std::vector<float> RunFilter(TwoPoleLowpass& filter, const std::vector<float>& input, float base, float depth,
                             float resonance, const Motion* motion)
{
    Channels io(1, BLOCK);
    filter.SetSampleRate(44100.0f);
    filter.SetCutoffAndResonance(base, resonance);
    filter.Update();
    filter.SetChannelCount(1);
    filter.SetInput(io[0], 0);
    filter.SetOutput(io[0], 0);
    std::vector<float> modulation(static_cast<size_t>(ModulationTickCount(BLOCK)));
    std::vector<float> output(input.size());
    int32_t step = 0;
    for (size_t done = 0; done < input.size(); done += BLOCK)
    {
        filter.Reset();
        if (motion != nullptr)
        {
            for (size_t k = 0; k < modulation.size(); ++k)
                modulation[k] = depth * motion->offset(step + static_cast<int32_t>(k));
            filter.cutoffModulation = modulation.data();
        }
        step += BLOCK / CONTROL_STEP_FRAMES;
        std::copy(input.begin() + static_cast<long>(done), input.begin() + static_cast<long>(done) + BLOCK,
                  io[0]);
        filter.SetBlockLength(BLOCK);
        {
            platform::RealtimeScope audio;
            filter.Process(0, true);
        }
        std::copy(io[0], io[0] + BLOCK, output.begin() + static_cast<long>(done));
    }
    return output;
}

double Peak(const std::vector<float>& x, size_t first, size_t last)
{
    double peak = 0.0;
    for (size_t i = first; i < last; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return peak;
}

// The largest output peak of steady filters at cutoffs spread over
// base +- depth (clamped to the range).
double SteadyPeak(const std::vector<float>& input, float base, float depth, float resonance)
{
    double peak = 0.0;
    for (int32_t i = 0; i <= 4; ++i)
    {
        const float cutoff = std::clamp(base + depth * (static_cast<float>(i) / 2.0f - 1.0f), 0.0f, 1.0f);
        TwoPoleLowpass steady;
        const std::vector<float> out = RunFilter(steady, input, cutoff, 0.0f, resonance, nullptr);
        peak = std::max(peak, Peak(out, 0, out.size()));
    }
    return peak;
}

// The fault, through the real filter module: a resonant low-pass whose
// cutoff jumps at every control step near its lowest setting grows without
// bound when nothing guards its switches (here by more than a thousand
// times the steady filters' peak within three seconds, and on to infinity).
// With the guard, at every motion, base and depth in the table, the output
// over three seconds stays within 30 dB of the peak of steady filters over the
// range the cutoff moves in (the guard's limit is 30 dB of modal energy;
// measured up to 24 dB), where without the guard it passes a thousand times
// that peak and overflows. Motions that hold each value for a few control
// steps pump too, and the guard must see their jumps among the switches
// that keep a section.
TEST(FilterSwitchGuard, AResonantLowpassJumpingEveryStepStaysBounded)
{
    constexpr size_t FRAMES = 128 * BLOCK;
    const std::vector<float> input = Noise(FRAMES);
    const std::vector<Motion> motions = Motions();
    for (float resonance : {0.9f, 1.0f})
        for (float base : {0.0f, 0.02f, 0.1f, 0.2f, 0.4f})
            for (float depth : {0.05f, 0.1f, 0.3f})
            {
                const double steady = SteadyPeak(input, base, depth, resonance);
                for (const Motion& motion : motions)
                {
                    SCOPED_TRACE(testing::Message()
                                 << motion.name << ", cutoff " << base << " +- " << depth << ", resonance "
                                 << resonance << ", steady peak " << steady);
                    TwoPoleLowpass guarded;
                    const std::vector<float> out = RunFilter(guarded, input, base, depth, resonance, &motion);
                    const double peak = Peak(out, 0, FRAMES);
                    EXPECT_TRUE(std::isfinite(peak));
                    EXPECT_LE(peak, 32.0 * steady) << "ratio " << peak / steady;
                }
            }

    // The corner as first seen, without the guard; and a motion that holds
    // each value for a few steps (the switches between the jumps go from a
    // section to itself) pumps as well.
    for (const Motion* motion : {&motions[1], &motions[4], &motions[5]})
    {
        SCOPED_TRACE(motion->name);
        TwoPoleLowpass unguarded;
        unguarded.guardSwitches = false;
        const std::vector<float> out = RunFilter(unguarded, input, 0.0f, 0.3f, 1.0f, motion);
        const double steady = SteadyPeak(input, 0.0f, 0.3f, 1.0f);
        const bool overflowed = std::any_of(out.begin(), out.end(), [](float v) { return !std::isfinite(v); });
        const double late = Peak(out, FRAMES / 2, FRAMES);
        EXPECT_TRUE(overflowed || late > 1000.0 * steady) << late << " against steady " << steady;
    }
}

// Motions that do not pump (a vibrato of a few hertz at any depth, an
// envelope's sweeps and falls that restart with a jump, small jitter at low
// resonance, every resonance at a steady cutoff) leave the guard untouched
// over the cutoff range up to 0.9: the output bytes, the working section
// and the histories equal those of the low-pass without the guard. (A
// single leap to the top of the range, where the poles turn towards
// Nyquist, can raise the ringing past the limit in one switch, and is
// shortened.)
TEST(FilterSwitchGuard, MotionsThatDoNotPumpKeepTheirBytes)
{
    constexpr size_t FRAMES = 128 * BLOCK;
    const std::vector<float> input = Noise(FRAMES);
    const std::vector<Motion> motions = {
        {"vibrato at 5 Hz", [](int32_t k) { return std::sin(0.0228f * static_cast<float>(k)); }},
        {"vibrato at 0.5 Hz", [](int32_t k) { return std::sin(0.00228f * static_cast<float>(k)); }},
        {"envelope sweeps of 40 ms",
         [](int32_t k) { return std::min(1.0f, static_cast<float>(k % 300) / 55.0f); }},
        {"envelope falls of 300 ms", [](int32_t k) { return 1.0f - static_cast<float>(k % 600) / 300.0f; }},
        {"steady", [](int32_t) { return 0.0f; }},
    };
    struct Case
    {
        float base;
        float depth;
        float resonance;
    };
    std::vector<Case> cases;
    for (float base : {0.0f, 0.1f, 0.4f, 0.6f})
        for (float resonance : {0.0f, 0.5f, 0.9f, 1.0f})
            for (float depth : {0.05f, 0.3f})
                cases.push_back({base, depth, resonance});
    for (const Case& c : cases)
        for (const Motion& motion : motions)
        {
            SCOPED_TRACE(testing::Message() << motion.name << ", cutoff " << c.base << " +- " << c.depth
                                            << ", resonance " << c.resonance);
            TwoPoleLowpass guarded;
            TwoPoleLowpass unguarded;
            unguarded.guardSwitches = false;
            const std::vector<float> a = RunFilter(guarded, input, c.base, c.depth, c.resonance, &motion);
            const std::vector<float> b = RunFilter(unguarded, input, c.base, c.depth, c.resonance, &motion);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * FRAMES), 0);
            EXPECT_EQ(
                std::memcmp(&guarded.coefficients, &unguarded.coefficients, sizeof(SectionCoefficients)), 0);
            EXPECT_EQ(std::memcmp(guarded.state, unguarded.state, sizeof(guarded.state)), 0);
        }

    // Small jitter at every step leaves a filter without resonance untouched.
    for (float base : {0.0f, 0.2f, 0.5f})
        for (const Motion& motion : Motions())
        {
            SCOPED_TRACE(testing::Message() << motion.name << ", cutoff " << base << " +- 0.05, resonance 0");
            TwoPoleLowpass guarded;
            TwoPoleLowpass unguarded;
            unguarded.guardSwitches = false;
            const std::vector<float> a = RunFilter(guarded, input, base, 0.05f, 0.0f, &motion);
            const std::vector<float> b = RunFilter(unguarded, input, base, 0.05f, 0.0f, &motion);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * FRAMES), 0);
        }
}

} // namespace
