// The modulators' apply routines on one target of 1024 samples (the
// signal rendered once per sub-block, so the routine's own body is
// measured), and the AHDSR envelope's Render over 1024 samples in its
// attack, decay and release: the vector path against the forced plain path;
// the sine LFO's Render over 1024 samples by block steps (both paths) and
// by the per-sample recursion, and in its fade-in; the envelope-powers,
// sine-steps and controller-steps bodies on their own. Items are samples.
#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/SineLfo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace
{

constexpr int32_t SAMPLES = 1024;

enum class Routine
{
    MULTIPLY,
    SCREEN,
    ADD,
    EXPONENTIAL,
};

void Apply(benchmark::State& state, Routine routine, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    auto* area = static_cast<float*>(std::aligned_alloc(16, DspModuleBase::MODULATION_AREA_BYTES));
    auto* target = static_cast<float*>(std::aligned_alloc(16, SAMPLES * sizeof(float)));
    SineLfo lfo;
    lfo.SetBufferBase(area);
    lfo.slotIndex = 0;
    lfo.SetSampleRate(44100.0f);
    lfo.SetFrequency(5.0f);
    lfo.SetFadeIn(0.0f);
    lfo.Trigger();
    for (int32_t i = 0; i < SAMPLES; ++i)
        target[i] = 0.5f;
    for (auto _ : state)
    {
        switch (routine)
        {
        case Routine::MULTIPLY:
            lfo.ApplyMultiply(0, 0, 0.7f, target, SAMPLES, true);
            break;
        case Routine::SCREEN:
            lfo.ApplyScreen(0, 0, 0.7f, target, SAMPLES, 1, false, false);
            break;
        case Routine::ADD:
            lfo.ApplyAdd(0, 0, 0.7f, target, SAMPLES, 1, true);
            break;
        case Routine::EXPONENTIAL:
            lfo.ApplyExponential(0, 0, 0.7f, target, SAMPLES, true);
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    std::free(target);
    std::free(area);
}

BENCHMARK_CAPTURE(Apply, MultiplyVector, Routine::MULTIPLY, true);
BENCHMARK_CAPTURE(Apply, MultiplyPlain, Routine::MULTIPLY, false);
BENCHMARK_CAPTURE(Apply, ScreenVector, Routine::SCREEN, true);
BENCHMARK_CAPTURE(Apply, ScreenPlain, Routine::SCREEN, false);
BENCHMARK_CAPTURE(Apply, AddVector, Routine::ADD, true);
BENCHMARK_CAPTURE(Apply, AddPlain, Routine::ADD, false);
BENCHMARK_CAPTURE(Apply, ExponentialVector, Routine::EXPONENTIAL, true);
BENCHMARK_CAPTURE(Apply, ExponentialPlain, Routine::EXPONENTIAL, false);

// An AHDSR with long segments at 44.1 kHz, restarted whenever it has run
// through its attack, decay and release; `powers`: the power steps after
// the attack (off: the single-precision chain).
void AhdsrRender(benchmark::State& state, bool vector, bool powers)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    SetEnvelopePowerStepsEnabled(powers);
    auto* out = static_cast<float*>(std::aligned_alloc(16, SAMPLES * sizeof(float)));
    AhdsrEnvelope envelope;
    envelope.SetSampleRate(44100.0f);
    envelope.ApplySettings(0.4f, -0.3f, 200.0f, 0.0f, 300.0f, 400.0f);
    envelope.Trigger();
    int32_t blocks = 0;
    for (auto _ : state)
    {
        envelope.Render(out, SAMPLES);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
        if (++blocks == 24)
            envelope.Release(17);
        if (blocks == 48)
        {
            envelope.Trigger();
            blocks = 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    std::free(out);
    SetEnvelopePowerStepsEnabled(true);
}

// The envelope-powers body of this processor (EnvelopePowersKernel) over
// 1024 samples of one segment: a decay onto a sustain level (every
// operation), a release (no offset to add), a hold at a factor of 1.
void EnvelopePowersRun(benchmark::State& state, double m, float scale, float offset)
{
    const EnvelopePowersBody body = EnvelopePowersKernel();
    std::vector<float> out(SAMPLES);
    EnvelopePowerMemo memo;
    for (auto _ : state)
    {
        double y = 0.9;
        uint32_t phase = 0;
        benchmark::DoNotOptimize(body(out.data(), SAMPLES, y, m, scale, offset, phase, 1000, &memo));
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

BENCHMARK_CAPTURE(EnvelopePowersRun, Decay, 0.9999, 0.6f, 0.4f);
BENCHMARK_CAPTURE(EnvelopePowersRun, Release, 0.9999, 0.6f, 0.0f);
BENCHMARK_CAPTURE(EnvelopePowersRun, Hold, 1.0, 1.0f, 0.0f);

BENCHMARK_CAPTURE(AhdsrRender, Vector, true, true);
BENCHMARK_CAPTURE(AhdsrRender, VectorChain, true, false);
BENCHMARK_CAPTURE(AhdsrRender, Plain, false, true);

// A controller with a 20 ms smoother whose value moves every block (a ramp
// across each block), in the block form or the per-sample recursion.
void ControllerRender(benchmark::State& state, bool blockSteps, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    SetControllerBlockStepsEnabled(blockSteps);
    std::vector<float> out(SAMPLES);
    ControllerModulator controller;
    controller.SetSampleRate(44100.0f);
    controller.ApplySettings(false, 20.0f);
    controller.Trigger();
    int32_t blocks = 0;
    for (auto _ : state)
    {
        controller.target = (++blocks & 1) != 0 ? 0.8f : 0.3f;
        controller.Render(out.data(), SAMPLES);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    SetControllerBlockStepsEnabled(true);
}

BENCHMARK_CAPTURE(ControllerRender, BlockVector, true, true);
BENCHMARK_CAPTURE(ControllerRender, BlockPlain, true, false);
BENCHMARK_CAPTURE(ControllerRender, Recursion, false, true);

// A 5 Hz sine LFO with the default smoothing, its fade-in over.
void SineLfoRender(benchmark::State& state, bool steps, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    SetSineLfoBlockStepsEnabled(steps);
    auto* out = static_cast<float*>(std::aligned_alloc(16, SAMPLES * sizeof(float)));
    SineLfo lfo;
    lfo.SetSampleRate(44100.0f);
    lfo.SetFrequency(5.0f);
    lfo.Trigger();
    for (auto _ : state)
    {
        lfo.Render(out, SAMPLES);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    std::free(out);
    SetSineLfoBlockStepsEnabled(true);
}

BENCHMARK_CAPTURE(SineLfoRender, StepsVector, true, true);
BENCHMARK_CAPTURE(SineLfoRender, StepsPlain, true, false);
BENCHMARK_CAPTURE(SineLfoRender, Recursion, false, true);

// A 5 Hz sine LFO in its two-second fade-in (started again every 64
// blocks, before the fade ends), by block steps on the selected path.
void SineLfoFadingRender(benchmark::State& state)
{
    auto* out = static_cast<float*>(std::aligned_alloc(16, SAMPLES * sizeof(float)));
    SineLfo lfo;
    lfo.SetSampleRate(44100.0f);
    lfo.SetFrequency(5.0f);
    lfo.SetFadeIn(2000.0f);
    lfo.Trigger();
    int32_t blocks = 0;
    for (auto _ : state)
    {
        if ((++blocks & 63) == 0)
            lfo.Trigger();
        lfo.Render(out, SAMPLES);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    std::free(out);
}

BENCHMARK(SineLfoFadingRender);

// The sine-steps and controller-steps bodies on their own over 1024
// samples: the four-wide table's and the AVX twin (when the processor has
// it), from a moving state.
enum class Body
{
    SSE2,
    AVX,
};

void SineStepsBodyRun(benchmark::State& state, Body which)
{
    const SineStepsBody body = which == Body::AVX ? modulatorSineStepsAvx : modulatorVectorKernels.sineSteps;
    if (body == nullptr || (which == Body::AVX && !CpuOffersAvx()))
    {
        state.SkipWithError("no such body on this processor");
        return;
    }
    auto* out = static_cast<float*>(std::aligned_alloc(16, SAMPLES * sizeof(float)));
    SineLfo lfo;
    lfo.SetSampleRate(44100.0f);
    lfo.SetFrequency(5.0f);
    lfo.Trigger();
    lfo.Render(out, SAMPLES);
    double x[3] = {0.0, 1.0, 0.0};
    for (auto _ : state)
    {
        body(out, SAMPLES / SineLfoSteps::SAMPLES, x, lfo.steps, nullptr, 0.7f);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
    std::free(out);
}

BENCHMARK_CAPTURE(SineStepsBodyRun, Sse2, Body::SSE2);
BENCHMARK_CAPTURE(SineStepsBodyRun, Avx, Body::AVX);

void ControllerStepsBodyRun(benchmark::State& state, Body which)
{
    const ControllerStepsBody body =
        which == Body::AVX ? modulatorControllerStepsAvx : modulatorVectorKernels.controllerSteps;
    if (body == nullptr || (which == Body::AVX && !CpuOffersAvx()))
    {
        state.SkipWithError("no such body on this processor");
        return;
    }
    std::vector<float> out(SAMPLES);
    ControllerSteps steps;
    DesignControllerSteps(steps, 0.001f, 1e-28f);
    int32_t blocks = 0;
    for (auto _ : state)
    {
        double y = 0.3;
        const double ramp = (++blocks & 1) != 0 ? 0.3 : 0.8;
        body(out.data(), SAMPLES / ControllerSteps::SAMPLES, y, ramp, 1e-4, steps, -1.0f);
        benchmark::DoNotOptimize(out[SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

BENCHMARK_CAPTURE(ControllerStepsBodyRun, Sse2, Body::SSE2);
BENCHMARK_CAPTURE(ControllerStepsBodyRun, Avx, Body::AVX);

} // namespace
