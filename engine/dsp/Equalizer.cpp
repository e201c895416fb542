/*
 * Designs one to three peaking sections and runs them in series on each channel. SetBand turns
 * hertz, bandwidth and amplitude into a position and coefficients through a range that depends on
 * the sample rate, so the rate has to be set first. CopySettings carries them into a running
 * equaliser, where Process works modulated, gliding or still and hands stretches of the block to
 * ProcessRange. The offset setters raise bandsChanged, and Process clears it once the bands are
 * designed again.
 */
#include "engine/dsp/Equalizer.h"

#include "engine/base/Clamp01.h"
#include "engine/base/MixKernels.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/ControlRate.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/SectionLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double TWO_PI = 6.283185307179586;
// ln 4, as the fast exponential's record holds it: an offset of 1 multiplies
// the amplitude by 4.
constexpr double GAIN_OFFSET_SCALE = FAST_EXP.values[8];
// Below this magnitude of the exponent the gain factor is exactly 1.
constexpr double GAIN_EXP_ZERO_BAND = 0.00001;
// The bandwidth's modulation scale: u = (b - 0.3) / 2.7.
constexpr float BANDWIDTH_SPAN = 2.7f;

// 1 + x + x^2/2! + ... + x^8/8! with the fast exponential's terms, without
// PolyExp's zero band.
double ExpSeries(double x) noexcept
{
    const float* c = FAST_EXP.values;
    double sum = c[6];
    for (int k = 5; k >= 0; --k)
        sum = c[k] + x * sum;
    return 1.0 + x * (1.0 + x * sum);
}

float BandOffset(const float* values, float offset, int32_t entry) noexcept
{
    return values != nullptr ? offset + values[entry] : offset;
}

// A band whose coefficients, as they stand, make its section the identity:
// y[n] = x[n] + a1 (x[n-1] - y[n-1]) + a2 (x[n-2] - y[n-2]) with a0 = 1,
// a1 = -b1 and a2 = -b2. A band designed at an amplitude of exactly 1 is
// one (the design forms b1 and b2 as the negatives of a1 and a2).
bool IsFlat(const SectionCoefficients& c) noexcept
{
    return c.a0 == 1.0f && c.a1 == -c.b1 && c.a2 == -c.b2;
}

// How far a flat band's outputs may stand from its inputs for the band to
// count as settled: 2^-20, the level below which a history counts as silent.
constexpr float SETTLED_DISTANCE = 9.5367431640625e-07f;
} // namespace

// ---- EqualizerBase ----

EqualizerBase::EqualizerBase() noexcept
{
    bufferedModulation = 1;
}

bool EqualizerBase::MorphBands(float) noexcept
{
    return false;
}

float EqualizerBase::FrequencyToPosition(float hz, float rate, const EqFrequencyLimits& range) noexcept
{
    // A rate of 40 Hz gives low = 0.5 and high = 0.49, a negative span. Leaving here keeps
    // std::clamp from getting its bounds in the wrong order and the division from a span of 0; the
    // negated test catches NaN too.
    if (!(range.span > 0.0f))
        return 0.0f;
    const double fraction = std::clamp(static_cast<double>(hz) / rate, static_cast<double>(range.low),
                                       static_cast<double>(range.high));
    const double t = (fraction - range.low) / range.span;
    // For 1000 Hz at 44.1 kHz, t = 980 / 19980 = 0.049 and the position is 0.503.
    return static_cast<float>(std::log(1.0 + POSITION_CURVE * t) * POSITION_NORM);
}

double EqualizerBase::PositionToFraction(float position, const EqFrequencyLimits& range) noexcept
{
    const double p = Clamp01(position);
    // CUTOFF_CURVE_NORM is taken from this same series, so position 1 lands on range.high;
    // std::exp would overshoot it.
    const double e = PolyExp(static_cast<double>(CUTOFF_CURVE_EXPONENT) * p);
    return range.low + range.span * (e - 1.0) * static_cast<double>(CUTOFF_CURVE_NORM);
}

