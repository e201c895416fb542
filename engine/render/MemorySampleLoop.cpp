#include "engine/render/MemorySampleLoop.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/SliceList.h"
#include "engine/model/Zone.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/ResampleMath.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/SampleReadRules.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
using namespace samplereadrules;

constexpr uint32_t CONTROL_PERIOD = 32;

// The bits of a segment's reading case.
enum : int32_t
{
    PITCHED = 1,    // interpolated read
    PER_OUTPUT = 2, // per-output pitch factors (PITCHED is set too)
    REVERSE = 4,
    CROSSFADE = 8,    // a loop crossfade is running
    START_MOD = 64,   // control ticks move the loop start
    LENGTH_MOD = 128, // control ticks move the loop length
    KERNEL = 256,     // windowed-sinc interpolation (only with PITCHED)
    CASE_COUNT = 460,
};

const ZoneLoop EMPTY_LOOP{};

// value × frames, truncated toward zero; 0 for values that are not numbers.
int64_t OffsetFrames(float value, int32_t frames) noexcept
{
    double d = static_cast<double>(value) * static_cast<double>(frames);
    if (!(d == d))
        return 0;
    return static_cast<int64_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// What every segment of one call shares.
struct LoopCall
{
    Voice& voice;
    VoiceRenderScratch& scratch;
    int32_t frames;            // N: frames every channel holds (and the sample has)
    const SliceList* slices;   // null unless moved loop points snap to slices
    const float* startValues;  // loop-start offsets, one per control tick
    const float* lengthValues; // loop-length offsets
    bool startModulated;
    bool lengthModulated;
    int32_t lastValue; // last control index the modulators wrote (one value per 32 outputs)
    int32_t control;   // control index of the call
    const SincTable* above;
    const SincTable* below;
    bool steadyPitch;   // every per-output pitch factor of the call is the same
    float steadyFactor; // that factor, when steadyPitch

    const ZoneLoop& Loop() const noexcept
    {
        if (voice.loops == nullptr || voice.loopIndex < 0 || voice.loopIndex > Voice::NO_LOOP)
            return EMPTY_LOOP;
        return voice.loops[voice.loopIndex];
    }

    int64_t PlayEnd() const noexcept { return static_cast<int64_t>(frames) + voice.endOffset; }
    int64_t LoopEnd() const noexcept { return static_cast<int64_t>(voice.loopStart) + voice.loopLength; }

    // The loop plays: it is entered (mode above 2), ends at or after the
    // playable start, and starts before the playable end.
    bool LoopActive(const ZoneLoop& r) const noexcept
    {
        return r.mode > 2 && voice.startPosition <= LoopEnd() && voice.loopStart < PlayEnd();
    }

    // Frames before the loop end at which a crossfade begins; 0 when the loop
    // does not crossfade (reverse play, alternating, no length, or a loop
    // whose end lies beyond the playable end).
    int32_t CrossfadeLength(const ZoneLoop& r) const noexcept
    {
        if (voice.direction < 0 || r.alternatingLoop != 0 || r.xfadeLength <= 0 || LoopEnd() > PlayEnd())
            return 0;
        return std::max(std::min({r.xfadeLength, voice.loopStart, voice.loopLength}), 0);
    }

    // The record's start in the voice's direction coordinates.
    int32_t RecordStart(const ZoneLoop& r) const noexcept
    {
        if (voice.direction > 0)
            return r.loopStart;
        return ClampToInt(static_cast<int64_t>(frames) - r.loopStart - LoopLengthOf(r));
    }

    // The slice position for loop point p: forward play searches the slices
    // with `forward`; reverse play mirrors p into the sample's own order,
    // searches with `backward` and mirrors the slice back. `hint` keeps the
    // slice found; p stays when there are no slices or none is found.
    int32_t SnapToSlice(int32_t p, int32_t& hint, SliceList::Search forward,
                        SliceList::Search backward) noexcept
    {
        if (slices == nullptr)
            return p;
        const bool reverse = voice.direction <= 0;
        int32_t k = slices->FindSlice(reverse ? frames - p : p, hint, reverse ? backward : forward);
        if (k < 0)
            return p;
        hint = k;
        return reverse ? frames - slices->Position(k) : slices->Position(k);
    }

    int32_t SnapStart(int32_t s) noexcept
    {
        return SnapToSlice(s, voice.loopStartSliceHint, SliceList::Search::NEAREST,
                           SliceList::Search::NEAREST);
    }

    int32_t SnapEnd(int32_t e) noexcept
    {
        return SnapToSlice(e, voice.loopEndSliceHint, SliceList::Search::NEXT, SliceList::Search::PREVIOUS);
    }

    // Moves the loop points from the offsets at control index `at`: the start
    // from the record's start (then the end re-snapped when only the start
    // moves), the length from the record's length. Slice positions come from
    // the sample's data, so snapped points are bounded to the sample again.
    void MoveLoopPoints(int32_t at) noexcept
    {
        const ZoneLoop& r = Loop();
        const int32_t n = frames;
        const int32_t index = std::clamp(at, 0, lastValue);
        if (startModulated)
        {
            const int32_t highest = std::max(n - voice.loopLength - 1, 0);
            int64_t s = RecordStart(r) + OffsetFrames(startValues[index], n);
            s = std::max<int64_t>(s, 0);
            s = std::min<int64_t>(s, highest);
            // Slice positions may lie anywhere; the segment limits keep the
            // reads inside the sample whatever the loop points are.
            int32_t start = std::clamp(SnapStart(static_cast<int32_t>(s)), 0, n);
            voice.loopStart = start;
            if (!lengthModulated && slices != nullptr)
            {
                int32_t e = SnapEnd(ClampToInt(static_cast<int64_t>(start) + voice.loopLength));
                voice.loopLength = std::max(e - start - MIN_LOOP_FRAMES, 0) + MIN_LOOP_FRAMES;
            }
        }
        if (lengthModulated)
        {
            const int32_t highest = std::max(n - 1, 0);
            int64_t e = static_cast<int64_t>(voice.loopStart) + LoopLengthOf(r) +
                        OffsetFrames(lengthValues[index], n);
            e = std::max<int64_t>(e, 0);
            e = std::min<int64_t>(e, highest);
            int32_t end = std::clamp(SnapEnd(static_cast<int32_t>(e)), 0, n);
            voice.loopLength = ClampToInt(
                std::max<int64_t>(static_cast<int64_t>(end) - voice.loopStart - MIN_LOOP_FRAMES, 0) +
                MIN_LOOP_FRAMES);
        }
    }

    // After every output of the loop-modulation cases: every 32nd output
    // takes the next control values and, outside a crossfade, moves the loop
    // points. The running segment keeps its limit.
    void ControlTick() noexcept
    {
        const uint32_t c = voice.loopControlCounter;
        voice.loopControlCounter = c + 1;
        if (c % CONTROL_PERIOD != 0)
            return;
        const int32_t at = control++;
        if (voice.loopCrossfadeActive == 0)
            MoveLoopPoints(at);
    }
};

// One channel's part of one segment.
struct Run
{
    SampleReadSlot slot; // a private view of the channel's storage at the voice's position
    float* out;
    const float* pitch; // per-output factors from the segment's first output on
    float ratio;
    int32_t remaining;
    int32_t limit;
    int32_t i; // integer part of the relative position
    float u;   // 1 + fraction
};

using CaseFn = void (*)(LoopCall& call, Run& run, const FormatResamplers& readers) noexcept;

// Reading cases produced output by output: crossfades and loop-point ticks.
template <class F, int32_t INDEX> void RunInline(LoopCall& call, Run& run) noexcept
{
    constexpr bool pitched = (INDEX & PITCHED) != 0;
    constexpr bool perOutput = (INDEX & PER_OUTPUT) != 0;
    constexpr int32_t direction = (INDEX & REVERSE) != 0 ? -1 : 1;
    constexpr bool crossfade = (INDEX & CROSSFADE) != 0;
    constexpr bool kernel = pitched && (INDEX & KERNEL) != 0;
    constexpr bool ticks = (INDEX & (START_MOD | LENGTH_MOD)) != 0;

    Voice& voice = call.voice;
    const std::byte* x = run.slot.readPointer;
    auto at = [x](int32_t k) noexcept { return SampleElementAt<F>(x, direction * k); };
    const int32_t back = voice.loopLength; // the crossfade's second read, one loop earlier
    const float r = run.ratio;
    // The kernel is stretched by the block ratio; per-output pitch factors
    // move the position only.
    auto read = [&](int32_t i, float t) noexcept -> float
    {
        if constexpr (kernel)
        {
            if constexpr (direction > 0)
                return ReadKernelSampleForward<F>(run.slot, *call.above, *call.below, t, r, i);
            else
                return ReadKernelSampleReverse<F>(run.slot, *call.above, *call.below, t, r, i);
        }
        else
        {
            return CubicPoint(at(i - 2), at(i - 1), at(i), at(i + 1), t);
        }
    };

    float g = voice.crossfadeGain;
    const float gainStep = voice.crossfadeStep * r;
    int32_t i = run.i;
    float u = run.u;
    float* out = run.out;
    const float* factor = run.pitch;
    int32_t remaining = run.remaining;
    while (remaining > 0 && i < run.limit)
    {
        float value;
        if constexpr (pitched)
        {
            const float t = u - 1.0f;
            value = read(i, t);
            if constexpr (crossfade)
                value = value * (1.0f - g) + read(i - back, t) * g;
        }
        else
        {
            value = at(i - 1);
            if constexpr (crossfade)
                value = value * (1.0f - g) + at(i - 1 - back) * g;
        }
        *out++ = value;
        --remaining;
        if constexpr (crossfade)
            g += gainStep;
        if constexpr (pitched)
        {
            float v = r;
            if constexpr (perOutput)
                v = SanitiseStep(r * *factor++);
            const float s = u + v;
            const int32_t whole = PositionFloor(s);
            i += whole - 1;
            u = s - static_cast<float>(whole - 1);
        }
        else
        {
            ++i;
        }
        if constexpr (ticks)
            call.ControlTick();
    }
    run.i = i;
    run.u = u;
    run.out = out;
    run.remaining = remaining;
    if constexpr (crossfade)
        voice.crossfadeGain = g;
}

// Reading cases handed to one block routine.
template <class F, int32_t INDEX>
void RunBlock(LoopCall& call, Run& run, const FormatResamplers& readers) noexcept
{
    constexpr bool pitched = (INDEX & PITCHED) != 0;
    constexpr bool perOutput = (INDEX & PER_OUTPUT) != 0;
    constexpr bool reverse = (INDEX & REVERSE) != 0;
    constexpr bool kernel = pitched && (INDEX & KERNEL) != 0;
    const int32_t before = run.remaining;
    if constexpr (!pitched)
    {
        if constexpr (reverse)
            CopyReverse<F>(run.slot, run.out, run.i, run.remaining, run.limit);
        else
            readers.copyForward(run.slot, run.out, run.i, run.remaining, run.limit);
    }
    else
    {
        // Every segment starts at integer part 1, so u is the whole position.
        float p = run.u + static_cast<float>(run.i - 1);
        KernelWorkBuffers& work = *call.scratch.kernel;
        if constexpr (kernel)
        {
            const SincTable& above = *call.above;
            const SincTable& below = *call.below;
            if constexpr (perOutput && reverse)
                readers.kernelModulatedReverse(run.slot, above, below, work, run.out, run.pitch, p, run.ratio,
                                               run.remaining, run.limit);
            else if constexpr (perOutput)
                readers.kernelModulated(run.slot, above, below, work, run.out, run.pitch, p, run.ratio,
                                        run.remaining, run.limit);
            else if constexpr (reverse)
                readers.kernelConstantReverse(run.slot, above, below, work, run.out, p, run.ratio,
                                              run.remaining, run.limit);
            else
                readers.kernelConstant(run.slot, above, below, work, run.out, p, run.ratio, run.remaining,
                                       run.limit);
        }
        else
        {
            // A pitch that holds still for the whole call goes to the readers
            // that take one step, with the step the per-output readers
            // would form: the same outputs, without the pitch array.
            if constexpr (perOutput && reverse)
            {
                if (call.steadyPitch)
                    readers.cubicConstantReverse(run.slot, run.out, p, call.steadyFactor * run.ratio,
                                                 run.remaining, run.limit);
                else
                    readers.cubicModulatedReverse(run.slot, run.out, run.pitch, p, run.ratio, run.remaining,
                                                  run.limit);
            }
            else if constexpr (perOutput)
            {
                if (call.steadyPitch)
                    readers.cubicSteady(run.slot, run.out, p, call.steadyFactor * run.ratio, run.remaining,
                                        run.limit);
                else
                    readers.cubicModulated(run.slot, run.out, run.pitch, p, run.ratio, run.remaining,
                                           run.limit);
            }
            else if constexpr (reverse)
                readers.cubicConstantReverse(run.slot, run.out, p, run.ratio, run.remaining, run.limit);
            else
                readers.cubicConstant(run.slot, run.out, p, run.ratio, run.remaining, run.limit);
        }
        run.i = PositionFloor(p);
        run.u = p - static_cast<float>(run.i) + 1.0f;
    }
    run.out += before - run.remaining;
}

template <class F, int32_t INDEX>
void RunCase(LoopCall& call, Run& run, const FormatResamplers& readers) noexcept
{
    if constexpr ((INDEX & (CROSSFADE | START_MOD | LENGTH_MOD)) == 0)
        RunBlock<F, INDEX>(call, run, readers);
    else
        RunInline<F, INDEX>(call, run);
}

// Points the run's slot at voice position `position` (a reverse position q
// stands before frame frames - 1 - q).
template <class F> void PointRun(Run& run, int32_t position, int32_t frames, bool reverse) noexcept
{
    run.slot.readOffset = std::max(position, -SAMPLE_GUARD_FRAMES);
    const int64_t element = reverse ? static_cast<int64_t>(frames) - 1 - position : position;
    run.slot.readPointer =
        run.slot.storageBase + static_cast<ptrdiff_t>(SAMPLE_GUARD_FRAMES + element) * F::BYTES;
}

// One channel's passes through a loop that repeats without end and keeps its
// points: the segment `run` is set up for (passes.start is the voice's
// position), then, while outputs are wanted and wraps are left, the loop's
// wrap and the next segment, which the segment head would set up with the
// same case, ratio and loop end. A steady cubic read takes every pass in one
// call of the loop reader. On return run and passes hold the last segment's
// end.
template <class F>
void ReadPasses(LoopCall& call, Run& run, CaseFn readCase, int32_t index, const FormatResamplers& readers,
                LoopPasses& passes) noexcept
{
    if (index == (PITCHED | PER_OUTPUT) && call.steadyPitch)
    {
        SampleReadSlot frameSlot = run.slot;
        PointSlotAt<F>(frameSlot, 0);
        passes.position = run.u;
        readers.cubicSteadyLoop(frameSlot, run.out, call.steadyFactor * run.ratio, passes);
        run.remaining = passes.remaining;
        run.i = PositionFloor(passes.position);
        run.u = passes.position - static_cast<float>(run.i) + 1.0f;
        return;
    }
    const bool pitched = (index & PITCHED) != 0;
    for (;;)
    {
        const int32_t wanted = run.remaining;
        readCase(call, run, readers);
        run.pitch += wanted - run.remaining;
        if (run.remaining <= 0)
            return;
        passes.position = pitched ? run.u + static_cast<float>(run.i - 1) : static_cast<float>(run.i);
        if (!WrapLoopPass(passes))
            return;
        PointRun<F>(run, passes.start, call.frames, (index & REVERSE) != 0);
        run.limit = LoopPassLimit(passes);
        run.i = 1;
        run.u = pitched ? passes.position : 1.0f;
    }
}

// Whether an index selects a reading case: low parts 0, 1, 3, 4, 5, 7, 8, 9
// and 11 (a reverse crossfade has none), any of bits 6 to 8, no bits 4, 5.
constexpr bool IsCase(int32_t index) noexcept
{
    const int32_t low = index & 15;
    const bool lowValid = low == 0 || low == 1 || low == 3 || low == 4 || low == 5 || low == 7 || low == 8 ||
                          low == 9 || low == 11;
    return index < CASE_COUNT && (index & 0x30) == 0 && lowValid;
}

template <class F, int32_t INDEX> constexpr CaseFn CaseAt() noexcept
{
    if constexpr (!IsCase(INDEX))
        return nullptr;
    // Bit 8 has no effect on unity reads.
    else if constexpr ((INDEX & PITCHED) == 0 && (INDEX & KERNEL) != 0)
        return &RunCase<F, INDEX & ~KERNEL>;
    else
        return &RunCase<F, INDEX>;
}

template <class F, int32_t... I>
constexpr std::array<CaseFn, sizeof...(I)> MakeCases(std::integer_sequence<int32_t, I...>) noexcept
{
    return {CaseAt<F, I>()...};
}

template <class F> struct CaseTable
{
    static constexpr std::array<CaseFn, CASE_COUNT> cases =
        MakeCases<F>(std::make_integer_sequence<int32_t, CASE_COUNT>{});
};

// The voice's pitch ratio for the segment, rounded to single precision from
// the product in extended precision.
} // namespace

