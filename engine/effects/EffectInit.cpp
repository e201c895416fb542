/*
 * Carries a slot record's values into the slot's live module. InitEffectByType picks a route by
 * the record's type; most types go through Apply, which checks the module's class and lets
 * ApplyEffectSettings write to the module itself or to a temporary. A null lock means direct
 * writing on every route except the convolution's. The send types take their routine from a class
 * table instead of the switch. The panner, the send levels and the convolution have routes of
 * their own, since the first may have to swap the module in the slot, the second is written in
 * place and the third waits on the background-job gate.
 */
#include "engine/effects/EffectInit.h"

#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/ConvolutionModule.h"
#include "engine/effects/DelayEffect.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectHost.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/effects/FilterClasses.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/GainerEffect.h"
#include "engine/effects/InverterEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/PhaserEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "engine/effects/SurroundPannerEffect.h"

#include <iterator>
#include <type_traits>

namespace
{

// The header and the type's own values, directly or through a temporary.
template <typename Effect, typename Values>
void Apply(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock,
           Values&& values) noexcept
{
    // The cast is the class check for nearly all routes: a null object or a module of another
    // class gives null, and neither the header nor the values are written.
    auto* live = dynamic_cast<Effect*>(object);
    if (live == nullptr)
        return;
    // The lambda runs on the live module without a lock and on the temporary with one, in that
    // case before the lock is taken. It must therefore work only on the fx it is given, never on
    // live.
    ApplyEffectSettings(*live, lock,
                        [&](Effect& fx) noexcept
                        {
                            // Under a lock the header lands in the temporary too, so bypass and
                            // levels reach the live module only as far as CopySettings takes them.
                            ApplyEffectHeader(fx, record);
                            values(fx);
                        });
}

// The cutoff and the resonance of a filter; directly without a glide (the
// coefficients already belong to the new cutoff).
void ApplyCutoff(BlockFilter& filter, const FilterParams& values, bool direct) noexcept
{
    // This sets the target; the filter's current cutoff is moved onto it below only when the live
    // filter is being written, so a temporary does not pass on a finished glide.
    filter.SetCutoffAndResonance(values.cutoff, values.resonance);
    if (direct)
        filter.currentCutoff = filter.targetCutoff;
}

// Serves the filter classes that are neither versatile nor equalisers. The null test on the lock
// tells ApplyCutoff whether it writes the live filter.
template <typename Filter>
void ApplyCutoffFilter(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock) noexcept
{
    Apply<Filter>(object, record, lock,
                  [&](Filter& filter) noexcept { ApplyCutoff(filter, record.filter, lock == nullptr); });
}

// The versatile filter: the cutoff and the first resonance, then its stage
// controls in the order the filter expects them.
void ApplyVersatile(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock) noexcept
{
    const FilterParams& v = record.filter;
    Apply<VersatileFilter>(object, record, lock,
                           [&](VersatileFilter& filter) noexcept
                           {
                               ApplyCutoff(filter, v, lock == nullptr);
                               // The first stage takes its cutoff and resonance from ApplyCutoff,
                               // so shift and resonance start at stage 2, fed from the B fields.
                               // Types and amounts exist for all three stages, and there A feeds
                               // stage 1.
                               filter.SetShift2(v.shiftB);
                               filter.SetShift3(v.shiftC);
                               filter.SetResonance2(v.resB, true);
                               filter.SetResonance3(v.resC, true);
                               filter.SetType1(v.typeA, true);
                               filter.SetType2(v.typeB, true);
                               filter.SetType3(v.typeC, true);
                               filter.SetAmount1(v.bypA, true);
                               filter.SetAmount2(v.bypB, true);
                               filter.SetAmount3(v.bypC, true);
                               filter.SetFilterGain(v.gain);
                           });
}

// The equalisers: as many bands as the class has, from the record's three.
template <typename Equalizer>
void ApplyEqualizer(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock) noexcept
{
    const FilterParams& v = record.filter;
    Apply<Equalizer>(object, record, lock,
                     [&](Equalizer& eq) noexcept
                     {
                         // The arrays give the record's separately named fields an index. A
                         // two-band class reads entries 0 and 1 and ignores the third; BANDS must
                         // not exceed 3, or the loop reads past their ends.
                         const float hz[3] = {v.freq_1, v.freq_2, v.freq_3};
                         const float width[3] = {v.bandWidth_1, v.bandWidth_2, v.bandWidth_3};
                         const float level[3] = {v.gain_1, v.gain_2, v.gain_3};
                         for (int32_t band = 0; band < Equalizer::BANDS; ++band)
                             eq.SetBand(band, hz[band], width[band], level[band]);
                     });
}

void ApplyFilter(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock) noexcept
{
    // The subtype in the record, not the module, selects the class; a module that is not of that
    // class then fails the cast in Apply and stays as it is.
    VisitFilterClass(record.filter.subtype,
                     [&]<typename Filter>() noexcept
                     {
                         // The choice has to be made at compile time: ApplyEqualizer needs BANDS
                         // and SetBand, which the other filter classes need not have, so the
                         // branches not taken must not be instantiated.
                         if constexpr (std::is_same_v<Filter, VersatileFilter>)
                             ApplyVersatile(object, record, lock);
                         else if constexpr (std::is_base_of_v<EqualizerBase, Filter>)
                             ApplyEqualizer<Filter>(object, record, lock);
                         else
                             ApplyCutoffFilter<Filter>(object, record, lock);
                     });
}

// A panner whose structure changes while it may be running: a new panner,
// configured outside the lock, takes the old one's place under it.
void ReplacePanner(SurroundPannerEffect& old, const EffectSlotParams& record, EffectHost* host,
                   ModuleSlot& slot, GP_CriticalSection& lock) noexcept
{
    // The pool and the processing area both come from the host, so without one no replacement can
    // be built and the old panner keeps its settings.
    if (host == nullptr)
        return;
    MemoryPool& pool = host->GetEffectPool();
    const MadeModule made = MakeEffectModule(pool, EffectType::SURROUND_PANNER, 0);
    // The static cast is enough because the type asked for is fixed, and a null module stays null
    // for the test below.
    auto* fresh = static_cast<SurroundPannerEffect*>(made.module);
    if (fresh == nullptr)
        return;
    // Until slot.object points at it the render cannot reach the new panner, so all of this setup,
    // including its delay memory, needs no lock.
    fresh->SetBufferBase(host->GetProcessingArea());
    // Rebuilds match modules by identity, so the replacement must carry the old one's to count as
    // the module the record asks for.
    fresh->identity = old.identity;
    fresh->SetSampleRate(old.sampleRate);
    ApplyEffectHeader(*fresh, record);
    if (!fresh->SetParameters(record.surroundPanner, false))
    {
        // Without its delay memory the new panner would lose the delays the
        // record asks for: the old one plays on.
        DestroyModuleInPool(pool, fresh);
        return;
    }
    {
        // Only a few copies and the swap happen under the lock, which keeps the time the render
        // may wait short. The old panner's state is read here and not earlier, because the render
        // can still change it until the lock is held.
        GP_Lock guard(lock);
        // The render's state of the old panner carries on: its channel
        // counts and where its output level's ramp stands.
        fresh->SetInputCount(old.inputCount);
        fresh->SetOutputCount(old.outputCount);
        // If the old ramp stood at 0.4 on its way to 1.0, the new panner goes on from 0.4, so the
        // swap causes no step in level.
        fresh->currentGain = old.currentGain;
        // Pointer and size change together, so whoever reads the slot under the lock never sees
        // the new module with the old size.
        slot.object = fresh;
        slot.size = made.size;
    }
    // Destroyed only after the guard has gone: the slot no longer leads to the old panner, and the
    // pool work stays outside the lock. The reference the caller passed in is dead from here on.
    DestroyModuleInPool(pool, &old);
}

// Takes the slot and not just its object, because a structural change under a lock puts another
// module into it.
void ApplyPanner(const EffectSlotParams& record, EffectHost* host, ModuleSlot& slot,
                 GP_CriticalSection* lock) noexcept
{
    auto* panner = dynamic_cast<SurroundPannerEffect*>(slot.object);
    if (panner == nullptr)
        return;
    const SurroundPannerParams& settings = record.surroundPanner;
    // Asked before anything is written, since the comparison is with the settings the panner holds
    // now.
    const bool structural = panner->IsStructuralChange(settings);
    if (lock == nullptr)
    {
        // The delay memory changes under the panner: a render that can see
        // it must be held off while that happens.
        const bool suspend = structural && slot.valid != 0 && host != nullptr;
        // Suspend and resume test the same stored flag, so they stay paired. A structural change
        // in a slot whose valid flag is 0 is written without suspending.
        if (suspend)
            host->SuspendRendering();
        ApplyEffectHeader(*panner, record);
        panner->SetParameters(settings, false);
        if (suspend)
            host->ResumeRendering();
        return;
    }
    if (structural)
    {
        ReplacePanner(*panner, record, host, slot, *lock);
        // After a successful replacement the panner pointer refers to a destroyed module, so
        // nothing may use it past this point.
        return;
    }
    // Only changes that keep the structure get here, so the temporary can carry them without delay
    // memory of its own.
    ApplyEffectSettings(*panner, lock,
                        [&](SurroundPannerEffect& fx) noexcept
                        {
                            ApplyEffectHeader(fx, record);
                            fx.SetParameters(settings, true);
                        });
}

void ApplySendLevels(DspObject* object, const EffectSlotParams& record, GP_CriticalSection* lock) noexcept
{
    auto* levels = dynamic_cast<SendLevelsEffect*>(object);
    if (levels == nullptr)
        return;
    // Entered and left by hand because the lock may be null. The class check returns before this,
    // so each path that enters also leaves; an early return added in between would keep the lock
    // held.
    if (lock != nullptr)
        lock->Enter();
    // For this type the header amounts to the bypass flag alone; ApplyEffectHeader returns before
    // the levels.
    ApplyEffectHeader(*levels, record);
    levels->ApplySettings(record.sendLevels);
    if (lock != nullptr)
        lock->Leave();
}

// The built-in send-effect classes. The tempo of a synced time or rate is
// the engine's; without an engine the usual 120 stands in (a tempo of 0
// does that).
float TempoOf(const EffectHost* host) noexcept
{
    return host != nullptr ? host->GetTempo() : 0.0f;
}

// The tempo is read inside the lambda, so with a lock the host is asked before that lock is
// entered. The flanger, chorus and delay do the same.
void ApplyPhaser(ProcessingModule& module, const EffectSlotParams& record, EffectHost* host,
                 GP_CriticalSection* lock) noexcept
{
    Apply<PhaserEffect>(&module, record, lock,
                        [&](PhaserEffect& fx) noexcept { fx.ApplySettings(record.phaser, TempoOf(host)); });
}

void ApplyFlanger(ProcessingModule& module, const EffectSlotParams& record, EffectHost* host,
                  GP_CriticalSection* lock) noexcept
{
    Apply<FlangerEffect>(&module, record, lock,
                         [&](FlangerEffect& fx) noexcept { fx.ApplySettings(record.flanger, TempoOf(host)); });
}

void ApplyChorus(ProcessingModule& module, const EffectSlotParams& record, EffectHost* host,
                 GP_CriticalSection* lock) noexcept
{
    Apply<ChorusEffect>(&module, record, lock,
                        [&](ChorusEffect& fx) noexcept { fx.ApplySettings(record.chorus, TempoOf(host)); });
}

// The reverb takes nothing from the tempo; the unnamed host parameter keeps the signature the
// class table requires.
void ApplyReverb(ProcessingModule& module, const EffectSlotParams& record, EffectHost*,
                 GP_CriticalSection* lock) noexcept
{
    Apply<ReverbEffect>(&module, record, lock,
                        [&](ReverbEffect& fx) noexcept { fx.ApplySettings(record.reverb); });
}

void ApplyDelay(ProcessingModule& module, const EffectSlotParams& record, EffectHost* host,
                GP_CriticalSection* lock) noexcept
{
    Apply<DelayEffect>(&module, record, lock,
                       [&](DelayEffect& fx) noexcept { fx.ApplySettings(record.delay, TempoOf(host)); });
}

// Always direct: the module loads and hands over its instance itself (see
// ConvolutionModule.h); the caller keeps to the background-job gate.
void ApplyConvolution(ProcessingModule& module, const EffectSlotParams& record, EffectHost*,
                      GP_CriticalSection*) noexcept
{
    // Writes the live module with no temporary, and ignores the lock parameter that the table's
    // signature brings along.
    auto* fx = dynamic_cast<ConvolutionModule*>(&module);
    if (fx == nullptr)
        return;
    ApplyEffectHeader(*fx, record);
    fx->ApplySettings(record.convolution);
}

// In type order, 14 to 19.
const SendEffectClass BUILT_IN_SEND_CLASSES[] = {
    {&MakeModule<PhaserEffect>, &ApplyPhaser}, {&MakeModule<FlangerEffect>, &ApplyFlanger},
    {&MakeModule<ChorusEffect>, &ApplyChorus}, {&MakeModule<ReverbEffect>, &ApplyReverb},
    {&MakeModule<DelayEffect>, &ApplyDelay},   {&MakeModule<ConvolutionModule>, &ApplyConvolution}};

// The table is indexed by type minus 14, so a changed enum value would hand a record to the wrong
// class. This checks the enum only: the order of the rows above has to be kept by hand.
static_assert(static_cast<int32_t>(EffectType::PHASER) == 14 && static_cast<int32_t>(EffectType::FLANGER) == 15 &&
                  static_cast<int32_t>(EffectType::CHORUS) == 16 && static_cast<int32_t>(EffectType::REVERB) == 17 &&
                  static_cast<int32_t>(EffectType::DELAY) == 18 &&
                  static_cast<int32_t>(EffectType::CONVOLUTION) == 19,
              "the built-in send classes are listed in type order");

void ApplyInstalled(const EffectSlotParams& record, EffectHost* host, ProcessingModule* module,
                    GP_CriticalSection* lock, bool fromWorker) noexcept
{
    // An entry may lack an apply function and a type may lack an entry; either way the module
    // keeps its settings.
    const SendEffectClass* entry = GetSendEffectClass(record.type);
    if (module == nullptr || entry == nullptr || entry->apply == nullptr)
        return;
    if (record.type != EffectType::CONVOLUTION)
    {
        entry->apply(*module, record, host, lock);
        return;
    }
    // The convolution module reloads its impulse response here: serialised
    // with the background jobs, and left to a running job of this engine.
    if (host == nullptr)
        return;
    // The background-job lock is held from here across the apply until LeaveWorkerGate.
    const bool busy = host->EnterWorkerGate();
    // When the call comes from the running job, busy is true because of the caller itself, so
    // fromWorker lets it through; otherwise its own settings would be dropped.
    if (!busy || fromWorker)
        entry->apply(*module, record, host, nullptr);
    // Reached whether or not the settings were applied, because EnterWorkerGate takes the lock
    // whatever it answers.
    host->LeaveWorkerGate();
}

} // namespace

