// The vector bodies of the shaper and distortion curves (SSE2): four samples
// at a time, every branch of a curve computed and the result selected by
// masks. The shaper and the tube repeat the plain arithmetic operation for
// operation; the transistor's powers come from a log2 and exp2 pair of
// series instead of the library's pow.
#include "engine/effects/CurveKernels.h"

#include "engine/effects/CurveScalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

struct Lanes
{
    __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(effectmath::SIGN_BIT)));
    __m128 one = _mm_set1_ps(1.0f);
    __m128 two = _mm_set1_ps(2.0f);
    __m128 half = _mm_set1_ps(0.5f);
    __m128 zero = _mm_setzero_ps();

    __m128 Abs(__m128 v) const noexcept { return _mm_andnot_ps(sign, v); }
    // -1 or +1 from the sign bit.
    __m128 SignOf(__m128 v) const noexcept { return _mm_or_ps(_mm_and_ps(v, sign), one); }
    // 2c - c^2 for c = min (|s|, 1), formed on t = 2 |s|.
    __m128 SoftClip(__m128 s) const noexcept
    {
        const __m128 t = _mm_min_ps(two, _mm_mul_ps(two, Abs(s)));
        const __m128 c = _mm_mul_ps(t, half);
        return _mm_sub_ps(t, _mm_mul_ps(c, c));
    }
    // t limited to -2..2 as effectmath::LimitToTwo.
    __m128 LimitToTwo(__m128 t) const noexcept
    {
        const __m128 inside = _mm_cmplt_ps(Abs(t), two);
        const __m128 limit = _mm_or_ps(_mm_and_ps(t, sign), two);
        return Select(inside, t, limit);
    }
    static __m128 Select(__m128 mask, __m128 yes, __m128 no) noexcept
    {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    }
};

// log2 of positive normal values: exponent plus 2 atanh ((m - 1) / (m + 1))
// / ln 2 with the mantissa m in [sqrt 0.5, sqrt 2), five terms.
inline __m128 Log2(__m128 v) noexcept
{
    const __m128i bits = _mm_castps_si128(v);
    __m128i exponent =
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)),
                                             _mm_set1_epi32(static_cast<int32_t>(effectmath::ONE_BITS))));
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = Lanes::Select(high, _mm_mul_ps(m, _mm_set1_ps(0.5f)), m);
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(high)); // the mask is -1 where halved
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 s2 = _mm_mul_ps(s, s);
    __m128 series = _mm_set1_ps(1.0f / 9.0f);
    series = _mm_add_ps(_mm_mul_ps(series, s2), _mm_set1_ps(1.0f / 7.0f));
    series = _mm_add_ps(_mm_mul_ps(series, s2), _mm_set1_ps(1.0f / 5.0f));
    series = _mm_add_ps(_mm_mul_ps(series, s2), _mm_set1_ps(1.0f / 3.0f));
    series = _mm_add_ps(_mm_mul_ps(series, s2), one);
    // 2 s series / ln 2
    const __m128 fraction = _mm_mul_ps(_mm_mul_ps(s, series), _mm_set1_ps(2.8853900817779268f));
    return _mm_add_ps(_mm_cvtepi32_ps(exponent), fraction);
}

// 2^p for p within the float exponent range: 2^round (p) written into the
// exponent field times e^(f ln 2), f = p - round (p), by eight terms of the
// exponential series.
inline __m128 Exp2(__m128 p) noexcept
{
    const __m128i k = _mm_cvtps_epi32(p);
    const __m128 t = _mm_mul_ps(_mm_sub_ps(p, _mm_cvtepi32_ps(k)), _mm_set1_ps(0.69314718f));
    __m128 series = _mm_set1_ps(1.0f / 5040.0f);
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f / 720.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f / 120.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f / 24.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f / 6.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(0.5f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t), _mm_set1_ps(1.0f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(series, scale);
}

void VectorShaper(const float* in, float* out, int32_t count, const ShaperCurve& curve) noexcept
{
    const Lanes l;
    const __m128 amount = _mm_set1_ps(curve.amount);
    const __m128 complement = _mm_set1_ps(curve.complement);
    int32_t i = 0;
    switch (curve.region)
    {
    case ShaperCurve::Region::DRIVE:
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps(in + i);
            _mm_storeu_ps(out + i, _mm_mul_ps(l.SignOf(x), l.SoftClip(_mm_mul_ps(x, amount))));
        }
        for (; i < count; ++i)
            out[i] = curvescalar::ShapeDrive(in[i], curve.amount);
        break;
    case ShaperCurve::Region::CUBIC:
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 cube = _mm_mul_ps(_mm_mul_ps(x, x), x);
            _mm_storeu_ps(out + i, _mm_div_ps(_mm_add_ps(_mm_mul_ps(amount, x), cube), complement));
        }
        for (; i < count; ++i)
            out[i] = curvescalar::ShapeCubic(in[i], curve.amount, curve.complement);
        break;
    case ShaperCurve::Region::BLEND:
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 bent = _mm_mul_ps(amount, _mm_mul_ps(l.SignOf(x), l.SoftClip(x)));
            _mm_storeu_ps(out + i, _mm_add_ps(bent, _mm_mul_ps(complement, x)));
        }
        for (; i < count; ++i)
            out[i] = curvescalar::ShapeBlend(in[i], curve.amount, curve.complement);
        break;
    }
}

