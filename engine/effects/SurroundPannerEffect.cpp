/*
 * Mixes input sources to speaker outputs with gains taken from their distances, optionally adding
 * speaker delays, a Doppler glide and an air low-pass. Settings and offsets feed the geometry
 * functions, whose distances set the gains, delay lengths and filter cutoff. PanProcess then
 * renders source by source, through one shared signal (RenderSource) or pair by pair when speaker
 * delays are usable (RenderDelayedPair); LF speakers get a plain sum that the crossover filters.
 * The delay lines lie in one memory block and share one write position. Settings can change before
 * that block does, so the delays run only while its recorded shape fits.
 */
#include "engine/effects/SurroundPannerEffect.h"

#include "engine/base/MemoryPool.h"
#include "engine/effects/EffectChannels.h"
#include "engine/effects/PannerKernels.h"
#include "engine/effects/PannerMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The shortest line: room for the 32 frames the delays leave out and the
// two-frame minimum.
constexpr int32_t SHORTEST_LINE = 34;
// Fraction of the way from the present delay to the target that one glide covers; PAIR_GLIDE does
// the same for the speaker delays.
constexpr float DOPPLER_GLIDE = 0.08f;
constexpr float PAIR_GLIDE = 0.1f;
// The frequency warp of the panner's filter designs.
constexpr double WARP = 0.9987809049669;

// trunc (v) for values a frame count can take; NaN counts as 0 and values
// beyond +-2^30 stop there.
int32_t Trunc(float v) noexcept
{
    // The NaN test has to come first: std::clamp returns NaN unchanged, and casting it to an
    // integer is undefined. The limits below keep the cast in range for the same reason.
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -1073741824.0f, 1073741824.0f));
}

// Within lo..hi; NaN counts as 0 before the limits.
float Limit(float v, float lo, float hi) noexcept
{
    if (!(v == v))
        v = 0.0f;
    return std::clamp(v, lo, hi);
}

// Frames in 32 ms, the length of every delay line: 48000 Hz gives 1536, 44100 Hz gives 1411. The
// negated comparison also sends a NaN rate to the shortest line, and the ceiling of 1048576 keeps
// the cast in range.
int32_t LineLengthFor(float rate) noexcept
{
    const double frames = static_cast<double>(0.032f) * static_cast<double>(rate);
    if (!(frames >= SHORTEST_LINE))
        return SHORTEST_LINE;
    return static_cast<int32_t>(std::min(frames, 1048576.0));
}

// One line per speaker and source pair, plus one Doppler line per source and a spare that
// PanProcess uses for backups. Six speakers and two sources with both effects on need 12 + 3 = 15
// lines. PointLines must hand out the same number.
int32_t LineCount(int32_t speakers, int32_t sources, bool pairs, bool doppler) noexcept
{
    return (pairs ? speakers * sources : 0) + (doppler ? sources + 1 : 0);
}

// The product is formed in 64 bits and capped, so a huge request stays a large positive size
// instead of wrapping. 15 lines of 1536 frames take 92160 bytes.
int32_t BytesFor(int32_t lines, int32_t length) noexcept
{
    const int64_t bytes = static_cast<int64_t>(lines) * length * static_cast<int64_t>(sizeof(float));
    return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle and settings.

SurroundPannerEffect::SurroundPannerEffect() noexcept
{
    InitPannerSineTables();
    delayMemory.SetPool(objectMemoryPool);
    // Only the length is set here; the lines themselves get storage in AttachDelayMemory.
    maxDelay = LineLengthFor(sampleRate);
    crossover.SetSampleRate(sampleRate);
    DesignCrossover(crossoverFrequency);
}

void SurroundPannerEffect::SetSampleRate(float rate) noexcept
{
    // A new length no longer equals `lineLength`, so PairLinesReady and DopplerLinesReady refuse
    // the old lines until memory is attached again. The crossover design reads `sampleRate` and
    // therefore follows the base call.
    maxDelay = LineLengthFor(rate);
    ProcessingModule::SetSampleRate(rate);
    crossover.SetSampleRate(rate);
    crossover.SetChannelCount(1);
    DesignCrossover(crossoverFrequency);
}

// Takes over the settings but neither the delay memory nor the recorded line shape. If the copied
// layout or switches don't fit the lines present, rendering goes on without those delays until
// AttachDelayMemory runs. A source of another class contributes its base settings only.
void SurroundPannerEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const SurroundPannerEffect*>(&other);
    if (source == nullptr)
        return;
    speakers = source->speakers;
    sources = source->sources;
    std::copy(std::begin(source->baseOffset), std::end(source->baseOffset), std::begin(baseOffset));
    UpdateOffsets(-1);
    useAirAbsorption = source->useAirAbsorption;
    useSpeakerDelays = source->useSpeakerDelays;
    useDopplerEffect = source->useDopplerEffect;
    amountAir = source->amountAir;
    amountDelay = source->amountDelay;
    amountDoppler = source->amountDoppler;
    volumeAlgorithm = source->volumeAlgorithm;
    sizeFactor = source->sizeFactor;
    divergenceFactor = source->divergenceFactor;
    lfeVolume = source->lfeVolume;
    crossoverFrequency = source->crossoverFrequency;
    crossover.CopySettings(source->crossover);
}

void SurroundPannerEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    std::fill(std::begin(modulationOffset), std::end(modulationOffset), 0.0f);
}

