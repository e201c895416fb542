// MixToOutputs of a stereo module, vector path against the forced plain
// path, with the output gain ramping (a gain change every block) and
// constant. Items are channel frames.
#include "engine/base/VectorPath.h"
#include "engine/dsp/ProcessingModule.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

namespace
{

// Makes ProcessingModule concrete with an empty Process; the benchmark calls MixToOutputs directly
// on an area it filled itself, so no processing cost enters the timing.
class Carrier : public ProcessingModule
{
public:
    void Process(int32_t, bool) noexcept override {}
};

void MixToOutputs(benchmark::State& state, bool vector, bool ramp)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    const int frames = static_cast<int>(state.range(0));
    auto* area = static_cast<float*>(std::aligned_alloc(16, ProcessingModule::PROCESSING_AREA_BYTES));
    auto* out = static_cast<float*>(std::aligned_alloc(16, 2 * 1024 * sizeof(float)));
    // The byte size divided by 4 is the number of floats. The fill repeats every 100 entries, from
    // 0.25 up to about 0.349, so no input is zero or denormal.
    for (int i = 0; i < ProcessingModule::PROCESSING_AREA_BYTES / 4; ++i)
        area[i] = 0.25f + 0.001f * static_cast<float>(i % 100);
    Carrier module;
    module.SetBufferBase(area);
    module.SetChannelCount(2);
    module.SetOutput(out, 0);
    // The second channel starts 1024 floats in, which limits `frames` to 1024, the largest size
    // registered below.
    module.SetOutput(out + 1024, 1);
    module.SetGain(0.5f);
    for (auto _ : state)
    {
        // Set again before every pass so that each one starts alike: from 1.0 towards the target
        // of 0.5 when ramping, or already at 0.5 when constant.
        module.currentGain = ramp ? 1.0f : 0.5f;
        module.MixToOutputs(0, frames, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * frames);
    std::free(out);
    std::free(area);
}

BENCHMARK_CAPTURE(MixToOutputs, RampVector, true, true)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(MixToOutputs, RampPlain, false, true)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(MixToOutputs, ConstantVector, true, false)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(MixToOutputs, ConstantPlain, false, false)->Arg(64)->Arg(256)->Arg(1024);

} // namespace
