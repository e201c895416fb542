#pragma once

// The pair kernel of the section loops: two channels of a plain chain of
// sections (no knee, no level), one channel per lane of a double vector.
// Each lane repeats the plain path's operations in its order (the sums from
// left to right, the histories rounded to float where they are kept), so
// the result equals the plain path's bit for bit: the chain's recursion
// waits on a rounding at every section, so running two channels side by
// side halves its cost without a change of arithmetic. The vector units
// differ only in how a section forms its sum, given as `Sum` (a0 v + a1 x1
// + a2 x2 + b1 y1 + b2 y2, left to right); each unit's source instantiates
// the kernel with a sum of its own, in an unnamed namespace.
#include "engine/dsp/SectionLoops.h"
#include "engine/dsp/SectionLoopsScalar.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace sectionpair
{

template <SectionArrangement A, class Sum> void KernelExactPair(const SectionJob& job, int32_t first) noexcept
{
    constexpr sectionscalar::ArrangementTraits traits = sectionscalar::TraitsOf(A);
    static_assert(traits.kneeAt < 0 && !traits.parallel && !traits.levelled, "a plain chain");
    constexpr int32_t N = traits.sections;
    __m128d a0[N], a1[N], a2[N], b1[N], b2[N];
    __m128d x1[N], x2[N], y1[N], y2[N];
    for (int32_t s = 0; s < N; ++s)
    {
        const SectionSlot& slot = job.sections[s];
        a0[s] = _mm_set1_pd(slot.coefficients->a0);
        a1[s] = _mm_set1_pd(slot.coefficients->a1);
        a2[s] = _mm_set1_pd(slot.coefficients->a2);
        b1[s] = _mm_set1_pd(slot.coefficients->b1);
        b2[s] = _mm_set1_pd(slot.coefficients->b2);
        const float* r0 = slot.history + static_cast<size_t>(first) * slot.stride;
        const float* r1 = r0 + slot.stride;
        x1[s] = _mm_setr_pd(r0[slot.xOffset], r1[slot.xOffset]);
        x2[s] = _mm_setr_pd(r0[slot.xOffset + 1], r1[slot.xOffset + 1]);
        y1[s] = _mm_setr_pd(r0[slot.yOffset], r1[slot.yOffset]);
        y2[s] = _mm_setr_pd(r0[slot.yOffset + 1], r1[slot.yOffset + 1]);
    }
    const float* in0 = job.inputs[first] + job.offset;
    const float* in1 = job.inputs[first + 1] + job.offset;
    float* out0 = job.outputs[first] + job.offset;
    float* out1 = job.outputs[first + 1] + job.offset;
    const __m128d offset = _mm_set1_pd(static_cast<double>(sectionscalar::DENORMAL_OFFSET));
    auto rounded = [](__m128d v) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };

    for (int32_t i = 0; i < job.count; ++i)
    {
        __m128d v = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in0 + i), _mm_load_ss(in1 + i)));
        // The section's input rounded to float, as its history keeps it: the
        // first input is a float already, a later one the history just kept
        // of the section before.
        __m128d roundedV = v;
        for (int32_t s = 0; s < N; ++s)
        {
            __m128d y = Sum::Of(a0[s], v, a1[s], x1[s], a2[s], x2[s], b1[s], y1[s], b2[s], y2[s]);
            y = _mm_add_pd(y, offset);
            x2[s] = x1[s];
            x1[s] = roundedV;
            y2[s] = y1[s];
            y1[s] = rounded(y);
            roundedV = y1[s];
            v = y;
        }
        if (!job.replace)
            v = _mm_add_pd(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(out0 + i), _mm_load_ss(out1 + i))), v);
        const __m128 result = _mm_cvtpd_ps(v);
        _mm_store_ss(out0 + i, result);
        _mm_store_ss(out1 + i, _mm_shuffle_ps(result, result, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    for (int32_t s = 0; s < N; ++s)
    {
        const SectionSlot& slot = job.sections[s];
        float* r0 = slot.history + static_cast<size_t>(first) * slot.stride;
        float* r1 = r0 + slot.stride;
        alignas(16) double h[4][2];
        _mm_store_pd(h[0], x1[s]);
        _mm_store_pd(h[1], x2[s]);
        _mm_store_pd(h[2], y1[s]);
        _mm_store_pd(h[3], y2[s]);
        r0[slot.xOffset] = static_cast<float>(h[0][0]);
        r1[slot.xOffset] = static_cast<float>(h[0][1]);
        r0[slot.xOffset + 1] = static_cast<float>(h[1][0]);
        r1[slot.xOffset + 1] = static_cast<float>(h[1][1]);
        r0[slot.yOffset] = static_cast<float>(h[2][0]);
        r1[slot.yOffset] = static_cast<float>(h[2][1]);
        r0[slot.yOffset + 1] = static_cast<float>(h[3][0]);
        r1[slot.yOffset + 1] = static_cast<float>(h[3][1]);
    }
}

// The lanes of a job two by two through KernelExactPair; a channel without
// a partner, or without buffers, runs plain.
template <SectionArrangement A, class Sum>
void KernelExactPairs(const SectionJob& job, int32_t first, int32_t lanes) noexcept
{
    auto present = [&](int32_t ch) noexcept { return job.inputs[ch] != nullptr && job.outputs[ch] != nullptr; };
    int32_t l = 0;
    for (; l + 2 <= lanes; l += 2)
    {
        const int32_t ch = first + l;
        if (present(ch) && present(ch + 1))
            KernelExactPair<A, Sum>(job, ch);
        else
            for (int32_t c = ch; c < ch + 2; ++c)
                if (present(c))
                    RunSectionChannelPlain(A, job, c);
    }
    for (; l < lanes; ++l)
        if (present(first + l))
            RunSectionChannelPlain(A, job, first + l);
}

} // namespace sectionpair