// Each activation restarts the tail count at 0; PanProcess adds the rendered frames and sets it to
// -1 once a whole line length has passed.
void SurroundPannerEffect::SetActive(bool isActive) noexcept
{
    ProcessingModule::SetActive(isActive);
    if (isActive)
        tailCounter = 0;
}

bool SurroundPannerEffect::IsActive() const noexcept
{
    if (active)
        return true;
    // After deactivation the lines may still hold sound, so the module counts as active until
    // `maxDelay` frames have been rendered, 1536 at 48000 Hz. A counter of -1 means there is no
    // tail.
    return (useDopplerEffect || useSpeakerDelays) && tailCounter >= 0 && tailCounter < maxDelay;
}

void SurroundPannerEffect::Process(int32_t set, bool replace) noexcept
{
    PanProcess(set, 0, blockLength);
    MixToOutputs(set, blockLength, replace);
}

void SurroundPannerEffect::Update() noexcept
{
    ProcessingModule::Update();
    crossover.Update();
    // The state is not cleared here but at the start of the next PanProcess that can render.
    needsReset = 1;
    tailCounter = -1;
}

// Tells whether the delay lines need another shape: their number depends on the two counts and the
// two delay switches. Positions, amounts and gain settings can change without touching the memory.
bool SurroundPannerEffect::IsStructuralChange(const SurroundPannerParams& settings) const noexcept
{
    return settings.speakers.count != speakers.count || settings.sources.count != sources.count ||
           settings.useSpeakerDelays != (useSpeakerDelays != 0) ||
           settings.useDopplerEffect != (useDopplerEffect != 0);
}

bool SurroundPannerEffect::SetParameters(const SurroundPannerParams& settings, bool temporary) noexcept
{
    // Must be taken before the assignments below, which overwrite the values it compares with.
    const bool structural = IsStructuralChange(settings);
    SetLayout(settings.speakers, settings.sources, settings.offsetX, settings.offsetY,
              settings.offsetDistance, settings.offsetAzimuth);
    divergenceFactor = 2.0f * settings.divergence;
    // A larger size gives a smaller factor, which draws the sources towards the centre in
    // Distance: size 0 gives 1.1, size 1 gives 0.1.
    sizeFactor = 1.1f - settings.size;
    useSpeakerDelays = settings.useSpeakerDelays ? 1 : 0;
    useAirAbsorption = settings.useAirAbsorption ? 1 : 0;
    useDopplerEffect = settings.useDopplerEffect ? 1 : 0;
    amountAir = settings.amountAir;
    amountDelay = settings.amountDelay;
    amountDoppler = settings.amountDoppler;
    volumeAlgorithm = settings.volumeAlgorithm;
    bool stored = true;
    // A temporary change keeps the old lines. The readiness checks then decide whether they still
    // fit, and an effect switched on without lines stays silent in its delay part. A false result
    // means that the allocation failed, while all settings are applied regardless.
    if (structural && !temporary)
        stored = ReallocateDelayMemory();
    DesignCrossover(settings.lfeXOverFreq);
    lfeVolume = settings.lfeVolume;
    return stored;
}

void SurroundPannerEffect::SetLayout(const SpeakerSetup& speakerSetup, const SpeakerSetup& sourceSetup,
                                     float x, float y, float distance, float azimuth) noexcept
{
    speakers = speakerSetup;
    sources = sourceSetup;
    SetOffsets(x, y, distance, azimuth);
}

void SurroundPannerEffect::SetOffsets(float x, float y, float distance, float azimuth) noexcept
{
    baseOffset[OFFSET_X] = x;
    baseOffset[OFFSET_Y] = y;
    baseOffset[OFFSET_DISTANCE] = distance;
    baseOffset[OFFSET_AZIMUTH] = azimuth;
    UpdateOffsets(-1);
}

// A negative tick yields the plain base offsets. Otherwise tick is the running number of the
// control step within one render call, and the modulation is applied before the limits, so a
// modulated offset can't leave its range either.
void SurroundPannerEffect::UpdateOffsets(int32_t tick) noexcept
{
    float value[OFFSETS];
    for (int32_t i = 0; i < OFFSETS; ++i)
    {
        value[i] = baseOffset[i];
        if (tick >= 0)
            value[i] = StepModulation(value[i] + modulationOffset[i], offsetModulation[i], tick, tickFrames);
    }
    effectiveOffset[OFFSET_X] = Limit(value[OFFSET_X], -1.0f, 1.0f);
    effectiveOffset[OFFSET_Y] = Limit(value[OFFSET_Y], -1.0f, 1.0f);
    effectiveOffset[OFFSET_DISTANCE] = Limit(value[OFFSET_DISTANCE], 0.0f, 1.0f);
    effectiveOffset[OFFSET_AZIMUTH] = Limit(value[OFFSET_AZIMUTH], -1.0f, 1.0f);
}

