/*
 * Builds each output as a weighted sum of the elements around its read point, with weights from a
 * tabulated kernel. Three of the readers are thin fronts of one loop that picks a kernel for every
 * output; the forward constant reader picks once and reuses decoded elements between outputs. Both
 * loops stop at the output count or at the limit, whichever comes first, and hand back the end
 * position and the outputs still owed. Nothing else carries over between calls: the work buffers
 * are scratch.
 */
#include "engine/playmodes/KernelResampler.h"

#include "engine/playmodes/ResampleMath.h"

// A ratio of exactly 1 takes the `below` table. If `above` spans 8 taps a side at its own step,
// ratio 2 halves the step, giving 16 taps a side and a gain of 0.5.
KernelChoice ChooseKernel(const SincTable& above, const SincTable& below, float ratio) noexcept
{
    if (ratio > 1.0f)
    {
        // Taps per side grow as halfLength / step = halfLength · r / oversampling;
        // two taps of headroom cover the rounding of the step.
        float most = ratio;
        // A table of length 0 would divide by zero, so it leaves the ratio unclamped.
        if (above.halfLength > 0)
        {
            most = static_cast<float>(KERNEL_MAX_TAPS_PER_SIDE - 2) * static_cast<float>(above.oversampling) /
                   static_cast<float>(above.halfLength);
            if (most < 1.0f)
                most = 1.0f;
        }
        float r = ratio > most ? most : ratio;
        // A kernel stretched by r weighs about r times as many elements, so 1 / r keeps the level.
        float inverse = 1.0f / r;
        float step = static_cast<float>(above.oversampling) * inverse;
        return {&above, step, inverse, 1.0f / step};
    }
    float step = static_cast<float>(below.oversampling);
    return {&below, step, 1.0f, 1.0f / step};
}

namespace
{
// Per-output reader: every output chooses its kernel and sums its taps
// straight from the channel. The position is kept as integer part i and
// u = fraction + 1 in [1, 2), which keeps the fraction's precision however far
// the read has gone. DIRECTION -1 reads element -k for index k.
template <class F, int DIRECTION, bool MODULATED>
void KernelPerOutput(const SampleReadSlot& slot, const SincTable& above, const SincTable& below, float* out,
                     const float* pitch, float& position, float step, int32_t& remaining,
                     int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer;
    // Bounds of the channel as indices from the read pointer: with readOffset 100 and 1000 frames,
    // they run from -100 up to, but not including, 900.
    const int32_t lower = -slot.readOffset;
    const int32_t upper = slot.frameCount - slot.readOffset;
    auto fetch = [x](int32_t k) { return SampleElementAt<F>(x, DIRECTION * k); };

    const float p = position;
    int32_t i = PositionFloor(p);
    float u = (p - static_cast<float>(i)) + 1.0f;
    while (n > 0 && i < limit)
    {
        float r = step;
        if constexpr (MODULATED)
            r = *pitch++ * step;
        const KernelChoice choice = ChooseKernel(above, below, r);
        double sum = KernelSum(fetch, i, u - 1.0f, choice, lower, upper);
        *out++ = static_cast<float>(static_cast<double>(choice.gain) * sum);
        --n;
        // Carries whole frames from u into i. With u = 1.75 and r = 1.5, s is 3.25 and whole is 3,
        // so i moves on by 2 and u becomes 1.25.
        float s = u + r;
        int32_t whole = PositionFloor(s);
        i += whole - 1;
        u = s - static_cast<float>(whole - 1);
    }
    position = (u - 1.0f) + static_cast<float>(i);
    remaining = n;
}
} // namespace

template <class F>
void ResampleKernelScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                          KernelWorkBuffers&, float* out, const float* pitch, float& position, float factor,
                          int32_t& remaining, int32_t limit) noexcept
{
    // The factor goes in as `step`, which the modulated loop multiplies into each pitch value.
    KernelPerOutput<F, 1, true>(slot, above, below, out, pitch, position, factor, remaining, limit);
}

template <class F>
void ResampleKernelReverseScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                 KernelWorkBuffers&, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept
{
    KernelPerOutput<F, -1, true>(slot, above, below, out, pitch, position, factor, remaining, limit);
}

template <class F>
void ResampleKernelConstantReverseScalar(const SampleReadSlot& slot, const SincTable& above,
                                         const SincTable& below, KernelWorkBuffers&, float* out,
                                         float& position, float step, int32_t& remaining,
                                         int32_t limit) noexcept
{
    // The null pitch is never read, because the unmodulated loop compiles without that access.
    KernelPerOutput<F, -1, false>(slot, above, below, out, nullptr, position, step, remaining, limit);
}

