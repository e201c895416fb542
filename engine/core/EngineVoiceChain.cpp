// The voice's module chain: its insert copies run in place on the share's
// voice buffers, each fed the modulation the voice's modulators aim at it;
// a Send Levels insert feeds the program's sends at its place in the chain;
// modulators that drive other modulators render into those first.
//
// Modulation reaches an insert as windows of controlBuffers[0] (window w:
// 64 floats from float 64 w, one value per 32 frames); the first
// contribution to a window in a block writes it, later ones add. A
// modulator's own inputs (intensity, speed, pulse width) are three parts of
// a caller's work buffer, each long enough for the block's control values.

#include "engine/core/EngineVoiceRenderContext.h"

#include "engine/base/MixKernels.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/SendMixKernels.h"
#include "engine/core/EngineBase.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/ControlRate.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/dsp/LfoBase.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/VersatileFilter.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/VoiceMonitor.h"
#include "engine/params/ModTarget.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceModRouteFinder.h"
#include "engine/render/VoiceModulatorLink.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace
{

constexpr int32_t WINDOW_FLOATS = 64;
constexpr int32_t MAX_WINDOWS = 16;
constexpr float SEND_GLIDE = 1.0f / 1800.0f;
constexpr float SEND_SILENT = 0.000001f;

int32_t EffectTypeOf(const ProcessingModule& module) noexcept
{
    return ModuleFamilyOf(module.identity) == static_cast<int32_t>(ModuleFamily::EFFECT)
               ? ModuleTypeOf(module.identity)
               : 0;
}

bool IsActive(const ProcessingModule* module) noexcept
{
    return module != nullptr && !module->bypassed;
}

bool IsEqualizer(const ProcessingModule& module) noexcept
{
    const int32_t subtype = ModuleSubtypeOf(module.identity);
    return EffectTypeOf(module) == static_cast<int32_t>(EffectType::FILTER) &&
           (subtype == FILTER_EQ_1 || subtype == FILTER_EQ_2 || subtype == FILTER_EQ_3);
}

// A setting or offset changed since the insert last computed from them:
// the equalisers keep their own flag for it.
bool ChangedSinceLastProcess(const ProcessingModule& module) noexcept
{
    return IsEqualizer(module) ? static_cast<const EqualizerBase&>(module).bandsChanged != 0
                               : module.parametersChanged != 0;
}

// The modulation inputs of an insert, in window order: input w receives
// destination codes[w]. An insert type without modulation has none. Only
// the first `count` inputs are set: the chain asks for them every block.
struct InsertInputs
{
    const int16_t* codes = nullptr;
    const float** inputs[MAX_WINDOWS];
    int32_t count = 0;

    void Set(const int16_t* c, std::initializer_list<const float**> list) noexcept
    {
        codes = c;
        count = 0;
        for (const float** input : list)
            inputs[count++] = input;
    }
};

template <int32_t N> void EqualizerInputs(EqualizerBands<N>& eq, InsertInputs& in) noexcept
{
    static constexpr int16_t CODES[9] = {25, 26, 27, 28, 29, 30, 31, 32, 33};
    in.codes = CODES;
    in.count = 3 * N;
    for (int32_t b = 0; b < N; ++b)
    {
        in.inputs[3 * b] = &eq.bands[b].frequencyModulation;
        in.inputs[3 * b + 1] = &eq.bands[b].bandwidthModulation;
        in.inputs[3 * b + 2] = &eq.bands[b].gainModulation;
    }
}

void InputsOf(ProcessingModule& insert, InsertInputs& in) noexcept
{
    switch (static_cast<EffectType>(EffectTypeOf(insert)))
    {
    case EffectType::DISTORTION:
    {
        static constexpr int16_t CODES[] = {39};
        in.Set(CODES, {&static_cast<DistortionEffect&>(insert).driveModulation});
        break;
    }
    case EffectType::STEREO:
    {
        static constexpr int16_t CODES[] = {42};
        in.Set(CODES, {&static_cast<StereoModellerEffect&>(insert).modulationBuffer});
        break;
    }
    case EffectType::SHAPER:
    {
        static constexpr int16_t CODES[] = {45};
        in.Set(CODES, {&static_cast<ShaperEffect&>(insert).modulationBuffer});
        break;
    }
    case EffectType::LOFI:
    {
        static constexpr int16_t CODES[] = {48, 49, 50};
        auto& lofi = static_cast<LoFiEffect&>(insert);
        in.Set(CODES, {&lofi.bitsCurve, &lofi.downSampleCurve, &lofi.noiseCurve});
        break;
    }
    case EffectType::SURROUND_PANNER:
    {
        // Distance, angle, x shift, y shift: the panner keeps its offsets
        // in another order.
        static constexpr int16_t CODES[] = {53, 54, 55, 56};
        using Panner = SurroundPannerEffect;
        auto& panner = static_cast<Panner&>(insert);
        in.Set(CODES,
               {&panner.offsetModulation[Panner::OFFSET_DISTANCE], &panner.offsetModulation[Panner::OFFSET_AZIMUTH],
                &panner.offsetModulation[Panner::OFFSET_X], &panner.offsetModulation[Panner::OFFSET_Y]});
        break;
    }
    case EffectType::FILTER:
    {
        const int32_t subtype = ModuleSubtypeOf(insert.identity);
        if (subtype == FILTER_EQ_1)
            EqualizerInputs(static_cast<Eq1Band&>(insert), in);
        else if (subtype == FILTER_EQ_2)
            EqualizerInputs(static_cast<Eq2Band&>(insert), in);
        else if (subtype == FILTER_EQ_3)
            EqualizerInputs(static_cast<Eq3Band&>(insert), in);
        else if (subtype == FILTER_VERSATILE)
        {
            static constexpr int16_t CODES[] = {23, 24, 34, 35, 36};
            auto& filter = static_cast<VersatileFilter&>(insert);
            in.Set(CODES, {&filter.cutoffModulation, &filter.resonanceModulation, &filter.shiftModulation,
                           &filter.typeModulation, &filter.amountModulation});
        }
        else if (subtype >= 2 && subtype <= 17)
        {
            static constexpr int16_t CODES[] = {23, 24};
            auto& filter = static_cast<BlockFilter&>(insert);
            in.Set(CODES, {&filter.cutoffModulation, &filter.resonanceModulation});
        }
        break;
    }
    default:
        break;
    }
}

// Engine parameter tags of the live values an editor watches.
namespace tag
{
constexpr int32_t CUTOFF = 15, RESONANCE = 16;
constexpr int32_t SHIFT_2 = 18, SHIFT_3 = 19, RESONANCE_2 = 20, RESONANCE_3 = 21;
constexpr int32_t TYPE_1 = 22, AMOUNT_1 = 25;                   // to 24, to 27
constexpr int32_t EQ_FREQUENCY = 31, EQ_BANDWIDTH = 32, EQ_GAIN = 33; // bands 2 and 3: +3, +6
constexpr int32_t DRIVE = 43, SPREAD = 53, SATURATION = 57;
constexpr int32_t BITS = 47, SAMPLE_RATE = 48, NOISE = 49;
constexpr int32_t DISTANCE = 70, ANGLE = 71, X_SHIFT = 72, Y_SHIFT = 73;
constexpr int32_t SEND_LEVEL = 79; // to 86
constexpr int32_t MODULATOR_FREQUENCY = 182, MODULATOR_PULSE_WIDTH = 183;
} // namespace tag

// Each band of an equaliser as it was last designed: the centre in hertz
// (its position mapped through the design's curve), the bandwidth and the
// amplitude, modulation included.
template <int32_t N>
void PostEqualizerValues(VoiceMonitor& monitor, const EqualizerBands<N>& eq, int32_t slot, float rate) noexcept
{
    for (int32_t b = 0; b < N; ++b)
    {
        const EqBand& band = eq.bands[b];
        const double fraction = EqualizerBase::PositionToFraction(band.effectivePosition, band.range);
        monitor.Post(tag::EQ_FREQUENCY + 3 * b, slot, static_cast<float>(fraction * rate));
        monitor.Post(tag::EQ_BANDWIDTH + 3 * b, slot, band.effectiveBandwidth);
        monitor.Post(tag::EQ_GAIN + 3 * b, slot, band.effectiveGain);
    }
}

// The versatile filter: its cutoff and resonance as every filter's; the
// stage shifts (as settings of 0..1) and morphs with the first value of
// their modulation; the other stages' resonances and the amounts as stored.
void PostVersatileValues(VoiceMonitor& monitor, const VersatileFilter& filter, int32_t slot) noexcept
{
    monitor.Post(tag::CUTOFF, slot, filter.currentCutoff);
    monitor.Post(tag::RESONANCE, slot, filter.effectiveResonance);
    const float shift = filter.shiftModulation != nullptr ? filter.shiftModulation[0] : 0.0f;
    monitor.Post(tag::SHIFT_2, slot, filter.shift2 / VersatileFilter::MAX_SHIFT + shift);
    monitor.Post(tag::SHIFT_3, slot, filter.shift3 / VersatileFilter::MAX_SHIFT + shift);
    monitor.Post(tag::RESONANCE_2, slot, filter.baseResonance[1]);
    monitor.Post(tag::RESONANCE_3, slot, filter.baseResonance[2]);
    const float type = filter.typeModulation != nullptr ? filter.typeModulation[0] : 0.0f;
    for (int32_t k = 0; k < VersatileFilter::STAGES; ++k)
    {
        monitor.Post(tag::TYPE_1 + k, slot, filter.baseType[k] + type);
        monitor.Post(tag::AMOUNT_1 + k, slot, filter.baseAmount[k]);
    }
}

// An insert's current (modulated) values for the editor, under its slot;
// `rate` is the engine's sample rate.
void PostInsertValues(VoiceMonitor& monitor, ProcessingModule& insert, int32_t slot, float rate) noexcept
{
    switch (static_cast<EffectType>(EffectTypeOf(insert)))
    {
    case EffectType::DISTORTION:
        monitor.Post(tag::DRIVE, slot, static_cast<const DistortionEffect&>(insert).currentDrive);
        break;
    case EffectType::STEREO:
        monitor.Post(tag::SPREAD, slot, static_cast<const StereoModellerEffect&>(insert).effectiveWidth);
        break;
    case EffectType::SHAPER:
        monitor.Post(tag::SATURATION, slot, static_cast<const ShaperEffect&>(insert).effectiveShape);
        break;
    case EffectType::LOFI:
    {
        const auto& lofi = static_cast<const LoFiEffect&>(insert);
        monitor.Post(tag::BITS, slot, lofi.currentBits);
        monitor.Post(tag::SAMPLE_RATE, slot, lofi.currentDownSample);
        monitor.Post(tag::NOISE, slot, lofi.currentNoise);
        break;
    }
    case EffectType::SURROUND_PANNER:
    {
        using Panner = SurroundPannerEffect;
        const auto& panner = static_cast<const Panner&>(insert);
        monitor.Post(tag::DISTANCE, slot, panner.effectiveOffset[Panner::OFFSET_DISTANCE]);
        monitor.Post(tag::ANGLE, slot, panner.effectiveOffset[Panner::OFFSET_AZIMUTH]);
        monitor.Post(tag::X_SHIFT, slot, panner.effectiveOffset[Panner::OFFSET_X]);
        monitor.Post(tag::Y_SHIFT, slot, panner.effectiveOffset[Panner::OFFSET_Y]);
        break;
    }
    case EffectType::FILTER:
    {
        const int32_t subtype = ModuleSubtypeOf(insert.identity);
        if (subtype == FILTER_EQ_1)
            PostEqualizerValues(monitor, static_cast<const Eq1Band&>(insert), slot, rate);
        else if (subtype == FILTER_EQ_2)
            PostEqualizerValues(monitor, static_cast<const Eq2Band&>(insert), slot, rate);
        else if (subtype == FILTER_EQ_3)
            PostEqualizerValues(monitor, static_cast<const Eq3Band&>(insert), slot, rate);
        else if (subtype == FILTER_VERSATILE)
            PostVersatileValues(monitor, static_cast<const VersatileFilter&>(insert), slot);
        else if (subtype >= 2 && subtype <= 17)
        {
            const auto& filter = static_cast<const BlockFilter&>(insert);
            monitor.Post(tag::CUTOFF, slot, filter.currentCutoff);
            monitor.Post(tag::RESONANCE, slot, filter.effectiveResonance);
        }
        break;
    }
    default:
        break;
    }
}

// True while a send's smoothed level is still on its way to the target: the
// two differ beyond the gain ratio band.
bool SendGlides(float smoothed, float target) noexcept
{
    // Equal levels give a ratio of exactly 1 (a NaN, equal to nothing, goes
    // the long way).
    if (smoothed == target)
        return false;
    const double ratio = (static_cast<double>(target) + 1e-12) / (static_cast<double>(smoothed) + 1e-12);
    return ratio < 0.999 || ratio > 1.001;
}

// Adds (or, for the first contribution, writes) source x gain x modulation
// into the destination, the gain moving 1/1800 of the way to the target per
// frame while it glides, and stores where the glide ended.
void MixSendGliding(float& smoothed, float target, float* destination, const float* source,
                    const float* modulation, int32_t frames, bool replace) noexcept
{
    if (frames <= 0)
        return;
    float g = smoothed;
    const bool glide = SendGlides(g, target);
    for (int32_t i = 0; i < frames; ++i)
    {
        float y = source[i] * g;
        if (modulation != nullptr)
            y *= modulation[i];
        destination[i] = replace ? y : destination[i] + y;
        if (glide)
            g += (target - g) * SEND_GLIDE;
    }
    if (glide)
        smoothed = g;
}

} // namespace

