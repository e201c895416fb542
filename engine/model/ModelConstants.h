#pragma once

// The fixed sizes of the instrument object model and the global program
// index. The limits are part of the data model: records embed arrays of
// these sizes, and indexes that come from patches, scripts or the host are
// checked against them before they address anything.

#include <cstdint>

constexpr int32_t SLOT_COUNT = 64;          // instrument slots (containers) of a rack
constexpr int32_t OUTPUT_COUNT = 64;        // output records of a rack
constexpr int32_t PROGRAMS_PER_SLOT = 128;  // program-change numbers 0..127
constexpr int32_t GLOBAL_PROGRAM_COUNT = SLOT_COUNT * PROGRAMS_PER_SLOT;
constexpr int32_t OUTPUT_EFFECT_INDEX_BASE = GLOBAL_PROGRAM_COUNT; // 8192 + output addresses an output's effects
constexpr int32_t MULTI_SCRIPT_SLOTS = 8;
constexpr int32_t SCRIPT_SLOTS = 8;         // per program
constexpr int32_t SAVED_SCRIPT_SLOTS = 5;   // slots 0..4 go into patch files; 5..7 are generated
constexpr int32_t MAX_GROUPS = 4096;        // per program
constexpr int32_t MAX_ZONES = 4096;         // per program
constexpr int32_t ZONE_LOOPS = 8;           // loop records a patch can fill
constexpr int32_t ZONE_LOOP_RECORDS = 9;    // plus one that is never active
constexpr int32_t NO_LOOP = 8;              // loop index meaning "no further loop"
constexpr int32_t PROGRAM_VOICE_GROUPS = 64;
constexpr int32_t PROGRAM_INSERT_SLOTS = 8;
constexpr int32_t PROGRAM_SEND_SLOTS = 8;
constexpr int32_t GROUP_INSERT_SLOTS = 8;
constexpr int32_t OUTPUT_INSERT_SLOTS = 4;
constexpr int32_t INTERNAL_MODULATOR_SLOTS = 16;
constexpr int32_t EXTERNAL_MODULATOR_SLOTS = 32;
constexpr int32_t START_CRITERIA_COUNT = 4;
constexpr int32_t ROUTING_TABLE_COUNT = 16;  // one per destination channel count 1..16
constexpr int32_t MAX_BUS_CHANNELS = 16;     // channels of a bus, a slot or an output
constexpr int32_t OUTPUT_CHANNEL_TOTAL = 64; // channels of all outputs together
constexpr int32_t HOST_CHANNEL_COUNT = 32;
constexpr int32_t BUS_FRAMES = 1024;         // the largest sub-block
constexpr int32_t AUX_SEND_COUNT = 4;
constexpr int32_t ENGINE_PARAM_TAG_COUNT = 329; // tags 0..328
constexpr int32_t ENGINE_CHANNEL_COUNT = 64;

// Global program index = slot x 128 + program number, with signed division:
// a negative index gives a negative slot and addresses nothing.
constexpr int32_t SlotOfProgram(int32_t globalIndex) noexcept
{
    return globalIndex / PROGRAMS_PER_SLOT;
}
constexpr int32_t NumberOfProgram(int32_t globalIndex) noexcept
{
    return globalIndex % PROGRAMS_PER_SLOT;
}
constexpr int32_t MakeGlobalProgramIndex(int32_t slot, int32_t number) noexcept
{
    return slot * PROGRAMS_PER_SLOT + number;
}
constexpr bool IsValidSlot(int32_t slot) noexcept
{
    return slot >= 0 && slot < SLOT_COUNT;
}
constexpr bool IsValidProgramNumber(int32_t number) noexcept
{
    return number >= 0 && number < PROGRAMS_PER_SLOT;
}
constexpr bool IsValidGlobalProgram(int32_t globalIndex) noexcept
{
    return globalIndex >= 0 && globalIndex < GLOBAL_PROGRAM_COUNT;
}
