/*
 * Turns the stored settings of a modulator record into calls and field values of its live module.
 * ApplyInternalModulatorSettings selects a routine by the record's kind and passes the module on
 * only when a dynamic_cast confirms its class; the envelope and LFO routines cast again for their
 * subtypes. The LFO and step routines share ApplyRate, which writes back into the record and so
 * needs it non-const. Nothing is remembered between calls, so a new tempo takes effect only when
 * the routines run again.
 */
#include "engine/dsp/ModulatorSetup.h"

#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/DbdEnvelope.h"
#include "engine/dsp/EnvelopeFollower.h"
#include "engine/dsp/FlexibleEnvelope.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/LfoBase.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/MultiLfo.h"
#include "engine/dsp/StepModulator.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"

#include <algorithm>

namespace
{

// Upper limits in milliseconds handed to ToTime, each with 0 as the lower one. MAX_ATTACK_MS also
// bounds the hold time and MAX_DECAY_MS the release time.
constexpr float MAX_FADE_MS = 5000.0f;
constexpr float MAX_ATTACK_MS = 15000.0f;
constexpr float MAX_DECAY_MS = 25000.0f;
constexpr float MAX_POINT_MS = 40000.0f;
constexpr float MAX_GLIDE_MS = 25000.0f;

// The rate of an LFO or step record: into the module and, on the
// normalised scale, back into the record.
void ApplyRate(InternalModulator& record, DspModuleBase& module, float tempo) noexcept
{
    // The clamp runs on the converted result, so an unsynced rate is held to the range too: a
    // record asking for 500 Hz runs its module at 210 Hz, while its own frequency stays 500.
    const float hz = ClampModulatorRate(
        record.frequencyNote.ToFrequency(record.frequency, tempo, MIN_MODULATOR_RATE, MAX_MODULATOR_RATE));
    module.rate = hz;
    module.SetFrequency(hz);
    module.normalizedRate = NormalizedRateOf(hz);
    record.normalizedFrequency = module.normalizedRate;
}

} // namespace

void ApplyAhdsrSettings(const AhdsrSettings& s, AhdsrEnvelope& module, float tempo) noexcept
{
    module.ApplySettings(s.sustain, s.atkCurving, s.attackNote.ToTime(s.attack, tempo, 0.0f, MAX_ATTACK_MS),
                         s.holdNote.ToTime(s.hold, tempo, 0.0f, MAX_ATTACK_MS),
                         s.decayNote.ToTime(s.decay, tempo, 0.0f, MAX_DECAY_MS),
                         s.releaseNote.ToTime(s.release, tempo, 0.0f, MAX_DECAY_MS));
}

void ApplyFlexibleSettings(const FlexEnvSettings& s, FlexibleEnvelope& module, float tempo) noexcept
{
    // The indexes go first because the loop below ends at the releaseEnd the module holds, not at
    // the record's. The end is inclusive: a releaseEnd of 3 sets points 0 to 3, four in all.
    module.SetIndexes(s.loopStart, s.loopEnd, s.releaseEnd);
    for (int32_t i = 0; i <= module.releaseEnd; ++i)
        module.SetPoint(i, s.gridNote.ToTime(s.times[i], tempo, 0.0f, MAX_POINT_MS), s.levels[i],
                        s.slopes[i]);
}

void ApplyDbdSettings(const DbdSettings& s, DbdEnvelope& module, float tempo) noexcept
{
    module.ApplySettings(s.breakLevel, s.decay1Note.ToTime(s.decay1, tempo, 0.0f, MAX_DECAY_MS),
                         s.decay2Note.ToTime(s.decay2, tempo, 0.0f, MAX_DECAY_MS));
}

void ApplyLfoSettings(InternalModulator& record, LfoBase& module, float tempo) noexcept
{
    module.bypassed = record.bypass ? 1 : 0;
    ApplyRate(record, module, tempo);
    module.SetFadeIn(record.lfo.delayNote.ToTime(record.lfo.delay, tempo, 0.0f, MAX_FADE_MS));
    module.SetPulseWidth(record.pulseWidth);
    if (record.lfo.subtype == LfoSettings::MULTI)
    {
        // The subtype comes from the record and the class from the module, so the two can
        // disagree; then only the mix is skipped, the settings above having been applied already.
        if (auto* multi = dynamic_cast<MultiLfo*>(&module))
        {
            const LfoSettings& l = record.lfo;
            multi->SetWaveMix(l.levelSine, l.levelRectangle, l.levelTriangle, l.levelSawtooth, l.levelRandom);
        }
    }
}