void EngineVoiceRenderContext::ProcessVoiceModule(int32_t share, int32_t sampleClock, Voice& voice, float* work,
                                                  int32_t frames, int32_t k) noexcept
{
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    if (link == nullptr || work == nullptr || k < 0 || k >= voice.modulatorCount)
        return;
    if (!voice.OwnsModule(voice.modulators[k]))
        return; // only the engine's own copies take inputs here
    DspModuleBase& m = *voice.modulators[k];
    if (m.modulatorClass == ModulatorClass::CONTROLLER)
        return;
    if (m.depthModulationStyle != 2 && m.acceptsRateModulation == 0 && m.acceptsShapeModulation == 0)
        return; // envelopes and the glide take nothing from other modulators
    const ChainRoutes& sorted = ChainRoutesOf(voice, share);
    m.depthModulationCurve = nullptr;
    m.rateModulationCurve = nullptr;
    m.shapeModulationCurve = nullptr;
    if ((voice.modRoutes.fedInputs >> k & 1) == 0)
        return; // no route aims at its inputs: nothing to render or show
    // The work buffer takes other values now: no modulator of the voice may
    // go on taking a curve in it as one value throughout (TakeRestingInputs).
    for (uint64_t rest = voice.modRoutes.takesInputs; rest != 0; rest &= rest - 1)
    {
        const int32_t j = std::countr_zero(rest);
        if (j < voice.modulatorCount && voice.OwnsModule(voice.modulators[j]))
            voice.modulators[j]->uniformDepthCurve = nullptr;
    }
    const int32_t s = share == 1 ? 1 : 0;
    // Each part holds the block's control values; at 1024 frames they lie
    // at floats 0, 128 and 256.
    const int32_t spacing = std::max(frames / 8, ModulationTickCount(frames));
    float* intensity = work;
    float* speed = work + spacing;
    float* pulse = work + 2 * spacing;
    bool firstIntensity = true;
    bool firstSpeed = true;
    bool firstPulse = true;
    const int32_t slot = voice.modulatorSlot[k];
    auto feed = [&](DspModuleBase& source, const VoiceModRoute& entry)
    {
        const int32_t code = entry.target;
        link->setAudioInput(source, engine.voiceBuffers[s][0]);
        if (code == ModTargetId::INTENSITY || code == ModTargetId::INTENSITY_UPPER)
        {
            const bool upper = code == ModTargetId::INTENSITY_UPPER;
            link->renderScaled(source, s, sampleClock, entry.amount, intensity, frames, CONTROL_STEP_FRAMES,
                               firstIntensity, upper);
            firstIntensity = false;
            m.depthModulationCurve = intensity;
            m.depthMode = upper ? 1 : 0;
            return;
        }
        float* buffer = code == ModTargetId::FREQUENCY ? speed : pulse;
        bool& first = code == ModTargetId::FREQUENCY ? firstSpeed : firstPulse;
        link->renderLinear(source, s, sampleClock, entry.amount, buffer, frames, CONTROL_STEP_FRAMES, first);
        first = false;
        (code == ModTargetId::FREQUENCY ? m.rateModulationCurve : m.shapeModulationCurve) = buffer;
    };
    // The other modulators' routes to this one's inputs, in list order.
    for (int32_t r = 0; r < sorted.inputCount; ++r)
    {
        const VoiceModRoute& route = sorted.routes[sorted.inputs[r]];
        if (route.object == slot && route.modulator != k)
            feed(*voice.modulators[route.modulator], route);
    }
    // A curve holds one value per 32 frames, and the readers take one entry
    // more (ModulationTickCount) for the piece a block off the control grid
    // ends with: it repeats the last value, never what the work buffer held
    // before.
    const int32_t written = ModulationTickCount(frames) - 1;
    if (written > 0)
        for (float* curve : {firstIntensity ? nullptr : intensity, firstSpeed ? nullptr : speed,
                             firstPulse ? nullptr : pulse})
            if (curve != nullptr)
                curve[written] = curve[written - 1];

    // Live values, under the modulator's place in the voice's list.
    VoiceMonitor* monitor = MonitorOf(voice, share);
    if (monitor == nullptr)
        return;
    const bool lfo = m.modulatorClass == ModulatorClass::LFO;
    if (m.rateModulationCurve != nullptr)
        monitor->Post(tag::MODULATOR_FREQUENCY, k, lfo ? static_cast<const LfoBase&>(m).effectiveFrequency : m.rate);
    if (m.shapeModulationCurve != nullptr && lfo)
        monitor->Post(tag::MODULATOR_PULSE_WIDTH, k, static_cast<const LfoBase&>(m).effectivePulseWidth);
}

