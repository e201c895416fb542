// The sine LFO's block steps measured against the oscillator they stand
// for: the same per-sample map (rotation, smoothing, fade-in) iterated in
// extended precision. Rates from the slowest the oscillator runs at to the
// fastest, both kernel tables, calls of every length, and the hand-over
// between the block steps, the recursion and whoever sets the state.

#include "engine/base/MemoryPool.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/SineLfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

constexpr float RATE = 44100.0f;
// The bound of the block steps against the exact oscillator, in units of
// the LFO's depth. For a vibrato of the patch format's largest depth (ten
// octaves, 12,000 cents) it is 0.024 cents; for a tremolo, a gain error
// under 1e-6 of full scale (-120 dB).
constexpr double STEPS_BOUND = 2e-6;

class SineOscillator
{
public:
    SineOscillator(float hz, float fadeMs, float smoothing)
    {
        created = CreateInternalModulator(pool, 1, 0);
        lfo = static_cast<SineLfo*>(created.module);
        lfo->SetSampleRate(RATE);
        lfo->SetFrequency(hz);
        lfo->normalizedRate = NormalizedRateOf(hz);
        lfo->SetFadeIn(fadeMs);
        lfo->SetSmoothing(smoothing);
        lfo->Trigger();
    }
    ~SineOscillator() { DestroyModuleInPool(pool, lfo); }
    SineOscillator(const SineOscillator&) = delete;
    SineOscillator& operator=(const SineOscillator&) = delete;

    SineLfo* operator->() const { return lfo; }

    // `total` samples in calls whose lengths cycle through `calls`.
    std::vector<float> Render(int64_t total, const std::vector<int32_t>& calls)
    {
        std::vector<float> out(static_cast<size_t>(total));
        alignas(16) float block[DspModuleBase::BLOCK_SAMPLES];
        int64_t done = 0;
        size_t k = 0;
        while (done < total)
        {
            const auto n = static_cast<int32_t>(std::min<int64_t>(calls[k++ % calls.size()], total - done));
            lfo->Render(block, n);
            std::copy(block, block + n, out.begin() + done);
            done += n;
        }
        return out;
    }

private:
    MemoryPool pool;
    CreatedModulator created;
    SineLfo* lfo = nullptr;
};

// The exact oscillator: the map of one sample in long double, the fade-in
// as the LFO takes it (a single-precision product per sample until its
// counter ends), from the state the LFO starts in.
std::vector<double> ExactOscillator(const SineLfo& lfo, int64_t total)
{
    const auto k = static_cast<long double>(lfo.rotation);
    const auto a = static_cast<long double>(lfo.smoothing);
    long double s = lfo.sine;
    long double c = lfo.cosine;
    long double y = lfo.smoothed;
    float fadeValue = lfo.fadeValue;
    uint32_t counter = lfo.fadeCounter;
    std::vector<double> out(static_cast<size_t>(total));
    for (int64_t i = 0; i < total; ++i)
    {
        if ((counter & SEGMENT_PHASE_END) == 0)
        {
            fadeValue *= lfo.fadeFactor;
            counter += lfo.fadeStep;
        }
        s = s - k * c;
        c = c + k * s;
        y = y + (s - y) * a;
        out[static_cast<size_t>(i)] = static_cast<double>(static_cast<long double>(fadeValue - 0.3f) * y);
    }
    return out;
}

double PeakDifference(const std::vector<float>& a, const std::vector<double>& b)
{
    double peak = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(a[i]) - b[i]));
    return peak;
}

class BlockStepsSwitch : public testing::Test
{
protected:
    void TearDown() override { SetSineLfoBlockStepsEnabled(true); }
};

struct RateCase
{
    float hz;
    float fadeMs;
    float smoothing;
};

class SineLfoSteps : public BlockStepsSwitch, public testing::WithParamInterface<RateCase>
{
};

