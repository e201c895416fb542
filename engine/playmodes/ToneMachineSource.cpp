/*
 * Plays a sample as a chain of grains whose rate sets the heard pitch, while the position moves
 * through the segments at its own speed. Start leaves both grain slots empty, so the first pass of
 * Drive yields nothing and calls StepPosition, which fills the slots from the current segment and
 * the one FindSecondSegment finds. Drive reads, crossfades and mixes the slots until a grain runs
 * out, then steps again. The DC filter runs over the finished buffers through
 * ProcessEmbeddedModule.
 */
#include "engine/playmodes/ToneMachineSource.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/playmodes/GrainDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float SMOOTH_SCALE_TO_FULL = 1.0101010101010102f; // 1 / 0.99: "smooth" 0.99 already fades whole grains
constexpr double MIN_SPEED_FACTOR = 0.00001;
constexpr float POW2_UNITY_BAND = 0.00001f;
// The DC filter's corner: pi x 14.956997607616051 / rate radians per
// sample, that is (15 / (rate / 2)) x pi/2 x 0.99713317384107.
constexpr double DC_CORNER_TIMES_PI = 3.141592653589793 * 14.956997607616051;
constexpr double DENORMAL_GUARD = 1e-28;
// Extra single steps tried when the grain-step search meets a list whose
// marks do not ascend.
constexpr int32_t MAX_SEARCH_STEPS = 64;

// Whole outputs of a grain length: 0 below 1 or for a length that is not a
// number, at most `cap`.
int32_t WholeOutputs(float length, int32_t cap) noexcept
{
    if (!(length >= 1.0f))
        return 0;
    // The comparison comes before the cast because converting a float beyond the int32_t range is
    // undefined. With cap 512, a length of 100.7 gives 100 and an infinite one 512.
    return length >= static_cast<float>(cap) ? cap : static_cast<int32_t>(length);
}

// One read of up to `want` outputs (graindriver::ReadRun) limited to the
// channel's frames.
template <class F, class Read>
int32_t ReadToneGrain(const Read& read, const SampleReadSlot& home, int32_t& start, float& fraction, float* out,
                      int32_t at, int32_t want) noexcept
{
    const auto limitFrom = [&](int32_t first) noexcept { return static_cast<int64_t>(home.frameCount) - first + 1; };
    int32_t moved = 0;
    return graindriver::ReadRun<F>(read, home, limitFrom, start, fraction, out, at, want, moved);
}
} // namespace

SectionCoefficients DesignDcBlocker(const SectionCoefficients& prototype, float rate) noexcept
{
    // The low-pass prototype (corner 1 radian per sample) moved to a
    // high-pass at the corner by the warp K = -cos(x + 1/2) / cos(x - 1/2).
    const double x = DC_CORNER_TIMES_PI / static_cast<double>(rate);
    const double k = -PolyCos(x + 0.5) / PolyCos(x - 0.5);
    const double x0 = prototype.a0;
    const double x1 = prototype.a1;
    const double x2 = prototype.a2;
    const double y1 = prototype.b1;
    const double y2 = prototype.b2;
    const double k2 = k * k;
    const double d = 1.0 + y1 * k - y2 * k2;
    const double a0 = (x0 - x1 * k + x2 * k2) / d;
    const double a1 = -(-2.0 * x0 * k + x1 + x1 * k2 - 2.0 * x2 * k) / d;
    const double a2 = (x0 * k2 - x1 * k + x2) / d;
    const double b1 = -(2.0 * k + y1 + y1 * k2 - 2.0 * y2 * k) / d;
    const double b2 = (-k2 - y1 * k + y2) / d;
    // At z = -1 the section's gain is (a0 - a1 + a2) / (1 + b1 - b2), and g is its reciprocal.
    // Only the a terms are scaled, which leaves the poles where they are.
    const double g = (1.0 - (b2 - b1)) / (a0 - a1 + a2); // unity gain at Nyquist
    SectionCoefficients s;
    s.a0 = static_cast<float>(a0 * g);
    s.a1 = static_cast<float>(a1 * g);
    s.a2 = static_cast<float>(a2 * g);
    s.b1 = static_cast<float>(b1);
    s.b2 = static_cast<float>(b2);
    return s;
}