SectionCoefficients EqualizerBase::DesignBand(float position, float bandwidth, float amplitude,
                                              const EqFrequencyLimits& range) noexcept
{
    const double w = TWO_PI * PositionToFraction(position, range);
    const double c = std::cos(w), s = std::sin(w);
    const double p = std::pow(2.0, static_cast<double>(bandwidth));
    // alpha = sin w / (2 Q) with Q = 1 / (P - 1/P); a bandwidth of 0 makes a
    // flat band.
    const double alpha = s * (p - 1.0 / p) * 0.5;
    const double a = amplitude;
    // g scales the leading feedback term to 1. At the centre only alpha * a over alpha / a remains
    // of the section, a gain of a squared: a = 2 gives 4.
    const double g = 1.0 / (1.0 + alpha / a);
    SectionCoefficients section;
    section.a0 = static_cast<float>((1.0 + alpha * a) * g);
    section.a1 = static_cast<float>(-2.0 * c * g);
    section.a2 = static_cast<float>((1.0 - alpha * a) * g);
    section.b1 = static_cast<float>(2.0 * c * g);
    section.b2 = static_cast<float>((alpha / a - 1.0) * g);
    return section;
}

// ---- EqualizerBands ----

template <int32_t N> EqualizerBands<N>::EqualizerBands() noexcept
{
    SetRanges();
}

template <int32_t N> void EqualizerBands<N>::SetRanges() noexcept
{
    const EqFrequencyLimits range = ComputeEqFrequencyLimits(sampleRate);
    for (EqBand& b : bands)
        b.range = range;
}

template <int32_t N> void EqualizerBands<N>::SetSampleRate(float rate) noexcept
{
    EqualizerBase::SetSampleRate(rate);
    SetRanges();
}

template <int32_t N> void EqualizerBands<N>::SetSampleRateNoUpdate(float rate) noexcept
{
    EqualizerBase::SetSampleRateNoUpdate(rate);
    SetRanges();
}

template <int32_t N> bool EqualizerBands<N>::AnyModulationArray() const noexcept
{
    for (const EqBand& b : bands)
        if (b.frequencyModulation != nullptr || b.bandwidthModulation != nullptr || b.gainModulation != nullptr)
            return true;
    return false;
}

template <int32_t N> void EqualizerBands<N>::CopySettings(const DspObject& other) noexcept
{
    EqualizerBase::CopySettings(other);
    const auto* eq = dynamic_cast<const EqualizerBands*>(&other);
    if (eq == nullptr)
        return;
    const bool still = bandsChanged == 0 && !AnyModulationArray();
    for (int32_t i = 0; i < N; ++i)
    {
        EqBand& b = bands[i];
        const EqBand& o = eq->bands[i];
        b.bandwidth = o.bandwidth;
        b.bandGain = o.bandGain;
        if (!still)
        {
            // ModulateBand starts from position, not from targetPosition, so the new centre goes
            // straight there. The coefficients are left to the next modulated tick, which designs
            // them anyway.
            b.position = o.position;
            b.targetPosition = o.targetPosition;
            continue;
        }
        if (std::fabs(b.position - o.position) >= GLIDE_THRESHOLD)
        {
            // The old coefficients play on until the first glide tick, which also brings in the
            // new bandwidth and gain. GLIDE_THRESHOLD is 100 times GLIDE_REST, so the still path
            // of Process cannot pass over this target.
            b.targetPosition = o.position;
        }
        else
        {
            // Close enough to take the other's sound as it is; a glide to an
            // older target would carry the band away from it.
            b.coefficients = o.coefficients;
            b.targetPosition = b.position;
        }
        b.effectivePosition = o.effectivePosition;
        b.effectiveBandwidth = o.effectiveBandwidth;
        b.effectiveGain = o.effectiveGain;
    }
}

template <int32_t N> void EqualizerBands<N>::Reset() noexcept
{
    EqualizerBase::Reset();
    for (EqBand& b : bands)
        b.frequencyOffset = b.bandwidthOffset = b.gainOffset = 0.0f;
}

