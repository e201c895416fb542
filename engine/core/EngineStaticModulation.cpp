// The group's static-modulation pass: modulation applied once per note.
//
// Velocity, key position, release velocity and the release-trigger counter
// (and a controller routed to a parameter that cannot follow a continuous
// signal) reach the group's live modules through its static-modulation
// entries (ExtModEntry): each entry with intensity I and current value V
// moves a module offset by d = clamp(I V, -1, 1), or scales an envelope
// time, level or step value by k^3 with k = 1 - I (1 - V) for I >= 0 and
// 1 + I V below. The pass works on the group's objects, from which a
// starting voice takes its copies; every pass starts by resetting the
// offsets, so its result depends only on the entries and the records.
//
// Envelope and step targets scale a scratch copy of the modulator's block
// (copied on the first entry that touches the modulator in the pass), so
// several entries on one parameter compound and the record never changes;
// the scaled block is then applied through the envelope's own set-up.
//
// Audio thread, under the engine lock; no allocation.

#include "engine/core/Engine.h"

#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/DbdEnvelope.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/FlexibleEnvelope.h"
#include "engine/dsp/ModulatorSetup.h"
#include "engine/dsp/StepModulator.h"
#include "engine/dsp/VersatileFilter.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "engine/model/Group.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/ToneMachineSource.h"

#include <algorithm>

namespace
{
// The _ID constants are compared with a module's whole identity, the _TYPE constants with what
// TypeOf leaves of it. AHDSR_ID, FLEX_ID and DBD_ID therefore differ only in the low byte and
// share the type 0x102.
constexpr ModuleIdentity AHDSR_ID = 0x10200;
constexpr ModuleIdentity FLEX_ID = 0x10201;
constexpr ModuleIdentity DBD_ID = 0x10202;
constexpr ModuleIdentity STEP_ID = 0x10300;
constexpr int32_t LFO_TYPE = 0x101;
constexpr int32_t TONE_MACHINE_TYPE = 0x301;
constexpr int32_t TIME_MACHINE_TYPE = 0x302;
constexpr int32_t TIME_MACHINE2_TYPE = 0x305;
// This type also covers the equalisers, whose identities 0x40716 to 0x40718 shift down to the same
// 0x407. Code that wants a plain filter has to exclude them, as ApplyInsertTarget does.
constexpr int32_t FILTER_TYPE = 0x407;
constexpr ModuleIdentity VERSATILE_ID = 0x40713;
// The equaliser identities must stay consecutive: EqualizerBands derives the band count from the
// distance to this one, and ApplyInsertTarget tests the range from EQ1_ID to EQ3_ID.
constexpr ModuleIdentity EQ1_ID = 0x40716;
constexpr ModuleIdentity EQ3_ID = 0x40718;
constexpr ModuleIdentity DISTORTION_ID = 0x40a00;
constexpr ModuleIdentity STEREO_ID = 0x40900;
constexpr ModuleIdentity SHAPER_ID = 0x40600;
constexpr ModuleIdentity LOFI_ID = 0x40800;
constexpr ModuleIdentity PANNER_ID = 0x40500;
constexpr ModuleIdentity SEND_LEVELS_ID = 0x40b00;

int32_t TypeOf(ModuleIdentity id) noexcept
{
    // Dropping the low byte turns 0x40713 into 0x407. The cast to unsigned makes the shift fill
    // with zeros.
    return static_cast<int32_t>(static_cast<uint32_t>(id) >> 8);
}

bool IsStaticSourceCode(uint8_t source) noexcept
{
    return IsStaticSource(static_cast<ModSource>(source));
}

DspObject* ValidObject(const ModuleSlot& slot) noexcept
{
    // An invalid slot gives null, and dynamic_cast of null is null again, so callers can test for
    // an empty slot and a module of the wrong class in one check.
    return slot.IsValid() ? slot.object : nullptr;
}

// One entry's numbers.
struct Amount
{
    float i; // intensity
    float v; // the source's value

