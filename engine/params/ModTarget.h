#pragma once

// Modulation routing: target ids, one routing entry and the list of 16
// entries every modulator record begins with.
//
// A target id names the parameter a modulator drives; the same numbers are
// the modTarget column of the parameter descriptors. The object index names
// the insert-effect slot (0..7) or internal-modulator slot (0..15) that owns
// the parameter, -1 when the target belongs to the voice. Ids without a name
// are never valid targets. The names are the values the patch format stores.

#include <cstdint>

// Target ids; ranges are numbered consecutively from their first id.
namespace ModTargetId
{
constexpr int16_t NONE = 0;
constexpr int16_t VOLUME = 2;
constexpr int16_t PAN = 3;
constexpr int16_t PITCH = 6;
constexpr int16_t LOOP_START = 7;
constexpr int16_t LOOP_LENGTH = 8;
constexpr int16_t FORMANT_SHIFT = 10;
constexpr int16_t GRAIN_SIZE = 11;
constexpr int16_t GRAIN_SPEED = 12;
constexpr int16_t INTENSITY = 16;
constexpr int16_t INTENSITY_UPPER = 17;
constexpr int16_t FREQUENCY = 18;
constexpr int16_t PULSE_WIDTH = 19;
constexpr int16_t FILTER_CUTOFF = 23;
constexpr int16_t FILTER_Q = 24;
constexpr int16_t EQ_FREQ_1 = 25; // then bandwidth, gain; bands 1 to 3 up to 33
constexpr int16_t EQ_GAIN_3 = 33;
constexpr int16_t VF_SHIFT = 34;
constexpr int16_t VF_TYPE = 35;
constexpr int16_t VF_BYPASS = 36;
constexpr int16_t DISTORTION_INTENSITY = 39;
constexpr int16_t STEREO_SPREAD_INTENSITY = 42;
constexpr int16_t SHAPER = 45;
constexpr int16_t BIT_DEPTH = 48;
constexpr int16_t DOWNSAMPLE = 49;
constexpr int16_t NOISE_LEVEL = 50;
constexpr int16_t OFF_DISTANCE = 53; // then azimuth, x, y up to 56
constexpr int16_t OFF_Y = 56;
constexpr int16_t SEND_LEVEL_0 = 59; // up to SEND_LEVEL_7 = 66
constexpr int16_t SEND_LEVEL_7 = 66;
constexpr int16_t PLAY_POS = 70;
constexpr int16_t PLAY_DIRECTION = 71;
constexpr int16_t AHDSR_ATTACK = 73; // then hold, decay, sustain, release up to 77
constexpr int16_t AHDSR_RELEASE = 77;
constexpr int16_t DBD_DECAY_1 = 78;
constexpr int16_t DBD_BREAK = 79;
constexpr int16_t DBD_DECAY_2 = 80;
constexpr int16_t FLEX_LEVEL_1 = 81; // levels of points 1 to 8 up to 88
constexpr int16_t FLEX_TIME_1 = 89;  // times of points 1 to 8 up to 96
constexpr int16_t FLEX_TIME_8 = 96;
constexpr int16_t STEP_1 = 97; // step values 1 to 32 up to 128
constexpr int16_t STEP_32 = 128;
} // namespace ModTargetId

// The patch name of a target id, null for ids without one.
const char* GetModTargetName(int32_t targetId) noexcept;
// The id of a patch name; 0 for null, empty or unknown names (exact match).
// Besides the 102 written names it accepts "intensity_nc" (16) and the send
// names "sendLevelDelay", "sendLevelChorus", "sendLevelFlanger",
// "sendLevelPhaser" and "sendLevelReverb" (59 to 63), which older patches
// hold and which are written back under the names of their ids.
int16_t GetModTargetIdByName(const char* name) noexcept;

struct ModTarget
{
    int16_t target = ModTargetId::NONE; // 0: the entry is empty
    int16_t targetObjIdx = -1;
    float intensity = 1.0f; // -1..1

    bool operator==(const ModTarget&) const = default;
};

struct ModTargetList
{
    static constexpr int32_t CAPACITY = 16;

    ModTarget entries[CAPACITY];
    int32_t count = 0; // entries in use; a patch may store any number

    // count limited to 0..16: the entries that may be read.
    int32_t CountInUse() const noexcept { return count < 0 ? 0 : count > CAPACITY ? CAPACITY : count; }
    // True when one of the entries in use has a non-zero target id.
    bool HasTarget() const noexcept;
    // The entry at index 0..15, null outside (indexes come from patches,
    // scripts and hosts).
    ModTarget* Entry(int32_t index) noexcept;
    const ModTarget* Entry(int32_t index) const noexcept;
    // Removes an entry in use: later entries move up by one and count drops.
    // False (nothing changes) for an index outside the entries in use.
    bool Remove(int32_t index) noexcept;
    // All entries empty {0, -1, 1.0} and count 0.
    void SetDefaults() noexcept { *this = ModTargetList{}; }

    bool operator==(const ModTargetList&) const = default;
};
