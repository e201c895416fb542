// The send effects' hot loops, vector against plain: the reverb and the
// chorus through Process on a stereo signal (the input refreshed before
// every call, since the reverb works on its inputs in place), and the
// convolution extension's partitioned convolution with a one-second
// response. Items are frames, so items_per_second is the frame rate one
// instance sustains on one core.
#include "engine/base/VectorPath.h"
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "extensions/convolution/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace
{

// Times two effects through a shared runner and a convolver on its own. The runner wires input and
// output to one work buffer, which it refills from an untouched copy before each Process call. The
// convolver keeps its inputs and outputs apart and needs no refill; it gets its kernel table
// through the constructor, where the runner forces the plain path instead. All signals are noise
// from fixed seeds, so the vector and plain runs work on equal data.
constexpr int CHANNELS = 2;

std::vector<float> Noise(size_t count, uint32_t seed, float level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Memory from aligned_alloc must go back through free; the default deleter of a float[] pointer
// would use delete[], which doesn't match.
struct FreeDeleter
{
    void operator()(float* p) const { std::free(p); }
};
using Floats = std::unique_ptr<float[], FreeDeleter>;

// Returns zeroed memory on a 16-byte boundary. Keep `count` a multiple of 4, so that the size is a
// multiple of the alignment as aligned_alloc expects.
Floats Aligned(size_t count)
{
    auto* p = static_cast<float*>(std::aligned_alloc(16, count * sizeof(float)));
    std::memset(p, 0, count * sizeof(float));
    return Floats(p);
}

template <typename Effect, typename Configure>
void RunSend(benchmark::State& state, bool vector, Configure configure)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    const auto frames = static_cast<int32_t>(state.range(0));
    // The buffers are declared before the effect and so are freed after it, as the effect holds
    // pointers into them.
    Floats area = Aligned(ProcessingModule::PROCESSING_AREA_BYTES / 4);
    Floats in = Aligned(CHANNELS * 1024);
    Floats work = Aligned(CHANNELS * 1024);
    const std::vector<float> source = Noise(CHANNELS * 1024, 5, 0.5f);
    std::memcpy(in.get(), source.data(), source.size() * sizeof(float));
    auto fx = std::make_unique<Effect>();
    fx->SetBufferBase(area.get());
    fx->SetSampleRate(44100.0f);
    configure(*fx);
    fx->SetChannelCount(CHANNELS);
    for (int c = 0; c < CHANNELS; ++c)
    {
        fx->SetInput(work.get() + c * 1024, c);
        fx->SetOutput(work.get() + c * 1024, c);
    }
    fx->SettleRamps();
    fx->SetBlockLength(frames);
    for (auto _ : state)
    {
        // Without this the effect would process its own last output again. The copy is inside the
        // timing and moves all 2048 floats even for 64 frames, so it weighs more per frame in
        // short blocks.
        std::memcpy(work.get(), in.get(), CHANNELS * 1024 * sizeof(float));
        // Set again on each pass, so that every call starts from the active state whatever the
        // last one left behind.
        fx->SetActive(true);
        fx->Process(0, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

template <bool VECTOR> void Reverb(benchmark::State& state)
{
    RunSend<ReverbEffect>(state, VECTOR, [](ReverbEffect& fx) { fx.ApplySettings(ReverbParams{}); });
}

template <bool VECTOR> void Chorus(benchmark::State& state)
{
    RunSend<ChorusEffect>(state, VECTOR, [](ChorusEffect& fx) { fx.ApplySettings(ChorusParams{}, 120.0f); });
}

// A stereo partitioned convolution with a one-second noise response at
// block size range(0), 1024 frames per iteration.
template <bool VECTOR> void Convolution(benchmark::State& state)
{
    // The argument is the convolver's block size, not the frames per pass: 1024 frames are 16
    // blocks of 64, 4 of 256 or 1 of 1024.
    const auto block = static_cast<int32_t>(state.range(0));
    PartitionedConvolver convolver(CHANNELS, block, VECTOR ? spectrumVectorKernels : spectrumPlainKernels);
    // 44100 samples are one second at 44.1 kHz. Each channel has its own seed, so left and right
    // differ.
    std::vector<float> response[CHANNELS] = {Noise(44100, 1, 0.01f), Noise(44100, 2, 0.01f)};
    const float* responses[CHANNELS] = {response[0].data(), response[1].data()};
    // The filter is built and published before the loop, so the timing covers the processing
    // alone.
    convolver.Publish(convolver.BuildFilter(responses, CHANNELS, 44100));
    const std::vector<float> in[CHANNELS] = {Noise(1024, 3, 0.5f), Noise(1024, 4, 0.5f)};
    std::vector<float> out[CHANNELS] = {std::vector<float>(1024), std::vector<float>(1024)};
    const float* inputs[CHANNELS] = {in[0].data(), in[1].data()};
    float* outputs[CHANNELS] = {out[0].data(), out[1].data()};
    for (auto _ : state)
    {
        convolver.Process(inputs, outputs, 1024);
        benchmark::ClobberMemory();
    }
    // Always 1024 frames, so the rates for the three block sizes compare directly.
    state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK_TEMPLATE(Reverb, true)->Name("Reverb/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Reverb, false)->Name("Reverb/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Chorus, true)->Name("Chorus/Vector")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Chorus, false)->Name("Chorus/Plain")->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(Convolution, true)->Name("Convolution1s/Vector")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_TEMPLATE(Convolution, false)->Name("Convolution1s/Plain")->Arg(64)->Arg(256)->Arg(1024);

} // namespace
