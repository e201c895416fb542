// A cutoff-modulated two-pole low-pass on one channel, block by block as a
// voice runs it: 1024-frame blocks whose control grid lies 24 frames off the
// block start (a voice that started mid-block), so each block plans a first
// stretch without an update, 31 whole control steps and a last partial one.
// "Moving": the modulation array sweeps (every control step its own
// design); "Resting": it holds one value (a modulation envelope sustaining),
// so every step asks for the settings the working section was designed for.
// Items are frames.
#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/ControlRate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

void ModulatedLowpass(benchmark::State& state, bool moving)
{
    constexpr int32_t FRAMES = 1024;
    std::vector<float> io(FRAMES);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& x : io)
        x = dist(rng);
    TwoPoleLowpass filter;
    filter.SetSampleRate(44100.0f);
    filter.SetCutoffAndResonance(0.5f, 0.3f);
    filter.Update();
    filter.SetChannelCount(1);
    filter.SetInput(io.data(), 0);
    filter.SetOutput(io.data(), 0);
    // Off the control grid by 24 frames from here on.
    filter.SetBlockLength(1000);
    filter.Process(0, true);
    // The sweep made before timing: 64 blocks of entries, taken in turn,
    // two whole periods over them (no jump where the turn starts again).
    constexpr int64_t SWEPT = 64;
    const size_t ticks = static_cast<size_t>(ModulationTickCount(FRAMES));
    std::vector<float> modulation(ticks * SWEPT, -0.1f);
    const double step = 2.0 * 2.0 * 3.141592653589793 / static_cast<double>(modulation.size());
    if (moving)
        for (size_t k = 0; k < modulation.size(); ++k)
            modulation[k] = -0.2f + 0.1f * static_cast<float>(std::sin(step * static_cast<double>(k)));
    int64_t block = 0;
    for (auto _ : state)
    {
        filter.Reset();
        filter.cutoffModulation = modulation.data() + static_cast<size_t>(block % SWEPT) * ticks;
        filter.SetBlockLength(FRAMES);
        filter.Process(0, true);
        benchmark::ClobberMemory();
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
}

BENCHMARK_CAPTURE(ModulatedLowpass, Moving, true);
BENCHMARK_CAPTURE(ModulatedLowpass, Resting, false);

} // namespace
