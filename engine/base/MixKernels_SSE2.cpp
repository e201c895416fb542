// Four-wide vector path of the mix kernels (SSE2, part of every x86-64
// processor). Each routine keeps the alignment rule of its contract and leaves
// the samples outside it to the scalar reference, so its results equal the
// plain path's bit for bit.
#include "engine/base/MixKernels.h"

#include "engine/base/MixKernelsScalar.h"

#include <cstdint>

#if defined(__SSE2__)
#include "engine/base/Clamp01Sse2.h"

#include <emmintrin.h>

namespace
{

inline bool Aligned16(const void* p) noexcept
{
    // The low four address bits must be zero, as the aligned loads and stores used below fault on
    // any other address.
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Gains of samples i..i+3 of a ramp, rounded exactly as RampGain rounds them.
struct RampLanes
{
    __m128 gain;
    __m128 step;
    // Kept as whole sample numbers and stepped by four, so each gain is derived from the start
    // gain and no rounding error builds up.
    __m128i index;

    RampLanes(float g, float s, int first) noexcept
        : gain(_mm_set1_ps(g)), step(_mm_set1_ps(s)),
          index(_mm_setr_epi32(first, first + 1, first + 2, first + 3))
    {
    }

    // Returns the gains of the current four samples and moves on, so it must be called exactly
    // once per group, in order. With gain 0.5, step 0.25 and first 0, the first call gives 0.5,
    // 0.75, 1.0, 1.25 and the second starts at 1.5.
    __m128 Next() noexcept
    {
        __m128 offset = _mm_mul_ps(_mm_cvtepi32_ps(index), step);
        index = _mm_add_epi32(index, _mm_set1_epi32(4));
        return _mm_add_ps(gain, offset);
    }
};

// dst[i] = op(dst[i], src[i]) over groups samples (a multiple of 4), both
// 16-byte aligned; two vectors a turn while eight samples remain.
template <typename Op> inline void CombineAligned(float* dst, const float* src, int groups, Op op) noexcept
{
    int i = 0;
    // With groups at 12, one turn here covers samples 0 to 7 and the loop below takes 8 to 11.
    for (; i + 8 <= groups; i += 8)
    {
        __m128 a = op(_mm_load_ps(dst + i), _mm_load_ps(src + i));
        __m128 b = op(_mm_load_ps(dst + i + 4), _mm_load_ps(src + i + 4));
        _mm_store_ps(dst + i, a);
        _mm_store_ps(dst + i + 4, b);
    }
    for (; i < groups; i += 4)
        _mm_store_ps(dst + i, op(_mm_load_ps(dst + i), _mm_load_ps(src + i)));
}

void VectorMixAddGainRamp(float* dst, const float* src, float gain, const float* step, int count) noexcept
{
    // One misaligned buffer is enough to send the whole block to the scalar loop, since the two
    // may sit at different offsets and no shared head would align both.
    if (!Aligned16(dst) || !Aligned16(src))
    {
        mixscalar::MixAddGainRamp(dst, src, gain, step, 0, count);
        return;
    }
    // Clearing the low two bits rounds down to a multiple of four: a count of 11 gives 8, and
    // samples 8 to 10 go to the scalar call at the end. The count must not be negative.
    int groups = count & ~3;
    if (!step)
    {
        __m128 g = _mm_set1_ps(gain);
        CombineAligned(dst, src, groups, [g](__m128 d, __m128 s) { return _mm_add_ps(d, _mm_mul_ps(s, g)); });
    }
    else
    {
        RampLanes ramp(gain, *step, 0);
        for (int i = 0; i < groups; i += 4)
            _mm_store_ps(dst + i,
                         _mm_add_ps(_mm_load_ps(dst + i), _mm_mul_ps(_mm_load_ps(src + i), ramp.Next())));
    }
    // Takes the original start gain, not one advanced to the remainder, because RampGain
    // multiplies the step by the index within the whole block.
    mixscalar::MixAddGainRamp(dst, src, gain, step, groups, count);
}

void VectorMixMultiply(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        mixscalar::MixMultiply(dst, src, 0, count);
        return;
    }
    int groups = count & ~3;
    CombineAligned(dst, src, groups, [](__m128 d, __m128 s) { return _mm_mul_ps(d, s); });
    mixscalar::MixMultiply(dst, src, groups, count);
}

void VectorMixAdd(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        mixscalar::MixAdd(dst, src, 0, count);
        return;
    }
    int groups = count & ~3;
    CombineAligned(dst, src, groups, [](__m128 d, __m128 s) { return _mm_add_ps(d, s); });
    mixscalar::MixAdd(dst, src, groups, count);
}

