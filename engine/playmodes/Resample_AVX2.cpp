// Vector bodies of the forward readers, compiled with AVX2 and FMA.
//
// Everything this file needs beyond the exported bodies lives in the anonymous
// namespace or is reached through functions compiled for the baseline (the
// scalar twins, ChooseKernel), so that no inline function compiled here can be
// picked by the linker for the plain path. For the same reason no standard
// library template is used here.

#include "engine/playmodes/ResampleAvx2.h"

#include "engine/playmodes/CubicResampler.h"
#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/RingReader.h"
#include "engine/playmodes/SincTable.h"

#include <immintrin.h>

#include <cstring>

#if defined(__clang__)
// Multiply-adds stay separate roundings, as in the scalar readers.
#pragma STDC FP_CONTRACT OFF
#endif

namespace
{
template <class F> constexpr bool IS_INT16 = F::FORMAT == SampleFormat::INT16;
template <class F> constexpr bool IS_INT24 = F::FORMAT == SampleFormat::INT24;

// Four packed 24-bit elements at bytes 0..11 of each 128-bit lane, moved into
// the top three bytes of each 32-bit lane so that an arithmetic shift by 8
// sign-extends them.
inline __m256i Int24Spread(__m256i bytes) noexcept
{
    const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, //
                                           -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, order), 8);
}

// Twelve bytes into the low 96 bits of a vector, reading nothing beyond them.
inline __m128i Load12(const std::byte* p) noexcept
{
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    int32_t tail;
    std::memcpy(&tail, p + 8, sizeof tail);
    return _mm_insert_epi32(v, tail, 2);
}

// Four consecutive elements from `p` for output k (low lane) and four from
// `q` for output k + 4 (high lane), converted to float without the format's
// scale.
template <class F> inline __m256 LoadRow(const std::byte* p, const std::byte* q) noexcept
{
    if constexpr (IS_INT16<F>)
    {
        __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
        return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(both));
    }
    else if constexpr (IS_INT24<F>)
    {
        return _mm256_cvtepi32_ps(Int24Spread(_mm256_set_m128i(Load12(q), Load12(p))));
    }
    else
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(p))),
                                    _mm_loadu_ps(reinterpret_cast<const float*>(q)), 1);
    }
}

// Eight consecutive elements from `p`, converted to float without the scale.
template <class F> inline __m256 LoadEight(const std::byte* p) noexcept
{
    if constexpr (IS_INT16<F>)
    {
        return _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    else if constexpr (IS_INT24<F>)
    {
        // Bytes 0..15 and 8..23: elements 0..3 sit at 0..11 of the first,
        // elements 4..7 at 4..15 of the second.
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hi = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 4);
        return _mm256_cvtepi32_ps(Int24Spread(_mm256_set_m128i(hi, lo)));
    }
    else
    {
        return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
    }
}

inline float HorizontalSum(__m256 v) noexcept
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Cubic outputs of eight lanes from their nodes i-2 .. i+1, with the plain
// readers' single-precision operations in their order (CubicPointSingle).
template <class F>
inline __m256 CubicOfNodes(__m256 xm2, __m256 xm1, __m256 x0, __m256 xp1, __m256 t) noexcept;

template <class F> inline __m256 CubicEight(const std::byte* x, const int32_t* nodeStart, __m256 t) noexcept
{
    __m256 r0 = LoadRow<F>(x + nodeStart[0] * F::BYTES, x + nodeStart[4] * F::BYTES);
    __m256 r1 = LoadRow<F>(x + nodeStart[1] * F::BYTES, x + nodeStart[5] * F::BYTES);
    __m256 r2 = LoadRow<F>(x + nodeStart[2] * F::BYTES, x + nodeStart[6] * F::BYTES);
    __m256 r3 = LoadRow<F>(x + nodeStart[3] * F::BYTES, x + nodeStart[7] * F::BYTES);
    __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    __m256 xm2 = _mm256_shuffle_ps(t0, t2, 0x44);
    __m256 xm1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    __m256 x0 = _mm256_shuffle_ps(t1, t3, 0x44);
    __m256 xp1 = _mm256_shuffle_ps(t1, t3, 0xEE);
    return CubicOfNodes<F>(xm2, xm1, x0, xp1, t);
}

// Sixteen consecutive elements from `p` as two vectors of eight, converted to
// float without the format's scale.
template <class F> inline void LoadSixteen(const std::byte* p, __m256& low, __m256& high) noexcept
{
    if constexpr (IS_INT16<F>)
    {
        const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        low = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(both)));
        high = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(both, 1)));
    }
    else
    {
        low = LoadEight<F>(p);
        high = LoadEight<F>(p + 8 * F::BYTES);
    }
}

// Element index[k] of the sixteen in low and high for each lane (indices 0
// to 15): the permutes use the low three bits, bit 3 picks the vector.
inline __m256 PickSixteen(__m256 low, __m256 high, __m256i index) noexcept
{
    const __m256 fromHigh = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, index), _mm256_permutevar8x32_ps(high, index),
                            fromHigh);
}

// Cubic outputs of eight lanes at integer parts `whole` (non-decreasing) and
// fractions t. When the eight read windows lie within sixteen elements that
// end at or below the limit (steps up to about 1.5), the elements come from
// one contiguous load, spread to the lanes by permutes; otherwise each
// lane's four nodes are loaded on their own. Both give the same nodes, so the
// same outputs.
template <class F>
inline __m256 CubicEightAt(const std::byte* x, __m256i whole, __m256 t, int32_t limit,
                           int32_t* nodeStart) noexcept
{
    const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(whole));
    const __m256i rel = _mm256_sub_epi32(whole, _mm256_set1_epi32(first));
    // Lanes outside 0 .. 12 (a position that went back breaks the reader's
    // contract, but must not read the wrong elements) have the sign bit set.
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(rel, _mm256_set1_epi32(12)), rel);
    if (first <= limit - 13 && _mm256_testz_si256(outside, _mm256_set1_epi32(INT32_MIN)))
    {
        __m256 low, high;
        LoadSixteen<F>(x + static_cast<ptrdiff_t>(first - 2) * F::BYTES, low, high);
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i rel1 = _mm256_add_epi32(rel, one);
        const __m256i rel2 = _mm256_add_epi32(rel1, one);
        const __m256i rel3 = _mm256_add_epi32(rel2, one);
        return CubicOfNodes<F>(PickSixteen(low, high, rel), PickSixteen(low, high, rel1),
                               PickSixteen(low, high, rel2), PickSixteen(low, high, rel3), t);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(nodeStart), _mm256_sub_epi32(whole, _mm256_set1_epi32(2)));
    return CubicEight<F>(x, nodeStart, t);
}

// The Lagrange cubic of eight lanes from their nodes, with the operations of
// CubicPointSingle (ResampleMath.h) in its order, scaled by the format: the
// scale, a power of two, rides on the two shared weight factors (1/6 × scale
// and 1/2 × scale are exact), which commutes with every rounding here.
template <class F>
inline __m256 CubicOfNodes(__m256 xm2, __m256 xm1, __m256 x0, __m256 xp1, __m256 t) noexcept
{
    static_assert(F::SCALE == 1.0f || F::SCALE == 1.0f / 32768.0f || F::SCALE == 1.0f / 8388608.0f,
                  "the folded scale must be a power of two");
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 up = _mm256_add_ps(t, one);                     // t + 1
    const __m256 down = _mm256_sub_ps(t, one);                   // t - 1
    const __m256 down2 = _mm256_sub_ps(t, _mm256_set1_ps(2.0f)); // t - 2
    const __m256 outer = _mm256_mul_ps(_mm256_mul_ps(t, down), _mm256_set1_ps((1.0f / 6.0f) * F::SCALE));
    const __m256 inner = _mm256_mul_ps(_mm256_mul_ps(up, down2), _mm256_set1_ps(0.5f * F::SCALE));
    const __m256 ends = _mm256_sub_ps(_mm256_mul_ps(xp1, up), _mm256_mul_ps(xm2, down2));
    const __m256 middle = _mm256_sub_ps(_mm256_mul_ps(xm1, down), _mm256_mul_ps(x0, t));
    return _mm256_add_ps(_mm256_mul_ps(outer, ends), _mm256_mul_ps(inner, middle));
}

