#pragma once

// The kernel of two channels of one section (SectionLoops.h), shared by the
// SSE2 file's four-lane entry and the AVX build of it (SectionLoops_AVX.cpp).
// Everything here has internal linkage, so each file keeps its own build of
// it (an AVX build must never stand in for the SSE2 one); both give the same
// bytes, as no file it is built in fuses multiplies and adds.

#include "engine/dsp/SectionLoops.h"
#include "engine/dsp/SectionLoopsScalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

namespace onesectionpair
{

// Two channels of one section (the stereo tone filter of a send effect):
// the four-lane kernel's operations on each value, in its order, with no
// lanes computed for nothing and no 4 x 4 transposes. A vector holds two
// frames of both channels (channel 0 and 1 of frame n, then of frame n + 1),
// which two loads and one unpack give. All terms but the feedback of y[n-1]
// are known for both frames of a pair before the pair starts (y[n-2] of the
// second frame is y[n-1] of the first), so they are formed on the whole
// vector; the two feedback steps then run on its halves. Both channels must
// have buffers.
static inline void Kernel(const SectionJob& job, int32_t first) noexcept
{
    const SectionSlot& slot = job.sections[0];
    const SectionCoefficients& c = *slot.coefficients;
    const float* in0 = job.inputs[first] + job.offset;
    const float* in1 = job.inputs[first + 1] + job.offset;
    float* out0 = job.outputs[first] + job.offset;
    float* out1 = job.outputs[first + 1] + job.offset;
    float* record0 = slot.history + static_cast<size_t>(first) * slot.stride;
    float* record1 = record0 + slot.stride;
    float* x0 = record0 + slot.xOffset;
    float* x1 = record1 + slot.xOffset;
    float* y0 = record0 + slot.yOffset;
    float* y1 = record1 + slot.yOffset;

    const __m128 a0 = _mm_set1_ps(c.a0), a1 = _mm_set1_ps(c.a1), a2 = _mm_set1_ps(c.a2);
    const __m128 b1 = _mm_set1_ps(c.b1), b2 = _mm_set1_ps(c.b2);
    const __m128 offset = _mm_set1_ps(sectionscalar::DENORMAL_OFFSET);
    // The two frames before the next: x[n-2], x[n-1] (and y) of both channels.
    __m128 xBefore = _mm_setr_ps(x0[1], x1[1], x0[0], x1[0]);
    __m128 yBefore = _mm_setr_ps(y0[1], y1[1], y0[0], y1[0]);

    // The terms of a frame that do not wait for its y[n-1], as the
    // four-lane kernel groups them: (a0 x + a1 x1) + (a2 x2 + b2 y2), then
    // the offset.
    auto rest = [&](__m128 x, __m128 xm1, __m128 xm2, __m128 ym2) noexcept
    {
        const __m128 forward = _mm_add_ps(_mm_mul_ps(a0, x), _mm_mul_ps(a1, xm1));
        const __m128 older = _mm_add_ps(_mm_mul_ps(a2, xm2), _mm_mul_ps(b2, ym2));
        return _mm_add_ps(_mm_add_ps(forward, older), offset);
    };
    // Frames n and n + 1 of both channels; returns their outputs.
    auto pair = [&](__m128 x) noexcept
    {
        const __m128 xm1 = _mm_shuffle_ps(xBefore, x, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 r = rest(x, xm1, xBefore, yBefore);
        const __m128 firstFrame = _mm_add_ps(r, _mm_mul_ps(b1, _mm_movehl_ps(yBefore, yBefore)));
        const __m128 secondFrame = _mm_add_ps(r, _mm_mul_ps(b1, _mm_movelh_ps(firstFrame, firstFrame)));
        xBefore = x;
        yBefore = _mm_shuffle_ps(firstFrame, secondFrame, _MM_SHUFFLE(3, 2, 1, 0));
        return yBefore;
    };

    const int32_t tiles = job.count & ~3;
    int32_t i = 0;
    for (; i < tiles; i += 4)
    {
        const __m128 l0 = _mm_loadu_ps(in0 + i);
        const __m128 l1 = _mm_loadu_ps(in1 + i);
        const __m128 early = pair(_mm_unpacklo_ps(l0, l1));
        const __m128 late = pair(_mm_unpackhi_ps(l0, l1));
        __m128 r0 = _mm_shuffle_ps(early, late, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 r1 = _mm_shuffle_ps(early, late, _MM_SHUFFLE(3, 1, 3, 1));
        if (!job.replace)
        {
            r0 = _mm_add_ps(_mm_loadu_ps(out0 + i), r0);
            r1 = _mm_add_ps(_mm_loadu_ps(out1 + i), r1);
        }
        _mm_storeu_ps(out0 + i, r0);
        _mm_storeu_ps(out1 + i, r1);
    }
    // Frames past the last whole tile one at a time, in the low half.
    for (; i < job.count; ++i)
    {
        const __m128 x = _mm_setr_ps(in0[i], in1[i], 0.0f, 0.0f);
        const __m128 r = rest(x, _mm_movehl_ps(xBefore, xBefore), xBefore, yBefore);
        const __m128 y = _mm_add_ps(r, _mm_mul_ps(b1, _mm_movehl_ps(yBefore, yBefore)));
        xBefore = _mm_shuffle_ps(xBefore, x, _MM_SHUFFLE(1, 0, 3, 2));
        yBefore = _mm_shuffle_ps(yBefore, y, _MM_SHUFFLE(1, 0, 3, 2));
        const float v0 = _mm_cvtss_f32(y);
        const float v1 = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        out0[i] = job.replace ? v0 : out0[i] + v0;
        out1[i] = job.replace ? v1 : out1[i] + v1;
    }

    alignas(16) float h[2][4];
    _mm_store_ps(h[0], xBefore);
    _mm_store_ps(h[1], yBefore);
    x0[0] = h[0][2];
    x0[1] = h[0][0];
    x1[0] = h[0][3];
    x1[1] = h[0][1];
    y0[0] = h[1][2];
    y0[1] = h[1][0];
    y1[0] = h[1][3];
    y1[1] = h[1][1];
}

} // namespace onesectionpair

#endif
