/*
 * Plays a sample by overlapping grains whose length is set in milliseconds and shifted by
 * modulation on a logarithmic scale. The shared drivers run the sample loop and call back for each
 * grain; a placement refreshes the cached length if the modulation moved, hands the current grain
 * to the fading partner, and anchors the new one on a fixed grid or on segment marks. The cached
 * length and the modulation it was computed for belong together, so code that changes the base
 * length resets both. The logarithms must be set before a modulated length is computed.
 */
#include "engine/playmodes/TimeMachineProcessor.h"

#include "engine/playmodes/GrainDriver.h"

#include <algorithm>
#include <cmath>

namespace
{
// ln 0.3 and ln 333.33333, both of the single-precision values; set once at
// module start (InitGrainLengthLogs), read by every render thread after.
double grainLogBottom = 0.0;
double grainLogRange = 0.0;

constexpr float SMOOTH_SCALE_TO_FULL =
    1.0101010101010102f; // 1 / 0.99: "smooth" 0.99 already fades whole grains
constexpr float FULL_SMOOTH_FROM = 0.991f;
// A shift of 0.001 on the logarithmic scale changes the length by about 0.6 %, so smaller moves
// keep the cached length.
constexpr double MODULATION_TOLERANCE = 0.001;

// Frames of `ms` milliseconds at `rate` Hz, truncated, at least 16.
int32_t GrainFrames(double ms, double rate) noexcept
{
    // At 44100 Hz, 6 ms is 264.6 and gives 264 frames, while 0.3 ms is 13.23 and is raised to 16.
    return std::max(TruncateFrames(ms * 0.001 * rate), TimeMachineProcessor::MIN_GRAIN_FRAMES);
}
} // namespace

// Until this has run, grainLogRange is 0 and TimeMachineGrainLength would divide by zero.
void InitGrainLengthLogs() noexcept
{
    // 0.3 and 1000 / 3 as single-precision values (0.30000001192092896 and
    // 333.33331298828125), so the scale's top is 99.99999787 ms.
    grainLogBottom = std::log(static_cast<double>(0.3f));
    grainLogRange = std::log(static_cast<double>(333.3333f));
}

double TimeMachineGrainLength(double x, double g) noexcept
{
    // Adding g multiplies the length by a fixed ratio: g = 0.1 is a factor of about 1.79, taking 6
    // ms to about 10.7 ms. The clamp holds the result on the scale.
    const double y = std::clamp((std::log(x) - grainLogBottom) / grainLogRange + g, 0.0, 1.0);
    return std::exp(grainLogBottom + grainLogRange * y);
}

// Both formulas give 0 at s = 1, so the reach has no jump there. At s = 0.5 it is 1.5; at s = 2 it
// is -0.5, which aims behind the position. The fixed 8 stops the growth as s nears 0.
double TimeMachineOverlapFactor(double s) noexcept
{
    if (s >= 1.0)
        return 0.5 - 0.5 * s;
    if (s < 0.25)
        return 8.0;
    return 0.5 / (s * s) - 0.5;
}

float TimeMachineCrossfadeWindow(float phase) noexcept
{
    return graindriver::SCurve(phase);
}

TimeMachineProcessor::TimeMachineProcessor() noexcept
{
    SetGrainLength(6.0f);
}

TimeMachineProcessor::~TimeMachineProcessor() = default;

void TimeMachineProcessor::CopySettings(const DspObject& other) noexcept
{
    VoiceSource::CopySettings(other);
    const auto* source = dynamic_cast<const TimeMachineProcessor*>(&other);
    if (source == nullptr)
        return;
    smooth = source->smooth;
    // The comparison has to precede the assignment of grainLength below, or a change would go
    // unnoticed and the old cached length would stay in use.
    if (source->grainLength != grainLength)
    {
        lastGrainModulation = 0.0f;
        cachedGrainLength = source->grainLength;
    }
    grainLength = source->grainLength;
    hiQuality = source->hiQuality;
}

void TimeMachineProcessor::Reset() noexcept
{
    VoiceSource::Reset();
    grainSizeOffset = 0.0f;
}

void TimeMachineProcessor::SetSmooth(float value) noexcept
{
    // A value of 0.99 already makes smooth 1, but fullSmooth tests the unscaled value and stays 0
    // until 0.991.
    smooth = std::min(value * SMOOTH_SCALE_TO_FULL, 1.0f);
    fullSmooth = value >= FULL_SMOOTH_FROM ? 1 : 0;
}