    // Intensity 0.5 with value 0.8 gives 0.4. The clamp limits one entry's share; the sum of
    // several entries on one offset is not limited here.
    float Step() const noexcept { return std::clamp(i * v, -1.0f, 1.0f); }
    // With a positive intensity the value 1 leaves the parameter as it is and 0 reduces it most:
    // 0.5 at value 0 gives 0.5. With a negative intensity the ends swap: -0.5 at value 0 gives 1,
    // at value 1 it gives 0.5.
    float Scale() const noexcept { return i >= 0.0f ? 1.0f - i * (1.0f - v) : 1.0f + i * v; }
    float Cube() const noexcept
    {
        // The cube steepens the effect: a scale of 0.5 leaves 0.125 of the parameter.
        const float k = Scale();
        return k * k * k;
    }
    // The scale drops below 0 when the value leaves 0..1, for example intensity 1 with value -0.5
    // gives -0.5. The limit at 0 keeps such a product from becoming a negative time.
    float Time(float t) const noexcept { return std::max(t * Cube(), 0.0f); }
};

// Intensity of an internal modulator (targets 16 and 17).
void ApplyIntensity(DspModuleBase& m, int32_t target, const Amount& a) noexcept
{
    // The two intensity targets differ in the part of the range they use. The constant c shifts
    // the product so that, for values in 0..1, the upper form spans 1 - |i| to 1 and the lower
    // form 0 to |i|.
    const bool upper = target == ModTargetId::INTENSITY_UPPER;
    float c = 0.0f;
    if (a.i >= 0.0f)
        c = upper ? 1.0f - a.i : 0.0f;
    else
        c = upper ? 1.0f : -a.i;
    // For intensity 0.6 and value 0.5, x is 0.7 in the upper form and 0.3 in the lower. For
    // intensity -0.6 it is again 0.7 and 0.3, but x now falls as the value rises.
    const float x = a.i * a.v + c;
    // The remainders to 1 are multiplied, so inputs in 0..1 stay in 0..1 and the order of entries
    // does not matter: 0.5 on a base of 0.5 gives 0.75. Writing the result back to depthBase lets
    // the next entry build on it.
    const float combined = 1.0f - (1.0f - x) * (1.0f - m.depthBase);
    m.depthBase = combined;
    m.depth = combined;
    // The mode is overwritten rather than combined, so the last intensity entry applied to a
    // modulator decides it.
    m.depthMode = upper ? 1 : 0;
    m.parametersChanged = 1;
}

// The equaliser bands a module of this identity has: 1 to 3.
int32_t EqualizerBands(ModuleIdentity id) noexcept
{
    // 0x40718 gives 3. The result has meaning only for equaliser identities, which the caller has
    // checked.
    return id - EQ1_ID + 1;
}

void ApplyEqualizer(EqualizerBase& eq, ModuleIdentity id, int32_t target, float d) noexcept
{
    // Targets run in groups of three per band: frequency, bandwidth, gain. Index 5 is therefore
    // band 1 (counted from 0), gain.
    const int32_t index = target - ModTargetId::EQ_FREQ_1;
    const int32_t band = index / 3;
    // A one-band equaliser ignores index 3 and above, since no such band exists in it.
    if (band >= EqualizerBands(id))
        return;
    switch (index % 3)
    {
    // Each offset is read and written back with d added, so several entries on one band parameter
    // sum up.
    case 0: eq.SetFrequencyOffset(band, eq.GetFrequencyOffset(band) + d); break;
    case 1: eq.SetBandwidthOffset(band, eq.GetBandwidthOffset(band) + d); break;
    default: eq.SetGainOffset(band, eq.GetGainOffset(band) + d); break;
    }
}

// Targets of an insert effect (23..66).
void ApplyInsertTarget(DspObject& module, const ExtModEntry& entry, const Amount& a, const Group& group,
                       int32_t entryIndex) noexcept
{
    // The module's identity is checked against the target before each cast. An entry left pointing
    // at a slot that now holds another kind of effect changes nothing.
    const ModuleIdentity id = module.identity;
    const int32_t target = entry.target;
    const float d = a.Step();
    const bool equaliser = id >= EQ1_ID && id <= EQ3_ID;
    const bool filter = TypeOf(id) == FILTER_TYPE && !equaliser;
    if (target == ModTargetId::FILTER_CUTOFF || target == ModTargetId::FILTER_Q)
    {
        auto* f = filter ? dynamic_cast<BlockFilter*>(&module) : nullptr;
        if (f == nullptr)
            return;
        if (target == ModTargetId::FILTER_Q)
            f->resonanceModulationOffset += d;
        else
        {
            // The entry and its external modulator record share the same index, so the entry's
            // number finds the record that carries the legacy flag. A missing record, missing
            // settings or an effect type of NONE falls back to the plain offset.
            const ExternalModulator* record = group.GetExternalModulator(entryIndex);
            const EffectSlotParams* settings = group.GetInsertEffect(entry.targetObjIdx);
            if (record != nullptr && record->legacyStatModBehaviour && settings != nullptr &&
                settings->type != EffectType::NONE)
            {
                // The older scaling moves the cutoff towards its end of the
                // range by the share the source leaves.
                const float s = settings->filter.cutoff;
                // x is the cutoff with the offsets of earlier entries included. With a stored
                // cutoff of 0.4, no earlier offset and value 0.5, intensity 0.5 moves it to 0.4 +
                // 0.6 * 0.25 = 0.55, and intensity -0.5 to 0.4 - 0.4 * 0.25 = 0.3.
                const float x = f->cutoffModulationOffset + s;
                const float moved = a.i >= 0.0f ? x + (1.0f - x) * a.i * a.v : x + x * a.i * (1.0f - a.v);
                // Only the difference from the stored cutoff is kept, 0.15 or -0.1 in these cases,
                // because the field is an offset and the next entry adds the cutoff again.
                f->cutoffModulationOffset = moved - s;
            }
            else
                f->cutoffModulationOffset += d;
        }
        f->parametersChanged = 1;
        return;
    }
    if (target >= ModTargetId::EQ_FREQ_1 && target <= ModTargetId::EQ_GAIN_3)
    {
        if (auto* eq = equaliser ? dynamic_cast<EqualizerBase*>(&module) : nullptr)
            ApplyEqualizer(*eq, id, target, d);
        return;
    }
    switch (target)
    {
    case ModTargetId::VF_SHIFT:
    case ModTargetId::VF_TYPE:
    case ModTargetId::VF_BYPASS:
        // The conditional selects one of three fields as the operand of +=. VF_BYPASS is the
        // remaining case and goes to amountOffset.
        if (auto* vf = id == VERSATILE_ID ? dynamic_cast<VersatileFilter*>(&module) : nullptr)
        {
            (target == ModTargetId::VF_SHIFT  ? vf->shiftOffset
             : target == ModTargetId::VF_TYPE ? vf->typeOffset
                                              : vf->amountOffset) += d;
            vf->parametersChanged = 1;
        }
        return;
    case ModTargetId::DISTORTION_INTENSITY:
        if (auto* e = id == DISTORTION_ID ? dynamic_cast<DistortionEffect*>(&module) : nullptr)
        {
            e->driveModulationOffset += d;
            e->parametersChanged = 1;
        }
        return;
    case ModTargetId::STEREO_SPREAD_INTENSITY:
        if (auto* e = id == STEREO_ID ? dynamic_cast<StereoModellerEffect*>(&module) : nullptr)
        {
            e->modulationOffset += d;
            e->parametersChanged = 1;
        }
        return;
    case ModTargetId::SHAPER:
        if (auto* e = id == SHAPER_ID ? dynamic_cast<ShaperEffect*>(&module) : nullptr)
        {
            e->modulationOffset += d;
            e->parametersChanged = 1;
        }
        return;
    case ModTargetId::BIT_DEPTH:
    case ModTargetId::DOWNSAMPLE:
    case ModTargetId::NOISE_LEVEL:
        // One field is selected by target as for the versatile filter; NOISE_LEVEL is the
        // remaining case.
        if (auto* e = id == LOFI_ID ? dynamic_cast<LoFiEffect*>(&module) : nullptr)
        {
            (target == ModTargetId::BIT_DEPTH    ? e->bitsModulation
             : target == ModTargetId::DOWNSAMPLE ? e->downSampleModulation
                                                 : e->noiseModulation) += d;
            e->parametersChanged = 1;
        }
        return;
    default: break;
    }
    if (target >= ModTargetId::OFF_DISTANCE && target <= ModTargetId::OFF_Y)
    {
        auto* e = id == PANNER_ID ? dynamic_cast<SurroundPannerEffect*>(&module) : nullptr;
        if (e == nullptr)
            return;
        // The table translates the target's distance from OFF_DISTANCE into the panner's own
        // offset index. Its order must follow the target numbers, and it needs one element for
        // each target up to OFF_Y, or the lookup would read past its end.
        static constexpr int32_t OFFSET_OF[] = {SurroundPannerEffect::OFFSET_DISTANCE,
                                                SurroundPannerEffect::OFFSET_AZIMUTH, SurroundPannerEffect::OFFSET_X,
                                                SurroundPannerEffect::OFFSET_Y};
        e->modulationOffset[OFFSET_OF[target - ModTargetId::OFF_DISTANCE]] += d;
        e->parametersChanged = 1;
        return;
    }
    // Send levels take the cubed scale as a factor instead of a summed offset: intensity 0.5 at
    // value 0 gives 0.125.
    if (target >= ModTargetId::SEND_LEVEL_0 && target <= ModTargetId::SEND_LEVEL_7)
        if (auto* e = id == SEND_LEVELS_ID ? dynamic_cast<SendLevelsEffect*>(&module) : nullptr)
            e->levelFactors[target - ModTargetId::SEND_LEVEL_0] = a.Cube();
}

// Targets of the playback source (10..12).
void ApplySourceTarget(DspObject& module, int32_t target, float d) noexcept
{
    // Formant shift applies to the tone machine alone and grain size to type 0x302 alone, not to
    // 0x305. The remaining target, speed, is handled through the base class VoiceSource for all
    // three types.
    const int32_t type = TypeOf(module.identity);
    if (target == ModTargetId::FORMANT_SHIFT)
    {
        if (auto* s = type == TONE_MACHINE_TYPE ? dynamic_cast<ToneMachineSource*>(&module) : nullptr)
            s->formantOffset += d;
        return;
    }
    if (target == ModTargetId::GRAIN_SIZE)
    {
        if (auto* s = type == TIME_MACHINE_TYPE ? dynamic_cast<TimeMachineProcessor*>(&module) : nullptr)
            s->grainSizeOffset += d;
        return;
    }
    if (type == TONE_MACHINE_TYPE || type == TIME_MACHINE_TYPE || type == TIME_MACHINE2_TYPE)
        if (auto* s = dynamic_cast<VoiceSource*>(&module))
            s->speedOffset += d;
}

// The AHDSR stages the pass touched (bit 0 attack .. bit 4 release) from
// the scaled block; the others keep what the module holds, which the last
// pass that touched them set. The module's sustain stays in 0..1 while the
// scratch keeps the unclamped level for the next entry.
void ApplyAhdsrStages(const AhdsrSettings& s, uint8_t touched, AhdsrEnvelope& m, float tempo) noexcept
{
    // Attack and hold share the lower limit, decay and release the higher one.
    constexpr float MAX_ATTACK_MS = 15000.0f;
    constexpr float MAX_DECAY_MS = 25000.0f;
    // A touched stage converts its scaled value through its note value and the tempo; an untouched
    // one passes the module's current time through unconverted.
    auto stage = [&](int32_t bit, float current, float stored, const NoteValue& note, float highest) {
        return (touched & (1u << bit)) != 0 ? note.ToTime(stored, tempo, 0.0f, highest) : current;
    };
    // Bit 3 is sustain, a level without a note value, so it bypasses the time conversion.
    const float sustain = (touched & (1u << 3)) != 0 ? std::clamp(s.sustain, 0.0f, 1.0f) : m.sustain;
    // ApplySettings takes all stages in one call, which is why untouched ones must be supplied
    // too. The attack curving has no target and comes unscaled from the block.
    m.ApplySettings(sustain, s.atkCurving, stage(0, m.attackTime, s.attack, s.attackNote, MAX_ATTACK_MS),
                    stage(1, m.holdTime, s.hold, s.holdNote, MAX_ATTACK_MS),
                    stage(2, m.decayTime, s.decay, s.decayNote, MAX_DECAY_MS),
                    stage(4, m.releaseTime, s.release, s.releaseNote, MAX_DECAY_MS));
}

bool IsEnvelopeTarget(int32_t target) noexcept
{
    // This relies on the AHDSR, DBD and flexible envelope targets being numbered without a gap
    // between them; the pass divides the range again by upper bounds.
    return target >= ModTargetId::AHDSR_ATTACK && target <= ModTargetId::FLEX_TIME_8;
}

bool IsStepTarget(int32_t target) noexcept
{
    return target >= ModTargetId::STEP_1 && target <= ModTargetId::STEP_32;
}
} // namespace

