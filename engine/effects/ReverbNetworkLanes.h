#pragma once

// The vector body of the reverb network (SendEffectKernels.h), written once
// over a lane set L for the SSE2 and the AVX kernel files:
//
//   L::V, L::WIDTH     a vector of WIDTH floats; a step takes WIDTH frames
//   L::GROUPS          comb groups of WIDTH combs (8 / WIDTH)
//   Load, Store, Set1, Mul, Add, Magnitude
//   CombFrames (out[8], frames[GROUPS][WIDTH])
//                      the WIDTH frames of the eight combs (out[j] those
//                      of comb j) as frames: frames[g][k] holds frame k of
//                      group g's combs
//   StoreCombs (rings, at, frames[GROUPS][WIDTH])
//                      the reverse: frame k of comb j to ring j at `at` + k
//
// A step loads each comb's frames, turns them into frames of combs for the
// low-pass recursion (one frame after the other, all combs of a group in
// the lanes), turns the comb inputs back and stores them; the comb sum, the
// level and the four all-pass stages then run across the step's frames.
// Every lane takes the plain body's operations in its order, and each
// ring's reads and writes keep their frame order, so the bits are the plain
// body's. A step whose run of a ring wraps round the ring's end reads that
// run from a copy gathered across the end, or writes it to a copy
// scattered across it afterwards. Every write must lie at least WIDTH
// frames ahead of (or at) the read; the body checks this and hands the
// block to the plain body (sendEffectPlainKernels, built for the baseline
// instruction set) when it does not hold, as it hands over the block's
// last frames short of a step. Everything here
// is a template on L and calls no inline function of another header, so a
// file built for a wider instruction set keeps its copies to itself.

#include "engine/effects/SendEffectKernels.h"
#include "engine/effects/SendEffectScalar.h" // constants only

#include <cstdint>

namespace reverblanes
{

using sendfx::REVERB_RING_FRAMES;
using sendfx::REVERB_RING_MASK;

constexpr int32_t COMBS = ReverbNetworkPass::COMBS;
constexpr int32_t ALLPASSES = ReverbNetworkPass::ALLPASSES;

// CombTree (SendEffectScalar.h) over eight vectors, lane by lane.
template <class L> typename L::V Tree(const typename L::V* v) noexcept
{
    return L::Add(L::Add(L::Add(v[0], v[4]), L::Add(v[2], v[6])), L::Add(L::Add(v[1], v[5]), L::Add(v[3], v[7])));
}

// How many frames from read position r on every ring run stays before the
// ring's end.
template <class L> int32_t FramesBeforeAnEnd(const ReverbNetworkPass& p, int32_t r) noexcept
{
    int32_t nearest = r;
    for (const int32_t w : p.combWrites)
        nearest = w > nearest ? w : nearest;
    for (const int32_t w : p.allpassWrites)
        nearest = w > nearest ? w : nearest;
    return REVERB_RING_FRAMES - nearest;
}

// Has the compiler form v where this stands, in a register, and emits
// nothing. Without it GCC defers the comb sum's tree past the recursion
// and keeps the comb outputs' magnitudes in the stack until then.
template <class L> void FormHere(typename L::V& v) noexcept
{
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#else
    (void)v;
#endif
}

// Where a step reads and writes each ring: its first frame's place, and
// the step's frames follow it.
struct RingRuns
{
    const float* combReads[COMBS];
    float* combWrites[COMBS];
    const float* allpassReads[ALLPASSES];
    float* allpassWrites[ALLPASSES];
};

// Frames i .. i + count - 1 (a multiple of WIDTH) in steps, each ring's
// runs from `runs` on. The write positions stay.
template <class L> void RunSteps(ReverbNetworkPass& p, int32_t i, const RingRuns& runs, int32_t count) noexcept
{
    using V = typename L::V;
    constexpr int32_t W = L::WIDTH;
    constexpr int32_t G = L::GROUPS;
    const float* combReads[COMBS];
    float* combWrites[COMBS];
    for (int32_t j = 0; j < COMBS; ++j)
    {
        combReads[j] = runs.combReads[j];
        combWrites[j] = runs.combWrites[j];
    }
    const float* allpassReads[ALLPASSES];
    float* allpassWrites[ALLPASSES];
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        allpassReads[k] = runs.allpassReads[k];
        allpassWrites[k] = runs.allpassWrites[k];
    }
    const float* input = p.input + i;
    float* output = p.output + i;
    float* level = p.level + i;
    const V weight = L::Set1(p.weight);
    const V keep = L::Set1(1.0f - p.weight);
    const V feedback = L::Set1(p.feedback);
    const V offset = L::Set1(sendfx::STATE_OFFSET);
    const V gain = L::Set1(p.allpassGain);
    const V negativeGain = L::Set1(-p.allpassGain);
    V states[G];
    for (int32_t g = 0; g < G; ++g)
        states[g] = L::Load(p.states + g * W);

