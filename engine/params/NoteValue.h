#pragma once

// Tempo sync of one time, rate or speed setting.
//
// While synced is set, the settings field that owns this record holds a count
// of note values instead of milliseconds, hertz or a speed factor. The setter
// converts a native value into a count (TimeToCount, FrequencyToCount,
// SpeedToCount); module set-up converts the stored count back into the value
// at the current tempo (ToTime, ToFrequency, SpeedFromCount).
//
// Tempo is in beats (quarter notes) per minute; a tempo below 0.1 counts as
// 120. Sample lengths are in milliseconds. A plain value record, embedded by
// value in modulator, playback and effect settings. Every operation is
// noexcept and allocation-free, safe on the audio thread.

#include <cstdint>

struct NoteValue
{
    bool synced = false;
    float noteValue = 1.0f;   // note length in beats: 4 whole, 1 quarter, 1/3 eighth triplet
    bool roundToWhole = true; // counts are rounded to whole numbers of at least 1
    bool noRounding = false;  // set by note index 15: the speed count is not rounded

    // The reset most settings use: not synced, a quarter, rounding on.
    void SetDefaults() noexcept { *this = NoteValue{}; }
    // The reset of a time grid: the same with rounding off.
    void SetGridDefaults() noexcept
    {
        *this = NoteValue{};
        roundToWhole = false;
    }

    // Note indexes 1 to 15 (whole note down to a 64th) sync the record; 0 and
    // every other index clear synced and leave the other fields.
    static constexpr int32_t NOTE_INDEX_COUNT = 16;
    void SetFromIndex(int32_t index) noexcept;
    // 0 when not synced; else the first index whose note value lies within
    // 1e-6 of noteValue, and 5 (a quarter) when none does.
    int32_t GetIndex() const noexcept;
    // The note value of an index 1..15, 0 for any other.
    static float NoteValueOfIndex(int32_t index) noexcept;

    // The note length in milliseconds at the tempo.
    float NoteLengthMs(float tempo) const noexcept;

    // Native value to stored count; unsynced records pass the value through.
    float TimeToCount(float timeMs, float tempo) const noexcept;
    float FrequencyToCount(float rateHz, float tempo) const noexcept;
    // 0 when the sample length is below 1e-9 ms, synced or not.
    float SpeedToCount(float speed, float tempo, float sampleLengthMs) const noexcept;
    // Stored count to speed factor, clamped to lowest..highest; unsynced
    // records and sample lengths below 1e-9 ms pass the count through.
    float SpeedFromCount(float count, float tempo, float sampleLengthMs, float lowest,
                         float highest) const noexcept;

    // Stored value to effective time (ms) or rate (Hz). Unsynced records pass
    // the stored value through unchanged and unclamped; synced ones give the
    // duration (or rate of one cycle) of stored note values at the tempo,
    // clamped to lowest..highest. With roundToWhole a stored count below 1
    // counts as 1.
    float ToTime(float stored, float tempo, float lowest, float highest) const noexcept;
    float ToFrequency(float stored, float tempo, float lowest, float highest) const noexcept;

    bool operator==(const NoteValue&) const = default;
};
