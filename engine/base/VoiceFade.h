#pragma once

#include <cstdint>

// Fade state of one voice: a fade out or in that starts fadeOffset samples
// from now, lasts fadeTime milliseconds and moves fadeGain linearly to 0 or 1.
// The voice record carries these fields; Voice::FadeOut and Voice::FadeIn
// start a fade (stage 1 or 2, fadeState -1), ComputeVoiceFade plays it.
struct VoiceFade
{
    enum : uint8_t
    {
        STAGE_NONE = 0,
        STAGE_FADING_OUT = 1,
        STAGE_FADING_IN = 2,
        STAGE_FINISHED = 3,
    };

    uint8_t fadeStage = STAGE_NONE;
    int32_t fadeOffset = 0;    // samples still to pass before the fade begins
    float fadeTime = 0.0f;     // length of the fade in milliseconds
    float fadeGain = 1.0f;     // current gain, 0..1
    uint8_t stopAtFadeEnd = 0; // a completed fade ends the voice (stage 3) instead of stage 0
    float fadeStep = 0.0f;     // gain change per sample, fixed when the fade begins
    int32_t fadeState = 0;     // samples left in the fade; negative: (re)started, not yet measured
};

// Turns the fade into one gain per sample for a block of count samples at
// sampleRate Hz. Returns true after writing count gains and advancing the
// fade; returns false, writing nothing, when no fade is running or it begins
// in a later block, and the caller then applies fadeGain as a constant.
// The ramp starts at the gain the voice has when the fade begins, lasts
// n = fadeTime x sampleRate / 1000 samples (at least 2) and lands on its
// target at its n-th sample; the rest of that block holds the target. Audio
// thread (on whichever render thread renders the voice).
bool ComputeVoiceFade(VoiceFade& fade, float sampleRate, int count, float* gains) noexcept;