// True when any lane's integer part is at or above the limit, or negative
// (a position outside the readers' range); the vector part then ends and the
// scalar twin takes over.
inline bool AnyOutOfRange(__m256i whole, int32_t limit) noexcept
{
    __m256i over = _mm256_cmpgt_epi32(whole, _mm256_set1_epi32(limit - 1));
    __m256i under = _mm256_cmpgt_epi32(_mm256_setzero_si256(), whole);
    return _mm256_movemask_epi8(_mm256_or_si256(over, under)) != 0;
}

// Outputs to produce one by one until `out` lies on a 16-byte boundary.
inline int32_t AlignmentHead(const float* out) noexcept
{
    return static_cast<int32_t>((4 - (reinterpret_cast<uintptr_t>(out) / 4) % 4) % 4);
}

// Values and deltas of eight table entries from the interleaved pairs, one
// 8-byte load per entry (cheaper than two hardware gathers).
inline void LoadPairs(const float* pairs, __m256i entry, __m256& value, __m256& delta) noexcept
{
    // Entries as byte offsets, two per 64-bit word.
    __m256i offsets = _mm256_slli_epi32(entry, 3);
    __m128i low = _mm256_castsi256_si128(offsets);
    __m128i high = _mm256_extracti128_si256(offsets, 1);
    const char* base = reinterpret_cast<const char*>(pairs);
    auto pair2 = [base](uint64_t ab) noexcept
    {
        __m128 v =
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(base + static_cast<uint32_t>(ab))));
        return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(base + (ab >> 32)));
    };
    __m256 lo =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair2(static_cast<uint64_t>(_mm_cvtsi128_si64(low)))),
                             pair2(static_cast<uint64_t>(_mm_cvtsi128_si64(high))), 1);
    __m256 hi =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair2(static_cast<uint64_t>(_mm_extract_epi64(low, 1)))),
                             pair2(static_cast<uint64_t>(_mm_extract_epi64(high, 1))), 1);
    value = _mm256_shuffle_ps(lo, hi, 0x88);
    delta = _mm256_shuffle_ps(lo, hi, 0xDD);
}

// Weighted sum of one output's taps, eight window elements per step. The
// window runs from the lowest backward tap to the highest forward tap (cut to
// [lower, upper)); each lane takes its distance and table position exactly as
// the scalar readers do, and lanes past the kernel's end or the window read
// the table's zero tail and weigh nothing. The positions round their
// multiply and add apart, as the scalar readers do; the weight and the sum,
// where only precision is at stake, take fused multiply-adds. Scaled by the
// format, not by the kernel's gain.
template <class F>
float KernelEight(const std::byte* x, int32_t i, float t, const KernelChoice& choice, int32_t lower,
                  int32_t upper) noexcept
{
    const SincTable& table = *choice.table;
    const float s = choice.step;
    const int32_t last = table.halfLength;
    float ts = t * s;
    const float back = 1.0f + ts;
    float fs = (1.0f - t) * s;
    const float fwd = 1.0f + fs;

    // Taps a side: every m with floor(base + m·s) <= last, plus one for the
    // rounding of the estimate; the lanes' own test decides.
    auto side = [&](float base) noexcept
    {
        float room = (static_cast<float>(last) + 1.0f - base) * choice.inverseStep;
        if (!(room >= 0.0f))
            return int32_t{0};
        if (room >= static_cast<float>(KERNEL_MAX_TAPS_PER_SIDE))
            return KERNEL_MAX_TAPS_PER_SIDE;
        int32_t n = static_cast<int32_t>(room) + 2;
        return n > KERNEL_MAX_TAPS_PER_SIDE ? KERNEL_MAX_TAPS_PER_SIDE : n;
    };
    int64_t lo = static_cast<int64_t>(i) - side(back);
    int64_t hi = static_cast<int64_t>(i) + side(fwd);
    if (lo < lower)
        lo = lower;
    if (hi > upper)
        hi = upper;
    if (lo >= hi)
        return 0.0f;

    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i iv = _mm256_set1_epi32(i);
    const __m256i iMinus1 = _mm256_set1_epi32(i - 1);
    const __m256i hiv = _mm256_set1_epi32(static_cast<int32_t>(hi));
    const __m256i lastPlus1 = _mm256_set1_epi32(last + 1);
    const __m256i lastv = _mm256_set1_epi32(last); // pairs[last] and beyond are zero
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 backv = _mm256_set1_ps(back);
    const __m256 fwdv = _mm256_set1_ps(fwd);
    const __m256 sv = _mm256_set1_ps(s);
    __m256 acc = _mm256_setzero_ps();
    for (int32_t k0 = static_cast<int32_t>(lo); k0 < hi; k0 += 8)
    {
        __m256i k = _mm256_add_epi32(_mm256_set1_epi32(k0), lane);
        __m256i isBack = _mm256_cmpgt_epi32(iv, k);
        __m256i m = _mm256_blendv_epi8(_mm256_sub_epi32(k, iv), _mm256_sub_epi32(iMinus1, k), isBack);
        __m256 base = _mm256_blendv_ps(fwdv, backv, _mm256_castsi256_ps(isBack));
        __m256 q = _mm256_add_ps(base, _mm256_mul_ps(_mm256_cvtepi32_ps(m), sv));
        __m256i j = _mm256_cvttps_epi32(q);
        __m256i valid = _mm256_and_si256(_mm256_cmpgt_epi32(lastPlus1, j), _mm256_cmpgt_epi32(hiv, k));
        __m256i entry = _mm256_blendv_epi8(lastv, _mm256_sub_epi32(j, one), valid);
        __m256 value, delta;
        LoadPairs(table.pairs, entry, value, delta);
        __m256 frac = _mm256_sub_ps(q, _mm256_cvtepi32_ps(j));
        __m256 weight = _mm256_fmadd_ps(frac, delta, value);
        __m256 element = _mm256_and_ps(LoadEight<F>(x + static_cast<ptrdiff_t>(k0) * F::BYTES),
                                       _mm256_castsi256_ps(valid));
        acc = _mm256_fmadd_ps(weight, element, acc);
    }
    return HorizontalSum(acc);
}

// Where one output at integer part i and fraction t reads the phase rows of
// an unstretched table: the first element of its window, its row and slope
// factor, and which edge taps the scalar readers' own rounding drops (a tap
// at exactly the kernel's reach weighs nothing there). Scalar steps use the
// single-rounding intrinsics so that no multiply-add fuses them and the
// decisions match the scalar readers' bit for bit.
struct PhasePoint
{
    int32_t first;
    const float* row;
    float f;
    int32_t dropBack;    // 1: the farthest backward tap weighs nothing
    int32_t dropForward; // 1: the farthest forward tap weighs nothing
};

inline float MulSingle(float a, float b) noexcept
{
    return _mm_cvtss_f32(_mm_mul_ss(_mm_set_ss(a), _mm_set_ss(b)));
}

inline float AddSingle(float a, float b) noexcept
{
    return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(a), _mm_set_ss(b)));
}

