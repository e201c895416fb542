// ProcessRange of every multi-pole, character and versatile filter and of
// the equalisers over 1024 frames of 2 and 8 channels. "Vector" is the lane
// path (four float lanes, two double lanes for the phaser and versatile
// filters), "Plain" the per-channel path; the three-band equaliser runs
// plain only. Items are channel frames.
#include "engine/base/VectorPath.h"
#include "engine/dsp/BrindleFilter.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/FourPoleFilter.h"
#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/PhaserFilter.h"
#include "engine/dsp/SixPoleFilter.h"
#include "engine/dsp/VersatileFilter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

namespace
{

constexpr int FRAMES = 1024;

// Builds the filter as its concrete type, because the setters below are called on that type, and
// hands it back as a FilterModule so that Run can treat all classes alike.
template <typename Filter> std::unique_ptr<FilterModule> Make()
{
    auto filter = std::make_unique<Filter>();
    filter->SetSampleRate(44100.0f);
    // The branch has to be `if constexpr`: the one not taken is discarded for that Filter, so a
    // class need not have the setters of the other branch.
    if constexpr (std::is_base_of_v<EqualizerBase, Filter>)
    {
        filter->SetBand(0, 250.0f, 0.8f, 1.41f);
        filter->SetBand(1, 1450.0f, 0.5f, 0.71f);
        filter->SetBand(2, 7500.0f, 1.2f, 1.41f);
    }
    else
    {
        filter->SetCutoffAndResonance(0.55f, 0.5f);
    }
    if constexpr (std::is_same_v<Filter, VersatileFilter>)
    {
        filter->SetShift2(0.2f);
        filter->SetShift3(0.15f);
        filter->SetType2(0.5f, true);
        filter->SetAmount1(1.0f, true);
        filter->SetAmount2(0.6f, true);
        filter->SetAmount3(0.5f, true);
    }
    // Comes after every setter, so the timed loop starts with all the settings above already taken
    // in.
    filter->Update();
    return filter;
}

// Noise in, a separate buffer out, so the signal level stays put however
// often the range runs.
struct Buffers
{
    // Lays out 32 slots of 1024 floats (131072 bytes): slots 0 to 15 hold input, 16 to 31 output.
    // Channel c reads at c * 1024 and writes at (16 + c) * 1024, so channel 7 uses offsets 7168
    // and 23552. At most 16 channels fit. Each slot is 4096 bytes long, so every channel start
    // keeps the 16-byte alignment.
    explicit Buffers(FilterModule& filter, int channels)
        : storage(static_cast<float*>(std::aligned_alloc(16, 2 * 16 * FRAMES * sizeof(float))))
    {
        // The fixed seed gives every row the same noise, so the vector and plain runs of a filter
        // work on equal input.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (int i = 0; i < 16 * FRAMES; ++i)
            storage[i] = dist(rng);
        filter.SetChannelCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            filter.SetInput(storage + c * FRAMES, c);
            filter.SetOutput(storage + (16 + c) * FRAMES, c);
        }
    }
    ~Buffers() { std::free(storage); }

    // Owned here and freed in the destructor. The filter is given raw pointers into it, so it may
    // process only while this object is alive, and a copy of the object would free the block
    // twice.
    float* storage;
};

template <typename Filter> void Run(benchmark::State& state, bool vectorPath)
{
    const int channels = static_cast<int>(state.range(0));
    // Engaged before the filter is made, so the plain path already applies while the filter is
    // designed, not only while it runs.
    std::optional<ScopedPlainPath> plain;
    if (!vectorPath)
        plain.emplace();
    std::unique_ptr<FilterModule> filter = Make<Filter>();
    Buffers buffers(*filter, channels);
    for (auto _ : state)
    {
        // The same 1024 frames are run again in each iteration, with no Reset call in between.
        filter->ProcessRange(0, 0, FRAMES, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * FRAMES);
}

// BENCHMARK registers a function that takes just the state, so this wrapper and Plain fix the path
// flag by name, and the name then tells the rows apart.
template <typename Filter> void Vector(benchmark::State& state)
{
    Run<Filter>(state, true);
}
template <typename Filter> void Plain(benchmark::State& state)
{
    Run<Filter>(state, false);
}

} // namespace

#define FILTER_BENCH(Filter) BENCHMARK(Plain<Filter>)->Arg(2)->Arg(8)
// Registers both paths, taking the plain rows from FILTER_BENCH, for 2 and 8 channels. It expands
// to two statements, the last without its semicolon.
#define VECTOR_FILTER_BENCH(Filter)                                                                                   \
    BENCHMARK(Vector<Filter>)->Arg(2)->Arg(8);                                                                       \
    FILTER_BENCH(Filter)

VECTOR_FILTER_BENCH(FourPoleLowpass);
VECTOR_FILTER_BENCH(FourPoleHighpass);
VECTOR_FILTER_BENCH(FourPoleBandpass);
VECTOR_FILTER_BENCH(FourPoleBandReject);
VECTOR_FILTER_BENCH(VowelFilterA);
VECTOR_FILTER_BENCH(VowelFilterB);
VECTOR_FILTER_BENCH(SixPoleLowpass);
VECTOR_FILTER_BENCH(Eq1Band);
VECTOR_FILTER_BENCH(Eq2Band);
FILTER_BENCH(Eq3Band);
VECTOR_FILTER_BENCH(PhaserFilter);
VECTOR_FILTER_BENCH(BrindleFilter);
VECTOR_FILTER_BENCH(LadderFilter);
VECTOR_FILTER_BENCH(VersatileFilter);