template <int32_t N> bool EqualizerBands<N>::IsActive() const noexcept
{
    if (active != 0)
        return true;
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    // The histories lie in one run of four floats per channel, so two channels are checked as 8
    // floats; the clamp above keeps the run inside state.
    for (const EqBand& b : bands)
        if (BlockFilter::HistorySounds(&b.state[0][0], channels * 4))
            return true;
    return false;
}

template <int32_t N> void EqualizerBands<N>::Update() noexcept
{
    EqualizerBase::Update();
    for (EqBand& b : bands)
    {
        std::memset(b.state, 0, sizeof(b.state));
        b.position = b.targetPosition;
    }
}

template <int32_t N> void EqualizerBands<N>::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    SectionCoefficients sections[N];
    for (int32_t i = 0; i < N; ++i)
        sections[i] = bands[i].coefficients;
    double b[2 * N + 1], a[2 * N + 1];
    CascadeToPolynomials(sections, 2 * N, b, a);
    ComputeMagnitudeResponse(b, a, 2 * N, out, points, 1.0f, true);
}

template <int32_t N> bool EqualizerBands<N>::PassesThrough() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    for (const EqBand& b : bands)
    {
        if (!IsFlat(b.coefficients))
            return false;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* h = b.state[c];
            // h[2] - h[0] is y[n-1] - x[n-1]. The negated test makes a NaN in a history answer
            // false, so the section loops keep running.
            if (!(std::fabs(h[2] - h[0]) <= SETTLED_DISTANCE && std::fabs(h[3] - h[1]) <= SETTLED_DISTANCE))
                return false;
        }
    }
    return true;
}

template <int32_t N> void EqualizerBands<N>::PassRange(int32_t offset, int32_t count, bool replace) noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
    {
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            continue;
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        // Taken before the outputs are written: they may be the inputs.
        const float last1 = in[count - 1];
        // In a range of one frame the second-last input came before the range, and band 0 still
        // holds it as x[n-1]; it has to be read before the loop below overwrites it. Histories of
        // 0.2, 0.1 and an input of 0.3 leave 0.3, 0.2.
        const float last2 = count >= 2 ? in[count - 2] : bands[0].state[c][0];
        if (!replace)
            MixAdd(out, in, count);
        else if (out != in)
            std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        // Every band's input and output are the chain's input.
        for (EqBand& b : bands)
        {
            b.state[c][0] = b.state[c][2] = last1;
            b.state[c][1] = b.state[c][3] = last2;
        }
    }
}

template <int32_t N>
void EqualizerBands<N>::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    // PassRange reads in[count - 1], so an empty range has to stop here.
    if (count <= 0 || offset < 0)
        return;
    // Every band flat (the usual state of a master equaliser, all gains at
    // 0 dB) and settled: the chain is the identity, and the section loops
    // would give its input back up to their rounding. A band that turns
    // flat while its outputs still ring away from its inputs keeps running
    // until they meet, so the change makes no step; a band leaving flat
    // starts from the histories the identity leaves.
    if (PassesThrough())
    {
        PassRange(offset, count, replace);
        return;
    }
    // The stages point at the bands' own coefficients and histories, not at copies, so the filter
    // state carries over to the next range.
    EqStage stages[N];
    for (int32_t i = 0; i < N; ++i)
        stages[i] = {&bands[i].coefficients, &bands[i].state[0][0]};
    if constexpr (N == 1)
        ProcessEqChannels1(*this, stages, offset, count, replace);
    else if constexpr (N == 2)
        ProcessEqChannels2(*this, stages, offset, count, replace);
    else
        ProcessEqChannels3(*this, stages, offset, count, replace);
}

