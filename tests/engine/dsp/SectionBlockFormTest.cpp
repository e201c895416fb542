// The eight-frame block form of one section (the single-channel kernels a
// mono voice's two-pole filter runs) against the exact recursion of the
// same sections in double precision, with the float histories every path
// keeps between calls. The form rounds differently, so the bound is on the
// size of the difference. The form promises 1e-5 of the output's peak (a
// third of a 16-bit step at full scale); it keeps to 1e-6 here, which is
// what is asserted: over the cutoff range from the lowest setting to near
// Nyquist, resonance up to full, cutoffs that move every control step,
// ragged stretches that leave frames past the last whole step, replacing,
// adding and in place, signals that decay into the denormal range, and runs
// long enough to show that the difference does not grow. The one exception
// is a resonant section near Nyquist (poles near -1, barely damped): there
// any two double-precision paths now and then round a carried output to
// neighbouring floats at the end of a call, and that step of one float
// rings on for thousands of frames, so the promise itself is asserted.
#include "engine/dsp/SectionLoops.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/ProcessingModule.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double BOUND = 1e-6;
constexpr double PROMISE = 1e-5;

// The bound asserted for a section (see above).
double BoundFor(float cutoff, float resonance)
{
    return cutoff >= 0.9f && resonance >= 0.9f ? PROMISE : BOUND;
}
constexpr double PI = 3.141592653589793;

class Carrier : public ProcessingModule
{
public:
    void Process(int32_t, bool) noexcept override {}
};

struct BlockKernel
{
    const char* name;
    SectionKernel1 kernel;
};

// The block-form kernels this processor can run.
std::vector<BlockKernel> BlockKernels()
{
    std::vector<BlockKernel> kernels;
    if (sectionOneSectionBlockAvx2 != nullptr && CpuOffersAvx2Fma())
        kernels.push_back({"AVX2", sectionOneSectionBlockAvx2});
    if (sectionOneSectionBlockSse2 != nullptr && CpuOffersVectorPath())
        kernels.push_back({"SSE2", sectionOneSectionBlockSse2});
    return kernels;
}

enum class Signal
{
    VOICE, // full-scale noise over a loud low tone
    SWEEP, // a sine sweeping up at amplitude 4
    DECAY, // one impulse, then silence through every later block
    TINY,  // noise at 1e-38, below the smallest normal float
};

const char* SignalName(Signal s)
{
    switch (s)
    {
    case Signal::VOICE:
        return "voice";
    case Signal::SWEEP:
        return "sweep";
    case Signal::DECAY:
        return "decay";
    case Signal::TINY:
        return "tiny";
    }
    return "?";
}

std::vector<float> MakeSignal(Signal signal, size_t frames)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i);
        switch (signal)
        {
        case Signal::VOICE:
            v[i] = 0.5f * noise(rng) + 0.5f * static_cast<float>(std::sin(2.0 * PI * 55.0 * t / 44100.0));
            break;
        case Signal::SWEEP:
            v[i] = static_cast<float>(4.0 * std::sin(t * (0.001 + std::fmod(t, 8192.0) * 2e-7)));
            break;
        case Signal::DECAY:
            v[i] = i == 3 ? 1.0f : 0.0f;
            break;
        case Signal::TINY:
            v[i] = 1e-38f * noise(rng);
            break;
        }
    }
    return v;
}

// The two-pole low-pass as a 44.1 kHz voice designs it.
SectionCoefficients Lowpass(float cutoff, float resonance)
{
    LowpassDesignBasis basis;
    ChebyshevPolePair(0, 2, 0.0f, basis.prototype);
    basis.rateFactor = RateFactorFor(44100.0f);
    float angle = 0.0f;
    return DesignTwoPoleLowpass(basis, std::clamp(cutoff, 0.0f, 1.0f), resonance, angle);
}

// How a run splits into calls, and what the cutoff does.
struct Chunking
{
    const char* name;
    std::vector<int32_t> counts; // frames per call, repeated over the run
    bool moving;                 // a new cutoff at every call
};

