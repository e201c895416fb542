// Time per 1024-frame call of the voice gain pass (VoiceGainKernels.h) in the
// form a General MIDI voice takes it: a mono signal times a volume
// modulator's mapped gain curve, a fixed pan, the pair mixed into the two
// outputs at level 1 and both sides fed to two sends (reverb and chorus) at
// resting levels. Per frame it reads the signal and the curve and
// read-modify-writes six buffers: eight streams.
//
// What is measured is where those streams lie. In every layout each buffer
// holds one sub-block (1024 floats) and the outputs' two channels, and each
// send's two, are neighbours in one bus, as the engine allocates them. The
// layouts differ in each stream's start modulo 4096 bytes:
//   Aligned    all eight at the same offset, as the engine has them: the
//              voice scratch, the modulators' signal slots, the buses and
//              the send inputs are runs of 4096-byte buffers from
//              page-aligned blocks;
//   Signal/S   the signal S bytes on, the rest at one offset (what
//              staggering the voice scratch alone gives the common General
//              MIDI voice, whose curve is a modulator's signal slot);
//   Curve/S    the signal and the curve S and 2S bytes on, the buses at one
//              offset (the modulator slots staggered as well);
//   All/S      stream j at j * S bytes on: the buses staggered too, which
//              the bus allocation would have to give;
//   Others/S   as All/S but the signal at the buses' offset: whether the
//              voice scratch must move along with the buses and the curve.
// The arena is filled once with small values; the pass then adds to its
// outputs every iteration, so nothing overflows within a run.
//
// Run with repetitions and random interleaving to compare them under load:
//   quaverly_engine_render_bench --benchmark_filter=VoiceGainLayout
//     --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
// The "min" and "median" rows are the figures to compare.

#include "engine/base/SendMixKernels.h"
#include "engine/render/VoiceGainKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace
{
constexpr int32_t FRAMES = 1024;
constexpr std::size_t PAGE = 4096;
constexpr std::size_t BUFFER_BYTES = FRAMES * sizeof(float);

enum class Layout
{
    ALIGNED,
    SIGNAL,
    CURVE,
    ALL,
    OTHERS,
};

// The eight streams in one page-aligned arena of six regions (voice
// scratch, control scratch, which this form of the pass does not read,
// modulator signal slots, output bus, two send buses), each a run of
// 4096-byte buffers starting on a page; each stream is moved on by the
// layout's shift.
class GainPassArena
{
public:
    GainPassArena(Layout layout, std::size_t stagger)
    {
        // Region r starts at r * REGION; its buffers follow one another.
        constexpr std::size_t REGION = 4 * BUFFER_BYTES + 4 * PAGE;
        bytes = 6 * REGION;
        memory = static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{PAGE}));
        auto at = [&](int32_t region, int32_t buffer, std::size_t shift)
        { return reinterpret_cast<float*>(memory + region * REGION + buffer * BUFFER_BYTES + shift); };
        const std::size_t s = stagger;
        const bool moved = layout != Layout::ALIGNED && layout != Layout::OTHERS;
        const bool curveMoved = layout == Layout::CURVE || layout == Layout::ALL || layout == Layout::OTHERS;
        const bool buses = layout == Layout::ALL || layout == Layout::OTHERS;
        signal = at(0, 0, moved ? s : 0);
        curve = at(2, 0, curveMoved ? 2 * s : 0);
        out[0] = at(3, 0, buses ? 3 * s : 0);
        // The bus's second channel follows the first; a staggered bus moves
        // it on by a further stagger.
        out[1] = at(3, 1, buses ? 4 * s : 0);
        for (int32_t k = 0; k < 2; ++k)
        {
            sends[k].destinations[0] = at(4 + k, 0, buses ? (5 + 2 * k) * s : 0);
            sends[k].destinations[1] = at(4 + k, 1, buses ? (6 + 2 * k) * s : 0);
            sends[k].gain = k == 0 ? 0.35f : 0.2f;
        }
        float* all[] = {signal,
                        curve,
                        out[0],
                        out[1],
                        sends[0].destinations[0],
                        sends[0].destinations[1],
                        sends[1].destinations[0],
                        sends[1].destinations[1]};
        for (float* buffer : all)
            for (int32_t i = 0; i < FRAMES; ++i)
                buffer[i] = 1e-3f * static_cast<float>((i * 37 + 11) % 101) - 0.05f;
        for (int32_t i = 0; i < FRAMES; ++i)
            curve[i] = 0.25f + 1e-4f * static_cast<float>(i % 97);
    }
    ~GainPassArena() { ::operator delete (memory, std::align_val_t{PAGE}); }
    GainPassArena(const GainPassArena&) = delete;
    GainPassArena& operator=(const GainPassArena&) = delete;

    uint8_t* memory = nullptr;
    std::size_t bytes = 0;
    float* signal = nullptr;
    float* curve = nullptr;
    float* out[2] = {};
    SendFeed sends[2];
};