// Twenty seconds at rates from the oscillator's lowest to its highest (the
// patch format's vibrato reaches 110 Hz, the rate rule about 213 Hz), with
// and without smoothing and fade-in, in engine blocks and in odd calls.
TEST_P(SineLfoSteps, StayWithinTheBoundOfTheExactOscillator)
{
    const RateCase& rc = GetParam();
    const int64_t total = static_cast<int64_t>(RATE) * 20;
    for (const std::vector<int32_t>& calls :
         {std::vector<int32_t>{1024}, std::vector<int32_t>{1, 15, 16, 17, 31, 100, 256, 1000, 7}})
    {
        SineOscillator lfo(rc.hz, rc.fadeMs, rc.smoothing);
        const std::vector<double> exact = ExactOscillator(*lfo.operator->(), total);
        const std::vector<float> steps = lfo.Render(total, calls);
        EXPECT_LE(PeakDifference(steps, exact), STEPS_BOUND)
            << rc.hz << " Hz, calls of " << calls.size() << " lengths";
        // It is the oscillator and not a quiet signal that matched (the
        // slowest runs a tenth of its cycle).
        const auto [low, high] = std::minmax_element(steps.begin(), steps.end());
        EXPECT_GT(std::max(-*low, *high), 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SineLfoSteps,
                         testing::Values(RateCase{MIN_OSCILLATOR_RATE, 0.0f, 1.0f},
                                         RateCase{0.02f, 0.0f, 0.075f}, RateCase{0.5f, 0.0f, 0.075f},
                                         RateCase{5.0f, 0.0f, 0.075f}, RateCase{8.176f, 2000.0f, 0.075f},
                                         RateCase{20.0f, 0.0f, 1.0f}, RateCase{110.0f, 150.0f, 0.075f},
                                         RateCase{213.0f, 0.0f, 0.075f},
                                         RateCase{MAX_OSCILLATOR_RATE, 0.0f, 1.0f}));

TEST_F(BlockStepsSwitch, TheRecursionDriftsFurtherFromTheExactOscillatorThanTheSteps)
{
    // The single-precision recursion the switch keeps: its own rounding
    // takes it away from the oscillator over a long note (here 110 Hz,
    // ten seconds), by far more than the block steps' bound.
    const int64_t total = static_cast<int64_t>(RATE) * 10;
    SineOscillator steps(110.0f, 0.0f, 0.075f);
    const std::vector<double> exact = ExactOscillator(*steps.operator->(), total);
    const double stepsPeak = PeakDifference(steps.Render(total, {1024}), exact);
    SetSineLfoBlockStepsEnabled(false);
    SineOscillator recursion(110.0f, 0.0f, 0.075f);
    const double recursionPeak = PeakDifference(recursion.Render(total, {1024}), exact);
    EXPECT_LE(stepsPeak, STEPS_BOUND);
    EXPECT_GT(recursionPeak, 10.0 * stepsPeak);
    EXPECT_LT(recursionPeak, 1e-3);
}

TEST_F(BlockStepsSwitch, VectorAndPlainKernelsGiveTheSameBits)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector path on this processor";
    const int64_t total = static_cast<int64_t>(RATE) * 3;
    const std::vector<int32_t> calls{1024, 33, 16, 5, 700};
    for (const float hz : {0.3f, 6.0f, 180.0f})
    {
        SineOscillator vector(hz, 400.0f, 0.075f);
        const std::vector<float> v = vector.Render(total, calls);
        ScopedPlainPath plain;
        SineOscillator scalar(hz, 400.0f, 0.075f);
        const std::vector<float> p = scalar.Render(total, calls);
        EXPECT_EQ(v, p) << hz << " Hz";
    }
}

TEST_F(BlockStepsSwitch, EveryStepsBodyGivesThePlainBodysSamplesAndState)
{
    // The bodies called directly on a real LFO's steps (a fast vibrato so
    // every weight matters), from a state off the unit circle, with fades
    // per sample and one fade, for group counts from none to a block's,
    // out of 16-byte alignment: samples and the moved state to the bit,
    // and nothing written past the groups.
    SineOscillator lfo(97.0f, 0.0f, 0.075f);
    alignas(16) float warm[64];
    lfo->Render(warm, 64);
    const ::SineLfoSteps& steps = lfo->steps;
    std::vector<std::pair<const char*, SineStepsBody>> bodies{{"plain", modulatorPlainKernels.sineSteps}};
    if (CpuOffersVectorPath())
        bodies.emplace_back("sse2", modulatorVectorKernels.sineSteps);
    if (modulatorSineStepsAvx != nullptr && CpuOffersAvx())
        bodies.emplace_back("avx", modulatorSineStepsAvx);
    std::vector<float> fades(64 * ::SineLfoSteps::SAMPLES);
    for (size_t j = 0; j < fades.size(); ++j)
        fades[j] = 0.25f + 0.7f * std::sin(0.013f * static_cast<float>(j));
    for (const int32_t groups : {0, 1, 2, 3, 64})
        for (const bool perSample : {true, false})
        {
            std::vector<float> expected;
            double expectedState[3] = {};
            for (const auto& [name, body] : bodies)
            {
                SCOPED_TRACE(testing::Message() << name << ", " << groups << " groups"
                                                << (perSample ? ", fades per sample" : ", one fade"));
                std::vector<float> out(static_cast<size_t>(groups * ::SineLfoSteps::SAMPLES + 2), -9.0f);
                double state[3] = {0.31, -0.93, 0.12};
                body(out.data() + 1, groups, state, steps, perSample ? fades.data() : nullptr, 0.61f);
                EXPECT_EQ(out.front(), -9.0f);
                EXPECT_EQ(out.back(), -9.0f);
                if (expected.empty())
                {
                    expected = out;
                    std::copy(state, state + 3, expectedState);
                    continue;
                }
                EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
                for (int32_t i = 0; i < 3; ++i)
                    EXPECT_EQ(std::bit_cast<uint64_t>(state[i]), std::bit_cast<uint64_t>(expectedState[i]));
            }
        }
}

TEST_F(BlockStepsSwitch, StateSetFromOutsideIsTakenUpAndTheRecursionContinuesFromTheSteps)
{
    const std::vector<int32_t> calls{1024};
    // A position handed in (as an effect or another voice copy would) is
    // where the steps continue from.
    SineOscillator moved(5.0f, 0.0f, 1.0f);
    ModulatorPosition quarter;
    quarter.position = 0.75; // s = sin(2 pi 0.25) = 1
    moved->SetPosition(quarter);
    std::vector<float> y = moved.Render(64, calls);
    EXPECT_NEAR(y[0], 1.0f, 1e-4f);
    moved->sine = 0.0f; // the fields written directly, as the effects do
    moved->cosine = 1.0f;
    moved->smoothed = 0.0f;
    y = moved.Render(64, calls);
    EXPECT_NEAR(y[0], -moved->rotation, 1e-6f);

    // Switching paths mid-note continues the wave: the recursion starts
    // from the state the steps stored, and the steps from the recursion's.
    const int64_t total = static_cast<int64_t>(RATE);
    SineOscillator reference(7.0f, 300.0f, 0.075f);
    const std::vector<double> exact = ExactOscillator(*reference.operator->(), total * 3);
    SineOscillator switched(7.0f, 300.0f, 0.075f);
    std::vector<float> out = switched.Render(total, calls);
    SetSineLfoBlockStepsEnabled(false);
    const std::vector<float> middle = switched.Render(total, calls);
    SetSineLfoBlockStepsEnabled(true);
    const std::vector<float> last = switched.Render(total, calls);
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), last.begin(), last.end());
    EXPECT_LE(PeakDifference(out, exact), 1e-5);
}

} // namespace
