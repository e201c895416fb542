#pragma once

// The base of every cutoff-and-resonance filter (one- to six-pole, band,
// notch, vowel and the character filters) and its control-rate driver.
//
// Settings. `targetCutoff` and `resonance` are settings of 0..1 (the class's
// UpdateCoefficients maps them, clamping what lies outside). The cutoff
// glides: `currentCutoff` moves `cutoffGlide` of the way to the target at
// every control step, and rests once it is within GLIDE_REST of it.
//
// Modulation. Per block the group first calls Reset (clearing the offsets and
// `parametersChanged`), then adds its modulators' amounts to the two offsets
// and sets `parametersChanged`; a voice points `cutoffModulation` and
// `resonanceModulation` at arrays with one value per coefficient update of
// the block (ControlRate.h: ModulationTickCount entries), or leaves them
// null.
//
// The driver (Process), per block of `blockLength` frames:
//   - At rest (no modulation array, no pending change, the cutoff within
//     GLIDE_REST of its target): one ProcessRange for the whole block.
//   - Gliding (no modulation, no pending change): the block in chunks that
//     end on control-step boundaries; after each chunk the cutoff moves one
//     glide step and UpdateCoefficients runs (also after a last, partial
//     chunk). The offsets are not applied.
//   - Modulated (an array set, or `parametersChanged`): an update at every
//     chunk that starts on a boundary, and at the first chunk while a change
//     is pending (which it then clears); chunks end on boundaries while an
//     array is set, else one chunk takes the rest of the block. An update
//     moves the cutoff one glide step when it is away from its target and
//     passes cutoff and resonance with their offsets and the next array
//     entry. With only one array set and no change pending, the other
//     parameter passes as set (`currentCutoff`, or `resonance`), without its
//     offset.
// `gliding` tells the owner after Process that the cutoff is still moving.
// The driver never applies the output gain: filters write their outputs
// directly.

#include "engine/dsp/ControlRate.h"
#include "engine/dsp/FilterModule.h"

#include <cstdint>

class BlockFilter : public FilterModule
{
public:
    // Distance between the cutoff and its target below which it rests.
    static constexpr float GLIDE_REST = 0.00001f;
    // A filter whose histories all lie within 2^-20 of 0 has drained.
    static constexpr float SILENT_STATE = 9.5367431640625e-07f;

    BlockFilter() noexcept;

    // Stores the rate, calls Update, then derives `rateFactor`. Derived
    // classes then set up their prototypes. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // Stores the rate and derives `rateFactor`; prototypes stay.
    void SetSampleRateNoUpdate(float rate) noexcept override;
    // Clears `parametersChanged` and both modulation offsets.
    void Reset() noexcept override;
    // The control-rate driver (see above). Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps and puts the cutoff on its target. Classes
    // with channel state also clear it.
    void Update() noexcept override;

    // Computes the working coefficients for a cutoff and a resonance setting
    // (0..1 before clamping) and writes `cutoffAngle`. Audio thread (the
    // driver) and control thread (SetCutoffAndResonance).
    virtual void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept = 0;
    // Stores `targetCutoff` and `resonance` and computes the coefficients for
    // them at once. `currentCutoff` stays, so the next Process glides from
    // it unless the caller sets it too.
    virtual void SetCutoffAndResonance(float cutoff, float resonanceSetting) noexcept;

    // For an owner that filters a block itself with the working
    // coefficients: when Process would run the block as one stretch (no
    // change pending, no modulation, the cutoff resting on its target),
    // does Process's bookkeeping for `frames` frames and answers true; the
    // owner then filters those frames exactly as ProcessRange would.
    // Otherwise answers false and changes nothing. Audio thread.
    bool TakeSteadyBlock(int32_t frames) noexcept;