// False when the window leaves [lower, upper): the general evaluation then
// takes the output.
inline bool PhasePointOf(const SincTable& table, int32_t i, float t, int32_t lower, int32_t upper,
                         PhasePoint& point) noexcept
{
    const int32_t side = table.phaseLanes / 2;
    const float s = static_cast<float>(table.oversampling);
    const float reach = MulSingle(static_cast<float>(side - 1), s);
    const float back = AddSingle(1.0f, MulSingle(t, s));
    const int32_t whole = static_cast<int32_t>(back);
    int32_t phase = whole - 1;
    float f = back - static_cast<float>(whole);
    if (phase >= table.oversampling)
    {
        // t rounded up to a whole step: the node of element i is the next one.
        i += 1;
        phase = 0;
        f = 0.0f;
        point.dropBack = 0;
        point.dropForward = 1;
    }
    else
    {
        const float forward = AddSingle(1.0f, MulSingle(1.0f - t, s));
        point.dropBack = static_cast<int32_t>(AddSingle(back, reach)) > table.halfLength ? 1 : 0;
        point.dropForward = static_cast<int32_t>(AddSingle(forward, reach)) > table.halfLength ? 1 : 0;
    }
    point.first = i - side;
    if (point.first < lower || i + side > upper)
        return false;
    point.row = table.phases + static_cast<ptrdiff_t>(phase) * 2 * table.phaseLanes;
    point.f = f;
    return true;
}

// The unreduced partial sums of one output from its phase row: GROUPS
// vectors of eight weights (A + f·B) against eight elements each.
template <class F, int GROUPS> inline __m256 PhaseTaps(const std::byte* x, const PhasePoint& point) noexcept
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 backKeep =
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(point.dropBack - 1)));
    const __m256 forwardKeep =
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(8 - point.dropForward), lane));
    const __m256 f = _mm256_set1_ps(point.f);
    const float* base = point.row;
    const float* slope = base + 8 * GROUPS;
    const std::byte* e = x + static_cast<ptrdiff_t>(point.first) * F::BYTES;
    __m256 acc = _mm256_setzero_ps();
    for (int g = 0; g < GROUPS; ++g)
    {
        __m256 w = _mm256_fmadd_ps(_mm256_loadu_ps(slope + 8 * g), f, _mm256_loadu_ps(base + 8 * g));
        if (g == 0)
            w = _mm256_and_ps(w, backKeep);
        if (g == GROUPS - 1)
            w = _mm256_and_ps(w, forwardKeep);
        acc = _mm256_fmadd_ps(w, LoadEight<F>(e + 8 * g * F::BYTES), acc);
    }
    return acc;
}

// The totals of eight vectors of partial sums, in order.
inline __m256 ReduceEight(const __m256* a) noexcept
{
    __m256 s0123 = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
    __m256 s4567 = _mm256_hadd_ps(_mm256_hadd_ps(a[4], a[5]), _mm256_hadd_ps(a[6], a[7]));
    return _mm256_add_ps(_mm256_permute2f128_ps(s0123, s4567, 0x20),
                         _mm256_permute2f128_ps(s0123, s4567, 0x31));
}

// Eight outputs from the phase rows of `table` (unstretched, GROUPS × 8
// lanes) at integer parts index[k] and fractions t, written to out times
// scale. Returns false, writing nothing, when a window leaves [lower, upper).
// The phase, slope factor and edge-tap decisions follow PhasePointOf lane by
// lane.
template <class F, int GROUPS>
[[gnu::always_inline]] inline bool PhaseEight(const std::byte* x, const SincTable& table, const int32_t* index, __m256 t,
                                              int32_t lower, int32_t upper, float scale, float* out) noexcept
{
    constexpr int32_t SIDE = 4 * GROUPS;
    const float steps = static_cast<float>(table.oversampling);
    const __m256 s = _mm256_set1_ps(steps);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 reach = _mm256_set1_ps(MulSingle(static_cast<float>(SIDE - 1), steps));
    const __m256i last = _mm256_set1_epi32(table.halfLength);
    const __m256i oneInt = _mm256_set1_epi32(1);

    __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    const __m256 back = _mm256_add_ps(one, _mm256_mul_ps(t, s));
    const __m256i whole = _mm256_cvttps_epi32(back);
    __m256i phase = _mm256_sub_epi32(whole, oneInt);
    __m256 f = _mm256_sub_ps(back, _mm256_cvtepi32_ps(whole));
    const __m256 forward = _mm256_add_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, t), s));
    __m256i dropBack = _mm256_cmpgt_epi32(_mm256_cvttps_epi32(_mm256_add_ps(back, reach)), last);
    __m256i dropForward = _mm256_cmpgt_epi32(_mm256_cvttps_epi32(_mm256_add_ps(forward, reach)), last);
    // t rounded up to a whole step: the node of element i is the next one.
    const __m256i wrapped = _mm256_cmpgt_epi32(phase, _mm256_set1_epi32(table.oversampling - 1));
    i = _mm256_sub_epi32(i, wrapped);
    phase = _mm256_andnot_si256(wrapped, phase);
    f = _mm256_andnot_ps(_mm256_castsi256_ps(wrapped), f);
    dropBack = _mm256_andnot_si256(wrapped, dropBack);
    dropForward = _mm256_or_si256(dropForward, wrapped);

    const __m256i first = _mm256_sub_epi32(i, _mm256_set1_epi32(SIDE));
    const __m256i outside = _mm256_or_si256(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(lower), first),
        _mm256_cmpgt_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(SIDE)), _mm256_set1_epi32(upper)));
    if (!_mm256_testz_si256(outside, outside))
        return false;

    alignas(32) int32_t firsts[8];
    alignas(32) int32_t rows[8];
    alignas(32) float fs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(firsts), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows),
                       _mm256_mullo_epi32(phase, _mm256_set1_epi32(2 * table.phaseLanes)));
    _mm256_store_ps(fs, f);

    __m256 acc[8];
    const __m256i drops = _mm256_or_si256(dropBack, dropForward);
    // Packed 24-bit elements, the dearest to decode, are decoded once for the
    // eight windows' common span (at ratios up to 1 it is at most 8 elements
    // longer than one window); the decode may read up to 7 elements past the
    // last window, inside the guards. The other formats load their windows
    // directly, which measures faster for them.
    constexpr int32_t SPAN_VECTORS = GROUPS + 2;
    alignas(32) float decoded[8 * SPAN_VECTORS];
    const int32_t span = firsts[7] - firsts[0] + 8 * GROUPS;
    const bool shared = F::FORMAT == SampleFormat::INT24 && span <= 8 * SPAN_VECTORS;
    if (shared)
    {
        const std::byte* from = x + static_cast<ptrdiff_t>(firsts[0]) * F::BYTES;
        for (int32_t v = 0; v * 8 < span; ++v)
            _mm256_store_ps(decoded + 8 * v, LoadEight<F>(from + 8 * v * F::BYTES));
    }
    if (_mm256_testz_si256(drops, drops))
    {
        for (int32_t k = 0; k < 8; ++k)
        {
            const float* base = table.phases + rows[k];
            const float* slope = base + 8 * GROUPS;
            const __m256 fk = _mm256_set1_ps(fs[k]);
            __m256 sum = _mm256_setzero_ps();
            if (shared)
            {
                const float* e = decoded + (firsts[k] - firsts[0]);
                for (int g = 0; g < GROUPS; ++g)
                    sum = _mm256_fmadd_ps(
                        _mm256_fmadd_ps(_mm256_loadu_ps(slope + 8 * g), fk, _mm256_loadu_ps(base + 8 * g)),
                        _mm256_loadu_ps(e + 8 * g), sum);
            }
            else
            {
                const std::byte* e = x + static_cast<ptrdiff_t>(firsts[k]) * F::BYTES;
                for (int g = 0; g < GROUPS; ++g)
                    sum = _mm256_fmadd_ps(
                        _mm256_fmadd_ps(_mm256_loadu_ps(slope + 8 * g), fk, _mm256_loadu_ps(base + 8 * g)),
                        LoadEight<F>(e + 8 * g * F::BYTES), sum);
            }
            acc[k] = sum;
        }
    }
    else
    {
        alignas(32) int32_t backs[8];
        alignas(32) int32_t forwards[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(backs), _mm256_and_si256(dropBack, oneInt));
        _mm256_store_si256(reinterpret_cast<__m256i*>(forwards), _mm256_and_si256(dropForward, oneInt));
        for (int32_t k = 0; k < 8; ++k)
            acc[k] = PhaseTaps<F, GROUPS>(
                x, PhasePoint{firsts[k], table.phases + rows[k], fs[k], backs[k], forwards[k]});
    }
    _mm256_storeu_ps(out, _mm256_mul_ps(ReduceEight(acc), _mm256_set1_ps(scale)));
    return true;
}

