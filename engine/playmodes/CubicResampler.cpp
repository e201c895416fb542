#include "engine/playmodes/CubicResampler.h"

#include "engine/playmodes/ResampleMath.h"

namespace
{
// One reader for both step kinds and both directions. DIRECTION is +1 (element
// k at index k) or -1 (element -k at index k). Without a pitch array the
// position advances by `step`, with one by pitch[j] × step.
template <class F, int DIRECTION, bool MODULATED>
void CubicRun(const SampleReadSlot& slot, float* out, const float* pitch, float& position, float step,
              int32_t& remaining, int32_t limit) noexcept
{
    const std::byte* x = slot.readPointer;
    float p = position;
    int32_t n = remaining;
    int32_t i = PositionFloor(p);
    while (n > 0 && i < limit)
    {
        float t = p - static_cast<float>(i);
        *out++ =
            CubicPoint(SampleElementAt<F>(x, DIRECTION * (i - 2)), SampleElementAt<F>(x, DIRECTION * (i - 1)),
                       SampleElementAt<F>(x, DIRECTION * i), SampleElementAt<F>(x, DIRECTION * (i + 1)), t);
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
    position = p;
    remaining = n;
}
} // namespace

template <class F>
void ResampleCubicConstantScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                 int32_t& remaining, int32_t limit) noexcept
{
    CubicRun<F, 1, false>(slot, out, nullptr, position, step, remaining, limit);
}

template <class F>
void ResampleCubicScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                         float factor, int32_t& remaining, int32_t limit) noexcept
{
    CubicRun<F, 1, true>(slot, out, pitch, position, factor, remaining, limit);
}

template <class F>
void ResampleCubicConstantReverseScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                        int32_t& remaining, int32_t limit) noexcept
{
    CubicRun<F, -1, false>(slot, out, nullptr, position, step, remaining, limit);
}

template <class F>
void ResampleCubicReverseScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept
{
    CubicRun<F, -1, true>(slot, out, pitch, position, factor, remaining, limit);
}

#define QUAVERLY_CUBIC_SCALAR_INSTANTIATE(F)                                                                 \
    template void ResampleCubicConstantScalar<F>(const SampleReadSlot&, float*, float&, float, int32_t&,     \
                                                 int32_t) noexcept;                                          \
    template void ResampleCubicScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,         \
                                         int32_t&, int32_t) noexcept;                                        \
    template void ResampleCubicConstantReverseScalar<F>(const SampleReadSlot&, float*, float&, float,        \
                                                        int32_t&, int32_t) noexcept;                         \
    template void ResampleCubicReverseScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,  \
                                                int32_t&, int32_t) noexcept;
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleInt16)
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleInt24)
QUAVERLY_CUBIC_SCALAR_INSTANTIATE(SampleFloat32)
