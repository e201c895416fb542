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

// The wrap between two passes of a repeating loop (LoopPasses, Resamplers.h)
// after a pass that stopped at its limit with outputs still wanted: false,
// changing nothing, when no wrap is left. The next pass's position is the
// fraction (exact) on 1, as the memory loop carries it between segments.
inline bool WrapLoopPass(LoopPasses& passes) noexcept
{
    if (passes.wrapsLeft <= 0)
        return false;
    const int32_t whole = PositionFloor(passes.position);
    const int64_t end = static_cast<int64_t>(passes.start) + whole - 1;
    const int64_t loopEnd = static_cast<int64_t>(passes.loopStart) + passes.loopLength;
    int64_t wraps = 1;
    if (end > loopEnd)
        wraps += (end - loopEnd) / passes.loopLength;
    passes.start = static_cast<int32_t>(end - wraps * passes.loopLength);
    passes.position = passes.position - static_cast<float>(whole) + 1.0f;
    --passes.wrapsLeft;
    return true;
}

// The limit of a pass of `passes` (LoopPasses): the loop's end, from the
// pass's start.
inline int32_t LoopPassLimit(const LoopPasses& passes) noexcept
{
    return passes.loopStart + passes.loopLength - passes.start + 1;
}

// The Lagrange cubic through x(i-2), x(i-1), x(i), x(i+1) at fraction t of the
// way from x(i-1) to x(i). The factored order keeps the multiplications to
// nine and matches the vector bodies' single-precision evaluation.
//
// scale, a power of two, multiplies the result: it rides on the two final
// weights, and since scaling by a power of two commutes with every rounding
// of the evaluation (no term comes near the subnormal range), the nodes may
// be a format's raw integers and the result is bit for bit that of the
// nodes already scaled.
inline float CubicPoint(double xm2, double xm1, double x0, double xp1, float t, double scale = 1.0) noexcept
{
    const double SIXTH = static_cast<double>(1.0f / 6.0f) * scale;
    const double HALF = 0.5 * scale;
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
    return static_cast<float>((c - d * u) * SIXTH + (a - b) * u * HALF);
}

// The same cubic in single precision, as the block readers evaluate it on
// every path, each operation rounded to float. The weights pair up: the
// outer nodes' weights share t(t-1)/6 and the inner nodes' (t+1)(t-2)/2, so
//   y = t(t-1)/6 · (x(i+1)(t+1) - x(i-2)(t-2))
//     + (t+1)(t-2)/2 · (x(i-1)(t-1) - x(i) t),
// sixteen operations in a tree five deep (the factored double form above
// takes twenty in a chain of eight; the vector batches are bound by how
// many of their operations wait at once). The power-of-two scale rides on
// the two shared factors (exact, so the nodes may be a format's raw
// integers); at t = 0 the result is x(i-1) times the scale exactly. The
// vector bodies' lanes (CubicOfNodes, Resample_AVX2.cpp) run these
// operations in this order, so an output has the same bits whichever path
// or lane makes it. Against the double evaluation above the result lies
// within six roundings (2^-24) of the largest node's magnitude
// (CubicReaders.SinglePrecisionCubicStaysWithinAFewRoundingsOfTheDoubleOne).
inline float CubicPointSingle(float xm2, float xm1, float x0, float xp1, float t, float scale = 1.0f) noexcept
{
    const float up = t + 1.0f;
    const float down = t - 1.0f;
    const float down2 = t - 2.0f;
    const float outer = (t * down) * ((1.0f / 6.0f) * scale);
    const float inner = (up * down2) * (0.5f * scale);
    const float ends = xp1 * up - xm2 * down2;
    const float middle = xm1 * down - x0 * t;
    return outer * ends + inner * middle;
}

// The lanes' offsets of one batch of eight outputs from the batch's first
// position, for steps d[0..7], and the advance of the whole batch: the
// prefix sums in the order the vector bodies form them (within each half of
// four, then the low half's total carried into the high half), so that
// base + before[k] is each lane's position bit for bit.
inline void BatchOffsets(const float* d, float* before, float& advance) noexcept
{
    // The zeros the vector shifts bring in are added too (they only ever
    // turn a -0 into +0).
    const float s01 = d[1] + d[0];
    const float s23 = d[3] + d[2];
    const float s45 = d[5] + d[4];
    const float s67 = d[7] + d[6];
    const float low = s23 + s01;
    before[0] = 0.0f;
    before[1] = d[0] + 0.0f;
    before[2] = s01 + 0.0f;
    before[3] = ((d[2] + d[1]) + (d[0] + 0.0f)) + 0.0f;
    before[4] = low;
    before[5] = (d[4] + 0.0f) + low;
    before[6] = (s45 + 0.0f) + low;
    before[7] = ((d[6] + d[5]) + (d[4] + 0.0f)) + low;
    advance = (s67 + s45) + low;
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