// The rest of a voice's render between two gain passes, as far as the
// caches see it: the sample reader, filter and envelopes run over other
// memory (`kib` KiB of a buffer of its own are read, pushing the buses out
// of the first-level cache) and then write the signal and the curve, which
// the pass finds fresh. Nothing for 0 KiB.
class VoiceWork
{
public:
    // At least the two buffers it writes from, when it runs at all.
    VoiceWork(int64_t kib, GainPassArena& arena)
        : words(kib > 0
                    ? std::max(static_cast<std::size_t>(kib) * 1024 / sizeof(float), std::size_t{2 * FRAMES})
                    : 0,
                1.0f),
          arena(arena)
    {
    }

    void Run() noexcept
    {
        if (words.empty())
            return;
        float sum = 0.0f;
        // One read per cache line is enough to bring each in.
        for (std::size_t i = 0; i < words.size(); i += 16)
            sum += words[i];
        benchmark::DoNotOptimize(sum);
        std::memcpy(arena.signal, words.data(), BUFFER_BYTES);
        std::memcpy(arena.curve, words.data() + FRAMES, BUFFER_BYTES);
        benchmark::ClobberMemory();
    }

private:
    std::vector<float> words;
    GainPassArena& arena;
};

void GainPass(benchmark::State& state, Layout layout, bool pass)
{
    const std::size_t stagger = static_cast<std::size_t>(state.range(0));
    GainPassArena arena(layout, stagger);
    const float factors[2] = {1.0f, 1.0f};
    VoiceDryMix dry;
    dry.left = arena.out[0];
    dry.right = arena.out[1];
    dry.sends = arena.sends;
    dry.sendCount = 2;
    dry.sendFactors = factors;
    const VoiceGainCurve curve = VoiceGainCurve::Mapped(arena.curve, 1.0f, 0.5f);
    const VoiceGainKernels& kernels = voiceGainVectorKernels; // AVX where the processor has it
    VoiceWork work(state.range(1), arena);
    for (auto _ : state)
    {
        work.Run();
        if (pass)
            kernels.monoToPair(arena.signal, curve, 0.8f, 0.6f, 0.8f, nullptr, nullptr, &dry, FRAMES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FRAMES); // frames
}

double Minimum(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void Aligned(benchmark::State& state)
{
    GainPass(state, Layout::ALIGNED, true);
}
void Signal(benchmark::State& state)
{
    GainPass(state, Layout::SIGNAL, true);
}
void Curve(benchmark::State& state)
{
    GainPass(state, Layout::CURVE, true);
}
void All(benchmark::State& state)
{
    GainPass(state, Layout::ALL, true);
}
void Others(benchmark::State& state)
{
    GainPass(state, Layout::OTHERS, true);
}
void WorkOnly(benchmark::State& state)
{
    GainPass(state, Layout::ALIGNED, false);
}

// Arguments: stagger in bytes, the voice work's read in KiB (0: the pass
// alone, everything in the first-level cache). The WorkOnly row is what the
// voice work costs without the pass, to subtract from the other 64 KiB rows.
void Staggers(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> staggers)
{
    for (int64_t kib : {0, 64})
        for (int64_t s : staggers)
            b->Args({s, kib});
    b->ComputeStatistics("min", Minimum);
}

BENCHMARK(Aligned)->Name("VoiceGainLayout/Aligned")->Apply([](auto* b) { Staggers(b, {0}); });
BENCHMARK(Signal)->Name("VoiceGainLayout/Signal")->Apply([](auto* b) { Staggers(b, {128}); });
BENCHMARK(Curve)->Name("VoiceGainLayout/Curve")->Apply([](auto* b) { Staggers(b, {128, 448}); });
BENCHMARK(All)->Name("VoiceGainLayout/All")->Apply([](auto* b) { Staggers(b, {64, 128, 448}); });
BENCHMARK(Others)->Name("VoiceGainLayout/Others")->Apply([](auto* b) { Staggers(b, {448}); });
BENCHMARK(WorkOnly)->Name("VoiceGainLayout/WorkOnly")->Args({0, 64})->ComputeStatistics("min", Minimum);

} // namespace
