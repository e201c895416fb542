/*
 * Translates playback modes, start modes and criteria links to and from their words, and gives
 * ExtModEntry value semantics although it owns its curve through a pointer. The word lookups share
 * FindWord and answer -1 for no match, the reverse lookups null. Copying an entry goes through
 * SetCurve, so each entry has its own curve array.
 */
#include "engine/model/GroupRecords.h"

#include <algorithm>
#include <cstring>

namespace
{
// The position is the mode number; mode 0 has no word and so cannot be found by name.
constexpr const char* PLAYBACK_MODE_WORDS[] = {nullptr, "tone_machine", "time_machine", "streaming", "slice_machine",
                                               "time_machine2"};
constexpr const char* START_MODE_WORDS[] = {nullptr, "on_key", "on_controller", "cycle_round_robin", "cycle_random",
                                            "slice_trigger"};
constexpr const char* NEXT_CRITERIA_WORDS[] = {"and", "and_not", "or"};

// N is deduced from the table, so a longer table is searched in full; the null test keeps strcmp
// away from entries without a word.
template <size_t N> int32_t FindWord(const char* const (&words)[N], const char* word) noexcept
{
    if (word == nullptr)
        return -1;
    for (size_t i = 0; i < N; ++i)
        if (words[i] != nullptr && std::strcmp(words[i], word) == 0)
            return static_cast<int32_t>(i);
    return -1;
}
} // namespace

const char* GetPlaybackModeWord(int32_t mode) noexcept
{
    return mode >= 0 && mode < 6 ? PLAYBACK_MODE_WORDS[mode] : nullptr;
}

int32_t GetPlaybackModeByWord(const char* word) noexcept
{
    return FindWord(PLAYBACK_MODE_WORDS, word);
}

const char* GetStartModeWord(int32_t mode) noexcept
{
    return mode >= 0 && mode < 6 ? START_MODE_WORDS[mode] : nullptr;
}

int32_t GetStartModeByWord(const char* word) noexcept
{
    return FindWord(START_MODE_WORDS, word);
}

const char* GetNextCriteriaWord(int32_t code) noexcept
{
    return code >= 0 && code < 3 ? NEXT_CRITERIA_WORDS[code] : nullptr;
}

int32_t GetNextCriteriaByWord(const char* word) noexcept
{
    return FindWord(NEXT_CRITERIA_WORDS, word);
}

// Starts from the default members and leaves the curve's deep copy to the assignment operator.
ExtModEntry::ExtModEntry(const ExtModEntry& other)
{
    *this = other;
}

ExtModEntry& ExtModEntry::operator=(const ExtModEntry& other)
{
    if (this == &other)
        return *this;
    source = other.source;
    ccNumber = other.ccNumber;
    target = other.target;
    targetObjIdx = other.targetObjIdx;
    intensity = other.intensity;
    value = other.value;
    bipolar = other.bipolar;
    counter = other.counter;
    SetCurve(other.curve.get());
    return *this;
}

// The target object index and the curve stay as they are; SetCurve with null drops the curve.
void ExtModEntry::Clear() noexcept
{
    source = 0;
    ccNumber = 0;
    target = 0;
    intensity = 1.0f;
    value = 1.0f;
    bipolar = 0;
    counter = 0;
}

// Points must hold CURVE_POINTS values. An existing array is reused, so only the first curve
// allocates.
void ExtModEntry::SetCurve(const float* points)
{
    if (points == nullptr)
    {
        curve.reset();
        return;
    }
    if (!curve)
        curve = std::make_unique<float[]>(CURVE_POINTS);
    // The caller may pass this entry's own array, which needs no copy.
    if (curve.get() != points)
        std::copy(points, points + CURVE_POINTS, curve.get());
}

// Floats are compared exactly, and a curve on one side only counts as a difference.
bool ExtModEntry::operator==(const ExtModEntry& other) const noexcept
{
    if (source != other.source || ccNumber != other.ccNumber || target != other.target ||
        targetObjIdx != other.targetObjIdx || intensity != other.intensity || value != other.value ||
        bipolar != other.bipolar || counter != other.counter || bool(curve) != bool(other.curve))
        return false;
    // Both entries have a curve here or neither has, so testing one is enough.
    return !curve || std::equal(curve.get(), curve.get() + CURVE_POINTS, other.curve.get());
}
