// The section kernels that promise the same bytes as another path: the AVX
// single-channel kernel of one section against the SSE2 one, and the
// three-band equaliser's pair kernel against the plain path. Inputs are
// real designs (the two-pole low-pass and the equaliser's peaking bands) on
// signals that stress the recursion: noise, a loud sine sweep, and an
// impulse left to decay towards the denormal range.
#include "engine/dsp/SectionLoops.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/ProcessingModule.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using dsptest::Channels;

class Carrier : public ProcessingModule
{
public:
    void Process(int32_t, bool) noexcept override {}
};

enum class Signal
{
    NOISE,
    SWEEP, // a sine sweeping up at amplitude 4, beyond the knee of any later stage
    DECAY, // one impulse, then silence that decays through many blocks
    TINY,  // noise at 1e-38, below the smallest normal float
    HUGE,  // noise up to 3e38: the sections' sums leave the float range
};

const char* SignalName(Signal s)
{
    switch (s)
    {
    case Signal::NOISE:
        return "noise";
    case Signal::SWEEP:
        return "sweep";
    case Signal::DECAY:
        return "decay";
    case Signal::TINY:
        return "tiny";
    case Signal::HUGE:
        return "huge";
    }
    return "?";
}

// Block `block` of a signal on `channels` channels (each channel its own
// stream).
void FillBlock(Channels& buffers, Signal signal, int block)
{
    buffers.FillNoise(static_cast<uint32_t>(17 + block));
    for (int c = 0; c < buffers.size(); ++c)
        for (int i = 0; i < buffers.frames(); ++i)
        {
            float& v = buffers[c][i];
            const double t = static_cast<double>(block * buffers.frames() + i);
            switch (signal)
            {
            case Signal::NOISE:
                break;
            case Signal::SWEEP:
                v = static_cast<float>(4.0 * std::sin(t * (0.001 + t * 2e-7) + c));
                break;
            case Signal::DECAY:
                v = (block == 0 && i == c) ? 1.0f : 0.0f;
                break;
            case Signal::TINY:
                v *= 1e-38f;
                break;
            case Signal::HUGE:
                v *= 3e38f;
                break;
            }
        }
}

// The two-pole low-pass as a 44.1 kHz voice designs it.
SectionCoefficients Lowpass(float cutoff, float resonance)
{
    LowpassDesignBasis basis;
    ChebyshevPolePair(0, 2, 0.0f, basis.prototype);
    basis.rateFactor = RateFactorFor(44100.0f);
    float angle = 0.0f;
    return DesignTwoPoleLowpass(basis, cutoff, resonance, angle);
}

// How a test splits each block into calls, and what the cutoff does.
struct Chunking
{
    const char* name;
    std::vector<int32_t> counts; // frames per call, summing to 1024
    bool moving;                 // a new cutoff at every call, else one for the block
};

std::vector<Chunking> Chunkings()
{
    std::vector<int32_t> steps(32, 32);
    // Stretches that leave one to three frames for the plain tail.
    std::vector<int32_t> ragged = {37, 35, 34, 32, 64, 41, 100, 33, 36, 39, 573};
    std::vector<Chunking> all = {{"steady block", {1024}, false},
            {"control steps, moving cutoff", steps, true},
            {"ragged stretches, moving cutoff", ragged, true}};
    for (const Chunking& c : all)
    {
        int32_t sum = 0;
        for (int32_t n : c.counts)
            sum += n;
        EXPECT_EQ(sum, 1024) << c.name;
    }
    return all;
}

struct MonoRun
{
    Channels in{1};
    Channels out{1};
    std::array<float, 4> history{};
};

// One block of a mono voice through `kernel`, call by call.
void RunMonoBlock(SectionKernel1 kernel, MonoRun& run, const Chunking& chunking, float cutoff, float resonance,
                  bool replace, bool inPlace, int block)
{
    float* input = inPlace ? run.out[0] : run.in[0];
    float* output = run.out[0];
    SectionJob job;
    job.inputs = &input;
    job.outputs = &output;
    job.channels = 1;
    job.replace = replace;
    SectionCoefficients section = Lowpass(cutoff, resonance);
    job.sections[0] = {&section, run.history.data(), 4, 0, 2};
    int32_t offset = 0;
    for (size_t k = 0; k < chunking.counts.size(); ++k)
    {
        if (chunking.moving)
            section = Lowpass(cutoff + 0.4f * std::sin(0.7f * static_cast<float>(k + 5 * block)), resonance);
        job.offset = offset;
        job.count = chunking.counts[k];
        platform::RealtimeScope audio;
        kernel(job, 0);
        offset += job.count;
    }
}

