/*
 * Turns a voice's streaming ring into float outputs, at a constant step, at a per-output pitch or
 * as a plain copy. A resampling read of a wrapping ring normally has three stages: outputs whose
 * window may reach behind ring index 0, a contiguous middle given to the block readers, and
 * outputs near or past the ring's end. Position and remaining count pass from stage to stage, so
 * each starts at the first output not yet produced. The kernel with varying pitch has no middle
 * stage on a wrapping ring, and the copy needs no first one.
 */
#include "engine/playmodes/RingReader.h"

#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/ResampleMath.h"

#include <climits>

namespace
{
// Elements of a ring, indexed relative to ring index w and taken modulo the
// ring size.
template <class F> struct RingElements
{
    const std::byte* base; // ring index 0
    int32_t size;
    int32_t w;

    float operator()(int32_t k) const noexcept
    {
        // The C++ remainder takes the sign of the dividend, hence the correction below: at size
        // 100, w 98 and k 5 give 3, while w 0 and k -2 give -2, then 98.
        int32_t index = (w + k) % size;
        if (index < 0)
            index += size;
        return SampleElementAt<F>(base, index);
    }
};

// Frames near the wrap point that are computed one by one: enough for the
// widest interpolation window at this step.
int32_t WrapMargin(const SincTable* above, const SincTable* below, float step) noexcept
{
    if (!above)
        return 8;
    if (step > 1.0f)
    {
        // Above step 1 the kernel's reach grows with the step: 25 taps at step 2 give 12 × 2 + 1 =
        // 25 frames. The cap below keeps the cast within int32_t.
        double m = static_cast<double>((above->taps - 1) >> 1) * static_cast<double>(step) + 1.0;
        return m > 1.0e9 ? 1000000000 : static_cast<int32_t>(m);
    }
    return (below->taps - 1) >> 1;
}

// The block resamplers' limit for a read that must end `end` frames after w.
int32_t LocalLimit(int32_t limit, int32_t end, int32_t w) noexcept
{
    int64_t room = static_cast<int64_t>(end) - w;
    // The limit is exclusive but `end` itself may be reached, hence the + 1: end 92 and w 90 leave
    // room 2, so a limit of 50 becomes 3 and the last integer position is 2.
    return limit <= room ? limit : static_cast<int32_t>(room + 1);
}

// One output computed with every index taken modulo the ring size.
template <class F>
float RingOutput(const RingElements<F>& ring, const SincTable* above, const SincTable* below, int32_t q,
                 float t, float ratio) noexcept
{
    if (!above)
        return CubicPoint(ring(q - 2), ring(q - 1), ring(q), ring(q + 1), t);
    const KernelChoice choice = ChooseKernel(*above, *below, ratio);
    double sum = KernelSum(ring, q, t, choice, INT_MIN, INT_MAX);
    return static_cast<float>(static_cast<double>(choice.gain) * sum);
}

// Position kept as integer part q and u = fraction + 1, advanced by `by`.
struct SplitPosition
{
    int32_t q;
    float u;

    explicit SplitPosition(float p) noexcept : q(PositionFloor(p)), u((p - static_cast<float>(q)) + 1.0f) {}
    float Joined() const noexcept { return static_cast<float>(q - 1) + u; }
    // Rounding falls on the small part u, whatever the size of q. From 5.75 (q 5, u 1.75) a step
    // of 0.5 gives u 2.25 and v 2, then q 6 and u 1.25, that is 6.25.
    void Advance(float by) noexcept
    {
        u += by;
        int32_t v = PositionFloor(u);
        q += v - 1;
        u -= static_cast<float>(v - 1);
    }
};

int32_t RingStart(const SampleReadSlot& slot) noexcept
{
    return slot.ringIndex < -SAMPLE_GUARD_FRAMES ? -SAMPLE_GUARD_FRAMES : slot.ringIndex;
}
} // namespace

template <class F>
void ReadStreamConstant(const FormatResamplers& blocks, SampleReadSlot& slot, const SincTable* above,
                        const SincTable* below, KernelWorkBuffers& work, float* out, float& position,
                        float step, int32_t& remaining, int32_t limit) noexcept
{
    const int32_t n = slot.frameCount;
    int32_t r = remaining;
    // An empty ring has to leave here because modulo indexing divides by its size; position and
    // remaining stay unchanged.
    if (r <= 0 || n <= 0)
        return;
    const int32_t w = RingStart(slot);
    const bool wrap = slot.noWrap == 0;
    const RingElements<F> ring{slot.storageBase + SAMPLE_GUARD_FRAMES * F::BYTES, n, w};
    const int32_t margin = WrapMargin(above, below, step);
    SplitPosition pos(position);

    if (wrap)
    {
        // For the cubic with w 0, position 1 and step 1, integer positions 1 to 7 are computed
        // here and 8 goes to the block reader.
        while (static_cast<int64_t>(w) + pos.q < margin && r > 0 && pos.q < limit)
        {
            *out++ = RingOutput(ring, above, below, pos.q, pos.u - 1.0f, step);
            pos.Advance(step);
            --r;
        }
    }

    const int32_t end = wrap ? n - margin : n;
    // Equality passes because LocalLimit also admits `end`. In a ring shorter than two margins the
    // test fails, and the loop after this block takes over.
    if (static_cast<int64_t>(end) - (static_cast<int64_t>(pos.q) + w) >= 0 && r > 0)
    {
        PointSlotAt<F>(slot, w);
        float p = pos.Joined();
        int32_t left = r;
        if (above)
            blocks.kernelConstant(slot, *above, *below, work, out, p, step, left, LocalLimit(limit, end, w));
        else
            blocks.cubicConstant(slot, out, p, step, left, LocalLimit(limit, end, w));
        out += r - left;
        r = left;
        HomeSlot<F>(slot);
        pos = SplitPosition(p);
    }

    // A ring that does not wrap gets no last stage, so remaining can stay above zero at the ring's
    // end even before limit is reached.
    if (wrap)
    {
        while (r > 0 && pos.q < limit)
        {
            *out++ = RingOutput(ring, above, below, pos.q, pos.u - 1.0f, step);
            pos.Advance(step);
            --r;
        }
    }
    position = pos.Joined();
    remaining = r;
}

