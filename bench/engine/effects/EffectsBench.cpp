// The block bodies of the dynamics and distortion effects, the gainer and
// the surround panner on a stereo signal, vector against plain: each
// benchmark runs Process over blocks of 64 and 1024 frames (inputs and
// outputs apart, the inputs unchanged); items are frames, so
// items_per_second is the frame rate the effect sustains on one core. The
// panner's pair-gain kernel is also measured alone.
#include "engine/base/VectorPath.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/CurveKernels.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/GainerEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/PannerKernels.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/SurroundPannerEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

namespace
{

// Times whole effects and single kernels on the same kind of stereo noise. For an effect, a shared
// runner builds it on fresh buffers, applies the settings from a small callback, connects the
// channels, and then calls Process repeatedly. The curve and pair-gain benchmarks go round the
// effect classes and call a kernel table directly, picking the vector or plain table by template
// argument instead of forcing the plain path. The registrations at the end join each template
// instance with its readable name and, for the effects, the block lengths.
constexpr int CHANNELS = 2;

// Owns the effect's working area and the signal through raw pointers, so it must not be copied:
// both copies would free the same memory.
struct Storage
{
    Storage()
        : area(static_cast<float*>(std::aligned_alloc(16, ProcessingModule::PROCESSING_AREA_BYTES))),
          signal(static_cast<float*>(std::aligned_alloc(16, 4 * CHANNELS * 1024 * sizeof(float))))
    {
        // aligned_alloc returns uninitialised memory, so the area is cleared before an effect sees
        // it. The division by 4 turns bytes into floats.
        std::fill(area, area + ProcessingModule::PROCESSING_AREA_BYTES / 4, 0.0f);
        std::mt19937 rng(5);
        // The swell restarts for each channel: its level is 0.05 at frame 0, peaks near 1.55
        // around frame 524 and is back at about 0.16 by frame 1023. A block of 64 frames therefore
        // stays in the quiet start, below about 0.34.
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        // Music-like levels: noise under a slow swell from quiet to loud.
        for (int i = 0; i < 2 * CHANNELS * 1024; ++i)
            signal[i] =
                dist(rng) * (0.05f + 1.5f * std::fabs(std::sin(0.003f * static_cast<float>(i % 1024))));
    }
    ~Storage()
    {
        std::free(area);
        std::free(signal);
    }
    // Inputs come first and outputs after them: In(1) starts at float 1024, Out(0) at 2048. As
    // they don't overlap, every pass reads the same input.
    float* In(int c) { return signal + c * 1024; }
    float* Out(int c) { return signal + (CHANNELS + c) * 1024; }

