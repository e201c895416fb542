// Outputs per second of the grain drivers (time machine on the grid and on
// segments, time machine 2), one channel of a float sample, 1024 outputs
// per call, on the plain and on the vector path.
//
// Names read mode/driver/path/ratio, for example
// timeMachineGrid/constant/Vector/1.5. The unity driver runs at ratio 1; the
// constant and modulated drivers at 1 and at 1.5 (modulated: pitch factors
// between 0.8 and 1.2 times the ratio). Speed factor 0.7, 6 ms grains,
// crossfades over the whole grain; marks every 10 ms. Sources restart when
// they reach the end of the 10-second sample.

#include "bench/engine/playmodes/DriverMatrix.h"
#include "engine/base/VectorPath.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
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
constexpr int32_t BLOCK = benchdrivers::MATERIAL_BLOCK;
constexpr float RATE = 44100.0f;

using Material = benchdrivers::DriverMaterial<SampleFloat32>;

Material& Shared()
{
    static Material material;
    return material;
}

enum class Mode
{
    GRID,
    SEGMENTS,
    MACHINE2,
};

using benchdrivers::Driver;

template <class S> void Prepare(S& source, PlaybackScratch& scratch, int32_t mode)
{
    source.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, mode, 0);
    source.SetSampleRate(RATE);
    source.AttachScratch(scratch);
    source.segmentList = &Shared().marks;
    source.SetRateFactor(0.7);
    source.Start(0.0);
}

template <class S> void Drive(S& source, Driver driver, float ratio, float* out, int32_t& remaining)
{
    const SampleChannelRecord& record = Shared().record;
    const float* pitch = Shared().pitch.data();
    if constexpr (std::is_same_v<S, TimeMachineProcessor>)
    {
        if (driver == Driver::UNITY)
            source.template RenderTimeMachineUnity<SampleFloat32>(0, record, out, remaining);
        else if (driver == Driver::CONSTANT)
            source.template RenderTimeMachineConstant<SampleFloat32>(0, record, out, ratio, remaining);
        else
            source.template RenderTimeMachineModulated<SampleFloat32>(0, record, out, pitch, ratio,
                                                                      remaining);
    }
    else
    {
        if (driver == Driver::UNITY)
            source.template RenderTimeMachine2Unity<SampleFloat32>(0, record, out, remaining);
        else if (driver == Driver::CONSTANT)
            source.template RenderTimeMachine2Constant<SampleFloat32>(0, record, out, ratio, remaining);
        else
            source.template RenderTimeMachine2Modulated<SampleFloat32>(0, record, out, pitch, ratio,
                                                                       remaining);
    }
}

template <class S> void Run(benchmark::State& state, Mode mode, Driver driver, float ratio, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    InitGrainLengthLogs();
    auto scratch = std::make_unique<PlaybackScratch>();
    auto source = std::make_unique<S>();
    Prepare(*source, *scratch, mode == Mode::MACHINE2 ? 5 : 2);
    if constexpr (std::is_same_v<S, TimeMachineProcessor>)
    {
        source->hiQuality = mode == Mode::SEGMENTS ? 1 : 0;
        source->SetGrainLength(6.0f);
    }
    std::vector<float> out(BLOCK + 1);
    float* dst = out.data() + 1; // as a voice buffer may be: not 16-byte aligned
    for (auto _ : state)
    {
        source->CommitBlock();
        int32_t remaining = BLOCK;
        Drive(*source, driver, ratio, dst, remaining);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        if (source->ended)
            source->Start(0.0);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void Register()
{
    struct ModeInfo
    {
        Mode mode;
        const char* name;
    };
    for (const ModeInfo m :
         {ModeInfo{Mode::GRID, "timeMachineGrid"}, ModeInfo{Mode::SEGMENTS, "timeMachineSegments"},
          ModeInfo{Mode::MACHINE2, "timeMachine2"}})
    {
        const Mode mode = m.mode;
        benchdrivers::ForEachDriverCase(
            [&](const std::string& suffix, Driver driver, float ratio, bool vector)
            {
                benchmark::RegisterBenchmark((std::string(m.name) + "/" + suffix).c_str(),
                                             [=](benchmark::State& state)
                                             {
                                                 if (mode == Mode::MACHINE2)
                                                     Run<TimeMachine2Source>(state, mode, driver, ratio, vector);
                                                 else
                                                     Run<TimeMachineProcessor>(state, mode, driver, ratio, vector);
                                             });
            });
    }
}

[[maybe_unused]] const int registered = (Register(), 0);
} // namespace
