/*
 * Copies, compares and edits the settings of a sample mapped over keys and velocities, and keeps
 * bounds, fades and loops within their limits. Single edits reach SetValue as raw bits; a new
 * bound also goes through the fade helpers, since the room for fades depends on the bounds. Loop
 * edits change the records in place. The start and end slices are derived values, so they follow
 * new slices or sample bounds only when RebuildSliceSettings runs.
 */
#include "engine/model/Zone.h"

#include "engine/model/SampleLink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

Zone::Zone(int32_t groupIndex) : groupIdx(groupIndex) {}

void Zone::CopySettingsFrom(const Zone& other)
{
    if (this == &other)
        return;
    slices = other.slices;
    sample = other.sample;
    groupIdx = other.groupIdx;
    isReferenceZone = other.isReferenceZone;
    sampleStart = other.sampleStart;
    sampleEnd = other.sampleEnd;
    lowVelocity = other.lowVelocity;
    highVelocity = other.highVelocity;
    lowKey = other.lowKey;
    highKey = other.highKey;
    fadeLowVelo = other.fadeLowVelo;
    fadeHighVelo = other.fadeHighVelo;
    fadeLowKey = other.fadeLowKey;
    fadeHighKey = other.fadeHighKey;
    rootKey = other.rootKey;
    zoneVolume = other.zoneVolume;
    zonePan = other.zonePan;
    zoneTune = other.zoneTune;
    startSlice = other.startSlice;
    endSlice = other.endSlice;
    std::copy(std::begin(other.sliceRanges), std::end(other.sliceRanges), std::begin(sliceRanges));
    std::copy(std::begin(other.loops), std::end(other.loops), std::begin(loops));
    // The copy above took every record, so this one is put back to off whatever the source held.
    loops[NO_LOOP].Reset();
    version = other.version;
}

// Volume, pan and tune compare by bits, so a NaN equals itself and 0.0 differs from -0.0. Loop
// records use their own operator==, where a NaN loopTuning makes the zones differ.
bool Zone::SameSettings(const Zone& other) const noexcept
{
    return sample == other.sample && groupIdx == other.groupIdx && isReferenceZone == other.isReferenceZone &&
           sampleStart == other.sampleStart && sampleEnd == other.sampleEnd && lowVelocity == other.lowVelocity &&
           highVelocity == other.highVelocity && lowKey == other.lowKey && highKey == other.highKey &&
           fadeLowVelo == other.fadeLowVelo && fadeHighVelo == other.fadeHighVelo &&
           fadeLowKey == other.fadeLowKey && fadeHighKey == other.fadeHighKey && rootKey == other.rootKey &&
           std::bit_cast<uint32_t>(zoneVolume) == std::bit_cast<uint32_t>(other.zoneVolume) &&
           std::bit_cast<uint32_t>(zonePan) == std::bit_cast<uint32_t>(other.zonePan) &&
           std::bit_cast<uint32_t>(zoneTune) == std::bit_cast<uint32_t>(other.zoneTune) &&
           slices == other.slices && startSlice == other.startSlice && endSlice == other.endSlice &&
           std::equal(std::begin(sliceRanges), std::end(sliceRanges), std::begin(other.sliceRanges)) &&
           std::equal(std::begin(loops), std::end(loops), std::begin(other.loops)) && version == other.version;
}

namespace
{
// Halves go to the even neighbour in the default rounding mode: 1.5 and 2.5 both give 2. The clamp
// has to precede the cast, as converting a double outside the int32 range is undefined.
int32_t ScalePosition(int32_t value, double factor, bool multiply) noexcept
{
    double scaled = multiply ? double(value) * factor : double(value) / factor;
    scaled = std::nearbyint(scaled);
    return static_cast<int32_t>(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}
} // namespace

void Zone::ScaleLoops(double factor, bool multiply) noexcept
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
    {
        // Start and length round separately, so a loop end can shift by a frame: start 3 and
        // length 3 at factor 0.5 become 2 and 2, ending at 4 instead of 3.
        loops[i].loopStart = ScalePosition(loops[i].loopStart, factor, multiply);
        loops[i].loopLength = ScalePosition(loops[i].loopLength, factor, multiply);
    }
}

void Zone::ClampLoopsToSample() noexcept
{
    ClampLoopsToFrames(SampleFrameCount(sample));
}

void Zone::ClampLoopsToFrames(int32_t frames) noexcept
{
    if (frames < 0)
        return;
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        if (loops[i].mode != static_cast<uint8_t>(LoopMode::OFF))
            loops[i].ClampToFrames(frames);
    loops[NO_LOOP].Reset();
}

// Scaling and clamping leave the marks alone, so this is a separate step for after the new points
// are written.
void Zone::MarkLoopsChanged() noexcept
{
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        loops[i].changed = 1;
}

