#pragma once

// Glide: a ramp over the interval from the group's previous note. The
// signal runs in a straight line from 0 to the distance in octaves over the
// glide time and then holds it; the exponential block routine subtracts the
// distance again, so a pitch target starts at the previous note and slides
// to the new one.
//
// The voice set-up prepares each fresh voice copy with the distance from
// the group's previous note (NoteDistance, then BeginGlide). The glide time
// is fixed (`glideMode` 1) or per semitone (0).

#include "engine/dsp/DspModuleBase.h"

class GlideModulator : public DspModuleBase
{
public:
    explicit GlideModulator(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // Glide keeps no position between objects.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Distance 0: no glide until BeginGlide.
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    // The ramp has ended.
    bool IsFinished() const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;

    // The semitones from the previous note to `note` (both taken & 0xff);
    // the first note (lastNote -1) counts as its own previous note. Stores
    // `note` as the group's last note.
    static int32_t NoteDistance(int16_t& lastNote, int32_t note) noexcept;
    // Prepares the ramp over `semitones`: the glide time is `glideTime`
    // (mode 1) or `glideTime` x |semitones| (mode 0) ms; a ramp shorter
    // than one sample is no glide (progress 1 at once).
    void BeginGlide(int32_t semitones) noexcept;

    // Settings: ms (fixed, or per semitone) and the mode.
    float glideTime = 0.0f;
    uint8_t glideMode = 0;
    // The ramp of the current note.
    int32_t distanceSemitones = 0;
    float distanceOctaves = 0.0f;
    int32_t lengthSamples = 0; // samples of the ramp still to run
    float step = 0.0f;
    float progress = 1.0f;
};