namespace
{
// The insert slots [first, end) of one part of a voice's chain.
struct ChainPart
{
    int32_t first;
    int32_t end;
};

ChainPart PartOf(const Voice& voice, int32_t stage) noexcept
{
    const int32_t split = voice.group != nullptr ? std::clamp(voice.group->fxIdxAmpSplitPoint, 0, 8) : 8;
    return stage != 0 ? ChainPart{0, split} : ChainPart{split, Voice::INSERT_SLOTS};
}
} // namespace

bool EngineVoiceRenderContext::VoiceChainPassesSignal(const Voice& voice, int32_t stage) noexcept
{
    const ChainPart part = PartOf(voice, stage);
    for (int32_t i = part.first; i < part.end; ++i)
        if (IsActive(voice.inserts[i]) &&
            EffectTypeOf(*voice.inserts[i]) != static_cast<int32_t>(EffectType::SEND_LEVELS))
            return false;
    return true;
}

int32_t EngineVoiceRenderContext::ProcessVoiceChain(int32_t share, int32_t sampleClock, Voice& voice,
                                                    int32_t frames, int32_t channels, int32_t stage) noexcept
{
    const int32_t s = share == 1 ? 1 : 0;
    const auto [first, end] = PartOf(voice, stage);
    if (first >= end)
        return channels;

    // The channel count after this part: the first active panner or stereo
    // modeller decides it when the walk below reaches it (nothing before it
    // moves what it decides from), and every one of them widens to it.
    int32_t outputs = -1;

    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    VoiceMonitor* monitor = MonitorOf(voice, share);
    float* windows = engine.controlBuffers[s][0];
    int32_t current = channels;
    for (int32_t i = first; i < end; ++i)
    {
        ProcessingModule* insert = voice.inserts[i];
        if (!IsActive(insert))
            continue;
        const int32_t type = EffectTypeOf(*insert);
        if (type == static_cast<int32_t>(EffectType::SEND_LEVELS))
        {
            ProcessVoiceSends(share, sampleClock, voice, frames, channels, *insert);
            continue;
        }

        // Modulation routing.
        InsertInputs in;
        InputsOf(*insert, in);
        for (int32_t w = 0; w < in.count; ++w)
            *in.inputs[w] = nullptr;
        if (link != nullptr && in.count > 0)
        {
            uint32_t written = 0; // bit w: window w written in this block
            const ChainRoutes& sorted = ChainRoutesOf(voice, share);
            for (int32_t r = 0; r < sorted.insertCount; ++r)
            {
                const VoiceModRoute& entry = sorted.routes[sorted.inserts[r]];
                if (entry.object != i)
                    continue;
                const auto w = static_cast<int32_t>(std::find(in.codes, in.codes + in.count, entry.target) - in.codes);
                if (w >= in.count)
                    continue;
                const int32_t j = entry.modulator;
                DspModuleBase& modulator = *voice.modulators[j];
                if ((voice.modRoutes.takesInputs >> j & 1) != 0)
                    ProcessVoiceModule(share, sampleClock, voice, engine.controlBuffers[s][1], frames, j);
                link->setAudioInput(modulator, engine.voiceBuffers[s][0]);
                float* window = windows + WINDOW_FLOATS * w;
                link->renderLinear(modulator, s, sampleClock, entry.amount, window, frames,
                                   CONTROL_STEP_FRAMES, (written >> w & 1) == 0);
                written |= 1u << w;
                *in.inputs[w] = window;
            }
        }
        if (monitor != nullptr)
        {
            bool modulated = false;
            for (int32_t w = 0; w < in.count && !modulated; ++w)
                modulated = *in.inputs[w] != nullptr;
            if (modulated || ChangedSinceLastProcess(*insert))
                PostInsertValues(*monitor, *insert, i, engine.sampleRate);
        }

        // Processing, in place.
        const int32_t inCount = current;
        const bool panner = type == static_cast<int32_t>(EffectType::SURROUND_PANNER);
        const bool widens = panner || type == static_cast<int32_t>(EffectType::STEREO);
        if (widens && outputs < 0)
            outputs = panner ? std::clamp(static_cast<const SurroundPannerEffect*>(insert)->speakers.count, 1,
                                          RENDER_MAX_CHANNELS)
                             : channels == 1 ? 2 : channels;
        const int32_t outCount = widens ? outputs : inCount;
        insert->SetInputCount(inCount);
        insert->SetOutputCount(outCount);
        for (int32_t c = 0; c < std::max(inCount, outCount); ++c)
            insert->SetInput(engine.voiceBuffers[s][c], c);
        insert->SetBlockLength(frames);
        for (int32_t c = 0; c < ProcessingModule::MAX_CHANNELS; ++c)
            insert->outputs[c] = insert->inputs[c];
        insert->Process(s, true);
        current = outCount;
    }
    return outputs < 0 ? channels : outputs;
}

