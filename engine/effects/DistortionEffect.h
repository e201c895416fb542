#pragma once

// DistortionEffect (effect type 10): bends every sample through the "tube"
// (model 0) or "transistor" (model 1) curve (CurveKernels.h), which mix the
// bent and the dry signal by the drive, then filters the result in place
// with two embedded filters: `dampingFilter`, a one-pole low-pass whose
// cutoff setting is 1 - 0.4 damping, and `dcBlocker`, a two-pole high-pass
// at 15 Hz (gain 1 at Nyquist, DcBlocker.h) that removes the offset of the
// asymmetric curves. Any model value other than 1 plays the tube.
//
// Drive modulation, at control rate like the shaper (EffectChannels.h):
// the group adds to `driveModulationOffset` and sets `parametersChanged`;
// a voice's copy may point `driveModulation` at one value per 32-frame step.
// The drive is then driveSetting + offset (+ the step's value), limited to
// 0..1 (a NaN or an infinity gives 0 or 1 by its sign).
//
// Both filters work in place on the effect's scratch buffers (the damping
// low-pass shares the engine's processing area with the effect); nothing is
// allocated.

#include "engine/dsp/OnePoleFilter.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/DcBlocker.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class DistortionEffect : public ProcessingModule
{
public:
    static constexpr int32_t MODEL_TUBE = DistortionParams::TYPE_TUBE;
    static constexpr int32_t MODEL_TRANSISTOR = DistortionParams::TYPE_TRANSISTOR;

    // The damping low-pass starts open (cutoff setting 1, what damping 0
    // gives).
    DistortionEffect() noexcept;

    // Stores the rate (and runs Update), sets both filters up for it (the
    // damping low-pass keeps its cutoff setting, designed at once for the
    // new rate; the DC blocker gets its 15 Hz section) and sets the model
    // back to tube: owners apply the settings after it. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, `driveSetting`, `currentDrive` unless the drive is
    // modulated here, `model`, and the damping low-pass's settings through
    // its own CopySettings (so a new cutoff glides). The DC blocker and the
    // modulation fields stay.
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and `driveModulationOffset`. Audio thread.
    void Reset() noexcept override;
    // The base's, then the same area for the damping low-pass.
    void SetBufferBase(float* base) noexcept override;
    // `active`, or a filter whose state still sounds.
    bool IsActive() const noexcept override;
    // Curve into scratch set `set`, both filters in place, MixToOutputs.
    // Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps and clears both filters' histories.
    void Update() noexcept override;

    // `driveSetting` = `currentDrive` = drive limited to 0..1; `model` =
    // type; with damping >= 0, the damping low-pass at 1 - 0.4 damping
    // without a glide.
    void ApplySettings(const DistortionParams& settings) noexcept;
    bool IsDriveModulated() const noexcept { return driveModulation != nullptr || parametersChanged != 0; }

    float currentDrive = 0.0f; // the drive the curves use, 0..1
    int32_t model = MODEL_TUBE;
    OnePoleLowpass dampingFilter;
    DcBlocker dcBlocker;
    float driveSetting = 0.0f;
    const float* driveModulation = nullptr;
    float driveModulationOffset = 0.0f;

private:
    void ProcessPiece(const float* const* inputs, float* const* buffers, int32_t channels, int32_t set,
                      int32_t offset, int32_t length) noexcept;
};