// One output at (i, t) with the chosen kernel, times the format's scale:
// from the phase rows when the kernel is an unstretched table with rows and
// the window lies in range, else by the general evaluation.
template <class F, int GROUPS>
inline float OneOutput(const std::byte* x, int32_t i, float t, const KernelChoice& choice, int32_t lower,
                       int32_t upper) noexcept
{
    if constexpr (GROUPS > 0)
    {
        PhasePoint point;
        if (choice.table->phaseLanes == 8 * GROUPS &&
            choice.step == static_cast<float>(choice.table->oversampling) &&
            PhasePointOf(*choice.table, i, t, lower, upper, point))
            return HorizontalSum(PhaseTaps<F, GROUPS>(x, point)) * (choice.gain * F::SCALE);
    }
    return KernelEight<F>(x, i, t, choice, lower, upper) * (choice.gain * F::SCALE);
}

// One element decoded, for the copy's aligning head and tail.
template <class F> inline __m128 DecodeOne(const std::byte* p) noexcept
{
    if constexpr (IS_INT16<F>)
    {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return _mm_set_ss(static_cast<float>(v) * F::SCALE);
    }
    else if constexpr (IS_INT24<F>)
    {
        uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16;
        return _mm_set_ss(static_cast<float>(static_cast<int32_t>(u << 8) >> 8) * F::SCALE);
    }
    else
    {
        return _mm_load_ss(reinterpret_cast<const float*>(p));
    }
}
// The outputs the one-by-one rule produces inside the vector readers
// (aligning heads, tails, short calls), evaluated eight at a time in the
// lanes. Each output's window and fraction are noted as its position is
// taken; every eight noted outputs are evaluated together with the lanes'
// cubic (CubicOfNodes: the plain readers' single-precision operations in
// their order), so the outputs carry the plain readers' bits. Outputs are
// written when their group is evaluated; Finish() evaluates the last,
// partial group.
template <class F> class ScalarOutputs
{
public:
    static constexpr bool IN_ROWS = false;

    [[gnu::always_inline]] void Add(const std::byte* window, float t, float* out) noexcept
    {
        windows[count] = window;
        fractions[count] = t;
        outs[count] = out;
        if (++count == 8)
            Evaluate();
    }

    void Finish() noexcept
    {
        if (count > 0)
            Evaluate();
    }

private:
    [[gnu::always_inline]] void Evaluate() noexcept
    {
        // Lanes without an output repeat the first one's.
        for (int32_t k = count; k < 8; ++k)
        {
            windows[k] = windows[0];
            fractions[k] = fractions[0];
        }
        const __m256 r0 = LoadRow<F>(windows[0], windows[4]);
        const __m256 r1 = LoadRow<F>(windows[1], windows[5]);
        const __m256 r2 = LoadRow<F>(windows[2], windows[6]);
        const __m256 r3 = LoadRow<F>(windows[3], windows[7]);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
        const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
        // One load a fraction, not one of eight: each takes its value from
        // the store just made, which a load spanning eight stores could not.
        const __m128 f01 = _mm_unpacklo_ps(_mm_load_ss(fractions), _mm_load_ss(fractions + 1));
        const __m128 f23 = _mm_unpacklo_ps(_mm_load_ss(fractions + 2), _mm_load_ss(fractions + 3));
        const __m128 f45 = _mm_unpacklo_ps(_mm_load_ss(fractions + 4), _mm_load_ss(fractions + 5));
        const __m128 f67 = _mm_unpacklo_ps(_mm_load_ss(fractions + 6), _mm_load_ss(fractions + 7));
        const __m256 t = _mm256_set_m128(_mm_movelh_ps(f45, f67), _mm_movelh_ps(f01, f23));
        const __m256 values =
            CubicOfNodes<F>(_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                            _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE), t);
        if (count == 8 && outs[7] == outs[0] + 7)
        {
            _mm256_storeu_ps(outs[0], values);
        }
        else
        {
            alignas(32) float v[8];
            _mm256_store_ps(v, values);
            for (int32_t k = 0; k < count; ++k)
                *outs[k] = v[k];
        }
        count = 0;
    }

    float fractions[8];
    const std::byte* windows[8];
    float* outs[8];
    int32_t count = 0;
};

// The plain readers' one-by-one rule (CubicResampler.cpp) from position p while
// outputs are wanted and the integer part is below limit: the position
// advances by step (MODULATED: by *pitch++ × step) after each output, in
// single precision. out, pitch, p and n move on past the outputs noted.
template <class F, bool MODULATED>
[[gnu::always_inline]] inline void ScalarStretch(const std::byte* x, float*& out, const float*& pitch,
                                                 float& p, float step, int32_t& n, int32_t limit,
                                                 ScalarOutputs<F>& outputs) noexcept
{
    int32_t i = static_cast<int32_t>(p);
    while (n > 0 && i < limit)
    {
        const float t = p - static_cast<float>(i);
        outputs.Add(x + static_cast<ptrdiff_t>(i - 2) * F::BYTES, t, out++);
        --n;
        if constexpr (MODULATED)
        {
            float d = *pitch++ * step;
            p = p + d;
        }
        else
        {
            p = p + step;
        }
        i = static_cast<int32_t>(p);
    }
}

// The outputs of the one-by-one rule in the loop reader (its passes' heads
// and tails, and whole passes under 32 outputs or with a limit under 32),
// made in rows: the outputs of one stretch lie in a row from `out`, and 16
// elements past the limit are readable. The positions are taken one by one
// as ScalarStretch takes them, eight at a time, and each eight, or the fewer
// left before the limit or the end of the call, are evaluated together
// (RowGroup), with nothing noted per output but its position.
template <class F> struct RowOutputs
{
    static constexpr bool IN_ROWS = true;
};