const std::vector<Chunking>& Chunkings()
{
    static const std::vector<Chunking> all = {
        {"steady blocks", {1024}, false},
        {"control steps, moving cutoff", {32}, true},
        // Stretches that leave one to seven frames past the last whole step.
        {"ragged stretches, moving cutoff", {37, 35, 34, 32, 64, 41, 100, 33, 36, 39, 573}, true},
        // Stretches shorter than a step or a control step, as a block's first
        // and last stretches are when its start is off the control grid (a
        // steady cutoff: a resonant section switched every few frames pumps
        // up without bound, the exact recursion too).
        {"short stretches", {1, 7, 2, 31, 8, 3, 15, 5, 9, 6, 4, 33, 64}, false},
    };
    return all;
}

// One run of a signal through a kernel, call by call, with the sections
// it used; the exact recursion over the same calls.
struct KernelRun
{
    std::vector<float> out;
    std::vector<double> exact;
};

enum class Mode
{
    REPLACE,
    ADD,
    IN_PLACE,
};

// `kernel` runs every call, or, where `shortKernel` is given, the calls
// under `shortBelow` frames.
KernelRun RunKernel(SectionKernel1 kernel, const std::vector<float>& input, const Chunking& chunking, float cutoff,
                    float resonance, Mode mode, SectionKernel1 shortKernel = nullptr, int32_t shortBelow = 0)
{
    const size_t frames = input.size();
    KernelRun run;
    // The added-to output starts from a level of its own.
    const float before = mode == Mode::ADD ? 0.25f : 0.0f;
    run.out.assign(frames, before);
    std::vector<float> in = input;
    if (mode == Mode::IN_PLACE)
        run.out = input;
    std::array<float, 4> history{};
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    const double offset = static_cast<double>(1e-28f);

    float* inputPointer = mode == Mode::IN_PLACE ? run.out.data() : in.data();
    float* outputPointer = run.out.data();
    SectionJob job;
    job.inputs = &inputPointer;
    job.outputs = &outputPointer;
    job.channels = 1;
    job.replace = mode != Mode::ADD;
    SectionCoefficients section = Lowpass(cutoff, resonance);
    job.sections[0] = {&section, history.data(), 4, 0, 2};
    run.exact.resize(frames);
    size_t done = 0;
    for (size_t k = 0; done < frames; ++k)
    {
        if (chunking.moving)
            section = Lowpass(cutoff + 0.3f * std::sin(0.7f * static_cast<float>(k)), resonance);
        const int32_t count = std::min<int32_t>(chunking.counts[k % chunking.counts.size()],
                                                static_cast<int32_t>(frames - done));
        const double a0 = section.a0, a1 = section.a1, a2 = section.a2, b1 = section.b1, b2 = section.b2;
        for (int32_t i = 0; i < count; ++i)
        {
            const double x = input[done + static_cast<size_t>(i)];
            const double y = a0 * x + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2 + offset;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            run.exact[done + static_cast<size_t>(i)] = y + before;
        }
        // Between calls the histories are floats, on every path.
        x1 = static_cast<float>(x1), x2 = static_cast<float>(x2);
        y1 = static_cast<float>(y1), y2 = static_cast<float>(y2);
        job.offset = static_cast<int32_t>(done);
        job.count = count;
        {
            platform::RealtimeScope audio;
            (shortKernel != nullptr && count < shortBelow ? shortKernel : kernel)(job, 0);
        }
        done += static_cast<size_t>(count);
    }
    return run;
}

// The largest difference over frames first .. last - 1, as a fraction of
// the exact output's peak over the whole run.
double Difference(const KernelRun& run, size_t first, size_t last)
{
    double peak = 0.0;
    for (double y : run.exact)
        peak = std::max(peak, std::fabs(y));
    double worst = 0.0;
    for (size_t i = first; i < last; ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(run.out[i]) - run.exact[i]));
    return peak > 0.0 ? worst / peak : worst;
}