void SurroundPannerEffect::DesignCrossover(float cornerHz) noexcept
{
    // Stored before the rate check, so that a design skipped for lack of a usable rate is made up
    // by the next SetSampleRate.
    crossoverFrequency = cornerHz;
    crossover.outputLevel = 1.0f;
    crossover.linearKernel = 1;
    if (!(sampleRate > 0.0f))
        return;
    const double w =
        static_cast<double>(cornerHz) / (0.5 * sampleRate) * (3.14159265358979323846 / 2.0) * WARP;
    // k moves the corner of the prototype sections: each z^-1 in them is replaced by (z^-1 - k) /
    // (1 - k z^-1). At w = 0.5, about 7649 Hz at a rate of 48000, `below` is the sine of 0, so k
    // is 0 and the prototypes stay as they are; lower corners give a positive k.
    const float below = PannerSeriesSine(static_cast<float>(0.5 - w));
    const float above = PannerSeriesSine(static_cast<float>(0.5 + w));
    const double k = above != 0.0f ? static_cast<double>(below) / above : 0.0;
    double forward[2][3];
    double feedback[2][2];
    double sumForward = 0.0;
    double sumFeedback = 0.0;
    for (int32_t j = 0; j < 2; ++j)
    {
        const SectionCoefficients& p = crossover.prototypes[j];
        // This is the constant term of the transformed denominator; dividing by it brings the
        // leading coefficient back to 1. The feedback terms are added to the output sum, not
        // subtracted, which explains their signs.
        const double denominator = 1.0 + p.b1 * k - p.b2 * k * k;
        const double d = denominator != 0.0 ? 1.0 / denominator : 0.0;
        forward[j][0] = (p.a0 - p.a1 * k + p.a2 * k * k) * d;
        forward[j][1] = (p.a1 * (1.0 + k * k) - 2.0 * k * (p.a0 + p.a2)) * d;
        forward[j][2] = (p.a2 - p.a1 * k + p.a0 * k * k) * d;
        feedback[j][0] = (p.b1 * (1.0 + k * k) + 2.0 * k - 2.0 * p.b2 * k) * d;
        feedback[j][1] = (p.b2 - p.b1 * k - k * k) * d;
        sumForward += forward[j][0] + forward[j][1] + forward[j][2];
        sumFeedback += feedback[j][0] + feedback[j][1];
    }
    // Unity gain at 0 Hz for the pair.
    const double g = sumForward != 0.0 ? (2.0 - sumFeedback) / sumForward : 1.0;
    // The level correction goes into the forward terms alone; scaling the feedback terms would
    // move the poles and change the response.
    for (int32_t j = 0; j < 2; ++j)
    {
        SectionCoefficients& section = crossover.sections[j];
        section.a0 = static_cast<float>(forward[j][0] * g);
        section.a1 = static_cast<float>(forward[j][1] * g);
        section.a2 = static_cast<float>(forward[j][2] * g);
        section.b1 = static_cast<float>(feedback[j][0]);
        section.b2 = static_cast<float>(feedback[j][1]);
    }
}

// ---------------------------------------------------------------------------
// Geometry and gains.

void SurroundPannerEffect::GetSourcePosition(int32_t source, float& x, float& y) const noexcept
{
    // The source is turned about the centre (0.5, 0.5) in polar form, then shifted by the x and y
    // offsets. Angles count in units of pi, so an azimuth offset of 0.5 is a quarter turn, and -1
    // and 1 both give half a turn.
    const Speaker* placed = sources.At(source);
    if (placed == nullptr)
    {
        x = y = 0.5f;
        return;
    }
    float radius = 0.0f;
    float angle = 0.0f;
    PannerToPolar(placed->x, placed->y, radius, angle);
    radius += effectiveOffset[OFFSET_DISTANCE];
    const float theta = (angle + effectiveOffset[OFFSET_AZIMUTH]) * PANNER_PI;
    x = PannerFastCos(theta) * radius + 0.5f + effectiveOffset[OFFSET_X];
    y = PannerFastSin(theta) * radius + 0.5f + effectiveOffset[OFFSET_Y];
    // The limits come last, so a source pushed out by its offsets stops at the edge of the unit
    // square.
    x = Limit(x, 0.0f, 1.0f);
    y = Limit(y, 0.0f, 1.0f);
}

float SurroundPannerEffect::Distance(int32_t source, int32_t speaker, bool normalised) const noexcept
{
    float sx = 0.5f;
    float sy = 0.5f;
    if (source >= 0)
    {
        GetSourcePosition(source, sx, sy);
        sx = 0.5f + sizeFactor * (sx - 0.5f);
        sy = 0.5f + sizeFactor * (sy - 0.5f);
    }
    float kx = 0.5f;
    float ky = 0.5f;
    if (const Speaker* placed = speaker >= 0 ? speakers.At(speaker) : nullptr)
    {
        kx = 0.5f + SPEAKER_SCALE * (placed->x - 0.5f);
        ky = 0.5f + SPEAKER_SCALE * (placed->y - 0.5f);
    }
    const float dx = sx - kx;
    const float dy = sy - ky;
    const float d = std::sqrt(dx * dx + dy * dy);
    return normalised ? d * DISTANCE_SCALE : d;
}

// Weight 0..1 of a speaker by the bearing of the source seen from it. It uses the stored
// positions, so the offsets affect the gain through Distance alone. LF speakers and missing
// entries weigh nothing.
float SurroundPannerEffect::AngleWeight(int32_t source, int32_t speaker) const noexcept
{
    const Speaker* placed = speakers.At(speaker);
    const Speaker* origin = sources.At(source);
    if (placed == nullptr || origin == nullptr || placed->role == SPEAKER_ROLE_LF)
        return 0.0f;
    const float t = sizeFactor * 0.70710677f;
    const float d = Distance(-1, speaker, true);
    // A field turned inside out (size above 1.1) leaves the ratio below
    // without meaning: no weight.
    if (!(d + t > 0.0f))
        return 0.0f;
    // w sets how much the bearing counts: d = 0.9 and t = 0.3 give 0.5. A speaker no further out
    // than t gets w = 0, hence a weight of 1 for any bearing.
    const float w = std::max((d - t) / (d + t), 0.0f);
    const float dx = origin->x - placed->x;
    const float dy = origin->y - placed->y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A source on top of its speaker has no direction; c = 0 avoids dividing by zero.
    const float c = length > 0.000001f ? dx / length : 0.0f;
    // The bearing is put together from the arcsine by quadrant: a source straight towards -x gives
    // pi / 2, towards +y gives pi, towards +x gives 3 pi / 2.
    float a;
    if (dx >= 0.0f && dy < 0.0f)
        a = PANNER_TWO_PI - PannerFastAsin(c);
    else if (dx >= 0.0f)
        a = PANNER_PI + PannerFastAsin(c);
    else if (dy >= 0.0f)
        a = PANNER_PI - PannerFastAsin(-c);
    else
        a = PannerFastAsin(-c);
    const float cosine = PannerFastCos(0.5f * a * w);
    return cosine * cosine;
}

