// The vector bodies of the send-effect kernels (SendEffectKernels.h).

#include "engine/effects/SendEffectKernels.h"

#include "engine/base/FloatLanes.h"
#include "engine/effects/ReverbNetworkLanes.h"
#include "engine/effects/SendEffectScalar.h"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{

using namespace sendfx;

// The cubic of Lagrange (SendEffectScalar.h) on four lanes, in its order of
// operations.
__m128 Lagrange4(__m128 xm2, __m128 xm1, __m128 x0, __m128 xp1, __m128 f) noexcept
{
    // For a fraction f the factors are f + 1, f, f - 1 and f - 2, so f = 0.5 gives 1.5, 0.5, -0.5
    // and -1.5. Each is derived from the one before because rounding depends on that order. At f =
    // 0 the factor b is 0 and only the xm1 term is left.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 a = _mm_add_ps(f, one);
    const __m128 b = _mm_sub_ps(a, one);
    const __m128 c = _mm_sub_ps(b, one);
    const __m128 d = _mm_sub_ps(c, one);
    const __m128 pm1 = _mm_mul_ps(_mm_mul_ps(xm1, a), c);
    const __m128 p0 = _mm_mul_ps(_mm_mul_ps(x0, a), b);
    const __m128 left = _mm_mul_ps(_mm_mul_ps(d, _mm_sub_ps(pm1, p0)), _mm_set1_ps(LAGRANGE_HALF));
    const __m128 pp1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xp1, a), b), c);
    const __m128 pm2 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xm2, b), c), d);
    const __m128 right = _mm_mul_ps(_mm_sub_ps(pp1, pm2), _mm_set1_ps(LAGRANGE_SIXTH));
    return _mm_add_ps(left, right);
}