TEST(SectionBlockForm, KernelsFollowTheExactRecursionWithinTheBound)
{
    const std::vector<BlockKernel> kernels = BlockKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no block-form kernel on this machine";
    constexpr size_t FRAMES = 16 * 1024;
    for (Signal signal : {Signal::VOICE, Signal::SWEEP, Signal::DECAY, Signal::TINY})
    {
        const std::vector<float> input = MakeSignal(signal, FRAMES);
        for (const BlockKernel& k : kernels)
            for (const Chunking& chunking : Chunkings())
                for (float cutoff : {0.0f, 0.02f, 0.1f, 0.3f, 0.6f, 0.9f, 1.0f})
                    for (float resonance : {0.0f, 0.5f, 0.9f, 1.0f})
                    {
                        const Mode mode = signal == Signal::VOICE ? Mode::IN_PLACE
                                          : signal == Signal::SWEEP ? Mode::ADD
                                                                    : Mode::REPLACE;
                        const KernelRun run = RunKernel(k.kernel, input, chunking, cutoff, resonance, mode);
                        EXPECT_LE(Difference(run, 0, FRAMES), BoundFor(cutoff, resonance))
                            << k.name << ", " << SignalName(signal) << ", " << chunking.name << ", cutoff "
                            << cutoff << ", resonance " << resonance;
                    }
    }
}

// Across half a million frames at full resonance, with a low steady cutoff
// (which carries the most state from step to step) and a cutoff swept over
// the lower half of the range, the difference in the last stretch is no
// larger than in the first: the rounding of the carried outputs does not
// build up.
TEST(SectionBlockForm, TheDifferenceDoesNotGrowOverLongRuns)
{
    const std::vector<BlockKernel> kernels = BlockKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no block-form kernel on this machine";
    constexpr size_t FRAMES = 512 * 1024;
    constexpr size_t PART = FRAMES / 8;
    const std::vector<float> input = MakeSignal(Signal::VOICE, FRAMES);
    struct Setting
    {
        const Chunking& chunking;
        float cutoff;
    };
    for (const BlockKernel& k : kernels)
        for (const Setting& s : {Setting{Chunkings()[0], 0.02f}, Setting{Chunkings()[0], 0.35f},
                                 Setting{Chunkings()[1], 0.35f}})
        {
            const KernelRun run = RunKernel(k.kernel, input, s.chunking, s.cutoff, 1.0f, Mode::REPLACE);
            const double early = Difference(run, 0, PART);
            const double late = Difference(run, FRAMES - PART, FRAMES);
            SCOPED_TRACE(testing::Message() << k.name << ", " << s.chunking.name << ", cutoff " << s.cutoff
                                            << ": first eighth " << early << ", last eighth " << late);
            EXPECT_LE(late, 2.0 * early + 1e-7);
            EXPECT_LE(std::max(early, late), BOUND);
        }
}

// The loops a mono voice's filter calls take this processor's block-form
// kernel while the switch is on, and the four-frame kernel of the exact
// path while it is off: bit for bit what each kernel gives alone. The AVX2
// block form takes single calls and runs of stretches of every length, so
// the two give the same bytes; the SSE2 one takes single calls from
// BLOCK_FORM_MIN_FRAMES_SSE2 frames on, and a run stretch by stretch as
// single calls.
TEST(SectionBlockForm, TheSwitchAndTheStretchLengthChooseTheKernelOfAMonoSection)
{
    const std::vector<BlockKernel> kernels = BlockKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no block-form kernel on this machine";
    const SectionKernel1 block = kernels[0].kernel;
    const bool avx2 = block == sectionOneSectionBlockAvx2;
    const SectionKernel1 exact = sectionOneSectionSingleAvx != nullptr && CpuOffersAvx()
                                     ? sectionOneSectionSingleAvx
                                     : sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
    const std::vector<float> input = MakeSignal(Signal::VOICE, 4096);
    const Chunking longStretches = {"long stretches", {BLOCK_FORM_MIN_FRAMES_SSE2, 100, 77, 259, 524}, true};
    const Chunking mixed = {"mixed stretches", {32, 40, 64, 33, 96, 35, 32, 32, 100, 560}, true};
    const Chunking shortStretches = {"short stretches", {1, 7, 2, 31, 8, 3, 15, 5, 9, 6, 4, 33, 64}, true};
    for (bool blockForm : {true, false})
        for (bool run : {false, true})
            for (const Chunking* chunking : {&longStretches, &Chunkings()[1], &mixed, &shortStretches})
            {
                // Off, and with the SSE2 form, calls under the vector path's
                // minimum go to the plain path, which RunKernel does not model.
                if (chunking == &shortStretches && !(avx2 && blockForm))
                    continue;
                SetSectionBlockFormEnabled(blockForm);
                const KernelRun direct =
                    !blockForm ? RunKernel(exact, input, *chunking, 0.4f, 0.7f, Mode::REPLACE)
                    : avx2     ? RunKernel(block, input, *chunking, 0.4f, 0.7f, Mode::REPLACE)
                               : RunKernel(block, input, *chunking, 0.4f, 0.7f, Mode::REPLACE, exact,
                                           BLOCK_FORM_MIN_FRAMES_SSE2);
                std::vector<float> in = input, out(input.size());
                std::array<float, 4> history{};
                Carrier module;
                module.SetInputCount(1);
                module.SetInput(in.data(), 0);
                module.SetOutput(out.data(), 0);
                std::vector<SectionCoefficients> sections;
                std::vector<SectionStretch> stretches;
                int32_t offset = 0;
                for (size_t k = 0; offset < 4096; ++k)
                {
                    const int32_t count =
                        std::min<int32_t>(chunking->counts[k % chunking->counts.size()], 4096 - offset);
                    sections.push_back(Lowpass(0.4f + 0.3f * std::sin(0.7f * static_cast<float>(k)), 0.7f));
                    stretches.push_back({nullptr, offset, count});
                    offset += count;
                }
                for (size_t k = 0; k < stretches.size(); ++k)
                    stretches[k].coefficients = &sections[k];
                {
                    platform::RealtimeScope audio;
                    if (run)
                        ProcessOneSectionStretches(module, stretches.data(),
                                                   static_cast<int32_t>(stretches.size()), history.data(),
                                                   true, false, 0);
                    else
                        for (const SectionStretch& s : stretches)
                            ProcessOneSectionChannels(module, *s.coefficients, history.data(), s.offset, s.count,
                                                      true);
                }
                EXPECT_EQ(std::memcmp(out.data(), direct.out.data(), out.size() * sizeof(float)), 0)
                    << (blockForm ? "switch on, " : "switch off, ") << (run ? "one run, " : "call by call, ")
                    << chunking->name;
            }
    SetSectionBlockFormEnabled(true);
}