void DcBlockingHighpass::Update() noexcept
{
    TwoPoleHighpass::Update();
    ClearHistory();
}

void DcBlockingHighpass::ClearHistory() noexcept
{
    std::memset(history, 0, sizeof(history));
}

// Each input is read before the output of the same index is written, so both may be one buffer, as
// ProcessEmbeddedModule sets them. The history carries over, so consecutive ranges join without a
// break.
void DcBlockingHighpass::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    const double a0 = coefficients.a0;
    const double a1 = coefficients.a1;
    const double a2 = coefficients.a2;
    const double b1 = coefficients.b1;
    const double b2 = coefficients.b2;
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (in == nullptr || out == nullptr)
            continue;
        double* h = history[c];
        double x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
        for (int32_t i = offset; i < offset + count; ++i)
        {
            const double x = in[i];
            // The guard keeps a decaying history off denormal numbers.
            const double y = a0 * x + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2 + DENORMAL_GUARD;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[i] = replace ? static_cast<float>(y) : out[i] + static_cast<float>(y);
        }
        h[0] = x1;
        h[1] = x2;
        h[2] = y1;
        h[3] = y2;
    }
}

float PlaybackPow2(float v) noexcept
{
    const float* c = FAST_EXP.values; // 1/2! .. 1/8!, ln 2, 2 ln 2
    const float y = v * c[7];
    if (y > -POW2_UNITY_BAND && y < POW2_UNITY_BAND)
        return 1.0f;
    const float y2 = y * y;
    const float y3 = y2 * y;
    // The last power is even, which keeps the sum above 0 for negative v as well, so the size
    // offset alone cannot turn grainRate negative. For v = 1 the result is about 1.99998.
    return 1.0f + y + y2 * c[0] + y3 * c[1] + y2 * y2 * c[2] + y3 * y2 * c[3] + y3 * y3 * c[4];
}

ToneMachineSource::ToneMachineSource() noexcept = default;

ToneMachineSource::~ToneMachineSource() = default;

void ToneMachineSource::SetSampleRate(float rate) noexcept
{
    VoiceSource::SetSampleRate(rate);
    dcBlocker.SetSampleRate(rate);
    dcBlocker.coefficients = DesignDcBlocker(dcBlocker.prototype, dcBlocker.sampleRate);
    dcBlocker.currentCutoff = dcBlocker.targetCutoff;
}

void ToneMachineSource::CopySettings(const DspObject& other) noexcept
{
    VoiceSource::CopySettings(other);
    const auto* source = dynamic_cast<const ToneMachineSource*>(&other);
    if (source == nullptr)
        return;
    smooth = source->smooth;
    dcFilter = source->dcFilter;
    dcBlocker.CopySettings(source->dcBlocker);
    formantShift = source->formantShift;
    grainPeriod = source->grainPeriod;
}

void ToneMachineSource::Reset() noexcept
{
    VoiceSource::Reset();
    grainSizeOffset = 0.0f;
    formantOffset = 0.0f;
}

void ToneMachineSource::SetWorkMemory(void* area) noexcept
{
    dcBlocker.SetBufferBase(static_cast<float*>(area));
}

void ToneMachineSource::Start(double p) noexcept
{
    VoiceSource::Start(p);
    // -1 stands for no target, so the first StepPosition sees a change and restarts morph, which
    // is not cleared here.
    morphSegment = -1;
    grainAnchor = INT32_MAX;
    // Slot 0 keeps the fraction of p; every other read starts on a frame, so
    // a copy started again plays as a new one.
    const float fraction = grain[0].mainFraction;
    grain[0] = GrainSlot{};
    grain[0].mainFraction = fraction;
    grain[1] = GrainSlot{};
    dcBlocker.ClearHistory();
}

// A driver call moves these fields on, so a further channel of the block starts at the same point
// only after RestoreBlock. grainRate and grainSpacing are left out because Drive and StepPosition
// work them out again before use.
void ToneMachineSource::CommitBlock() noexcept
{
    VoiceSource::CommitBlock();
    savedGrain[1] = grain[1];
    savedMorph = morph;
    savedMorphStep = morphStep;
    savedMorphSegment = morphSegment;
    savedGrainAnchor = grainAnchor;
}

