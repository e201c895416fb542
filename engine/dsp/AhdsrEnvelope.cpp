/*
 * Produces the envelope sample by sample: a value per segment is multiplied by a factor and mapped
 * to the output, while a fixed-point phase times the segment. ApplySettings turns times and curve
 * into steps and factors, Trigger copies the steps into the note's working state, and Release
 * retimes that copy, so the next Trigger starts from the settings again. Settings therefore have
 * to be applied before Trigger. Both render functions share one loop, which hands long runs to
 * vector bodies and leaves the rest to the scalar Step.
 */
#include "engine/dsp/AhdsrEnvelope.h"

#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/ModulatorKernelsScalar.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

// The attack curve's t runs from this (|curve| = 1) to 25 (curve 0): the
// single-precision 0.00005 widened to double.
constexpr double SHAPE_LOW = static_cast<double>(0.00005f);
constexpr double SHAPE_HIGH = 25.0;
// The vector path takes over for runs of a segment whose step is below
// this, with room for 16 steps before the segment ends.
constexpr uint32_t VECTOR_STEP_LIMIT = 1u << 28;

// Counts a segment of no samples as one, so that the divisions in ApplySettings never meet zero.
// The count passes through single precision, which holds every whole number only up to 16777216.
double SamplesAsFactorCount(uint32_t samples) noexcept
{
    return samples != 0 ? static_cast<double>(static_cast<float>(samples)) : 1.0;
}

std::atomic<bool> powerSteps{true};

} // namespace

void SetEnvelopePowerStepsEnabled(bool on) noexcept
{
    powerSteps.store(on, std::memory_order_relaxed);
}

bool EnvelopePowerStepsEnabled() noexcept
{
    return powerSteps.load(std::memory_order_relaxed);
}

AhdsrEnvelope::AhdsrEnvelope(MemoryPool* pool) noexcept : EnvelopeBase(pool)
{
    releaseOnLastVoice = 1;
    form = ModulatorForm::AHDSR;
    SetDefaultCoefficients();
}

DspModuleBase* AhdsrEnvelope::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t AhdsrEnvelope::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(AhdsrEnvelope));
}

void AhdsrEnvelope::SetDefaultCoefficients() noexcept
{
    attackDirection = 1.0;
    attackStart = 0.0;
    attackEnd = 0.0;
    factors[HOLD] = factors[SUSTAIN] = factors[END] = 1.0;
    parameterSteps[SUSTAIN] = parameterSteps[END] = 0;
    workingSteps[SUSTAIN] = workingSteps[END] = 0;
    offsets[END] = 0.0f;
    scales[END] = 1.0f;
}

void AhdsrEnvelope::SetSampleRate(float newRate) noexcept
{
    // The steps and factors of the timed segments are not recomputed here, so ApplySettings has to
    // follow for the times to fit the new rate.
    EnvelopeBase::SetSampleRate(newRate);
    SetDefaultCoefficients();
}

void AhdsrEnvelope::ApplySettings(float sustainValue, float curving, float attackMs, float holdMs,
                                  float decayMs, float releaseMs) noexcept
{
    sustainLevel = sustainValue;
    sustain = sustainValue;

    const double c = static_cast<double>(curving);
    const double bend = 1.0 - std::fabs(c);
    // Interpolates between the limits on a logarithmic scale, so equal moves of the curve setting
    // multiply t by equal amounts: curve 0 gives 25, curve 0.5 or -0.5 gives sqrt(0.00005 x 25),
    // about 0.035.
    const double t = std::exp(std::log(SHAPE_LOW) + bend * (std::log(SHAPE_HIGH) - std::log(SHAPE_LOW)));
    attackShape = t;
    attackShapeSum = 1.0 + t;
    if (c > 0.0)
    {
        // The value falls from 1 + t to t. With direction -1 and this offset the base level
        // cancels and the output is 1 + t - y, which runs from 0 to 1 and is steepest at the
        // start.
        attackDirection = -1.0;
        attackRatio = t / (1.0 + t);
        attackStart = 1.0 + t;
        attackEnd = 1.0 + t - BASE_LEVEL;
    }
    else
    {
        // The value rises from t to 1 + t and the output is y - t, also from 0 to 1. A small t
        // makes the ratio large and keeps the output near 0 for much of the attack.
        attackDirection = 1.0;
        attackRatio = (1.0 + t) / t;
        attackStart = t;
        attackEnd = BASE_LEVEL - t;
    }

    attackTime = attackMs;
    uint32_t n = SamplesOfMs(attackMs, sampleRate);
    parameterSteps[ATTACK] = SegmentStep(n);
    // The n-th root of the whole ratio, so that n multiplications cover the attack.
    factors[ATTACK] = std::pow(attackRatio, 1.0 / SamplesAsFactorCount(n));

    holdTime = holdMs;
    parameterSteps[HOLD] = SegmentStep(SamplesOfMs(holdMs, sampleRate));

    decayTime = decayMs;
    n = SamplesOfMs(decayMs, sampleRate);
    parameterSteps[DECAY] = SegmentStep(n);
    factors[DECAY] = std::pow(DECAY_START_RATIO, -1.0 / SamplesAsFactorCount(n));

    releaseTime = releaseMs;
    n = SamplesOfMs(releaseMs, sampleRate);
    parameterSteps[RELEASE] = SegmentStep(n);
    factors[RELEASE] = std::pow(DECAY_START_RATIO, -1.0 / SamplesAsFactorCount(n));

    // The one-shot step ends the sustain on its first sample; a step of 0 never moves the phase,
    // so the sustain lasts until Release gives it a step.
    parameterSteps[SUSTAIN] = oneShot != 0 ? SEGMENT_PHASE_END : 0;
}

