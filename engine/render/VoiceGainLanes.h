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

// How the fixed-count sends of a pass take their level modulation, all in
// the same way: not at all, from buffers, or as resting factors (none of
// them 1). A pass whose sends differ runs the any-number body, which asks
// per send.
enum class SendModulation
{
    NONE,
    BUFFERS,
    FACTORS,
};

// A send's resting modulation factor (1: none, or a buffer).
inline float SendFactorOf(const VoiceDryMix& dry, int32_t s) noexcept
{
    const bool scaled = dry.sendFactors != nullptr && dry.sends[s].modulation == nullptr;
    return scaled ? dry.sendFactors[s] : 1.0f;
}

inline SendModulation SendModulationOf(const VoiceDryMix& dry, int32_t s) noexcept
{
    if (dry.sends[s].modulation != nullptr)
        return SendModulation::BUFFERS;
    return SendFactorOf(dry, s) != 1.0f ? SendModulation::FACTORS : SendModulation::NONE;
}

// What the pass writes besides the sends, when the pass knows it ahead:
// ANY asks at run time; OUTPUTS_AT_ONE is the common case of a voice whose
// pair nothing reads afterwards, mixed into both outputs at level 1 (where
// out + side x 1 is out + side bit for bit, so the level is not taken),
// which leaves the body registers enough for two sends.
enum class PairForm
{
    ANY,
    OUTPUTS_AT_ONE,
};

// How the pass takes its per-frame gains (VoiceGainCurve): none, a buffer,
// a mapped signal at a scale of 1 (only the sum: v * 1 is v), or a mapped
// signal.
enum class GainForm
{
    NONE,
    BUFFER,
    SHIFTED,
    MAPPED,
};

inline GainForm GainFormOf(const VoiceGainCurve& gains) noexcept
{
    if (gains.values == nullptr)
        return GainForm::NONE;
    if (!gains.mapped)
        return GainForm::BUFFER;
    return gains.scale == 1.0f ? GainForm::SHIFTED : GainForm::MAPPED;
}

// Frames [0, answer) of the pass; the caller's scalar tail does the rest.
template <class L, GainForm GAINS, int SENDS, SendModulation FORM, PairForm PAIR_FORM, class Pan>
int32_t PairLanes(const float* x, const VoiceGainCurve& gains, float gain, const Pan& pan, float* left,
                  float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    using V = typename L::V;
    constexpr int32_t W = L::WIDTH;
    constexpr bool KNOWN = PAIR_FORM == PairForm::OUTPUTS_AT_ONE;
    const V g = L::Set1(gain);
    const float* const curve = gains.values;
    const V curveScale = L::Set1(gains.scale);
    const V curveOffset = L::Set1(gains.offset);
    const bool pair = !KNOWN && left != nullptr;
    const bool out = KNOWN || (dry != nullptr && dry->left != nullptr);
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
    const V factor0 = L::Set1(SENDS >= 1 && FORM == SendModulation::FACTORS ? SendFactorOf(*dry, 0) : 1.0f);
    const V factor1 = L::Set1(SENDS >= 2 && FORM == SendModulation::FACTORS ? SendFactorOf(*dry, 1) : 1.0f);
    int32_t i = 0;
    for (; i + W <= count; i += W)
    {
        V t = L::Load(x + i);
        if (GAINS == GainForm::BUFFER)
            t = L::Mul(t, L::Load(curve + i));
        else if (GAINS == GainForm::SHIFTED)
            t = L::Mul(t, L::Add(L::Load(curve + i), curveOffset));
        else if (GAINS == GainForm::MAPPED)
            t = L::Mul(t, L::Add(L::Mul(L::Load(curve + i), curveScale), curveOffset));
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

        // One send's new values for both sides, its modulation taken in
        // the form `form`.
        auto feedSides =
            [&](const SendFeed& feed, V level, SendModulation form, V factor, V& a, V& b) noexcept
        {
            a = L::Mul(l, level);
            b = L::Mul(r, level);
            if (form == SendModulation::BUFFERS)
            {
                const V m = L::Load(feed.modulation + i);
                a = L::Mul(a, m);
                b = L::Mul(b, m);
            }
            else if (form == SendModulation::FACTORS)
            {
                a = L::Mul(a, factor);
                b = L::Mul(b, factor);
            }
            a = L::Add(L::Load(feed.destinations[0] + i), a);
            b = L::Add(L::Load(feed.destinations[1] + i), b);
        };
        V a0 = l, b0 = r, a1 = l, b1 = r;
        if (SENDS >= 1)
            feedSides(feed0, gain0, FORM, factor0, a0, b0);
        if (SENDS >= 2)
            feedSides(feed1, gain1, FORM, factor1, a1, b1);

        if (pair)
        {
            L::Store(left + i, l);
            L::Store(right + i, r);
        }
        if (KNOWN)
        {
            L::Store(outLeft + i, L::Add(oldLeft, l));
            L::Store(outRight + i, L::Add(oldRight, r));
        }
        else if (out)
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
                feedSides(feed, L::Set1(feed.gain), SendModulationOf(*dry, s), L::Set1(SendFactorOf(*dry, s)),
                          a, b);
                L::Store(feed.destinations[0] + i, a);
                L::Store(feed.destinations[1] + i, b);
            }
    }
    return i;
}