float SurroundPannerEffect::ComputeGain(int32_t source, int32_t speaker) const noexcept
{
    switch (volumeAlgorithm)
    {
    case SurroundPannerParams::VOLUME_CONST_POWER:
    {
        // Each speaker's share of the total, so the shares of the non-LF speakers add up to 1.
        // With angle weights of 1, a factor of 1 and distances 0.5 and 1, the raw values are 4 and
        // 1 and the gains 0.8 and 0.2. A factor of 0 makes every raw value 1 and the shares equal.
        // One call visits all speakers in use.
        float sum = 0.0f;
        float own = 0.0f;
        const int32_t count = speakers.CountInUse();
        for (int32_t j = 0; j < count; ++j)
        {
            if (speakers.speakers[j].role == SPEAKER_ROLE_LF)
                continue;
            // The floor keeps 1 / d^2 finite, at most about 10000, when a source sits on a
            // speaker.
            const float d = std::max(Distance(source, j, true), 0.01f);
            const float g = std::pow(AngleWeight(source, j) / (d * d), divergenceFactor);
            sum += g;
            if (j == speaker)
                own = g;
        }
        // Every speaker's weight 0 (or a sum that is not a number): silence
        // rather than a division by zero.
        return sum > 0.0f ? own / sum : 0.0f;
    }
    case SurroundPannerParams::VOLUME_SINUSOID:
    {
        // A quarter cosine over the distance: at a factor of 1 the gain is about 0.71 at 0.125 and
        // reaches 0 at 0.25. Cutting it off there keeps the cosine from going negative and rising
        // again further out.
        const float z = PANNER_TWO_PI * divergenceFactor * Distance(source, speaker, true);
        return z <= PANNER_HALF_PI ? PannerFastCos(z) : 0.0f;
    }
    case SurroundPannerParams::VOLUME_LOGARITHMIC:
        // At a factor of 1 the gain halves with every 0.125 of distance; a factor of 0 gives unity
        // everywhere.
        return std::exp2(-8.0f * divergenceFactor * Distance(source, speaker, true));
    default:
        return 1.0f;
    }
}

// With 1536-frame lines, a distance of 0.5 and an amount of 1 the delay is 752 frames. Even an
// amount of 0 leaves two frames, and the upper limit keeps the reader inside the ring.
// SHORTEST_LINE guarantees that the limits are in order, as std::clamp requires.
int32_t SurroundPannerEffect::SpeakerDelay(float distance) const noexcept
{
    const int32_t span = Trunc(static_cast<float>(maxDelay - 32) * distance);
    return std::clamp(Trunc(static_cast<float>(span) * amountDelay), 2, maxDelay - 1);
}

// Twice the speaker delay for the same distance, measured from the centre. In a 1536-frame line at
// an amount of 1, a distance of 0.5 gives 1504 frames, while 0.6 would give 1804 and stops at
// 1535.
int32_t SurroundPannerEffect::DopplerDelay(float distance) const noexcept
{
    const int32_t span = Trunc(static_cast<float>(maxDelay - 32) * distance);
    return std::clamp(Trunc(2.0f * static_cast<float>(span) * amountDoppler), 2, maxDelay - 1);
}

// The cutoff falls as the source moves away from the centre. At distance 0 it is half the sample
// rate; at distance 1 with an amount of 1, v is 2.46 and the cutoff about 660 Hz at a rate of
// 48000.
float SurroundPannerEffect::AirCutoff(int32_t source) const noexcept
{
    const float u = 1.0f - Distance(source, -1, true);
    const float u5 = u * u * u * u * u;
    const float v = (1.0f - 0.6f * amountAir * (1.0f - u5)) * 6.15f;
    float e = 1.0f;
    if (std::fabs(v) >= 0.0001f)
    {
        float term = 1.0f;
        // Sums the exponential series up to the eighth power. The scale in the return line matches
        // this shortened sum, whose value less 1 is about 388.68 for v = 6.15; more terms would
        // push the cutoff above half the sample rate.
        for (int32_t n = 1; n <= 8; ++n)
        {
            term = term * v / static_cast<float>(n);
            e += term;
        }
    }
    return (e - 1.0f) * 0.0025728315955780086f * sampleRate * 0.5f;
}

