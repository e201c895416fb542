/*
 * Fills voice-group records with defaults, compares their settings and translates kill modes to
 * and from patch words.
 */
#include "engine/model/VoiceGroup.h"

#include <cstring>

void VoiceGroup::SetDefaults()
{
    name = String();
    maxNumVoices = DEFAULT_VOICES;
    mode = static_cast<uint16_t>(KillMode::OLDEST);
    activeCount = 0;
    preferReleased = 1;
    msFadeTime = 10;
    exclusionGroup = -1;
    version = VERSION;
}

void VoiceGroup::SetEngineWideDefaults()
{
    SetDefaults();
    // Has to follow SetDefaults, which would put the limit back to 64.
    maxNumVoices = ENGINE_WIDE_VOICES;
}

bool VoiceGroup::SameSettings(const VoiceGroup& other) const noexcept
{
    return name == other.name && maxNumVoices == other.maxNumVoices && mode == other.mode &&
           preferReleased == other.preferReleased && msFadeTime == other.msFadeTime &&
           exclusionGroup == other.exclusionGroup && version == other.version;
}

namespace
{
// Indexed by the KillMode value, so the order must match the enum; both lookups below also rely on
// the count of five.
constexpr const char* KILL_MODE_WORDS[] = {"kill_any", "kill_oldest", "kill_newest", "kill_highest", "kill_lowest"};
}

const char* GetKillModeWord(int32_t mode) noexcept
{
    return mode >= 0 && mode < 5 ? KILL_MODE_WORDS[mode] : nullptr;
}

int32_t GetKillModeByWord(const char* word) noexcept
{
    if (word == nullptr)
        return -1;
    // The match is exact, including case: "kill_newest" gives 2, "Kill_Newest" gives -1.
    for (int32_t i = 0; i < 5; ++i)
        if (std::strcmp(word, KILL_MODE_WORDS[i]) == 0)
            return i;
    return -1;
}
