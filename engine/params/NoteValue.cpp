/*
 * Converts between native times, rates or speeds and counts of note values. SetFromIndex picks the
 * note; the ...ToCount methods then divide a native value by the note's length at the tempo, and
 * ToTime, ToFrequency and SpeedFromCount multiply it back in and clamp. A stored count keeps its
 * meaning only while the note value stays the same.
 */
#include "engine/params/NoteValue.h"

#include <cmath>

namespace
{

// Note lengths in beats by index: straight notes and their triplets from a
// whole note down, then a 64th.
constexpr float NOTE_VALUES[NoteValue::NOTE_INDEX_COUNT] = {
    0.0f,         // 0: not synced
    4.0f,         // 1: whole
    8.0f / 3.0f,  // 2: whole triplet
    2.0f,         // 3: half
    4.0f / 3.0f,  // 4: half triplet
    1.0f,         // 5: quarter
    2.0f / 3.0f,  // 6: quarter triplet
    0.5f,         // 7: eighth
    1.0f / 3.0f,  // 8: eighth triplet
    0.25f,        // 9: 16th
    1.0f / 6.0f,  // 10: 16th triplet
    0.125f,       // 11: 32nd
    1.0f / 12.0f, // 12: 32nd triplet
    0.0625f,      // 13: 64th
    1.0f / 24.0f, // 14: 64th triplet
    0.015625f,    // 15: 256th, counted without rounding
};

constexpr int32_t QUARTER_INDEX = 5;
constexpr int32_t UNROUNDED_INDEX = 15;

float EffectiveTempo(float tempo) noexcept
{
    // Keeps zero and negative tempos out of the divisions below.
    return tempo < 0.1f ? 120.0f : tempo;
}

// Rounds a count to a whole number of at least 1. std::trunc keeps this
// defined for infinite counts (a rate or speed of 0), which stay infinite.
float RoundCount(float count) noexcept
{
    const float whole = std::trunc(count + 0.5f);
    return whole < 1.0f ? 1.0f : whole;
}

float Clamp(float value, float lowest, float highest) noexcept
{
    if (value < lowest)
        return lowest;
    if (value > highest)
        return highest;
    return value;
}

} // namespace

float NoteValue::NoteValueOfIndex(int32_t index) noexcept
{
    if (index < 1 || index >= NOTE_INDEX_COUNT)
        return 0.0f;
    return NOTE_VALUES[index];
}

void NoteValue::SetFromIndex(int32_t index) noexcept
{
    if (index < 1 || index >= NOTE_INDEX_COUNT)
    {
        synced = false;
        return;
    }
    synced = true;
    noteValue = NOTE_VALUES[index];
    // Written on each successful call, so leaving index 15 for another note turns speed rounding
    // on again; roundToWhole is not touched.
    noRounding = index == UNROUNDED_INDEX;
}

int32_t NoteValue::GetIndex() const noexcept
{
    if (!synced)
        return 0;
    for (int32_t i = 1; i < NOTE_INDEX_COUNT; ++i)
    {
        // The tolerance absorbs float error in values such as 1/3. Neighbouring table entries lie
        // at least 0.02 apart, so two can't both match.
        if (std::fabs(NOTE_VALUES[i] - noteValue) < 1e-6f)
            return i;
    }
    return QUARTER_INDEX;
}

float NoteValue::NoteLengthMs(float tempo) const noexcept
{
    return 60.0f * noteValue / EffectiveTempo(tempo) * 1000.0f;
}

float NoteValue::TimeToCount(float timeMs, float tempo) const noexcept
{
    if (!synced)
        return timeMs;
    const float count = timeMs / NoteLengthMs(tempo);
    // A quarter at tempo 120 lasts 500 ms: 800 ms gives 1.6 and is stored as 2, while 100 ms gives
    // 0.2 and is raised to 1.
    return roundToWhole ? RoundCount(count) : count;
}

float NoteValue::FrequencyToCount(float rateHz, float tempo) const noexcept
{
    if (!synced)
        return rateHz;
    // The note's own frequency over the rate: a quarter at 120 repeats at 2 Hz, so 0.5 Hz gives a
    // count of 4.
    const float count = (1.0f / (60.0f * noteValue / EffectiveTempo(tempo))) / rateHz;
    return roundToWhole ? RoundCount(count) : count;
}

float NoteValue::SpeedToCount(float speed, float tempo, float sampleLengthMs) const noexcept
{
    if (sampleLengthMs < 1e-9f)
        return 0.0f;
    if (!synced)
        return speed;
    const float count = (1.0f / speed) * sampleLengthMs / NoteLengthMs(tempo);
    // Only this conversion consults noRounding; time and frequency counts follow roundToWhole
    // alone.
    return roundToWhole && !noRounding ? RoundCount(count) : count;
}

float NoteValue::SpeedFromCount(float count, float tempo, float sampleLengthMs, float lowest,
                                float highest) const noexcept
{
    if (!synced || sampleLengthMs < 1e-9f)
        return count;
    if (roundToWhole && count < 1.0f)
        count = 1.0f;
    // A 1000 ms sample over 2 quarters at tempo 120 gives 1000 / (2 x 500), a speed of 1.
    return Clamp(sampleLengthMs / (count * NoteLengthMs(tempo)), lowest, highest);
}

float NoteValue::ToTime(float stored, float tempo, float lowest, float highest) const noexcept
{
    if (!synced)
        return stored;
    if (roundToWhole && stored < 1.0f)
        stored = 1.0f;
    const float periodSeconds = stored * 60.0f * noteValue / EffectiveTempo(tempo);
    return Clamp(1000.0f * periodSeconds, lowest, highest);
}

float NoteValue::ToFrequency(float stored, float tempo, float lowest, float highest) const noexcept
{
    if (!synced)
        return stored;
    if (roundToWhole && stored < 1.0f)
        stored = 1.0f;
    const float periodSeconds = stored * 60.0f * noteValue / EffectiveTempo(tempo);
    // With roundToWhole off, a stored 0 makes the period 0 and the rate infinite, which the clamp
    // brings down to highest.
    return Clamp(1.0f / periodSeconds, lowest, highest);
}