// Subtracts the first send type to get the row: DELAY, 18, gives 4, and NONE, 0, gives -14 and so
// null. Type 20 gives 6, one past the last row, and is null as well.
const SendEffectClass* BuiltInSendEffectClass(EffectType type) noexcept
{
    const int32_t index = static_cast<int32_t>(type) - static_cast<int32_t>(EffectType::PHASER);
    return index >= 0 && index < static_cast<int32_t>(std::size(BUILT_IN_SEND_CLASSES))
               ? &BUILT_IN_SEND_CLASSES[index]
               : nullptr;
}

void ApplyEffectHeader(ProcessingModule& module, const EffectSlotParams& record) noexcept
{
    module.bypassed = record.bypass ? 1 : 0;
    // Returning here leaves the module's gain as it was, because SetGain comes after.
    if (record.type == EffectType::SEND_LEVELS)
        return;
    module.SetGain(record.outLevel);
    if (IsSendType(record.type))
    {
        module.dryLevel = record.outLevelDry;
        module.outputRouting = record.sendFXOutPartition;
    }
}

void InitEffectByType(const EffectSlotParams& record, EffectHost* host, ModuleSlot& slot,
                      GP_CriticalSection* lock, bool fromWorker) noexcept
{
    DspObject* object = slot.object;
    if (object == nullptr)
        return;
    // The cases must agree with the class each one names: a mismatch would not crash but fail the
    // cast and silently apply nothing.
    switch (record.type)
    {
    case EffectType::COMPRESSOR:
        Apply<CompressorEffect>(object, record, lock,
                                [&](CompressorEffect& fx) noexcept { fx.ApplySettings(record.compressor); });
        break;
    case EffectType::LIMITER:
        Apply<LimiterEffect>(object, record, lock,
                             [&](LimiterEffect& fx) noexcept { fx.ApplySettings(record.limiter); });
        break;
    case EffectType::INVERTER:
        Apply<InverterEffect>(object, record, lock,
                              [&](InverterEffect& fx) noexcept { fx.ApplySettings(record.inverter); });
        break;
    case EffectType::SURROUND_PANNER:
        ApplyPanner(record, host, slot, lock);
        break;
    case EffectType::SHAPER:
        Apply<ShaperEffect>(object, record, lock,
                            [&](ShaperEffect& fx) noexcept { fx.ApplySettings(record.shaper); });
        break;
    case EffectType::FILTER:
        ApplyFilter(object, record, lock);
        break;
    case EffectType::LOFI:
        Apply<LoFiEffect>(object, record, lock,
                          [&](LoFiEffect& fx) noexcept { fx.ApplySettings(record.lofi); });
        break;
    case EffectType::STEREO:
        Apply<StereoModellerEffect>(object, record, lock,
                                    [&](StereoModellerEffect& fx) noexcept
                                    { fx.ApplySettings(record.stereo); });
        break;
    case EffectType::DISTORTION:
        Apply<DistortionEffect>(object, record, lock,
                                [&](DistortionEffect& fx) noexcept { fx.ApplySettings(record.distortion); });
        break;
    case EffectType::SEND_LEVELS:
        ApplySendLevels(object, record, lock);
        break;
    case EffectType::GAINER:
        Apply<GainerEffect>(object, record, lock,
                            [&](GainerEffect& fx) noexcept { fx.ApplySettings(record.gainer); });
        break;
    case EffectType::PHASER:
    case EffectType::FLANGER:
    case EffectType::CHORUS:
    case EffectType::REVERB:
    case EffectType::DELAY:
    case EffectType::CONVOLUTION:
        // The table's functions take a ProcessingModule, hence the cast; ApplyInstalled handles a
        // null result.
        ApplyInstalled(record, host, dynamic_cast<ProcessingModule*>(object), lock, fromWorker);
        break;
    default:
        break;
    }
}
