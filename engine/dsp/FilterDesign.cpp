/*
 * Computes filter poles, turns them into second-order sections, expands sections into one
 * numerator and denominator, and evaluates the magnitude of that ratio over ten octaves. The
 * output of one stage is the input of the next: sections go through the series or the parallel
 * expansion, and the resulting b and a arrays go to the response together with their degree.
 * Nothing is kept between calls, and results go into storage the caller provides. The functions
 * that can refuse do so before they write.
 */
#include "engine/dsp/FilterDesign.h"

#include <cmath>
#include <complex>

namespace
{
// With s = (2 / T)(1 - z^-1) / (1 + z^-1), this T sends the analog corner of 1 rad/s to exactly 1
// radian per sample, because (2 / T) tan(1/2) = 1.
constexpr double BILINEAR_T = 1.092604979687581;   // 2 tan(1/2)
constexpr double BILINEAR_T2 = 1.1937856416380994; // its square
constexpr double PI = 3.141592653589793;
// 2^-14.4285: the grid frequency in Hz times this times pi is the angle at 44.1 kHz.
constexpr double GRID_HZ_TO_ANGLE = 4.535119211723932e-05;
} // namespace

bool ChebyshevPolePair(int32_t pair, int32_t poles, float ripplePercent,
                       SectionCoefficients& section) noexcept
{
    if (poles < 1 || pair < 0 || pair >= (poles + 1) / 2)
        return false;
    const double inversePoles = 1.0 / poles;
    const double h = 1.5707963267948966 * inversePoles;
    // For 4 poles h is 22.5 degrees, so pair 0 lies 22.5 and pair 1 lies 67.5 degrees from the
    // negative real axis.
    const double angle = (h + h) * pair + h;
    double rp = -std::cos(angle);
    double ip = std::sin(angle);
    if (ripplePercent > 0.0001f)
    {
        // The poles move from the circle onto an ellipse. The ellipse exists
        // only while e >= 1, that is below a ripple of about 29.3 %.
        if (!(ripplePercent < 100.0f))
            return false;
        const float ratio = 100.0f / (100.0f - ripplePercent);
        const float es = std::sqrt(ratio * ratio - 1.0f);
        const float e = 1.0f / es;
        const double ed = e;
        if (!(ed * ed - 1.0 >= 0.0))
            return false;
        // vx is asinh(e) / poles and kx ends up as cosh(acosh(e) / poles). The sinh and cosh of vx
        // stretch the two axes of the ellipse, and dividing by kx rescales both.
        const double vx = inversePoles * std::log(ed + std::sqrt(ed * ed + 1.0));
        double kx = inversePoles * std::log(ed + std::sqrt(ed * ed - 1.0));
        kx = (std::exp(kx) + std::exp(-kx)) * 0.5;
        rp = rp * std::sinh(vx) / kx;
        ip = ip * std::cosh(vx) / kx;
    }
    const double m = rp * rp + ip * ip;
    // Substituting the bilinear s into 1 / (s^2 - 2 rp s + m) and clearing fractions gives these
    // terms; d scales the constant term of the denominator to 1. The gain at DC works out as 1 /
    // m, which is 1 for Butterworth, where m = 1.
    const double d = 1.0 / (m * BILINEAR_T2 + 4.0 * rp * (-BILINEAR_T) + 4.0);
    const double x0 = BILINEAR_T2 * d;
    section.a1 = static_cast<float>(2.0 * x0);
    section.a2 = static_cast<float>(x0);
    section.a0 = static_cast<float>(x0);
    section.b1 = static_cast<float>(((m + m) * (-BILINEAR_T2) + 8.0) * d);
    section.b2 = static_cast<float>((4.0 * rp * (-BILINEAR_T) - 4.0 - BILINEAR_T2 * m) * d);
    return true;
}

void SetOnePolePrototype(float* prototype) noexcept
{
    // Equal numerator terms place the zero at z = -1, so the response is nil at Nyquist. The
    // caller provides room for three floats.
    prototype[0] = 0.2618715167045593f;
    prototype[1] = 0.2618715167045593f;
    prototype[2] = 0.29340800642967224f;
}

