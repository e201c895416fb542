// The integer-ratio resampler's kernels over host block sizes: frames of
// input converted per second, for the pairs the engine host uses most.

#include "dsp/src/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void Convert(benchmark::State& state, int32_t in, int32_t out)
{
    // Rounding down to a multiple of 12 makes the count divisible by each `in` used here (1, 2, 3
    // and 4), so the output length below is exact: a range of 1024 gives 1020 frames, which 3:4
    // turns into 1020 / 3 * 4 = 1360.
    const auto frames = static_cast<int32_t>(state.range(0)) / 12 * 12;
    std::vector<float> source(static_cast<size_t>(frames));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin(0.01f * static_cast<float>(i));
    std::vector<float> destination(static_cast<size_t>(frames / in * out));
    Resampler resampler(1);
    resampler.Configure(in, out, true);
    for (auto _ : state)
    {
        resampler.Run(0, source.data(), destination.data(), frames);
        benchmark::DoNotOptimize(destination.data());
    }
    // Counts the rounded input frames, not the requested range: the smallest size, 16, is credited
    // as 12 frames per pass.
    state.SetItemsProcessed(state.iterations() * frames);
}

void TwoToOne(benchmark::State& state)
{
    Convert(state, 2, 1);
}
void OneToTwo(benchmark::State& state)
{
    Convert(state, 1, 2);
}
void ThreeToFour(benchmark::State& state)
{
    Convert(state, 3, 4);
}
void FourToThree(benchmark::State& state)
{
    Convert(state, 4, 3);
}
} // namespace

BENCHMARK(TwoToOne)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(OneToTwo)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(ThreeToFour)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(FourToThree)->RangeMultiplier(4)->Range(16, 4096);