void TimeMachineProcessor::SetGrainLength(float milliseconds) noexcept
{
    const float t = std::clamp(milliseconds, MIN_GRAIN_MS, MAX_GRAIN_MS);
    const int32_t frames = GrainFrames(t, sampleRate);
    grainLength = frames;
    cachedGrainLength = frames;
    lastGrainModulation = 0.0f;
}

bool TimeMachineProcessor::NextGrain(float g) noexcept
{
    int32_t len = cachedGrainLength;
    // The difference is taken from the modulation last computed for, not last seen, so a slow
    // drift still triggers a new length once it adds up to 0.001.
    if (!(std::fabs(static_cast<double>(g) - lastGrainModulation) < MODULATION_TOLERANCE))
    {
        const double ms = static_cast<double>(grainLength) * 1000.0 / sampleRate;
        len = GrainFrames(TimeMachineGrainLength(ms, g), sampleRate);
        lastGrainModulation = g;
        cachedGrainLength = len;
    }

    GrainSlot& s = grain[0];
    s.partnerStart = s.mainStart;
    s.partnerFraction = s.mainFraction;
    WrapAtLoopEnd();

    int64_t length = 0;
    if (!hiQuality)
    {
        // Grid placement.
        const int64_t cell = static_cast<int64_t>(TruncateFrames(position / len)) * len;
        s.mainStart = ClampFrames(cell);
        if (s.mainStart >= sampleEnd)
            return false;
        length = len;
    }
    else
    {
        // Segment placement.
        const double l = GetSegmentLength(segmentIndex);
        const double v = GetSegmentValue(segmentIndex);
        const double f = TimeMachineOverlapFactor(GetSpeedFactor());
        const int32_t target = std::max(TruncateFrames(f * l * v + position), 0);
        segmentIndex = FindSegment(target, segmentIndex, true);
        s.mainStart = GetSegmentStart(segmentIndex);
        if (sampleEnd <= position || IsLastSegment(segmentIndex))
            return false;
        // Summed in 64 bits and capped, since target + len could overflow int32_t near the top of
        // the range.
        const auto reach =
            static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(target) + len, INT32_MAX));
        int32_t next = FindSegment(reach, segmentIndex, true);
        // A reach that finds the same segment or an earlier one still has to end on a later mark,
        // so the grain covers at least one segment.
        if (next <= segmentIndex)
            next = next + 1;
        length = static_cast<int64_t>(GetSegmentStart(next)) - GetSegmentStart(segmentIndex);
    }

    const int64_t end = Marks().end;
    s.mainLength = static_cast<float>(s.mainStart + length > end ? end - s.mainStart : length);
    // The partner starts from the unclipped length and is clipped for its own start, as the two
    // reads lie at different frames. The floor of 1 keeps the step finite when smooth is 0; 264
    // frames at smooth 0.5 fade over 132.
    int64_t x = length;
    if (s.partnerStart + x > end)
        x = end - s.partnerStart;
    s.partnerLength = std::max(static_cast<float>(x) * smooth, 1.0f);
    s.crossfadePhase = 0.0f;
    s.crossfadeStep = 1.0f / s.partnerLength;
    return true;
}

template <class F>
void TimeMachineProcessor::RenderTimeMachineUnity(int32_t share, const SampleChannelRecord& record,
                                                  float* out, int32_t& remaining) noexcept
{
    graindriver::DriveUnity<F>(*this, share, record, out, remaining);
}

template <class F>
void TimeMachineProcessor::RenderTimeMachineConstant(int32_t share, const SampleChannelRecord& record,
                                                     float* out, float step, int32_t& remaining) noexcept
{
    graindriver::DriveConstant<F>(*this, share, record, out, step, remaining);
}

template <class F>
void TimeMachineProcessor::RenderTimeMachineModulated(int32_t share, const SampleChannelRecord& record,
                                                      float* out, const float* pitch, float factor,
                                                      int32_t& remaining) noexcept
{
    graindriver::DriveModulated<F>(*this, share, record, out, pitch, factor, remaining);
}

// The template bodies live in this source file, so each sample format has to be instantiated here
// for callers elsewhere to link.
QUAVERLY_TIME_MACHINE_DRIVERS(, SampleInt16)
QUAVERLY_TIME_MACHINE_DRIVERS(, SampleInt24)
QUAVERLY_TIME_MACHINE_DRIVERS(, SampleFloat32)