// The chorus a frame at a time, lanes 0 and 1 channel 0's two taps, lanes 2
// and 3 channel 1's (or copies of channel 0's, whose results are dropped).
void ChorusVector(ChorusPass& p) noexcept
{
    constexpr int32_t m = MODULATED_RING_MASK;
    const int32_t second = p.channels > 1 ? 1 : 0;
    SineLfo* const lfos[4] = {p.lfos[0][0], p.lfos[0][1], p.lfos[second][0], p.lfos[second][1]};
    float* const rings[4] = {p.rings[0], p.rings[0], p.rings[second], p.rings[second]};
    const float* in0 = p.inputs[0];
    const float* in1 = p.inputs[second];
    float* out0 = p.outputs[0];
    // A single channel's copies write their sum to a sink.
    float sink = 0.0f;
    float* out1 = second != 0 ? p.outputs[1] : &sink;
    // 0 for a single channel, so the second store below stays on the sink instead of moving past
    // it.
    const int32_t step1 = second;

    __m128 sine = _mm_setr_ps(lfos[0]->sine, lfos[1]->sine, lfos[2]->sine, lfos[3]->sine);
    __m128 cosine = _mm_setr_ps(lfos[0]->cosine, lfos[1]->cosine, lfos[2]->cosine, lfos[3]->cosine);
    const __m128 rotation = _mm_setr_ps(lfos[0]->rotation, lfos[1]->rotation, lfos[2]->rotation, lfos[3]->rotation);
    __m128 smoothed = _mm_setr_ps(*p.smoothers[0][0], *p.smoothers[0][1], *p.smoothers[second][0],
                                  *p.smoothers[second][1]);
    const __m128 offset = _mm_set1_ps(STATE_OFFSET);
    const __m128 smoothing = _mm_set1_ps(CHORUS_SMOOTHING);
    const __m128d depth = _mm_set1_pd(p.depth);
    const __m128d oneFrame = _mm_set1_pd(1.0);
    // base + i per tap, exact in double precision.
    __m128d tapFrames = _mm_setr_pd(static_cast<double>(p.base[0]), static_cast<double>(p.base[1]));
    const __m128i two = _mm_set1_epi32(2);
    const __m128i mask = _mm_set1_epi32(m);
    const __m128i lastRun = _mm_set1_epi32(m - 3);
    int32_t w = p.writePosition;
    for (int32_t i = 0; i < p.frames; ++i)
    {
        // The input goes in before the reads, so a point at the write position is this frame's
        // sample. With one channel the second store repeats the first.
        p.rings[0][w] = in0[i];
        p.rings[second][w] = in1[i];
        // The cosine step must use the sine just computed: from sine 0, cosine 1 and rotation 0.5
        // come -0.5 and then 0.75, where the old sine would leave the cosine at 1.
        sine = _mm_sub_ps(sine, _mm_mul_ps(rotation, cosine));
        cosine = _mm_add_ps(cosine, _mm_mul_ps(rotation, sine));
        const __m128d low = _mm_add_pd(tapFrames, _mm_mul_pd(depth, _mm_cvtps_pd(sine)));
        const __m128d high = _mm_add_pd(tapFrames, _mm_mul_pd(depth, _mm_cvtps_pd(_mm_movehl_ps(sine, sine))));
        // The sums stay in double up to here and are rounded to float once per tap.
        const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        tapFrames = _mm_add_pd(tapFrames, oneFrame);

        // Truncation equals rounding down only for positions not below zero; the 4096 contained in
        // base leaves room for the swing of the LFO.
        const __m128i n = _mm_cvttps_epi32(r);
        const __m128 f = _mm_sub_ps(r, _mm_cvtepi32_ps(n));
        // With a ring of 4096 frames, position 4201.25 gives n = 4201, f = 0.25 and first point
        // 4199 & 4095 = 103.
        const __m128i first = _mm_and_si128(_mm_sub_epi32(n, two), mask);
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), first);
        __m128 xm2, xm1, x0, xp1;
        // The last start whose four points fit is m - 3. A single lane beyond it sends all four
        // lanes through the gathering branch, since an unaligned load there would run past the
        // ring.
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(first, lastRun)) == 0)
        {
            // Each tap's four points in a row: one load, then turned into
            // the points' vectors.
            xm2 = _mm_loadu_ps(rings[0] + at[0]);
            xm1 = _mm_loadu_ps(rings[1] + at[1]);
            x0 = _mm_loadu_ps(rings[2] + at[2]);
            xp1 = _mm_loadu_ps(rings[3] + at[3]);
            // Until this transpose the four variables hold one tap each, not one point each.
            _MM_TRANSPOSE4_PS(xm2, xm1, x0, xp1);
        }
        else
        {
            auto points = [&](int32_t shift) noexcept
            {
                return _mm_setr_ps(rings[0][(at[0] + shift) & m], rings[1][(at[1] + shift) & m],
                                   rings[2][(at[2] + shift) & m], rings[3][(at[3] + shift) & m]);
            };
            xm2 = points(0);
            xm1 = points(1);
            x0 = points(2);
            xp1 = points(3);
        }
        const __m128 y = Lagrange4(xm2, xm1, x0, xp1, f);
        // The offset joins the old state before the scaled difference is added, and the difference
        // uses the state without the offset; regrouping would change the rounding.
        smoothed = _mm_add_ps(_mm_add_ps(offset, smoothed), _mm_mul_ps(_mm_sub_ps(y, smoothed), smoothing));
        // Lane 0 holds tap 1 + tap 2 of channel 0, lane 2 those of channel 1.
        const __m128 sums = _mm_add_ps(smoothed, _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(2, 3, 0, 1)));
        _mm_store_ss(out0 + i, sums);
        _mm_store_ss(out1 + i * step1, _mm_movehl_ps(sums, sums));
        w = (w + 1) & m;
    }

    // The states live in registers during the loop and go back here, so the next block continues
    // from them. The advanced write position is not stored in the pass.
    alignas(16) float values[3][4];
    _mm_store_ps(values[0], sine);
    _mm_store_ps(values[1], cosine);
    _mm_store_ps(values[2], smoothed);
    // With one channel lanes 2 and 3 point at the same states as lanes 0 and 1, so only two are
    // written.
    const int32_t lanes = second != 0 ? 4 : 2;
    for (int32_t lane = 0; lane < lanes; ++lane)
    {
        lfos[lane]->sine = values[0][lane];
        lfos[lane]->cosine = values[1][lane];
        *p.smoothers[lane >> 1][lane & 1] = values[2][lane];
    }
}

// Four frames a step, the eight combs in two groups of four.
struct Sse2NetworkLanes : Sse2FloatLanes
{
    static constexpr int32_t GROUPS = 2;

    static V Magnitude(V v) noexcept { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    // Comb 4 * g + k enters as row k of group g; afterwards f[k] holds frame k, with that group's
    // combs in its lanes.
    static void CombFrames(const V* out, V (*frames)[4]) noexcept
    {
        for (int32_t g = 0; g < GROUPS; ++g)
        {
            V* f = frames[g];
            for (int32_t k = 0; k < 4; ++k)
                f[k] = out[4 * g + k];
            _MM_TRANSPOSE4_PS(f[0], f[1], f[2], f[3]);
        }
    }
    static void StoreCombs(float* const* rings, int32_t at, V (*frames)[4]) noexcept
    {
        for (int32_t g = 0; g < GROUPS; ++g)
        {
            V* f = frames[g];
            // The same transpose undoes the one in CombFrames, in place, so the caller's frames
            // are in comb order afterwards.
            _MM_TRANSPOSE4_PS(f[0], f[1], f[2], f[3]);
            for (int32_t k = 0; k < 4; ++k)
                _mm_storeu_ps(rings[4 * g + k] + at, f[k]);
        }
    }
};

} // namespace

// Both entries must be set: ChooseVector starts from this table, and the AVX chorus calls its
// chorus entry for passes it can't take and for a last odd frame.
const SendEffectKernels sendEffectSse2Kernels = {&ChorusVector, &reverblanes::Network<Sse2NetworkLanes>};
