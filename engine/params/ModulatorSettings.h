#pragma once

// The settings blocks of the five internal-modulator kinds.
//
// Every InternalModulator record carries one block of each kind, so that
// switching the kind keeps the other kinds' settings; the record's kind picks
// the block in use. Each block ends with its format version. A default-built
// block holds its defaults; SetDefaults writes them again (the patch readers
// run it before they apply an element, so absent keys keep their defaults).
//
// Times are milliseconds and rates hertz unless a note value is synced, in
// which case the field holds a count of note values (NoteValue.h). Counts and
// point indexes come from patches and scripts unchecked; read them through the
// range-checked accessors (StepsInUse, PointsInUse, ...), which the module
// set-up and the static-modulation pass rely on.
//
// Plain values: copyable, no allocation, no ownership.

#include "engine/params/NoteValue.h"

#include <cstdint>

struct LfoSettings
{
    // subtype: the wave shape.
    static constexpr int32_t SINE = 0;
    static constexpr int32_t RECTANGLE = 1;
    static constexpr int32_t TRIANGLE = 2;
    static constexpr int32_t SAWTOOTH = 3;
    static constexpr int32_t RANDOM = 4;
    static constexpr int32_t MULTI = 5;

    int32_t subtype = SINE;
    float delay = 0.0f; // fade-in time, ms
    NoteValue delayNote;
    // Mix of the five shapes, used by MULTI.
    float levelSine = 0.5f;
    float levelRectangle = -0.5f;
    float levelTriangle = 0.5f;
    float levelSawtooth = -0.5f;
    float levelRandom = 0.0f;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = LfoSettings{}; }
    bool operator==(const LfoSettings&) const = default;
};

struct AhdsrSettings
{
    float sustain = 0.25f; // level 0..1
    float attack = 1.0f;   // ms
    float hold = 0.0f;
    float decay = 750.0f;
    float release = 1050.0f;
    float atkCurving = -0.332f; // attack curve -1..1
    NoteValue attackNote;
    NoteValue holdNote;
    NoteValue decayNote;
    NoteValue releaseNote;

    void SetDefaults() noexcept { *this = AhdsrSettings{}; }
    bool operator==(const AhdsrSettings&) const = default;
};

// The flexible envelope: up to 32 points, each the level reached at the end
// of a segment of the given time and slope.
struct FlexEnvSettings
{
    static constexpr int32_t MAX_POINTS = 32;

    float levels[MAX_POINTS] = {1.0f, 0.3f, 0.0f};       // 0..1
    float times[MAX_POINTS] = {250.0f, 800.0f, 1250.0f}; // ms of the segment ending at the point
    float slopes[MAX_POINTS] = {0.125f, 0.9f, 0.7f};     // curve of the segment, 0..1
    int32_t loopEnd = 1;                                 // last point of the sustain loop
    int32_t loopStart = 0;                               // first point of the sustain loop
    int32_t releaseEnd = 2;                              // last point in use; -1 for none
    NoteValue gridNote{false, 1.0f, false, false};

    // Points 0 to 2 and the indexes get their defaults; points 3 and up keep
    // what they hold (they mean nothing until releaseEnd reaches them).
    void SetDefaults() noexcept;

    // Points in use: releaseEnd + 1, limited to 0..32.
    int32_t PointsInUse() const noexcept;
    // loopStart and loopEnd limited to the points in use (0 when none is).
    int32_t LoopStartPoint() const noexcept;
    int32_t LoopEndPoint() const noexcept;
    static bool IsPointIndex(int32_t index) noexcept { return index >= 0 && index < MAX_POINTS; }

    bool operator==(const FlexEnvSettings&) const = default;
};

// The decay-break-decay envelope.
struct DbdSettings
{
    float breakLevel = -1.0f; // "break", -1..1
    float decay1 = 250.0f;    // ms
    float decay2 = 750.0f;    // ms
    NoteValue decay1Note;
    NoteValue decay2Note;

    void SetDefaults() noexcept { *this = DbdSettings{}; }
    bool operator==(const DbdSettings&) const = default;
};

// One block for all three envelope subtypes.
struct EnvelopeSettings
{
    static constexpr int32_t AHDSR = 0;
    static constexpr int32_t FLEXIBLE = 1; // stored as "rowel"
    static constexpr int32_t DBD = 2;

    int32_t subtype = AHDSR;
    AhdsrSettings ahdsr;
    FlexEnvSettings flex;
    DbdSettings dbd;
    uint16_t version = 0x70;

    // The three parts' defaults, subtype AHDSR, version 0x70.
    void SetDefaults() noexcept;
    bool operator==(const EnvelopeSettings&) const = default;
};

struct StepModSettings
{
    static constexpr int32_t MAX_STEPS = 32;

    int32_t subtype = 0; // 0: 32 steps, the only one
    int32_t numSteps = 16;
    float steps[MAX_STEPS] = {
        0.25f,  -0.5f, 0.5f,  0.0f,   0.8f, -0.8f, -0.25f, 0.5f,  0.25f,  -0.5f, 0.5f,
        0.0f,   0.8f,  -0.8f, -0.25f, 0.5f, 0.25f, -0.5f,  0.5f,  0.0f,   0.8f,  -0.8f,
        -0.25f, 0.5f,  0.25f, -0.5f,  0.5f, 0.0f,  0.8f,   -0.8f, -0.25f, 0.5f}; // -1..1
    bool singleTrigger = false;
    bool snapTo12 = false;
    uint16_t version = 0x70;

    void SetDefaults() noexcept { *this = StepModSettings{}; }

    // numSteps limited to 1..32: a step sequence always has one step.
    int32_t StepsInUse() const noexcept;
    static bool IsStepIndex(int32_t index) noexcept { return index >= 0 && index < MAX_STEPS; }
    // The step at index, 0 outside 0..31.
    float Step(int32_t index) const noexcept { return IsStepIndex(index) ? steps[index] : 0.0f; }
    // Stores a step; false (nothing stored) outside 0..31.
    bool SetStep(int32_t index, float value) noexcept;

    bool operator==(const StepModSettings&) const = default;
};

struct EnvFollowSettings
{
    static constexpr int32_t TYPE_A = 0;
    static constexpr int32_t TYPE_B = 1;

    int32_t subtype = TYPE_A;
    float attack = 25.0f;        // ms
    float decay = 750.0f;        // ms
    float gain = 1.0f;           // linear
    float adaptionSpeed = 0.25f; // TYPE_A only
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = EnvFollowSettings{}; }
    bool operator==(const EnvFollowSettings&) const = default;
};

struct GlideSettings
{
    static constexpr int32_t SPEED = 0;
    static constexpr int32_t TIME = 1;

    int32_t subtype = SPEED;
    float coef = 250.0f; // glide rate or time
    NoteValue coefNote;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = GlideSettings{}; }
    bool operator==(const GlideSettings&) const = default;
};