// The outputs at positions at[0 .. count-1] (1 to 8, non-decreasing, whole
// parts at least 1 and below a limit with 16 elements past it readable),
// written to out[0 .. count-1] with the lanes' cubic (CubicOfNodes), so
// with the bits ScalarOutputs gives them. Lanes past count repeat the first
// position and are not stored. The nodes come from loads of eight
// elements when the last whole part is at most 4 past the first, of
// sixteen when at most 12 past it, else (or should a position have gone
// back, which breaks the readers' contract) from each lane's own four.
template <class F>
[[gnu::always_inline]] inline void RowGroup(const std::byte* x, float* out, const float* at, float last,
                                            int32_t count) noexcept
{
    __m256 lanes = _mm256_load_ps(at);
    __m256i stored = _mm256_set1_epi32(-1);
    if (count < 8)
    {
        stored = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        lanes = _mm256_blendv_ps(_mm256_set1_ps(at[0]), lanes, _mm256_castsi256_ps(stored));
    }
    const __m256i whole = _mm256_cvttps_epi32(lanes);
    const __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
    const int32_t first = _mm_cvtt_ss2si(_mm_set_ss(at[0]));
    const int32_t span = _mm_cvtt_ss2si(_mm_set_ss(last)) - first;
    // Node k of every lane is element rel of the window moved on by k
    // elements: four loads in place of three index sums, which spares the
    // stretch setting up their constants each time it starts.
    const std::byte* window = x + static_cast<ptrdiff_t>(first - 2) * F::BYTES;
    __m256 values;
    if (static_cast<uint32_t>(span) <= 4u)
    {
        const __m256i rel = _mm256_sub_epi32(whole, _mm256_set1_epi32(first));
        values = CubicOfNodes<F>(_mm256_permutevar8x32_ps(LoadEight<F>(window), rel),
                                 _mm256_permutevar8x32_ps(LoadEight<F>(window + F::BYTES), rel),
                                 _mm256_permutevar8x32_ps(LoadEight<F>(window + 2 * F::BYTES), rel),
                                 _mm256_permutevar8x32_ps(LoadEight<F>(window + 3 * F::BYTES), rel), t);
    }
    else if (static_cast<uint32_t>(span) <= 12u)
    {
        const __m256i rel = _mm256_sub_epi32(whole, _mm256_set1_epi32(first));
        auto node = [&](int32_t k) noexcept
        {
            __m256 low, high;
            LoadSixteen<F>(window + k * F::BYTES, low, high);
            return PickSixteen(low, high, rel);
        };
        values = CubicOfNodes<F>(node(0), node(1), node(2), node(3), t);
    }
    else
    {
        // Each lane's window from its whole part, counted from two elements
        // before x.
        alignas(32) int32_t nodeStart[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(nodeStart), whole);
        values = CubicEight<F>(x - 2 * F::BYTES, nodeStart, t);
    }
    if (count == 8)
        _mm256_storeu_ps(out, values);
    else
        _mm256_maskstore_ps(out, stored, values);
}

// ScalarStretch's outputs, positions and counts for RowOutputs (steady
// steps only).
template <class F>
[[gnu::always_inline]] inline void RowStretch(const std::byte* x, float*& out, float& p, float step,
                                              int32_t& n, int32_t limit) noexcept
{
    // For the readers' positions (at least 2^-8, below 2^24) a whole part
    // below the limit is a position below it: the limit is an integer, and
    // one at or above 2^24 rounds to at least 2^24.
    const float edge = static_cast<float>(limit);
    alignas(32) float at[8];
    while (n > 0 && p < edge)
    {
        const int32_t most = n < 8 ? n : 8;
        int32_t count = 0;
        float last;
        do
        {
            last = p;
            at[count++] = p;
            p = p + step;
        } while (count < most && p < edge);
        RowGroup<F>(x, out, at, last, count);
        out += count;
        n -= count;
    }
}

// The one-by-one rule of SteppedCall into either kind of outputs.
template <bool MODULATED, class F>
[[gnu::always_inline]] inline void Stretch(const std::byte* x, float*& out, const float*& pitch, float& p,
                                           float step, int32_t& n, int32_t limit,
                                           ScalarOutputs<F>& outputs) noexcept
{
    ScalarStretch<F, MODULATED>(x, out, pitch, p, step, n, limit, outputs);
}

template <bool MODULATED, class F>
[[gnu::always_inline]] inline void Stretch(const std::byte* x, float*& out, const float*&, float& p,
                                           float step, int32_t& n, int32_t limit, RowOutputs<F>&) noexcept
{
    static_assert(!MODULATED, "rows take a steady step");
    RowStretch<F>(x, out, p, step, n, limit);
}
} // namespace

template <class F>
void ResampleCubicConstantAvx2(const SampleReadSlot& slot, float* out, float& position, float step,
                               int32_t& remaining, int32_t limit) noexcept
{
    const std::byte* x = slot.readPointer;
    const float* noPitch = nullptr;
    ScalarOutputs<F> scalar;
    float p = position;
    int32_t n = remaining;
    if (n < 32 || limit < 32)
    {
        ScalarStretch<F, false>(x, out, noPitch, p, step, n, limit, scalar);
        scalar.Finish();
        position = p;
        remaining = n;
        return;
    }
    const int32_t head = AlignmentHead(out);
    if (head > 0)
    {
        int32_t left = head;
        ScalarStretch<F, false>(x, out, noPitch, p, step, left, limit, scalar);
        n -= head - left;
        if (left > 0)
        {
            scalar.Finish();
            position = p;
            remaining = n;
            return;
        }
    }

    const __m256 ramp = _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(step));
    const __m256 advance = _mm256_set1_ps(8.0f * step);
    __m256 lanes = _mm256_add_ps(_mm256_set1_ps(p), ramp);
    alignas(32) int32_t nodeStart[8];
    while (n >= 8)
    {
        __m256i whole = _mm256_cvttps_epi32(lanes);
        if (AnyOutOfRange(whole, limit))
            break;
        __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
        _mm256_storeu_ps(out, CubicEightAt<F>(x, whole, t, limit, nodeStart));
        out += 8;
        n -= 8;
        lanes = _mm256_add_ps(lanes, advance);
    }
    p = _mm256_cvtss_f32(lanes);
    ScalarStretch<F, false>(x, out, noPitch, p, step, n, limit, scalar);
    scalar.Finish();
    position = p;
    remaining = n;
}

namespace
{
// Offsets of eight lanes from the first one's position, and the advance of
// the whole eight, for steps d0 .. d7: lane k reads at d0 + ... + d(k-1).
// Prefix sums within each half, the low half's total carried into the high
// half, then shifted one lane to start from zero. The modulated reader forms
// them per batch, the steady one once; the same operations on the same steps
// give both the same positions.
inline void LaneOffsets(__m256 d, __m256& before, __m256& advance) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    __m256 sum = _mm256_add_ps(d, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(d), 4)));
    sum = _mm256_add_ps(sum, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 8)));
    __m256 carry = _mm256_permute2f128_ps(_mm256_permute_ps(sum, 0xFF), zero, 0x02); // 0 | low total
    sum = _mm256_add_ps(sum, carry);
    before =
        _mm256_blend_ps(_mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 4)), carry, 0x10);
    __m256 total = _mm256_permute_ps(sum, 0xFF);
    advance = _mm256_permute2f128_ps(total, total, 0x11);
}

// The window of one of the steady reader's untested batches (see
// SteadyBatches): the elements from two before `start`, the whole part of
// the batch's first position, converted to float: sixteen in low and high,
// or eight in low when NARROW.
template <class F, bool NARROW>
[[gnu::always_inline]] inline void LoadBatchWindow(const std::byte* x, int32_t start, __m256& low,
                                                   __m256& high) noexcept
{
    const std::byte* window = x + static_cast<ptrdiff_t>(start - 2) * F::BYTES;
    if constexpr (NARROW)
    {
        low = LoadEight<F>(window);
        high = low;
    }
    else
    {
        LoadSixteen<F>(window, low, high);
    }
}

// The whole part of a batch's first position: the first lane's offset is +0,
// so this is also the whole part of its first lane.
inline int32_t BatchStart(__m256 base) noexcept
{
    return _mm_cvtt_ss2si(_mm256_castps256_ps128(base));
}

// Eight outputs of one untested batch at base + before from its window
// (LoadBatchWindow), spread to the lanes by permutes.
template <class F, bool NARROW>
[[gnu::always_inline]] inline void SteadyBatch(float* out, __m256 base, __m256 before, __m256 low,
                                               __m256 high) noexcept
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 lanes = _mm256_add_ps(base, before);
    const __m256i whole = _mm256_cvttps_epi32(lanes);
    const __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
    const __m256i rel = _mm256_sub_epi32(whole, _mm256_broadcastd_epi32(_mm256_castsi256_si128(whole)));
    const __m256i rel1 = _mm256_add_epi32(rel, one);
    const __m256i rel2 = _mm256_add_epi32(rel1, one);
    const __m256i rel3 = _mm256_add_epi32(rel2, one);
    if constexpr (NARROW)
    {
        _mm256_storeu_ps(out, CubicOfNodes<F>(_mm256_permutevar8x32_ps(low, rel),
                                              _mm256_permutevar8x32_ps(low, rel1),
                                              _mm256_permutevar8x32_ps(low, rel2),
                                              _mm256_permutevar8x32_ps(low, rel3), t));
    }
    else
    {
        _mm256_storeu_ps(out, CubicOfNodes<F>(PickSixteen(low, high, rel), PickSixteen(low, high, rel1),
                                              PickSixteen(low, high, rel2), PickSixteen(low, high, rel3), t));
    }
}

