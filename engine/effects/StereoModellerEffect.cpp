/*
 * Widens or narrows a stereo pair, or makes one side lag the other through a delay ring, then
 * applies a gliding balance. With two outputs each slice goes through ProcessFrames; with another
 * number of outputs the channels are copied as they are. Width is fixed within a slice and may be
 * recomputed between slices, while the balance and the ring position are members that carry on
 * from one slice and block to the next.
 */
#include "engine/effects/StereoModellerEffect.h"

#include "engine/effects/EffectChannels.h"
#include "engine/effects/EffectMath.h"

#include <algorithm>
#include <cstring>

namespace
{
// Masking wraps an index only if PSEUDO_FRAMES is a power of two.
constexpr int32_t RING_MASK = StereoModellerEffect::PSEUDO_FRAMES - 1;
constexpr float STATE_OFFSET = 1e-28f;
} // namespace

void StereoModellerEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const StereoModellerEffect*>(&other);
    if (source == nullptr)
        return;
    width = source->width;
    pan = source->pan;
    pseudo = source->pseudo;
    // A modulated module keeps its current width until its next recompute, which avoids a jump.
    if (!IsModulated())
        effectiveWidth = source->effectiveWidth;
}

void StereoModellerEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    modulationOffset = 0.0f;
}

void StereoModellerEffect::Update() noexcept
{
    ProcessingModule::Update();
    pseudoPosition = 0;
    // Emptied so that old audio cannot come out of the ring.
    std::memset(pseudoDelay, 0, sizeof(pseudoDelay));
}

void StereoModellerEffect::ApplySettings(const StereoParams& settings) noexcept
{
    // Maps spread -1, 0 and 1 to width 0, 0.5 and 1, where 0.5 leaves the signal unchanged.
    width = 0.5f + 0.5f * settings.spread;
    effectiveWidth = width;
    // Only the target changes here; currentPan glides towards it in ProcessFrames.
    pan = settings.pan;
    pseudo = settings.pseudo ? 1 : 0;
}

float StereoModellerEffect::BalanceLeft(float p) noexcept
{
    return 1.0f - effectmath::UnitClamp(p);
}

float StereoModellerEffect::BalanceRight(float p) noexcept
{
    return (2.0f + effectmath::LimitToTwo(4.0f * p + 2.0f)) * 0.25f;
}

int32_t StereoModellerEffect::PseudoDelayFrames(float w) const noexcept
{
    float frames = w * w;
    frames = frames * w;
    frames = frames * 0.01f;
    frames = frames * sampleRate;
    // Written as a negated comparison so that NaN also ends here, before the cast to an integer.
    // The result stays within the ring.
    if (!(frames < static_cast<float>(PSEUDO_FRAMES)))
        return PSEUDO_FRAMES - 1;
    // At 48000 Hz a width of 0.5 gives 0.125 * 0.01 * 48000, about 60 frames.
    return frames > 0.0f ? static_cast<int32_t>(frames) : 0;
}

void StereoModellerEffect::ProcessFrames(const float* left, const float* right, float* out0, float* out1,
                                         int32_t count) noexcept
{
    const float w = effectiveWidth;
    if (!pseudo)
    {
        if (w >= 0.5f)
        {
            // At width 1, s is 1 and the left output is 2l - r: the difference between the sides
            // is added on top.
            const float s = (w - 0.5f) * 2.0f;
            for (int32_t i = 0; i < count; ++i)
            {
                const float l = left[i];
                const float r = right[i];
                out0[i] = l * (1.0f + s) - s * r;
                out1[i] = r * (1.0f + s) - s * l;
            }
        }
        else
        {
            // At width 0, a and b are both 0.5 and the two outputs carry the same average. Just
            // below 0.5, a nears 0, so this branch meets the other without a step.
            const float a = 0.5f - w;
            const float b = 1.0f - a;
            for (int32_t i = 0; i < count; ++i)
            {
                const float l = left[i];
                const float r = right[i];
                out0[i] = a * r + b * l;
                out1[i] = a * l + b * r;
            }
        }
    }
    else
    {
        const int32_t delay = PseudoDelayFrames(w);
        for (int32_t i = 0; i < count; ++i)
        {
            const float r = right[i];
            out0[i] = left[i];
            // Written ahead of the read position and before the read, so a delay of 0 returns the
            // sample of this very frame.
            pseudoDelay[(pseudoPosition + delay) & RING_MASK] = r;
            out1[i] = pseudoDelay[pseudoPosition & RING_MASK];
            pseudoPosition = (pseudoPosition + 1) & RING_MASK;
        }
    }

    // The balance glides frame by frame until a step leaves it where it
    // is; from then on every later step would too, so the rest of the block
    // takes the settled gains (the same products the glide would give), and
    // a gain of exactly 1 leaves its channel as it is.
    float p = currentPan;
    int32_t i = 0;
    for (; i < count; ++i)
    {
        const float next = p + (pan - p) * PAN_GLIDE + STATE_OFFSET;
        if (next == p)
            break;
        out0[i] *= BalanceLeft(p);
        out1[i] *= BalanceRight(p);
        p = next;
    }
    currentPan = p;
    // Frame i left the loop unscaled, so the settled gains start with it.
    if (i < count)
    {
        const float left = BalanceLeft(p);
        const float right = BalanceRight(p);
        if (left != 1.0f)
            for (int32_t j = i; j < count; ++j)
                out0[j] *= left;
        if (right != 1.0f)
            for (int32_t j = i; j < count; ++j)
                out1[j] *= right;
    }
}

void StereoModellerEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    float* out0 = block.count >= 1 ? block.outputs[0] : nullptr;
    float* out1 = block.count >= 1 ? scratchSets[set][1] : nullptr;
    // Depends on the outputs, not the inputs: a single input feeds both sides.
    const bool stereo = outputCount == 2 && out1 != nullptr;
    const float* left = stereo ? block.inputs[0] : nullptr;
    const float* right = stereo ? (block.count >= 2 ? block.inputs[1] : block.inputs[0]) : nullptr;

    auto body = [&](int32_t offset, int32_t length) noexcept
    {
        if (stereo)
        {
            ProcessFrames(left + offset, right + offset, out0 + offset, out1 + offset, length);
            return;
        }
        // The regions may overlap, which memmove allows.
        for (int32_t c = 0; c < block.count; ++c)
            std::memmove(block.outputs[c] + offset, block.inputs[c] + offset,
                         static_cast<size_t>(length) * sizeof(float));
    };
    auto recompute = [&](int32_t tick) noexcept
    {
        const float m = StepModulation(modulationOffset, modulationBuffer, tick, block.frames);
        // Width 0.75 with m 0.5 gives 1.25, limited to 1.
        effectiveWidth = std::min(std::max(width + m, 0.0f), 1.0f);
    };
    RunEffectFrames(*this, block.frames, IsModulated(), modulationBuffer != nullptr, recompute, body);
    // A single input has produced two channels by now, so the count is 2 here, not block.count.
    FinishEffectBlock(*this, set, stereo ? 2 : block.count, replace);
}