template <class F>
void ReadSamples(VoiceRenderScratch& scratch, int32_t share, Voice& voice, const SampleChannelRecord* records,
                 int32_t renderCount, bool pitchModulated, bool loopStartModulated, bool loopLengthModulated,
                 float pitch, bool pitchSteady) noexcept
{
    renderCount = std::min(renderCount, RENDER_MAX_FRAMES);
    if (renderCount <= 0 || voice.sample == nullptr || records == nullptr)
        return;
    const Sample& sample = *voice.sample;
    const int32_t channels = std::clamp(sample.channelCount, 1, RENDER_MAX_CHANNELS);
    const int32_t slotIndex = share == 1 ? 1 : 0;

    // Frames every channel's storage holds; reads never go past them.
    int32_t frames = std::max(sample.frameCount, 0);
    for (int32_t c = 0; c < channels; ++c)
        frames = std::min(frames, std::max(records[c].slots[slotIndex].frameCount, 0));

    const ResamplerTable& kernels = scratch.resamplers != nullptr ? *scratch.resamplers : ResampleKernels();
    float* pitchFactors = scratch.modulation[0];
    bool steadyPitch = false;
    if (pitchModulated)
    {
        // A pitch that does not move in the block (the wheel at rest,
        // vibrato at depth 0) is noted so that the block readers can take
        // one step; a steady factor that is a valid step needs no pass that
        // writes. Otherwise the factors are sanitised in place. (Factors
        // that differ only as +0 and -0 count as moving: the per-output
        // readers give the steady readers' outputs for them too.)
        // A pitch the head found steady comes as its first factor alone.
        const float first = pitchFactors[0];
        steadyPitch = pitchSteady || kernels.sameBits(pitchFactors, renderCount);
        if (pitchSteady)
            pitchFactors[0] = SanitiseStep(first);
        else if (!steadyPitch || SanitiseStep(first) != first)
        {
            for (int32_t n = 0; n < renderCount; ++n)
                pitchFactors[n] = SanitiseStep(pitchFactors[n]);
        }
    }
    // The cases that read factors output by output (kernel, crossfade and
    // loop-point ticks) find the steady factor spread out first.
    bool factorsSpread = !pitchSteady;

    const bool tables = voice.interpTables[0] != nullptr && voice.interpTables[1] != nullptr;
    LoopCall call{voice,
                  scratch,
                  frames,
                  voice.snapLoopToSlices != 0 && sample.slices.HasData() ? &sample.slices : nullptr,
                  scratch.modulation[1],
                  scratch.modulation[2],
                  loopStartModulated,
                  loopLengthModulated,
                  (renderCount - 1) / static_cast<int32_t>(CONTROL_PERIOD),
                  0,
                  voice.interpTables[0],
                  voice.interpTables[1],
                  steadyPitch,
                  steadyPitch ? pitchFactors[0] : 1.0f};
    const FormatResamplers& readers = kernels.For(F::FORMAT);
    const auto& cases = CaseTable<F>::cases;

    int32_t remaining = renderCount;
    // Every pass either produces output, wraps a loop (which moves the
    // position back) or starts a crossfade; the bound only guards against
    // data that would make passes produce nothing for ever.
    int32_t passesLeft = 4 * renderCount + 64;
    // Within one call the pitch ratio changes only with the loop record,
    // its tuning and whether loop tuning is active; a voice in a short loop
    // takes many segments per block, so the ratio is formed again only when
    // one of them changes.
    const ZoneLoop* ratioLoop = nullptr;
    int32_t ratioTuning = -1;
    float ratioLoopTuning = 0.0f;
    float ratio = 1.0f;
    for (;;)
    {
        const ZoneLoop& loop = call.Loop();

        // Segment head.
        voice.position = std::clamp(voice.position, 0, frames);
        if (!voice.loopCrossfadeActive && loop.changed)
        {
            if (!loopStartModulated)
                voice.loopStart = call.RecordStart(loop);
            if (!loopLengthModulated)
                voice.loopLength = LoopLengthOf(loop);
        }
        if (!voice.loopCrossfadeActive && voice.loopTuningActive && voice.position < voice.loopStart)
            voice.position = std::min(voice.loopStart, frames);
        bool active = call.LoopActive(loop);
        if (voice.loopCrossfadeActive)
        {
            const int64_t distance = call.LoopEnd() - voice.position;
            if (distance <= 0 || !active || voice.direction < 0)
                voice.loopCrossfadeActive = 0;
            else
                voice.crossfadeStep =
                    static_cast<float>((1.0 - voice.crossfadeGain) / static_cast<double>(distance));
        }
        if (active && !voice.loopCrossfadeActive && (loopStartModulated || loopLengthModulated))
        {
            call.MoveLoopPoints(call.control);
            active = call.LoopActive(loop);
        }

        if (&loop != ratioLoop || voice.loopTuningActive != ratioTuning || loop.loopTuning != ratioLoopTuning)
        {
            ratio = VoicePitchRatio(voice, pitch, loop);
            ratioLoop = &loop;
            ratioTuning = voice.loopTuningActive;
            ratioLoopTuning = loop.loopTuning;
        }
        voice.playbackRate = ratio;

        int32_t index = 0;
        if (voice.direction < 0)
            index |= REVERSE;
        if (pitchModulated)
            index |= PITCHED | PER_OUTPUT;
        else if (std::fabs(ratio - 1.0f) > UNITY_TOLERANCE)
            index |= PITCHED;
        if (active && voice.loopCrossfadeActive)
            index |= CROSSFADE;
        if (active && loopStartModulated)
            index |= START_MOD;
        if (active && loopLengthModulated)
            index |= LENGTH_MOD;
        if (tables && (index & PITCHED) != 0)
            index |= KERNEL;

        // The first relative position the segment must not read.
        const int64_t playLimit = call.PlayEnd() - voice.position + 1;
        int64_t limit = playLimit;
        if (active)
        {
            const int32_t crossfade = voice.loopCrossfadeActive ? 0 : call.CrossfadeLength(loop);
            limit = std::min(call.LoopEnd() - crossfade - voice.position + 1, playLimit);
        }
        const int32_t segmentLimit = ClampToInt(limit);

        // Every channel replays the segment from the same state.
        const int32_t done = renderCount - remaining;
        const int32_t savedControl = call.control;
        const uint32_t savedCounter = voice.loopControlCounter;
        const float savedGain = voice.crossfadeGain;
        const int32_t savedStart = voice.loopStart;
        const int32_t savedLength = voice.loopLength;
        const int32_t savedHints[2] = {voice.loopStartSliceHint, voice.loopEndSliceHint};
        const CaseFn run = cases[static_cast<size_t>(index)];
        if (!factorsSpread && (index & (KERNEL | CROSSFADE | START_MOD | LENGTH_MOD)) != 0)
        {
            std::fill_n(pitchFactors, renderCount, call.steadyFactor);
            factorsSpread = true;
        }
        // A loop that repeats without end and keeps its points is read pass
        // after pass (ReadPasses) without coming back here: each pass would
        // find the same case, ratio and loop and only wrap at its end.
        const bool repeating =
            active && (index & (CROSSFADE | START_MOD | LENGTH_MOD)) == 0 && voice.loopTuningActive != 0 &&
            loop.changed == 0 && loop.alternatingLoop == 0 && voice.loopRepeatsLeft <= 0 &&
            call.CrossfadeLength(loop) == 0 && voice.loopStart >= 0 && call.LoopEnd() <= call.PlayEnd() &&
            call.LoopEnd() <= frames && passesLeft > 1 && run != nullptr;
        LoopPasses repeats{};
        Run last{};
        for (int32_t c = 0; c < channels; ++c)
        {
            if (c > 0)
            {
                call.control = savedControl;
                voice.loopControlCounter = savedCounter;
                voice.crossfadeGain = savedGain;
                voice.loopStart = savedStart;
                voice.loopLength = savedLength;
                voice.loopStartSliceHint = savedHints[0];
                voice.loopEndSliceHint = savedHints[1];
            }
            Run r{};
            r.slot = records[c].slots[slotIndex];
            r.slot.frameCount = frames;
            PointRun<F>(r, voice.position, frames, voice.direction < 0);
            r.out = scratch.channels[c] + done;
            r.pitch = pitchFactors + done;
            r.ratio = ratio;
            r.remaining = remaining;
            r.limit = segmentLimit;
            r.i = 1;
            r.u = (index & PITCHED) != 0 ? 1.0f + voice.positionFraction : 1.0f;
            if (repeating)
            {
                repeats = LoopPasses{voice.position,  0.0f, remaining, passesLeft - 1, voice.loopStart,
                                     voice.loopLength};
                ReadPasses<F>(call, r, run, index, readers, repeats);
            }
            else if (run != nullptr)
            {
                run(call, r, readers);
            }
            last = r;
        }
        if (repeating && repeats.wrapsLeft < passesLeft - 1)
        {
            // The passes before the last wrapped as the loop rules below do.
            passesLeft = repeats.wrapsLeft + 1;
            voice.position = repeats.start;
            voice.loopExitPosition = repeats.start + voice.loopLength;
        }

        // End of the segment.
        remaining = last.remaining;
        voice.position = ClampToInt(static_cast<int64_t>(voice.position) + last.i - 1);
        voice.positionFraction = (index & PITCHED) != 0 ? last.u - 1.0f : 0.0f;
        if (remaining <= 0 || !active || --passesLeft <= 0)
            break;

        if (voice.loopCrossfadeActive)
        {
            // The crossfade reached the loop end.
        }
        else
        {
            // The segment stopped at the end it was given. Control ticks may
            // have moved the loop points meanwhile; the loop rules take them
            // as they are now. A loop start moved beyond the stop is reached
            // by the next segment (a voice that has looped moves to it at
            // once), so the block plays on without a gap. Otherwise the loop
            // wraps here, at the end the segment was given.
            if (!call.LoopActive(loop) || voice.position < voice.loopStart)
                continue;
            // A crossfade starts only where the loop puts it, X frames before
            // its end: there its second read, one loop length back, lies at
            // or after frame start - X >= 0.
            const int32_t crossfade = call.CrossfadeLength(loop);
            if (crossfade > 0 && voice.position > 0 && voice.position >= call.LoopEnd() - crossfade &&
                call.LoopEnd() > voice.position)
            {
                voice.loopCrossfadeActive = 1;
                voice.crossfadeGain = 0.0f;
                continue;
            }
        }

        // The loop wraps. A voice that stands more than a loop length beyond
        // the loop's end (it started there) takes as many passes at once as
        // reading pass by pass would take without producing a frame.
        voice.loopCrossfadeActive = 0;
        voice.loopTuningActive = 1;
        int64_t passes = 1;
        if (loop.alternatingLoop == 0 && !loopStartModulated && !loopLengthModulated && voice.loopLength > 0)
        {
            const int64_t beyond = static_cast<int64_t>(voice.position) - call.LoopEnd();
            if (beyond > 0)
                passes += beyond / voice.loopLength;
            if (voice.loopRepeatsLeft > 0)
                passes = std::min<int64_t>(passes, voice.loopRepeatsLeft);
        }
        bool lastPass = false;
        if (voice.loopRepeatsLeft > 0)
        {
            voice.loopRepeatsLeft -= static_cast<int32_t>(passes);
            lastPass = voice.loopRepeatsLeft < 1;
        }
        voice.loopExitPosition =
            ClampToInt(static_cast<int64_t>(voice.position) - (passes - 1) * voice.loopLength);
        if (loop.alternatingLoop != 0)
        {
            voice.direction = -voice.direction;
            voice.loopStart = ClampToInt(static_cast<int64_t>(frames) - call.LoopEnd());
            const int32_t oldStart = voice.startPosition;
            voice.startPosition = -voice.endOffset;
            voice.endOffset = -oldStart;
            // The turning frame plays again in the new direction.
            voice.position = ClampToInt(static_cast<int64_t>(frames) - voice.position);
        }
        else
        {
            voice.position = ClampToInt(voice.loopExitPosition - static_cast<int64_t>(voice.loopLength));
        }
        if (lastPass)
            voice.AdvanceLoop();
    }

    if (!call.LoopActive(call.Loop()) && voice.position >= call.PlayEnd())
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
    if (remaining > 0)
    {
        const int32_t done = renderCount - remaining;
        for (int32_t c = 0; c < channels; ++c)
            std::memset(scratch.channels[c] + done, 0, sizeof(float) * static_cast<size_t>(remaining));
    }
}

