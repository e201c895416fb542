// Four-wide vector body of the low-pass design (SSE2, part of every x86-64
// processor): four cutoffs per step through the scalar routine's single-
// precision operations in its order, so the sections equal the scalar ones
// bit for bit. A last group of fewer than four goes through the scalar
// routine.
#include "engine/dsp/BiquadDesign.h"

#include "engine/dsp/FilterCurves.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{
inline __m128 Set(float v) noexcept
{
    return _mm_set1_ps(v);
}

// Clamp01 of four values: c = 4v - 2 replaced by +-2 (its sign kept) where
// bit 30 is set, then (c + 2) / 4.
inline __m128 Clamp01Four(__m128 v) noexcept
{
    // Any |c| of 2 or more has bit 30 set in its float pattern, so the range test needs no
    // comparison. For v = 0.75, c = 1 passes through and gives 0.75; for v = 1.5, c = 4 becomes 2
    // and gives 1; for v = -1, c = -6 becomes -2 and gives 0.
    const __m128i c = _mm_castps_si128(_mm_sub_ps(_mm_mul_ps(Set(4.0f), v), Set(2.0f)));
    const __m128i saturated = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(static_cast<int32_t>(0x80000000u))),
                                           _mm_set1_epi32(0x40000000));
    // The left shift puts bit 30 in the sign position and the arithmetic right shift spreads it
    // over the lane, giving all ones or all zeros.
    const __m128i mask = _mm_srai_epi32(_mm_slli_epi32(c, 1), 31);
    const __m128i chosen = _mm_or_si128(_mm_and_si128(saturated, mask), _mm_andnot_si128(mask, c));
    return _mm_mul_ps(_mm_add_ps(_mm_castsi128_ps(chosen), Set(2.0f)), Set(0.25f));
}

// Lanes of x inside the series' zero band (-0.0001, 0.0001).
inline __m128 InZeroBand(__m128 x) noexcept
{
    const float band = static_cast<float>(POLY_ZERO_BAND);
    return _mm_and_ps(_mm_cmpgt_ps(x, Set(-band)), _mm_cmplt_ps(x, Set(band)));
}

