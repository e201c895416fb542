#pragma once

// ShaperEffect (effect type 6, "Saturation"): bends every sample through a
// static curve chosen by one bipolar amount, `shape` (-0.5..0.5): positive
// amounts drive a parabolic soft clipper, negative ones a cubic curve that
// lowers quiet parts more than loud ones, 0 leaves the signal untouched
// (the curves: CurveKernels.h).
//
// Modulation. The group adds its modulation to `modulationOffset` and sets
// `parametersChanged` once per block (after Reset); a voice's copy may point
// `modulationBuffer` at one value per 32-frame step. While either is
// present the amount is recomputed at control rate (EffectChannels.h:
// RunControlSteps) as shape + 0.5 * modulation, limited to -0.5..0.5, and
// stays at its last value after modulation stops until the next settings
// copy.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class ShaperEffect : public ProcessingModule
{
public:
    ShaperEffect() noexcept = default;

    // The base settings, then `shape`; `effectiveShape` too unless this
    // module is modulated (it then picks the setting up at its next step).
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and `modulationOffset`. Audio thread.
    void Reset() noexcept override;
    // Shapes `blockLength` frames of every input into scratch set `set`,
    // then MixToOutputs. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // `shape` = `effectiveShape` = the block's shape.
    void ApplySettings(const ShaperParams& settings) noexcept;
    // A modulation buffer is attached or modulation arrived for this block.
    bool IsModulated() const noexcept { return modulationBuffer != nullptr || parametersChanged != 0; }

    float effectiveShape = 0.0f; // the amount the curve uses
    float shape = 0.0f;          // the setting
    const float* modulationBuffer = nullptr;
    float modulationOffset = 0.0f;
};