// The one-pole counterpart of DesignCrossover: a fixed prototype is moved to the cutoff by the
// same substitution, with alpha in the role of k. Equal forward terms put a zero at half the
// sample rate.
void SurroundPannerEffect::AirFilterCoefficients(float cutoffHz, float& b0, float& b1,
                                                 float& a1) const noexcept
{
    const float w = cutoffHz / (0.5f * sampleRate) * PANNER_HALF_PI * static_cast<float>(WARP);
    const float above = PannerSeriesSine(0.5f + w);
    // The factor 0.9999 keeps alpha below 1 for a cutoff near 0, and with it `a1`, so the filter
    // still decays.
    const float alpha = above != 0.0f ? PannerSeriesSine(0.5f - w) / above * 0.9999f : 0.0f;
    b0 = b1 = 0.2618715167045593f * (1.0f - alpha);
    a1 = 0.29340800642967224f + alpha;
    const float n = 1.0f / (1.0f + 0.29340800642967224f * alpha);
    b0 *= n;
    b1 *= n;
    a1 *= n;
    // Unity gain at 0 Hz.
    const float sum = b0 + b1;
    const float g = sum != 0.0f ? (1.0f - a1) / sum : 1.0f;
    b0 *= g;
    b1 *= g;
}

PannerAirFilter SurroundPannerEffect::AirFilterOf(int32_t source) const noexcept
{
    PannerAirFilter filter;
    AirFilterCoefficients(AirCutoff(source), filter.b0, filter.b1, filter.a1);
    return filter;
}

// ---------------------------------------------------------------------------
// Delay memory.

int32_t SurroundPannerEffect::DelayBufferSize() const noexcept
{
    return BytesFor(
        LineCount(speakers.CountInUse(), sources.CountInUse(), useSpeakerDelays != 0, useDopplerEffect != 0),
        maxDelay);
}

// The same sum as DelayBufferSize for settings not yet applied; both must keep using LineCount and
// BytesFor to agree.
int32_t SurroundPannerEffect::DelayBufferSizeFor(const SurroundPannerParams& settings, float rate) noexcept
{
    return BytesFor(LineCount(settings.speakers.CountInUse(), settings.sources.CountInUse(),
                              settings.useSpeakerDelays, settings.useDopplerEffect),
                    LineLengthFor(rate));
}

bool SurroundPannerEffect::ReallocateDelayMemory() noexcept
{
    // The block has to be freed first, because AttachDelayMemory drops whatever it holds without
    // freeing it.
    delayMemory.Free();
    return AttachDelayMemory(delayMemory.GetPool());
}

bool SurroundPannerEffect::AttachDelayMemory(MemoryPool* pool) noexcept
{
    // A byte copy still names the original's storage: forget it unfreed.
    delayMemory.Detach();
    delayMemory.SetPool(pool);
    // Records the shape the block is built for. PointLines, ResetState and the readiness checks go
    // by these copies, since the settings can change while the memory stays.
    lineSpeakers = speakers.CountInUse();
    lineSources = sources.CountInUse();
    linePairs = useSpeakerDelays;
    lineDoppler = useDopplerEffect;
    lineLength = maxDelay;
    const int32_t bytes = DelayBufferSize();
    bool stored = bytes == 0 || delayMemory.Allocate(bytes, false) == MemoryBlock::DONE;
    // Without storage both line kinds are marked absent, so rendering continues undelayed. Needing
    // no bytes at all counts as success.
    if (!stored)
        linePairs = lineDoppler = 0;
    PointLines();
    needsReset = 1;
    return stored;
}

void SurroundPannerEffect::FreeDelayMemory() noexcept
{
    delayMemory.Free();
    linePairs = lineDoppler = 0;
    PointLines();
}

void SurroundPannerEffect::PointLines() noexcept
{
    for (auto& row : pairLines)
        for (PannerDelayLine& line : row)
            line.samples = nullptr;
    for (PannerDelayLine& line : dopplerLines)
        line.samples = nullptr;
    if (!delayMemory.IsAllocated())
        return;
    auto* next = reinterpret_cast<float*>(delayMemory.GetData());
    if (linePairs)
        for (int32_t s = 0; s < lineSources; ++s)
            for (int32_t k = 0; k < lineSpeakers; ++k, next += lineLength)
                pairLines[s][k].samples = next;
    if (lineDoppler)
        for (int32_t s = 0; s <= lineSources; ++s, next += lineLength)
            dopplerLines[s].samples = next;
}

// ---------------------------------------------------------------------------
// Rendering.

int32_t SurroundPannerEffect::SourcesToRender() const noexcept
{
    return std::min(std::clamp(inputCount, 0, MAX_CHANNELS), sources.CountInUse());
}

int32_t SurroundPannerEffect::SpeakersToRender() const noexcept
{
    return std::min(std::clamp(outputCount, 0, MAX_CHANNELS), speakers.CountInUse());
}

bool SurroundPannerEffect::PairLinesReady() const noexcept
{
    // The lengths must be equal because readers and writers wrap at `maxDelay`, not at
    // `lineLength`. Fewer sources or speakers than recorded are fine, as they use a part of the
    // lines.
    return linePairs && delayMemory.IsAllocated() && lineLength == maxDelay &&
           SourcesToRender() <= lineSources && SpeakersToRender() <= lineSpeakers;
}

bool SurroundPannerEffect::DopplerLinesReady() const noexcept
{
    return lineDoppler && delayMemory.IsAllocated() && lineLength == maxDelay &&
           SourcesToRender() <= lineSources;
}

bool SurroundPannerEffect::IsModulated() const noexcept
{
    return parametersChanged != 0 || std::any_of(std::begin(offsetModulation), std::end(offsetModulation),
                                                 [](const float* values) { return values != nullptr; });
}