template <class F>
void ReadStreamModulated(const FormatResamplers& blocks, SampleReadSlot& slot, const SincTable* above,
                         const SincTable* below, KernelWorkBuffers& work, float* out, const float* pitch,
                         float& position, float factor, int32_t& remaining, int32_t limit) noexcept
{
    const int32_t n = slot.frameCount;
    int32_t r = remaining;
    if (r <= 0 || n <= 0)
        return;
    const int32_t w = RingStart(slot);
    const bool wrap = slot.noWrap == 0;
    const RingElements<F> ring{slot.storageBase + SAMPLE_GUARD_FRAMES * F::BYTES, n, w};

    if (above)
    {
        if (!wrap)
        {
            // Read as linear storage up to the ring's end; elements outside the
            // ring weigh nothing.
            PointSlotAt<F>(slot, w);
            blocks.kernelModulated(slot, *above, *below, work, out, pitch, position, factor, remaining,
                                   LocalLimit(limit, n, w));
            HomeSlot<F>(slot);
            return;
        }
        // The ratio changes every output, and with it the reach of the kernel:
        // every output is computed with modulo indexing.
        SplitPosition pos(position);
        while (r > 0 && pos.q < limit)
        {
            float ratio = factor * *pitch++;
            *out++ = RingOutput(ring, above, below, pos.q, pos.u - 1.0f, ratio);
            pos.Advance(ratio);
            --r;
        }
        position = pos.Joined();
        remaining = r;
        return;
    }

    // The cubic window spans q - 2 to q + 1 at any pitch, so a fixed margin is enough: the middle
    // stage touches ring indices 6 to n - 7 at most.
    constexpr int32_t MARGIN = 8;
    float p = position;
    int32_t q = PositionFloor(p);
    auto cubicStep = [&]() noexcept
    {
        *out++ = CubicPoint(ring(q - 2), ring(q - 1), ring(q), ring(q + 1), p - static_cast<float>(q));
        float d = factor * *pitch++;
        p = p + d;
        q = PositionFloor(p);
        --r;
    };
    if (wrap)
    {
        while (static_cast<int64_t>(w) + q < MARGIN && r > 0 && q < limit)
            cubicStep();
    }
    const int32_t end = wrap ? n - MARGIN : n;
    if (static_cast<int64_t>(end) - (static_cast<int64_t>(q) + w) >= 0 && r > 0)
    {
        PointSlotAt<F>(slot, w);
        int32_t left = r;
        blocks.cubicModulated(slot, out, pitch, p, factor, left, LocalLimit(limit, end, w));
        out += r - left;
        // pitch has to move in step with out: if 64 outputs were wanted and 10 are left, both skip
        // 54, and the last stage reads the right entry.
        pitch += r - left;
        r = left;
        HomeSlot<F>(slot);
        q = PositionFloor(p);
    }
    if (wrap)
    {
        while (r > 0 && q < limit)
            cubicStep();
    }
    position = p;
    remaining = r;
}

template <class F>
void CopyRingBlock(const FormatResamplers& blocks, SampleReadSlot& slot, float* out, int32_t& position,
                   int32_t& remaining, int32_t limit) noexcept
{
    const int32_t n = slot.frameCount;
    int32_t r = remaining;
    if (r <= 0 || n <= 0)
        return;
    const int32_t w = RingStart(slot);
    int32_t q = position;

    // Position q reads element q - 1. With n 100, w 98, q 1 and four outputs wanted, the block
    // copy delivers ring indices 98 and 99, and the modulo loop below continues with 0 and 1.
    if (static_cast<int64_t>(n) - (static_cast<int64_t>(q) + w) >= 1)
    {
        PointSlotAt<F>(slot, w);
        int32_t left = r;
        blocks.copyForward(slot, out, q, left, LocalLimit(limit, n, w));
        out += r - left;
        r = left;
        HomeSlot<F>(slot);
    }

    const RingElements<F> ring{slot.storageBase + SAMPLE_GUARD_FRAMES * F::BYTES, n, w};
    while (r > 0 && q < limit)
    {
        *out++ = ring(q - 1);
        ++q;
        --r;
    }
    position = q;
    remaining = r;
}

template <class F>
void CopyForward(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& count,
                 int32_t limit) noexcept
{
    // The 64-bit difference cannot overflow. Position 3, limit 10 and count 20 copy 7 elements
    // starting at element 2, leaving position 10 and count 13.
    int64_t n = static_cast<int64_t>(limit) - position;
    if (n > count)
        n = count;
    if (n <= 0)
        return;
    const std::byte* x = slot.readPointer + static_cast<ptrdiff_t>(position - 1) * F::BYTES;
    for (int64_t k = 0; k < n; ++k)
        out[k] = SampleElementAt<F>(x, static_cast<ptrdiff_t>(k));
    position += static_cast<int32_t>(n);
    count -= static_cast<int32_t>(n);
}

// The ring reader templates have their bodies in this .cpp while the tables take their addresses
// elsewhere, so each storage format needs its own line here.
QUAVERLY_RING_DECLARE(, SampleInt16)
QUAVERLY_RING_DECLARE(, SampleInt24)
QUAVERLY_RING_DECLARE(, SampleFloat32)
