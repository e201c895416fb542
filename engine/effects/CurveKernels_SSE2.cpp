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

// c[0] + c[1] x + ... + c[8] x^8 by Estrin's scheme: pairs, then pairs of
// pairs, so the longest chain is four multiply-adds instead of eight.
inline __m128 Estrin8(__m128 x, const float* c) noexcept
{
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 x4 = _mm_mul_ps(x2, x2);
    const __m128 x8 = _mm_mul_ps(x4, x4);
    const auto Pair = [x](float a, float b)
    { return _mm_add_ps(_mm_set1_ps(a), _mm_mul_ps(_mm_set1_ps(b), x)); };
    const __m128 low = _mm_add_ps(Pair(c[0], c[1]), _mm_mul_ps(Pair(c[2], c[3]), x2));
    const __m128 high = _mm_add_ps(Pair(c[4], c[5]), _mm_mul_ps(Pair(c[6], c[7]), x2));
    return _mm_add_ps(_mm_add_ps(low, _mm_mul_ps(high, x4)), _mm_mul_ps(_mm_set1_ps(c[8]), x8));
}

// log2 of positive normal values: the exponent plus log2 (1 + u) of the
// mantissa m = 1 + u in [sqrt 0.5, sqrt 2), as u times a polynomial of
// degree 8 interpolated at Chebyshev points (within 2e-8 of the function).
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
    const __m128 u = _mm_sub_ps(m, _mm_set1_ps(1.0f));
    constexpr float P[] = {1.4426950035679822f,   -0.7213474682495518f,  0.48091075345941414f,
                           -0.36069326813563557f, 0.28790326092471513f,  -0.23916988140031564f,
                           0.21607822552234776f,  -0.20586188049551338f, 0.12310968463225189f};
    const __m128 series = Estrin8(u, P);
    return _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_mul_ps(u, series));
}

// 2^p for p within the float exponent range: 2^round (p) written into the
// exponent field times e^(f ln 2), f = p - round (p), by eight terms of the
// exponential series (within 1e-8 for |f| <= 0.5).
inline __m128 Exp2(__m128 p) noexcept
{
    const __m128i k = _mm_cvtps_epi32(p);
    const __m128 t = _mm_mul_ps(_mm_sub_ps(p, _mm_cvtepi32_ps(k)), _mm_set1_ps(0.69314718f));
    constexpr float E[] = {1.0f,          1.0f,          0.5f,           1.0f / 6.0f, 1.0f / 24.0f,
                           1.0f / 120.0f, 1.0f / 720.0f, 1.0f / 5040.0f, 0.0f};
    const __m128 series = Estrin8(t, E);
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
    const __m128 lift = _mm_set1_ps(curve.lift);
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
        __m128 y = Lanes::Select(positive, _mm_mul_ps(x, lift), _mm_mul_ps(magnitude, scale));
        // The powers only for groups with a sample on the curved part.
        if (_mm_movemask_ps(_mm_andnot_ps(passes, curved)) != 0)
        {
            const __m128 power = Lanes::Select(positive, inverseExponent, exponent);
            const __m128 bent =
                _mm_mul_ps(quarter, Exp2(_mm_mul_ps(power, Log2(_mm_mul_ps(four, magnitude)))));
            y = Lanes::Select(curved, bent, y);
        }
        y = _mm_mul_ps(y, drive);
        const __m128 wet = _mm_mul_ps(x, dry);
        const __m128 mixed = Lanes::Select(positive, _mm_add_ps(wet, y), _mm_sub_ps(wet, y));
        _mm_storeu_ps(out + i, Lanes::Select(passes, x, mixed));
    }
    for (; i < count; ++i)
        out[i] = curvescalar::Transistor(in[i], curve);
}

// Truncation without SSE4.1: magnitudes below 2^23 convert to integers and
// back, with the input's sign put back so that small negative values give
// -0 as std::trunc does; larger ones (and NaN) are whole already.
void VectorBitReduce(const float* in, float* out, int32_t count, float scaleUp, float scaleDown) noexcept
{
    const Lanes l;
    const __m128 up = _mm_set1_ps(scaleUp);
    const __m128 down = _mm_set1_ps(scaleDown);
    const __m128 low = _mm_set1_ps(curvescalar::SCALED_LOW);
    const __m128 high = _mm_set1_ps(curvescalar::SCALED_HIGH);
    const __m128 whole = _mm_set1_ps(8388608.0f);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // max (low, v) is "low > v ? low : v" and min (high, v) "high < v ?
        // high : v": the plain limit's comparisons, NaN passing both.
        const __m128 v = _mm_min_ps(high, _mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(in + i), up)));
        const __m128 truncated =
            _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(v)), _mm_and_ps(v, l.sign));
        const __m128 small = _mm_cmplt_ps(l.Abs(v), whole);
        _mm_storeu_ps(out + i, _mm_mul_ps(Lanes::Select(small, truncated, v), down));
    }
    for (; i < count; ++i)
        out[i] = curvescalar::BitReduce(in[i], scaleUp, scaleDown);
}

} // namespace

const CurveKernels curveVectorKernels = {&VectorShaper, &VectorTube, &VectorTransistor, &VectorBitReduce};

#else

// Processors without the four-wide path use the plain bodies under both names.
const CurveKernels curveVectorKernels = curvePlainKernels;

#endif