namespace
{
std::atomic<bool> voiceSendPass{true};
std::atomic<bool> silentVoiceEnd{true};

// The program's send k when it takes signal: set and not bypassed.
ProcessingModule* SendOf(const Program& program, int32_t k) noexcept
{
    const ModuleSlot& slot = program.sendSlots[k];
    auto* send = slot.IsValid() ? static_cast<ProcessingModule*>(slot.object) : nullptr;
    return send != nullptr && !send->bypassed ? send : nullptr;
}

// Bit k: the program's send k takes signal (SendOf).
static_assert(PROGRAM_SEND_SLOTS >= RENDER_MAX_SENDS);
uint32_t EnabledSends(const Program& program) noexcept
{
    uint32_t enabled = 0;
    for (int32_t k = 0; k < RENDER_MAX_SENDS; ++k)
        if (SendOf(program, k) != nullptr)
            enabled |= 1u << k;
    return enabled;
}

// The voice's Send Levels insert at slot.
int32_t SlotOf(const Voice& voice, const ProcessingModule& module) noexcept
{
    return static_cast<int32_t>(std::find(voice.inserts, voice.inserts + Voice::INSERT_SLOTS, &module) -
                                voice.inserts);
}
} // namespace

void SetVoiceSendPassEnabled(bool on) noexcept
{
    voiceSendPass.store(on, std::memory_order_relaxed);
}

