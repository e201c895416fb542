/*
 * Computes gain reduction frame by frame for a limiter and three compressor models, and picks the
 * function table that callers run. The limiter and the lookahead model derive one gain from the
 * loudest channel and apply it to all channels, delayed by 32 frames; the classic and enhanced
 * models give each channel its own gain from its detector signal, without delay. Envelopes, rings
 * and positions live in the effect object, so a block continues where the previous one stopped.
 */
#include "engine/effects/DynamicsKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/DynamicsScalar.h"
#include "engine/effects/EffectChannels.h"

namespace
{

using namespace dynamicsscalar;
using effectmath::Clip;
using effectmath::Magnitude;

// Masking wraps an index only because the ring length, 32, is a power of two: after 31 comes 32 &
// 31 = 0.
constexpr int32_t RING_MASK = LimiterEffect::LOOKAHEAD_FRAMES - 1;

// Writes x into a 32-frame delay line after the position last written and
// returns the value it replaces (x of 32 frames earlier); `loudest` takes
// |x| when that is larger.
float Delay(float* line, int32_t& position, float x, float& loudest) noexcept
{
    // Stepping first lands on the oldest value, which must be read before x overwrites it.
    position = (position + 1) & RING_MASK;
    const float delayed = line[position];
    line[position] = x;
    const float magnitude = Magnitude(x);
    loudest = magnitude > loudest ? magnitude : loudest;
    return delayed;
}

// The largest of v and the 32 ring values.
float RingMax(float v, const float* ring) noexcept
{
    for (int32_t k = 0; k < LimiterEffect::LOOKAHEAD_FRAMES; ++k)
        v = ring[k] > v ? ring[k] : v;
    return v;
}

void PlainLimiter(LimiterEffect& fx, const EffectChannels& block) noexcept
{
    fx.channelCount = block.count;
    float delayed[ProcessingModule::MAX_CHANNELS];
    for (int32_t i = 0; i < block.frames; ++i)
    {
        float loudest = 0.0f;
        for (int32_t c = 0; c < block.count; ++c)
            delayed[c] =
                Delay(fx.delayLines[c], fx.delayPositions[c], block.inputs[c][i] * fx.inputGain, loudest);
        // With no channels the last peak stays, and the envelope runs on from it.
        if (block.count >= 1)
            fx.peak = loudest;
        const float e = LimiterEnvelope(fx, fx.peak);
        fx.holdPosition = (fx.holdPosition + 1) & RING_MASK;
        // The ring is searched before e is stored, so h covers e and the 32 frames before it;
        // storing first would lose the oldest. That oldest frame is the one now leaving the delay
        // lines, so its own envelope value still counts in the gain applied to it.
        const float h = RingMax(e, fx.holdRing);
        fx.holdRing[fx.holdPosition] = e;
        const float g = LimiterGain(LimiterSmooth(fx, h));
        // Clipping comes before the output level, so at a level of 0.5 the output stays within
        // -0.5..0.5.
        for (int32_t c = 0; c < block.count; ++c)
            block.outputs[c][i] = Clip(delayed[c] * g, -1.0f, 1.0f) * fx.outputLevel;
        fx.reductionDb = LimiterDisplayDb(g);
    }
}

void PlainClassic(CompressorEffect& fx, const EffectChannels& block, const float* const* detector) noexcept
{
    const ClassicCoefficients k = ClassicCoefficients::Of(fx);
    for (int32_t c = 0; c < block.count; ++c)
    {
        const float* in = block.inputs[c];
        float* out = block.outputs[c];
        for (int32_t i = 0; i < block.frames; ++i)
        {
            const double gain = ClassicStep(fx.trigger[c], fx.depth[c], detector[c][i], k);
            out[i] = static_cast<float>(static_cast<double>(in[i]) * gain);
        }
    }
}

void PlainEnhanced(CompressorEffect& fx, const EffectChannels& block, const float* const* detector) noexcept
{
    for (int32_t c = 0; c < block.count; ++c)
    {
        const float* in = block.inputs[c];
        float* out = block.outputs[c];
        for (int32_t i = 0; i < block.frames; ++i)
        {
            const float y = EnhancedExcess(detector[c][i], fx.threshold, fx.detectorScale);
            const float h =
                EnhancedHold(fx.stage1[c], fx.stage2[c], fx.held[c], y, fx.smoothing, fx.holdDecay);
            // An h of 0 passes the input unchanged, and an h of 1 halves it.
            out[i] = in[i] / (1.0f + h);
        }
    }
}

void PlainLookahead(CompressorEffect& fx, const EffectChannels& block) noexcept
{
    LookaheadCompressorState& s = fx.pro;
    s.channelCount = static_cast<float>(block.count);
    float delayed[ProcessingModule::MAX_CHANNELS];
    for (int32_t i = 0; i < block.frames; ++i)
    {
        float loudest = 0.0f;
        for (int32_t c = 0; c < block.count; ++c)
            delayed[c] = Delay(s.delayLine[c], s.delayPosition[c], block.inputs[c][i], loudest);
        s.holdPosition = (s.holdPosition + 1) & RING_MASK;
        // Without channels the previous level is used again, so the smoothing below still advances
        // every frame.
        float level = s.lastLevel;
        if (block.count >= 1)
        {
            const float m = RingMax(loudest, s.holdRing);
            s.holdRing[s.holdPosition] = loudest;
            level = ProLevel(m, s.thresholdDb);
            s.lastLevel = level;
        }
        const float y = ProSmooth(s, ProKnee(level));
        const float gain = ProGain(y, s.slope, s.makeupDb);
        for (int32_t c = 0; c < block.count; ++c)
            block.outputs[c][i] = delayed[c] * gain;
    }
}

} // namespace

const DynamicsKernels dynamicsPlainKernels = {&PlainLimiter, &PlainClassic, &PlainEnhanced, &PlainLookahead};

namespace
{
DynamicsKernels ChooseVector() noexcept
{
    // The limiter is the one entry taken from the AVX table; the null test covers builds without
    // AVX, where that table is empty.
    DynamicsKernels chosen = dynamicsSse2Kernels;
    if (CpuOffersAvx() && dynamicsAvxKernels.limiter != nullptr)
        chosen.limiter = dynamicsAvxKernels.limiter;
    return chosen;
}
} // namespace

// This runs during start-up and copies tables defined in other source files, so those need
// constant initializers such as function addresses: the order of dynamic initialization across
// files is not fixed.
const DynamicsKernels dynamicsVectorKernels = ChooseVector();

const DynamicsKernels& DynamicsKernelTable() noexcept
{
    return VectorPathEnabled() ? dynamicsVectorKernels : dynamicsPlainKernels;
}
