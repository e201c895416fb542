#pragma once

// The plain path of the section loops (SectionLoops.h): one channel at a
// time, values passed from section to section in double precision and
// rounded to float only where they are stored as history. The arrangement is
// a template parameter of one loop; the wiring comes from ArrangementTraits.

#include "engine/base/MixKernelsScalar.h"
#include "engine/dsp/SectionLoops.h"

#include <cmath>
#include <cstdint>

namespace sectionscalar
{

// The wiring of an arrangement. kneeAt: -1 no knee, 0 on the input, s + 1
// after section s.
struct ArrangementTraits
{
    int32_t sections;
    int32_t kneeAt;
    bool parallel;
    bool levelled;
};

constexpr ArrangementTraits TraitsOf(SectionArrangement arrangement) noexcept
{
    switch (arrangement)
    {
    case SectionArrangement::ONE:
        return {1, -1, false, false};
    case SectionArrangement::KNEE_BETWEEN:
        return {2, 1, false, true};
    case SectionArrangement::KNEE_INPUT:
        return {2, 0, false, true};
    case SectionArrangement::SERIES:
        return {2, -1, false, true};
    case SectionArrangement::PARALLEL:
        return {2, -1, true, false};
    case SectionArrangement::SIX_POLE:
        return {3, 2, false, true};
    case SectionArrangement::CHAIN_2:
        return {2, -1, false, false};
    case SectionArrangement::CHAIN_3:
        return {3, -1, false, false};
    case SectionArrangement::COUNT:
        break;
    }
    return {1, -1, false, false};
}

// The denormal offset every section adds: the float nearest 1e-28.
inline constexpr float DENORMAL_OFFSET = 1e-28f;

// The soft knee in double: t = 2v rounded to float, c = t limited to +-2
// (2 with the sign of t also for infinities and not-a-number), result
// (c + (2v - c) f) / 2.
inline double Knee(double v, float factor) noexcept
{
    const double twice = v + v;
    const float t = static_cast<float>(twice);
    const float c = std::fabs(t) < 2.0f ? t : std::copysign(2.0f, t);
    return (static_cast<double>(c) + (twice - static_cast<double>(c)) * static_cast<double>(factor)) * 0.5;
}

template <SectionArrangement A>
QUAVERLY_SCALAR_FN void ProcessChannel(const SectionJob& job, int32_t channel) noexcept
{
    constexpr ArrangementTraits traits = TraitsOf(A);
    constexpr int32_t N = traits.sections;
    double a0[N], a1[N], a2[N], b1[N], b2[N];
    float x1[N], x2[N], y1[N], y2[N];
    float* xHistory[N];
    float* yHistory[N];
    for (int32_t s = 0; s < N; ++s)
    {
        const SectionSlot& slot = job.sections[s];
        a0[s] = slot.coefficients->a0;
        a1[s] = slot.coefficients->a1;
        a2[s] = slot.coefficients->a2;
        b1[s] = slot.coefficients->b1;
        b2[s] = slot.coefficients->b2;
        float* record = slot.history + static_cast<size_t>(channel) * slot.stride;
        xHistory[s] = record + slot.xOffset;
        yHistory[s] = record + slot.yOffset;
        x1[s] = xHistory[s][0];
        x2[s] = xHistory[s][1];
        y1[s] = yHistory[s][0];
        y2[s] = yHistory[s][1];
    }
    const float* in = job.inputs[channel] + job.offset;
    float* out = job.outputs[channel] + job.offset;
    const double level = job.outputLevel;
    const double offset = DENORMAL_OFFSET;

    QUAVERLY_SCALAR_LOOP
    for (int32_t i = 0; i < job.count; ++i)
    {
        const double x = in[i];
        double v = x;
        if constexpr (traits.kneeAt == 0)
            v = Knee(v, job.knee);
        double first = 0.0;
        for (int32_t s = 0; s < N; ++s)
        {
            const double input = traits.parallel ? x : v;
            double y = a0[s] * input + a1[s] * x1[s] + a2[s] * x2[s] + b1[s] * y1[s] + b2[s] * y2[s] + offset;
            x2[s] = x1[s];
            x1[s] = static_cast<float>(input);
            if (traits.kneeAt == s + 1)
                y = Knee(y, job.knee);
            y2[s] = y1[s];
            y1[s] = static_cast<float>(y);
            if (s == 0)
                first = y;
            v = y;
        }
        if constexpr (traits.parallel)
        {
            // The first section's output meets the previous output first.
            const double previous = job.replace ? 0.0 : static_cast<double>(out[i]);
            out[i] = static_cast<float>(job.replace ? first + v : (first + previous) + v);
        }
        else
        {
            const double r = traits.levelled ? v * level : v;
            out[i] = static_cast<float>(job.replace ? r : static_cast<double>(out[i]) + r);
        }
    }

    for (int32_t s = 0; s < N; ++s)
    {
        xHistory[s][0] = x1[s];
        xHistory[s][1] = x2[s];
        yHistory[s][0] = y1[s];
        yHistory[s][1] = y2[s];
    }
}

} // namespace sectionscalar
