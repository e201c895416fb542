#pragma once

// The renderer's modulator link over the modulators' base (DspModuleBase):
// the table the module start installs (InstallVoiceModulatorLink), which
// routes the render heads' calls to the apply routines:
//   renderPitch  -> ApplyExponential    renderGain   -> ApplyMultiply
//   renderLinear -> ApplyAdd            renderScaled -> ApplyScreen
//   restingGain  -> RestingGainFactor, while the modulation approximations
//                   are on (SetModulationApproximationsEnabled)
//   restingFactor -> RestingGainFactor   restingAddend -> RestingAddend
//   restingPitch -> RestingPitchFactors
//   restingScaled -> RestingScreenValue   takeRestingInputs -> TakeRestingInputs
//   renderGainSignal -> GainSignal: ApplyMultiply's steps without its last
//                   pass (the signal and the mapping ApplyMultiply would take)
// with the render share as the buffer set and the engine's clock as the
// stamp. A bypassed modulator has no targets.

#include "engine/render/VoiceModulatorLink.h"

const VoiceModulatorLink& DspModulatorLink() noexcept;