void ToneMachineSource::RestoreBlock() noexcept
{
    VoiceSource::RestoreBlock();
    grain[1] = savedGrain[1];
    morph = savedMorph;
    morphStep = savedMorphStep;
    morphSegment = savedMorphSegment;
    grainAnchor = savedGrainAnchor;
}

void ToneMachineSource::SetSmooth(float value) noexcept
{
    smooth = std::min(value * SMOOTH_SCALE_TO_FULL, 1.0f);
}

void ToneMachineSource::InitGrainAnchor() noexcept
{
    // StepPosition takes the distance from the anchor to slot 0's main start as the partner
    // offset. With no grain before it, that offset becomes one period: start 0 and period 100 give
    // anchor -100, so a segment at 500 gets its partner read at 600.
    if (grainAnchor == INT32_MAX)
        grainAnchor = ClampFrames(static_cast<int64_t>(grain[0].mainStart) - grainPeriod);
}

// Finds the candidate step by division instead of walking grain by grain, since at low speed a
// segment holds many steps. Position 100, step 50 and a next mark at 230 give the threshold 231,
// so j = ceil(131 / 50) = 3 and p = 250.
void ToneMachineSource::FindSecondSegment(int32_t seg, double step, int32_t& seg2, double& p) const noexcept
{
    seg2 = seg;
    p = position + step;
    if (!std::isfinite(p) || p >= sampleEnd || IsLastSegment(seg))
        return;

    // The first step that reaches sampleEnd, and the first that leaves seg:
    // integer positions from start(seg + 1) + 1 on (or from the list's end)
    // lie in later segments.
    const auto at = [&](double j) noexcept { return position + j * step; };
    const auto firstStepTo = [&](double target) noexcept
    {
        // The quotient is off by a step at most where rounding meets the
        // target; the corrections settle that.
        double j = std::max(1.0, std::ceil((target - position) / step));
        for (int32_t k = 0; k < 2 && j > 1.0 && at(j - 1.0) >= target; ++k)
            j -= 1.0;
        for (int32_t k = 0; k < 2 && at(j) < target; ++k)
            j += 1.0;
        return j;
    };
    const MarkListView marks = Marks();
    const double jEnd = firstStepTo(static_cast<double>(sampleEnd));
    const double threshold =
        std::min(static_cast<double>(marks.Start(seg + 1)) + 1.0, static_cast<double>(marks.end));
    double j = firstStepTo(threshold);
    // If sampleEnd comes first or the tries run out, seg stays the second segment and p falls on
    // the first step at or beyond sampleEnd.
    for (int32_t tries = 0; j < jEnd && tries <= MAX_SEARCH_STEPS; ++tries, j += 1.0)
    {
        const int32_t found = FindSegment(TruncateFrames(at(j)), seg, true);
        if (found != seg)
        {
            seg2 = found;
            p = at(j);
            return;
        }
    }
    p = at(jEnd);
}