// Batches from the first position b that certainly pass the test of
// SteadyBatches (the first position plus `last` below `edge`) as the
// positions accumulate by `advance`, with b, last and advance at least 0,
// edge at most 2^20 and at most `most` batches; perAdvance is 1 / advance
// in double precision (0 when advance is 0). Position j (after j sums) lies
// within j roundings of b + j advance; while it stays below 2 edge a
// rounding moves it by at most delta = edge 2^-22 (a whole unit in the last
// place there), and the test's own sum by one more. So every j with
//   b + j (advance + delta) + delta + last < edge
// passes. The count of such j is at least room / (advance + delta) with
// room = edge - b - last - delta, and that is at least
// room / advance × (1 - delta / advance) (as 1 / (1 + x) >= 1 - x), which
// needs no division. The batches beyond it go through the test one by one.
[[gnu::always_inline]] inline int32_t SureBatches(float b, float last, double perAdvance, float edge,
                                                  int32_t most) noexcept
{
    const double delta = static_cast<double>(edge) * (1.0 / 4194304.0);
    const double room = static_cast<double>(edge) - b - last - delta;
    if (!(room > 0.0) || most <= 0)
        return 0;
    if (perAdvance == 0.0)
        return most; // the positions stand still
    // delta is twice the largest rounding of a sum below 2 edge, so the bound
    // has that much room beside the estimate's own few roundings in double
    // precision (2^-53 of values below 2^21); less 2^-40 of itself, the
    // estimate cannot round up to the next whole count. Every j below it
    // passes.
    const double count = room * perAdvance * (1.0 - delta * perAdvance) * (1.0 - 0x1p-40);
    if (!(count > 0.0))
        return 0;
    if (count >= static_cast<double>(most))
        return most;
    const int32_t whole = static_cast<int32_t>(count);
    return static_cast<double>(whole) < count ? whole + 1 : whole;
}

// The steady reader's batches without range tests (see SteppedCall): while
// at least eight outputs are wanted and the first lane stands below `edge`
// (LAST_LANE: the last lane), eight outputs from one contiguous load
// (SteadyBatch): sixteen elements, or eight when NARROW (every lane's window
// lies within the first eight). The last lane's position is formed as its
// lane forms it, so an edge at the limit ends the batches exactly where the
// range test of the general loop would. The batches that certainly pass the
// test (SureBatches) run without it. out, n and base move on past the
// batches done.
template <class F, bool NARROW, bool LAST_LANE>
[[gnu::always_inline]] inline void SteadyBatches(const std::byte* x, float*& out, int32_t& n, __m256& base,
                                                 __m256 before, __m256 advance, double perAdvance,
                                                 float edge) noexcept
{
    const float last =
        LAST_LANE ? _mm_cvtss_f32(_mm256_extractf128_ps(_mm256_permute_ps(before, 0xFF), 1)) : 0.0f;
    float b = _mm256_cvtss_f32(base);
    int32_t sure = SureBatches(b, last, perAdvance, edge, n / 8);
    if (sure > 0)
    {
        // Each batch's window is loaded one batch ahead, so that a batch's
        // permutes and cubic do not wait on its load.
        __m256 low, high;
        LoadBatchWindow<F, NARROW>(x, BatchStart(base), low, high);
        for (; sure > 1; --sure)
        {
            const __m256 next = _mm256_add_ps(base, advance);
            __m256 nextLow, nextHigh;
            LoadBatchWindow<F, NARROW>(x, BatchStart(next), nextLow, nextHigh);
            SteadyBatch<F, NARROW>(out, base, before, low, high);
            out += 8;
            n -= 8;
            base = next;
            low = nextLow;
            high = nextHigh;
        }
        SteadyBatch<F, NARROW>(out, base, before, low, high);
        out += 8;
        n -= 8;
        base = _mm256_add_ps(base, advance);
    }
    b = _mm256_cvtss_f32(base);
    while (n >= 8 && (LAST_LANE ? AddSingle(b, last) : b) < edge)
    {
        __m256 low, high;
        LoadBatchWindow<F, NARROW>(x, BatchStart(base), low, high);
        SteadyBatch<F, NARROW>(out, base, before, low, high);
        out += 8;
        n -= 8;
        base = _mm256_add_ps(base, advance);
        b = _mm256_cvtss_f32(base);
    }
}

// What the steady reader takes from its step once: the lanes' offsets and
// advance, and which untested batches the step allows (see SteppedCall).
struct SteadyPlan
{
    __m256 before;
    __m256 advance;
    double perAdvance; // 1 / advance, 0 when the advance is not positive
    bool inReach;      // no lane reads more than 11 past the first, none before it
    bool narrow;       // the last lane at most 3.875 past the first
};

inline SteadyPlan PlanSteady(float step) noexcept
{
    SteadyPlan plan;
    LaneOffsets(_mm256_set1_ps(step), plan.before, plan.advance);
    const __m256 before = plan.before;
    plan.inReach =
        _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(before, _mm256_setzero_ps(), _CMP_GE_OQ),
                                         _mm256_cmp_ps(before, _mm256_set1_ps(11.0f), _CMP_LE_OQ))) == 0xFF;
    plan.narrow = _mm256_movemask_ps(_mm256_cmp_ps(before, _mm256_set1_ps(3.875f), _CMP_LE_OQ)) == 0xFF;
    const double advance = _mm256_cvtss_f32(plan.advance);
    plan.perAdvance = advance > 0.0 ? 1.0 / advance : 0.0;
    return plan;
}

