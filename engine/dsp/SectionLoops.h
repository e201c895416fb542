#pragma once

// The channel loops of the recursive filters: one, two or three second-order
// sections (SectionCoefficients) per channel in a fixed arrangement, some
// with a soft knee between the sections, run over a stretch of the block of
// every input channel of a module. Each filter class's ProcessRange is one
// of these loops.
//
// | loop                                 | arrangement                   | result         |
// |--------------------------------------|-------------------------------|----------------|
// | ProcessOneSectionChannels            | x -> S1                       | y              |
// | ProcessFilterChannels (knee)         | x -> S1 -> knee -> S2         | x outputLevel  |
// | ProcessFilterChannelsSaturatedInput  | x -> knee -> S1 -> S2         | x outputLevel  |
// | ProcessFilterChannelsAlternate       | x -> S1 -> S2                 | x outputLevel  |
// | ProcessParallelSectionChannels       | S1(x) + S2(x)                 | sum            |
// | ProcessThreeSectionChannels          | x -> S1 -> S2 -> knee 0.7 -> S3 | x outputLevel |
// | ProcessEqChannels1 .. 3              | x -> stage 1 (-> 2 (-> 3))    | y              |
//
// Every section adds 1e-28 (as a float) to its output, so recursive states
// never decay into denormal numbers. A knee passes -1..1 unchanged and has
// slope `knee` beyond: knee(v, f) = +-1 + (v -+ 1) f. Wherever a knee
// follows a section, that section's feedback history keeps the knee's
// output; a knee on the input is what the first section keeps as its input
// history.
//
// Paths. The plain path runs each channel on its own, in double precision
// with float histories. When the vector path is enabled and a stretch has at
// least VECTOR_MIN_FRAMES frames, channels go in groups of min(4, left) to
// the four-lane kernel of the arrangement while at least two are left (5
// channels: 4 + 1, 6: 4 + 2, 9: 4 + 4 + 1; a group of two channels of one
// section runs a two-channel form of it, the same bytes with no idle lanes
// and no transposes); a channel left over goes to
// the single-channel kernel of the arrangement where it has one (one
// section: four frames of the channel per step, or eight in the block form
// declared below), else runs plain. A mono stretch of one section shorter
// than VECTOR_MIN_FRAMES runs in the AVX2 block form where the processor
// offers it, else plain. The four-lane
// kernels compute in single precision and agree with the plain path to float
// rounding. The three-stage equaliser's kernel runs channels two at a time
// in double precision with the plain path's operations in its order, so it
// gives the plain path's result bit for bit; a channel left over runs plain.
//
// Histories. A filter class keeps, for each of 16 channels, a record of
// 4 N floats for its N sections: the input histories x[n-1], x[n-2] of
// sections 1..N, then the output histories y[n-1], y[n-2] of sections 1..N
// (one section: x1, x2, y1, y2). An equaliser keeps one record of four
// floats (x1, x2, y1, y2) per channel in each band. The loops read the
// coefficients and histories in place and write the histories back.
//
// All loops: inputs and outputs are the module's; channels below its
// `inputCount` are processed; frames offset .. offset + count - 1; replace
// writes the outputs, otherwise the result is added (input and output may
// be the same buffer). No allocation, no locks: audio thread.

#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

class ProcessingModule;

inline constexpr int32_t VECTOR_MIN_FRAMES = 32;
// The knee of ProcessThreeSectionChannels.
inline constexpr float SIX_POLE_KNEE = 0.7f;

// One band of an equaliser as the loops see it.
struct EqStage
{
    const SectionCoefficients* coefficients = nullptr;
    float* state = nullptr; // 16 channel records of x1, x2, y1, y2
};

// `state`: 16 records of x1, x2, y1, y2.
void ProcessOneSectionChannels(const ProcessingModule& module, const SectionCoefficients& section,
                               float* state, int32_t offset, int32_t count, bool replace) noexcept;
// One stretch of a run through one section: its own coefficients and its
// frames offset .. offset + count - 1. Without defaults, so that a block's
// array of them is not cleared before it is filled.
struct SectionStretch
{
    const SectionCoefficients* coefficients;
    int32_t offset;
    int32_t count;
};
// The stretches in order, each as ProcessOneSectionChannels would run it
// (the same bytes, the same histories), for a filter whose coefficients
// change from control step to control step. A mono module's stretches go to
// its kernel one after the other without the per-call set-up. `adjoin`: the
// caller's word that each stretch starts where the one before ends and has
// two frames or more. `sectionsMark`: SectionJob::sectionsMark.
void ProcessOneSectionStretches(const ProcessingModule& module, const SectionStretch* stretches,
                                int32_t count, float* state, bool replace, bool adjoin,
                                uint64_t sectionsMark) noexcept;
