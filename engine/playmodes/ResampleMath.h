#pragma once

// Arithmetic shared by the scalar readers: the integer part of a position, the
// cubic evaluation and the kernel tap sum. Included by the plain translation
// units only; the vector bodies keep their own copies so that no inline code
// compiled for AVX2 can stand in for these.

#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/SincTable.h"

#include <cstdint>

// Whole frames of a non-negative position, by truncation toward zero (the floor
// within the readers' position range).
inline int32_t PositionFloor(float p) noexcept
{
    return static_cast<int32_t>(p);
}

// The Lagrange cubic through x(i-2), x(i-1), x(i), x(i+1) at fraction t of the
// way from x(i-1) to x(i). The factored order keeps the multiplications to
// nine and matches the vector bodies' single-precision evaluation.
inline float CubicPoint(double xm2, double xm1, double x0, double xp1, float t) noexcept
{
    constexpr double SIXTH = static_cast<double>(1.0f / 6.0f);
    double u = static_cast<double>(t) + 1.0;
    double a = xm1 * u;
    double b = x0 * u;
    double c = xp1 * u;
    u -= 1.0;
    double d = xm2 * u;
    b *= u;
    c *= u;
    u -= 1.0;
    d *= u;
    a *= u;
    c *= u;
    u -= 1.0;
    return static_cast<float>((c - d * u) * SIXTH + (a - b) * u * 0.5);
}

// Weight sum of one output at integer part i and fraction t: backward taps are
// the elements i-1, i-2, ... at distances t, 1+t, ...; forward taps i, i+1, ...
// at distances 1-t, 2-t, .... A tap at distance d uses table position
// q = 1 + d·S (evaluated as q0 + m·S in single precision, as the vector bodies
// do) and weight values[j-1] + (q-j)·deltas[j-1] with j = floor(q); it has a
// weight while j <= halfLength. Only elements in [lower, upper) count; fetch(k)
// decodes element k. The sum is formed in double precision, unscaled.
template <class Fetch>
double KernelSum(const Fetch& fetch, int32_t i, float t, const KernelChoice& choice, int32_t lower,
                 int32_t upper) noexcept
{
    const SincTable& table = *choice.table;
    const float s = choice.step;
    const int32_t last = table.halfLength;
    double sum = 0.0;

    float ts = t * s;
    const float back = 1.0f + ts;
    for (int32_t m = 0; m < KERNEL_MAX_TAPS_PER_SIDE; ++m)
    {
        float ms = static_cast<float>(m) * s;
        float q = back + ms;
        int32_t j = static_cast<int32_t>(q);
        int32_t k = i - 1 - m;
        if (j > last || k < lower)
            break;
        if (k < upper)
            sum +=
                (static_cast<double>(q - static_cast<float>(j)) * table.deltas[j - 1] + table.values[j - 1]) *
                fetch(k);
    }

    float fs = (1.0f - t) * s;
    const float fwd = 1.0f + fs;
    for (int32_t m = 0; m < KERNEL_MAX_TAPS_PER_SIDE; ++m)
    {
        float ms = static_cast<float>(m) * s;
        float q = fwd + ms;
        int32_t j = static_cast<int32_t>(q);
        int32_t k = i + m;
        if (j > last || k >= upper)
            break;
        if (k >= lower)
            sum +=
                (static_cast<double>(q - static_cast<float>(j)) * table.deltas[j - 1] + table.values[j - 1]) *
                fetch(k);
    }
    return sum;
}
