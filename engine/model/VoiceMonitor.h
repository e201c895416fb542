#pragma once

// The live values of one voice for an editor: the first voice of the
// watched program and group writes its current, modulated parameter values
// into the slots (volume, pan and tune at voice set-up; effect and modulator
// values from the voice chain and the modulation), and a reader polls them.
// Written by the audio thread and read by the user interface without a lock;
// a value may be one block old.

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
    // Stores a value; slots outside 0..349 are ignored. Audio thread.
    void Write(int32_t slot, float value) noexcept
    {
        if (slot < 0 || slot >= SLOTS)
            return;
        values[slot] = value;
        valid[slot] = 1;
    }
};
