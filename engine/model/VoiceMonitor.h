#pragma once

// The live values of one voice for an editor: the first voice of the
// watched program and group writes its current, modulated parameter values
// into the slots (volume, pan and tune at voice set-up; effect and modulator
// values from the voice chain and the modulation), and a reader polls them.
// Written by the audio thread and read by the user interface without a lock;
// a value may be one block old.

#include <atomic>
#include <cstdint>
#include <cstring>

struct VoiceMonitor
{
    static constexpr int32_t SLOTS = 350;

    int32_t watchedProgram = -1;
    int32_t watchedGroup = -1;
    float values[SLOTS] = {};
    uint8_t valid[SLOTS] = {};

    // A new watched pair; every slot becomes invalid when the pair changes.
    void Watch(int32_t program, int32_t group) noexcept
    {
        if (program != watchedProgram || group != watchedGroup)
            std::memset(valid, 0, sizeof(valid));
        watchedProgram = program;
        watchedGroup = group;
    }
    bool IsWatched(int32_t program, int32_t group) const noexcept
    {
        return program == watchedProgram && group == watchedGroup;
    }
    // Stores a value; slots outside 0..349 are ignored. Render threads: both
    // may post into one slot in a block (voices of the watched group on
    // either share), so each store is a single atomic one, the value before
    // its valid byte, and the later post stays.
    void Write(int32_t slot, float value) noexcept
    {
        if (slot < 0 || slot >= SLOTS)
            return;
        std::atomic_ref<float>(values[slot]).store(value, std::memory_order_relaxed);
        std::atomic_ref<uint8_t>(valid[slot]).store(1, std::memory_order_release);
    }

    // Where a monitored parameter tag keeps its values: the first slot and
    // how many (1, or 8 for an insert-effect tag, one per insert slot, or 16
    // for a modulator tag, one per modulator).
    struct Place
    {
        int16_t tag;
        int16_t first;
        int16_t count;
    };
    // The place of a tag, or null for a tag that is not monitored.
    static const Place* FindPlace(int32_t tag) noexcept
    {
        static constexpr Place PLACES[] = {
            {138, 0, 1},    {139, 1, 1},    {140, 2, 1},  {3, 3, 1},    {5, 4, 1},    {4, 5, 1},    {15, 6, 8},
            {16, 14, 8},    {18, 22, 8},    {19, 30, 8},  {20, 38, 8},  {21, 46, 8},  {22, 54, 8},  {23, 62, 8},
            {24, 70, 8},    {25, 78, 8},    {26, 86, 8},  {27, 94, 8},  {31, 102, 8}, {34, 110, 8}, {37, 118, 8},
            {32, 126, 8},   {35, 134, 8},   {38, 142, 8}, {33, 150, 8}, {36, 158, 8}, {39, 166, 8}, {43, 174, 8},
            {53, 182, 8},   {57, 190, 8},   {47, 198, 8}, {48, 206, 8}, {49, 214, 8}, {72, 222, 8}, {73, 230, 8},
            {71, 238, 8},   {70, 246, 8},   {79, 254, 8}, {80, 262, 8}, {81, 270, 8}, {82, 278, 8}, {83, 286, 8},
            {84, 294, 8},   {85, 302, 8},   {86, 310, 8}, {182, 318, 16}, {183, 334, 16},
        };
        for (const Place& place : PLACES)
            if (place.tag == tag)
                return &place;
        return nullptr;
    }
    // Posts the live value of a tag for an insert slot or modulator index
    // (ignored outside the tag's range). Render threads, as Write.
    void Post(int32_t tag, int32_t index, float value) noexcept
    {
        const Place* place = FindPlace(tag);
        if (place != nullptr && index >= 0 && index < place->count)
            Write(place->first + index, value);
    }
};
