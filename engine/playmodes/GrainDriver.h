#pragma once

// The per-channel driver loop the time machine and time machine 2 share,
// one template over the storage-format trait, the read kind and the mode.
// Included by the modes' translation units only.
//
// One pass of the loop: set the grain's speed, read the main grain into the
// output, read the partner grain into the share's scratch buffer A and
// crossfade it into the output (once the source has started), advance the
// position by the outputs the main read produced, and at the end of the
// grain place the next one. A pass whose main read produces nothing places
// the next grain at once.
//
// Bounds. Every read is bounded by its grain length and also by the list's
// end (or the channel's frames, when fewer) plus the guard frames, and its
// read pointer never stands below frame -15, so the cubic's first tap stays
// on the leading guards: a list made for another sample, or with marks past
// its end, never moves a read out of the channel's storage.
//
// Progress. A grain that was just placed and gives no output at all makes
// the source step past it (VoiceSource::PassEmptyGrain); a list that keeps
// giving empty grains ends the source. So every call ends within its block,
// whatever the list holds.
//
// Mode policy (the class of the source): S_CURVE (the crossfade weight is the
// S-shaped window of the phase, else the phase itself),
// ScalesCrossfadeByReadStep() (the phase advances by the crossfade step
// times each output's read step, else by the step per output) and
// PlaceGrain(done) (places the next grain; false at the source's end; done
// is the number of outputs produced so far in the call, the index into the
// block's modulation arrays).

#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/VoiceSource.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <algorithm>
#include <cstdint>

namespace graindriver
{

// The lowest frame a grain read points at: the cubic reads one frame before
// it, which is then the first guard frame.
inline constexpr int32_t MIN_READ_START = 1 - SAMPLE_GUARD_FRAMES;
// Grains in a row that may give no output before the source ends.
inline constexpr int32_t MAX_EMPTY_GRAINS = 8;

// Unity ratio: whole frames copied; the fractions are kept.
struct UnityRead
{
    static constexpr bool UNITY = true;
    const FormatResamplers& readers;

    float Step(int32_t) const noexcept { return 1.0f; }
    void operator()(const SampleReadSlot& slot, float* out, int32_t, float& position, int32_t& count,
                    int32_t limit) const noexcept
    {
        int32_t p = 1;
        readers.copyForward(slot, out, p, count, limit);
        position = static_cast<float>(p);
    }
};

// Constant ratio: the cubic at a fixed step.
struct ConstantRead
{
    static constexpr bool UNITY = false;
    const FormatResamplers& readers;
    float step;

    float Step(int32_t) const noexcept { return step; }
    void operator()(const SampleReadSlot& slot, float* out, int32_t, float& position, int32_t& count,
                    int32_t limit) const noexcept
    {
        readers.cubicConstant(slot, out, position, step, count, limit);
    }
};

// Per-output pitch: the cubic with the block's pitch factors times a factor;
// `at` is the index of the read's first output in the block.
struct ModulatedRead
{
    static constexpr bool UNITY = false;
    const FormatResamplers& readers;
    const float* pitch;
    float factor;

    float Step(int32_t k) const noexcept { return pitch[k] * factor; }
    void operator()(const SampleReadSlot& slot, float* out, int32_t at, float& position, int32_t& count,
                    int32_t limit) const noexcept
    {
        readers.cubicModulated(slot, out, pitch + at, position, factor, count, limit);
    }
};

// Whole frames of a grain length (0 for lengths below 1 or not a number).
inline int64_t WholeFrames(float length) noexcept
{
    if (!(length >= 1.0f))
        return 0;
    return length >= 2147483647.0f ? INT32_MAX : static_cast<int64_t>(length);
}

// One read of up to `want` outputs into out from frame `start` at
// `fraction` (the read pointer never below MIN_READ_START), at most
// limitFrom(first) - 1 source frames where `first` is the frame read first.
// Moves start and fraction on by what it read, returns the outputs produced
// and sets `moved` to the whole frames the read moved on. `at` is the index
// of out[0] in the block.
template <class F, class Read, class Limit>
int32_t ReadRun(const Read& read, const SampleReadSlot& home, const Limit& limitFrom, int32_t& start,
                float& fraction, float* out, int32_t at, int32_t want, int32_t& moved) noexcept
{
    moved = 0;
    const int32_t first = std::max(start, MIN_READ_START);
    const int64_t limit = limitFrom(first);
    if (limit <= 1 || want <= 0)
        return 0;
    SampleReadSlot slot = home;
    PointSlotAt<F>(slot, first);
    float p = Read::UNITY ? 1.0f : 1.0f + fraction;
    int32_t count = want;
    read(slot, out, at, p, count, static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)));
    const auto whole = static_cast<int32_t>(p);
    if (!Read::UNITY)
        fraction = p - static_cast<float>(whole);
    start = ClampFrames(static_cast<int64_t>(start) + whole - 1);
    moved = static_cast<int32_t>(p - 1.0f);
    return want - count;
}