void Engine::ProcessGroupModulation(Group& group, bool release, Voice* releasing) noexcept
{
    // Without clearing these flags, a modulator would keep the block scaled for the previous note
    // and be scaled again from there.
    std::fill(std::begin(staticCopied), std::end(staticCopied), false);
    uint8_t ahdsrTouched[INTERNAL_MODULATOR_SLOTS] = {};
    // The resets must come before the entry loop, because most targets add to an offset. Otherwise
    // an entry worth 0.4 would leave 0.8 after the second note.
    for (ModuleSlot& slot : group.intModSlots)
        if (DspObject* m = ValidObject(slot))
            m->Reset();
    for (ModuleSlot& slot : group.insertSlots)
        if (DspObject* m = ValidObject(slot))
            m->Reset();
    if (DspObject* m = ValidObject(group.sourceSlot))
        m->Reset();

    for (int32_t e = 0; e < EXTERNAL_MODULATOR_SLOTS; ++e)
    {
        const ExtModEntry& entry = group.extModEntries[e];
        // Source 0 marks an entry that is not in use.
        if (entry.source == 0)
            continue;
        // The release pass takes release velocity entries alone and the other pass takes the rest,
        // so one entry never acts in both.
        const bool releaseSource = static_cast<ModSource>(entry.source) == ModSource::RELEASE_VELOCITY;
        if (release != releaseSource)
            continue;
        const int32_t target = entry.target;
        const int32_t index = entry.targetObjIdx;
        const Amount a{entry.intensity, entry.value};
        const bool staticSource = IsStaticSourceCode(entry.source);

        if (target >= ModTargetId::INTENSITY && target <= ModTargetId::PULSE_WIDTH)
        {
            if (index < 0 || index >= INTERNAL_MODULATOR_SLOTS)
                continue;
            // The cast also yields null for an empty slot, so the next test covers both cases.
            auto* m = dynamic_cast<DspModuleBase*>(ValidObject(group.intModSlots[index]));
            if (m == nullptr)
                continue;
            if (target == ModTargetId::INTENSITY || target == ModTargetId::INTENSITY_UPPER)
            {
                // Envelopes take their intensity once per note from any source.
                if (staticSource || m->depthModulationStyle == 1)
                    ApplyIntensity(*m, target, a);
            }
            else if (!staticSource)
                continue;
            else if (target == ModTargetId::FREQUENCY && m->acceptsRateModulation != 0)
            {
                m->rateModulation += a.Step();
                m->parametersChanged = 1;
            }
            else if (target == ModTargetId::PULSE_WIDTH && TypeOf(m->identity) == LFO_TYPE &&
                     m->acceptsShapeModulation != 0)
            {
                m->shapeModulation += a.Step();
                m->parametersChanged = 1;
            }
            // Intensity, rate and shape targets end here whether or not the modulator accepted
            // them, so none reaches the tests below.
            continue;
        }

        // These targets are handled before the check for a static source further down. A
        // controller routed to an envelope time or a step is thus applied here, once per note,
        // like velocity.
        if (IsEnvelopeTarget(target) || IsStepTarget(target))
        {
            if (index < 0 || index >= INTERNAL_MODULATOR_SLOTS)
                continue;
            DspObject* module = ValidObject(group.intModSlots[index]);
            // The record supplies the unscaled values and the module receives the result, so both
            // are needed.
            const InternalModulator* record = group.GetInternalModulator(index);
            if (module == nullptr || record == nullptr)
                continue;
            const ModuleIdentity id = module->identity;
            // The kinds are tested in ascending target order, so each needs only its upper bound
            // and the failure of the ones before.
            const bool ahdsr = target <= ModTargetId::AHDSR_RELEASE;
            const bool dbd = !ahdsr && target <= ModTargetId::DBD_DECAY_2;
            const bool flex = !ahdsr && !dbd && target <= ModTargetId::FLEX_TIME_8;
            // A target that does not match the module's identity is skipped before anything is
            // copied or scaled, such as an AHDSR target on a DBD envelope.
            if ((ahdsr && id != AHDSR_ID) || (dbd && id != DBD_ID) || (flex && id != FLEX_ID) ||
                (IsStepTarget(target) && id != STEP_ID))
                continue;
            // Later entries find the flag set and scale what the earlier ones left: two entries
            // with a scale of 0.5 take an attack of 100 to 12.5 and then to 1.5625.
            if (!staticCopied[index])
            {
                staticEnvelopes[index] = record->envelope;
                staticSteps[index] = record->step;
                staticCopied[index] = true;
            }
            EnvelopeSettings& env = staticEnvelopes[index];
            if (ahdsr)
            {
                AhdsrSettings& s = env.ahdsr;
                // The offsets from AHDSR_ATTACK are hold 1, decay 2, sustain 3 and release 4. They
                // are also the bit numbers ApplyAhdsrStages tests, so the two must change
                // together.
                switch (target)
                {
                case ModTargetId::AHDSR_ATTACK: s.attack = a.Time(s.attack); break;
                case ModTargetId::AHDSR_ATTACK + 1: s.hold = a.Time(s.hold); break;
                case ModTargetId::AHDSR_ATTACK + 2: s.decay = a.Time(s.decay); break;
                case ModTargetId::AHDSR_ATTACK + 3: s.sustain = a.Cube() * s.sustain; break;
                default: s.release = a.Time(s.release); break;
                }
                if (auto* envelope = dynamic_cast<AhdsrEnvelope*>(module))
                {
                    // The bits accumulate over the pass, so each further entry converts the
                    // earlier touched stages again from the same scratch block.
                    ahdsrTouched[index] |= static_cast<uint8_t>(1u << (target - ModTargetId::AHDSR_ATTACK));
                    ApplyAhdsrStages(s, ahdsrTouched[index], *envelope, tempo);
                }
            }
            else if (dbd)
            {
                DbdSettings& s = env.dbd;
                if (target == ModTargetId::DBD_DECAY_1)
                    s.decay1 = a.Time(s.decay1);
                else if (target == ModTargetId::DBD_DECAY_2)
                    s.decay2 = a.Time(s.decay2);
                else
                    s.breakLevel = std::clamp(a.i * a.v * s.breakLevel, -1.0f, 1.0f);
                if (auto* envelope = dynamic_cast<DbdEnvelope*>(module))
                    ApplyDbdSettings(s, *envelope, tempo);
            }
            else if (flex)
            {
                FlexEnvSettings& s = env.flex;
                if (target < ModTargetId::FLEX_TIME_1)
                {
                    const int32_t j = target - ModTargetId::FLEX_LEVEL_1;
                    // Unlike the AHDSR sustain, this level is clamped in the scratch block itself,
                    // so the next entry starts from the clamped value.
                    s.levels[j] = std::clamp(a.Cube() * s.levels[j], 0.0f, 1.0f);
                }
                else
                {
                    const int32_t j = target - ModTargetId::FLEX_TIME_1;
                    s.times[j] = a.Time(s.times[j]);
                }
                if (auto* envelope = dynamic_cast<FlexibleEnvelope*>(module))
                    ApplyFlexibleSettings(s, *envelope, tempo);
            }
            else
            {
                const int32_t j = target - ModTargetId::STEP_1;
                StepModSettings& s = staticSteps[index];
                // The step is multiplied by intensity times value, without the cube: 0.5 and 0.8
                // turn a step of 0.5 into 0.2. A negative intensity inverts its sign, and a value
                // of 0 silences it.
                s.steps[j] = std::clamp(a.i * a.v * s.steps[j], -1.0f, 1.0f);
                if (auto* step = dynamic_cast<StepModulatorBase*>(module))
                    step->SetStep(j, s.steps[j]);
            }
            continue;
        }

        // Insert and source targets take static sources only; this pass leaves entries with a
        // continuous source alone from here on.
        if (!staticSource)
            continue;
        if (target >= ModTargetId::FILTER_CUTOFF && target <= ModTargetId::SEND_LEVEL_7)
        {
            if (index < 0 || index >= GROUP_INSERT_SLOTS)
                continue;
            // The entry's index goes along because the cutoff target uses it to look up the
            // external modulator record.
            if (DspObject* module = ValidObject(group.insertSlots[index]))
                ApplyInsertTarget(*module, entry, a, group, e);
            continue;
        }
        // A group has a single playback source, so targetObjIdx plays no part here.
        if (target >= ModTargetId::FORMANT_SHIFT && target <= ModTargetId::GRAIN_SPEED)
            if (DspObject* module = ValidObject(group.sourceSlot))
                ApplySourceTarget(*module, target, a.Step());
    }

    // A voice copies its envelopes when it starts; at its release it takes
    // the release stage the release pass has just computed.
    if (releasing == nullptr)
        return;
    for (int32_t m = 0; m < releasing->modulatorCount; ++m)
    {
        // modulatorSlot leads from the voice's modulator back to the group slot it belongs to,
        // which holds the object the pass has just set up.
        const int32_t k = releasing->modulatorSlot[m];
        // The bound keeps k from reading past the end of intModSlots. Modules the voice does not
        // own are left alone, so the write touches this voice's copies and nothing shared.
        if (k >= INTERNAL_MODULATOR_SLOTS || !releasing->OwnsModule(releasing->modulators[m]))
            continue;
        // Both sides must be AHDSR envelopes; a voice's other modulators take nothing over at
        // release.
        auto* copy = dynamic_cast<AhdsrEnvelope*>(releasing->modulators[m]);
        const auto* object = dynamic_cast<const AhdsrEnvelope*>(ValidObject(group.intModSlots[k]));
        if (copy == nullptr || object == nullptr)
            continue;
        // The step, factor and time of the release stage are taken over together so that they
        // agree. The other stages of the sounding envelope stay as they were when the note
        // started. The copy happens even if no release entry touched this envelope.
        copy->parameterSteps[AhdsrEnvelope::RELEASE] = object->parameterSteps[AhdsrEnvelope::RELEASE];
        copy->factors[AhdsrEnvelope::RELEASE] = object->factors[AhdsrEnvelope::RELEASE];
        copy->releaseTime = object->releaseTime;
    }
}