// `sections`: 2; `state`: 16 records of 8 floats.
void ProcessFilterChannels(const ProcessingModule& module, const SectionCoefficients* sections, float* state,
                           float outputLevel, int32_t offset, int32_t count, bool replace,
                           float knee) noexcept;
void ProcessFilterChannelsSaturatedInput(const ProcessingModule& module, const SectionCoefficients* sections,
                                         float* state, float outputLevel, int32_t offset, int32_t count,
                                         bool replace, float knee) noexcept;
void ProcessFilterChannelsAlternate(const ProcessingModule& module, const SectionCoefficients* sections,
                                    float* state, float outputLevel, int32_t offset, int32_t count,
                                    bool replace) noexcept;
// Both sections read the input; the result is their sum, added to the
// previous output as (S1 + previous) + S2.
void ProcessParallelSectionChannels(const ProcessingModule& module, const SectionCoefficients* sections,
                                    float* state, int32_t offset, int32_t count, bool replace) noexcept;
// `sections`: 3; `state`: 16 records of 12 floats.
void ProcessThreeSectionChannels(const ProcessingModule& module, const SectionCoefficients* sections,
                                 float* state, float outputLevel, int32_t offset, int32_t count,
                                 bool replace) noexcept;
// `stages`: 1, 2 or 3 bands.
void ProcessEqChannels1(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept;
void ProcessEqChannels2(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept;
void ProcessEqChannels3(const ProcessingModule& module, const EqStage* stages, int32_t offset, int32_t count,
                        bool replace) noexcept;

// A mark for SectionJob::sectionsMark never handed out before on this
// thread (never 0). Audio thread.
uint64_t NewSectionsMark() noexcept;

// ---- The kernel layer (for the loops above, their tests and benchmarks) ----

// Where one section's coefficients and histories lie: channel ch's x1, x2
// at history[ch * stride + xOffset], its y1, y2 at history[ch * stride +
// yOffset].
struct SectionSlot
{
    const SectionCoefficients* coefficients = nullptr;
    float* history = nullptr;
    int32_t stride = 4;
    int32_t xOffset = 0;
    int32_t yOffset = 2;
};

// One call of a loop: the stretch, the channels and the sections.
struct SectionJob
{
    float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    int32_t channels = 0;
    int32_t offset = 0;
    int32_t count = 0;
    bool replace = true;
    float knee = 0.0f;
    float outputLevel = 1.0f;
    // For a kernel of runs of stretches: the caller's word that each
    // stretch starts where the one before ends and has two frames or more
    // (a modulated block's plan), so the kernel need not look.
    bool stretchesAdjoin = false;
    // For a kernel of runs of stretches: 0, or a mark from NewSectionsMark
    // that the caller hands out only with the same stretches' sections: the
    // same addresses in the same order, each keeping its contents. The
    // kernel may then keep what it derives from the sections and take it
    // again for a call with the same mark and the same number of stretches,
    // without looking at the sections.
    uint64_t sectionsMark = 0;
    SectionSlot sections[3];
};

// How the sections of a loop are wired.
enum class SectionArrangement : int32_t
{
    ONE,          // x -> S1
    KNEE_BETWEEN, // x -> S1 -> knee -> S2, levelled
    KNEE_INPUT,   // x -> knee -> S1 -> S2, levelled
    SERIES,       // x -> S1 -> S2, levelled
    PARALLEL,     // S1(x) + S2(x)
    SIX_POLE,     // x -> S1 -> S2 -> knee -> S3, levelled
    CHAIN_2,      // x -> S1 -> S2
    CHAIN_3,      // x -> S1 -> S2 -> S3
    COUNT,
};

// The four-lane kernel of an arrangement: channels first .. first + lanes -
// 1 (lanes 2..4) of a job, in single precision.
using SectionKernel4 = void (*)(const SectionJob& job, int32_t first, int32_t lanes) noexcept;

// The single-channel kernel of an arrangement: channel ch of a job.
using SectionKernel1 = void (*)(const SectionJob& job, int32_t channel) noexcept;

// The four-lane and single-channel kernels by arrangement (null: the
// arrangement runs plain). With a vector unit the entries are the SSE2
// kernels; without one, every four-lane entry runs its lanes through the
// plain path and there are no single-channel kernels.
struct SectionKernels
{
    SectionKernel4 kernel4[static_cast<int32_t>(SectionArrangement::COUNT)];
    SectionKernel1 kernel1[static_cast<int32_t>(SectionArrangement::COUNT)];
};

extern const SectionKernels sectionVectorKernels;

// The four-lane entry of the three-section chain with fused multiply-adds
// (AVX2 and FMA), the same bytes as the SSE2 entry in fewer steps of its
// recursion. Null in a build without it; RunSectionJob takes it in place of
// the SSE2 entry when the processor offers AVX2 and FMA.
extern const SectionKernel4 sectionChain3PairsFma;

// The single-channel kernel of one section built for AVX: the SSE2 kernel's
// arithmetic with fewer instructions, the same bytes out. Null in a build
// without it; RunSectionJob takes it in place of the SSE2 one when the
// processor offers AVX.
extern const SectionKernel1 sectionOneSectionSingleAvx;

// The single-channel kernels of one section in the eight-frame block form
// (SectionBlockForm.h): with AVX2 and fused multiply-adds (the split shape:
// numerators, then feedback), and with SSE2 (the combined shape). They
// follow the exact recursion within float rounding (at most 1e-5 of the
// signal's peak, where the four-frame kernels above give the plain path's
// arithmetic step by step) and take about two thirds of a four-frame
// kernel's time per frame on long stretches. Null in a build without them.
extern const SectionKernel1 sectionOneSectionBlockAvx2;
extern const SectionKernel1 sectionOneSectionBlockSse2;
// The kernel of channels first and first + 1 of a job through one section
// (both with buffers), built for AVX: the four-lane kernel's bytes for the
// two channels. The SSE2 four-lane entry runs the same kernel for a group
// of two; RunSectionJob takes this build where the processor offers AVX.
// Null in a build without it.
using SectionPairKernel = void (*)(const SectionJob& job, int32_t first) noexcept;
extern const SectionPairKernel sectionOneSectionPairAvx;
// Channels first and first + 1 of the job both have buffers, as the
// two-channel kernel needs.
inline bool PairHasBuffers(const SectionJob& job, int32_t first) noexcept
{
    return job.inputs[first] != nullptr && job.outputs[first] != nullptr && job.inputs[first + 1] != nullptr &&
           job.outputs[first + 1] != nullptr;
}
// Stretches of channel ch of a job, each with its own coefficients (the
// job's offset, count and section are not used), in order and not
// overlapping: what the single-channel kernel gives stretch by stretch, bit
// for bit, for stretches of any length (one frame and up), with the
// designs and numerators of a block's stretches formed in one pass before
// the feedback runs through them.
using SectionStretchKernel = void (*)(const SectionJob& job, int32_t channel, const SectionStretch* stretches,
                                      int32_t count) noexcept;
extern const SectionStretchKernel sectionOneSectionBlockStretchesAvx2;
// The shortest call the SSE2 block form takes (below it the four-frame
// kernel runs, or the plain path under VECTOR_MIN_FRAMES). The AVX2 block
// form takes calls and stretches of every length, so that a run of
// stretches and single calls stretch by stretch give the same bytes.
inline constexpr int32_t BLOCK_FORM_MIN_FRAMES_SSE2 = 64;
// The block form serves a single channel of one section on the vector path
// while this switch is on (the default: the AVX2 kernels where the
// processor offers them, else the SSE2 one; see BLOCK_FORM_MIN_FRAMES_SSE2).
// Off, the four-frame kernels run: the exact path the block form is
// measured against, and the bytes earlier builds rendered. Meant for tests
// and tools on the control thread while no audio runs.
void SetSectionBlockFormEnabled(bool on) noexcept;
bool SectionBlockFormEnabled() noexcept;

// Runs a job on the path the vector switch selects (the frame above).
void RunSectionJob(SectionArrangement arrangement, const SectionJob& job) noexcept;
// Runs channel ch of a job on the plain path.
void RunSectionChannelPlain(SectionArrangement arrangement, const SectionJob& job, int32_t channel) noexcept;