// One grain read (ReadRun) of at most `length` source frames and never
// beyond frame `hardEnd` + the guards; `length` decreases by the frames read.
template <class F, class Read>
int32_t ReadGrain(const Read& read, const SampleReadSlot& home, int32_t hardEnd, int32_t& start,
                  float& fraction, float& length, float* out, int32_t at, int32_t want) noexcept
{
    const auto limitFrom = [&](int32_t first) noexcept
    {
        const int64_t bound = static_cast<int64_t>(hardEnd) + SAMPLE_GUARD_FRAMES - 1 - first;
        return std::min(WholeFrames(length) + 1, bound);
    };
    int32_t moved = 0;
    const int32_t produced = ReadRun<F>(read, home, limitFrom, start, fraction, out, at, want, moved);
    length -= static_cast<float>(moved);
    return produced;
}

// S-shaped crossfade window: 0 at phase 0, 0.5 at 0.5, 1 from phase 1 on.
inline float SCurve(float phase) noexcept
{
    const float f = 2.0f * phase;
    if (f <= 1.0f)
    {
        const float x = std::max(f, 0.0f);
        return 0.5f * x * x * x;
    }
    const float x = std::max(2.0f - f, 0.0f);
    return 1.0f - 0.5f * x * x * x;
}

// Crossfades m partner outputs into out: out = out x w + (1 - w) x partner x
// gain, with w the window of the slot's phase, which then advances.
template <bool S_CURVE, class Read>
void Crossfade(float* out, const float* partner, int32_t m, GrainSlot& g, float gain, bool scaled,
               const Read& read, int32_t at) noexcept
{
    float phase = g.crossfadePhase;
    const float step = g.crossfadeStep;
    for (int32_t k = 0; k < m; ++k)
    {
        const float w = S_CURVE ? SCurve(phase) : phase;
        out[k] = out[k] * w + (1.0f - w) * partner[k] * gain;
        phase += scaled ? step * read.Step(at + k) : step;
    }
    g.crossfadePhase = phase;
}

// Plays the source into out for one channel: produces up to `remaining`
// outputs and leaves in remaining the number not produced (the source ended).
template <class F, class Source, class Read>
void DriveGrains(Source& source, int32_t share, const SampleChannelRecord& record, float* out,
                 int32_t& remaining, const Read& read) noexcept
{
    share = share == 1 ? 1 : 0;
    const SampleReadSlot& home = record.slots[share];
    float* partner = source.shareScratch[share][0];
    const MarkListView marks = source.Marks();
    const int32_t hardEnd = std::min(marks.end, home.frameCount);
    const bool scaled = source.ScalesCrossfadeByReadStep();
    int32_t done = 0;
    int32_t emptyGrains = 0;
    bool fresh = false; // the grain in place was placed in this call
    while (remaining > 0)
    {
        source.speed = source.speedOffset + (source.speedArray != nullptr ? source.speedArray[done] : 0.0f);
        const int32_t want = std::min(remaining, PLAYBACK_SCRATCH_FLOATS);
        GrainSlot& g = source.grain[0];
        const int32_t c = ReadGrain<F>(read, home, hardEnd, g.mainStart, g.mainFraction, g.mainLength,
                                       out + done, done, want);
        if (g.partnerLength >= 1.0f && partner != nullptr)
        {
            const int32_t m = ReadGrain<F>(read, home, hardEnd, g.partnerStart, g.partnerFraction,
                                           g.partnerLength, partner, done, want);
            if (source.started && m > 0)
                Crossfade<Source::S_CURVE>(out + done, partner, m, g, source.firstBlock ? 0.0f : 1.0f, scaled,
                                           read, done);
        }
        source.Advance(c);
        remaining -= c;
        done += c;
        if (remaining <= 0)
            return;
        if (c == want)
            continue; // the grain goes on past the scratch buffer's length
        if (c > 0)
        {
            source.firstBlock = 0;
            source.started = 1;
            emptyGrains = 0;
        }
        else if (fresh && (++emptyGrains > MAX_EMPTY_GRAINS || !source.PassEmptyGrain()))
        {
            source.ended = 1;
            return;
        }
        if (!source.PlaceGrain(done))
        {
            source.ended = 1;
            return;
        }
        fresh = true;
    }
}

// The three drivers of a mode over the resamplers of format F on the path in
// use.
template <class F, class Source>
void DriveUnity(Source& source, int32_t share, const SampleChannelRecord& record, float* out,
                int32_t& remaining) noexcept
{
    DriveGrains<F>(source, share, record, out, remaining, UnityRead{ResampleKernels().For(F::FORMAT)});
}

template <class F, class Source>
void DriveConstant(Source& source, int32_t share, const SampleChannelRecord& record, float* out, float step,
                   int32_t& remaining) noexcept
{
    DriveGrains<F>(source, share, record, out, remaining,
                   ConstantRead{ResampleKernels().For(F::FORMAT), step});
}

template <class F, class Source>
void DriveModulated(Source& source, int32_t share, const SampleChannelRecord& record, float* out,
                    const float* pitch, float factor, int32_t& remaining) noexcept
{
    DriveGrains<F>(source, share, record, out, remaining,
                   ModulatedRead{ResampleKernels().For(F::FORMAT), pitch, factor});
}

} // namespace graindriver