// Silences the lines and filters and places each reader its full delay behind the writer at 0: a
// delay of 752 in 1536 frames starts reading at 784. The spare line needs no reader, as it only
// stores samples.
void SurroundPannerEffect::ResetState() noexcept
{
    if (delayMemory.IsAllocated())
        std::memset(delayMemory.GetData(), 0, delayMemory.GetSize());
    writePosition = 0;
    // -1 marks a pair without a previous gain; the render functions then start at the target
    // instead of fading up to it.
    for (auto& row : gains)
        std::fill(std::begin(row), std::end(row), -1.0f);
    for (auto& state : airState)
        state[0] = state[1] = 0.0f;
    if (linePairs)
        for (int32_t s = 0; s < lineSources; ++s)
            for (int32_t k = 0; k < lineSpeakers; ++k)
            {
                PannerDelayLine& line = pairLines[s][k];
                line.readPosition = static_cast<float>(maxDelay - SpeakerDelay(Distance(s, k, true)));
                line.rate = 1.0f;
            }
    if (lineDoppler)
        for (int32_t s = 0; s < lineSources; ++s)
        {
            PannerDelayLine& line = dopplerLines[s];
            line.readPosition = static_cast<float>(maxDelay - DopplerDelay(Distance(s, -1, true)));
            line.rate = 1.0f;
        }
}