bool ToneMachineSource::StepPosition() noexcept
{
    GrainSlot& s0 = grain[0];
    GrainSlot& s1 = grain[1];
    // d is how far slot 0's main read has run since its grain began. It must be taken before
    // mainStart and grainAnchor are overwritten below, and it offsets the partners of both slots.
    const int64_t d = static_cast<int64_t>(s0.mainStart) - grainAnchor;
    WrapAtLoopEnd();
    if (position >= sampleEnd || IsLastSegment(segmentIndex))
        return false;

    const int32_t seg = FindSegment(TruncateFrames(position), segmentIndex, true);
    segmentIndex = seg;
    const int32_t s = GetSegmentStart(seg);
    s0.mainStart = s;
    s0.partnerStart = ClampFrames(s + d);
    grainAnchor = s;

    // A grain rate above the period (extreme size and pitch modulation)
    // would give grains of no output that never move the position on.
    const float spacing = static_cast<float>(grainPeriod) / grainRate;
    // Period 200 at grain rate 2 gives 100 outputs. The comparison also turns a negative spacing,
    // as from an unset period of -1, or one that is not a number into 1.
    grainSpacing = spacing >= 1.0f ? spacing : 1.0f;

    int32_t seg2 = seg;
    double p = position;
    const double speedFactor = GetSpeedFactor();
    if (speedFactor >= MIN_SPEED_FACTOR)
        FindSecondSegment(seg, speedFactor * grainSpacing, seg2, p);
    s1.mainStart = GetSegmentStart(seg2);
    s1.partnerStart = ClampFrames(static_cast<int64_t>(s1.mainStart) + d);
    // While the target stays the same, morph runs on over several grains. With position 100 and p
    // 250, morphStep is 1/150: at speed factor 1 and spacing 50, morph is 1/3 after one grain and
    // 1 after three, when the position reaches 250. Slot 0 then takes over the segment slot 1 had,
    // so restarting at 0 does not switch segments abruptly.
    if (seg2 != morphSegment)
    {
        morph = 0.0f;
        morphStep = p != position ? static_cast<float>(1.0 / (p - position)) : 0.0f;
        morphSegment = seg2;
    }

    const int64_t end = Marks().end;
    for (GrainSlot& g : grain)
    {
        g.mainLength = grainSpacing;
        g.partnerLength = grainSpacing;
        if (g.mainStart + static_cast<double>(g.mainLength) > static_cast<double>(end))
            g.mainLength = static_cast<float>(end - g.mainStart);
        if (g.partnerStart + static_cast<double>(g.partnerLength) > static_cast<double>(end))
            g.partnerLength = static_cast<float>(end - g.partnerStart);
        // The floor of 1 keeps crossfadeStep finite and at most 1, even with smooth at 0 or a
        // partner start beyond the list's end. Spacing 100 and smooth 0.5 give 50 outputs and a
        // phase step of 0.02.
        g.partnerLength = std::max(g.partnerLength * smooth, 1.0f);
        g.crossfadePhase = 0.0f;
        g.crossfadeStep = 1.0f / g.partnerLength;
    }
    return true;
}

void ToneMachineSource::ProcessEmbeddedModule(int32_t share, int32_t frames, int32_t channels,
                                              float* const* buffers) noexcept
{
    if (!dcFilter || buffers == nullptr)
        return;
    channels = std::clamp(channels, 0, ProcessingModule::MAX_CHANNELS);
    for (int32_t c = 0; c < ProcessingModule::MAX_CHANNELS; ++c)
    {
        // Channels above the count get null, which ProcessRange skips, so no pointer from an
        // earlier block stays in use.
        float* buffer = c < channels ? buffers[c] : nullptr;
        dcBlocker.SetInput(buffer, c);
        dcBlocker.SetOutput(buffer, c);
    }
    dcBlocker.SetChannelCount(channels);
    dcBlocker.SetBlockLength(frames);
    dcBlocker.Process(share, true);
}

