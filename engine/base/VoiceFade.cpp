/*
 * Turns a voice's running fade into per-sample gains, one block at a time. ComputeVoiceFade lets
 * fadeOffset run out, has FadeLength measure the ramp, then moves fadeGain until fadeState reaches
 * 0. Progress is kept in the VoiceFade itself, so blocks must arrive in playing order.
 */
#include "engine/base/VoiceFade.h"

#include "engine/base/Clamp01.h"

#include <cmath>
#include <cstdint>

namespace
{
// trunc(fadeTime x 0.001 x sampleRate), at least 2. Worked in double so that
// round figures (10 ms at 44100 Hz) give their exact count.
int32_t FadeLength(float fadeTimeMs, float sampleRate) noexcept
{
    double samples = std::trunc(static_cast<double>(fadeTimeMs) * 0.001 * static_cast<double>(sampleRate));
    if (!(samples >= 2.0)) // also a not-a-number length
        return 2;
    if (samples > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(samples);
}
} // namespace

bool ComputeVoiceFade(VoiceFade& fade, float sampleRate, int count, float* gains) noexcept
{
    if (fade.fadeStage != VoiceFade::STAGE_FADING_OUT && fade.fadeStage != VoiceFade::STAGE_FADING_IN)
        return false;
    if (count <= 0)
        return false;
    if (count <= fade.fadeOffset)
    {
        fade.fadeOffset -= count;
        return false;
    }

    int i = 0;
    for (; i < fade.fadeOffset; ++i)
        gains[i] = fade.fadeGain;
    fade.fadeOffset = 0;

    if (fade.fadeState < 0)
    {
        int32_t n = FadeLength(fade.fadeTime, sampleRate);
        float target = fade.fadeStage == VoiceFade::STAGE_FADING_OUT ? 0.0f : 1.0f;
        fade.fadeState = n;
        // The starting gain is written before the first step, so n samples need n - 1 steps: 10 ms
        // at 44100 Hz is 441 samples and 440 steps. FadeLength's minimum of 2 keeps the divisor
        // above zero.
        fade.fadeStep = (target - fade.fadeGain) / static_cast<float>(n - 1);
    }

    while (i < count && fade.fadeState > 0)
    {
        gains[i++] = fade.fadeGain;
        fade.fadeGain = Clamp01(fade.fadeGain + fade.fadeStep);
        --fade.fadeState;
    }

    if (fade.fadeState == 0)
    {
        for (; i < count; ++i)
            gains[i] = fade.fadeGain;
        fade.fadeStage = fade.stopAtFadeEnd ? VoiceFade::STAGE_FINISHED : VoiceFade::STAGE_NONE;
    }
    return true;
}
