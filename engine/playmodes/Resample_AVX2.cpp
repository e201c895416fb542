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

// Cubic outputs of eight lanes: nodes i-2 .. i+1 of each output in the low
// (outputs 0-3) and high (outputs 4-7) lanes, in the scalar readers' factored
// order, single precision.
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

    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 u = _mm256_add_ps(t, one);
    __m256 a = _mm256_mul_ps(xm1, u);
    __m256 b = _mm256_mul_ps(x0, u);
    __m256 c = _mm256_mul_ps(xp1, u);
    u = _mm256_sub_ps(u, one);
    __m256 d = _mm256_mul_ps(xm2, u);
    b = _mm256_mul_ps(b, u);
    c = _mm256_mul_ps(c, u);
    u = _mm256_sub_ps(u, one);
    d = _mm256_mul_ps(d, u);
    a = _mm256_mul_ps(a, u);
    c = _mm256_mul_ps(c, u);
    u = _mm256_sub_ps(u, one);
    __m256 y =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(c, _mm256_mul_ps(d, u)), _mm256_set1_ps(1.0f / 6.0f)),
                      _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(a, b), u), _mm256_set1_ps(0.5f)));
    if constexpr (F::SCALE != 1.0f)
        y = _mm256_mul_ps(y, _mm256_set1_ps(F::SCALE));
    return y;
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
// the table's zero tail and weigh nothing. Scaled by the format, not by the
// kernel's gain.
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
        __m256 weight = _mm256_add_ps(value, _mm256_mul_ps(frac, delta));
        __m256 element = _mm256_and_ps(LoadEight<F>(x + static_cast<ptrdiff_t>(k0) * F::BYTES),
                                       _mm256_castsi256_ps(valid));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(weight, element));
    }
    return HorizontalSum(acc) * F::SCALE;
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
} // namespace

template <class F>
void ResampleCubicConstantAvx2(const SampleReadSlot& slot, float* out, float& position, float step,
                               int32_t& remaining, int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n < 32 || limit < 32)
    {
        ResampleCubicConstantScalar<F>(slot, out, position, step, remaining, limit);
        return;
    }
    const int32_t head = AlignmentHead(out);
    if (head > 0)
    {
        int32_t left = head;
        ResampleCubicConstantScalar<F>(slot, out, position, step, left, limit);
        out += head - left;
        n -= head - left;
        if (left > 0)
        {
            remaining = n;
            return;
        }
    }

    const std::byte* x = slot.readPointer;
    const __m256 ramp = _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(step));
    const __m256 advance = _mm256_set1_ps(8.0f * step);
    const __m256i two = _mm256_set1_epi32(2);
    __m256 lanes = _mm256_add_ps(_mm256_set1_ps(position), ramp);
    alignas(32) int32_t nodeStart[8];
    while (n >= 8)
    {
        __m256i whole = _mm256_cvttps_epi32(lanes);
        if (AnyOutOfRange(whole, limit))
            break;
        __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
        _mm256_store_si256(reinterpret_cast<__m256i*>(nodeStart), _mm256_sub_epi32(whole, two));
        _mm256_storeu_ps(out, CubicEight<F>(x, nodeStart, t));
        out += 8;
        n -= 8;
        lanes = _mm256_add_ps(lanes, advance);
    }
    float p = _mm256_cvtss_f32(lanes);
    ResampleCubicConstantScalar<F>(slot, out, p, step, n, limit);
    position = p;
    remaining = n;
}

template <class F>
void ResampleCubicModulatedAvx2(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n < 32 || limit < 32)
    {
        ResampleCubicScalar<F>(slot, out, pitch, position, factor, remaining, limit);
        return;
    }
    const int32_t head = AlignmentHead(out);
    if (head > 0)
    {
        int32_t left = head;
        ResampleCubicScalar<F>(slot, out, pitch, position, factor, left, limit);
        out += head - left;
        pitch += head - left;
        n -= head - left;
        if (left > 0)
        {
            remaining = n;
            return;
        }
    }

    const std::byte* x = slot.readPointer;
    const __m256 f = _mm256_set1_ps(factor);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i two = _mm256_set1_epi32(2);
    __m256 base = _mm256_set1_ps(position);
    alignas(32) int32_t nodeStart[8];
    while (n >= 8)
    {
        // Lane k reads at base + d0 + ... + d(k-1), dk = pitch[k] × factor:
        // prefix sums within each half, the low half's total carried into
        // the high half, then shifted one lane to start from zero.
        __m256 d = _mm256_mul_ps(_mm256_loadu_ps(pitch), f);
        __m256 sum = _mm256_add_ps(d, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(d), 4)));
        sum = _mm256_add_ps(sum, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 8)));
        __m256 carry = _mm256_permute2f128_ps(_mm256_permute_ps(sum, 0xFF), zero, 0x02); // 0 | low total
        sum = _mm256_add_ps(sum, carry);
        __m256 before =
            _mm256_blend_ps(_mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 4)), carry, 0x10);
        __m256 lanes = _mm256_add_ps(base, before);

        __m256i whole = _mm256_cvttps_epi32(lanes);
        if (AnyOutOfRange(whole, limit))
            break;
        __m256 t = _mm256_sub_ps(lanes, _mm256_cvtepi32_ps(whole));
        _mm256_store_si256(reinterpret_cast<__m256i*>(nodeStart), _mm256_sub_epi32(whole, two));
        _mm256_storeu_ps(out, CubicEight<F>(x, nodeStart, t));
        out += 8;
        pitch += 8;
        n -= 8;
        __m256 total = _mm256_permute_ps(sum, 0xFF);
        base = _mm256_add_ps(base, _mm256_permute2f128_ps(total, total, 0x11));
    }
    float p = _mm256_cvtss_f32(base);
    ResampleCubicScalar<F>(slot, out, pitch, p, factor, n, limit);
    position = p;
    remaining = n;
}

template <class F>
void ResampleKernelConstantAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                KernelWorkBuffers&, float* out, float& position, float step,
                                int32_t& remaining, int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer;
    const int32_t lower = -slot.readOffset;
    const int32_t upper = slot.frameCount - slot.readOffset;
    const KernelChoice choice = ChooseKernel(above, below, step);
    double p = position;
    int32_t i = static_cast<int32_t>(p);
    while (n > 0 && i < limit)
    {
        const float t = static_cast<float>(p - i);
        *out++ = choice.gain * KernelEight<F>(x, i, t, choice, lower, upper);
        --n;
        p += static_cast<double>(step);
        i = static_cast<int32_t>(p);
    }
    position = static_cast<float>(p);
    remaining = n;
}

template <class F>
void ResampleKernelModulatedAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                 KernelWorkBuffers&, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept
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
    while (n > 0 && i < limit)
    {
        const float r = *pitch++ * factor;
        const KernelChoice choice = ChooseKernel(above, below, r);
        *out++ = choice.gain * KernelEight<F>(x, i, u - 1.0f, choice, lower, upper);
        --n;
        float s = u + r;
        int32_t whole = static_cast<int32_t>(s);
        i += whole - 1;
        u = s - static_cast<float>(whole - 1);
    }
    position = (u - 1.0f) + static_cast<float>(i);
    remaining = n;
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

QUAVERLY_AVX2_DECLARE(, SampleInt16)
QUAVERLY_AVX2_DECLARE(, SampleInt24)
QUAVERLY_AVX2_DECLARE(, SampleFloat32)
