/*
 * Runs the signal through three two-pole stages in series, each mixing its low, band and high
 * outputs with its own input, and scales the result by a ramped gain. The setters turn settings of
 * 0 to 1 into stage coefficients and a peak estimate per stage, from which a common normalisation
 * offsets the level that resonance adds. Process renders a steady block in one go, or splits it
 * into control steps when the cutoff glides or curves are attached. Base settings are stored apart
 * from the modulated values, so offsets do not pile up from tick to tick.
 */
#include "engine/dsp/VersatileFilter.h"

#include "engine/base/Clamp01.h"
#include "engine/dsp/CharacterFilterKernels.h"
#include "engine/dsp/ControlRate.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/OutputActivity.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr float RADIANS_PER_CYCLE = 6.283f;
// The gain ramp's rate per second.
constexpr float RAMP_PER_SECOND = 20.0f;
// Extra damping of the display curve's stages.
constexpr float DISPLAY_DAMPING = 0.012f;
// The display grid: 21.5 Hz up to 22050 Hz.
constexpr double GRID_START_HZ = 21.5;
constexpr double GRID_SPAN = 1025.5813953488373;

double NoteHz(float noteNumber) noexcept
{
    // Equal temperament with note 69 at 440 Hz; note 81 gives 880 Hz.
    return 440.0 * std::pow(2.0, (static_cast<double>(noteNumber) - 69.0) / 12.0);
}

// The peak gain of a stage at resonance r weighted by its amount.
float PeakEstimate(float stageAmount, float r) noexcept
{
    // An amount of 0 gives 1, a stage that leaves the level alone. Full amount at full resonance
    // gives 1 / 0.05 = 20, and half amount there gives 10.5.
    return stageAmount / ((1.0f - r) * 1.4f + 0.05f) + 1.0f - stageAmount;
}

// 6 rho - 5 for the ratio rho >= 1 of the larger to the smaller frequency:
// 1 when the two stages share a frequency, growing as they part.
float Separation(float a, float b) noexcept
{
    const float low = std::min(a, b), high = std::max(a, b);
    // A zero frequency counts as no separation, which avoids dividing by zero. Stages an octave
    // apart give 6 * 2 - 5 = 7.
    const float ratio = low > 0.0f ? high / low : 1.0f;
    return 6.0f * ratio - 5.0f;
}
} // namespace

VersatileFilter::VersatileFilter() noexcept
{
    radiansPerHz = 1.0f / sampleRate * RADIANS_PER_CYCLE;
    gainRampRate = 1.0f / sampleRate * RAMP_PER_SECOND;
    for (int32_t k = 0; k < STAGES; ++k)
    {
        SetStageAmount(k, 0.0f, true);
        SetStageType(k, 0.0f, true);
        SetStageResonance(k, 0.0f, true);
    }
    SetFilterGain(0.5f);
    // Comes after the loop because the stage frequencies are held to omegaLimit, which the
    // resonance setter fills.
    SetCutoff(targetCutoff);
    // Starts the ramps at their target, so the first block does not fade in; both factors must be
    // final by now.
    std::fill(gainRamp, gainRamp + MAX_CHANNELS, filterGain * normalisation);
}

void VersatileFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    radiansPerHz = 1.0f / rate * RADIANS_PER_CYCLE;
    gainRampRate = 1.0f / rate * RAMP_PER_SECOND;
    framesSinceUpdate = 0;
}

