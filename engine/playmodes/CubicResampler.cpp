#include "engine/playmodes/CubicResampler.h"

#include "engine/playmodes/ResampleMath.h"

#include <cstring>

namespace
{
// Element k from x as its raw value (the integer of the integer formats,
// before their scale) in single precision: exact (16 and 24 bits fit the
// float's mantissa), with the scale left to the cubic's weights.
template <class F> float RawElementAt(const std::byte* x, ptrdiff_t k) noexcept
{
    const std::byte* element = x + k * F::BYTES;
    if constexpr (F::FORMAT == SampleFormat::INT16)
    {
        int16_t v;
        std::memcpy(&v, element, sizeof v);
        return static_cast<float>(v);
    }
    else if constexpr (F::FORMAT == SampleFormat::INT24)
        return static_cast<float>(F::DecodeRaw(element));
    else
        return F::Decode(element);
}

// The output at position p with integer part i (DIRECTION +1: element k at
// index k; -1: element -k).
template <class F, int DIRECTION> float OutputAt(const std::byte* x, float p, int32_t i) noexcept
{
    const float t = p - static_cast<float>(i);
    return CubicPointSingle(RawElementAt<F>(x, DIRECTION * (i - 2)), RawElementAt<F>(x, DIRECTION * (i - 1)),
                            RawElementAt<F>(x, DIRECTION * i), RawElementAt<F>(x, DIRECTION * (i + 1)), t,
                            F::SCALE);
}

// The one-by-one rule: outputs while wanted and the integer part is below
// limit, the position advancing by `step` (MODULATED: by *pitch++ × step)
// after each, in single precision. out, pitch, p and n move on past the
// outputs made.
template <class F, int DIRECTION, bool MODULATED>
void OneByOne(const std::byte* x, float*& out, const float*& pitch, float& p, float step, int32_t& n,
              int32_t limit) noexcept
{
    int32_t i = PositionFloor(p);
    while (n > 0 && i < limit)
    {
        *out++ = OutputAt<F, DIRECTION>(x, p, i);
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
        i = PositionFloor(p);
    }
}

// Eight outputs at positions lanes[0..7] when every integer part lies in
// [0, limit); false, writing nothing, otherwise.
template <class F> bool Batch(const std::byte* x, float* out, const float* lanes, int32_t limit) noexcept
{
    int32_t whole[8];
    for (int32_t k = 0; k < 8; ++k)
    {
        whole[k] = PositionFloor(lanes[k]);
        if (whole[k] >= limit || whole[k] < 0)
            return false;
    }
    for (int32_t k = 0; k < 8; ++k)
        out[k] = OutputAt<F, 1>(x, lanes[k], whole[k]);
    return true;
}

// Outputs made one by one until `out` lies on a 16-byte boundary.
int32_t AlignmentHead(const float* out) noexcept
{
    return static_cast<int32_t>((4 - (reinterpret_cast<uintptr_t>(out) / 4) % 4) % 4);
}

// The outputs of a forward call, at the positions the vector bodies take
// (ResampleAvx2.h): calls of fewer than 32 outputs or with a limit below 32
// one by one; otherwise one by one until `out` is 16-byte aligned, then
// batches of eight while every output of the batch lies below the limit,
// then one by one. A batch's positions are its first position plus the
// lanes' offsets (BatchOffsets), the next batch's first position that plus
// the batch's advance (STEADY: the offsets of `step` repeated, formed once;
// otherwise of the batch's pitch[k] × step). The constant reader (RAMP)
// takes the vector body's own positions: lane k starts at k × step from the
// first and every lane advances by 8 × step a batch.
template <class F, bool MODULATED, bool RAMP>
void LaneRule(const std::byte* x, float* out, const float* pitch, float& position, float step,
              int32_t& remaining, int32_t limit) noexcept
{
    float p = position;
    int32_t n = remaining;
    if (n < 32 || limit < 32)
    {
        OneByOne<F, 1, MODULATED>(x, out, pitch, p, step, n, limit);
        position = p;
        remaining = n;
        return;
    }
    const int32_t head = AlignmentHead(out);
    if (head > 0)
    {
        int32_t left = head;
        OneByOne<F, 1, MODULATED>(x, out, pitch, p, step, left, limit);
        n -= head - left;
        if (left > 0)
        {
            position = p;
            remaining = n;
            return;
        }
    }

    float before[8];
    float advance = 0.0f;
    if constexpr (RAMP)
    {
        for (int32_t k = 0; k < 8; ++k)
            before[k] = static_cast<float>(k) * step;
        advance = 8.0f * step;
    }
    else if constexpr (!MODULATED)
    {
        const float steps[8] = {step, step, step, step, step, step, step, step};
        BatchOffsets(steps, before, advance);
    }
    float lanes[8];
    for (int32_t k = 0; k < 8; ++k)
        lanes[k] = p + before[k];
    while (n >= 8)
    {
        if constexpr (MODULATED)
        {
            float steps[8];
            for (int32_t k = 0; k < 8; ++k)
                steps[k] = pitch[k] * step;
            BatchOffsets(steps, before, advance);
            for (int32_t k = 0; k < 8; ++k)
                lanes[k] = p + before[k];
        }
        if (!Batch<F>(x, out, lanes, limit))
            break;
        out += 8;
        n -= 8;
        if constexpr (MODULATED)
            pitch += 8;
        if constexpr (RAMP)
        {
            for (int32_t k = 0; k < 8; ++k)
                lanes[k] = lanes[k] + advance;
            p = lanes[0];
        }
        else
        {
            p = p + advance;
            for (int32_t k = 0; k < 8; ++k)
                lanes[k] = p + before[k];
        }
    }
    OneByOne<F, 1, MODULATED>(x, out, pitch, p, step, n, limit);
    position = p;
    remaining = n;
}
} // namespace

