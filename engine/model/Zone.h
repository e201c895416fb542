#pragma once

// A zone: one sample mapped over a key and velocity range of a program,
// with its level settings, its eight loops and its slice data.
//
// Zones live in their program's zone list and belong to one group of the
// program by index (groupIdx). They are allocated from the object memory
// pool by the program (Program::AddZone) and freed by it. The zone holds a
// reference on its sample; the program releases it through the engine's
// sample pool when the zone goes (Program::DeleteZone).
//
// Threads: the control thread edits a zone with its slot suspended, or, for
// single values, without a lock; the audio thread reads the fields at voice
// start and the loop records while voices play.

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/model/EngineObject.h"
#include "engine/model/ModelConstants.h"
#include "engine/model/SliceList.h"
#include "engine/model/ZoneLoop.h"

#include <cstdint>

class ParameterSink;
class ParameterSource;
class Sample;

// Keys of Zone::SetValue (the zone's patch keys, in this order).
enum class ZoneValueKey : int32_t
{
    LOW_KEY = 0,
    HIGH_KEY = 1,
    LOW_VELOCITY = 2,
    HIGH_VELOCITY = 3,
    ROOT_KEY = 4,
    FADE_LOW_KEY = 5,
    FADE_HIGH_KEY = 6,
    FADE_LOW_VELO = 7,
    FADE_HIGH_VELO = 8,
    ZONE_VOLUME = 9,
    ZONE_PAN = 10,
    ZONE_TUNE = 11,
};

class Zone : public EngineObject
{
public:
    static constexpr uint16_t VERSION = 0x60;

    // A new zone of group groupIndex: keys 0..127, velocities 1..127, root
    // key 60, no fades, volume 1.0, pan 0.0, tune 1.0, nine loops off.
    explicit Zone(int32_t groupIndex = 0);
    ~Zone() override = default;

    // Copies every setting of another zone: ranges, levels, loops, slices
    // and the sample pointer (without taking a reference; the caller
    // accounts for it). The data block, selection and playable flag stay.
    void CopySettingsFrom(const Zone& other);
    // The settings compared field by field (the sample pointer included;
    // data block, selection and playable flag not).
    bool SameSettings(const Zone& other) const noexcept;

    // The object's "Parameters" list of the patch format (ParameterList.h):
    // applies the pairs it knows and answers how many it applied; writes
    // every key it has.
    int32_t ReadXml(const ParameterSource& list);
    void WriteParameters(ParameterSink& sink) const;

    // Multiplies (multiply true) or divides the start and length of loop
    // records 0..7 by factor, rounding to the nearest integer and keeping the
    // result in the int32 range. A factor that is 0, negative or not finite
    // changes nothing.
    void ScaleLoops(double factor, bool multiply) noexcept;
    // Keeps every loop record 0..7 that is not off inside the zone's sample
    // (start >= 0, start + length <= frames, crossfade <= start); nothing
    // without a sample or while its length is unknown.
    void ClampLoopsToSample() noexcept;
    // The same against a known frame count.
    void ClampLoopsToFrames(int32_t frames) noexcept;
    // Sets the changed mark of every loop record (voices re-read the points).
    void MarkLoopsChanged() noexcept;

    // Sets one value by key with the zone's limits: keys 0..8 take the low
    // 16 bits of bits as a signed value, keys 9..11 the bits as a float.
    // Changing a key or velocity bound clamps the fades again. Answers true
    // when a key or velocity range value (keys 0..3) differed from the old
    // one (the system scripts depend on the ranges); other keys, and keys
    // outside 0..11, answer false (the latter change nothing).
    bool SetValue(int32_t key, uint32_t bits) noexcept;

    // The slice ranges and the start and end slices from the slice list, the
    // loops and the sample start and end, for a sample of frames frames (the
    // end counts back from it). Reading slices from a patch resets both
    // slice indexes to -1 before.
    void RebuildSliceSettings(int32_t frames) noexcept;

    // A voice started on this zone: marks the sample used. Audio thread.
    void NoteVoiceStarted() noexcept;

    // Whether the zone plays the key and velocity (bounds inclusive).
    bool Covers(int32_t key, int32_t velocity) const noexcept
    {
        return key >= lowKey && key <= highKey && velocity >= lowVelocity && velocity <= highVelocity;
    }

    Sample* sample = nullptr;
    AlignedMemoryBlock dataBlock; // the zone's own data (analysis of its sample section)
    int32_t groupIdx = 0;
    uint8_t selected = 0;
    uint8_t playable = 0; // set by Program::MarkZonesChanged; cleared zones do not sound
    uint8_t isReferenceZone = 0;
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0; // 0 or negative, counted back from the sample's end
    int16_t lowVelocity = 1;
    int16_t highVelocity = 127;
    int16_t lowKey = 0;
    int16_t highKey = 127;
    int16_t fadeLowVelo = 0;
    int16_t fadeHighVelo = 0;
    int16_t fadeLowKey = 0;
    int16_t fadeHighKey = 0;
    int16_t rootKey = 60;
    float zoneVolume = 1.0f;
    float zonePan = 0.0f;
    float zoneTune = 1.0f;
    SliceList slices;
    int32_t startSlice = -1; // the slice at the sample start, -1 none
    int32_t endSlice = -1;   // the boundary at the sample end, -1 none
    ZoneLoop sliceRanges[ZONE_LOOPS];
    ZoneLoop loops[ZONE_LOOP_RECORDS]; // record 8 is never active
    uint16_t version = VERSION;

private:
    void ClampKeyFades() noexcept;
    void ClampVelocityFades() noexcept;
};