void VersatileFilter::CopySettings(const DspObject& other) noexcept
{
    FilterModule::CopySettings(other);
    const auto* filter = dynamic_cast<const VersatileFilter*>(&other);
    if (filter == nullptr)
        return;
    shift2 = filter->shift2;
    shift3 = filter->shift3;
    note = filter->note;
    std::copy(filter->omegaLimit, filter->omegaLimit + STAGES, omegaLimit);
    // A small cutoff difference takes the frequencies over directly. With a larger one this filter
    // keeps its own and glides to the new target. The test needs the old targetCutoff, so it must
    // precede the assignment below.
    if (cutoffModulation == nullptr && std::fabs(targetCutoff - filter->targetCutoff) <= GLIDE_REST)
        std::copy(filter->omega, filter->omega + STAGES, omega);
    targetCutoff = filter->targetCutoff;
    resonance = filter->resonance;
    // The stored settings always come over: a voice's copy of this filter
    // modulates from them.
    std::copy(filter->baseResonance, filter->baseResonance + STAGES, baseResonance);
    std::copy(filter->baseAmount, filter->baseAmount + STAGES, baseAmount);
    std::copy(filter->baseType, filter->baseType + STAGES, baseType);
    // Where a curve is attached, the working values belong to ModulateTick, which rebuilds them
    // from the base settings; copying them here would cause a jump until the next tick.
    if (resonanceModulation == nullptr)
    {
        std::copy(filter->stageResonance, filter->stageResonance + STAGES, stageResonance);
        std::copy(filter->damping, filter->damping + STAGES, damping);
    }
    if (typeModulation == nullptr)
        std::copy(&filter->weights[0][0], &filter->weights[0][0] + STAGES * 3, &weights[0][0]);
    if (amountModulation == nullptr)
    {
        std::copy(filter->amount, filter->amount + STAGES, amount);
        std::copy(filter->peakEstimate, filter->peakEstimate + STAGES, peakEstimate);
    }
    normalisation = filter->normalisation;
    filterGain = filter->filterGain;
}

void VersatileFilter::Reset() noexcept
{
    BlockFilter::Reset();
    shiftOffset = 0.0f;
    typeOffset = 0.0f;
    amountOffset = 0.0f;
}

bool VersatileFilter::IsActive() const noexcept
{
    return active != 0 || LastBlockSounds(*this);
}

void VersatileFilter::Update() noexcept
{
    BlockFilter::Update();
    // Clears the filter memory and puts the gain ramps on target, so the next block starts without
    // a tail or a ramp from the earlier level.
    std::fill(stages, stages + STAGES, StageState{});
    std::fill(gainRamp, gainRamp + MAX_CHANNELS, filterGain * normalisation);
}

void VersatileFilter::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    SetCutoff(cutoff);
    SetResonance1(resonanceSetting, true);
}

// ---- settings ----

float VersatileFilter::StageOmega(float stageNote, int32_t stage) const noexcept
{
    const double w = NoteHz(stageNote) * static_cast<double>(radiansPerHz);
    return std::min(static_cast<float>(w), omegaLimit[stage]);
}

void VersatileFilter::UpdateNormalisation() noexcept
{
    const float* r = peakEstimate;
    // Stages with a peak of 1 add no cross terms, so three of them sum to 3 and the factor is 1.
    // Two stages at 20 and one at 1 sum to 41 plus 361 divided by their separation: 402 at a
    // shared frequency, about 92.6 an octave apart. Stages that resonate together are thus turned
    // down much further.
    const float sum = r[0] + r[1] + r[2] + (r[0] - 1.0f) * (r[1] - 1.0f) / Separation(omega[0], omega[1]) +
                      (r[0] - 1.0f) * (r[2] - 1.0f) / Separation(omega[0], omega[2]) +
                      (r[1] - 1.0f) * (r[2] - 1.0f) / Separation(omega[1], omega[2]);
    normalisation = 3.0f / sum;
}

void VersatileFilter::ApplyNote() noexcept
{
    // The shifts add up along the chain: note 60 with shifts of 12 and 7 puts the stages at 60, 72
    // and 79. The normalisation comes last because it depends on the distances between these
    // frequencies.
    omega[0] = StageOmega(note, 0);
    omega[1] = StageOmega(note + shift2, 1);
    omega[2] = StageOmega(note + shift2 + shift3, 2);
    cutoffAngle = static_cast<float>((2.0 / sampleRate) * (3.141592653589793 / 2.0) * NoteHz(note));
    UpdateNormalisation();
}

void VersatileFilter::SetCutoff(float v) noexcept
{
    note = Clamp01(v) * NOTE_SPAN + LOWEST_NOTE;
    ApplyNote();
}