void AhdsrEnvelope::StartValues() noexcept
{
    // Every segment gets its start value in advance, so a segment change in Step only has to move
    // the index. Sustain and end start at the base level, where the output equals the offset
    // whatever the scale.
    values[ATTACK] = attackStart;
    values[HOLD] = DECAY_START_LEVEL;
    values[DECAY] = DECAY_START_LEVEL;
    values[SUSTAIN] = BASE_LEVEL;
    values[RELEASE] = DECAY_START_LEVEL;
    values[END] = BASE_LEVEL;
}

void AhdsrEnvelope::Trigger() noexcept
{
    EnvelopeBase::Trigger();
    // A render kept from before the trigger must not be replayed over the new note.
    stridedRender.pending = 0;
    started = 1;
    released = 0;
    phase = 0;
    segment = ATTACK;
    // Segments of one sample or none are skipped: a start may begin in
    // hold, decay or sustain.
    while (segment < SUSTAIN && parameterSteps[segment] == SEGMENT_PHASE_END)
        ++segment;
    StartValues();
    for (int32_t s = 0; s < SEGMENTS; ++s)
        workingSteps[s] = parameterSteps[s];
    // Scales and offsets map each segment onto its output range. With S = 0.4 the decay gives (y -
    // 0.075) x 0.6 + 0.4, which falls from 1 to 0.4.
    offsets[ATTACK] = static_cast<float>(attackEnd);
    offsets[HOLD] = 0.0f;
    offsets[DECAY] = sustainLevel;
    offsets[SUSTAIN] = sustainLevel;
    offsets[RELEASE] = 0.0f;
    scales[ATTACK] = static_cast<float>(attackDirection);
    scales[HOLD] = 1.0f;
    scales[DECAY] = 1.0f - sustainLevel;
    scales[SUSTAIN] = 1.0f;
    // This is the start level for a release out of the sustain; Release replaces it when the note
    // ends in an earlier segment.
    scales[RELEASE] = sustainLevel;
}

float AhdsrEnvelope::Step() noexcept
{
    const int32_t s = segment;
    const double out =
        (values[s] - BASE_LEVEL) * static_cast<double>(scales[s]) + static_cast<double>(offsets[s]);
    // The output was taken before this multiplication, so a segment's first sample shows its start
    // value.
    values[s] = values[s] * factors[s] + DENORMAL_GUARD;
    phase += workingSteps[s];
    if ((phase & SEGMENT_PHASE_END) != 0)
    {
        // The end segment has a step of 0 and is its own successor, so rendering past the finish
        // keeps the index inside the arrays.
        segment = std::min(s + 1, END);
        phase = 0;
    }
    return static_cast<float>(out);
}

void AhdsrEnvelope::Render(float* buffer, int32_t count) noexcept
{
    RenderBlock<false>(buffer, count, 1);
}

void AhdsrEnvelope::RenderStrided(float* buffer, int32_t count, int32_t stride, int32_t set,
                                  int32_t stamp) noexcept
{
    // What the loop changes is kept before it runs, the power memo included. Steps, scales and
    // offsets are not kept, which is why they must stay unchanged until CompleteStridedRender.
    for (int32_t s = 0; s < SEGMENTS; ++s)
        stridedRender.values[s] = values[s];
    stridedRender.memo = powerMemo;
    stridedRender.buffer = buffer;
    stridedRender.phase = phase;
    stridedRender.segment = segment;
    stridedRender.count = count;
    stridedRender.set = set;
    stridedRender.stamp = stamp;
    stridedRender.pending = 1;
    RenderBlock<true>(buffer, count, stride < 1 ? 1 : stride);
}