    for (int32_t at = 0; at < count; at += W)
    {
        V out[COMBS];
        for (int32_t j = 0; j < COMBS; ++j)
            out[j] = L::Load(combReads[j] + at);
        // The comb outputs' sum and level first, so that only those two
        // stay live through the recursion, then the comb outputs turned
        // into frames.
        V magnitude[COMBS];
        for (int32_t j = 0; j < COMBS; ++j)
            magnitude[j] = L::Magnitude(out[j]);
        V sum = L::Add(L::Magnitude(L::Load(input + at)), Tree<L>(magnitude));
        FormHere<L>(sum);
        V x = Tree<L>(out);
        V frames[G][W];
        L::CombFrames(out, frames);
        for (int32_t k = 0; k < W; ++k)
        {
            const V x0 = L::Set1(input[at + k]);
            for (int32_t g = 0; g < G; ++g)
            {
                states[g] = L::Add(L::Add(L::Mul(weight, frames[g][k]), L::Mul(keep, states[g])), offset);
                frames[g][k] = L::Add(L::Mul(states[g], feedback), x0);
            }
        }
        L::StoreCombs(combWrites, at, frames);

        for (int32_t k = 0; k < ALLPASSES; ++k)
        {
            const V b = L::Load(allpassReads[k] + at);
            const V y = L::Add(L::Mul(negativeGain, x), b);
            L::Store(allpassWrites[k] + at, L::Add(x, L::Mul(gain, y)));
            sum = L::Add(sum, L::Magnitude(b));
            x = y;
        }
        L::Store(output + at, x);
        L::Store(level + at, sum);
    }

    for (int32_t g = 0; g < G; ++g)
        L::Store(p.states + g * W, states[g]);
}

// Moves every write position on by `count` frames.
template <class L> void AdvanceWrites(ReverbNetworkPass& p, int32_t count) noexcept
{
    for (int32_t& w : p.combWrites)
        w = (w + count) & REVERB_RING_MASK;
    for (int32_t& w : p.allpassWrites)
        w = (w + count) & REVERB_RING_MASK;
}

// Frames i .. i + count - 1 (a multiple of WIDTH) in steps, from read
// position r on, where no ring run wraps; the write positions move on by
// count.
template <class L> void Steps(ReverbNetworkPass& p, int32_t i, int32_t r, int32_t count) noexcept
{
    RingRuns runs;
    for (int32_t j = 0; j < COMBS; ++j)
    {
        runs.combReads[j] = p.combRings[j] + r;
        runs.combWrites[j] = p.combRings[j] + p.combWrites[j];
    }
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        runs.allpassReads[k] = p.allpassRings[k] + r;
        runs.allpassWrites[k] = p.allpassRings[k] + p.allpassWrites[k];
    }
    RunSteps<L>(p, i, runs, count);
    AdvanceWrites<L>(p, count);
}

