#include "engine/dsp/SectionLoops.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/dsp/SectionLoopsScalar.h"

#include <algorithm>
#include <atomic>

namespace
{

using PlainChannelFn = void (*)(const SectionJob& job, int32_t channel) noexcept;

constexpr PlainChannelFn PLAIN_CHANNEL[static_cast<int32_t>(SectionArrangement::COUNT)] = {
    &sectionscalar::ProcessChannel<SectionArrangement::ONE>,
    &sectionscalar::ProcessChannel<SectionArrangement::KNEE_BETWEEN>,
    &sectionscalar::ProcessChannel<SectionArrangement::KNEE_INPUT>,
    &sectionscalar::ProcessChannel<SectionArrangement::SERIES>,
    &sectionscalar::ProcessChannel<SectionArrangement::PARALLEL>,
    &sectionscalar::ProcessChannel<SectionArrangement::SIX_POLE>,
    &sectionscalar::ProcessChannel<SectionArrangement::CHAIN_2>,
    &sectionscalar::ProcessChannel<SectionArrangement::CHAIN_3>,
};

// The stretch and the channels of a module.
SectionJob ModuleJob(const ProcessingModule& module, int32_t offset, int32_t count, bool replace) noexcept
{
    SectionJob job;
    job.inputs = module.inputs;
    job.outputs = module.outputs;
    job.channels = std::clamp(module.inputCount, 0, ProcessingModule::MAX_CHANNELS);
    job.offset = offset;
    job.count = count;
    job.replace = replace;
    return job;
}

// The job of a filter class: N sections with one history record of 4 N
// floats per channel (x histories of every section, then y histories).
SectionJob ClassJob(const ProcessingModule& module, const SectionCoefficients* sections, int32_t sectionCount,
                    float* state, int32_t offset, int32_t count, bool replace) noexcept
{
    SectionJob job = ModuleJob(module, offset, count, replace);
    for (int32_t s = 0; s < sectionCount; ++s)
        job.sections[s] = {sections + s, state, 4 * sectionCount, 2 * s, 2 * sectionCount + 2 * s};
    return job;
}

// The job of an equaliser: each band its own section and records of x1, x2,
// y1, y2.
SectionJob EqJob(const ProcessingModule& module, const EqStage* stages, int32_t stageCount, int32_t offset,
                 int32_t count, bool replace) noexcept
{
    SectionJob job = ModuleJob(module, offset, count, replace);
    for (int32_t s = 0; s < stageCount; ++s)
        job.sections[s] = {stages[s].coefficients, stages[s].state, 4, 0, 2};
    return job;
}

// The single-channel kernel of one section on this processor, chosen once.
SectionKernel1 ChooseOneSectionSingle() noexcept
{
    const SectionKernel1 sse2 = sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
    return sectionOneSectionSingleAvx != nullptr && CpuOffersAvx() ? sectionOneSectionSingleAvx : sse2;
}

const SectionKernel1 oneSectionSingle = ChooseOneSectionSingle();

// The AVX build of the two-channel kernel of one section where the
// processor offers AVX, else none (the four-lane entry runs its SSE2 build).
const SectionPairKernel oneSectionPair = CpuOffersAvx() ? sectionOneSectionPairAvx : nullptr;

// The four-lane kernel of an arrangement on this processor: the SSE2 entry,
// or for the three-section chain its fused form, chosen once.
SectionKernel4 ChooseChain3Kernel() noexcept
{
    const SectionKernel4 sse2 = sectionVectorKernels.kernel4[static_cast<int32_t>(SectionArrangement::CHAIN_3)];
    return sectionChain3PairsFma != nullptr && CpuOffersAvx2Fma() ? sectionChain3PairsFma : sse2;
}

const SectionKernel4 chain3Kernel = ChooseChain3Kernel();

SectionKernel4 Kernel4Of(SectionArrangement arrangement) noexcept
{
    if (arrangement == SectionArrangement::CHAIN_3)
        return chain3Kernel;
    return sectionVectorKernels.kernel4[static_cast<int32_t>(arrangement)];
}

// The block form on this processor, chosen once: its single-channel kernel,
// its kernel for runs of stretches (AVX2 only) and the shortest call it
// takes. The AVX2 form designs a stretch with a short recursion and steps
// through stretches of any length, so it takes every call and every stretch
// of a mono section (also the short ones at the ends of a block, which
// would otherwise run plain), and a run of stretches gives what single
// calls give; the SSE2 form pays for the design of its weights from
// BLOCK_FORM_MIN_FRAMES_SSE2 frames on.
struct BlockForm
{
    SectionKernel1 kernel = nullptr;
    SectionStretchKernel stretches = nullptr;
    int32_t minFrames = 1;
};

BlockForm ChooseBlockForm() noexcept
{
    if (sectionOneSectionBlockAvx2 != nullptr && CpuOffersAvx2Fma())
        return {sectionOneSectionBlockAvx2, sectionOneSectionBlockStretchesAvx2, 1};
    return {sectionOneSectionBlockSse2, nullptr, BLOCK_FORM_MIN_FRAMES_SSE2};
}

const BlockForm blockForm = ChooseBlockForm();

std::atomic<bool> blockFormEnabled{true};

bool UsesBlockForm(int32_t count) noexcept
{
    return blockForm.kernel != nullptr && count >= blockForm.minFrames &&
           blockFormEnabled.load(std::memory_order_relaxed);
}

// Whether runs of stretches go to the block form's kernel for them.
bool RunsBlockForm() noexcept
{
    return blockForm.stretches != nullptr && blockFormEnabled.load(std::memory_order_relaxed);
}

// The single-channel kernel of one section on the vector path for a stretch
// of `count` frames (at least VECTOR_MIN_FRAMES).
SectionKernel1 OneSectionKernel(int32_t count) noexcept
{
    if (UsesBlockForm(count))
        return blockForm.kernel;
    if (oneSectionSingle != nullptr)
        return oneSectionSingle;
    return sectionVectorKernels.kernel1[static_cast<int32_t>(SectionArrangement::ONE)];
}

} // namespace