// Cubic interpolation through four neighbouring samples. On a whole position only q counts;
// halfway the weights are -0.0625, 0.5625, 0.5625 and -0.0625. A NaN or out-of-range position
// reads from 0, and adding m before the remainder keeps the first index from going negative.
float SurroundPannerEffect::ReadLine(const PannerDelayLine& line) const noexcept
{
    const int32_t m = maxDelay;
    float r = line.readPosition;
    if (!(r >= 0.0f && r < static_cast<float>(m)))
        r = 0.0f;
    const int32_t i = static_cast<int32_t>(r);
    const float f = r - static_cast<float>(i);
    const float* s = line.samples;
    const float p = s[(i + m - 1) % m];
    const float q = s[i % m];
    const float t = s[(i + 1) % m];
    const float u = s[(i + 2) % m];
    return -f * (f - 1.0f) * (f - 2.0f) / 6.0f * p + (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f * q -
           (f + 1.0f) * f * (f - 2.0f) / 2.0f * t + (f + 1.0f) * f * (f - 1.0f) / 6.0f * u;
}

float SurroundPannerEffect::ReadAndAdvance(PannerDelayLine& line) const noexcept
{
    // The glide rate holds only while `remaining` lasts; after that reader and writer move in step
    // and the delay stays constant. The caller counts `remaining` down.
    const float step = line.remaining > 0 ? line.rate : 1.0f;
    const float value = ReadLine(line);
    line.readPosition += step;
    if (line.readPosition >= static_cast<float>(maxDelay))
        line.readPosition -= static_cast<float>(maxDelay);
    return value;
}

// Starts a glide of 8 percent of the way to the target delay. At a delay of 1000 and a target of
// 1500, n is 1040 and the rate 1000 / 1040: over 1040 frames the writer moves 1040 and the reader
// 1000, leaving a delay of 1040. The next control step may replace the glide before it ends.
void SurroundPannerEffect::GlideDoppler(int32_t source) noexcept
{
    PannerDelayLine& line = dopplerLines[source];
    float r = static_cast<float>(writePosition) - line.readPosition;
    if (r < 0.0f)
        r += static_cast<float>(maxDelay);
    const float target = static_cast<float>(DopplerDelay(Distance(source, -1, true)));
    const float n = r + (target - r) * DOPPLER_GLIDE;
    if (n != r)
    {
        line.rate = r / n;
        line.remaining = Trunc(n);
    }
}

// Works like GlideDoppler, but in whole frames and with a tenth of the way. From 100 towards 200,
// n is 110; from 100 towards 105 it truncates back to 100 and nothing moves. Excluding n = 0
// avoids a division by zero.
void SurroundPannerEffect::GlidePair(int32_t source, int32_t speaker, int32_t target) noexcept
{
    PannerDelayLine& line = pairLines[source][speaker];
    int32_t c = writePosition - Trunc(line.readPosition);
    if (c < 0)
        c += maxDelay;
    const int32_t n = Trunc(static_cast<float>(c) + static_cast<float>(target - c) * PAIR_GLIDE);
    if (n != c && n != 0)
    {
        line.rate = static_cast<float>(c) / static_cast<float>(n);
        line.remaining = n;
    }
}

void SurroundPannerEffect::PanProcess(int32_t set, int32_t start, int32_t frames) noexcept
{
    if (set < 0 || set >= SCRATCH_SETS || start < 0 || start >= BLOCK_FRAMES)
        return;
    frames = std::clamp(frames, 0, BLOCK_FRAMES - start);
    const int32_t outputs = std::clamp(outputCount, 0, MAX_CHANNELS);
    // Checked before any state is touched, so a call that can't render leaves a pending reset and
    // the line positions as they were.
    for (int32_t k = 0; k < outputs; ++k)
        if (scratchSets[set][k] == nullptr)
            return; // no processing area: nothing can be rendered
    if (needsReset)
    {
        ResetState();
        needsReset = 0;
    }
    tickFrames = start + frames;

    const int32_t speakerCount = SpeakersToRender();
    const int32_t sourceCount = SourcesToRender();
    bool anyPair = false;
    for (int32_t k = 0; k < speakerCount; ++k)
        anyPair = anyPair || speakers.speakers[k].role != SPEAKER_ROLE_LF;
    const bool pairs = useSpeakerDelays && PairLinesReady();
    const bool doppler = useDopplerEffect && DopplerLinesReady();
    // Every source, and in the delayed case every speaker, starts again from these two values.
    // That way they all write the same ring positions and meet their control steps on the same
    // frames.
    const int32_t startPosition = writePosition;
    const int32_t startFrames = framesSinceUpdate;
    // One bit per output: the first source to reach an output overwrites the scratch, later ones
    // add to it, so no clearing pass is needed beforehand.
    uint32_t written = 0;

    for (int32_t s = 0; s < sourceCount; ++s)
    {
        const float* in = inputs[s];
        if (in == nullptr)
            continue;
        // LF speakers take the input at `lfeVolume`, regardless of position; the crossover filters
        // the finished sum at the end.
        for (int32_t k = 0; k < speakerCount; ++k)
        {
            if (speakers.speakers[k].role != SPEAKER_ROLE_LF)
                continue;
            float* out = scratchSets[set][k] + start;
            const bool replace = (written & (1u << k)) == 0;
            for (int32_t i = 0; i < frames; ++i)
            {
                const float value = in[start + i] * lfeVolume;
                out[i] = replace ? value : out[i] + value;
            }
            written |= 1u << k;
        }
        if (!anyPair)
            continue;
        if (!pairs)
        {
            writePosition = startPosition;
            framesSinceUpdate = startFrames;
            RenderSource(set, s, start, frames, written, doppler);
        }
        else
        {
            // Every speaker hears the source through the same Doppler line
            // and air filter: each pair starts from the state noted here.
            PannerDelayLine& line = dopplerLines[s];
            const PannerDelayLine noted = line;
            // The spare line keeps the ring as it was before this block, for all speakers after
            // the first.
            PannerDelayLine& spare = dopplerLines[lineSources];
            if (doppler)
                std::memcpy(spare.samples, line.samples, static_cast<size_t>(maxDelay) * sizeof(float));
            const float notedAir[2] = {airState[s][0], airState[s][1]};
            bool first = true;
            for (int32_t k = 0; k < speakerCount; ++k)
            {
                if (speakers.speakers[k].role == SPEAKER_ROLE_LF)
                    continue;
                if (!first)
                {
                    if (doppler)
                    {
                        float* samples = line.samples;
                        // The previous speaker's pass has written this block into the ring and
                        // moved its reader and filter state. Restoring them lets this speaker hear
                        // the same signal; the last pass is left in place, so the state advances
                        // once per block.
                        std::memcpy(samples, spare.samples, static_cast<size_t>(maxDelay) * sizeof(float));
                        line = noted;
                        line.samples = samples;
                    }
                    airState[s][0] = notedAir[0];
                    airState[s][1] = notedAir[1];
                }
                writePosition = startPosition;
                framesSinceUpdate = startFrames;
                RenderDelayedPair(set, s, k, start, frames, (written & (1u << k)) == 0, doppler);
                first = false;
            }
        }
        // Marked only after the source is done. RenderSource works in segments, and its `written`
        // argument must stay the same for all of them.
        for (int32_t k = 0; k < speakerCount; ++k)
            written |= 1u << k;
    }

    // Outputs no source reached carry silence, not another module's scratch.
    for (int32_t k = 0; k < outputs; ++k)
        if ((written & (1u << k)) == 0)
            std::memset(scratchSets[set][k] + start, 0, static_cast<size_t>(frames) * sizeof(float));
    // Each LF speaker runs through a channel (and state) of its own.
    int32_t lowFrequencyCount = 0;
    for (int32_t k = 0; k < speakerCount; ++k)
    {
        if (speakers.speakers[k].role != SPEAKER_ROLE_LF)
            continue;
        // LF speakers are packed into consecutive crossover channels: with LF at outputs 3 and 7
        // these are channels 0 and 1. Each is filtered in place.
        crossover.SetInput(scratchSets[set][k] + start, lowFrequencyCount);
        crossover.SetOutput(scratchSets[set][k] + start, lowFrequencyCount);
        ++lowFrequencyCount;
    }
    if (lowFrequencyCount > 0)
    {
        crossover.SetChannelCount(lowFrequencyCount);
        // Starts at 0 because the pointers set above already include `start`.
        crossover.ProcessRange(set, 0, frames, true);
    }

    // Cleared after the last source, since each render call reads it through IsModulated, and
    // RenderDelayedPair directly as well.
    parametersChanged = 0;
    if (tailCounter >= 0 && (useDopplerEffect || useSpeakerDelays))
    {
        tailCounter += frames;
        if (tailCounter >= maxDelay)
            tailCounter = -1;
    }
}

// Prepares the source once in `scratch[0]`, through the Doppler line and the air filter, then
// mixes that signal into each non-LF speaker with its own gain.
void SurroundPannerEffect::RenderSource(int32_t set, int32_t source, int32_t start, int32_t frames,
                                        uint32_t written, bool doppler) noexcept
{
    float* signal = scratch[0];
    if (signal == nullptr)
        return;
    const int32_t speakerCount = SpeakersToRender();
    float targets[MAX_SPEAKERS] = {};
    auto computeTargets = [&]() noexcept
    {
        for (int32_t k = 0; k < speakerCount; ++k)
            if (speakers.speakers[k].role != SPEAKER_ROLE_LF)
                targets[k] = ComputeGain(source, k);
    };
    computeTargets();
    for (int32_t k = 0; k < speakerCount; ++k)
        if (gains[source][k] == -1.0f)
            gains[source][k] = targets[k];
    PannerAirFilter filter = useAirAbsorption ? AirFilterOf(source) : PannerAirFilter{};

    const bool modulated = IsModulated();
    const float* in = inputs[source] + start;
    PannerDelayLine& line = dopplerLines[source];
    float* air = airState[source];
    const PannerKernels& kernels = PannerKernelTable();
    int32_t tick = 0;
    for (int32_t i = 0; i < frames;)
    {
        // A full count means that a control step begins at this frame. Offsets, targets, filter
        // and Doppler glide change only here.
        if (FramesToControlStep() == CONTROL_STEP_FRAMES)
        {
            if (modulated)
            {
                UpdateOffsets(tick++);
                computeTargets();
                if (useAirAbsorption)
                    filter = AirFilterOf(source);
            }
            if (doppler)
                GlideDoppler(source);
        }
        // A segment ends at the next control step or at the end of the range, so targets and
        // filter are constant within it.
        const int32_t length = std::min(FramesToControlStep(), frames - i);
        for (int32_t j = i; j < i + length; ++j)
        {
            float x = in[j];
            if (doppler)
            {
                // The line is read before the new sample is stored and the writer advanced, which
                // keeps the distance between them equal to the delay.
                const float delayed = ReadAndAdvance(line);
                line.samples[writePosition] = x;
                if (++writePosition >= maxDelay)
                    writePosition = 0;
                if (line.remaining > 0)
                    --line.remaining;
                x = delayed;
            }
            if (useAirAbsorption)
                x = filter.Run(x, air);
            signal[j] = x;
        }
        AdvanceFrames(length);
        for (int32_t k = 0; k < speakerCount; ++k)
        {
            if (speakers.speakers[k].role == SPEAKER_ROLE_LF)
                continue;
            float* out = scratchSets[set][k] + start + i;
            // The returned gain is the starting point of the next segment, so the gain runs on
            // across segments and blocks without a jump.
            gains[source][k] = kernels.applyPairGain(out, signal + i, gains[source][k], targets[k], length,
                                                     (written & (1u << k)) == 0);
        }
        i += length;
    }
}

// Renders one source into one speaker: air filter, then Doppler line, then the pair's own line. It
// advances the shared write position and the source's Doppler and filter state, which PanProcess
// rewinds between speakers.
void SurroundPannerEffect::RenderDelayedPair(int32_t set, int32_t source, int32_t speaker, int32_t start,
                                             int32_t frames, bool replace, bool doppler) noexcept
{
    float* delayed = scratch[0];
    if (delayed == nullptr)
        return;
    float target = ComputeGain(source, speaker);
    if (gains[source][speaker] == -1.0f)
        gains[source][speaker] = target;
    int32_t pairTarget = SpeakerDelay(Distance(source, speaker, true));
    PannerAirFilter filter = useAirAbsorption ? AirFilterOf(source) : PannerAirFilter{};

    const bool modulated = IsModulated();
    // After a parameter change the whole call runs in one-frame segments, and offsets, gain and
    // glides are worked out anew on each frame.
    const bool everyFrame = parametersChanged != 0;
    const float* in = inputs[source] + start;
    float* out = scratchSets[set][speaker] + start;
    PannerDelayLine& pair = pairLines[source][speaker];
    PannerDelayLine& line = dopplerLines[source];
    float* air = airState[source];
    const PannerKernels& kernels = PannerKernelTable();
    int32_t tick = 0;
    for (int32_t i = 0; i < frames;)
    {
        if (everyFrame || FramesToControlStep() == CONTROL_STEP_FRAMES)
        {
            if (modulated)
            {
                UpdateOffsets(tick++);
                target = ComputeGain(source, speaker);
                pairTarget = SpeakerDelay(Distance(source, speaker, true));
                if (useAirAbsorption)
                    filter = AirFilterOf(source);
            }
            GlidePair(source, speaker, pairTarget);
            if (doppler)
                GlideDoppler(source);
        }
        const int32_t length = everyFrame ? 1 : std::min(FramesToControlStep(), frames - i);
        for (int32_t j = i; j < i + length; ++j)
        {
            float x = in[j];
            if (useAirAbsorption)
                x = filter.Run(x, air);
            // Reads the pair's line before this frame is written to it; ReadLine leaves the reader
            // where it is, so it is moved further down.
            delayed[j] = ReadLine(pair);
            float entering = x;
            if (doppler)
            {
                entering = ReadAndAdvance(line);
                line.samples[writePosition] = x;
                if (line.remaining > 0)
                    --line.remaining;
            }
            // Both rings use the same write position, so it may advance only after the Doppler
            // line and the pair's line have been written.
            pair.samples[writePosition] = entering;
            if (++writePosition >= maxDelay)
                writePosition = 0;
            // The same stepping as in ReadAndAdvance: the glide rate while frames remain,
            // otherwise one frame at a time, with a wrap at the end of the ring.
            pair.readPosition += pair.remaining > 0 ? pair.rate : 1.0f;
            if (pair.readPosition >= static_cast<float>(maxDelay))
                pair.readPosition -= static_cast<float>(maxDelay);
            if (pair.remaining > 0)
                --pair.remaining;
        }
        AdvanceFrames(length);
        gains[source][speaker] =
            kernels.applyPairGain(out + i, delayed + i, gains[source][speaker], target, length, replace);
        i += length;
    }
}
