// The merge of a share buffer into its sum followed by the buffer's clear,
// as two passes (every MixAdd, then every memset, as at the next
// sub-block's start) against one (AddAndClearSource), vector path against
// the forced plain path. One pair of buffers stays in the first-level
// cache, 32 pairs (256 KiB) do not. Items are frames merged.
//
// MergeAndMix: a share merge followed by the last read of the sum, which
// mixes it into an output and clears it, as two passes (AddAndClearSource
// twice) against one over the three buffers (AddPairAndClearSources).
#include "engine/base/MixKernels.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/ProcessingModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

void Merge(benchmark::State& state, bool folded, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const int32_t pairs = static_cast<int32_t>(state.range(1));
    std::vector<float> sums(static_cast<size_t>(pairs) * 1024, 0.0f);
    std::vector<float> shares(static_cast<size_t>(pairs) * 1024, 0.0f);
    for (size_t i = 0; i < shares.size(); ++i)
        shares[i] = 0.001f * static_cast<float>(i % 97);
    for (auto _ : state)
    {
        if (folded)
        {
            for (int32_t p = 0; p < pairs; ++p)
                AddAndClearSource(sums.data() + static_cast<size_t>(p) * 1024,
                                  shares.data() + static_cast<size_t>(p) * 1024, frames);
        }
        else
        {
            // The engine's order before the fold: every merge of the
            // sub-block, then (at the next one's start) every clear.
            for (int32_t p = 0; p < pairs; ++p)
                MixAdd(sums.data() + static_cast<size_t>(p) * 1024,
                       shares.data() + static_cast<size_t>(p) * 1024, frames);
            for (int32_t p = 0; p < pairs; ++p)
                std::memset(shares.data() + static_cast<size_t>(p) * 1024, 0,
                            static_cast<size_t>(frames) * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * pairs);
}

void MergeAndMix(benchmark::State& state, bool paired, bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const int32_t pairs = static_cast<int32_t>(state.range(1));
    const size_t size = static_cast<size_t>(pairs) * 1024;
    std::vector<float> outputs(size, 0.0f), sums(size, 0.0f), shares(size, 0.0f);
    for (auto _ : state)
    {
        for (int32_t p = 0; p < pairs; ++p)
        {
            float* sum = sums.data() + static_cast<size_t>(p) * 1024;
            float* share = shares.data() + static_cast<size_t>(p) * 1024;
            float* output = outputs.data() + static_cast<size_t>(p) * 1024;
            if (paired)
                AddPairAndClearSources(output, sum, share, frames);
            else
            {
                AddAndClearSource(sum, share, frames);
                AddAndClearSource(output, sum, frames);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * pairs);
}

void Shapes(benchmark::internal::Benchmark* b)
{
    for (int64_t pairs : {1, 32})
        for (int64_t frames : {64, 256, 1024})
            b->Args({frames, pairs});
}

BENCHMARK_CAPTURE(Merge, TwoPassesVector, false, true)->Apply(Shapes);
BENCHMARK_CAPTURE(Merge, OnePassVector, true, true)->Apply(Shapes);
BENCHMARK_CAPTURE(Merge, TwoPassesPlain, false, false)->Apply(Shapes);
BENCHMARK_CAPTURE(Merge, OnePassPlain, true, false)->Apply(Shapes);
BENCHMARK_CAPTURE(MergeAndMix, TwoPassesVector, false, true)->Apply(Shapes);
BENCHMARK_CAPTURE(MergeAndMix, OnePassVector, true, true)->Apply(Shapes);

} // namespace