// Constant step: the kernel is chosen once; each output writes its weights to
// the scratch (backward ones below the centre, forward ones from it) and the
// elements of its window to the ring, where they stay for the next output,
// which shares all but a few of them.
template <class F>
void ResampleKernelConstantScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                  KernelWorkBuffers& work, float* out, float& position, float step,
                                  int32_t& remaining, int32_t limit) noexcept
{
    int32_t n = remaining;
    if (n <= 0)
        return;
    constexpr int32_t CENTRE = KERNEL_MAX_TAPS_PER_SIDE;
    constexpr int32_t RING_MASK = KERNEL_RING_ENTRIES - 1;
    // The mask wraps indices correctly only for a power of two, and a full window of both sides
    // must fit without overwriting itself.
    static_assert((KERNEL_RING_ENTRIES & RING_MASK) == 0 &&
                  KERNEL_RING_ENTRIES >= 2 * KERNEL_MAX_TAPS_PER_SIDE);

    const std::byte* x = slot.readPointer;
    const int32_t lower = -slot.readOffset;
    const int32_t upper = slot.frameCount - slot.readOffset;
    const KernelChoice choice = ChooseKernel(above, below, step);
    const SincTable& table = *choice.table;
    const float s = choice.step;
    const int32_t last = table.halfLength;
    float* weights = work.weights;
    float* ring = work.ring;

    // Double precision keeps the rounding of the repeated additions small; only the end position
    // is rounded to single.
    double p = position;
    int32_t i = static_cast<int32_t>(p);
    int32_t start = 0;
    int32_t previousFirst = 0;
    int32_t previousLength = 0;
    while (n > 0 && i < limit)
    {
        const float t = static_cast<float>(p - i);

        float ts = t * s;
        // The output lies between elements i - 1 and i, at distance t from the first. The added 1
        // keeps j at 1 or more, hence the j - 1 below. With t = 0.25 and s = 4, the first q is 2,
        // which reads values[1].
        const float back = 1.0f + ts;
        int32_t nb = 0;
        for (; nb < KERNEL_MAX_TAPS_PER_SIDE; ++nb)
        {
            float ms = static_cast<float>(nb) * s;
            float q = back + ms;
            int32_t j = static_cast<int32_t>(q);
            if (j > last)
                break;
            weights[CENTRE - 1 - nb] =
                table.values[j - 1] + (q - static_cast<float>(j)) * table.deltas[j - 1];
        }
        // The forward side starts at element i, at distance 1 - t.
        float fs = (1.0f - t) * s;
        const float fwd = 1.0f + fs;
        int32_t nf = 0;
        for (; nf < KERNEL_MAX_TAPS_PER_SIDE; ++nf)
        {
            float ms = static_cast<float>(nf) * s;
            float q = fwd + ms;
            int32_t j = static_cast<int32_t>(q);
            if (j > last)
                break;
            weights[CENTRE + nf] = table.values[j - 1] + (q - static_cast<float>(j)) * table.deltas[j - 1];
        }

        // Window of elements first .. first + total - 1, matched in order by
        // weights[CENTRE - nb ...]. Keep what the previous window already holds.
        const int32_t first = i - nb;
        const int32_t total = nb + nf;
        const int32_t shift = first - previousFirst;
        int32_t reuse = 0;
        // If the last window held elements 10 to 25 and this one needs 12 to 27, shift is 2, reuse
        // is 14 and only 26 and 27 are decoded. A window that starts earlier than the last is
        // loaded whole, as is the first, since previousLength is then 0.
        if (shift >= 0)
        {
            start = (start + shift) & RING_MASK;
            reuse = previousLength - shift;
            if (reuse < 0)
                reuse = 0;
            if (reuse > total)
                reuse = total;
        }
        for (int32_t m = reuse; m < total; ++m)
        {
            int32_t k = first + m;
            // Elements outside the channel count as silence, so a kernel may overhang either end.
            ring[(start + m) & RING_MASK] = (k >= lower && k < upper) ? SampleElementAt<F>(x, k) : 0.0f;
        }
        previousFirst = first;
        previousLength = total;

        double sum = 0.0;
        const float* w = weights + CENTRE - nb;
        for (int32_t m = 0; m < total; ++m)
            sum += static_cast<double>(w[m]) * ring[(start + m) & RING_MASK];
        *out++ = static_cast<float>(static_cast<double>(choice.gain) * sum);
        --n;
        p += static_cast<double>(step);
        i = static_cast<int32_t>(p);
    }
    position = static_cast<float>(p);
    remaining = n;
}

// The empty prefix turns the header's extern declarations into the definitions; a further format
// needs its line in both places.
QUAVERLY_KERNEL_SCALAR_DECLARE(, SampleInt16)
QUAVERLY_KERNEL_SCALAR_DECLARE(, SampleInt24)
QUAVERLY_KERNEL_SCALAR_DECLARE(, SampleFloat32)