template <class F>
void ResampleCubicConstantScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                 int32_t& remaining, int32_t limit) noexcept
{
    LaneRule<F, false, true>(slot.readPointer, out, nullptr, position, step, remaining, limit);
}

template <class F>
void ResampleCubicSteadyScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                               int32_t& remaining, int32_t limit) noexcept
{
    LaneRule<F, false, false>(slot.readPointer, out, nullptr, position, step, remaining, limit);
}

template <class F>
void ResampleCubicScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                         float factor, int32_t& remaining, int32_t limit) noexcept
{
    LaneRule<F, true, false>(slot.readPointer, out, pitch, position, factor, remaining, limit);
}

template <class F>
void ResampleCubicConstantReverseScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                        int32_t& remaining, int32_t limit) noexcept
{
    const float* noPitch = nullptr;
    OneByOne<F, -1, false>(slot.readPointer, out, noPitch, position, step, remaining, limit);
}

template <class F>
void ResampleCubicReverseScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept
{
    OneByOne<F, -1, true>(slot.readPointer, out, pitch, position, factor, remaining, limit);
}

template <class F>
void ResampleCubicSteadyLoopScalar(const SampleReadSlot& slot, float* out, float step,
                                   LoopPasses& passes) noexcept
{
    for (;;)
    {
        const std::byte* x = slot.readPointer + static_cast<ptrdiff_t>(passes.start) * F::BYTES;
        const int32_t wanted = passes.remaining;
        LaneRule<F, false, false>(x, out, nullptr, passes.position, step, passes.remaining,
                                  LoopPassLimit(passes));
        out += wanted - passes.remaining;
        if (passes.remaining <= 0 || !WrapLoopPass(passes))
            return;
    }
}

#define QUAVERLY_CUBIC_SCALAR_INSTANTIATE(F)                                                                 \
    template void ResampleCubicConstantScalar<F>(const SampleReadSlot&, float*, float&, float, int32_t&,     \
                                                 int32_t) noexcept;                                          \
    template void ResampleCubicSteadyScalar<F>(const SampleReadSlot&, float*, float&, float, int32_t&,       \
                                               int32_t) noexcept;                                            \
    template void ResampleCubicScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,         \
                                         int32_t&, int32_t) noexcept;                                        \
    template void ResampleCubicConstantReverseScalar<F>(const SampleReadSlot&, float*, float&, float,        \
                                                        int32_t&, int32_t) noexcept;                         \
    template void ResampleCubicReverseScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,  \
                                                int32_t&, int32_t) noexcept;                                 \
    template void ResampleCubicSteadyLoopScalar<F>(const SampleReadSlot&, float*, float,                     \
                                                   LoopPasses&) noexcept;
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleInt16)
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleInt24)
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleFloat32)