// One call of the modulated cubic reader (step k is pitch[k] × factor) or
// of its steady twin (STEADY, pitch unused: every step is `factor`, with
// `plan` formed from it). Their scalar parts follow the scalar modulated
// reader and, for the steady twin, the scalar constant reader, which
// accumulates a repeated step exactly as the modulated one does; they are
// noted into `scalar` (ScalarOutputs or RowOutputs). out, pitch, position
// and n move on past the outputs produced.
//
// With RowOutputs (the steady twin only, PAST_LIMIT) the caller keeps 16
// elements past the limit readable, so that the untested batches may run up
// to the limit itself, their contiguous loads reaching up to 13 elements
// past it, and the one-by-one outputs are made in rows.
template <class F, bool STEADY, class Outputs>
inline void SteppedCall(const std::byte* x, float*& out, const float*& pitch, float& position, float factor,
                        int32_t& n, int32_t limit, const SteadyPlan& plan, Outputs& scalar) noexcept
{
    constexpr bool PAST_LIMIT = Outputs::IN_ROWS;
    static_assert(STEADY || !PAST_LIMIT, "only the steady twin reads past the limit");
    if (n < 32 || limit < 32)
    {
        Stretch<!STEADY>(x, out, pitch, position, factor, n, limit, scalar);
        return;
    }
    const int32_t head = AlignmentHead(out);
    if (head > 0)
    {
        int32_t left = head;
        Stretch<!STEADY>(x, out, pitch, position, factor, left, limit, scalar);
        n -= head - left;
        if (left > 0)
            return;
    }

    __m256 base = _mm256_set1_ps(position);
    __m256 before = plan.before;
    __m256 advance = plan.advance;
    if constexpr (STEADY)
    {
        // While the first lane stands below limit - 12, every lane's window
        // lies below the limit and within the sixteen elements of one
        // contiguous load, provided no lane reads more than 11 past the
        // first (and none before it) and positions stay below 2^20 (so that
        // rounding moves a lane's whole part by at most one). Those batches
        // take the contiguous load without the per-batch range tests; the
        // lanes, nodes and outputs are the ones the general loop below
        // computes for them. With PAST_LIMIT they go on while the last lane
        // stands below the limit, the batches the general loop would take.
        if (plan.inReach && position >= 0.0f)
        {
            // With PAST_LIMIT the edge stands for the last lane: below the
            // limit and 2^20 (the first lane is then below 2^20 as well).
            const int32_t reach = PAST_LIMIT ? limit : limit - 12;
            const int32_t edgeWhole = reach < (1 << 20) ? reach : (1 << 20);
            const float edge = static_cast<float>(edgeWhole);
            // Slow steps (the last lane at most 3.875 past the first: steps
            // up to about 0.55, common where a sample's rate is below the
            // engine's) keep every lane's window within eight elements: the
            // last lane's whole part stays below first + 5 (a fraction
            // below one, plus at most half a unit in the last place, 2^-4
            // below 2^20), so its last node is the eighth element of the
            // window. One load of eight and one permute a node then give
            // the same nodes.
            if (plan.narrow)
                SteadyBatches<F, true, PAST_LIMIT>(x, out, n, base, before, advance, plan.perAdvance, edge);
            else
                SteadyBatches<F, false, PAST_LIMIT>(x, out, n, base, before, advance, plan.perAdvance, edge);
            if constexpr (PAST_LIMIT)
            {
                // The batches stopped with fewer than eight outputs wanted
                // or their last lane at the limit: the general loop would
                // take no batch.
                if (edgeWhole == limit)
                {
                    position = _mm256_cvtss_f32(base);
                    Stretch<false>(x, out, pitch, position, factor, n, limit, scalar);
                    return;
                }
            }
        }
    }
    const __m256 f = _mm256_set1_ps(factor);
    alignas(32) int32_t nodeStart[8];
    while (n >= 8)
    {
        if constexpr (!STEADY)
            LaneOffsets(_mm256_mul_ps(_mm256_loadu_ps(pitch), f), before, advance);
        __m256 lanes = _mm256_add_ps(base, before);

        __m256i whole = _mm256_cvttps_epi32(lanes);
        if (AnyOutOfRange(whole, limit))
            break;
        __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
        _mm256_storeu_ps(out, CubicEightAt<F>(x, whole, t, limit, nodeStart));
        out += 8;
        if constexpr (!STEADY)
            pitch += 8;
        n -= 8;
        base = _mm256_add_ps(base, advance);
    }
    position = _mm256_cvtss_f32(base);
    Stretch<!STEADY>(x, out, pitch, position, factor, n, limit, scalar);
}

// WrapLoopPass (ResampleMath.h), this file's copy, on the loop reader's
// locals: start and position move to the next pass's.
inline void WrapPass(int32_t& start, float& position, int32_t loopStart, int32_t loopLength) noexcept
{
    const int32_t whole = static_cast<int32_t>(position);
    const int64_t end = static_cast<int64_t>(start) + whole - 1;
    const int64_t loopEnd = static_cast<int64_t>(loopStart) + loopLength;
    int64_t wraps = 1;
    if (end > loopEnd)
        wraps += (end - loopEnd) / loopLength;
    start = static_cast<int32_t>(end - wraps * loopLength);
    position = position - static_cast<float>(whole) + 1.0f;
}
} // namespace

template <class F>
void ResampleCubicModulatedAvx2(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept
{
    ScalarOutputs<F> scalar;
    SteadyPlan unused{};
    float p = position;
    int32_t n = remaining;
    SteppedCall<F, false>(slot.readPointer, out, pitch, p, factor, n, limit, unused, scalar);
    scalar.Finish();
    position = p;
    remaining = n;
}

template <class F>
void ResampleCubicSteadyAvx2(const SampleReadSlot& slot, float* out, float& position, float step,
                             int32_t& remaining, int32_t limit) noexcept
{
    ScalarOutputs<F> scalar;
    const float* noPitch = nullptr;
    float p = position;
    int32_t n = remaining;
    SteppedCall<F, true>(slot.readPointer, out, noPitch, p, step, n, limit, PlanSteady(step), scalar);
    scalar.Finish();
    position = p;
    remaining = n;
}

// Pass after pass, each exactly one call of the steady reader (the same
// outputs and end position); the step's plan is formed once, the untested
// batches run up to each pass's limit (the loop's end lies at most at the
// slot's frames, so their loads stay inside the guards, and so do the
// rows'), and the one-by-one outputs of the passes' heads, tails and short
// passes are made in rows (RowOutputs): a short loop reads most of its
// outputs that way.
template <class F>
void ResampleCubicSteadyLoopAvx2(const SampleReadSlot& slot, float* out, float step,
                                 LoopPasses& passes) noexcept
{
    const SteadyPlan plan = PlanSteady(step);
    const float* noPitch = nullptr;
    RowOutputs<F> rows;
    // Locals, not the caller's record, so that the output stores cannot be
    // taken to change them.
    int32_t start = passes.start;
    float position = passes.position;
    int32_t n = passes.remaining;
    int32_t wrapsLeft = passes.wrapsLeft;
    const int32_t loopStart = passes.loopStart;
    const int32_t loopLength = passes.loopLength;
    for (;;)
    {
        const std::byte* x = slot.readPointer + static_cast<ptrdiff_t>(start) * F::BYTES;
        const int32_t limit = loopStart + loopLength - start + 1;
        SteppedCall<F, true>(x, out, noPitch, position, step, n, limit, plan, rows);
        if (n <= 0 || wrapsLeft <= 0)
            break;
        WrapPass(start, position, loopStart, loopLength);
        --wrapsLeft;
    }
    passes.start = start;
    passes.position = position;
    passes.remaining = n;
    passes.wrapsLeft = wrapsLeft;
}

namespace
{
template <class F, int GROUPS>
void KernelConstantBody(const SampleReadSlot& slot, const SincTable& above, const SincTable& below, float* out,
                        float& position, float step, int32_t& remaining, int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer;
    const int32_t lower = -slot.readOffset;
    const int32_t upper = slot.frameCount - slot.readOffset;
    const KernelChoice choice = ChooseKernel(above, below, step);
    const bool rows = GROUPS > 0 && choice.table == &below && below.phaseLanes == 8 * GROUPS &&
                      choice.step == static_cast<float>(below.oversampling);
    double p = position;
    int32_t i = static_cast<int32_t>(p);
    alignas(32) int32_t index[8];
    while (n > 0 && i < limit)
    {
        if (rows && n >= 8)
        {
            // The positions of the next eight outputs, accumulated as the
            // scalar reader does; their integer parts and fractions taken
            // eight at a time.
            alignas(32) double at[8];
            double q = p;
            for (int32_t k = 0; k < 8; ++k)
            {
                at[k] = q;
                q += static_cast<double>(step);
            }
            const __m256d low = _mm256_load_pd(at);
            const __m256d high = _mm256_load_pd(at + 4);
            const __m128i wholeLow = _mm256_cvttpd_epi32(low);
            const __m128i wholeHigh = _mm256_cvttpd_epi32(high);
            const __m256i whole = _mm256_set_m128i(wholeHigh, wholeLow);
            const __m256 fractions =
                _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(high, _mm256_cvtepi32_pd(wholeHigh))),
                                _mm256_cvtpd_ps(_mm256_sub_pd(low, _mm256_cvtepi32_pd(wholeLow))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(index), whole);
            const __m256i over = _mm256_cmpgt_epi32(whole, _mm256_set1_epi32(limit - 1));
            if (_mm256_testz_si256(over, over) && PhaseEight<F, (GROUPS > 0 ? GROUPS : 1)>(x, below, index, fractions, lower, upper,
                                                                   F::SCALE, out))
            {
                p = q;
                i = static_cast<int32_t>(p);
                out += 8;
                n -= 8;
                continue;
            }
        }
        *out++ = OneOutput<F, GROUPS>(x, i, static_cast<float>(p - i), choice, lower, upper);
        --n;
        p += static_cast<double>(step);
        i = static_cast<int32_t>(p);
    }
    position = static_cast<float>(p);
    remaining = n;
}

template <class F, int GROUPS>
void KernelModulatedBody(const SampleReadSlot& slot, const SincTable& above, const SincTable& below, float* out,
                         const float* pitch, float& position, float factor, int32_t& remaining,
                         int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer;
    const int32_t lower = -slot.readOffset;
    const int32_t upper = slot.frameCount - slot.readOffset;
    const float p = position;
    int32_t i = static_cast<int32_t>(p);
    float u = (p - static_cast<float>(i)) + 1.0f;
    const bool rows = GROUPS > 0 && below.phaseLanes == 8 * GROUPS;
    const __m256 f = _mm256_set1_ps(factor);
    alignas(32) int32_t index[8];
    alignas(32) float fraction[8];
    alignas(32) float ratio[8];
    while (n > 0 && i < limit)
    {
        if (rows && n >= 8)
        {
            // Eight ratios from 0 to 1 read the unstretched table; the
            // positions advance as in the scalar reader. With u in [1, 2]
            // the sum s = u + r lies in [1, 3], so its whole part less one
            // is 0 below 2, 1 below 3 and 2 at 3: comparisons, not a
            // conversion to an integer and back, on the chain from one
            // output's position to the next.
            const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(pitch), f);
            const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(r, _mm256_set1_ps(1.0f), _CMP_LE_OQ),
                                                 _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_GE_OQ));
            if (_mm256_movemask_ps(inRange) == 0xFF && u >= 1.0f && u <= 2.0f)
            {
                _mm256_store_ps(ratio, r);
                int32_t j = i;
                float v = u;
                int32_t k = 0;
                for (; k < 8 && j < limit; ++k)
                {
                    index[k] = j;
                    fraction[k] = v - 1.0f;
                    const float s = v + ratio[k];
                    const int32_t carried = (s >= 2.0f ? 1 : 0) + (s >= 3.0f ? 1 : 0);
                    j += carried;
                    v = s - (s >= 2.0f ? (s >= 3.0f ? 2.0f : 1.0f) : 0.0f);
                }
                if (k == 8 && PhaseEight<F, (GROUPS > 0 ? GROUPS : 1)>(x, below, index,
                                                                       _mm256_load_ps(fraction), lower, upper,
                                                                       F::SCALE, out))
                {
                    i = j;
                    u = v;
                    pitch += 8;
                    out += 8;
                    n -= 8;
                    continue;
                }
            }
        }
        const float r = *pitch++ * factor;
        const KernelChoice choice = ChooseKernel(above, below, r);
        *out++ = OneOutput<F, GROUPS>(x, i, u - 1.0f, choice, lower, upper);
        --n;
        float s = u + r;
        int32_t whole = static_cast<int32_t>(s);
        i += whole - 1;
        u = s - static_cast<float>(whole - 1);
    }
    position = (u - 1.0f) + static_cast<float>(i);
    remaining = n;
}
} // namespace

