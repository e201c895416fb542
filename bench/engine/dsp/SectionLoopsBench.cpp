// The section loops of the recursive filters on 2, 4 and 8 channels of 1024
// frames: the four-lane kernels ("Vector") against the per-channel double
// path ("Plain"). Items are channel frames.
#include "engine/base/VectorPath.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/dsp/SectionLoops.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace
{

// Times filter loops by running them over and over on one prepared set of noise channels. The
// small module class does no processing of its own; it carries the channel count and the buffer
// pointers that the loops work on. The fixture builds signal, coefficients and filter state, and a
// benchmark then calls either a loop function, which takes the module, or a kernel, which takes a
// hand-filled job pointing at the same buffers. Signal and filter state carry over from pass to
// pass. The plain-path and block-form switches are set before the timed loop and undone after it,
// so they don't leak into later benchmarks.
class Carrier : public ProcessingModule
{
public:
    void Process(int32_t, bool) noexcept override {}
};

// Holds pointers into itself: the stages point at its own sections and band states, and the module
// at its storage. A copy would still point at the first object's arrays and free the storage a
// second time, so build it in place and leave it there.
struct Fixture
{
    // The storage has room for 16 channels of 1024 frames. The benchmarks ask for 8 at most; a
    // count above 16 would set pointers past its end.
    explicit Fixture(int channels)
        : storage(static_cast<float*>(std::aligned_alloc(16, 16 * 1024 * sizeof(float))))
    {
        // The fixed seed gives the vector and the plain run the same starting noise, so their
        // times compare like with like.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int i = 0; i < 16 * 1024; ++i)
            storage[i] = dist(rng);
        module.SetInputCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            module.SetInput(storage + c * 1024, c);
            module.SetOutput(storage + c * 1024, c); // in place, as voices run their inserts
        }
        // Three coefficient sets, each tied to its own band state, so that the equaliser stages
        // never share filter memory.
        for (int s = 0; s < 3; ++s)
        {
            ChebyshevPolePair(s, 6, 0.0f, sections[static_cast<size_t>(s)]);
            stages[static_cast<size_t>(s)] = {&sections[static_cast<size_t>(s)],
                                              bandState[static_cast<size_t>(s)].data()};
        }
    }
    ~Fixture() { std::free(storage); }

    float* storage;
    Carrier module;
    std::array<SectionCoefficients, 3> sections{};
    // Zeroed once and then carried through every pass. The equaliser cases don't touch it; they
    // reach bandState through the stages.
    std::array<float, 16 * 12> state{};
    std::array<std::array<float, 16 * 4>, 3> bandState{};
    std::array<EqStage, 3> stages{};
};

// Selects the case in RunLoop. A new value needs a case there too: the switch has no default, so
// without one the benchmark would time an empty call.
enum Loop
{
    ONE_SECTION,
    KNEE_BETWEEN,
    KNEE_INPUT,
    SERIES,
    PARALLEL,
    THREE_SECTIONS,
    EQ_1,
    EQ_2,
    EQ_3,
};

// Runs one pass of 1024 frames from offset 0. The two knee cases get identical arguments, so a
// difference in their times comes from the loop function alone.
void RunLoop(Fixture& f, Loop loop) noexcept
{
    const ProcessingModule& m = f.module;
    switch (loop)
    {
    case ONE_SECTION:
        ProcessOneSectionChannels(m, f.sections[0], f.state.data(), 0, 1024, true);
        break;
    case KNEE_BETWEEN:
        ProcessFilterChannels(m, f.sections.data(), f.state.data(), 0.8f, 0, 1024, true, 0.6f);
        break;
    case KNEE_INPUT:
        ProcessFilterChannelsSaturatedInput(m, f.sections.data(), f.state.data(), 0.8f, 0, 1024, true, 0.6f);
        break;
    case SERIES:
        ProcessFilterChannelsAlternate(m, f.sections.data(), f.state.data(), 0.8f, 0, 1024, true);
        break;
    case PARALLEL:
        ProcessParallelSectionChannels(m, f.sections.data(), f.state.data(), 0, 1024, true);
        break;
    case THREE_SECTIONS:
        ProcessThreeSectionChannels(m, f.sections.data(), f.state.data(), 0.8f, 0, 1024, true);
        break;
    case EQ_1:
        ProcessEqChannels1(m, f.stages.data(), 0, 1024, true);
        break;
    case EQ_2:
        ProcessEqChannels2(m, f.stages.data(), 0, 1024, true);
        break;
    case EQ_3:
        ProcessEqChannels3(m, f.stages.data(), 0, 1024, true);
        break;
    }
}