void VersatileFilter::SetStageResonance(int32_t stage, float v, bool base) noexcept
{
    const float r = Clamp01(v);
    stageResonance[stage] = r;
    const float q = r <= 0.5f ? RESONANCE_SLOPE * r : (r - 0.5f) * 0.66f + 0.65f;
    // The frequency ceiling rises with resonance, from 0.7352 at q = 0 to about 1.392 at r = 1,
    // where q = 0.98. The stage frequency must therefore be worked out again after this line.
    omegaLimit[stage] = (1.3075f + q) * 0.293f * q + 0.7352f;
    const float stageNote = note + (stage > 0 ? shift2 : 0.0f) + (stage > 1 ? shift3 : 0.0f);
    omega[stage] = StageOmega(stageNote, stage);
    // Since q ends at 0.98, the damping stays at 0.04 or more.
    damping[stage] = 2.0f - 2.0f * q;
    peakEstimate[stage] = PeakEstimate(amount[stage], r);
    // Modulated calls pass false: the base setting stays intact as the origin for the next tick,
    // and the caller normalises once after all three stages.
    if (base)
    {
        UpdateNormalisation();
        baseResonance[stage] = r;
    }
}

void VersatileFilter::SetStageAmount(int32_t stage, float v, bool base) noexcept
{
    const float a = Clamp01(v);
    amount[stage] = a;
    peakEstimate[stage] = PeakEstimate(a, stageResonance[stage]);
    if (base)
    {
        UpdateNormalisation();
        baseAmount[stage] = a;
    }
}

void VersatileFilter::SetStageType(int32_t stage, float v, bool base) noexcept
{
    const float t = Clamp01(v);
    if (base)
        baseType[stage] = t;
    float* w = weights[stage];
    // The type fades from low-pass at 0 through band-pass at 0.5 to high-pass at 1; 0.25 gives
    // equal halves of low and band. Both branches agree at 0.5, so there is no jump between them.
    if (t >= 0.5f)
    {
        w[0] = 0.0f;
        w[1] = 2.0f * (1.0f - t);
        w[2] = 2.0f * (t - 0.5f);
    }
    else
    {
        w[0] = 2.0f * (0.5f - t);
        w[1] = 2.0f * t;
        w[2] = 0.0f;
    }
}

void VersatileFilter::SetShift2(float v) noexcept
{
    // Stage 2 is placed relative to stage 1, so this moves the last stage as well.
    shift2 = Clamp01(v) * MAX_SHIFT;
    omega[1] = StageOmega(note + shift2, 1);
    omega[2] = StageOmega(note + shift2 + shift3, 2);
    UpdateNormalisation();
}

void VersatileFilter::SetShift3(float v) noexcept
{
    shift3 = Clamp01(v) * MAX_SHIFT;
    omega[2] = StageOmega(note + shift2 + shift3, 2);
    UpdateNormalisation();
}

void VersatileFilter::SetFilterGain(float v) noexcept
{
    // Covers -30 dB to +30 dB with unity gain at 0.5. The sample loop ramps to the new value, so
    // nothing else needs updating.
    filterGain = static_cast<float>(std::pow(10.0, (static_cast<double>(Clamp01(v)) - 0.5) * 3.0));
}

// ---- processing ----