void ApplyEnvelopeSettings(const InternalModulator& record, EnvelopeBase& module, float tempo) noexcept
{
    module.bypassed = record.bypass ? 1 : 0;
    const EnvelopeSettings& e = record.envelope;
    switch (e.subtype)
    {
    case EnvelopeSettings::AHDSR:
        if (auto* ahdsr = dynamic_cast<AhdsrEnvelope*>(&module))
            ApplyAhdsrSettings(e.ahdsr, *ahdsr, tempo);
        break;
    case EnvelopeSettings::FLEXIBLE:
        if (auto* flexible = dynamic_cast<FlexibleEnvelope*>(&module))
            ApplyFlexibleSettings(e.flex, *flexible, tempo);
        break;
    case EnvelopeSettings::DBD:
        if (auto* dbd = dynamic_cast<DbdEnvelope*>(&module))
            ApplyDbdSettings(e.dbd, *dbd, tempo);
        break;
    default:
        break;
    }
}

void ApplyStepSettings(InternalModulator& record, StepModulator& module, float tempo) noexcept
{
    const StepModSettings& s = record.step;
    module.bypassed = record.bypass ? 1 : 0;
    // The count must be set before the step loop, which runs to the module's stepCount and not to
    // the record's numSteps.
    module.SetStepCount(s.numSteps);
    module.SetSingleTrigger(s.singleTrigger);
    ApplyRate(record, module, tempo);
    // Pitch steps need all three conditions: a single target in use, pitch in the first entry, and
    // retrigger on. A second target beside pitch makes the count 2, and the steps go through
    // SetStep.
    const bool pitchOnly = record.targets.CountInUse() == 1 &&
                           record.targets.entries[0].target == ModTargetId::PITCH && record.retrigger;
    for (int32_t i = 0; i < module.stepCount; ++i)
    {
        if (pitchOnly)
            module.SetTuneStep(i, s.Step(i));
        else
            module.SetStep(i, s.Step(i));
    }
}

void ApplyFollowerSettings(const InternalModulator& record, EnvelopeFollower& module) noexcept
{
    const EnvFollowSettings& f = record.follower;
    module.bypassed = record.bypass ? 1 : 0;
    module.ApplySettings(f.adaptionSpeed, f.attack, f.decay, f.gain);
}

void ApplyGlideSettings(const InternalModulator& record, GlideModulator& module, float tempo) noexcept
{
    const GlideSettings& g = record.glide;
    module.bypassed = record.bypass ? 1 : 0;
    // Another subtype takes only the bypass; glideTime and glideMode keep the values of an earlier
    // call.
    if (g.subtype != GlideSettings::SPEED && g.subtype != GlideSettings::TIME)
        return;
    module.glideTime = g.coefNote.ToTime(g.coef, tempo, 0.0f, MAX_GLIDE_MS);
    module.glideMode = g.subtype == GlideSettings::TIME ? 1 : 0;
}

void ApplyExternalSettings(const ExternalModulator& record, ControllerModulator& module) noexcept
{
    module.bypassed = record.bypass ? 1 : 0;
    module.ApplySettings(IsBipolarSource(record.source), record.delay);
}

// True means that the module's class fits the record's kind, not that every setting found a place:
// an AHDSR record with a flexible envelope module returns true after setting just the bypass. On
// false neither record nor module has been changed.
bool ApplyInternalModulatorSettings(InternalModulator& record, DspModuleBase& module, float tempo) noexcept
{
    switch (record.kind)
    {
    case ModulatorKind::LFO:
        if (auto* lfo = dynamic_cast<LfoBase*>(&module))
        {
            ApplyLfoSettings(record, *lfo, tempo);
            return true;
        }
        return false;
    case ModulatorKind::ENVELOPE:
        if (auto* envelope = dynamic_cast<EnvelopeBase*>(&module))
        {
            ApplyEnvelopeSettings(record, *envelope, tempo);
            return true;
        }
        return false;
    case ModulatorKind::STEP:
        if (auto* step = dynamic_cast<StepModulator*>(&module))
        {
            ApplyStepSettings(record, *step, tempo);
            return true;
        }
        return false;
    case ModulatorKind::ENV_FOLLOWER:
        if (auto* follower = dynamic_cast<EnvelopeFollower*>(&module))
        {
            ApplyFollowerSettings(record, *follower);
            return true;
        }
        return false;
    case ModulatorKind::GLIDE:
        if (auto* glide = dynamic_cast<GlideModulator*>(&module))
        {
            ApplyGlideSettings(record, *glide, tempo);
            return true;
        }
        return false;
    default:
        return false;
    }
}