// Both readers evaluate eight outputs per batch. An unstretched table with
// phase rows (the `below` table, for ratios up to 1) weighs each output's
// window with one row; other outputs go through the general evaluation.
template <class F>
void ResampleKernelConstantAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                KernelWorkBuffers&, float* out, float& position, float step,
                                int32_t& remaining, int32_t limit) noexcept
{
    switch (below.phaseLanes)
    {
    case 8:
        KernelConstantBody<F, 1>(slot, above, below, out, position, step, remaining, limit);
        break;
    case 24:
        KernelConstantBody<F, 3>(slot, above, below, out, position, step, remaining, limit);
        break;
    default:
        KernelConstantBody<F, 0>(slot, above, below, out, position, step, remaining, limit);
        break;
    }
}

template <class F>
void ResampleKernelModulatedAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                 KernelWorkBuffers&, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept
{
    switch (below.phaseLanes)
    {
    case 8:
        KernelModulatedBody<F, 1>(slot, above, below, out, pitch, position, factor, remaining, limit);
        break;
    case 24:
        KernelModulatedBody<F, 3>(slot, above, below, out, pitch, position, factor, remaining, limit);
        break;
    default:
        KernelModulatedBody<F, 0>(slot, above, below, out, pitch, position, factor, remaining, limit);
        break;
    }
}

template <class F>
void CopyForwardAvx2(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& count,
                     int32_t limit) noexcept
{
    if (count < 32 || limit < 32)
    {
        CopyForward<F>(slot, out, position, count, limit);
        return;
    }
    int64_t n = static_cast<int64_t>(limit) - position;
    if (n > count)
        n = count;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer + static_cast<ptrdiff_t>(position - 1) * F::BYTES;
    int64_t k = 0;
    for (int64_t head = AlignmentHead(out); k < head && k < n; ++k)
        _mm_store_ss(out + k, DecodeOne<F>(x + k * F::BYTES));
    for (; k + 8 <= n; k += 8)
    {
        __m256 v = LoadEight<F>(x + k * F::BYTES);
        if constexpr (F::SCALE != 1.0f)
            v = _mm256_mul_ps(v, _mm256_set1_ps(F::SCALE));
        _mm256_storeu_ps(out + k, v);
    }
    for (; k < n; ++k)
        _mm_store_ss(out + k, DecodeOne<F>(x + k * F::BYTES));
    position += static_cast<int32_t>(n);
    count -= static_cast<int32_t>(n);
}

bool SameBitsAvx2(const float* values, int32_t count) noexcept
{
    int32_t firstBits;
    std::memcpy(&firstBits, values, sizeof firstBits);
    const __m256i first = _mm256_set1_epi32(firstBits);
    int32_t k = 0;
    // 64 values per step, eight independent loads folded in a tree, so that
    // a resting array (the common case: every value is read) costs a few
    // cycles a step; a moving array shows it in the first step or two.
    while (k + 64 <= count)
    {
        auto differs = [&](int32_t at) noexcept
        { return _mm256_xor_si256(_mm256_castps_si256(_mm256_loadu_ps(values + k + at)), first); };
        const __m256i d01 = _mm256_or_si256(differs(0), differs(8));
        const __m256i d23 = _mm256_or_si256(differs(16), differs(24));
        const __m256i d45 = _mm256_or_si256(differs(32), differs(40));
        const __m256i d67 = _mm256_or_si256(differs(48), differs(56));
        const __m256i all = _mm256_or_si256(_mm256_or_si256(d01, d23), _mm256_or_si256(d45, d67));
        if (!_mm256_testz_si256(all, all))
            return false;
        k += 64;
    }
    __m256i differ = _mm256_setzero_si256();
    for (; k + 8 <= count; k += 8)
        differ = _mm256_or_si256(differ,
                                 _mm256_xor_si256(_mm256_castps_si256(_mm256_loadu_ps(values + k)), first));
    int32_t rest = 0;
    for (; k < count; ++k)
    {
        int32_t v;
        std::memcpy(&v, values + k, sizeof v);
        rest |= v ^ firstBits;
    }
    return rest == 0 && _mm256_testz_si256(differ, differ);
}

QUAVERLY_AVX2_DECLARE(, SampleInt16)
QUAVERLY_AVX2_DECLARE(, SampleInt24)
QUAVERLY_AVX2_DECLARE(, SampleFloat32)
