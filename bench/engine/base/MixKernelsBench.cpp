// The mix kernels on their vector path against the forced plain path, over
// block sizes 16..4096. Compare the "Vector" and "Plain" rows of one kernel at
// the same size; the engine renders sub-blocks of 1024.
#include "engine/base/MixKernels.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/VectorPath.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace
{

// Memory from std::aligned_alloc has to go back through std::free; the default deleter of
// unique_ptr would call delete on it.
struct AlignedFree
{
    void operator()(float* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<float, AlignedFree>;

Buffer MakeBuffer(int count, float value)
{
    // Rounds the byte count up to a multiple of the 16-byte alignment, as std::aligned_alloc
    // expects: 17 floats are 68 bytes and become 80, while 16 floats stay at 64.
    size_t bytes = (static_cast<size_t>(count) * sizeof(float) + 15) & ~size_t(15);
    Buffer buffer(static_cast<float*>(std::aligned_alloc(16, bytes)));
    for (int i = 0; i < count; ++i)
        buffer.get()[i] = value * static_cast<float>(i % 17) / 17.0f;
    return buffer;
}

// Sources near 1 keep repeated products away from denormals, which would
// measure the processor's slow path instead of the kernel.
template <typename Kernel> void RunKernel(benchmark::State& state, bool vector, Kernel kernel)
{
    // The optional lives until the function returns, so when it is engaged the plain path covers
    // both the set-up and the whole timed loop.
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    int count = static_cast<int>(state.range(0));
    Buffer dst = MakeBuffer(count, 0.5f);
    // The zero fill is only a placeholder; the loop below overwrites every entry.
    Buffer src = MakeBuffer(count, 0.0f);
    for (int i = 0; i < count; ++i)
        src.get()[i] = 1.0f - 1e-9f * static_cast<float>(i % 3);
    for (auto _ : state)
    {
        // The destination is not refilled between iterations, so each pass works on the result of
        // the one before. Kernels that accumulate therefore need arguments that keep values in a
        // reasonable range over a very large number of passes.
        kernel(dst.get(), src.get(), count);
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

const float rampStep = 1e-9f; // keeps the buffers from drifting to inf or 0

void MixAddBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector, [](float* d, const float* s, int n) { MixAdd(d, s, n); });
}
void MixMultiplyBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector, [](float* d, const float* s, int n) { MixMultiply(d, s, n); });
}
// Goes through the ramp kernel with a null step pointer, whereas MixAddGainRampBench passes the
// address of rampStep; the gain argument is the same in both, so the two rows differ only in the
// step.
void MixAddGainBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector,
              [](float* d, const float* s, int n) { MixAddGainRamp(d, s, 1e-6f, nullptr, n); });
}
void MixAddGainRampBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector,
              [](float* d, const float* s, int n) { MixAddGainRamp(d, s, 1e-6f, &rampStep, n); });
}
void ApplyGainRampBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector, [](float* d, const float*, int n) { ApplyGainRamp(d, 1.0f, &rampStep, n); });
}
void PanOffsetsBench(benchmark::State& state, bool vector)
{
    RunKernel(state, vector, [](float* d, const float* s, int n) { ApplyPanCurveGain(d, s, 0.0f, true, n); });
}
void PeakMeterBench(benchmark::State& state, bool vector)
{
    // The meter is declared outside RunKernel and captured by reference, so one meter carries its
    // state through all the passes, even though the lambda itself is handed over by value.
    PeakMeter meter;
    RunKernel(state, vector,
              [&meter](float* d, const float*, int n) { meter.Update(d, n, 1024, 1.0f, true); });
}
// Has its own loop because RunKernel hands a kernel just one destination and one source, while
// this one takes arrays of channel pointers.
void MixChannelsBench(benchmark::State& state, bool vector)
{
    // A stereo voice into a 5.1 output at a gain below unity.
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    int count = static_cast<int>(state.range(0));
    Buffer l = MakeBuffer(count, 0.5f), r = MakeBuffer(count, 0.5f);
    Buffer out[6] = {MakeBuffer(count, 0), MakeBuffer(count, 0), MakeBuffer(count, 0),
                     MakeBuffer(count, 0), MakeBuffer(count, 0), MakeBuffer(count, 0)};
    const float* src[2] = {l.get(), r.get()};
    // Borrowed pointers only; `out` owns the six buffers and must outlive the loop.
    float* dst[6];
    for (int i = 0; i < 6; ++i)
        dst[i] = out[i].get();
    for (auto _ : state)
    {
        MixChannels(dst, src, 6, 2, count, 1e-6f);
        benchmark::ClobberMemory();
    }
    // Items are output samples, six per frame: 1024 frames count as 6144 items per pass. Rates are
    // therefore not directly comparable with the single-buffer kernels above.
    state.SetItemsProcessed(state.iterations() * count * 6);
}

} // namespace

// Registers two rows for each of the sizes 16, 64, 256, 1024 and 4096, ten per kernel. The last
// statement has no semicolon, so the use supplies it.
#define QUAVERLY_KERNEL_BENCH(fn)                                                                            \
    BENCHMARK_CAPTURE(fn, Vector, true)->RangeMultiplier(4)->Range(16, 4096);                                \
    BENCHMARK_CAPTURE(fn, Plain, false)->RangeMultiplier(4)->Range(16, 4096)

QUAVERLY_KERNEL_BENCH(MixAddBench);
QUAVERLY_KERNEL_BENCH(MixMultiplyBench);
QUAVERLY_KERNEL_BENCH(MixAddGainBench);
QUAVERLY_KERNEL_BENCH(MixAddGainRampBench);
QUAVERLY_KERNEL_BENCH(ApplyGainRampBench);
QUAVERLY_KERNEL_BENCH(PanOffsetsBench);
QUAVERLY_KERNEL_BENCH(PeakMeterBench);
QUAVERLY_KERNEL_BENCH(MixChannelsBench);
