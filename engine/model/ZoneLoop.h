#pragma once

// One loop record of a zone. A zone holds nine: records 0 to 7 come from
// the patch, record 8 is never written and never active, so that loop index
// 8 means "no further loop". Slice ranges of a zone use the same layout, with
// the first three fields counting slices instead of frames.
//
// The layout is fixed (28 bytes, fields in this order): voices point at a
// zone's records and the legacy loader fills them as such records.

#include <cstdint>

enum class LoopMode : uint8_t
{
    OFF = 0,
    ONESHOT = 1,       // "oneshot": selected by index, not entered at start
    UNUSED = 2,        // marks a loop not in use, like OFF
    UNTIL_END = 3,     // "until_end"
    UNTIL_RELEASE = 4, // "until_release"
};

struct ZoneLoop
{
    static constexpr uint16_t VERSION = 0x60;

    int32_t loopStart = 0;    // frames
    int32_t loopLength = 0;   // frames; a voice uses at least 4
    int32_t loopCount = 0;    // passes before the next loop; 0 endless
    uint8_t alternatingLoop = 0;
    uint8_t mode = 0;         // LoopMode code, unsigned
    uint8_t changed = 0;      // set by edits: playing voices re-read the loop points; voice set-up clears it
    uint8_t reserved = 0;
    float loopTuning = 1.0f;  // pitch factor while the loop plays
    int32_t xfadeLength = 0;  // crossfade frames
    uint16_t version = VERSION;

    // Back to a loop that is off: every field 0, tuning 1.0, version 0x60.
    void Reset() noexcept { *this = ZoneLoop{}; }
    // A loop the patch format stores (mode 1, 3 or 4).
    bool IsInUse() const noexcept { return mode == 1 || mode == 3 || mode == 4; }
    // A loop that playback enters at once (mode above 2).
    bool IsEntered() const noexcept { return mode > 2; }

    // Keeps the loop inside a sample of frames frames: start 0..frames,
    // length 0..frames - start, crossfade 0..start. frames below 0 (unknown)
    // changes nothing.
    void ClampToFrames(int32_t frames) noexcept;

    bool operator==(const ZoneLoop&) const = default;
};

static_assert(sizeof(ZoneLoop) == 28, "loop records are 28 bytes");

// The patch words of the loop modes; null for codes without a word.
const char* GetLoopModeWord(int32_t mode) noexcept;
// The code of a word, -1 for unknown words.
int32_t GetLoopModeByWord(const char* word) noexcept;