void VectorTube(const float* in, float* out, int32_t count, const TubeCurve& curve) noexcept
{
    const Lanes l;
    const __m128 q = _mm_set1_ps(curve.q);
    const __m128 qMinusOne = _mm_set1_ps(curve.qMinusOne);
    const __m128 wetNeg = _mm_set1_ps(curve.wetNeg);
    const __m128 wetPos = _mm_set1_ps(curve.wetPos);
    const __m128 dryNeg = _mm_set1_ps(curve.dryNeg);
    const __m128 dryPos = _mm_set1_ps(curve.dryPos);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 magnitude = l.Abs(x);
        const __m128 numerator = _mm_mul_ps(_mm_add_ps(q, magnitude), x);
        const __m128 denominator =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), l.one), _mm_mul_ps(qMinusOne, magnitude));
        const __m128 r =
            _mm_mul_ps(l.LimitToTwo(_mm_mul_ps(l.two, _mm_div_ps(numerator, denominator))), l.half);
        const __m128 u = _mm_sub_ps(l.one, r);
        const __m128 positive = _mm_add_ps(
            _mm_mul_ps(x, dryPos), _mm_mul_ps(_mm_sub_ps(l.one, _mm_mul_ps(_mm_mul_ps(u, u), u)), wetPos));
        const __m128 negative =
            _mm_add_ps(_mm_mul_ps(x, dryNeg), _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(r, r), r), wetNeg));
        _mm_storeu_ps(out + i, Lanes::Select(_mm_cmpge_ps(x, l.zero), positive, negative));
    }
    for (; i < count; ++i)
        out[i] = curvescalar::Tube(in[i], curve);
}

void VectorTransistor(const float* in, float* out, int32_t count, const TransistorCurve& curve) noexcept
{
    const Lanes l;
    const __m128 quarter = _mm_set1_ps(0.25f);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 knee = _mm_set1_ps(curvescalar::TRANSISTOR_KNEE);
    const __m128 threshold = _mm_set1_ps(curve.threshold);
    const __m128 scale = _mm_set1_ps(curve.scale);
    const __m128 exponent = _mm_set1_ps(curve.exponent);
    const __m128 inverseExponent = _mm_set1_ps(curve.inverseExponent);
    const __m128 dry = _mm_set1_ps(curve.dry);
    const __m128 drive = _mm_set1_ps(curve.drive);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 magnitude = l.Abs(x);
        const __m128 positive = _mm_cmpge_ps(x, l.zero);
        const __m128 passes =
            Lanes::Select(positive, _mm_cmpge_ps(x, quarter), _mm_cmpgt_ps(magnitude, quarter));
        const __m128 curved =
            Lanes::Select(positive, _mm_cmpgt_ps(x, knee), _mm_cmpge_ps(magnitude, threshold));
        const __m128 linear = Lanes::Select(positive, _mm_div_ps(x, scale), _mm_mul_ps(magnitude, scale));
        const __m128 power = Lanes::Select(positive, inverseExponent, exponent);
        const __m128 bent = _mm_mul_ps(quarter, Exp2(_mm_mul_ps(power, Log2(_mm_mul_ps(four, magnitude)))));
        const __m128 y = _mm_mul_ps(Lanes::Select(curved, bent, linear), drive);
        const __m128 wet = _mm_mul_ps(x, dry);
        const __m128 mixed = Lanes::Select(positive, _mm_add_ps(wet, y), _mm_sub_ps(wet, y));
        _mm_storeu_ps(out + i, Lanes::Select(passes, x, mixed));
    }
    for (; i < count; ++i)
        out[i] = curvescalar::Transistor(in[i], curve);
}

} // namespace

const CurveKernels curveVectorKernels = {&VectorShaper, &VectorTube, &VectorTransistor};

#else

// Processors without the four-wide path use the plain bodies under both names.
const CurveKernels curveVectorKernels = curvePlainKernels;

#endif