void SetSilentVoiceEndEnabled(bool on) noexcept
{
    silentVoiceEnd.store(on, std::memory_order_relaxed);
}

bool EngineVoiceRenderContext::SilentUntilItsEnd(Voice& voice, int32_t share) noexcept
{
    const VoiceModRoutes& routes = voice.modRoutes;
    Group* group = voice.group;
    if (!silentVoiceEnd.load(std::memory_order_relaxed) || voice.isPreview || group == nullptr ||
        routes.volumeEnvelope < 0 || routes.sharedSignals != 0)
        return false;
    DspModuleBase& envelope = *voice.modulators[routes.volumeEnvelope];
    if (!envelope.RestsAtZeroUntilEnd())
        return false;
    bool silenced = false;
    for (const VoiceModRoute& route : RoutesOf(voice, share))
        silenced =
            silenced || (route.modulator == routes.volumeEnvelope && route.target == ModTargetId::VOLUME &&
                         envelope.SilencesGainAtZero(route.amount));
    if (!silenced || GainsDiffer(group->volume, group->volumeStart) ||
        FloatsDiffer(group->pan, group->panStart) || !VoiceChainPassesSignal(voice, 0))
        return false;
    // No Send Levels insert of the chain feeds or wakes a send (the
    // conditions of ProcessVoiceSends).
    Program* program = voice.program;
    if (program == nullptr)
        return true;
    bool readsOthers = false;
    const uint32_t modulated = FindSendModulation(voice, share, *program, readsOthers);
    for (ProcessingModule* insert : voice.inserts)
    {
        if (!IsActive(insert) || EffectTypeOf(*insert) != static_cast<int32_t>(EffectType::SEND_LEVELS))
            continue;
        const auto& levels = static_cast<const SendLevelsEffect&>(*insert);
        for (int32_t k = 0; k < SendLevelsEffect::SENDS; ++k)
            if (SendOf(*program, k) != nullptr &&
                ((modulated >> k & 1) != 0 || levels.levels[k] * levels.levelFactors[k] >= SEND_SILENT))
                return false;
    }
    return true;
}