void SetSectionBlockFormEnabled(bool on) noexcept
{
    blockFormEnabled.store(on, std::memory_order_relaxed);
}

bool SectionBlockFormEnabled() noexcept
{
    return blockFormEnabled.load(std::memory_order_relaxed);
}

void RunSectionChannelPlain(SectionArrangement arrangement, const SectionJob& job, int32_t channel) noexcept
{
    PLAIN_CHANNEL[static_cast<int32_t>(arrangement)](job, channel);
}

void RunSectionJob(SectionArrangement arrangement, const SectionJob& job) noexcept
{
    if (job.count <= 0 || job.offset < 0)
        return;
    int32_t channel = 0;
    PlainChannelFn single = PLAIN_CHANNEL[static_cast<int32_t>(arrangement)];
    if (VectorPathEnabled() && job.count >= VECTOR_MIN_FRAMES)
    {
        const SectionKernel4 kernel = Kernel4Of(arrangement);
        if (kernel != nullptr)
        {
            while (job.channels - channel >= 2)
            {
                const int32_t lanes = std::min(job.channels - channel, 4);
                if (lanes == 2 && arrangement == SectionArrangement::ONE && oneSectionPair != nullptr &&
                    PairHasBuffers(job, channel))
                    oneSectionPair(job, channel);
                else
                    kernel(job, channel, lanes);
                channel += lanes;
            }
        }
        if (arrangement == SectionArrangement::ONE)
        {
            if (const SectionKernel1 kernel1 = OneSectionKernel(job.count); kernel1 != nullptr)
                single = kernel1;
        }
        else if (sectionVectorKernels.kernel1[static_cast<int32_t>(arrangement)] != nullptr)
            single = sectionVectorKernels.kernel1[static_cast<int32_t>(arrangement)];
    }
    else if (VectorPathEnabled() && arrangement == SectionArrangement::ONE && job.channels == 1 &&
             UsesBlockForm(job.count))
        single = blockForm.kernel;
    for (; channel < job.channels; ++channel)
        if (job.inputs[channel] != nullptr && job.outputs[channel] != nullptr)
            single(job, channel);
}

void ProcessOneSectionChannels(const ProcessingModule& module, const SectionCoefficients& section,
                               float* state, int32_t offset, int32_t count, bool replace) noexcept
{
    RunSectionJob(SectionArrangement::ONE, ClassJob(module, &section, 1, state, offset, count, replace));
}

uint64_t NewSectionsMark() noexcept
{
    // One count per thread: the kernels keep what they derive per thread.
    static thread_local uint64_t last = 0;
    return ++last;
}