// With a single buffer to align, a scalar head can bring it to a boundary, so any float buffer
// gets the vector loop if it is long enough. A buffer 4 bytes past a boundary has a head of 3
// samples.
void VectorApplyGainRamp(float* buf, float gain, const float* step, int count) noexcept
{
    // Samples up to the next 16-byte boundary go one by one.
    int head = static_cast<int>((4u - (reinterpret_cast<uintptr_t>(buf) / 4u) % 4u) % 4u);
    // A block shorter than its head is finished by the scalar call; end then equals head and the
    // later loops do nothing.
    if (head > count)
        head = count;
    mixscalar::ApplyGainRamp(buf, gain, step, 0, head);
    // With a head of 3 and a count of 14, end is 11: samples 3 to 10 go by fours and 11 to 13 one
    // by one.
    int end = head + ((count - head) & ~3);
    int i = head;
    if (!step)
    {
        __m128 g = _mm_set1_ps(gain);
        for (; i + 8 <= end; i += 8)
        {
            __m128 a = _mm_mul_ps(_mm_load_ps(buf + i), g);
            __m128 b = _mm_mul_ps(_mm_load_ps(buf + i + 4), g);
            _mm_store_ps(buf + i, a);
            _mm_store_ps(buf + i + 4, b);
        }
        for (; i < end; i += 4)
            _mm_store_ps(buf + i, _mm_mul_ps(_mm_load_ps(buf + i), g));
    }
    else
    {
        // Starts at head, not 0, so the ramp carries on from the samples already done.
        RampLanes ramp(gain, *step, head);
        for (; i < end; i += 4)
            _mm_store_ps(buf + i, _mm_mul_ps(_mm_load_ps(buf + i), ramp.Next()));
    }
    mixscalar::ApplyGainRamp(buf, gain, step, end, count);
}

void VectorApplyPanCurveGain(float* buf, const float* panOffsets, float pan, bool rightSide,
                             int count) noexcept
{
    if (!panOffsets)
    {
        // A fixed pan is one constant gain, so the gain kernel does the work and buf needs no
        // alignment here.
        VectorApplyGainRamp(buf, mixscalar::PanGain(pan, rightSide), nullptr, count);
        return;
    }
    if (!Aligned16(buf) || !Aligned16(panOffsets))
    {
        mixscalar::ApplyPanOffsets(buf, panOffsets, pan, rightSide, 0, count);
        return;
    }
    int groups = count & ~3;
    __m128 centre = _mm_set1_ps(pan);
    __m128 one = _mm_set1_ps(1.0f);
    for (int i = 0; i < groups; i += 4)
    {
        __m128 p = _mm_add_ps(centre, _mm_load_ps(panOffsets + i));
        // Follows PanGain's order of operations on each side. With pan 0.5 and offset -0.25, p is
        // 0.25: the right gain is 1 and the left 0.75.
        __m128 g = rightSide ? Clamp01x4(_mm_add_ps(one, p)) : _mm_sub_ps(one, Clamp01x4(p));
        _mm_store_ps(buf + i, _mm_mul_ps(_mm_load_ps(buf + i), g));
    }
    mixscalar::ApplyPanOffsets(buf, panOffsets, pan, rightSide, groups, count);
}

float VectorPeakMagnitude(const float* samples, int count) noexcept
{
    int groups = count & ~3;
    // Clears only the sign bit of each lane, which is the absolute value.
    __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    for (int i = 0; i < groups; i += 4)
    {
        // The unaligned load lets this scan take any buffer, so it has no alignment test.
        __m128 magnitude = _mm_and_ps(_mm_loadu_ps(samples + i), magnitudeMask);
        // The operand order matters: this maximum returns its second operand when either is not a
        // number, so peak has to come second.
        peak = _mm_max_ps(magnitude, peak); // a not-a-number lane keeps the old peak
    }
    // Folds four lanes into one by comparing swapped halves, then swapped neighbours. Lanes 1, 4,
    // 2, 3 become 2, 4, 2, 4 and then 4, 4, 4, 4, so the lowest lane holds the peak.
    peak = _mm_max_ps(peak, _mm_shuffle_ps(peak, peak, _MM_SHUFFLE(1, 0, 3, 2)));
    peak = _mm_max_ps(peak, _mm_shuffle_ps(peak, peak, _MM_SHUFFLE(2, 3, 0, 1)));
    return mixscalar::PeakMagnitude(samples, groups, count, _mm_cvtss_f32(peak));
}

float VectorMixAddPeak(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        const float peak = mixscalar::PeakMagnitude(src, 0, count, 0.0f);
        mixscalar::MixAdd(dst, src, 0, count);
        return peak;
    }
    const int groups = count & ~3;
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    for (int i = 0; i < groups; i += 4)
    {
        // Loaded once and used for both the sum and the peak, which saves a second pass over src.
        const __m128 s = _mm_load_ps(src + i);
        _mm_store_ps(dst + i, _mm_add_ps(_mm_load_ps(dst + i), s));
        peak = _mm_max_ps(_mm_and_ps(s, magnitudeMask), peak); // a not-a-number lane keeps the old peak
    }
    peak = _mm_max_ps(peak, _mm_shuffle_ps(peak, peak, _MM_SHUFFLE(1, 0, 3, 2)));
    peak = _mm_max_ps(peak, _mm_shuffle_ps(peak, peak, _MM_SHUFFLE(2, 3, 0, 1)));
    // The vector peak seeds the scan of the remaining samples, so the result covers the whole
    // block.
    const float all = mixscalar::PeakMagnitude(src, groups, count, _mm_cvtss_f32(peak));
    mixscalar::MixAdd(dst, src, groups, count);
    return all;
}

} // namespace

// Entries follow the member order of MixKernels. The AVX mix kernel also calls back into this
// table for ramps and misaligned buffers, so the first entry must stay valid on its own.
const MixKernels mixSse2Kernels = {
    &VectorMixAddGainRamp,    &VectorMixMultiply,   &VectorMixAdd,     &VectorApplyGainRamp,
    &VectorApplyPanCurveGain, &VectorPeakMagnitude, &VectorMixAddPeak,
};

#else

// Processors without the four-wide path use the plain kernels under both names.
const MixKernels mixSse2Kernels = mixPlainKernels;

#endif
