#pragma once

// The parts the single-channel kernels of one section share (the SSE2 one in
// SectionLoops_SSE2.cpp, the AVX one in SectionLoops_AVX.cpp): the block
// form's response vectors, the recursion of one four-frame step, and the
// histories and plain tail around the loop. Everything here has internal
// linkage, so each kernel's file keeps its own build of it (an AVX build must
// never stand in for the SSE2 one).

#include "engine/dsp/SectionLoops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

namespace singlesection
{

// The responses of the block form for the feedback b1, b2: h the impulse
// response (h0 = 1), g and e the responses to a unit y[n-1] and y[n-2], as
// the two-frame vectors the step multiplies by.
struct Responses
{
    __m128d step1, step2, step12;
    __m128d fromY1Low, fromY1High, fromY2Low, fromY2High;
};

static inline Responses ResponsesOf(const SectionCoefficients& c) noexcept
{
    const double b1 = c.b1, b2 = c.b2;
    const double h1 = b1, h2 = b1 * h1 + b2, h3 = b1 * h2 + b2 * h1;
    const double g0 = b1, g1 = b1 * g0 + b2, g2 = b1 * g1 + b2 * g0, g3 = b1 * g2 + b2 * g1;
    const double e0 = b2, e1 = b1 * e0, e2 = b1 * e1 + b2 * e0, e3 = b1 * e2 + b2 * e1;
    return {_mm_setr_pd(0.0, h1),  _mm_setr_pd(h2, h3), _mm_setr_pd(h1, h2), _mm_setr_pd(g0, g1),
            _mm_setr_pd(g2, g3),   _mm_setr_pd(e0, e1), _mm_setr_pd(e2, e3)};
}

// The inputs one and two frames before each of the step's four frames
// x[n..n+3], from the previous step's frames: x[n-1..n+2] and x[n-2..n+1].
static inline void Delayed(__m128 previous, __m128 x, __m128& xm1, __m128& xm2) noexcept
{
    const __m128 spread = _mm_shuffle_ps(previous, x, _MM_SHUFFLE(0, 0, 3, 3));
    xm1 = _mm_shuffle_ps(spread, x, _MM_SHUFFLE(2, 1, 2, 0));
    xm2 = _mm_shuffle_ps(previous, x, _MM_SHUFFLE(1, 0, 3, 2));
}

// One step's outputs from its weights w[n..n+1] (wLow) and w[n+2..n+3]
// (wHigh): returns y[n], y[n+1] and moves `y` (y[n-2], y[n-1]) on to
// y[n+2], y[n+3].
static inline __m128d Step(const Responses& r, __m128d wLow, __m128d wHigh, __m128d& y) noexcept
{
    const __m128d w0 = _mm_unpacklo_pd(wLow, wLow);
    const __m128d w1 = _mm_unpackhi_pd(wLow, wLow);
    const __m128d w2 = _mm_unpacklo_pd(wHigh, wHigh);
    const __m128d forwardLow = _mm_add_pd(wLow, _mm_mul_pd(w0, r.step1));
    const __m128d forwardHigh = _mm_add_pd(_mm_add_pd(wHigh, _mm_mul_pd(w2, r.step1)),
                                           _mm_add_pd(_mm_mul_pd(w0, r.step2), _mm_mul_pd(w1, r.step12)));
    const __m128d p1 = _mm_unpackhi_pd(y, y);
    const __m128d p2 = _mm_unpacklo_pd(y, y);
    const __m128d low = _mm_add_pd(forwardLow, _mm_add_pd(_mm_mul_pd(p1, r.fromY1Low), _mm_mul_pd(p2, r.fromY2Low)));
    y = _mm_add_pd(forwardHigh, _mm_add_pd(_mm_mul_pd(p1, r.fromY1High), _mm_mul_pd(p2, r.fromY2High)));
    return low;
}

// The channel a kernel runs: its histories, input and output.
struct Channel
{
    float* xHistory;
    float* yHistory;
    const float* in;
    float* out;
};

static inline Channel ChannelOf(const SectionJob& job, int32_t channel) noexcept
{
    const SectionSlot& slot = job.sections[0];
    float* record = slot.history + static_cast<size_t>(channel) * slot.stride;
    return {record + slot.xOffset, record + slot.yOffset, job.inputs[channel] + job.offset,
            job.outputs[channel] + job.offset};
}

// Lanes 2 and 3 of the first are x[n-2] and x[n-1]; lanes 0 and 1 of the
// second y[n-2] and y[n-1].
static inline __m128 InputHistory(const Channel& ch) noexcept
{
    return _mm_setr_ps(0.0f, 0.0f, ch.xHistory[1], ch.xHistory[0]);
}

static inline __m128d OutputHistory(const Channel& ch) noexcept
{
    return _mm_setr_pd(ch.yHistory[1], ch.yHistory[0]);
}

// Stores the histories after `done` frames and runs the frames past the
// last whole step through the plain path.
static inline void Finish(const SectionJob& job, int32_t channel, const Channel& ch, __m128 previous, __m128d y,
                          int32_t done) noexcept
{
    alignas(16) float inputs[4];
    _mm_store_ps(inputs, previous);
    ch.xHistory[0] = inputs[3];
    ch.xHistory[1] = inputs[2];
    ch.yHistory[0] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
    ch.yHistory[1] = static_cast<float>(_mm_cvtsd_f64(y));
    if (done < job.count)
    {
        SectionJob rest = job;
        rest.offset = job.offset + done;
        rest.count = job.count - done;
        RunSectionChannelPlain(SectionArrangement::ONE, rest, channel);
    }
}

} // namespace singlesection

#endif
