#pragma once

// Loudspeaker arrangements of the surround panner.
//
// Room coordinates: x from the left wall (0) to the right wall (1), y from
// the front (0) to the back (1), the listener at (0.5, 0.5). A SpeakerSetup
// holds up to 16 placed speakers (or, for the panner's input, sources) with
// their count; 42 named layouts (ids 0 to 41, "1.1" to "16.0 theater
// surround") fill it by id. Each speaker has a role label id 1 to 19; role 1
// ("LF") marks a low-frequency speaker, which the panner feeds at a fixed
// level, and every LF speaker of the layouts sits at (0, 0).
//
// The layout table is constant, process-wide data; SpeakerSetup is a plain
// value record embedded in the panner's settings. Nothing here allocates.

#include <cstdint>

constexpr uint8_t SPEAKER_ROLE_LF = 1;
constexpr int32_t SPEAKER_LAYOUT_COUNT = 42;

struct Speaker
{
    float x = 0.0f;
    float y = 0.0f;
    uint8_t role = 0; // label id 1..19

    bool operator==(const Speaker&) const = default;
};

struct SpeakerSetup
{
    static constexpr int32_t CAPACITY = 16;

    Speaker speakers[CAPACITY];
    int32_t count = 0; // records from count on are ignored and keep what they held

    // Copies the speakers of the layout with this id into the first places and
    // sets the count; an id without a layout changes nothing.
    void LoadLayout(int32_t layoutId) noexcept;
    // count limited to 0..16 (a patch may store any count).
    int32_t CountInUse() const noexcept;
    // The record at index 0..15, null outside.
    Speaker* At(int32_t index) noexcept;
    const Speaker* At(int32_t index) const noexcept;

    bool operator==(const SpeakerSetup&) const = default;
};

struct SpeakerLayout
{
    int32_t id;
    const Speaker* speakers;
    const char* name;
    int32_t count;
};

// The layout with this id, null for ids outside 0..41.
const SpeakerLayout* GetSpeakerLayout(int32_t layoutId) noexcept;

// The label of a role id ("LF", "L", "R", "C", ... "C3" for 1 to 19), "?" for
// any other value.
const char* GetSpeakerLabel(int32_t role) noexcept;
