#pragma once

// The voice-group record: a voice limit with its kill mode, fade time and
// exclusion group. A program holds 64 (record 0 is the program's own
// polyphony, the others are addressed by the groups' voiceGroup index), a
// bank slot holds one for the whole slot, and the rack one for every voice
// of the engine.

#include "engine/content/String.h"

#include <cstdint>

enum class KillMode : uint16_t
{
    ANY = 0,     // "kill_any": the highest kill priority above 0
    OLDEST = 1,  // "kill_oldest"
    NEWEST = 2,  // "kill_newest"
    HIGHEST = 3, // "kill_highest"
    LOWEST = 4,  // "kill_lowest"
};

struct VoiceGroup
{
    static constexpr uint16_t VERSION = 0x60;
    static constexpr int32_t DEFAULT_VOICES = 64;
    static constexpr int32_t ENGINE_WIDE_VOICES = 1000000;

    String name;
    int32_t maxNumVoices = DEFAULT_VOICES;
    uint16_t mode = static_cast<uint16_t>(KillMode::OLDEST);
    int16_t activeCount = 0; // voices now active; written by the engine only
    uint8_t preferReleased = 1;
    int32_t msFadeTime = 10;
    int32_t exclusionGroup = -1;
    uint16_t version = VERSION;

    // The record of a new program or slot: no name, 64 voices, kill oldest,
    // prefer released voices, 10 ms fade, no exclusion group.
    void SetDefaults();
    // The engine-wide record after a rack reset: the same with 1000000 voices.
    void SetEngineWideDefaults();

    // Settings equal (the active count is run-time state and not compared).
    bool SameSettings(const VoiceGroup& other) const noexcept;
};

// The patch words of the kill modes; null for other codes.
const char* GetKillModeWord(int32_t mode) noexcept;
// The code of a word, -1 for unknown words.
int32_t GetKillModeByWord(const char* word) noexcept;
