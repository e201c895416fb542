#pragma once

// The vector body of the voice gain pass (VoiceGainKernels.h), written once
// over a lane type L so that the SSE2 and the AVX file build it at their
// width. Include it only from those files. L provides:
//   V, WIDTH, Load, Store, Set1, Mul, Add, Sub, Clamp01 (bit-identical to
//   the scalar Clamp01).
// Every value takes the scalar path's operations in its order. Every load
// of a step comes before its stores: the engine's channel buffers lie
// 4096 bytes apart, and a load behind a store to the same offset of another
// buffer would wait for it.

#include "engine/render/VoiceGainKernels.h"

#include <type_traits>

namespace voicegainlanes
{

// The pair's two balance gains for the frames of a step: fixed, or from
// the per-frame pan.
template <class L> struct FixedPan
{
    typename L::V left;
    typename L::V right;

    void At(int32_t, typename L::V& l, typename L::V& r) const noexcept
    {
        l = left;
        r = right;
    }
};

template <class L> struct MovingPan
{
    const float* offsets;
    typename L::V centre;

    void At(int32_t i, typename L::V& l, typename L::V& r) const noexcept
    {
        const typename L::V one = L::Set1(1.0f);
        const typename L::V p = L::Add(centre, L::Load(offsets + i));
        l = L::Sub(one, L::Clamp01(p));
        r = L::Clamp01(L::Add(one, p));
    }
};

// Sends in the pass: SENDS of them (0, 1, 2), or any number (-1).
constexpr int ANY_SENDS = -1;

// Frames [0, answer) of the pass; the caller's scalar tail does the rest.
template <class L, bool MODULATED, int SENDS, class Pan>
int32_t PairLanes(const float* x, const float* gains, float gain, const Pan& pan, float* left, float* right,
                  const VoiceDryMix* dry, int32_t count) noexcept
{
    using V = typename L::V;
    constexpr int32_t W = L::WIDTH;
    const V g = L::Set1(gain);
    const bool pair = left != nullptr;
    const bool out = dry != nullptr && dry->left != nullptr;
    const V outLevelLeft = L::Set1(out ? dry->leftLevel : 0.0f);
    const V outLevelRight = L::Set1(out ? dry->rightLevel : 0.0f);
    float* const outLeft = out ? dry->left : nullptr;
    float* const outRight = out ? dry->right : nullptr;
    // Local copies of the fixed-count sends: the stores go through float
    // pointers, the feeds stay in registers.
    const int32_t sendCount = SENDS == ANY_SENDS ? dry->sendCount : SENDS;
    const SendFeed feed0 = SENDS >= 1 ? dry->sends[0] : SendFeed{};
    const SendFeed feed1 = SENDS >= 2 ? dry->sends[1] : SendFeed{};
    const V gain0 = L::Set1(feed0.gain);
    const V gain1 = L::Set1(feed1.gain);
    int32_t i = 0;
    for (; i + W <= count; i += W)
    {
        V t = L::Load(x + i);
        if (MODULATED)
            t = L::Mul(t, L::Load(gains + i));
        V oldLeft = t;
        V oldRight = t;
        if (out)
        {
            oldLeft = L::Load(outLeft + i);
            oldRight = L::Load(outRight + i);
        }
        V lg, rg;
        pan.At(i, lg, rg);
        t = L::Mul(t, g);
        const V l = L::Mul(t, lg);
        const V r = L::Mul(t, rg);

        // One send's new values for both sides.
        auto feedSides = [&](const SendFeed& feed, V level, V& a, V& b) noexcept {
            a = L::Mul(l, level);
            b = L::Mul(r, level);
            if (feed.modulation != nullptr)
            {
                const V m = L::Load(feed.modulation + i);
                a = L::Mul(a, m);
                b = L::Mul(b, m);
            }
            a = L::Add(L::Load(feed.destinations[0] + i), a);
            b = L::Add(L::Load(feed.destinations[1] + i), b);
        };
        V a0 = l, b0 = r, a1 = l, b1 = r;
        if (SENDS >= 1)
            feedSides(feed0, gain0, a0, b0);
        if (SENDS >= 2)
            feedSides(feed1, gain1, a1, b1);

        if (pair)
        {
            L::Store(left + i, l);
            L::Store(right + i, r);
        }
        if (out)
        {
            L::Store(outLeft + i, L::Add(oldLeft, L::Mul(l, outLevelLeft)));
            L::Store(outRight + i, L::Add(oldRight, L::Mul(r, outLevelRight)));
        }
        if (SENDS >= 1)
        {
            L::Store(feed0.destinations[0] + i, a0);
            L::Store(feed0.destinations[1] + i, b0);
        }
        if (SENDS >= 2)
        {
            L::Store(feed1.destinations[0] + i, a1);
            L::Store(feed1.destinations[1] + i, b1);
        }
        if (SENDS == ANY_SENDS)
            for (int32_t s = 0; s < sendCount; ++s)
            {
                const SendFeed& feed = dry->sends[s];
                V a, b;
                feedSides(feed, L::Set1(feed.gain), a, b);
                L::Store(feed.destinations[0] + i, a);
                L::Store(feed.destinations[1] + i, b);
            }
    }
    return i;
}

template <class L, class Pan>
int32_t PickLanes(const float* x, const float* gains, float gain, const Pan& pan, float* left, float* right,
                  const VoiceDryMix* dry, int32_t count) noexcept
{
    const int32_t sends = dry != nullptr ? dry->sendCount : 0;
    auto run = [&](auto modulated) noexcept {
        constexpr bool M = decltype(modulated)::value;
        switch (sends)
        {
        case 0:
            return PairLanes<L, M, 0>(x, gains, gain, pan, left, right, dry, count);
        case 1:
            return PairLanes<L, M, 1>(x, gains, gain, pan, left, right, dry, count);
        case 2:
            return PairLanes<L, M, 2>(x, gains, gain, pan, left, right, dry, count);
        default:
            return PairLanes<L, M, ANY_SENDS>(x, gains, gain, pan, left, right, dry, count);
        }
    };
    return gains != nullptr ? run(std::true_type{}) : run(std::false_type{});
}

template <class L>
void MonoToPair(const float* x, const float* gains, float gain, float leftGain, float rightGain, float* left,
                float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const FixedPan<L> pan{L::Set1(leftGain), L::Set1(rightGain)};
    const int32_t done = PickLanes<L>(x, gains, gain, pan, left, right, dry, count);
    voicegainscalar::MonoToPair(x, gains, gain, leftGain, rightGain, left, right, dry, done, count);
}

template <class L>
void MonoToPairPanned(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                      float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const MovingPan<L> moving{panOffsets, L::Set1(pan)};
    const int32_t done = PickLanes<L>(x, gains, gain, moving, left, right, dry, count);
    voicegainscalar::MonoToPairPanned(x, gains, gain, panOffsets, pan, left, right, dry, done, count);
}

} // namespace voicegainlanes