template <class F>
void CopyReverse(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& remaining,
                 int32_t limit) noexcept
{
    const std::byte* x = slot.readPointer;
    int32_t p = position;
    int32_t n = remaining;
    while (n > 0 && p < limit)
    {
        *out++ = SampleElementAt<F>(x, 1 - p);
        ++p;
        --n;
    }
    position = p;
    remaining = n;
}

namespace
{
template <class F, int32_t DIRECTION>
float ReadKernelSample(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                       float fraction, float ratio, int32_t index) noexcept
{
    const std::byte* x = slot.readPointer;
    auto fetch = [x](int32_t k) noexcept { return SampleElementAt<F>(x, DIRECTION * k); };
    const KernelChoice choice = ChooseKernel(above, below, ratio);
    const double sum =
        KernelSum(fetch, index, fraction, choice, -slot.readOffset, slot.frameCount - slot.readOffset);
    return static_cast<float>(static_cast<double>(choice.gain) * sum);
}
} // namespace

template <class F>
float ReadKernelSampleForward(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                              float fraction, float ratio, int32_t index) noexcept
{
    return ReadKernelSample<F, 1>(slot, above, below, fraction, ratio, index);
}

template <class F>
float ReadKernelSampleReverse(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                              float fraction, float ratio, int32_t index) noexcept
{
    return ReadKernelSample<F, -1>(slot, above, below, fraction, ratio, index);
}

void ReadSamplesFloat(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady) noexcept
{
    ReadSamples<SampleFloat32>(scratch, share, voice, records, renderCount, pitchModulated,
                               loopStartModulated, loopLengthModulated, pitch, pitchSteady);
}

void ReadSamplesInt24(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady) noexcept
{
    ReadSamples<SampleInt24>(scratch, share, voice, records, renderCount, pitchModulated, loopStartModulated,
                             loopLengthModulated, pitch, pitchSteady);
}

void ReadSamplesInt16(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady) noexcept
{
    ReadSamples<SampleInt16>(scratch, share, voice, records, renderCount, pitchModulated, loopStartModulated,
                             loopLengthModulated, pitch, pitchSteady);
}

QUAVERLY_MEMORY_LOOP_DECLARE(, SampleInt16)
QUAVERLY_MEMORY_LOOP_DECLARE(, SampleInt24)
QUAVERLY_MEMORY_LOOP_DECLARE(, SampleFloat32)