void ProcessOneSectionStretches(const ProcessingModule& module, const SectionStretch* stretches,
                                int32_t count, float* state, bool replace, bool adjoin,
                                uint64_t sectionsMark) noexcept
{
    SectionCoefficients none;
    SectionJob job = ClassJob(module, &none, 1, state, 0, 0, replace);
    job.stretchesAdjoin = adjoin;
    if (job.channels != 1 || job.inputs[0] == nullptr || job.outputs[0] == nullptr)
    {
        for (int32_t k = 0; k < count; ++k)
        {
            job.sections[0].coefficients = stretches[k].coefficients;
            job.offset = stretches[k].offset;
            job.count = stretches[k].count;
            RunSectionJob(SectionArrangement::ONE, job);
        }
        return;
    }
    // One channel: RunSectionJob's choice of path, stretch by stretch. The
    // AVX2 block form takes every stretch (it passes over the empty ones), so
    // all of them go to it in one call.
    const bool vector = VectorPathEnabled();
    if (vector && RunsBlockForm())
    {
        // The mark stands for the whole run: only the call of all its
        // stretches at once carries it.
        job.sectionsMark = sectionsMark;
        blockForm.stretches(job, 0, stretches, count);
        return;
    }
    const PlainChannelFn plain = PLAIN_CHANNEL[static_cast<int32_t>(SectionArrangement::ONE)];
    for (int32_t k = 0; k < count; ++k)
    {
        const SectionStretch& stretch = stretches[k];
        if (stretch.count <= 0 || stretch.offset < 0)
            continue;
        job.sections[0].coefficients = stretch.coefficients;
        job.offset = stretch.offset;
        job.count = stretch.count;
        const SectionKernel1 kernel = vector ? OneSectionKernel(stretch.count) : nullptr;
        if (kernel != nullptr && stretch.count >= VECTOR_MIN_FRAMES)
            kernel(job, 0);
        else
            plain(job, 0);
    }
}

void ProcessFilterChannels(const ProcessingModule& module, const SectionCoefficients* sections, float* state,
                           float outputLevel, int32_t offset, int32_t count, bool replace,
                           float knee) noexcept
{
    SectionJob job = ClassJob(module, sections, 2, state, offset, count, replace);
    job.outputLevel = outputLevel;
    job.knee = knee;
    RunSectionJob(SectionArrangement::KNEE_BETWEEN, job);
}

void ProcessFilterChannelsSaturatedInput(const ProcessingModule& module, const SectionCoefficients* sections,
                                         float* state, float outputLevel, int32_t offset, int32_t count,
                                         bool replace, float knee) noexcept
{
    SectionJob job = ClassJob(module, sections, 2, state, offset, count, replace);
    job.outputLevel = outputLevel;
    job.knee = knee;
    RunSectionJob(SectionArrangement::KNEE_INPUT, job);
}

void ProcessFilterChannelsAlternate(const ProcessingModule& module, const SectionCoefficients* sections,
                                    float* state, float outputLevel, int32_t offset, int32_t count,
                                    bool replace) noexcept
{
    SectionJob job = ClassJob(module, sections, 2, state, offset, count, replace);
    job.outputLevel = outputLevel;
    RunSectionJob(SectionArrangement::SERIES, job);
}

void ProcessParallelSectionChannels(const ProcessingModule& module, const SectionCoefficients* sections,
                                    float* state, int32_t offset, int32_t count, bool replace) noexcept
{
    RunSectionJob(SectionArrangement::PARALLEL, ClassJob(module, sections, 2, state, offset, count, replace));
}

void ProcessThreeSectionChannels(const ProcessingModule& module, const SectionCoefficients* sections,
                                 float* state, float outputLevel, int32_t offset, int32_t count,
                                 bool replace) noexcept
{
    SectionJob job = ClassJob(module, sections, 3, state, offset, count, replace);
    job.outputLevel = outputLevel;
    job.knee = SIX_POLE_KNEE;
    RunSectionJob(SectionArrangement::SIX_POLE, job);
}

void ProcessEqChannels1(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept
{
    RunSectionJob(SectionArrangement::ONE, EqJob(module, stages, 1, offset, count, replace));
}

void ProcessEqChannels2(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept
{
    RunSectionJob(SectionArrangement::CHAIN_2, EqJob(module, stages, 2, offset, count, replace));
}

void ProcessEqChannels3(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept
{
    RunSectionJob(SectionArrangement::CHAIN_3, EqJob(module, stages, 3, offset, count, replace));
}