template <class L, class Pan>
int32_t PickLanes(const float* x, const VoiceGainCurve& gains, float gain, const Pan& pan, float* left,
                  float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const int32_t sends = dry != nullptr ? dry->sendCount : 0;
    // The one form of the fixed-count sends, or -1 when they differ.
    int form = -1;
    if (sends == 1)
        form = static_cast<int>(SendModulationOf(*dry, 0));
    else if (sends == 2 && SendModulationOf(*dry, 0) == SendModulationOf(*dry, 1))
        form = static_cast<int>(SendModulationOf(*dry, 0));
    const bool outputsAtOne = left == nullptr && dry != nullptr && dry->left != nullptr &&
                              dry->leftLevel == 1.0f && dry->rightLevel == 1.0f;
    auto run = [&](auto gainForm, auto pairForm) noexcept
    {
        constexpr GainForm M = decltype(gainForm)::value;
        constexpr PairForm P = decltype(pairForm)::value;
        auto fixed = [&](auto fixedSends) noexcept
        {
            constexpr int N = decltype(fixedSends)::value;
            switch (static_cast<SendModulation>(form))
            {
            case SendModulation::BUFFERS:
                return PairLanes<L, M, N, SendModulation::BUFFERS, P>(x, gains, gain, pan, left, right, dry,
                                                                      count);
            case SendModulation::FACTORS:
                return PairLanes<L, M, N, SendModulation::FACTORS, P>(x, gains, gain, pan, left, right, dry,
                                                                      count);
            default:
                return PairLanes<L, M, N, SendModulation::NONE, P>(x, gains, gain, pan, left, right, dry,
                                                                   count);
            }
        };
        if (sends == 0)
            return PairLanes<L, M, 0, SendModulation::NONE, P>(x, gains, gain, pan, left, right, dry, count);
        if (sends == 1)
            return fixed(std::integral_constant<int, 1>{});
        if (sends == 2 && form >= 0)
            return fixed(std::integral_constant<int, 2>{});
        return PairLanes<L, M, ANY_SENDS, SendModulation::NONE, P>(x, gains, gain, pan, left, right, dry,
                                                                   count);
    };
    auto pick = [&](auto pairForm) noexcept
    {
        switch (GainFormOf(gains))
        {
        case GainForm::BUFFER:
            return run(std::integral_constant<GainForm, GainForm::BUFFER>{}, pairForm);
        case GainForm::SHIFTED:
            return run(std::integral_constant<GainForm, GainForm::SHIFTED>{}, pairForm);
        case GainForm::MAPPED:
            return run(std::integral_constant<GainForm, GainForm::MAPPED>{}, pairForm);
        default:
            return run(std::integral_constant<GainForm, GainForm::NONE>{}, pairForm);
        }
    };
    if (outputsAtOne)
        return pick(std::integral_constant<PairForm, PairForm::OUTPUTS_AT_ONE>{});
    return pick(std::integral_constant<PairForm, PairForm::ANY>{});
}

template <class L>
void MonoToPair(const float* x, VoiceGainCurve gains, float gain, float leftGain, float rightGain,
                float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const FixedPan<L> pan{L::Set1(leftGain), L::Set1(rightGain)};
    const int32_t done = PickLanes<L>(x, gains, gain, pan, left, right, dry, count);
    voicegainscalar::MonoToPair(x, gains, gain, leftGain, rightGain, left, right, dry, done, count);
}

template <class L>
void MonoToPairPanned(const float* x, VoiceGainCurve gains, float gain, const float* panOffsets, float pan,
                      float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const MovingPan<L> moving{panOffsets, L::Set1(pan)};
    const int32_t done = PickLanes<L>(x, gains, gain, moving, left, right, dry, count);
    voicegainscalar::MonoToPairPanned(x, gains, gain, panOffsets, pan, left, right, dry, done, count);
}

} // namespace voicegainlanes