uint32_t EngineVoiceRenderContext::FindSendModulation(Voice& voice, int32_t share, const Program& program,
                                                      bool& readsOthers) noexcept
{
    return FindSendModulation(voice, share, EnabledSends(program), readsOthers);
}

uint32_t EngineVoiceRenderContext::FindSendModulation(Voice& voice, int32_t share, uint32_t enabled,
                                                      bool& readsOthers) noexcept
{
    // Only a controller renders from nothing but its own state: any other
    // class may read the voice's signal or other modulators. The sorting
    // keeps both masks of the routes (SortRoutes).
    const ChainRoutes& sorted = ChainRoutesOf(voice, share);
    readsOthers = (sorted.otherSends & enabled) != 0;
    return sorted.routedSends & enabled;
}

void EngineVoiceRenderContext::RenderSendModulation(int32_t share, int32_t sampleClock, Voice& voice,
                                                    int32_t frames, uint32_t modulated,
                                                    SendLevelModulation& levels) noexcept
{
    levels.buffered = 0;
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    if (link == nullptr || modulated == 0)
    {
        std::fill(std::begin(levels.factors), std::end(levels.factors), 1.0f);
        return;
    }
    // Only the factors of the sends in `modulated` are read: each is
    // written with the send's first route below.
    const int32_t s = share == 1 ? 1 : 0;
    const uint64_t takesInputs = voice.modRoutes.takesInputs;
    uint32_t written = 0;
    // A send's first contributions that rest multiply into its factor, in
    // the order they would have gone into the buffer; the first one that
    // does not rest writes the factor so far into the buffer (what the
    // buffer would hold by then) and renders on top of it.
    const ChainRoutes& sorted = ChainRoutesOf(voice, share);
    for (int32_t r = 0; r < sorted.sendCount; ++r)
    {
        const VoiceModRoute& entry = sorted.routes[sorted.sends[r]];
        const int32_t k = entry.target - ModTargetId::SEND_LEVEL_0;
        if ((modulated >> k & 1) == 0)
            continue;
        const int32_t j = entry.modulator;
        DspModuleBase& modulator = *voice.modulators[j];
        const uint32_t bit = 1u << k;
        float* buffer = engine.sendModulationBuffers[s][k];
        if ((takesInputs >> j & 1) != 0)
            ProcessVoiceModule(share, sampleClock, voice, engine.controlBuffers[s][1], frames, j);
        link->setAudioInput(modulator, engine.voiceBuffers[s][0]);
        float factor = 1.0f;
        if ((levels.buffered & bit) == 0 && link->restingFactor != nullptr &&
            link->restingFactor(modulator, s, sampleClock, entry.amount, frames, factor))
        {
            levels.factors[k] = (written & bit) == 0 ? factor : levels.factors[k] * factor;
            written |= bit;
            continue;
        }
        if ((written & bit) != 0 && (levels.buffered & bit) == 0)
            std::fill_n(buffer, std::clamp(frames, 0, RENDER_MAX_FRAMES), levels.factors[k]);
        link->renderGain(modulator, s, sampleClock, entry.amount, buffer, frames, (written & bit) == 0);
        written |= bit;
        levels.buffered |= bit;
    }
}

void EngineVoiceRenderContext::PostSendLevels(Voice& voice, const SendLevelsEffect& levels,
                                              const Program& program, uint32_t modulated,
                                              const SendLevelModulation& modulation, int32_t share) noexcept
{
    VoiceMonitor* monitor = MonitorOf(voice, share);
    if (monitor == nullptr)
        return;
    const int32_t s = share == 1 ? 1 : 0;
    const int32_t slot = SlotOf(voice, levels);
    for (int32_t k = 0; k < SendLevelsEffect::SENDS; ++k)
        if (SendOf(program, k) != nullptr)
        {
            const float target = levels.levels[k] * levels.levelFactors[k];
            const uint32_t bit = 1u << k;
            float shown = target;
            if ((modulated & bit) != 0)
                shown = target * ((modulation.buffered & bit) != 0 ? engine.sendModulationBuffers[s][k][0]
                                                                   : modulation.factors[k]);
            monitor->Post(tag::SEND_LEVEL + k, slot, shown);
        }
}

void EngineVoiceRenderContext::ForgetSendInputs() noexcept
{
    // An entry without a program matches none (SendInputsOf), and a new one
    // starts with nothing looked up.
    for (auto& share : sendInputPrograms)
        std::fill(std::begin(share), std::end(share), nullptr);
}

EngineVoiceRenderContext::SendInputs& EngineVoiceRenderContext::SendInputsOf(int32_t share, int32_t sampleClock,
                                                                             const Program& program) noexcept
{
    const int32_t s = share == 1 ? 1 : 0;
    // Voices of one program often follow each other: the entry found last
    // is asked first.
    const int32_t last = sendInputsLast[s];
    if (sendInputPrograms[s][last] == &program && sendInputClocks[s][last] == sampleClock)
        return sendInputs[s][last];
    for (int32_t e = 0; e < SEND_INPUT_PROGRAMS; ++e)
        if (sendInputPrograms[s][e] == &program && sendInputClocks[s][e] == sampleClock)
        {
            sendInputsLast[s] = e;
            return sendInputs[s][e];
        }
    const int32_t e = sendInputsNext[s];
    sendInputsLast[s] = e;
    sendInputsNext[s] = (e + 1) % SEND_INPUT_PROGRAMS;
    SendInputs& entry = sendInputs[s][e];
    sendInputPrograms[s][e] = &program;
    sendInputClocks[s][e] = sampleClock;
    entry.known = 0; // the inputs of the entry's last program are never read
    entry.enabled = 0;
    entry.ringFed = 0;
    for (int32_t k = 0; k < RENDER_MAX_SENDS; ++k)
    {
        ProcessingModule* send = SendOf(program, k);
        entry.sends[k] = send;
        if (send == nullptr)
            continue;
        entry.enabled |= 1u << k;
        if (send->ringLength > 0)
            entry.ringFed |= 1u << k;
    }
    return entry;
}