    float* area;
    float* signal;
};

// Runs one effect type; `configure` receives the effect and applies its settings. The block length
// comes from the benchmark's argument, so each registration must supply one.
template <typename Effect, typename Configure>
void RunEffect(benchmark::State& state, bool vector, Configure configure)
{
    // Declared first so that the plain path is already forced when the effect is built and
    // configured, and lasts until after it is destroyed.
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    // Must be declared before the effect: locals are destroyed in reverse order, so the buffers
    // outlive the object that was given pointers to them.
    Storage storage;
    auto fx = std::make_unique<Effect>();
    fx->SetBufferBase(storage.area);
    fx->SetSampleRate(44100.0f);
    fx->Update();
    configure(*fx);
    fx->SetChannelCount(CHANNELS);
    for (int c = 0; c < CHANNELS; ++c)
    {
        fx->SetInput(storage.In(c), c);
        fx->SetOutput(storage.Out(c), c);
    }
    // Comes after the settings, so that the timed loop measures the steady state and not the ramps
    // towards the new values.
    fx->SettleRamps();
    const auto frames = static_cast<int32_t>(state.range(0));
    fx->SetBlockLength(frames);
    for (auto _ : state)
    {
        // The input repeats, but the effect's own state runs on from pass to pass.
        fx->Process(0, true);
        benchmark::ClobberMemory();
    }
    // Frames are counted once, not per channel: a stereo block of 1024 is 1024 items.
    state.SetItemsProcessed(state.iterations() * frames);
}

// Sets the model alone, leaving the other parameters at their defaults, so the three compressor
// benchmarks differ in nothing else.
CompressorParams Compressor(int model)
{
    CompressorParams p;
    p.model = model;
    return p;
}

// Both types get the same drive and damping, so their times can be set side by side.
DistortionParams Distortion(int type)
{
    DistortionParams p;
    p.type = type;
    p.drive = 0.7f;
    p.damping = 0.3f;
    return p;
}

template <bool VECTOR> void Limiter(benchmark::State& state)
{
    RunEffect<LimiterEffect>(state, VECTOR, [](LimiterEffect& fx) { fx.ApplySettings(LimiterParams{2.0f}); });
}

// The model is a template argument, so the lambda can use it without a capture, and each model
// becomes a benchmark function of its own.
template <bool VECTOR, int MODEL> void Compress(benchmark::State& state)
{
    RunEffect<CompressorEffect>(state, VECTOR,
                                [](CompressorEffect& fx) { fx.ApplySettings(Compressor(MODEL)); });
}

template <bool VECTOR, int TYPE> void Distort(benchmark::State& state)
{
    RunEffect<DistortionEffect>(state, VECTOR,
                                [](DistortionEffect& fx) { fx.ApplySettings(Distortion(TYPE)); });
}

template <bool VECTOR> void Shaper(benchmark::State& state)
{
    RunEffect<ShaperEffect>(state, VECTOR, [](ShaperEffect& fx) { fx.ApplySettings(ShaperParams{0.3f}); });
}

// The distortion curves alone, without the filters: one channel of 1024
// frames through the kernel.
template <bool VECTOR, int TYPE> void Curve(benchmark::State& state)
{
    Storage storage;
    // The table is chosen by hand, so no forced plain path is needed here.
    const CurveKernels& kernels = VECTOR ? curveVectorKernels : curvePlainKernels;
    // Both curves are prepared before the loop, at the same 0.7 drive as the full distortion
    // benchmark; only the one selected by TYPE is run.
    const TubeCurve tube = TubeCurve::For(0.7f);
    const TransistorCurve transistor = TransistorCurve::For(0.7f);
    for (auto _ : state)
    {
        // TYPE is a compile-time constant, so the test costs nothing in the loop. Any value other
        // than 0 selects the transistor curve.
        if (TYPE == 0)
            kernels.tube(storage.In(0), storage.Out(0), 1024, tube);
        else
            kernels.transistor(storage.In(0), storage.Out(0), 1024, transistor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

// The gainer settled at 0.5: its constant-gain loop, then the output stage.
template <bool VECTOR> void Gainer(benchmark::State& state)
{
    RunEffect<GainerEffect>(state, VECTOR, [](GainerEffect& fx) { fx.ApplySettings(GainerParams{0.5f}); });
}

// Two sources between two speakers ("2.0"), no delays, no air: the pair
// gains of four pairs.
template <bool VECTOR> void Panner(benchmark::State& state)
{
    RunEffect<SurroundPannerEffect>(state, VECTOR,
                                    [](SurroundPannerEffect& fx)
                                    {
                                        SurroundPannerParams p;
                                        // Two speakers and two sources give 2 * 2 = 4 pairs. Air
                                        // absorption is switched off so that the pair gains
                                        // dominate the time.
                                        p.speakers.LoadLayout(1);
                                        p.sources.count = 2;
                                        p.sources.speakers[0] = {0.3f, 0.2f, 2};
                                        p.sources.speakers[1] = {0.7f, 0.2f, 3};
                                        p.useAirAbsorption = false;
                                        fx.SetParameters(p, false);
                                    });
}

// One pair through the gain kernel alone, 1024 frames: a settled gain and
// one that still glides (a new target every pass).
template <bool VECTOR, bool MOVING> void PairGain(benchmark::State& state)
{
    Storage storage;
    const PannerKernels& kernels = VECTOR ? pannerVectorKernels : pannerPlainKernels;
    float gain = 0.5f;
    float target = 0.5f;
    // Runs four-frame steps until a call returns the very gain it was given, which marks the
    // settled state. The call in the condition only tests; the one in the body repeats it and
    // keeps the result.
    while (kernels.applyPairGain(storage.Out(0), storage.In(0), gain, target, 4, true) != gain)
        gain = kernels.applyPairGain(storage.Out(0), storage.In(0), gain, target, 4, true);
    for (auto _ : state)
    {
        // The target alternates 0.75, 0.25, 0.75 and so on, while the gain goes back to 0.5. Each
        // pass thus starts 0.25 away from its target; without the reset the glide would start from
        // wherever the last pass ended.
        if (MOVING)
        {
            target = target > 0.5f ? 0.25f : 0.75f;
            gain = 0.5f;
        }
        gain = kernels.applyPairGain(storage.Out(0), storage.In(0), gain, target, 1024, true);
        benchmark::ClobberMemory();
    }
    // Uses the final gain so that the compiler can't discard the value as unused.
    benchmark::DoNotOptimize(gain);
    state.SetItemsProcessed(state.iterations() * 1024);
}

// No Arg here: the kernel benchmarks always run 1024 frames and never read the range.
BENCHMARK_TEMPLATE(Curve, true, 0)->Name("TubeCurve/Vector");
BENCHMARK_TEMPLATE(Curve, false, 0)->Name("TubeCurve/Plain");
BENCHMARK_TEMPLATE(Curve, true, 1)->Name("TransistorCurve/Vector");
BENCHMARK_TEMPLATE(Curve, false, 1)->Name("TransistorCurve/Plain");
BENCHMARK_TEMPLATE(Limiter, true)->Name("Limiter/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Limiter, false)->Name("Limiter/Plain")->Arg(64)->Arg(1024);
// The names are written by hand and nothing checks them against the template arguments, so change
// both together. Models 0, 1 and 2 are Classic, Enhanced and Pro.
BENCHMARK_TEMPLATE(Compress, true, 0)->Name("CompressorClassic/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Compress, false, 0)->Name("CompressorClassic/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Compress, true, 1)->Name("CompressorEnhanced/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Compress, false, 1)->Name("CompressorEnhanced/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Compress, true, 2)->Name("CompressorPro/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Compress, false, 2)->Name("CompressorPro/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Distort, true, 0)->Name("DistortionTube/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Distort, false, 0)->Name("DistortionTube/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Distort, true, 1)->Name("DistortionTransistor/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Distort, false, 1)->Name("DistortionTransistor/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Shaper, true)->Name("Shaper/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Shaper, false)->Name("Shaper/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Gainer, true)->Name("Gainer/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Gainer, false)->Name("Gainer/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Panner, true)->Name("PannerPairs/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Panner, false)->Name("PannerPairs/Plain")->Arg(64)->Arg(1024);
// The second argument is MOVING: false keeps the target at 0.5, true changes it on every pass.
BENCHMARK_TEMPLATE(PairGain, true, false)->Name("PairGainSettled/Vector");
BENCHMARK_TEMPLATE(PairGain, false, false)->Name("PairGainSettled/Plain");
BENCHMARK_TEMPLATE(PairGain, true, true)->Name("PairGainGliding/Vector");
BENCHMARK_TEMPLATE(PairGain, false, true)->Name("PairGainGliding/Plain");

} // namespace
