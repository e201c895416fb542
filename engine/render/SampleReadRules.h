#pragma once

// Rules the memory-sample loop and the streamed-sample reader share, so that
// a streamed voice reads the frames, loop lengths and pitch a memory voice of
// the same sample reads.
//
// Audio thread: everything here is noexcept and allocates nothing.

#include <algorithm>
#include <cstdint>

struct SampleChannelRecord;
struct Voice;
struct ZoneLoop;

namespace samplereadrules
{

// Loops shorter than this play this many frames.
inline constexpr int32_t MIN_LOOP_FRAMES = 4;
// A ratio within this distance of 1 reads by plain copy.
inline constexpr float UNITY_TOLERANCE = 1e-6f;
// Steps above this are taken as this: every reader stays within its position
// range, and such a voice ends within one output anyway.
inline constexpr float MAX_STEP = 4096.0f;

// The loop's length as played.
int32_t LoopLengthOf(const ZoneLoop& loop) noexcept;

inline int32_t ClampToInt(int64_t v) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A reading step: negative and not-a-number steps read as 0, steps above
// MAX_STEP as MAX_STEP.
inline float SanitiseStep(float v) noexcept
{
    if (!(v >= 0.0f))
        return 0.0f;
    return v > MAX_STEP ? MAX_STEP : v;
}

// The voice's pitch ratio for a block: key tracking × pitch × the sample's
// rate ratio × master, group, program and zone tuning (× the loop's tuning
// while loop tuning is active; 1 for a preview voice), formed in extended
// precision and rounded once to single precision.
float VoicePitchRatio(const Voice& voice, float pitch, const ZoneLoop& loop) noexcept;
// base × master, group, program and zone tuning (× the loop's tuning while
// loop tuning is active; only that for a preview voice), formed as above.
// The tone machine takes base = pitch × rate ratio (its key sets the grain
// rate instead), the slice machine base = key tracking.
float VoiceTuningRatio(const Voice& voice, long double base, const ZoneLoop& loop) noexcept;

// Asks for the records a read of the voice looks at first and nothing else
// reads in a sub-block before it: the read slots of `share` in its first
// `channels` channel records (null: none), its loop record, and the group,
// program and zone tuning VoicePitchRatio takes. Issued before the voice's
// modulators render, they arrive meanwhile. Changes nothing but timing.
void PrefetchReadRecords(const Voice& voice, const SampleChannelRecord* records, int32_t channels,
                         int32_t share) noexcept;

} // namespace samplereadrules
