/*
 * Derives the constants of each transfer curve once per block and applies them sample by sample. A
 * caller gets a curve struct from its For function and passes it to a kernel taken from
 * CurveKernelTable, which picks the plain or the vector set. Kernels keep nothing between samples,
 * so a block may be split anywhere.
 */
#include "engine/effects/CurveKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/CurveScalar.h"

#include <cmath>

ShaperCurve ShaperCurve::For(float shapeAmount) noexcept
{
    const float u = (0.5f + shapeAmount) * 8.0f;
    ShaperCurve curve;
    // BLEND with m near 1 and DRIVE with w = 1 both approach the plain soft clip, so they meet at
    // u = 5. In CUBIC, v runs from 0.1 up to 4, and the division by 1 + v keeps an input of 1 at
    // 1.
    if (u >= 5.0f)
    {
        curve.region = Region::DRIVE;
        curve.amount = u - 4.0f;
    }
    else if (u < 4.0f)
    {
        curve.region = Region::CUBIC;
        curve.amount = u * 0.975f + 0.1f;
        curve.complement = 1.0f + curve.amount;
    }
    else
    {
        curve.region = Region::BLEND;
        curve.amount = u - 4.0f;
        curve.complement = 1.0f - curve.amount;
    }
    return curve;
}

TubeCurve TubeCurve::For(float drive) noexcept
{
    TubeCurve c;
    c.q = 1.0f + 1.5f * drive;
    c.qMinusOne = c.q - 1.0f;
    const float fromNeg = 0.75f - drive;
    const float fromPos = 1.0f - drive;
    // A parabola scaled by 1 / 0.5625: drive 0.375 gives (0.5625 - 0.140625) * 1.7777778 = 0.75.
    // Past 0.75 it would fall again, and below 0.25 wetPos would turn negative, hence the tests.
    c.wetNeg = drive <= 0.75f ? (0.5625f - fromNeg * fromNeg) * 1.7777778f : 1.0f;
    c.wetPos = drive >= 0.25f ? (0.5625f - fromPos * fromPos) * 1.7777778f : 0.0f;
    c.dryNeg = 1.0f - c.wetNeg;
    c.dryPos = 1.0f - c.wetPos;
    return c;
}

TransistorCurve TransistorCurve::For(float drive) noexcept
{
    TransistorCurve c;
    // At drive 0 the exponent, scale and lift are all 1, a straight line. At drive 1 the threshold
    // is 2^-4, the exponent 5 and the scale 2^-8; both negative pieces then give 2^-12 at the
    // threshold, so they join. Drive must stay below 1.25, where depthDb + 12 reaches zero.
    const float depthDb = 48.0f * drive - 72.0f;
    c.drive = drive;
    c.dry = 1.0f - drive;
    c.threshold = static_cast<float>(std::pow(2.0, static_cast<double>(depthDb) * (1.0 / 6.0)));
    c.exponent = -60.0f / (depthDb + 12.0f);
    c.inverseExponent = 1.0f / c.exponent;
    c.scale = curvescalar::TRANSISTOR_KNEE / c.threshold;
    c.lift = c.threshold * 4096.0f;
    return c;
}

namespace
{

void PlainShaper(const float* in, float* out, int32_t count, const ShaperCurve& curve) noexcept
{
    switch (curve.region)
    {
    case ShaperCurve::Region::DRIVE:
        for (int32_t i = 0; i < count; ++i)
            out[i] = curvescalar::ShapeDrive(in[i], curve.amount);
        break;
    case ShaperCurve::Region::CUBIC:
        for (int32_t i = 0; i < count; ++i)
            out[i] = curvescalar::ShapeCubic(in[i], curve.amount, curve.complement);
        break;
    case ShaperCurve::Region::BLEND:
        for (int32_t i = 0; i < count; ++i)
            out[i] = curvescalar::ShapeBlend(in[i], curve.amount, curve.complement);
        break;
    }
}

void PlainTube(const float* in, float* out, int32_t count, const TubeCurve& curve) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = curvescalar::Tube(in[i], curve);
}

void PlainTransistor(const float* in, float* out, int32_t count, const TransistorCurve& curve) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = curvescalar::Transistor(in[i], curve);
}

void PlainBitReduce(const float* in, float* out, int32_t count, float scaleUp, float scaleDown) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = curvescalar::BitReduce(in[i], scaleUp, scaleDown);
}

} // namespace

const CurveKernels curvePlainKernels = {&PlainShaper, &PlainTube, &PlainTransistor, &PlainBitReduce};

const CurveKernels& CurveKernelTable() noexcept
{
    return VectorPathEnabled() ? curveVectorKernels : curvePlainKernels;
}