void AhdsrEnvelope::CompleteStridedRender(int32_t set, int32_t stamp) noexcept
{
    StridedRender& r = stridedRender;
    // A call with another set or stamp leaves the mark in place. On a match the kept buffer is
    // written again, so it must still exist.
    if (r.pending == 0 || r.set != set || r.stamp != stamp)
        return;
    r.pending = 0;
    // The state before the strided render, rendered again in full: the
    // same steps in the same order, so the samples it had written keep
    // their bits and the state ends where it ended.
    for (int32_t s = 0; s < SEGMENTS; ++s)
        values[s] = r.values[s];
    powerMemo = r.memo;
    phase = r.phase;
    segment = r.segment;
    Render(r.buffer, r.count);
}

template <bool STRIDED> void AhdsrEnvelope::RenderBlock(float* buffer, int32_t count, int32_t stride) noexcept
{
    // Read once, so a block does not switch methods halfway. Blocks below 16 samples use neither
    // vector body, since the other branch asks for the same length, and run on Step alone.
    const EnvelopePowersBody powers =
        count >= 16 && EnvelopePowerStepsEnabled() ? EnvelopePowersKernel() : nullptr;
    // The older vector body's table, asked for when a run first needs it
    // (the attack's, or any run without the power steps): a block of
    // sustain or release makes no look-up for it.
    const ModulatorKernels* kernels = nullptr;
    int32_t i = 0;
    while (i < count)
    {
        const int32_t s = segment;
        const uint32_t step = workingSteps[s];
        // Room for 16 steps before the segment ends: the segment's last
        // samples and its change go through the scalar step.
        const bool run = count - i >= 8 && step < VECTOR_STEP_LIMIT &&
                         static_cast<uint64_t>(phase) + 16ull * step < SEGMENT_PHASE_END;
        if (run && powers != nullptr && s != ATTACK)
        {
            int32_t done = 0;
            if constexpr (STRIDED)
                done = modscalar::EnvelopePowersStrided(buffer + i, count - i, i, stride, values[s], factors[s],
                                                        scales[s], offsets[s], phase, step, &powerMemo);
            else
                done = powers(buffer + i, count - i, values[s], factors[s], scales[s], offsets[s], phase, step,
                              &powerMemo);
            // An answer of 0 falls through to the scalar step, so the loop still advances; the
            // older body is not tried for this run.
            if (done > 0)
            {
                i += done;
                continue;
            }
        }
        else if (run && count >= 16 && (reinterpret_cast<uintptr_t>(buffer + i) & 15u) == 0)
        {
            // This branch needs a 16-byte aligned address. Scalar steps get there first: a buffer
            // 4 bytes past a boundary is aligned after three samples.
            if (kernels == nullptr)
                kernels = &ModulatorKernelTable();
            const auto body = kernels->envelopeSegment;
            const int32_t done = body == nullptr ? 0
                                                 : body(buffer + i, count - i, values[s], factors[s],
                                                        scales[s], offsets[s], phase, step, &powerMemo);
            if (done > 0)
            {
                i += done;
                continue;
            }
        }
        // Strided renders come through here too, so their attack and segment ends are written in
        // full.
        buffer[i++] = Step();
    }
}

bool AhdsrEnvelope::RendersInAnySplit() const noexcept
{
    return false;
}

bool AhdsrEnvelope::IsConstant() const noexcept
{
    return false;
}

void AhdsrEnvelope::SetSourceSignal(const float*) noexcept {}

void AhdsrEnvelope::SetPosition(const ModulatorPosition& p) noexcept
{
    segment = std::clamp(p.stage, 0, END);
    const double at = std::clamp(p.position, 0.0, 1.0) * 2147483648.0;
    // Position 1 is kept just below the end mark, so the phase stays inside the segment.
    phase = std::min(static_cast<uint32_t>(at), SEGMENT_PHASE_END - 1);
    StartValues();
    // The quotient at / step is the number of samples already played: halfway through a segment of
    // 1000 it is about 500, and the start value takes the factor to that power. A step of 0, as in
    // a held sustain or the end, would divide by zero.
    const uint32_t step = parameterSteps[segment];
    if (step != 0)
        values[segment] *= std::pow(factors[segment], at / static_cast<double>(step));
}

void AhdsrEnvelope::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = static_cast<double>(phase) * (1.0 / 2147483648.0);
    p.stage = segment;
}

void AhdsrEnvelope::WriteStateEntry(EnvelopeParameterEntry* table, int32_t index) const noexcept
{
    if (table == nullptr || index < 0)
        return;
    EnvelopeParameterEntry& entry = table[index];
    entry.values[0] = attackTime;
    entry.values[1] = holdTime;
    entry.values[2] = decayTime;
    entry.values[3] = sustain;
    entry.values[4] = releaseTime;
    entry.written = 1;
}