namespace
{
// A fade width limited to 0..span - otherFade + 1 (never below 0).
int16_t LimitFade(int32_t value, int32_t span, int32_t otherFade) noexcept
{
    // Both fades together cover at most span + 1 steps: keys 60 to 72 have span 12, so beside a
    // fade of 5 the other may reach 12 - 5 + 1 = 8.
    return static_cast<int16_t>(std::clamp(value, 0, std::max(0, span - otherFade + 1)));
}
} // namespace

void Zone::ClampKeyFades() noexcept
{
    // The low fade gives way first, and the high one is then measured against the reduced value.
    // With span 12 and both fades at 10, low drops to 3 and high keeps 10.
    fadeLowKey = LimitFade(fadeLowKey, highKey - lowKey, fadeHighKey);
    fadeHighKey = LimitFade(fadeHighKey, highKey - lowKey, fadeLowKey);
}

void Zone::ClampVelocityFades() noexcept
{
    fadeLowVelo = LimitFade(fadeLowVelo, highVelocity - lowVelocity, fadeHighVelo);
    fadeHighVelo = LimitFade(fadeHighVelo, highVelocity - lowVelocity, fadeLowVelo);
}

bool Zone::SetValue(int32_t key, uint32_t bits) noexcept
{
    int32_t whole = static_cast<int32_t>(bits);
    int32_t value = static_cast<int16_t>(bits & 0xFFFF);
    float level = std::bit_cast<float>(bits);
    bool rangeChanged = false;
    // The answer compares the full 32-bit request with the old field before limiting, so 200 on a
    // highKey of 127 answers true although the field stays 127. std::max keeps the upper limit
    // from falling below the lower one, which std::clamp does not allow.
    auto setRange = [&](int16_t& field, int32_t low, int32_t high) {
        rangeChanged = whole != field;
        field = static_cast<int16_t>(std::clamp(value, low, std::max(low, high)));
    };
    switch (static_cast<ZoneValueKey>(key))
    {
    case ZoneValueKey::LOW_KEY:
        setRange(lowKey, 0, highKey);
        ClampKeyFades();
        break;
    case ZoneValueKey::HIGH_KEY:
        setRange(highKey, lowKey, 127);
        ClampKeyFades();
        break;
    case ZoneValueKey::LOW_VELOCITY:
        setRange(lowVelocity, 1, highVelocity);
        ClampVelocityFades();
        break;
    case ZoneValueKey::HIGH_VELOCITY:
        setRange(highVelocity, lowVelocity, 127);
        ClampVelocityFades();
        break;
    case ZoneValueKey::ROOT_KEY:
        rootKey = static_cast<int16_t>(std::clamp(value, 0, 127));
        break;
    case ZoneValueKey::FADE_LOW_KEY:
        fadeLowKey = LimitFade(value, highKey - lowKey, fadeHighKey);
        break;
    case ZoneValueKey::FADE_HIGH_KEY:
        fadeHighKey = LimitFade(value, highKey - lowKey, fadeLowKey);
        break;
    case ZoneValueKey::FADE_LOW_VELO:
        fadeLowVelo = LimitFade(value, highVelocity - lowVelocity, fadeHighVelo);
        break;
    case ZoneValueKey::FADE_HIGH_VELO:
        fadeHighVelo = LimitFade(value, highVelocity - lowVelocity, fadeLowVelo);
        break;
    case ZoneValueKey::ZONE_VOLUME:
        zoneVolume = level;
        break;
    case ZoneValueKey::ZONE_PAN:
        // std::clamp would pass a NaN through, as its comparisons with NaN are false.
        zonePan = std::isnan(level) ? 0.0f : std::clamp(level, -1.0f, 1.0f);
        break;
    case ZoneValueKey::ZONE_TUNE:
        zoneTune = level;
        break;
    default:
        break;
    }
    return rangeChanged;
}

void Zone::RebuildSliceSettings(int32_t frames) noexcept
{
    slices.InitSliceSettings(loops, sliceRanges);
    // Both resets come before the early return, so a zone without slice data ends with -1 in each.
    startSlice = -1;
    endSlice = -1;
    if (!slices.HasData())
        return;
    startSlice = slices.FindSliceNear(std::max(0, sampleStart), SliceList::Search::NEAREST);
    if (frames >= 0)
    {
        // 48000 frames and a sampleEnd of -1000 give 47000. A positive sampleEnd counts as 0, so
        // the position stays within 0..frames and fits the cast.
        int64_t end = int64_t(frames) + std::min(0, sampleEnd);
        endSlice = slices.FindSliceNear(static_cast<int32_t>(std::max<int64_t>(0, end)), SliceList::Search::NEAREST);
    }
}

void Zone::NoteVoiceStarted() noexcept
{
    MarkSampleUsed(sample);
}