// One step of frames i .. i + WIDTH - 1 from read position r on, where
// some ring runs wrap round the ring's end: such a run is read from a copy
// gathered across the end, or written to a copy scattered across it
// afterwards. A step takes all its reads of a ring before it writes it, so
// a run read from and written to a copy sees what one read from and
// written to the ring would. The write positions move on by WIDTH.
template <class L> void WrappedStep(ReverbNetworkPass& p, int32_t i, int32_t r) noexcept
{
    constexpr int32_t W = L::WIDTH;
    constexpr int32_t m = REVERB_RING_MASK;
    constexpr int32_t RINGS = COMBS + ALLPASSES;
    float gathered[RINGS][W];
    float scattered[RINGS][W];
    float* rings[RINGS];
    int32_t writes[RINGS];
    for (int32_t j = 0; j < COMBS; ++j)
    {
        rings[j] = p.combRings[j];
        writes[j] = p.combWrites[j];
    }
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        rings[COMBS + k] = p.allpassRings[k];
        writes[COMBS + k] = p.allpassWrites[k];
    }
    const bool readWraps = r > REVERB_RING_FRAMES - W;
    const float* reads[RINGS];
    float* written[RINGS];
    for (int32_t q = 0; q < RINGS; ++q)
    {
        reads[q] = rings[q] + r;
        if (readWraps)
        {
            for (int32_t k = 0; k < W; ++k)
                gathered[q][k] = rings[q][(r + k) & m];
            reads[q] = gathered[q];
        }
        written[q] = writes[q] > REVERB_RING_FRAMES - W ? scattered[q] : rings[q] + writes[q];
    }
    RingRuns runs;
    for (int32_t j = 0; j < COMBS; ++j)
    {
        runs.combReads[j] = reads[j];
        runs.combWrites[j] = written[j];
    }
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        runs.allpassReads[k] = reads[COMBS + k];
        runs.allpassWrites[k] = written[COMBS + k];
    }
    RunSteps<L>(p, i, runs, W);
    for (int32_t q = 0; q < RINGS; ++q)
        if (written[q] == scattered[q])
            for (int32_t k = 0; k < W; ++k)
                rings[q][(writes[q] + k) & m] = scattered[q][k];
    AdvanceWrites<L>(p, W);
}

template <class L> void Network(ReverbNetworkPass& p) noexcept
{
    constexpr int32_t W = L::WIDTH;
    constexpr int32_t m = REVERB_RING_MASK;
    // A ring written 1 to WIDTH - 1 frames ahead of its read would return,
    // inside one step, a value the same step writes.
    auto close = [&p](int32_t w) noexcept
    {
        const int32_t distance = (w - p.readPosition) & m;
        return distance != 0 && distance < W;
    };
    bool anyClose = false;
    for (const int32_t w : p.combWrites)
        anyClose = anyClose || close(w);
    for (const int32_t w : p.allpassWrites)
        anyClose = anyClose || close(w);
    if (anyClose)
    {
        sendEffectPlainKernels.reverbNetwork(p);
        return;
    }
    int32_t i = 0;
    while (i < p.frames)
    {
        const int32_t r = (p.readPosition + i) & m;
        const int32_t room = FramesBeforeAnEnd<L>(p, r);
        const int32_t run = room < p.frames - i ? room : p.frames - i;
        if (run >= W)
        {
            const int32_t count = run - run % W;
            Steps<L>(p, i, r, count);
            i += count;
            continue;
        }
        if (p.frames - i >= W)
        {
            WrappedStep<L>(p, i, r);
            i += W;
            continue;
        }
        // The block's last frames through the plain body:
        // the rings are apart, so the combs over these frames and then the
        // stages over them give what the frames one by one would.
        ReverbNetworkPass rest = p;
        rest.input += i;
        rest.output += i;
        rest.level += i;
        rest.readPosition = r;
        rest.frames = run;
        sendEffectPlainKernels.reverbNetwork(rest);
        for (int32_t j = 0; j < COMBS; ++j)
            p.combWrites[j] = rest.combWrites[j];
        for (int32_t k = 0; k < ALLPASSES; ++k)
            p.allpassWrites[k] = rest.allpassWrites[k];
        i += run;
    }
}

} // namespace reverblanes