// Times the note-off by rewriting working steps, without rendering anything. Only the first call
// after a Trigger sets the timing, and a one-shot envelope ignores the note-off. In all other
// cases origin is called, so it must be set.
void AhdsrEnvelope::Release(int32_t offset) noexcept
{
    if (oneShot != 0)
        return;
    auto* group = static_cast<DspModuleBase*>(origin);
    if (released != 0)
    {
        group->SetHeld(true);
        return;
    }
    released = 1;
    if (segment >= RELEASE || started == 0)
    {
        group->SetHeld(true);
        return;
    }
    // The shortest segment still outputs one sample, so an offset of 0 or less counts as 1.
    uint32_t n = offset > 0 ? static_cast<uint32_t>(offset) : 1u;
    // Finds the segment in which the release point falls. With 100 samples of hold and 50 of decay
    // left, n = 120 ends 20 samples into the decay, while n = 180 passes both and leaves 30 for
    // the sustain.
    int32_t j = segment;
    while (j <= DECAY)
    {
        const uint32_t left = SegmentSamplesLeft(j == segment ? phase : 0u, workingSteps[j]);
        if (n <= left)
            break;
        n -= left;
        ++j;
    }
    if (j == SUSTAIN)
    {
        // The release starts from S, n samples into the sustain.
        workingSteps[SUSTAIN] = StepEndingAfter(0, n);
    }
    else
    {
        workingSteps[j] = StepEndingAfter(j == segment ? phase : 0u, n);
        // The output n samples on, in closed form. In a decay with S = 0.4 whose value will have
        // fallen to 0.575, 0.5 x 0.6 + 0.4 gives 0.7, and the release falls from there.
        const double reached = (std::pow(factors[j], static_cast<double>(n)) * values[j] - BASE_LEVEL) *
                                   static_cast<double>(scales[j]) +
                               static_cast<double>(offsets[j]);
        const auto level = static_cast<float>(reached);
        scales[RELEASE] = level;
        // Step can only advance one segment at a time, so the skipped ones last a single sample
        // each and repeat the level, avoiding a jump before the release.
        for (int32_t k = j + 1; k <= SUSTAIN; ++k)
        {
            workingSteps[k] = SEGMENT_PHASE_END;
            scales[k] = level;
            offsets[k] = 0.0f;
            values[k] = DECAY_START_LEVEL;
        }
    }
    group->SetHeld(true);
}

// Answers whether a release has been taken: Release sets the flag and Trigger clears it.
bool AhdsrEnvelope::IsHeld() const noexcept
{
    return released != 0;
}

void AhdsrEnvelope::SetHeld(bool held) noexcept
{
    released = held ? 1 : 0;
}

bool AhdsrEnvelope::IsFinished() const noexcept
{
    return segment == END;
}

bool AhdsrEnvelope::RestsAtZeroUntilEnd() const noexcept
{
    if (segment != SUSTAIN || workingSteps[SUSTAIN] != 0 || oneShot != 0)
        return false;
    // The sustain's value stays where it is and both of its forms (the
    // scalar step and a vector group) give 0; the release and the end map
    // every finite value to 0 (scale and offset 0; end: 0 x 1 + 0).
    const double v = values[SUSTAIN];
    // At the base level the guard of 1e-28 is far below the precision of a double, so 0.075 +
    // 1e-28 is still 0.075 and the value truly rests.
    const bool rests = factors[SUSTAIN] == 1.0 && v * factors[SUSTAIN] + DENORMAL_GUARD == v;
    const auto stepValue = static_cast<float>((v - BASE_LEVEL) * static_cast<double>(scales[SUSTAIN]) +
                                              static_cast<double>(offsets[SUSTAIN]));
    const float groupValue = (static_cast<float>(v) - 0.075f) * scales[SUSTAIN] + offsets[SUSTAIN];
    return rests && stepValue == 0.0f && groupValue == 0.0f && scales[RELEASE] == 0.0f &&
           offsets[RELEASE] == 0.0f && values[END] == BASE_LEVEL && scales[END] == 1.0f &&
           offsets[END] == 0.0f;
}

void AhdsrEnvelope::CopyState(const DspModuleBase& other) noexcept
{
    // The cast is unchecked, so the other module must be an AhdsrEnvelope. Steps, scales and
    // offsets are not copied; the curve continues alike only if both envelopes agree in them.
    const auto& envelope = static_cast<const AhdsrEnvelope&>(other);
    phase = envelope.phase;
    segment = envelope.segment;
    for (int32_t s = 0; s < SEGMENTS; ++s)
        values[s] = envelope.values[s];
}

float AhdsrEnvelope::GetReferenceValue() const noexcept
{
    return 1.0f;
}

void AhdsrEnvelope::SetVoiceFlag(bool flag) noexcept
{
    oneShot = flag ? 1 : 0;
    // Both sets of steps change, so the flag acts on the sounding note as well as on later
    // triggers.
    workingSteps[SUSTAIN] = parameterSteps[SUSTAIN] = flag ? SEGMENT_PHASE_END : 0;
}
