/*
 * Translates between modulation target ids and their patch names, and searches and edits the fixed
 * list of 16 routing entries. Names are looked up first in the table indexed by id and then among
 * the aliases, so an alias is read but comes back out under the table's name. The list methods
 * that walk entries go through CountInUse, because the stored count may be negative or above 16;
 * Entry checks against the full capacity instead.
 */
#include "engine/params/ModTarget.h"

#include <cstring>

namespace
{

// Ids 0 to 128, the last being STEP_32. The number beside every fourth name is the first id of
// that group of four, so "pan", marked 0, has id 3.
constexpr int32_t TARGET_NAME_COUNT = 129;

// Patch names by target id.
constexpr const char* TARGET_NAMES[TARGET_NAME_COUNT] = {
    nullptr,
    nullptr,
    "volume",
    "pan", // 0
    nullptr,
    nullptr,
    "pitch",
    "loopStart", // 4
    "loopLength",
    nullptr,
    "formantShift",
    "grainSize", // 8
    "grainSpeed",
    nullptr,
    nullptr,
    nullptr, // 12
    "intensity",
    "intensity_upper",
    "frequency",
    "pulseWidth", // 16
    nullptr,
    nullptr,
    nullptr,
    "filterCutoff", // 20
    "filterQ",
    "eqFreq1",
    "eqBandWidth1",
    "eqGain1", // 24
    "eqFreq2",
    "eqBandWidth2",
    "eqGain2",
    "eqFreq3", // 28
    "eqBandWidth3",
    "eqGain3",
    "vfShift",
    "vfType", // 32
    "vfBypass",
    nullptr,
    nullptr,
    "distortionIntensity", // 36
    nullptr,
    nullptr,
    "stereoSpreadIntensity",
    nullptr, // 40
    nullptr,
    "shaper",
    nullptr,
    nullptr, // 44
    "bitdepth",
    "downsample",
    "noiselevel",
    nullptr, // 48
    nullptr,
    "off_distance",
    "off_azimuth",
    "off_x", // 52
    "off_y",
    nullptr,
    nullptr,
    "sendLevel0", // 56
    "sendLevel1",
    "sendLevel2",
    "sendLevel3",
    "sendLevel4", // 60
    "sendLevel5",
    "sendLevel6",
    "sendLevel7",
    nullptr, // 64
    nullptr,
    nullptr,
    "playPos",
    "playDirection", // 68
    nullptr,
    "ahdsr_attack",
    "ahdsr_hold",
    "ahdsr_decay", // 72
    "ahdsr_sustain",
    "ahdsr_release",
    "dbd_decay1",
    "dbd_break", // 76
    "dbd_decay2",
    "rowel_level1",
    "rowel_level2",
    "rowel_level3", // 80
    "rowel_level4",
    "rowel_level5",
    "rowel_level6",
    "rowel_level7", // 84
    "rowel_level8",
    "rowel_time1",
    "rowel_time2",
    "rowel_time3", // 88
    "rowel_time4",
    "rowel_time5",
    "rowel_time6",
    "rowel_time7", // 92
    "rowel_time8",
    "arp32step_v1",
    "arp32step_v2",
    "arp32step_v3", // 96
    "arp32step_v4",
    "arp32step_v5",
    "arp32step_v6",
    "arp32step_v7", // 100
    "arp32step_v8",
    "arp32step_v9",
    "arp32step_v10",
    "arp32step_v11", // 104
    "arp32step_v12",
    "arp32step_v13",
    "arp32step_v14",
    "arp32step_v15", // 108
    "arp32step_v16",
    "arp32step_v17",
    "arp32step_v18",
    "arp32step_v19", // 112
    "arp32step_v20",
    "arp32step_v21",
    "arp32step_v22",
    "arp32step_v23", // 116
    "arp32step_v24",
    "arp32step_v25",
    "arp32step_v26",
    "arp32step_v27", // 120
    "arp32step_v28",
    "arp32step_v29",
    "arp32step_v30",
    "arp32step_v31", // 124
    "arp32step_v32", // 128
};

// Further names the readers accept for an id; never written.
struct TargetAlias
{
    const char* name;
    int16_t id;
};
// "sendLevelReverb", for example, gives 59 + 4 = 63, which GetModTargetName turns into
// "sendLevel4".
constexpr TargetAlias TARGET_ALIASES[] = {
    {"intensity_nc", ModTargetId::INTENSITY},
    {"sendLevelDelay", ModTargetId::SEND_LEVEL_0},
    {"sendLevelChorus", ModTargetId::SEND_LEVEL_0 + 1},
    {"sendLevelFlanger", ModTargetId::SEND_LEVEL_0 + 2},
    {"sendLevelPhaser", ModTargetId::SEND_LEVEL_0 + 3},
    {"sendLevelReverb", ModTargetId::SEND_LEVEL_0 + 4},
};

} // namespace

const char* GetModTargetName(int32_t targetId) noexcept
{
    if (targetId < 0 || targetId >= TARGET_NAME_COUNT)
        return nullptr;
    return TARGET_NAMES[targetId];
}

// The match is case-sensitive. Unknown names give the same 0 as an empty entry, so a caller that
// must tell them apart has to look at the name itself.
int16_t GetModTargetIdByName(const char* name) noexcept
{
    if (name == nullptr || name[0] == '\0')
        return ModTargetId::NONE;
    for (int32_t id = 0; id < TARGET_NAME_COUNT; ++id)
    {
        // Ids without a name hold null, which strcmp must not receive.
        if (TARGET_NAMES[id] != nullptr && std::strcmp(TARGET_NAMES[id], name) == 0)
            return static_cast<int16_t>(id);
    }
    for (const TargetAlias& alias : TARGET_ALIASES)
    {
        if (std::strcmp(alias.name, name) == 0)
            return alias.id;
    }
    return ModTargetId::NONE;
}

bool ModTargetList::HasTarget() const noexcept
{
    // Entries beyond the count are ignored even if they still hold a target.
    const int32_t n = CountInUse();
    for (int32_t i = 0; i < n; ++i)
    {
        if (entries[i].target != ModTargetId::NONE)
            return true;
    }
    return false;
}

// Reaches any of the 16 slots, including those past the count, so an entry can be filled before
// the count covers it. The pointer refers to the slot, not to the routing: after Remove it may
// show the entry that moved up.
ModTarget* ModTargetList::Entry(int32_t index) noexcept
{
    return index >= 0 && index < CAPACITY ? &entries[index] : nullptr;
}

const ModTarget* ModTargetList::Entry(int32_t index) const noexcept
{
    return index >= 0 && index < CAPACITY ? &entries[index] : nullptr;
}

bool ModTargetList::Remove(int32_t index) noexcept
{
    const int32_t n = CountInUse();
    if (index < 0 || index >= n)
        return false;
    // With three entries in use, removing index 0 copies 1 to 0 and 2 to 1, then clears slot 2 and
    // leaves a count of 2. The order of the remaining entries is kept, which matters because some
    // callers read only entries[0].
    for (int32_t i = index; i + 1 < n; ++i)
        entries[i] = entries[i + 1];
    // The default comparison covers all 16 slots, so a stale copy left here would make lists with
    // the same routings compare unequal.
    entries[n - 1] = ModTarget{};
    // Starts from the limited count, so a stored count of 20 becomes 15.
    count = n - 1;
    return true;
}