float* EngineVoiceRenderContext::LookUpSendInput(SendInputs& entry, int32_t share, Program& program, int32_t k,
                                                 int32_t channel) noexcept
{
    entry.inputs[k][channel] = program.GetSendEffectChannelBuffer(share, k, channel);
    entry.known |= 1u << (2 * k + channel);
    return entry.inputs[k][channel];
}

bool EngineVoiceRenderContext::TakeVoiceSends(int32_t share, int32_t sampleClock, Voice& voice,
                                              int32_t frames, SendFeed* feeds, float* factors,
                                              int32_t& count) noexcept
{
    count = 0;
    Program* program = voice.program;
    if (program == nullptr || voice.group == nullptr || frames <= 0 ||
        !voiceSendPass.load(std::memory_order_relaxed))
        return false;
    // The part after the amplifier holds no active insert but (at most) one
    // Send Levels insert.
    ProcessingModule* module = nullptr;
    const ChainPart part = PartOf(voice, 0);
    for (int32_t i = part.first; i < part.end; ++i)
    {
        ProcessingModule* insert = voice.inserts[i];
        if (!IsActive(insert))
            continue;
        if (EffectTypeOf(*insert) != static_cast<int32_t>(EffectType::SEND_LEVELS) || module != nullptr)
            return false;
        module = insert;
    }
    if (module == nullptr)
        return true; // the part does nothing
    // Sends fed straight, both channels of a stereo program, unmetered.
    const int32_t delay = std::max(voice.startDelay, 0);
    if (program->channelCount != 2 || frames > RENDER_MAX_FRAMES - delay || engine.IsSendLevelsMetered(voice))
        return false;
    auto& levels = static_cast<SendLevelsEffect&>(*module);
    // The program's sends as the sub-block has them, and their inputs.
    SendInputs& inputs = SendInputsOf(share, sampleClock, *program);
    bool readsOthers = false;
    const uint32_t modulated = FindSendModulation(voice, share, inputs.enabled, readsOthers);
    if (readsOthers)
        return false; // rendered after the pass, such modulation could see what the pass wrote
    static_assert(SendLevelsEffect::SENDS == RENDER_MAX_SENDS); // every bit of `enabled` has a level
    int32_t fedSend[SendLevelsEffect::SENDS]; // the sends taken, in send order
    int32_t taken = 0;
    for (uint32_t rest = inputs.enabled; rest != 0; rest &= rest - 1)
    {
        const int32_t k = std::countr_zero(rest);
        const float target = levels.levels[k] * levels.levelFactors[k];
        const bool m = (modulated & (1u << k)) != 0;
        if (!m && !(target >= SEND_SILENT))
            continue; // neither fed nor woken (see ProcessVoiceSends)
        if ((inputs.ringFed >> k & 1) != 0 || SendGlides(levels.currentLevels[k], target))
            return false;
        SendFeed& feed = feeds[taken];
        for (int32_t d = 0; d < 2; ++d)
        {
            float* input = SendInput(inputs, share, *program, k, d);
            if (input == nullptr)
                return false;
            feed.destinations[d] = input + delay;
        }
        feed.gain = levels.currentLevels[k];
        feed.modulation = nullptr;
        fedSend[taken++] = k;
    }

    // Taken: everything ProcessVoiceSends does but the mixing, in its order.
    count = taken;
    SendLevelModulation modulation;
    RenderSendModulation(share, sampleClock, voice, frames, modulated, modulation);
    for (int32_t t = 0; t < taken; ++t)
    {
        const int32_t k = fedSend[t];
        const uint32_t bit = 1u << k;
        factors[t] = 1.0f;
        if ((modulation.buffered & bit) != 0)
            feeds[t].modulation = engine.sendModulationBuffers[share == 1 ? 1 : 0][k];
        else if ((modulated & bit) != 0)
            factors[t] = modulation.factors[k];
    }
    PostSendLevels(voice, levels, *program, modulated, modulation, share);
    for (int32_t t = 0; t < taken; ++t)
        inputs.sends[fedSend[t]]->SetActive(true);
    return true;
}