// The AVX2 kernel for runs of stretches, called as a modulated low-pass
// calls it (one block's stretches per call, which fit one pass whole) and
// with runs longer than a pass, against its single-channel kernel stretch
// by stretch: the same bytes and histories, for every layout of a block's
// stretches (on and off the control grid, ragged, empty ones between,
// adjoining ones of two frames, whose inputs are all the next one's
// history), writing, adding, and in place; also when the caller says the
// stretches adjoin with two frames or more (as a modulated block's plan
// does), for the layouts that do.
TEST(SectionBlockForm, RunsOfStretchesGiveTheBytesOfCallsStretchByStretch)
{
    if (sectionOneSectionBlockStretchesAvx2 == nullptr || !CpuOffersAvx2Fma())
        GTEST_SKIP() << "no AVX2 block form on this machine";
    struct Layout
    {
        const char* name;
        std::vector<int32_t> counts; // one block's stretches, repeated
    };
    const std::vector<Layout> layouts = {
        {"control steps", std::vector<int32_t>(32, 32)},
        {"off the grid", {16, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                          32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 16}},
        {"ragged, empty ones between", {1, 0, 7, 2, 31, 0, 8, 3, 15, 5, 9, 6, 4, 33, 64, 0, 819}},
        {"one whole block", {1024}},
        {"short block", {3, 29, 32, 13}},
        {"adjoining short ones, two frames and up", {2, 3, 2, 9, 2, 30, 2, 17, 2, 2}},
    };
    const std::vector<float> signal = MakeSignal(Signal::VOICE, 4096);
    for (const Layout& layout : layouts)
        for (const Mode mode : {Mode::REPLACE, Mode::ADD, Mode::IN_PLACE})
            for (const bool wholeRun : {false, true})
                for (const bool told : {false, true})
                {
                    std::vector<SectionCoefficients> sections;
                    std::vector<SectionStretch> stretches;
                    std::vector<size_t> blockStarts;
                    int32_t offset = 0;
                    for (size_t k = 0; offset < 4096; ++k)
                    {
                        if (k % layout.counts.size() == 0)
                            blockStarts.push_back(stretches.size());
                        const int32_t count =
                            std::min<int32_t>(layout.counts[k % layout.counts.size()], 4096 - offset);
                        sections.push_back(
                            Lowpass(0.35f + 0.3f * std::sin(0.9f * static_cast<float>(k)), 0.6f));
                        stretches.push_back({nullptr, offset, count});
                        offset += count;
                    }
                    blockStarts.push_back(stretches.size());
                    for (size_t k = 0; k < stretches.size(); ++k)
                        stretches[k].coefficients = &sections[k];
                    if (told && std::any_of(stretches.begin(), stretches.end(),
                                            [](const SectionStretch& st) { return st.count < 2; }))
                        continue;

                    const auto run = [&](bool byRuns)
                    {
                        std::vector<float> in = signal;
                        std::vector<float> out(signal.size());
                        for (size_t i = 0; i < out.size(); ++i)
                            out[i] = 0.25f * std::cos(0.01f * static_cast<float>(i));
                        float* inputs[1] = {in.data()};
                        float* outputs[1] = {mode == Mode::IN_PLACE ? in.data() : out.data()};
                        std::array<float, 4> history = {0.01f, -0.02f, 0.03f, 0.005f};
                        SectionJob job;
                        job.inputs = inputs;
                        job.outputs = outputs;
                        job.channels = 1;
                        job.replace = mode != Mode::ADD;
                        job.stretchesAdjoin = told && byRuns;
                        job.sections[0] = {nullptr, history.data(), 4, 0, 2};
                        {
                            platform::RealtimeScope audio;
                            if (!byRuns)
                                for (const SectionStretch& st : stretches)
                                {
                                    if (st.count <= 0)
                                        continue;
                                    job.sections[0].coefficients = st.coefficients;
                                    job.offset = st.offset;
                                    job.count = st.count;
                                    sectionOneSectionBlockAvx2(job, 0);
                                }
                            else if (wholeRun)
                                sectionOneSectionBlockStretchesAvx2(job, 0, stretches.data(),
                                                                    static_cast<int32_t>(stretches.size()));
                            else
                                for (size_t b = 0; b + 1 < blockStarts.size(); ++b)
                                    sectionOneSectionBlockStretchesAvx2(
                                        job, 0, stretches.data() + blockStarts[b],
                                        static_cast<int32_t>(blockStarts[b + 1] - blockStarts[b]));
                        }
                        std::vector<float> result = mode == Mode::IN_PLACE ? in : out;
                        result.insert(result.end(), history.begin(), history.end());
                        return result;
                    };
                    const std::vector<float> single = run(false);
                    const std::vector<float> runs = run(true);
                    ASSERT_EQ(single.size(), runs.size());
                    EXPECT_EQ(std::memcmp(single.data(), runs.data(), single.size() * sizeof(float)), 0)
                        << layout.name << (wholeRun ? ", whole run" : ", block by block")
                        << (told ? ", told they adjoin" : "") << ", mode " << static_cast<int>(mode);
            }
}

