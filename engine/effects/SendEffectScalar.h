#pragma once

// The plain bodies of the send-effect kernels (SendEffectKernels.h) and the
// per-frame steps the vector bodies share with them.

#include "engine/dsp/SineLfo.h"
#include "engine/effects/SendEffectKernels.h"

#include <cmath>
#include <cstdint>

namespace sendfx
{

inline constexpr int32_t MODULATED_RING_FRAMES = 4096;
inline constexpr int32_t MODULATED_RING_MASK = MODULATED_RING_FRAMES - 1;
inline constexpr int32_t REVERB_RING_FRAMES = 8192;
inline constexpr int32_t REVERB_RING_MASK = REVERB_RING_FRAMES - 1;
// Added to recirculating states so they never decay into denormals.
inline constexpr float STATE_OFFSET = 1e-28f;
// The chorus taps' smoothing coefficient.
inline constexpr float CHORUS_SMOOTHING = 0.95f;
inline constexpr float LAGRANGE_HALF = 0.5f;
inline constexpr float LAGRANGE_SIXTH = 0.16666667f;

// The cubic through x[n-2] .. x[n+1] at the fraction f after x[n-1], from
// the four points and f (x[j] of a point j).
inline float Lagrange(float xm2, float xm1, float x0, float xp1, float f) noexcept
{
    const float a = f + 1.0f;
    const float b = a - 1.0f;
    const float c = b - 1.0f;
    const float d = c - 1.0f;
    return d * (xm1 * a * c - x0 * a * b) * LAGRANGE_HALF + (xp1 * a * b * c - xm2 * b * c * d) * LAGRANGE_SIXTH;
}

// The 4-point Lagrange read of a 4096-frame ring at a positive position r:
// n = trunc (r), f = r - n, the cubic through x[n-2] .. x[n+1] taken at f
// after x[n-1] (f = 0 gives x[n-1]).
inline float LagrangeRead(const float* ring, float r) noexcept
{
    const auto n = static_cast<int32_t>(r);
    const float f = r - static_cast<float>(n);
    constexpr int32_t m = MODULATED_RING_MASK;
    return Lagrange(ring[(n - 2) & m], ring[(n - 1) & m], ring[n & m], ring[(n + 1) & m], f);
}

// One oscillator step of an LFO: s -= k c, then c += k s.
inline float StepLfo(float& s, float& c, float k) noexcept
{
    s = s - k * c;
    c = c + k * s;
    return s;
}

// The read position of a tap in frame i: base + i + depth x s, rounded to
// float.
inline float TapPosition(float base, int32_t i, double depth, float s) noexcept
{
    return static_cast<float>(static_cast<double>(base) + static_cast<double>(i) + depth * static_cast<double>(s));
}

inline float Smooth(float state, float y) noexcept
{
    return STATE_OFFSET + state + (y - state) * CHORUS_SMOOTHING;
}

// One channel of a chorus pass, frame by frame.
inline void ChorusChannelPlain(ChorusPass& p, int32_t channel) noexcept
{
    SineLfo& first = *p.lfos[channel][0];
    SineLfo& second = *p.lfos[channel][1];
    float s1 = first.sine, c1 = first.cosine;
    float s2 = second.sine, c2 = second.cosine;
    float m1 = *p.smoothers[channel][0], m2 = *p.smoothers[channel][1];
    const float* input = p.inputs[channel];
    float* output = p.outputs[channel];
    float* ring = p.rings[channel];
    int32_t w = p.writePosition;
    for (int32_t i = 0; i < p.frames; ++i)
    {
        ring[w] = input[i];
        StepLfo(s1, c1, first.rotation);
        m1 = Smooth(m1, LagrangeRead(ring, TapPosition(p.base[0], i, p.depth, s1)));
        StepLfo(s2, c2, second.rotation);
        m2 = Smooth(m2, LagrangeRead(ring, TapPosition(p.base[1], i, p.depth, s2)));
        output[i] = m1 + m2;
        w = (w + 1) & MODULATED_RING_MASK;
    }
    first.sine = s1;
    first.cosine = c1;
    second.sine = s2;
    second.cosine = c2;
    *p.smoothers[channel][0] = m1;
    *p.smoothers[channel][1] = m2;
}

// The reference: each channel in turn.
inline void ChorusPlain(ChorusPass& p) noexcept
{
    for (int32_t c = 0; c < p.channels; ++c)
        ChorusChannelPlain(p, c);
}

// The comb sum in its fixed order: ((v0 + v4) + (v2 + v6)) + ((v1 + v5) +
// (v3 + v7)), the order of the four-lane reduction.
inline float CombTree(const float* v) noexcept
{
    return ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
}

// One frame i of the combs, reading the rings at r and writing each at its
// own position, which moves on by one: the frame's comb sum goes to output,
// |input| + the comb magnitudes to level.
inline void CombFrame(ReverbNetworkPass& p, int32_t i, int32_t r) noexcept
{
    constexpr int32_t m = REVERB_RING_MASK;
    const float weight = p.weight;
    const float keep = 1.0f - weight;
    const float x0 = p.input[i];
    float out[ReverbNetworkPass::COMBS];
    float magnitude[ReverbNetworkPass::COMBS];
    for (int32_t j = 0; j < ReverbNetworkPass::COMBS; ++j)
    {
        out[j] = p.combRings[j][r];
        magnitude[j] = std::fabs(out[j]);
        const float state = weight * out[j] + keep * p.states[j] + STATE_OFFSET;
        p.states[j] = state;
        int32_t& w = p.combWrites[j];
        p.combRings[j][w] = state * p.feedback + x0;
        w = (w + 1) & m;
    }
    p.output[i] = CombTree(out);
    p.level[i] = std::fabs(x0) + CombTree(magnitude);
}

// One frame of an all-pass stage: the ring returns b, the output is
// -gain x + b, and x + gain x output goes into the ring.
inline float AllpassStep(float x, float b, float gain, float* into) noexcept
{
    const float y = -gain * x + b;
    *into = x + gain * y;
    return y;
}

// Frame i of all-pass stage k on output[i], reading at r and writing at
// the stage's position, which moves on by one.
inline void AllpassFrame(ReverbNetworkPass& p, int32_t k, int32_t i, int32_t r) noexcept
{
    float* ring = p.allpassRings[k];
    int32_t& w = p.allpassWrites[k];
    const float b = ring[r];
    p.level[i] += std::fabs(b);
    p.output[i] = AllpassStep(p.output[i], b, p.allpassGain, &ring[w]);
    w = (w + 1) & REVERB_RING_MASK;
}

// The reference: the combs over the block, then each all-pass stage over it.
inline void ReverbNetworkPlain(ReverbNetworkPass& p) noexcept
{
    constexpr int32_t m = REVERB_RING_MASK;
    for (int32_t i = 0; i < p.frames; ++i)
        CombFrame(p, i, (p.readPosition + i) & m);
    for (int32_t k = 0; k < ReverbNetworkPass::ALLPASSES; ++k)
        for (int32_t i = 0; i < p.frames; ++i)
            AllpassFrame(p, k, i, (p.readPosition + i) & m);
}

} // namespace sendfx