bool CascadeToPolynomials(const SectionCoefficients* sections, int32_t poles, double* b, double* a) noexcept
{
    if (poles < 0 || poles > MAX_CASCADE_POLES)
        return false;
    // Index k + 2 holds the coefficient of z^-k; two leading zeros let the
    // recursion read k - 1 and k - 2 without a test.
    double num[MAX_CASCADE_POLES + 3] = {};
    double den[MAX_CASCADE_POLES + 3] = {};
    num[2] = 1.0;
    den[2] = 1.0;
    for (int32_t s = 0; s < poles / 2; ++s)
    {
        const SectionCoefficients& c = sections[s];
        double tn[MAX_CASCADE_POLES + 3];
        double td[MAX_CASCADE_POLES + 3];
        // The update needs the previous product at i - 1 and i - 2; multiplying in place would
        // read values already replaced in the same pass.
        for (int32_t i = 0; i < MAX_CASCADE_POLES + 3; ++i)
        {
            tn[i] = num[i];
            td[i] = den[i];
        }
        for (int32_t i = 2; i < MAX_CASCADE_POLES + 3; ++i)
        {
            num[i] = double(c.a0) * tn[i] + double(c.a1) * tn[i - 1] + double(c.a2) * tn[i - 2];
            den[i] = td[i] - double(c.b1) * td[i - 1] - double(c.b2) * td[i - 2];
        }
    }
    // The denominator was built as 1 - b1 z^-1 - b2 z^-2, so its sign flips back to the feedback
    // convention here. With 5 poles only two sections were multiplied, and b[5] and a[5] come out
    // as zero.
    for (int32_t k = 0; k <= poles; ++k)
    {
        b[k] = num[k + 2];
        a[k] = -den[k + 2];
    }
    return true;
}

void ParallelSectionsToPolynomials(const SectionCoefficients* sections, double* b, double* a) noexcept
{
    const double s1 = sections[0].a1, s2 = sections[0].a2, p1 = sections[0].b1, p2 = sections[0].b2,
                 s0 = sections[0].a0;
    const double t1 = sections[1].a1, t2 = sections[1].a2, q1 = sections[1].b1, q2 = sections[1].b2,
                 t0 = sections[1].a0;
    // Each numerator is multiplied by the other section's denominator and the two are summed. At
    // z^-1 the true coefficient is s1 - s0 q1 + t1 - t0 p1, and b[1] is its negative.
    b[0] = -(s0 + t0);
    b[1] = t0 * p1 - t1 + s0 * q1 - s1;
    b[2] = s0 * q2 - s2 + t1 * p1 + s1 * q1 + t0 * p2 - t2;
    b[3] = t1 * p2 + t2 * p1 + s1 * q2 + s2 * q1;
    b[4] = t2 * p2 + s2 * q2;
    a[0] = -1.0;
    a[1] = p1 + q1;
    a[2] = p2 - p1 * q1 + q2;
    a[3] = -p2 * q1 - p1 * q2;
    a[4] = -p2 * q2;
}

bool ComputeMagnitudeResponse(const double* b, const double* a, int32_t order, double* out, int32_t count,
                              float scale, bool overwrite) noexcept
{
    if (order < 0 || order > MAX_RESPONSE_ORDER)
        return false;
    if (count < 1)
        return true;
    // Coefficients reversed, so that Horner's rule in e^jw from the top
    // gives z^order times the polynomials in z^-1; the powers cancel in the
    // ratio.
    std::complex<double> numerator[MAX_RESPONSE_ORDER + 1];
    std::complex<double> denominator[MAX_RESPONSE_ORDER + 1];
    for (int32_t i = 0; i <= order; ++i)
    {
        numerator[i] = b[order - i];
        denominator[i] = -a[order - i];
    }
    denominator[order] = 1.0;
    const double step = 1.0 / count;
    for (int32_t k = 0; k < count; ++k)
    {
        // With count = 10 each point is one octave on: k = 0 gives w = pi / 1024 and k = 9 gives
        // pi / 2. Nyquist itself is not reached, since k stops at count - 1.
        const double f = std::pow(2.0, k * step * 10.0 + RESPONSE_GRID_LOG2_START);
        const double w = f * GRID_HZ_TO_ANGLE * PI;
        const std::complex<double> rotor(std::cos(w), std::sin(w));
        std::complex<double> p = 0.0;
        std::complex<double> q = 0.0;
        for (int32_t i = order; i >= 0; --i)
        {
            p = p * rotor + numerator[i];
            q = q * rotor + denominator[i];
        }
        const double magnitude = std::abs(p / q);
        const double value = static_cast<double>(scale) * magnitude;
        // Adding reads out[k], so the caller must have filled the array before a call with
        // overwrite false.
        out[k] = overwrite ? value : out[k] + value;
    }
    return true;
}