void VersatileFilter::ModulateTick(int32_t entry) noexcept
{
    const auto modulation = [entry](float offset, const float* values) noexcept
    { return values != nullptr ? offset + values[entry] : offset; };
    // A pending parameter change makes every group below recompute, even those without a curve.
    const bool pending = parametersChanged != 0;

    bool glided = false;
    if (std::fabs(targetCutoff - currentCutoff) > GLIDE_REST)
    {
        currentCutoff = currentCutoff + (targetCutoff - currentCutoff) * cutoffGlide;
        glided = true;
    }
    // The stage frequencies also follow a glide in ticks without a cutoff
    // modulation, so a cutoff handed over while only other controls are
    // modulated still arrives.
    if (cutoffModulation != nullptr || pending || glided)
    {
        effectiveCutoff = currentCutoff + modulation(cutoffModulationOffset, cutoffModulation);
        note = Clamp01(effectiveCutoff) * NOTE_SPAN + LOWEST_NOTE;
        ApplyNote();
    }
    if (resonanceModulation != nullptr || pending)
    {
        const float m = modulation(resonanceModulationOffset, resonanceModulation);
        effectiveResonance = baseResonance[0] + m;
        // Offsets are added to the stored base values; adding them to the working values would let
        // the modulation build up.
        for (int32_t k = 0; k < STAGES; ++k)
            SetStageResonance(k, baseResonance[k] + m, false);
        UpdateNormalisation();
    }
    // Must follow the cutoff and resonance groups, as both set the stage frequencies from the
    // unmodulated shifts.
    if (shiftModulation != nullptr || pending)
    {
        const float m = MAX_SHIFT * modulation(shiftOffset, shiftModulation);
        // The offset enters both shifts, so the last stage moves by twice as much. The floor of 0
        // keeps a stage from falling below the one before it.
        const float s2 = std::max(shift2 + m, 0.0f);
        const float s3 = std::max(m + shift3, 0.0f);
        omega[1] = StageOmega(note + s2, 1);
        omega[2] = StageOmega(note + s2 + s3, 2);
        UpdateNormalisation();
    }
    if (amountModulation != nullptr || pending)
    {
        const float m = modulation(amountOffset, amountModulation);
        for (int32_t k = 0; k < STAGES; ++k)
            SetStageAmount(k, baseAmount[k] + m, false);
        UpdateNormalisation();
    }
    if (typeModulation != nullptr || pending)
    {
        const float m = modulation(typeOffset, typeModulation);
        for (int32_t k = 0; k < STAGES; ++k)
            SetStageType(k, baseType[k] + m, false);
    }
}

void VersatileFilter::Process(int32_t set, bool replace) noexcept
{
    const int32_t frames = std::clamp(blockLength, 0, BLOCK_FRAMES);
    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr ||
                           shiftModulation != nullptr || typeModulation != nullptr || amountModulation != nullptr;

    if (!modulated && parametersChanged == 0)
    {
        if (std::fabs(targetCutoff - currentCutoff) <= GLIDE_REST)
        {
            gliding = 0;
            ProcessRange(set, 0, frames, replace);
            AdvanceFrames(frames);
            return;
        }
        gliding = 1;
        // The cutoff moves between chunks, so the coefficients are constant within each one.
        for (int32_t done = 0; done < frames;)
        {
            const int32_t chunk = std::min(FramesToControlStep(), frames - done);
            ProcessRange(set, done, chunk, replace);
            AdvanceFrames(chunk);
            done += chunk;
            currentCutoff = currentCutoff + (targetCutoff - currentCutoff) * cutoffGlide;
            SetCutoff(currentCutoff);
        }
        return;
    }

    gliding = 0;
    const int32_t lastEntry = ModulationTickCount(frames) - 1;
    int32_t tick = 0;
    for (int32_t done = 0; done < frames;)
    {
        // A tick is due at the start of a control step or when a change is pending. A block that
        // begins in mid-step otherwise keeps the previous coefficients until the step ends.
        if (parametersChanged != 0 || FramesToControlStep() == CONTROL_STEP_FRAMES)
        {
            // A pending change can add a tick in mid-step; the min keeps the index from passing
            // the last curve entry.
            ModulateTick(std::min(tick, lastEntry));
            ++tick;
        }
        parametersChanged = 0;
        // Without curves a single tick takes in the pending change, and the rest of the block runs
        // as one chunk.
        const int32_t chunk = modulated ? std::min(FramesToControlStep(), frames - done) : frames - done;
        ProcessRange(set, done, chunk, replace);
        AdvanceFrames(chunk);
        done += chunk;
    }
}

void VersatileFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    RunChannelGroups(*this, characterVectorKernels.versatile, DOUBLE_LANES, offset, count, replace,
                     [&](int32_t c) noexcept { ProcessChannel(c, offset, count, replace); });
}

