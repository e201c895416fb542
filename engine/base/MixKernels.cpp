/*
 * Routes each mixing call to one of two kernel tables, and holds the plain table, whose entries
 * run the scalar templates over the whole block. A mixing routine returns early for a count of
 * zero or less, then asks MixKernelTable for a table and calls through its function pointer. The
 * vector table is settled once, when mixVectorKernels is initialised, while the choice between
 * plain and vector is made again at each call. MixChannels maps channels by index onto the add
 * kernels; the two compare helpers use no table.
 */
#include "engine/base/MixKernels.h"

#include "engine/base/MixKernelsScalar.h"
#include "engine/base/VectorPath.h"

#include <cmath>

namespace
{

void PlainMixAddGainRamp(float* dst, const float* src, float gain, const float* step, int count) noexcept
{
    mixscalar::MixAddGainRamp(dst, src, gain, step, 0, count);
}

void PlainMixMultiply(float* dst, const float* src, int count) noexcept
{
    mixscalar::MixMultiply(dst, src, 0, count);
}

void PlainMixAdd(float* dst, const float* src, int count) noexcept
{
    mixscalar::MixAdd(dst, src, 0, count);
}

void PlainApplyGainRamp(float* buf, float gain, const float* step, int count) noexcept
{
    mixscalar::ApplyGainRamp(buf, gain, step, 0, count);
}

void PlainApplyPanCurveGain(float* buf, const float* panOffsets, float pan, bool rightSide,
                            int count) noexcept
{
    // Without offsets the gain is the same for the whole block, so it is worked out once: pan 0.25
    // gives 0.75 on the left and 1 on the right. The cast is needed because the template deduces
    // its type from the pointer, which a bare nullptr does not allow.
    if (panOffsets)
        mixscalar::ApplyPanOffsets(buf, panOffsets, pan, rightSide, 0, count);
    else
        mixscalar::ApplyGainRamp(buf, mixscalar::PanGain(pan, rightSide), static_cast<const float*>(nullptr),
                                 0, count);
}

float PlainPeakMagnitude(const float* samples, int count) noexcept
{
    return mixscalar::PeakMagnitude(samples, 0, count, 0.0f);
}

float PlainMixAddPeak(float* dst, const float* src, int count) noexcept
{
    const float peak = mixscalar::PeakMagnitude(src, 0, count, 0.0f);
    mixscalar::MixAdd(dst, src, 0, count);
    return peak;
}

} // namespace

// The entries are matched by position to the members of MixKernels. mixMultiply and mixAdd share a
// signature, so swapping them would still compile.
const MixKernels mixPlainKernels = {
    &PlainMixAddGainRamp, &PlainMixMultiply,       &PlainMixAdd,
    &PlainApplyGainRamp,  &PlainApplyPanCurveGain, &PlainPeakMagnitude, &PlainMixAddPeak,
};

namespace
{

const MixKernels& ChooseVector() noexcept
{
    // One null test covers all four AVX bodies, as they are either all filled in or all null.
    if (mixAvxBodies.mixAdd == nullptr || !CpuOffersAvx())
        return mixSse2Kernels;
    static const MixKernels wide = []
    {
        // Starting from a full copy leaves the gain ramp, pan and peak scan on their SSE2 kernels.
        MixKernels table = mixSse2Kernels;
        table.mixAddGainRamp = mixAvxBodies.mixAddGainRamp;
        table.mixMultiply = mixAvxBodies.mixMultiply;
        table.mixAdd = mixAvxBodies.mixAdd;
        table.mixAddPeak = mixAvxBodies.mixAddPeak;
        return table;
    }();
    return wide;
}

} // namespace

const MixKernels& mixVectorKernels = ChooseVector();

const MixKernels& MixKernelTable() noexcept
{
    return VectorPathEnabled() ? mixVectorKernels : mixPlainKernels;
}

void MixAddGainRamp(float* dst, const float* src, float gain, const float* step, int count) noexcept
{
    // This guard also protects the vector kernels, which round the count down to a multiple of
    // four: -1 would become -4 and their remainder loop would start before the buffer.
    if (count > 0)
        MixKernelTable().mixAddGainRamp(dst, src, gain, step, count);
}

void MixMultiply(float* dst, const float* src, int count) noexcept
{
    if (count > 0)
        MixKernelTable().mixMultiply(dst, src, count);
}

void MixAdd(float* dst, const float* src, int count) noexcept
{
    if (count > 0)
        MixKernelTable().mixAdd(dst, src, count);
}

void ApplyGainRamp(float* buf, float gain, const float* step, int count) noexcept
{
    if (count > 0)
        MixKernelTable().applyGainRamp(buf, gain, step, count);
}

void ApplyPanCurveGain(float* buf, const float* panOffsets, float pan, bool rightSide, int count) noexcept
{
    if (count > 0)
        MixKernelTable().applyPanCurveGain(buf, panOffsets, pan, rightSide, count);
}

float PeakMagnitude(const float* samples, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    return MixKernelTable().peakMagnitude(samples, count);
}

float MixAddPeak(float* dst, const float* src, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    return MixKernelTable().mixAddPeak(dst, src, count);
}

bool GainsDiffer(float a, float b) noexcept
{
    const float tiny = 1e-12f;
    float shiftedA = a + tiny;
    float shiftedB = b + tiny;
    // The tiny offset makes two zero gains give 1, not 0/0, while 0.5 against 0 gives about 5e11
    // and differs.
    float ratio = std::fabs(shiftedA) / std::fabs(shiftedB);
    // Written so that a not-a-number ratio (any comparison false) differs.
    return !(ratio >= 0.999f && ratio <= 1.001f);
}

bool FloatsDiffer(float a, float b) noexcept
{
    float difference = std::fabs(a - b);
    return difference > 1e-6f;
}

void MixChannels(float* const* dst, const float* const* src, int dstCount, int srcCount, int count,
                 float gain) noexcept
{
    if (count <= 0 || dstCount <= 0 || srcCount <= 0)
        return;
    // Fetched once, so every channel of this call runs on the same table.
    const MixKernels& kernels = MixKernelTable();
    auto addInto = [&](int d, int s)
    {
        if (gain == 1.0f)
            kernels.mixAdd(dst[d], src[s], count);
        else
            kernels.mixAddGainRamp(dst[d], src[s], gain, nullptr, count);
    };

    if (srcCount == dstCount)
    {
        for (int c = 0; c < dstCount; ++c)
            addInto(c, c);
    }
    else if (srcCount == 1)
    {
        for (int d = 0; d < dstCount; ++d)
            addInto(d, 0);
    }
    else if (dstCount == 1)
    {
        for (int s = 0; s < srcCount; ++s)
            addInto(0, s);
    }
    else if (dstCount > srcCount)
    {
        // With 2 sources and 4 destinations, destinations 0 to 3 take sources 0, 1, 0, 1.
        for (int d = 0; d < dstCount; ++d)
            addInto(d, d % srcCount);
    }
    else
    {
        // With 6 sources and 2 destinations, sources 0, 2 and 4 sum into destination 0, and 1, 3
        // and 5 into destination 1.
        for (int s = 0; s < srcCount; ++s)
            addInto(s % dstCount, s);
    }
}
