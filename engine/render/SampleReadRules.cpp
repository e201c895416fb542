/*
 * Computes the played loop length and the pitch ratio that the readers step by. VoicePitchRatio
 * builds a base from the voice's own factors and passes it to VoiceTuningRatio, which multiplies
 * in the shared tunings and bounds the result.
 */
#include "engine/render/SampleReadRules.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/Voice.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleChannelRecord.h"

#include <atomic>

namespace samplereadrules
{

int32_t LoopLengthOf(const ZoneLoop& loop) noexcept
{
    // Raises short lengths to the minimum: 2 gives max(-2, 0) + 4 = 4, while 10 stays 10.
    return std::max(loop.loopLength - MIN_LOOP_FRAMES, 0) + MIN_LOOP_FRAMES;
}

float VoicePitchRatio(const Voice& voice, float pitch, const ZoneLoop& loop) noexcept
{
    // Casting the first factor keeps the whole product in extended precision. The voice must have
    // a sample here.
    return VoiceTuningRatio(voice, static_cast<long double>(voice.keyTrackRatio) * pitch * voice.sample->rateRatio,
                            loop);
}

float VoiceTuningRatio(const Voice& voice, long double base, const ZoneLoop& loop) noexcept
{
    long double r = base * Settings::Values().masterTuneFactor.load(std::memory_order_relaxed);
    if (voice.group != nullptr)
        r *= voice.group->tune;
    if (voice.program != nullptr)
        r *= voice.program->tune;
    if (voice.zone != nullptr)
        r *= voice.zone->zoneTune;
    // Discards base and every tuning so far, so it must precede the loop tuning, which still
    // applies to previews.
    if (voice.isPreview)
        r = 1.0L;
    if (voice.loopTuningActive)
        r *= loop.loopTuning;
    return SanitiseStep(static_cast<float>(r));
}

void PrefetchReadRecords(const Voice& voice, const SampleChannelRecord* records, int32_t channels,
                         int32_t share) noexcept
{
    const int32_t slot = share == 1 ? 1 : 0;
    if (records != nullptr)
        for (int32_t c = 0; c < channels; ++c)
            __builtin_prefetch(&records[c].slots[slot]);
    // NO_LOOP is itself a valid index, hence the inclusive bound.
    if (voice.loops != nullptr && voice.loopIndex >= 0 && voice.loopIndex <= Voice::NO_LOOP)
        __builtin_prefetch(&voice.loops[voice.loopIndex]);
    if (voice.group != nullptr)
        __builtin_prefetch(&voice.group->tune);
    if (voice.program != nullptr)
        __builtin_prefetch(&voice.program->tune);
    if (voice.zone != nullptr)
        __builtin_prefetch(&voice.zone->zoneTune);
}

} // namespace samplereadrules