template <int32_t N>
void EqualizerBands<N>::SetBand(int32_t band, float hz, float bandwidth, float amplitude) noexcept
{
    if (band < 0 || band >= N)
        return;
    EqBand& b = bands[band];
    // The design divides by the amplitude. NaN also becomes MIN_GAIN, while a positive value under
    // 0.125, say 0.05, is kept: only modulation holds the amplitude to the limits.
    const float a = amplitude > 0.0f ? amplitude : MIN_GAIN;
    b.position = b.targetPosition = FrequencyToPosition(hz, sampleRate, b.range);
    b.bandwidth = bandwidth;
    b.bandGain = a;
    b.effectivePosition = Clamp01(b.position);
    b.effectiveBandwidth = bandwidth;
    b.effectiveGain = a;
    // Designed here and not left to Process, because CopySettings hands these coefficients over as
    // they are when the centre hardly moves.
    b.coefficients = DesignBand(b.effectivePosition, bandwidth, a, b.range);
}

template <int32_t N> void EqualizerBands<N>::SetFrequencyOffset(int32_t band, float value) noexcept
{
    if (band < 0 || band >= N)
        return;
    bands[band].frequencyOffset = value;
    // Raised even for an unchanged value. Without it, a Process call with no modulation arrays
    // would take the glide or still path, where offsets are not read.
    bandsChanged = 1;
}

template <int32_t N> void EqualizerBands<N>::SetBandwidthOffset(int32_t band, float value) noexcept
{
    if (band < 0 || band >= N)
        return;
    bands[band].bandwidthOffset = value;
    bandsChanged = 1;
}

template <int32_t N> void EqualizerBands<N>::SetGainOffset(int32_t band, float value) noexcept
{
    if (band < 0 || band >= N)
        return;
    bands[band].gainOffset = value;
    bandsChanged = 1;
}

template <int32_t N> float EqualizerBands<N>::GetFrequencyOffset(int32_t band) const noexcept
{
    return band >= 0 && band < N ? bands[band].frequencyOffset : 0.0f;
}

template <int32_t N> float EqualizerBands<N>::GetBandwidthOffset(int32_t band) const noexcept
{
    return band >= 0 && band < N ? bands[band].bandwidthOffset : 0.0f;
}

template <int32_t N> float EqualizerBands<N>::GetGainOffset(int32_t band) const noexcept
{
    return band >= 0 && band < N ? bands[band].gainOffset : 0.0f;
}

// Works from the stored settings and writes only the effective values and the coefficients;
// position, bandwidth and bandGain stay, so successive ticks do not add up.
template <int32_t N> void EqualizerBands<N>::ModulateBand(EqBand& b, int32_t entry) noexcept
{
    const bool changed = bandsChanged != 0;
    float position = b.position;
    if (b.frequencyModulation != nullptr || changed)
        position = b.position + 0.5f * BandOffset(b.frequencyModulation, b.frequencyOffset, entry);

    float amplitude = b.bandGain;
    if (b.gainModulation != nullptr || changed)
    {
        const double x = BandOffset(b.gainModulation, b.gainOffset, entry) * GAIN_OFFSET_SCALE;
        const double e = (x > -GAIN_EXP_ZERO_BAND && x < GAIN_EXP_ZERO_BAND) ? 1.0 : ExpSeries(x);
        const float modulated = static_cast<float>(b.bandGain * e);
        // Held to the limits by way of a 0..1 scale: an amplitude of 1 with an offset of 2 gives
        // about 16, (16 - 0.125) / 7.875 = 2.02 is clamped to 1, and the result is 8.
        amplitude = Clamp01((modulated - MIN_GAIN) / (MAX_GAIN - MIN_GAIN)) * (MAX_GAIN - MIN_GAIN) + MIN_GAIN;
    }

    float bandwidth = b.bandwidth;
    if (b.bandwidthModulation != nullptr || changed)
    {
        // A bandwidth of 0.5 gives u = 0.074; an offset of 1 makes it 0.574 and the bandwidth
        // 1.85, while an offset of -1 falls below 0 and ends at 0.3. There is no upper limit.
        const float u = std::max((b.bandwidth - MIN_BANDWIDTH) / BANDWIDTH_SPAN +
                                     0.5f * BandOffset(b.bandwidthModulation, b.bandwidthOffset, entry),
                                 0.0f);
        bandwidth = u * BANDWIDTH_SPAN + MIN_BANDWIDTH;
    }

    b.effectivePosition = Clamp01(position);
    b.effectiveBandwidth = bandwidth;
    b.effectiveGain = amplitude;
    b.coefficients = DesignBand(b.effectivePosition, bandwidth, amplitude, b.range);
}