// A caller that marks its stretches' sections (SectionJob::sectionsMark)
// lets the AVX2 kernel for runs of stretches keep the weights it designed
// from them: a call takes them again only with the mark of the call before,
// so each call of a sequence (the same run again, the run shifted by one
// section under a new mark, the first run again under its first mark, the
// sections' contents changed under a new mark, an unmarked call of other
// sections between) gives the bytes and histories of an unmarked call of
// the same run. A five-channel module's run goes stretch by stretch (the
// fifth channel to the block form's single kernel), where one mark would
// stand for every stretch: marked, it gives the bytes of an unmarked run.
TEST(SectionBlockForm, MarkedSectionsKeepTheirWeightsOnlyForTheSameMarkAndSections)
{
    if (sectionOneSectionBlockStretchesAvx2 == nullptr || !CpuOffersAvx2Fma())
        GTEST_SKIP() << "no AVX2 block form on this machine";
    std::vector<SectionCoefficients> record(33);
    const auto fill = [&](float base)
    {
        for (size_t k = 0; k < record.size(); ++k)
            record[k] = Lowpass(base + 0.25f * std::sin(0.4f * static_cast<float>(k)), 0.6f);
    };
    fill(0.4f);
    std::vector<SectionCoefficients> others(32, Lowpass(0.2f, 0.3f));
    struct Call
    {
        const char* name;
        uint64_t mark;
        size_t first; // the run's first section in the record
        float refill; // the record's contents made anew first, when not 0
        bool others;  // the run over other sections
    };
    const uint64_t firstMark = NewSectionsMark();
    const uint64_t shiftedMark = NewSectionsMark();
    const uint64_t refilledMark = NewSectionsMark();
    const std::vector<Call> calls = {
        {"first", firstMark, 0, 0.0f, false},
        {"the same again", firstMark, 0, 0.0f, false},
        {"shifted by one section", shiftedMark, 1, 0.0f, false},
        {"the first run again", firstMark, 0, 0.0f, false},
        {"contents changed, a new mark", refilledMark, 0, 0.3f, false},
        {"unmarked, other sections", 0, 0, 0.0f, true},
        {"the new contents again", refilledMark, 0, 0.0f, false},
    };
    const std::vector<float> signal = MakeSignal(Signal::VOICE, 1024);
    for (const Call& call : calls)
    {
        SCOPED_TRACE(call.name);
        if (call.refill != 0.0f)
            fill(call.refill);
        std::vector<SectionStretch> stretches;
        for (int32_t k = 0; k < 32; ++k)
            stretches.push_back(
                {call.others ? &others[static_cast<size_t>(k)] : &record[call.first + static_cast<size_t>(k)],
                 32 * k, 32});
        const auto run = [&](uint64_t mark)
        {
            std::vector<float> in = signal;
            std::vector<float> out(signal.size());
            float* inputs[1] = {in.data()};
            float* outputs[1] = {out.data()};
            std::array<float, 4> history = {0.01f, -0.02f, 0.03f, 0.005f};
            SectionJob job;
            job.inputs = inputs;
            job.outputs = outputs;
            job.channels = 1;
            job.replace = true;
            job.stretchesAdjoin = true;
            job.sectionsMark = mark;
            job.sections[0] = {nullptr, history.data(), 4, 0, 2};
            {
                platform::RealtimeScope audio;
                sectionOneSectionBlockStretchesAvx2(job, 0, stretches.data(),
                                                    static_cast<int32_t>(stretches.size()));
            }
            out.insert(out.end(), history.begin(), history.end());
            return out;
        };
        const std::vector<float> marked = run(call.mark);
        const std::vector<float> unmarked = run(0);
        EXPECT_EQ(std::memcmp(marked.data(), unmarked.data(), marked.size() * sizeof(float)), 0);
    }

    std::vector<SectionStretch> stretches;
    for (int32_t k = 0; k < 32; ++k)
        stretches.push_back({&record[static_cast<size_t>(k)], 32 * k, 32});
    // Five channels: four in the four-lane kernel, the fifth alone.
    const auto fiveChannels = [&](uint64_t mark)
    {
        constexpr int32_t CHANNELS = 5;
        std::vector<std::vector<float>> ins(CHANNELS, signal), outs(CHANNELS, std::vector<float>(signal.size()));
        for (size_t c = 1; c < ins.size(); ++c)
            for (size_t i = 0; i < signal.size(); ++i)
                ins[c][i] = (0.9f - 0.2f * static_cast<float>(c)) * signal[(i * (2 * c + 1)) % signal.size()];
        std::vector<float> history(4 * CHANNELS);
        for (size_t i = 0; i < history.size(); ++i)
            history[i] = 0.01f * std::sin(1.3f * static_cast<float>(i));
        Carrier module;
        module.SetInputCount(CHANNELS);
        for (int32_t c = 0; c < CHANNELS; ++c)
        {
            module.SetInput(ins[static_cast<size_t>(c)].data(), c);
            module.SetOutput(outs[static_cast<size_t>(c)].data(), c);
        }
        {
            platform::RealtimeScope audio;
            ProcessOneSectionStretches(module, stretches.data(), static_cast<int32_t>(stretches.size()),
                                       history.data(), true, true, mark);
        }
        std::vector<float> result;
        for (const std::vector<float>& out : outs)
            result.insert(result.end(), out.begin(), out.end());
        result.insert(result.end(), history.begin(), history.end());
        return result;
    };
    const std::vector<float> marked = fiveChannels(NewSectionsMark());
    const std::vector<float> unmarked = fiveChannels(0);
    EXPECT_EQ(std::memcmp(marked.data(), unmarked.data(), marked.size() * sizeof(float)), 0)
        << "five channels";
}

} // namespace