void VersatileFilter::ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept
{
    const double target = static_cast<double>(filterGain) * normalisation;
    const double rampRate = gainRampRate;
    const float* in = inputs[channel] + offset;
    float* out = outputs[channel] + offset;
    float band[STAGES], low[STAGES];
    for (int32_t k = 0; k < STAGES; ++k)
    {
        band[k] = stages[k].band[channel];
        low[k] = stages[k].low[channel];
    }
    float g = gainRamp[channel];
    for (int32_t i = 0; i < count; ++i)
    {
        double x = in[i];
        for (int32_t k = 0; k < STAGES; ++k)
        {
            const double b = band[k], l = low[k], w = omega[k];
            // The band signal feeds back by an amount that bends with its level; the clamp stops
            // the quadratic term from growing beyond the limit.
            const double s = std::clamp(b, -SOFT_FEEDBACK_LIMIT, SOFT_FEEDBACK_LIMIT);
            const double hp = x - damping[k] * b - l + s * (SOFT_FEEDBACK - SOFT_FEEDBACK_FALL * std::fabs(s));
            const double newBand = b + w * hp;
            // Uses the band value just computed, not the previous one; the display curve is
            // derived for this order of updates. The tiny offset keeps a decaying state out of the
            // slow denormal range.
            const double newLow = l + w * newBand + DENORMAL_OFFSET;
            band[k] = static_cast<float>(newBand);
            low[k] = static_cast<float>(newLow);
            const float* m = weights[k];
            // With an amount of 0 the input passes unchanged, yet the stage state keeps running,
            // so raising the amount later does not start from stale memory.
            x = x + amount[k] * (m[0] * newLow + m[1] * newBand + m[2] * hp - x);
        }
        // Closes a fixed share of the gap per sample, 1/2400 at 48 kHz, which is a time constant
        // of about 50 ms.
        g = static_cast<float>(g + (target - g) * rampRate + DENORMAL_OFFSET);
        const double result = x * g;
        out[i] = static_cast<float>(replace ? result : out[i] + result);
    }
    for (int32_t k = 0; k < STAGES; ++k)
    {
        stages[k].band[channel] = band[k];
        stages[k].low[channel] = low[k];
    }
    gainRamp[channel] = g;
}

void VersatileFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    if (points < 1)
        return;
    using Complex = std::complex<float>;
    // Equal frequency ratios between points: three points fall at 21.5, about 688.5 and 22050 Hz.
    // A single point takes the ratio 1, since points - 1 would be a zero divisor.
    const double ratio = points > 1 ? std::pow(GRID_SPAN, 1.0 / (points - 1)) : 1.0;
    const float scale = filterGain * normalisation;
    for (int32_t i = 0; i < points; ++i)
    {
        const double hz = GRID_START_HZ * std::pow(ratio, i);
        const float angle = static_cast<float>(hz * radiansPerHz);
        // A delay of one sample at this frequency, from which the stage equations of
        // ProcessChannel are solved in closed form.
        const Complex z = std::polar(1.0f, -angle);
        const Complex integrator = z / (1.0f - z); // z / (1 - z)
        Complex product = 1.0f;
        for (int32_t k = 0; k < STAGES; ++k)
        {
            // The level-dependent feedback of the audio path has no place in this linear formula,
            // so the curve shows the stages without it.
            const float wk = omega[k], dk = damping[k] + DISPLAY_DAMPING;
            const Complex den = 1.0f + dk * wk * integrator + wk * wk * z / ((1.0f - z) * (1.0f - z));
            const Complex high = 1.0f / den;
            const Complex bandPass = wk / ((1.0f - z) * den);
            const Complex lowPass = wk * wk / ((1.0f - z) * (1.0f - z) * den);
            const Complex blend = baseType[k] < 0.5f ? weights[k][1] * bandPass + weights[k][0] * lowPass
                                                     : weights[k][1] * bandPass + weights[k][2] * high;
            product *= 1.0f + amount[k] * (blend - 1.0f);
        }
        // Uses the gain the ramp is heading for, so the curve does not follow a ramp in progress.
        out[i] = std::abs(product) * scale;
    }
}