TEST(SectionKernelsExact, AvxSingleChannelKernelGivesTheSse2KernelsBytes)
{
    const SectionKernel1 sse2 = sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
    if (sectionOneSectionSingleAvx == nullptr || sse2 == nullptr || !CpuOffersAvx())
        GTEST_SKIP() << "no AVX kernel on this machine";
    for (Signal signal : {Signal::NOISE, Signal::SWEEP, Signal::DECAY, Signal::TINY})
        for (const Chunking& chunking : Chunkings())
            for (float cutoff : {0.05f, 0.35f, 0.7f, 1.0f})
                for (float resonance : {0.0f, 0.6f, 1.0f})
                    for (bool replace : {true, false})
                        for (bool inPlace : {false, true})
                        {
                            MonoRun wide, narrow;
                            const std::string where =
                                std::string(SignalName(signal)) + ", " + chunking.name + ", cutoff " +
                                std::to_string(cutoff) + ", resonance " + std::to_string(resonance) +
                                (replace ? ", replace" : ", add") + (inPlace ? ", in place" : "");
                            // Several blocks, so each starts from the histories
                            // the last one left.
                            for (int block = 0; block < 6; ++block)
                            {
                                for (MonoRun* run : {&wide, &narrow})
                                {
                                    FillBlock(run->in, signal, block);
                                    if (inPlace)
                                        run->out.CopyFrom(run->in);
                                    else if (!replace)
                                        run->out.Fill(0.25f);
                                }
                                RunMonoBlock(sectionOneSectionSingleAvx, wide, chunking, cutoff, resonance, replace,
                                             inPlace, block);
                                RunMonoBlock(sse2, narrow, chunking, cutoff, resonance, replace, inPlace, block);
                                ASSERT_EQ(std::memcmp(wide.out[0], narrow.out[0], 1024 * sizeof(float)), 0)
                                    << where << ", block " << block;
                                ASSERT_EQ(wide.history, narrow.history) << where << ", block " << block;
                            }
                        }
}

// With the block form switched off, the loop a voice's filter calls takes
// the AVX kernel where the processor has it: its output then is the AVX
// kernel's, which the test above ties to the SSE2 kernel's.
TEST(SectionKernelsExact, OneSectionLoopRunsAMonoChannelThroughTheKernelOfThisProcessor)
{
    const SectionKernel1 sse2 = sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
    if (!CpuOffersVectorPath() || sse2 == nullptr)
        GTEST_SKIP() << "no vector unit";
    struct ExactPath
    {
        ExactPath() { SetSectionBlockFormEnabled(false); }
        ~ExactPath() { SetSectionBlockFormEnabled(true); }
    } exactPath;
    const Chunking steps = Chunkings()[1];
    MonoRun direct, looped;
    FillBlock(direct.in, Signal::NOISE, 0);
    FillBlock(looped.in, Signal::NOISE, 0);
    const SectionKernel1 expected =
        sectionOneSectionSingleAvx != nullptr && CpuOffersAvx() ? sectionOneSectionSingleAvx : sse2;
    RunMonoBlock(expected, direct, steps, 0.5f, 0.4f, true, false, 0);

    Carrier module;
    module.SetInputCount(1);
    module.SetInput(looped.in[0], 0);
    module.SetOutput(looped.out[0], 0);
    int32_t offset = 0;
    for (size_t k = 0; k < steps.counts.size(); ++k)
    {
        const SectionCoefficients section = Lowpass(0.5f + 0.4f * std::sin(0.7f * static_cast<float>(k)), 0.4f);
        platform::RealtimeScope audio;
        ProcessOneSectionChannels(module, section, looped.history.data(), offset, steps.counts[k], true);
        offset += steps.counts[k];
    }
    EXPECT_EQ(std::memcmp(direct.out[0], looped.out[0], 1024 * sizeof(float)), 0);
    EXPECT_EQ(direct.history, looped.history);
}

// Three peaking bands as an output equaliser sets them: a low cut, a
// narrow mid boost and a high boost, at 44.1 kHz.
struct ThreeBands
{
    ThreeBands()
    {
        const EqFrequencyLimits range = ComputeEqFrequencyLimits(44100.0f);
        const float hz[3] = {120.0f, 1800.0f, 9000.0f};
        const float bandwidth[3] = {1.5f, 0.3f, 1.0f};
        const float amplitude[3] = {0.25f, 3.5f, 2.0f};
        for (int b = 0; b < 3; ++b)
        {
            const float position = EqualizerBase::FrequencyToPosition(hz[b], 44100.0f, range);
            sections[static_cast<size_t>(b)] =
                EqualizerBase::DesignBand(position, bandwidth[b], amplitude[b], range);
            stages[static_cast<size_t>(b)] = {&sections[static_cast<size_t>(b)], state[static_cast<size_t>(b)].data()};
        }
    }
    std::array<SectionCoefficients, 3> sections{};
    std::array<std::array<float, 16 * 4>, 3> state{};
    std::array<EqStage, 3> stages{};
};