// Works in passes, each limited by the grain's rest, the scratch size and the outputs still
// wanted. Given enough scratch and material, spacing 200 and 512 wanted outputs make a started
// source run an empty pass, then 200, 200 and 112; the last grain's other 88 wait for the next
// call.
template <class F, class Read>
void ToneMachineSource::Drive(int32_t share, const SampleChannelRecord& record, float* out, int32_t& remaining,
                              const Read& read) noexcept
{
    share = share == 1 ? 1 : 0;
    float* partner = shareScratch[share][0];
    float* second = shareScratch[share][1];
    if (partner == nullptr || second == nullptr)
        return;
    const SampleReadSlot& home = record.slots[share];
    InitGrainAnchor();
    int32_t done = 0;
    bool fresh = false; // the grains in place were started in this call
    while (remaining > 0)
    {
        // Both arrays are read at the pass's first output and hold for all of it. grainRate acts
        // only when StepPosition next sets a spacing, so a running grain keeps its length.
        speed = speedOffset + (speedArray != nullptr ? speedArray[done] : 0.0f);
        grainRate = PlaybackPow2(grainSizeOffset) * (pitchArray != nullptr ? pitchArray[done] : 1.0f);
        const int32_t cap = std::min(remaining, PLAYBACK_SCRATCH_FLOATS);

        int32_t produced[2] = {};
        int32_t written[2] = {};
        for (int32_t k = 0; k < 2; ++k)
        {
            GrainSlot& g = grain[k];
            // Slot 0 renders straight into the output, slot 1 into scratch. They can share the
            // partner buffer because each slot mixes it in before the next one reads.
            float* dest = k == 0 ? out + done : second;
            const int32_t n = WholeOutputs(g.mainLength, cap);
            const int32_t m = WholeOutputs(g.partnerLength, cap);
            const int32_t c = ReadToneGrain<F>(read, home, g.mainStart, g.mainFraction, dest, done, n);
            // Beyond the channel's frames the grain reads silence.
            written[k] = std::max(n, m);
            // The zeros must reach the longer of the main and partner counts, because the
            // crossfade below also mixes into outputs the main read did not fill.
            std::fill(dest + c, dest + written[k], 0.0f);
            if (g.partnerLength >= 1.0f)
            {
                const int32_t q =
                    ReadToneGrain<F>(read, home, g.partnerStart, g.partnerFraction, partner, done, m);
                // While firstBlock is set, slot 0 has no earlier sound to continue, so its main
                // read fades in from silence.
                const float gain = k == 0 && firstBlock ? 0.0f : 1.0f;
                float phase = g.crossfadePhase;
                for (int32_t i = 0; i < q; ++i)
                {
                    const float w = graindriver::SCurve(phase);
                    dest[i] = dest[i] * w + (1.0f - w) * partner[i] * gain;
                    phase += g.crossfadeStep;
                }
                g.crossfadePhase = phase;
                // Length and phase keep what is left, so a grain cut by the block or the scratch
                // size resumes its crossfade where it stopped.
                g.partnerLength -= static_cast<float>(q);
            }
            g.mainLength -= static_cast<float>(c);
            produced[k] = c;
        }

        // Slot 1's outputs set the pace; morph moves toward slot 1.
        const int32_t c = produced[1];
        float* o = out + done;
        // Slot 0 may run out first, and the gap must be silent before the mix reads it. Its
        // outputs beyond c do not count: done moves by c, and a further pass writes over them.
        if (c > written[0])
            std::fill(o + written[0], o + c, 0.0f);
        const double v = GetSpeedFactor();
        float mix = morph;
        for (int32_t i = 0; i < c; ++i)
        {
            o[i] = (1.0f - mix) * o[i] + mix * second[i];
            mix = std::min(static_cast<float>(mix + v * morphStep), 1.0f);
        }
        morph = mix;

        Advance(c);
        remaining -= c;
        done += c;
        // A grain that ends on the block's last output is not replaced here. The next call gets an
        // empty pass with fresh false and then steps, using its own block's modulation values.
        if (remaining < 1)
            return;
        if (c > 0)
        {
            firstBlock = 0;
            fresh = false;
            if (c == cap)
                continue; // the block is longer than the scratch buffers: the grain goes on
        }
        else if (fresh)
        {
            // Grains just started give nothing (the list or the channel has
            // no material left where they start): they would be started
            // again and again at the same place.
            ended = 1;
            return;
        }
        if (!StepPosition())
        {
            ended = 1;
            return;
        }
        fresh = true;
    }
}

template <class F>
void ToneMachineSource::RenderToneMachineUnity(int32_t share, const SampleChannelRecord& record, float* out,
                                               int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining, graindriver::UnityRead{ResampleKernels().For(F::FORMAT)});
}

template <class F>
void ToneMachineSource::RenderToneMachineConstant(int32_t share, const SampleChannelRecord& record, float* out,
                                                  float ratio, int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining, graindriver::ConstantRead{ResampleKernels().For(F::FORMAT), ratio});
}

template <class F>
void ToneMachineSource::RenderToneMachineModulated(int32_t share, const SampleChannelRecord& record, float* out,
                                                   const float* formant, float ratio, int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining,
             graindriver::ModulatedRead{ResampleKernels().For(F::FORMAT), formant, ratio});
}

// These match the extern declarations in the header. The driver templates are defined only here,
// so a further sample format needs a line in both places to link.
QUAVERLY_TONE_MACHINE_DRIVERS(, SampleInt16)
QUAVERLY_TONE_MACHINE_DRIVERS(, SampleInt24)
QUAVERLY_TONE_MACHINE_DRIVERS(, SampleFloat32)