inline __m128 Select(__m128 mask, __m128 whenSet, __m128 otherwise) noexcept
{
    // Works bit by bit, so each mask lane must be all ones or all zeros, as the comparisons
    // deliver; SSE2 itself has no blend instruction.
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

inline __m128 PolyExpFour(__m128 x) noexcept
{
    const float* c = FAST_EXP.values;
    // Horner's scheme from the highest term down: c[6] ends up as the factor of x^8 and c[0] of
    // x^2, while the constant and linear terms, both 1, are added after the loop.
    __m128 sum = Set(c[6]);
    for (int k = 5; k >= 0; --k)
        sum = _mm_add_ps(Set(c[k]), _mm_mul_ps(x, sum));
    const __m128 value = _mm_add_ps(Set(1.0f), _mm_mul_ps(x, _mm_add_ps(Set(1.0f), _mm_mul_ps(x, sum))));
    // Exactly 1 near zero, so a cutoff of 0 leaves e - 1 at exactly 0 in the caller.
    return Select(InZeroBand(x), Set(1.0f), value);
}

inline __m128 PolySinFour(__m128 x) noexcept
{
    // The odd sine series up to x^7, evaluated in x squared; x = 0.5 gives about 0.479426.
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 inner = _mm_add_ps(Set(0.008333334f), _mm_mul_ps(x2, Set(-0.0001984127f)));
    const __m128 series = _mm_add_ps(Set(1.0f), _mm_mul_ps(x2, _mm_add_ps(Set(-0.16666667f), _mm_mul_ps(x2, inner))));
    return Select(InZeroBand(x), _mm_setzero_ps(), _mm_mul_ps(x, series));
}

// The grouping of each expression is part of the contract: regrouping a sum or fusing a multiply
// with an add would change the rounding and break equality with the scalar routine.
void VectorDesign(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances, int32_t count,
                  SectionCoefficients* sections, float* angles) noexcept
{
    const SectionCoefficients& p = basis.prototype;
    const __m128 one = Set(1.0f);
    const __m128 two = Set(2.0f);
    const __m128 x0 = Set(p.a0), x1 = Set(p.a1), x2 = Set(p.a2), y1 = Set(p.b1);
    const __m128 twoX0 = Set(2.0f * p.a0), twoX2 = Set(2.0f * p.a2);
    const float warpScale = 0.99f * LOWPASS_WARP_SCALE;
    int32_t k = 0;
    // With count = 10 this loop designs 0 to 7 and leaves 8 and 9 to the scalar loop.
    for (; k + 4 <= count; k += 4)
    {
        // The cutoff curve (CutoffToFraction) and the warp (LowpassWarp).
        const __m128 u = Clamp01Four(_mm_loadu_ps(cutoffs + k));
        const __m128 e = PolyExpFour(_mm_mul_ps(Set(CUTOFF_CURVE_EXPONENT), u));
        const __m128 w = Clamp01Four(_mm_mul_ps(_mm_sub_ps(e, one), Set(CUTOFF_CURVE_NORM)));
        const __m128 fraction = Clamp01Four(_mm_mul_ps(_mm_add_ps(w, Set(CUTOFF_CURVE_FLOOR)), Set(basis.rateFactor)));
        const __m128 theta = _mm_mul_ps(fraction, Set(HALF_PI));
        const __m128 a = _mm_mul_ps(Set(warpScale), theta);
        // Coefficient of the all-pass substitution that moves the prototype's cutoff. At a = 0.5
        // the numerator is 0, so alpha is 0 and the prototype's frequency stays put; a smaller a
        // gives a positive alpha and a lower cutoff.
        const __m128 alpha = _mm_div_ps(PolySinFour(_mm_sub_ps(Set(0.5f), a)), PolySinFour(_mm_add_ps(Set(0.5f), a)));
        _mm_storeu_ps(angles + k, _mm_mul_ps(theta, Set(0.99f)));

        // The section (DesignTwoPoleSection, low-pass).
        const __m128 open = _mm_sub_ps(one, _mm_loadu_ps(resonances + k));
        // Resonance rises fast at first: a setting of 0.5 gives q = 1 - 0.25 = 0.75, while 0 and 1
        // map to themselves.
        const __m128 q = Clamp01Four(_mm_sub_ps(one, _mm_mul_ps(open, open)));
        const __m128 y2 = _mm_mul_ps(Set(p.b2), _mm_add_ps(one, _mm_mul_ps(Set(RESONANCE_WEIGHT), q)));
        const __m128 alpha2 = _mm_mul_ps(alpha, alpha);
        // Constant term of the denominator after the substitution; dividing every coefficient by
        // it brings the leading feedback term back to 1. The signs follow b1 and b2 being added in
        // the recursion.
        const __m128 d = _mm_sub_ps(_mm_add_ps(one, _mm_mul_ps(y1, alpha)), _mm_mul_ps(y2, alpha2));
        const __m128 a0 = _mm_div_ps(_mm_add_ps(_mm_sub_ps(x0, _mm_mul_ps(x1, alpha)), _mm_mul_ps(x2, alpha2)), d);
        const __m128 a1 = _mm_div_ps(
            _mm_sub_ps(_mm_add_ps(_mm_sub_ps(x1, _mm_mul_ps(twoX0, alpha)), _mm_mul_ps(x1, alpha2)),
                       _mm_mul_ps(twoX2, alpha)),
            d);
        const __m128 a2 = _mm_div_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(x0, alpha2), _mm_mul_ps(x1, alpha)), x2), d);
        const __m128 b1 = _mm_div_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(two, alpha), y1), _mm_mul_ps(y1, alpha2)),
                       _mm_mul_ps(_mm_mul_ps(two, y2), alpha)),
            d);
        const __m128 b2 = _mm_div_ps(_mm_sub_ps(_mm_sub_ps(y2, _mm_mul_ps(y1, alpha)), alpha2), d);
        const __m128 target = _mm_add_ps(Set(RESONANT_GAIN), _mm_mul_ps(Set(RESONANCE_GAIN_SPAN), _mm_sub_ps(one, q)));
        // The section's gain at zero frequency is (a0 + a1 + a2) / (1 - b1 - b2), so this factor
        // sets it to target: about 1 for q = 0, 0.5875 for q = 0.75 and 0.45 for q = 1. It scales
        // only the a terms, as the b terms fix the poles.
        const __m128 g = _mm_div_ps(_mm_mul_ps(target, _mm_sub_ps(_mm_sub_ps(one, b1), b2)),
                                    _mm_add_ps(_mm_add_ps(a0, a1), a2));

        // The aligned stores below need this 16-byte alignment; the caller's arrays are accessed
        // unaligned and need none.
        alignas(16) float lanes[5][4];
        _mm_store_ps(lanes[0], _mm_mul_ps(a0, g));
        _mm_store_ps(lanes[1], _mm_mul_ps(a1, g));
        _mm_store_ps(lanes[2], _mm_mul_ps(a2, g));
        _mm_store_ps(lanes[3], b1);
        _mm_store_ps(lanes[4], b2);
        for (int32_t j = 0; j < 4; ++j)
        {
            SectionCoefficients& s = sections[k + j];
            s.a0 = lanes[0][j];
            s.a1 = lanes[1][j];
            s.a2 = lanes[2][j];
            s.b1 = lanes[3][j];
            s.b2 = lanes[4][j];
        }
    }
    // At most three designs remain here; the angle comes back through the reference argument.
    for (; k < count; ++k)
        sections[k] = DesignTwoPoleLowpass(basis, cutoffs[k], resonances[k], angles[k]);
}
} // namespace

const LowpassDesignKernels lowpassDesignVectorKernels = {&VectorDesign, &SwitchesCannotRaise};

#else

const LowpassDesignKernels lowpassDesignVectorKernels = lowpassDesignPlainKernels;

#endif