    // The cutoff setting p as a fraction of Nyquist at this filter's rate.
    float CutoffFraction(float p) const noexcept;
    // True when a CopySettings from `other` may take its working
    // coefficients as they are: no change pending here, no modulation array
    // set, and both target cutoffs within GLIDE_REST.
    bool CanTakeCoefficientsFrom(const BlockFilter& other) const noexcept;
    // The settings half of the filters' CopySettings: ProcessingModule's
    // copy, then `targetCutoff` of another filter. Answers whether the
    // caller may also take that filter's working coefficients (decided
    // before the target changes).
    bool TakeCutoffSettings(const DspObject& other) noexcept;
    // True when any of `count` history values has a magnitude above
    // SILENT_STATE (the filters' IsActive).
    static bool HistorySounds(const float* values, int32_t count) noexcept;

    const float* cutoffModulation = nullptr;
    const float* resonanceModulation = nullptr;
    float cutoffModulationOffset = 0.0f;
    float resonanceModulationOffset = 0.0f;
    // The values last passed to UpdateCoefficients by the driver.
    float effectiveCutoff = 0.0f;
    float effectiveResonance = 0.0f;
    float currentCutoff = 0.0f;
    float resonance = 0.0f;
    float targetCutoff = 0.0f;
    // The cutoff as an angle in radians, for the display (hertz =
    // cutoffAngle * 2/pi * sampleRate / 2).
    float cutoffAngle = 0.0f;
    // RateFactorFor (sampleRate).
    float rateFactor = 0.0f;

protected:
    // A block of BLOCK_FRAMES frames splits into at most this many stretches.
    static constexpr int32_t MAX_PLANNED_CHUNKS = BLOCK_FRAMES / CONTROL_STEP_FRAMES + 2;
    // The stretches of a modulated block. Chunk 0 covers frames
    // 0 .. firstFrames - 1 and updates first when `firstUpdates`; each chunk
    // after it starts on a control step, covers one (the last up to the end
    // of the block's `frames`) and updates first. An update of chunk k
    // designs for (cutoffs[k], resonances[k]) and then runs ProcessRange
    // over the chunk. The settings lie side by side per parameter, so that a
    // class designing the block at once reads them as they are. The driver
    // writes every field it uses, so a plan is left unset until then
    // (cutoffs[0] and resonances[0] only matter with `firstUpdates`).
    struct PlannedBlock
    {
        int32_t count;       // chunks
        int32_t firstFrames; // frames of chunk 0
        int32_t frames;      // frames of the block
        bool firstUpdates;
        float cutoffs[MAX_PLANNED_CHUNKS];
        float resonances[MAX_PLANNED_CHUNKS];

        bool Updates(int32_t k) const noexcept { return k > 0 || firstUpdates; }
        int32_t Offset(int32_t k) const noexcept
        {
            return k == 0 ? 0 : firstFrames + (k - 1) * CONTROL_STEP_FRAMES;
        }
        int32_t Frames(int32_t k) const noexcept
        {
            if (k == 0)
                return firstFrames;
            const int32_t left = frames - Offset(k);
            return left < CONTROL_STEP_FRAMES ? left : CONTROL_STEP_FRAMES;
        }
    };

    // Runs the chunks of a modulated block in order, advancing the frame
    // count by each. This one calls UpdateCoefficients before each chunk
    // that updates; a class may design all the block's coefficients first,
    // as long as every chunk filters with the values UpdateCoefficients
    // would have given it and the working coefficients end as the last
    // update left them.
    virtual void ProcessPlanned(const PlannedBlock& plan, int32_t set, bool replace) noexcept;

private:
    void GlideOneStep() noexcept;
    // The chunks of a modulated block from chunk `first` (starting at frame
    // `done`, on a control step) on, while no change is pending and the
    // cutoff rests: each updates with the next modulation entry (from
    // `tick`, clamped to `lastTick`). Writes the settings of at most `room`
    // chunks, answers how many, and leaves `effectiveCutoff` and
    // `effectiveResonance` at the last update's.
    int32_t PlanRestingUpdates(PlannedBlock& plan, int32_t first, int32_t room, int32_t done, int32_t frames,
                               int32_t tick, int32_t lastTick, bool cutoffAlone,
                               bool resonanceAlone) noexcept;
};