TEST(SectionKernelsExact, ThreeBandEqualiserKernelGivesThePlainPathsBytes)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector unit";
    for (Signal signal : {Signal::NOISE, Signal::SWEEP, Signal::DECAY, Signal::TINY})
        for (int channels : {2, 3, 5})
            for (int32_t count : {32, 37, 1024})
                for (bool replace : {true, false})
                    for (bool inPlace : {false, true})
                    {
                        const std::string where = std::string(SignalName(signal)) + ", " +
                                                  std::to_string(channels) + " channels, count " +
                                                  std::to_string(count) + (replace ? ", replace" : ", add") +
                                                  (inPlace ? ", in place" : "");
                        ThreeBands vectorBands, plainBands;
                        Channels vectorIn(channels), vectorOut(channels), plainIn(channels), plainOut(channels);
                        Carrier vectorModule, plainModule;
                        for (auto [module, in, out] : {std::tuple{&vectorModule, &vectorIn, &vectorOut},
                                                       std::tuple{&plainModule, &plainIn, &plainOut}})
                        {
                            module->SetInputCount(channels);
                            for (int c = 0; c < channels; ++c)
                            {
                                module->SetInput((*in)[c], c);
                                module->SetOutput(inPlace ? (*in)[c] : (*out)[c], c);
                            }
                        }
                        for (int block = 0; block < 4; ++block)
                        {
                            for (Channels* in : {&vectorIn, &plainIn})
                                FillBlock(*in, signal, block);
                            vectorOut.Fill(0.25f);
                            plainOut.Fill(0.25f);
                            const int32_t offset = count == 1024 ? 0 : 5;
                            {
                                platform::RealtimeScope audio;
                                ProcessEqChannels3(vectorModule, vectorBands.stages.data(), offset, count, replace);
                            }
                            {
                                ScopedPlainPath plain;
                                platform::RealtimeScope audio;
                                ProcessEqChannels3(plainModule, plainBands.stages.data(), offset, count, replace);
                            }
                            for (int c = 0; c < channels; ++c)
                                ASSERT_EQ(std::memcmp(vectorModule.outputs[c], plainModule.outputs[c],
                                                      1024 * sizeof(float)),
                                          0)
                                    << where << ", block " << block << ", channel " << c;
                            ASSERT_EQ(vectorBands.state, plainBands.state) << where << ", block " << block;
                        }
                    }
}

// Each pair entry of the three-section chain this build has, the SSE2 one
// and the fused one where the processor offers AVX2 and FMA, called
// directly: its bytes and histories are those of the plain path channel by
// channel, also where the sums overflow to infinities and NaNs, and an odd
// channel out runs plain.
TEST(SectionKernelsExact, EveryThreeSectionPairKernelGivesThePlainPathsBytes)
{
    std::vector<std::pair<const char*, SectionKernel4>> kernels;
    if (const SectionKernel4 sse2 = sectionVectorKernels.kernel4[static_cast<int32_t>(SectionArrangement::CHAIN_3)])
        kernels.emplace_back("sse2", sse2);
    if (sectionChain3PairsFma != nullptr && CpuOffersAvx2Fma())
        kernels.emplace_back("fma", sectionChain3PairsFma);
    if (kernels.empty())
        GTEST_SKIP() << "no pair kernel on this machine";
    for (const auto& [name, kernel] : kernels)
        for (Signal signal : {Signal::NOISE, Signal::SWEEP, Signal::DECAY, Signal::TINY, Signal::HUGE})
            for (int channels : {2, 3, 4})
                for (bool replace : {true, false})
                {
                    const std::string where = std::string(name) + ", " + SignalName(signal) + ", " +
                                              std::to_string(channels) + " channels" +
                                              (replace ? ", replace" : ", add");
                    ThreeBands kernelBands, plainBands;
                    Channels in(channels), kernelOut(channels), plainOut(channels);
                    auto jobOf = [&](ThreeBands& bands, Channels& out, int32_t offset, int32_t count)
                    {
                        SectionJob job;
                        job.inputs = in.data();
                        job.outputs = out.data();
                        job.channels = channels;
                        job.offset = offset;
                        job.count = count;
                        job.replace = replace;
                        for (int s = 0; s < 3; ++s)
                            job.sections[s] = {bands.stages[static_cast<size_t>(s)].coefficients,
                                               bands.stages[static_cast<size_t>(s)].state, 4, 0, 2};
                        return job;
                    };
                    for (int block = 0; block < 4; ++block)
                    {
                        FillBlock(in, signal, block);
                        kernelOut.Fill(0.25f);
                        plainOut.Fill(0.25f);
                        // Two calls per block, the second from where the first
                        // left the histories.
                        for (auto [offset, count] : {std::pair{0, 389}, std::pair{389, 1024 - 389}})
                        {
                            platform::RealtimeScope audio;
                            kernel(jobOf(kernelBands, kernelOut, offset, count), 0, channels);
                            const SectionJob plainJob = jobOf(plainBands, plainOut, offset, count);
                            for (int c = 0; c < channels; ++c)
                                RunSectionChannelPlain(SectionArrangement::CHAIN_3, plainJob, c);
                        }
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(std::memcmp(kernelOut[c], plainOut[c], 1024 * sizeof(float)), 0)
                                << where << ", block " << block << ", channel " << c;
                        ASSERT_EQ(std::memcmp(kernelBands.state.data(), plainBands.state.data(),
                                              sizeof(kernelBands.state)),
                                  0)
                            << where << ", block " << block;
                    }
                }
}

} // namespace