template <int32_t N> void EqualizerBands<N>::Process(int32_t set, bool replace) noexcept
{
    const int32_t frames = std::clamp(blockLength, 0, BLOCK_FRAMES);
    const bool modulated = AnyModulationArray();

    if (bandsChanged != 0 || modulated)
    {
        gliding = 0;
        const int32_t lastEntry = ModulationTickCount(frames) - 1;
        int32_t tick = 0;
        for (int32_t done = 0; done < frames;)
        {
            // A design is due at the start of a whole control step, or at once when an offset has
            // changed in the middle of one. Such an extra design uses up a tick as well; std::min
            // keeps the index on the last entry.
            if (bandsChanged != 0 || FramesToControlStep() == CONTROL_STEP_FRAMES)
            {
                const int32_t entry = std::min(tick, lastEntry);
                for (EqBand& b : bands)
                    ModulateBand(b, entry);
                ++tick;
            }
            // Cleared only after every band is designed, since ModulateBand reads it, and inside
            // the loop, so that it forces no more than the block's first design.
            bandsChanged = 0;
            // Without arrays nothing changes within the block, so the rest runs in one piece. With
            // them, 64 frames entered 16 frames into a 32-frame step run as 16, 32 and 16.
            const int32_t chunk = modulated ? std::min(FramesToControlStep(), frames - done) : frames - done;
            ProcessRange(set, done, chunk, replace);
            AdvanceFrames(chunk);
            done += chunk;
        }
        return;
    }

    // Each glide step is a share of the remaining distance, so a band only approaches its target;
    // this rest distance is what ends the glide and lets whole blocks run without a design.
    const auto moving = [](const EqBand& b) noexcept
    { return std::fabs(b.targetPosition - b.position) > GLIDE_REST; };
    if (std::none_of(bands, bands + N, moving))
    {
        gliding = 0;
        ProcessRange(set, 0, frames, replace);
        AdvanceFrames(frames);
        return;
    }

    gliding = 1;
    for (int32_t done = 0; done < frames;)
    {
        // One pass is one glide step, even when its chunk is shorter than a control step. At 1 %
        // per step, a move from 0.5 to 0.6 goes to 0.501, then 0.50199.
        for (EqBand& b : bands)
        {
            if (!moving(b))
                continue;
            b.position = b.position + (b.targetPosition - b.position) * eqGlide;
            b.effectivePosition = Clamp01(b.position);
            b.effectiveBandwidth = b.bandwidth;
            b.effectiveGain = b.bandGain;
            b.coefficients = DesignBand(b.effectivePosition, b.bandwidth, b.bandGain, b.range);
        }
        const int32_t chunk = std::min(FramesToControlStep(), frames - done);
        ProcessRange(set, done, chunk, replace);
        AdvanceFrames(chunk);
        done += chunk;
    }
}

// The member definitions live in this source file and the header declares these instances extern,
// so another band count needs a line in both places and a section loop in ProcessRange.
template class EqualizerBands<1>;
template class EqualizerBands<2>;
template class EqualizerBands<3>;

// ---- Eq3Band ----

bool Eq3Band::MorphBands(float t) noexcept
{
    // Only the first band's coefficients change, so its next design in Process replaces the mix. t
    // is not clamped; within 0..1 a mix of two stable second-order sections is stable too, as the
    // stable pairs of feedback coefficients form a triangle.
    const SectionCoefficients& second = bands[1].coefficients;
    const SectionCoefficients& third = bands[2].coefficients;
    const float u = 1.0f - t;
    SectionCoefficients& first = bands[0].coefficients;
    first.a1 = u * third.a1 + t * second.a1;
    first.a2 = u * third.a2 + t * second.a2;
    first.b1 = u * third.b1 + t * second.b1;
    first.b2 = u * third.b2 + t * second.b2;
    first.a0 = u * third.a0 + t * second.a0;
    return true;
}