void SectionLoop(benchmark::State& state, Loop loop, bool vector)
{
    // Lives until the function returns, so the plain path covers the fixture and the whole timed
    // loop. Emplacing it in a narrower scope would end it before the measurement.
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    const int channels = static_cast<int>(state.range(0));
    Fixture f(channels);
    for (auto _ : state)
    {
        RunLoop(f, loop);
        benchmark::ClobberMemory();
    }
    // With 8 channels a pass counts 8 * 1024 = 8192 items, so the rates for 2, 4 and 8 channels
    // compare per channel.
    state.SetItemsProcessed(state.iterations() * channels * 1024);
}

// Registers a vector and a plain family under names pasted from the first argument, three channel
// counts each. OneSection gives SectionLoop/OneSectionVector/2 up to
// SectionLoop/OneSectionPlain/8. The last semicolon is left to the caller.
#define SECTION_BENCH(name, loop)                                                                            \
    BENCHMARK_CAPTURE(SectionLoop, name##Vector, loop, true)->Arg(2)->Arg(4)->Arg(8);                        \
    BENCHMARK_CAPTURE(SectionLoop, name##Plain, loop, false)->Arg(2)->Arg(4)->Arg(8)

SECTION_BENCH(OneSection, ONE_SECTION);
SECTION_BENCH(KneeBetween, KNEE_BETWEEN);
SECTION_BENCH(KneeInput, KNEE_INPUT);
SECTION_BENCH(Series, SERIES);
SECTION_BENCH(Parallel, PARALLEL);
SECTION_BENCH(ThreeSections, THREE_SECTIONS);
SECTION_BENCH(Eq1, EQ_1);
SECTION_BENCH(Eq2, EQ_2);
SECTION_BENCH(Eq3, EQ_3);

// The three-band equaliser's pair entries on a stereo pair, called directly:
// the SSE2 entry and the fused one (AVX2 and FMA), which give the same
// bytes.
void Eq3Pair(benchmark::State& state, bool fused)
{
    // The fused entry is picked only after the processor check, since running its instructions
    // elsewhere would fault. Null then means "skip", whichever entry was asked for.
    const SectionKernel4 kernel =
        fused ? (CpuOffersAvx2Fma() ? sectionChain3PairsFma : nullptr)
              : sectionVectorKernels.kernel4[static_cast<int32_t>(SectionArrangement::CHAIN_3)];
    if (kernel == nullptr)
    {
        state.SkipWithError("no such kernel on this machine");
        return;
    }
    Fixture f(2);
    // Called directly, the kernel needs the job filled in here. It borrows the fixture's pointers
    // and states, so the fixture must outlive it.
    SectionJob job;
    job.inputs = f.module.inputs;
    job.outputs = f.module.outputs;
    job.channels = 2;
    job.count = 1024;
    for (int s = 0; s < 3; ++s)
        job.sections[s] = {&f.sections[static_cast<size_t>(s)], f.bandState[static_cast<size_t>(s)].data(), 4, 0, 2};
    for (auto _ : state)
    {
        kernel(job, 0, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * 1024);
}
BENCHMARK_CAPTURE(Eq3Pair, Sse2, false);
BENCHMARK_CAPTURE(Eq3Pair, Fma, true);

// A mono voice through a two-pole low-pass: the block in stretches of the
// argument's frames (32: a modulated filter's control steps; 1024: a steady
// filter), each with its own section (a cutoff sweep with some resonance,
// designed as the low-pass designs it). "Loop" goes through the loop as a
// filter calls it; "Sse2" and "Avx" call the four-frame single-channel
// kernels directly, "BlockSse2" and "BlockAvx2" the eight-frame block-form
// ones; "Stretches" hands the block's stretches to the loop in one call, as
// a modulated low-pass does, and "StretchesExact" does so with the block
// form switched off.
enum class MonoPath
{
    STRETCHES,
    STRETCHES_EXACT,
    LOOP_VECTOR,
    LOOP_PLAIN,
    SSE2,
    AVX,
    BLOCK_SSE2,
    BLOCK_AVX2,
};

void MonoLowpass(benchmark::State& state, MonoPath path)
{
    // Stays null for the four loop paths; the timed loop later uses that to tell a loop call from
    // a kernel call.
    SectionKernel1 kernel = nullptr;
    // Kept apart from the pointer because a kernel can be present in the program while the
    // processor can't run it.
    bool available = true;
    switch (path)
    {
    case MonoPath::STRETCHES:
    case MonoPath::STRETCHES_EXACT:
    case MonoPath::LOOP_VECTOR:
    case MonoPath::LOOP_PLAIN:
        break;
    case MonoPath::SSE2:
        kernel = sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
        break;
    case MonoPath::AVX:
        kernel = sectionOneSectionSingleAvx;
        available = CpuOffersAvx();
        break;
    case MonoPath::BLOCK_SSE2:
        kernel = sectionOneSectionBlockSse2;
        break;
    case MonoPath::BLOCK_AVX2:
        kernel = sectionOneSectionBlockAvx2;
        available = CpuOffersAvx2Fma();
        break;
    }
    // A null kernel is normal for these paths but a reason to skip for the others, so the two
    // groups must be told apart before the check.
    const bool loop = path == MonoPath::LOOP_VECTOR || path == MonoPath::LOOP_PLAIN || path == MonoPath::STRETCHES ||
                      path == MonoPath::STRETCHES_EXACT;
    if (!loop && (kernel == nullptr || !available))
    {
        state.SkipWithError("no such kernel here");
        return;
    }
    std::optional<ScopedPlainPath> plain;
    if (path == MonoPath::LOOP_PLAIN)
        plain.emplace();
    Fixture f(1);
    // The most stretches a block can have: 1024 / 32 = 32. An argument below 32 would need more
    // and run past the arrays sized by it.
    constexpr int32_t STEPS = 32;
    const int32_t step = static_cast<int32_t>(state.range(0));
    LowpassDesignBasis basis;
    ChebyshevPolePair(0, 2, 0.0f, basis.prototype);
    basis.rateFactor = 1.0f;
    std::array<float, STEPS> cutoffs{}, resonances{}, angles{};
    for (int32_t k = 0; k < STEPS; ++k)
    {
        // Rises from 0.3 at k = 0 to 0.3 + 0.5 * 31 / 32 = 0.784 at k = 31. With an argument of
        // 1024 just the first design is used, a steady 0.3.
        cutoffs[static_cast<size_t>(k)] = 0.3f + 0.5f * static_cast<float>(k) / STEPS;
        resonances[static_cast<size_t>(k)] = 0.3f;
    }
    std::array<SectionCoefficients, STEPS> sections{};
    // All the sections are designed in one call before timing starts, so the design cost stays out
    // of the result.
    lowpassDesignPlainKernels.design(basis, cutoffs.data(), resonances.data(), STEPS, sections.data(),
                                     angles.data());
    SectionJob job;
    job.inputs = f.module.inputs;
    job.outputs = f.module.outputs;
    job.channels = 1;
    job.count = step;
    // The coefficients are left null here because they change with every stretch; the timed loop
    // sets them before each kernel call.
    job.sections[0] = {nullptr, f.state.data(), 4, 0, 2};
    std::array<SectionStretch, STEPS> stretches{};
    // For 64 frames this fills 16 entries, the last at offset 960. The arguments divide 1024
    // evenly, so the stretches cover the block exactly.
    for (int32_t k = 0; k * step < 1024; ++k)
        stretches[static_cast<size_t>(k)] = {&sections[static_cast<size_t>(k)], k * step, step};
    // A global switch, changed only after the early return above, so a skipped benchmark can't
    // leave it off.
    SetSectionBlockFormEnabled(path != MonoPath::STRETCHES_EXACT);
    for (auto _ : state)
    {
        if (path == MonoPath::STRETCHES || path == MonoPath::STRETCHES_EXACT)
        {
            ProcessOneSectionStretches(f.module, stretches.data(), 1024 / step, f.state.data(), true, false,
                                       0);
            benchmark::ClobberMemory();
            continue;
        }
        for (int32_t k = 0; k * step < 1024; ++k)
        {
            const SectionCoefficients& section = sections[static_cast<size_t>(k)];
            if (kernel == nullptr)
            {
                ProcessOneSectionChannels(f.module, section, f.state.data(), k * step, step, true);
                continue;
            }
            // The filter state is shared by all stretches, so they must run in order, each going
            // on where the one before stopped.
            job.offset = k * step;
            job.sections[0].coefficients = &section;
            kernel(job, 0);
        }
        benchmark::ClobberMemory();
    }
    // Put back on for whichever benchmark runs next.
    SetSectionBlockFormEnabled(true);
    state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK_CAPTURE(MonoLowpass, Stretches, MonoPath::STRETCHES)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, StretchesExact, MonoPath::STRETCHES_EXACT)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, LoopVector, MonoPath::LOOP_VECTOR)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, LoopPlain, MonoPath::LOOP_PLAIN)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, Sse2, MonoPath::SSE2)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, Avx, MonoPath::AVX)->Arg(32)->Arg(64)->Arg(128)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, BlockSse2, MonoPath::BLOCK_SSE2)->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(MonoLowpass, BlockAvx2, MonoPath::BLOCK_AVX2)->Arg(32)->Arg(64)->Arg(128)->Arg(1024);

} // namespace
