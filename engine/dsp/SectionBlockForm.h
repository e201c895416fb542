#pragma once

// The eight-frame block form of one second-order section, shared by its
// kernels (SectionBlocks_SSE2.cpp, SectionBlocks_AVX2.cpp).
//
// With the coefficients steady over eight frames, the outputs y[n..n+7] are
// a linear map of the inputs x[n-2..n+7] and the two outputs before them:
//   y[n+k] = sum(m <= k) f(k-m) x[n+m] + u1(k) x[n-1] + u2(k) x[n-2]
//            + o(k) + h(k+1) y[n-1] + b2 h(k) y[n-2]
// where h is the impulse response of the feedback (h0 = 1, h1 = b1,
// hk = b1 h(k-1) + b2 h(k-2)), f(m) = a0 h(m) + a1 h(m-1) + a2 h(m-2) the
// section's own impulse response, u1(k) = a1 h(k) + a2 h(k-1) and
// u2(k) = a2 h(k) the responses to the two older inputs, and o(k) the
// response to the denormal offset every frame adds (the offset times the
// sum of h(0..k)). In a step of eight frames only the carried outputs' two
// multiply-adds wait for the previous step; the inputs' part, most of the
// work, waits for nothing, where the frame-by-frame recursion waits a
// multiply and an add for every frame.
//
// Two shapes of it. The combined shape above (Design, the SSE2 kernel)
// weighs the inputs by f. The split shape (the AVX2 kernel) first forms
// every frame's numerator v[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] + offset,
// then runs the same step on v with the feedback alone:
//   y[n+k] = v[n+k] + sum(m < k) h(k-m) v[n+m] + h(k+1) y[n-1] + b2 h(k) y[n-2]
// Its weights are h and b2 h, which a modulated filter designs once per
// control step at a fraction of the combined shape's cost, and the
// numerators of a whole block form in one pass that waits for nothing.
//
// Precision: every weight and product is double precision, as the plain
// path computes (single-precision weights were tried: a high-pass or a
// cutoff near Nyquist cancels large terms, and their rounding showed at
// 1e-4 of the peak). Within a stretch the carried values stay in double,
// also through the frames past the last whole step; they are rounded to
// float histories at its end, as every path keeps them. That rounding sets
// the bound against the exact recursion: two paths whose doubles differ in
// the last bits can round a carried output to neighbouring floats, and a
// resonant section near Nyquist (poles near -1, hardly damped) rings that
// step of one float on for thousands of frames, so the paths part by up to
// some 1e-6 of the peak there; 1e-5 is the promise.
//
// Internal linkage: each kernel file keeps its own build.

#include "engine/dsp/SectionCoefficients.h"
#include "engine/dsp/SectionLoops.h"
#include "engine/dsp/SectionLoopsScalar.h"

namespace sectionblock
{

inline constexpr int32_t FRAMES = 8;

struct Form
{
    // Eight zeros, then f(0..7): the weights of x[n+m] in y[n..n+7] are
    // the eight values from index 8 - m.
    alignas(32) double response[2 * FRAMES];
    alignas(32) double fromX1[FRAMES];
    alignas(32) double fromX2[FRAMES];
    alignas(32) double offset[FRAMES];
    alignas(32) double fromY1[FRAMES];
    alignas(32) double fromY2[FRAMES];
};

static inline void Design(const SectionCoefficients& c, Form& form) noexcept
{
    const double a0 = c.a0, a1 = c.a1, a2 = c.a2, b1 = c.b1, b2 = c.b2;
    double h[FRAMES + 1];
    h[0] = 1.0;
    h[1] = b1;
    for (int32_t k = 2; k <= FRAMES; ++k)
        h[k] = b1 * h[k - 1] + b2 * h[k - 2];
    const double offset = static_cast<double>(sectionscalar::DENORMAL_OFFSET);
    double sum = 0.0;
    for (int32_t k = 0; k < FRAMES; ++k)
    {
        const double older = k >= 1 ? h[k - 1] : 0.0;
        const double oldest = k >= 2 ? h[k - 2] : 0.0;
        form.response[k] = 0.0;
        form.response[FRAMES + k] = a0 * h[k] + a1 * older + a2 * oldest;
        form.fromX1[k] = a1 * h[k] + a2 * older;
        form.fromX2[k] = a2 * h[k];
        sum += h[k];
        form.offset[k] = offset * sum;
        form.fromY1[k] = h[k + 1];
        form.fromY2[k] = b2 * h[k];
    }
}

// What a run hands from stretch to stretch: the last two inputs and
// outputs, as the histories keep them.
struct Carry
{
    float x1, x2, y1, y2;
};

static inline Carry FromHistories(const float* xHistory, const float* yHistory) noexcept
{
    return {xHistory[0], xHistory[1], yHistory[0], yHistory[1]};
}

static inline void ToHistories(const Carry& carry, float* xHistory, float* yHistory) noexcept
{
    xHistory[0] = carry.x1;
    xHistory[1] = carry.x2;
    yHistory[0] = carry.y1;
    yHistory[1] = carry.y2;
}

// Runs frames done .. count - 1 (those past the last whole step) by the
// recursion itself, in double precision from the values the steps carried
// (x1, x2 the last two inputs, y1, y2 the last two outputs), and answers
// what the stretch hands on.
static inline Carry Tail(const SectionCoefficients& c, const float* in, float* out, int32_t done, int32_t count,
                         bool replace, double x1, double x2, double y1, double y2) noexcept
{
    const double a0 = c.a0, a1 = c.a1, a2 = c.a2, b1 = c.b1, b2 = c.b2;
    const double offset = static_cast<double>(sectionscalar::DENORMAL_OFFSET);
    for (int32_t i = done; i < count; ++i)
    {
        const double x = in[i];
        const double y = a0 * x + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2 + offset;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        out[i] = static_cast<float>(replace ? y : static_cast<double>(out[i]) + y);
    }
    Carry carry;
    carry.x1 = static_cast<float>(x1);
    carry.x2 = static_cast<float>(x2);
    carry.y1 = static_cast<float>(y1);
    carry.y2 = static_cast<float>(y2);
    return carry;
}

} // namespace sectionblock
