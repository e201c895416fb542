// Outputs per second of the tone machine's and the slice machine's drivers,
// one channel of a sample in each storage format, 1024 outputs per call, on
// the plain and on the vector path.
//
// Names read machine/format/driver/path/ratio, for example
// toneMachine/Int24/constant/Vector/1.5. The unity driver runs at ratio 1;
// the constant and modulated drivers at 1 and at 1.5 (modulated: factors
// between 0.8 and 1.2 times the ratio). Tone machine: grains every 100
// outputs (440 Hz at 44.1 kHz), smooth 0.7, speed factor 0.7, marks every
// 10 ms. Slice machine: slices of 100 ms, default fades (32 and 600 frames),
// speed 1.3. Sources restart when they reach the end of the 10-second
// sample.

#include "bench/engine/playmodes/DriverMatrix.h"
#include "engine/base/VectorPath.h"
#include "engine/model/Zone.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/ToneMachineSource.h"
#include "engine/samples/MarkList.h"
#include "engine/samples/SampleChannelRecord.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr int32_t FRAMES = benchdrivers::MATERIAL_FRAMES;
constexpr int32_t BLOCK = benchdrivers::MATERIAL_BLOCK;
constexpr float RATE = 44100.0f;

// The shared test signal with the slice machine's zone: slices every 100 ms.
template <class F> struct Material : benchdrivers::DriverMaterial<F>
{
    Zone zone;

    Material()
    {
        std::vector<SliceList::Entry> slices;
        for (int32_t k = 0; k < FRAMES; k += 4410)
            slices.push_back({k, 0});
        zone.slices.Assign(slices);
    }
};

template <class F> Material<F>& Shared()
{
    static Material<F> material;
    return material;
}

using benchdrivers::Driver;

template <class F>
void Drive(ToneMachineSource& source, Driver driver, float ratio, float* out, int32_t& remaining)
{
    const Material<F>& m = Shared<F>();
    if (driver == Driver::UNITY)
        source.RenderToneMachineUnity<F>(0, m.record, out, remaining);
    else if (driver == Driver::CONSTANT)
        source.RenderToneMachineConstant<F>(0, m.record, out, ratio, remaining);
    else
        source.RenderToneMachineModulated<F>(0, m.record, out, m.pitch.data(), ratio, remaining);
}

template <class F>
void Drive(SliceMachineSource& source, Driver driver, float ratio, float* out, int32_t& remaining)
{
    const Material<F>& m = Shared<F>();
    if (driver == Driver::UNITY)
        source.RenderSliceMachineUnity<F>(0, m.record, out, remaining);
    else if (driver == Driver::CONSTANT)
        source.RenderSliceMachineConstant<F>(0, m.record, out, ratio, remaining);
    else
        source.RenderSliceMachineModulated<F>(0, m.record, out, m.pitch.data(), ratio, remaining);
}

template <class F> void RunTone(benchmark::State& state, Driver driver, float ratio, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    auto scratch = std::make_unique<PlaybackScratch>();
    auto source = std::make_unique<ToneMachineSource>();
    source->identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 1, 0);
    source->SetSampleRate(RATE);
    source->AttachScratch(*scratch);
    source->segmentList = &Shared<F>().marks;
    source->SetRateFactor(0.7);
    source->SetSmooth(0.7f);
    source->grainPeriod = 100;
    source->Start(0.0);
    std::vector<float> out(BLOCK + 1);
    float* dst = out.data() + 1; // as a voice buffer may be: not 16-byte aligned
    for (auto _ : state)
    {
        source->CommitBlock();
        int32_t remaining = BLOCK;
        Drive<F>(*source, driver, ratio, dst, remaining);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        if (source->ended)
            source->Start(0.0);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

template <class F> void RunSlices(benchmark::State& state, Driver driver, float ratio, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    auto source = std::make_unique<SliceMachineSource>();
    source->identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 4, 0);
    source->SetRateFactor(1.3);
    StartSliceSource(*source, Shared<F>().zone, 0.0);
    std::vector<float> out(BLOCK + 1);
    float* dst = out.data() + 1;
    for (auto _ : state)
    {
        int32_t remaining = BLOCK;
        Drive<F>(*source, driver, ratio, dst, remaining);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        if (source->state.finished)
            source->Start(0.0);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

template <class F> void RegisterFormat(const char* formatName)
{
    for (const bool tone : {true, false})
    {
        const std::string prefix = std::string(tone ? "toneMachine/" : "sliceMachine/") + formatName + "/";
        benchdrivers::ForEachDriverCase(
            [&](const std::string& suffix, Driver driver, float ratio, bool vector)
            {
                benchmark::RegisterBenchmark((prefix + suffix).c_str(),
                                             [=](benchmark::State& state)
                                             {
                                                 if (tone)
                                                     RunTone<F>(state, driver, ratio, vector);
                                                 else
                                                     RunSlices<F>(state, driver, ratio, vector);
                                             });
            });
    }
}

[[maybe_unused]] const int registered =
    (RegisterFormat<SampleInt16>("Int16"), RegisterFormat<SampleInt24>("Int24"),
     RegisterFormat<SampleFloat32>("Float32"), 0);
} // namespace