void EngineVoiceRenderContext::ProcessVoiceSends(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames,
                                                 int32_t channels, ProcessingModule& module) noexcept
{
    Program* program = voice.program;
    if (program == nullptr || voice.group == nullptr || channels < 1)
        return;
    auto& levels = static_cast<SendLevelsEffect&>(module);
    const int32_t s = share == 1 ? 1 : 0;

    // Per-frame level modulation, one buffer per send (a resting one
    // written out here: the send mix takes buffers).
    bool readsOthers = false;
    const uint32_t modulated = FindSendModulation(voice, share, *program, readsOthers);
    SendLevelModulation levelModulation;
    RenderSendModulation(share, sampleClock, voice, frames, modulated, levelModulation);
    for (uint32_t rest = modulated & ~levelModulation.buffered; rest != 0; rest &= rest - 1)
    {
        const int32_t k = std::countr_zero(rest);
        std::fill_n(engine.sendModulationBuffers[s][k], std::clamp(frames, 0, RENDER_MAX_FRAMES),
                    levelModulation.factors[k]);
    }
    // The live level is posted for every enabled send, mixed or not.
    PostSendLevels(voice, levels, *program, modulated, levelModulation, share);

    const int32_t programChannels = std::clamp(program->channelCount, 0, RENDER_MAX_CHANNELS);
    PeakMeter* meters = engine.IsSendLevelsMetered(voice) ? engine.SendLevelMeters(share) : nullptr;
    float* staging = sendStaging.get() + static_cast<size_t>(s) * RENDER_MAX_CHANNELS * RENDER_MAX_FRAMES;
    const int32_t delay = std::max(voice.startDelay, 0);
    frames = std::clamp(frames, 0, RENDER_MAX_FRAMES - delay);
    const SendMixKernels& kernels = SendMixKernelTable();
    // Sends fed straight (no ring) at a resting level on every channel of
    // the program take the same signal: they wait here and go two a pass.
    SendFeed waiting[SendLevelsEffect::SENDS];
    int32_t waitingSends[SendLevelsEffect::SENDS];
    int32_t waitingCount = 0;
    for (int32_t k = 0; k < SendLevelsEffect::SENDS; ++k)
    {
        ProcessingModule* send = SendOf(*program, k);
        if (send == nullptr)
            continue;
        const bool ring = send->ringLength > 0;
        const float target = levels.levels[k] * levels.levelFactors[k];
        const float* modulation = (modulated & (1u << k)) != 0 ? engine.sendModulationBuffers[s][k] : nullptr;
        // A send at level 0 is neither fed nor woken: one that nothing
        // feeds stays asleep, and a tail it still has keeps it running.
        if (modulation == nullptr && !(target >= SEND_SILENT))
            continue;
        send->SetActive(true);
        float* staged[ProcessingModule::MAX_CHANNELS] = {};
        float* destinations[RENDER_MAX_CHANNELS];
        const float* sources[RENDER_MAX_CHANNELS];
        int32_t fed = 0;
        for (int32_t d = 0; d < programChannels; ++d)
        {
            float* destination = nullptr;
            if (ring)
                destination = staging + static_cast<size_t>(d) * RENDER_MAX_FRAMES;
            else if (float* input = program->GetSendEffectChannelBuffer(share, k, d))
                destination = input + delay;
            if (destination == nullptr)
                continue;
            staged[d] = destination;
            destinations[fed] = destination;
            sources[fed++] = engine.voiceBuffers[s][d % channels];
        }
        float& level = levels.currentLevels[k];
        const bool glides = SendGlides(level, target);
        if (!ring && !glides && fed == programChannels && fed <= 2 && fed > 0 && frames > 0)
        {
            SendFeed& feed = waiting[waitingCount];
            feed.destinations[0] = destinations[0];
            feed.destinations[1] = fed == 2 ? destinations[1] : nullptr;
            feed.gain = level;
            feed.modulation = modulation;
            waitingSends[waitingCount++] = k;
            continue;
        }
        if (glides)
        {
            // Every channel glides along the same curve from the stored
            // level, so a stereo send keeps its image while the level moves;
            // the next block goes on from where the curve ended.
            const float start = level;
            for (int32_t c = 0; c < fed; ++c)
            {
                float channelLevel = start;
                MixSendGliding(channelLevel, target, destinations[c], sources[c], modulation, frames, ring);
                level = channelLevel;
            }
        }
        else
        {
            // The level rests: the channels in pairs, one pass a pair.
            for (int32_t c = 0; c < fed && frames > 0; c += 2)
            {
                SendFeed feed;
                feed.destinations[0] = destinations[c];
                feed.destinations[1] = c + 1 < fed ? destinations[c + 1] : nullptr;
                feed.gain = level;
                feed.modulation = modulation;
                kernels.mixIntoSends(sources + c, c + 1 < fed ? 2 : 1, &feed, 1, ring, frames);
            }
        }
        if (meters != nullptr)
            for (int32_t c = 0; c < fed; ++c)
                meters[k].Update(destinations[c], frames, delay, 1.0f, false);
        if (ring)
            send->AddToInputRing(staged,
                                 delay + program->insertLatency + program->sendLatency - send->GetLatency(),
                                 frames);
    }

    if (waitingCount == 0)
        return;
    const float* sources[2] = {engine.voiceBuffers[s][0], engine.voiceBuffers[s][1 % channels]};
    const int32_t sourceCount = std::min(programChannels, 2);
    for (int32_t w = 0; w < waitingCount; w += 2)
        kernels.mixIntoSends(sources, sourceCount, waiting + w, std::min(waitingCount - w, 2), false, frames);
    if (meters != nullptr)
        for (int32_t w = 0; w < waitingCount; ++w)
            for (int32_t c = 0; c < sourceCount; ++c)
                meters[waitingSends[w]].Update(waiting[w].destinations[c], frames, delay, 1.0f, false);
}
