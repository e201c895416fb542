// The limiter's vector body eight frames a step (AVX), picked once at start
// where the processor offers AVX (DynamicsKernels.cpp).
//
// The stateless stages of the SSE2 body run eight frames a step here: the
// peaks over the channels, the smoothing's output with the gain computer,
// the 32-frame delay and the output stage. A block's frames short of a
// step run four-wide and then one at a time, through the same operations
// on one lane. The serial middle (envelope, held maximum, smoothing
// recursion) is the SSE2 body's own, built for the baseline instruction set
// (LimiterHoldStates). Every lane takes the operations the plain body takes
// in its order, with no fused multiply-add and an exact division, so the
// bits are the plain body's and the SSE2 body's. Nothing here calls an
// inline function of another header, so the copies built with AVX
// encodings stay in this file.
#include "engine/effects/DynamicsKernels.h"

#if defined(__AVX__)
#include "engine/effects/EffectChannels.h"
#include "engine/effects/LimiterEffect.h"

#include <immintrin.h>

namespace
{

constexpr int32_t LOOKAHEAD = LimiterEffect::LOOKAHEAD_FRAMES;
constexpr int32_t RING_MASK = LOOKAHEAD - 1;
constexpr int32_t FRAMES = ProcessingModule::BLOCK_FRAMES;

// The operations of the stages on eight, four or one lane (the last in the
// low lane of a four-lane register).
struct Lanes8
{
    using V = __m256;
    static V Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void Store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
    static V Set1(float v) noexcept { return _mm256_set1_ps(v); }
    static V Zero() noexcept { return _mm256_setzero_ps(); }
    static V Add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
    static V Mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
    static V Div(V a, V b) noexcept { return _mm256_div_ps(a, b); }
    static V Max(V a, V b) noexcept { return _mm256_max_ps(a, b); }
    static V Min(V a, V b) noexcept { return _mm256_min_ps(a, b); }
    static V Abs(V v) noexcept
    {
        return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    }
};

struct Lanes4
{
    using V = __m128;
    static V Load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    static V Set1(float v) noexcept { return _mm_set1_ps(v); }
    static V Zero() noexcept { return _mm_setzero_ps(); }
    static V Add(V a, V b) noexcept { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
    static V Div(V a, V b) noexcept { return _mm_div_ps(a, b); }
    static V Max(V a, V b) noexcept { return _mm_max_ps(a, b); }
    static V Min(V a, V b) noexcept { return _mm_min_ps(a, b); }
    static V Abs(V v) noexcept { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
};

struct Lanes1
{
    using V = __m128;
    static V Load(const float* p) noexcept { return _mm_load_ss(p); }
    static void Store(float* p, V v) noexcept { _mm_store_ss(p, v); }
    static V Set1(float v) noexcept { return _mm_set_ss(v); }
    static V Zero() noexcept { return _mm_setzero_ps(); }
    static V Add(V a, V b) noexcept { return _mm_add_ss(a, b); }
    static V Sub(V a, V b) noexcept { return _mm_sub_ss(a, b); }
    static V Mul(V a, V b) noexcept { return _mm_mul_ss(a, b); }
    static V Div(V a, V b) noexcept { return _mm_div_ss(a, b); }
    static V Max(V a, V b) noexcept { return _mm_max_ss(a, b); }
    static V Min(V a, V b) noexcept { return _mm_min_ss(a, b); }
    static V Abs(V v) noexcept { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
};

// Runs step<L> (i) over frames from .. to - 1: eight a step, then four,
// then one by one.
template <class Step> void OverFrames(int32_t from, int32_t to, Step&& step) noexcept
{
    int32_t i = from;
    for (; i + 8 <= to; i += 8)
        step.template operator()<Lanes8>(i);
    for (; i + 4 <= to; i += 4)
        step.template operator()<Lanes4>(i);
    for (; i < to; ++i)
        step.template operator()<Lanes1>(i);
}

// peaks[i] = the largest |input c [i] * gain| over the block's channels,
// from 0 up: m > loudest ? m : loudest per channel. FIXED channels when
// above 0 (the channel loop then unrolls), else the block's.
template <int32_t FIXED> void Peaks(const EffectChannels& block, float gain, float* peaks) noexcept
{
    const int32_t count = FIXED > 0 ? FIXED : block.count;
    const float* inputs[ProcessingModule::MAX_CHANNELS];
    for (int32_t c = 0; c < count; ++c)
        inputs[c] = block.inputs[c];
    OverFrames(0, block.frames,
               [&]<class L>(int32_t i) noexcept
               {
                   const typename L::V g = L::Set1(gain);
                   typename L::V loudest = L::Zero();
                   for (int32_t c = 0; c < count; ++c)
                       loudest = L::Max(L::Abs(L::Mul(L::Load(inputs[c] + i), g)), loudest);
                   L::Store(peaks + i, loudest);
               });
}

// The smoothing's output b0 w + b1 w1 + b2 w2 and the soft-knee gain
// computer 1 / ((1 + y) - k (1 - k / 4)), k = min (y, 2).
struct Smoothing
{
    float b0, b1, b2;
};

template <class L>
typename L::V Gain(typename L::V w, typename L::V w1, typename L::V w2, Smoothing b) noexcept
{
    const typename L::V one = L::Set1(1.0f);
    const typename L::V y =
        L::Add(L::Add(L::Mul(L::Set1(b.b0), w), L::Mul(L::Set1(b.b1), w1)), L::Mul(L::Set1(b.b2), w2));
    const typename L::V k = L::Min(y, L::Set1(2.0f));
    const typename L::V knee = L::Mul(k, L::Sub(one, L::Mul(L::Set1(0.25f), k)));
    return L::Div(one, L::Sub(L::Add(one, y), knee));
}

// gains[i] from the smoothing states w: frame i starts from the states w1
// = w[i - 1] + offset and w2 = (w[i - 2] + offset) + offset, the block's
// first two frames from those before the block (w1Start, w2Start; after
// frame n - 1 the states are w[n - 1] + offset and w[n - 2] + offset +
// offset).
void Gains(const LimiterEffect& fx, const float* states, int32_t n, float w1Start, float w2Start,
           float* gains) noexcept
{
    const float offset = LimiterEffect::STATE_OFFSET;
    // The coefficients in values: the stores to `gains` leave them be.
    const Smoothing b = {fx.smoothB0, fx.smoothB1, fx.smoothB2};
    // The states the first eight frames start from.
    alignas(32) float first1[8];
    alignas(32) float first2[8];
    const int32_t head = n < 8 ? n : 8;
    for (int32_t i = 0; i < head; ++i)
    {
        first1[i] = i == 0 ? w1Start : states[i - 1] + offset;
        first2[i] = i == 0 ? w2Start : i == 1 ? w1Start + offset : (states[i - 2] + offset) + offset;
    }
    OverFrames(
        0, head,
        [&]<class L>(int32_t i) noexcept
        { L::Store(gains + i, Gain<L>(L::Load(states + i), L::Load(first1 + i), L::Load(first2 + i), b)); });
    OverFrames(head, n,
               [&]<class L>(int32_t i) noexcept
               {
                   const typename L::V off = L::Set1(offset);
                   const typename L::V w1 = L::Add(L::Load(states + i - 1), off);
                   const typename L::V w2 = L::Add(L::Add(L::Load(states + i - 2), off), off);
                   L::Store(gains + i, Gain<L>(L::Load(states + i), w1, w2, b));
               });
}

// delayed[0 .. n): a channel delayed by 32 frames (its line, then the
// block's input times gain); the line then holds the block's last 32
// scaled values and `position` the last one written.
void DelayChannel(float* line, int32_t& position, const float* in, float gain, int32_t n,
                  float* delayed) noexcept
{
    const int32_t fromLine = n < LOOKAHEAD ? n : LOOKAHEAD;
    for (int32_t k = 0; k < fromLine; ++k)
        delayed[k] = line[(position + 1 + k) & RING_MASK];
    OverFrames(LOOKAHEAD, n,
               [&]<class L>(int32_t i) noexcept
               { L::Store(delayed + i, L::Mul(L::Load(in + i - LOOKAHEAD), L::Set1(gain))); });
    for (int32_t k = n > LOOKAHEAD ? n - LOOKAHEAD : 0; k < n; ++k)
        line[(position + 1 + k) & RING_MASK] = in[k] * gain;
    position = (position + n) & RING_MASK;
}

void AvxLimiter(LimiterEffect& fx, const EffectChannels& block) noexcept
{
    const int32_t n = block.frames;
    fx.channelCount = block.count;
    alignas(32) float states[FRAMES];
    alignas(32) float work[FRAMES];

    if (block.count >= 1)
    {
        if (block.count == 2)
            Peaks<2>(block, fx.inputGain, work);
        else
            Peaks<0>(block, fx.inputGain, work);
        if (n > 0)
            fx.peak = work[n - 1];
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
            work[i] = fx.peak;
    }

    const float w1Start = fx.smoothW1;
    const float w2Start = fx.smoothW2;
    LimiterHoldStates(fx, work, n, states);
    Gains(fx, states, n, w1Start, w2Start, work);
    if (n > 0)
        fx.reductionDb = LimiterGainDb(work[n - 1]);

    alignas(32) float delayed[FRAMES];
    const float level = fx.outputLevel;
    for (int32_t c = 0; c < block.count; ++c)
    {
        DelayChannel(fx.delayLines[c], fx.delayPositions[c], block.inputs[c], fx.inputGain, n, delayed);
        float* out = block.outputs[c];
        OverFrames(0, n,
                   [&]<class L>(int32_t j) noexcept
                   {
                       const typename L::V v = L::Mul(L::Load(delayed + j), L::Load(work + j));
                       const typename L::V clipped = L::Min(L::Set1(1.0f), L::Max(L::Set1(-1.0f), v));
                       L::Store(out + j, L::Mul(clipped, L::Set1(level)));
                   });
    }
}

} // namespace

const DynamicsKernels dynamicsAvxKernels = {&AvxLimiter, nullptr, nullptr, nullptr};

#else

const DynamicsKernels dynamicsAvxKernels = {};

#endif
