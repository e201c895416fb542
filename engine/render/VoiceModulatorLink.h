#pragma once

// How the render heads reach a voice's modulators.
//
// A voice holds its live modulators as DspModuleBase pointers. The heads
// call a modulator only through this table of operations, which the module
// start installs (DspModulatorLink.h, over the modulators' apply routines;
// tests install tables of their own). Until a table is installed the heads
// treat every modulator as absent: a voice then renders without modulation.
//
// Contracts of the operations, for a modulator m of the voice:
//   targets       m's list of modulation targets, or null when m is inactive
//                 (its record is marked inactive): the heads then skip it.
//   isBlockConstant / blockPitchFactor
//                 m's contribution is one value for the whole sub-block; its
//                 pitch factor for an amount.
//   setAudioInput hands m the voice's first channel buffer.
//   renderPitch   per-frame pitch factors: first write, later multiply.
//   renderGain    per-frame gains: first write, later multiply.
//   renderLinear  value × amount, one value per `stride` frames: first
//                 write, later add.
//   renderScaled  one value v per `stride` frames: first write v, later
//                 1 - (1 - buffer) × (1 - v).
//   restingGain   when m's gain for the sub-block is one factor (its signal
//                 rests): moves m on as renderGain would without writing,
//                 gives the factor and answers true; the caller applies it
//                 with the voice's fixed gains. Otherwise changes nothing
//                 and answers false. Null: never.
//   restingFactor renderGain's scalar form, exact: when m's gain for the
//                 sub-block is one factor, moves m on as renderGain would
//                 without writing, gives the factor and answers true; the
//                 caller then multiplies the factor in where renderGain
//                 would have (first write, later multiply), which gives
//                 every target value the bits renderGain gives it.
//                 Otherwise changes nothing and answers false. Null: never.
//   restingAddend renderLinear's scalar form at stride 1, exact in the same
//                 way: one addend v for the sub-block, which renderLinear
//                 writes (first) or adds, a v of 0 leaving the target as it
//                 is. Null: never.
//   renderGainSignal
//                 renderGain's first write, with the mapping left to the
//                 caller where it can be: when renderGain (first) would
//                 write signal[i] * scale + offset, one mapping for the
//                 whole sub-block, renders the signal and moves m on as
//                 renderGain would, writes nothing and gives the signal
//                 (`frames` values, unchanged until m renders in the share
//                 again), the scale and the offset. Otherwise it runs
//                 renderGain (first) into the buffer and gives a null
//                 signal. Null: never (the caller runs renderGain).
//   restingPitch  renderPitch's scalar form, exact: when m's pitch factors
//                 for the sub-block rest (a silent LFO, a settled
//                 controller), moves m on as renderPitch would without
//                 writing, gives `lead` for the first `leadCount` frames and
//                 `factor` for the rest, and answers true; the caller then
//                 multiplies them in where renderPitch would have (first
//                 write, later multiply; a later factor of 1 leaves the
//                 target as it is), which gives every factor the bits
//                 renderPitch gives it. `buffer` is the buffer renderPitch
//                 would write (its alignment can matter). Otherwise changes
//                 nothing and answers false. Null: never.
//   restingScaled renderScaled's scalar form, exact: when m's value for the
//                 sub-block is one v at any stride, moves m on as
//                 renderScaled would without writing, gives v and answers
//                 true; renderScaled then writes v (first) or screens each
//                 value with it, 1 - (1 - buffer) x (1 - v). Otherwise
//                 changes nothing and answers false. Null: never.
//   takeRestingInputs
//                 hands m its inputs of the sub-block in the form rendering
//                 them leaves when every route into them is an intensity
//                 route whose screened value rests at `value` (the last
//                 route's range `upperRange`): the control values of
//                 `frames` frames written into `curve`, which becomes m's
//                 intensity input; no speed or pulse-width input. m may
//                 take the curve as one value throughout for the rest of
//                 the sub-block at the sample clock, unless the context's
//                 input render writes into it first. A null `curve`: no
//                 routes into them, no inputs. Null: the head always asks
//                 the context to render the inputs.
//   sharedSignalStale
//                 rendering m in the sub-block at the sample clock would
//                 write a signal its group's voices share: the engine then
//                 renders the voice before the shares split. Null: never.
// The render operations take the render share, the engine's sample clock,
// the target's amount, the buffer and the frame count; every operation runs
// on the render thread of that share, allocates nothing and does not block.

#include <cstdint>

class DspModuleBase;
struct ModTargetList;

struct VoiceModulatorLink
{
    const ModTargetList* (*targets)(const DspModuleBase& m) noexcept;
    bool (*isBlockConstant)(const DspModuleBase& m) noexcept;
    float (*blockPitchFactor)(DspModuleBase& m, float amount) noexcept;
    void (*setAudioInput)(DspModuleBase& m, const float* buffer) noexcept;
    void (*renderPitch)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, float* buffer,
                        int32_t frames, bool first) noexcept;
    void (*renderGain)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, float* buffer,
                       int32_t frames, bool first) noexcept;
    void (*renderLinear)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, float* buffer,
                         int32_t frames, int32_t stride, bool first) noexcept;
    void (*renderScaled)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, float* buffer,
                         int32_t frames, int32_t stride, bool first, bool upperRange) noexcept;
    bool (*sharedSignalStale)(const DspModuleBase& m, int32_t sampleClock) noexcept;
    bool (*restingGain)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, int32_t frames,
                        float& factor) noexcept = nullptr;
    bool (*restingFactor)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, int32_t frames,
                          float& factor) noexcept = nullptr;
    bool (*restingAddend)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, int32_t frames,
                          float& addend) noexcept = nullptr;
    void (*renderGainSignal)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount,
                             float* buffer, int32_t frames, const float*& signal, float& scale,
                             float& offset) noexcept = nullptr;
    bool (*restingPitch)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount,
                         const float* buffer, int32_t frames, float& lead, int32_t& leadCount,
                         float& factor) noexcept = nullptr;
    bool (*restingScaled)(DspModuleBase& m, int32_t share, int32_t sampleClock, float amount, int32_t frames,
                          bool upperRange, float& value) noexcept = nullptr;
    void (*takeRestingInputs)(DspModuleBase& m, int32_t sampleClock, float* curve, int32_t frames, float value,
                              bool upperRange) noexcept = nullptr;
};

// Installs the table (null removes it). The table must outlive every render.
// Module start, or a test while nothing renders.
void InstallVoiceModulatorLink(const VoiceModulatorLink* link) noexcept;

// The installed table, or null. Any thread.
const VoiceModulatorLink* GetVoiceModulatorLink() noexcept;
