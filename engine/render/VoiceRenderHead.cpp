#include "engine/render/VoiceRenderHead.h"

#include "engine/base/Clamp01.h"
#include "engine/base/MixKernels.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/VoiceFade.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/model/Group.h"
#include "engine/params/ModTarget.h"
#include "engine/playmodes/PlaybackSource.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/MemorySampleLoop.h"
#include "engine/render/PlaybackModePrepass.h"
#include "engine/render/SampleReadRules.h"
#include "engine/render/StreamedSampleReader.h"
#include "engine/render/VoiceGainKernels.h"
#include "engine/render/VoiceModRouteFinder.h"
#include "engine/render/VoiceModulatorLink.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace
{
constexpr float GLIDE_COEFFICIENT = 1.0f / 1800.0f;
constexpr double DENORMAL_GUARD = 1e-28;
constexpr int32_t CONTROL_STRIDE = 32;
constexpr float ROUTING_GAINS[7] = {0.0f, 0.015625f, 0.0625f, 0.25f, 1.0f, 2.0f, 4.0f};
constexpr int32_t TONE_MACHINE_MODE = 1;
constexpr int32_t SLICE_MACHINE_MODE = 4;

// The balance law's clamp: x limited to -2 .. +2 exactly.
float ClampTwo(float x) noexcept
{
    return x < -2.0f ? -2.0f : x > 2.0f ? 2.0f : x;
}

float RoutingGainOf(int32_t code) noexcept
{
    return code >= 0 && code <= 6 ? ROUTING_GAINS[code] : -1.0f;
}

float FinitePan(float p) noexcept
{
    return p == p ? p : 0.0f;
}

// Walks the routes a voice record's mask (beforeRead or afterRead) picks,
// in their order, or, while the record's routes are spilled (it keeps no
// masks for them), every route whose target belongs to the same walk.
class RouteWalk
{
public:
    RouteWalk(const VoiceModRouteSpan& routes, const VoiceModRoutes& record, bool beforeRead) noexcept
        : first(routes.first), count(routes.count), rest(beforeRead ? record.beforeRead : record.afterRead),
          spilled(record.spilled != 0), before(beforeRead)
    {
        if (count <= 0)
        {
            rest = 0;
            spilled = false;
        }
    }

    // The next route, or null at the end.
    const VoiceModRoute* Next() noexcept
    {
        if (!spilled)
        {
            if (rest == 0)
                return nullptr;
            const int32_t i = std::countr_zero(rest);
            rest &= rest - 1;
            return first + i;
        }
        while (index < count)
        {
            const VoiceModRoute* route = first + index++;
            if (before ? IsBeforeReadTarget(route->target) : IsAfterReadTarget(route->target))
                return route;
        }
        return nullptr;
    }

private:
    const VoiceModRoute* first;
    int32_t count;
    int32_t index = 0;
    uint32_t rest;
    bool spilled;
    bool before;
};

} // namespace

float RoutingGain(int32_t code) noexcept
{
    return RoutingGainOf(code);
}

float PanLeftGain(float p) noexcept
{
    p = FinitePan(p);
    return 1.0f - (ClampTwo(4.0f * p - 2.0f) + 2.0f) * 0.25f;
}

float PanRightGain(float p) noexcept
{
    p = FinitePan(p);
    return (ClampTwo(4.0f * p + 2.0f) + 2.0f) * 0.25f;
}

double GlideStep(double value, float target) noexcept
{
    return value + (static_cast<double>(target) - value) * static_cast<double>(GLIDE_COEFFICIENT) +
           DENORMAL_GUARD;
}

template <class F>
void VoiceRender(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                 Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept
{
    if (voice.sample == nullptr)
        return;
    const Sample& sample = *voice.sample;
    frames = std::min(frames, RENDER_MAX_FRAMES);
    const int32_t delay = std::max(voice.startDelay, 0);
    const int32_t n = frames - delay;
    if (n <= 0)
        return;

    VoiceRenderScratch& scratch = context.Scratch(share);
    int32_t k = std::clamp(sample.channelCount, 1, RENDER_MAX_CHANNELS);
    if (!sample.streamsFromDisk)
        samplereadrules::PrefetchReadRecords(voice, records, k, share);
    float* const* const channel = scratch.channels;
    float* const pitchBuffer = scratch.modulation[0]; // pitch factors, then gains
    float* const auxBuffer = scratch.modulation[1];   // loop start, then pan
    float* const speedBuffer = scratch.modulation[2]; // loop length, then pan-modulator scratch
    float* const workBuffer = scratch.modulation[3];

    // The output channels, from the start delay on; a null entry ends them.
    float* out[RENDER_MAX_CHANNELS];
    int32_t outputCount = 0;
    const int32_t wanted = std::clamp<int32_t>(voice.renderChannels, 0, RENDER_MAX_CHANNELS);
    while (outputCount < wanted && outputs != nullptr && outputs[outputCount] != nullptr)
    {
        out[outputCount] = outputs[outputCount] + delay;
        ++outputCount;
    }

    // The mixing kernels, asked for when a step first needs them (the
    // common mono voice's gain pass mixes without them).
    const MixKernels* mixTable = nullptr;
    const auto mix = [&mixTable]() noexcept -> const MixKernels&
    {
        if (mixTable == nullptr)
            mixTable = &MixKernelTable();
        return *mixTable;
    };
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    // The voice's modulation routes, found once for the whole render (none
    // for the preview voice or while no modulation layer is installed).
    const VoiceModRoutesInRender inRender(voice, scratch.routeSpill);
    const VoiceModRouteSpan routes =
        link != nullptr && !voice.isPreview ? inRender.routes : VoiceModRouteSpan{};
    // A modulator takes inputs from the others only where the routes say
    // so; the context is asked for them just before it renders.
    const uint64_t takesInputs = voice.modRoutes.takesInputs;
    const uint64_t fedInputs = voice.modRoutes.fedInputs;
    const bool restingInputsTaken =
        link != nullptr && link->restingScaled != nullptr && link->takeRestingInputs != nullptr;
    // Inputs at rest are taken here in scalar form, without the context's
    // render: a modulator no route feeds has none, and one whose only input
    // route is an intensity route of a controller that rests (the wheel and
    // pressure vibratos of a General MIDI voice while their controllers are
    // at 0) takes the controller's screened value, the bits the render
    // writes into every control value. Anything else goes to the context.
    // The voice's record names that one route (controllerInput), found with
    // the routes: none while they are spilled or the render has none.
    const auto takeRestingInputs = [&](int32_t index, float* work) noexcept
    {
        DspModuleBase& m = *voice.modulators[index];
        if ((fedInputs >> index & 1) == 0)
        {
            link->takeRestingInputs(m, sampleClock, nullptr, n, 0.0f, false);
            return true;
        }
        const int32_t place = voice.modRoutes.controllerInput[index];
        if (place >= routes.count)
            return false;
        const VoiceModRoute* input = routes.first + place;
        const bool upper = input->target == ModTargetId::INTENSITY_UPPER;
        float depth = 0.0f;
        if (!link->restingScaled(*voice.modulators[input->modulator], share, sampleClock, input->amount, n,
                                 upper, depth))
            return false;
        link->takeRestingInputs(m, sampleClock, work, n, depth, upper);
        return true;
    };
    const auto renderInputs = [&](int32_t index, float* work) noexcept
    {
        if ((takesInputs >> index & 1) == 0)
            return;
        if (restingInputsTaken && takeRestingInputs(index, work))
            return;
        context.ProcessVoiceModule(share, sampleClock, voice, work, n, index);
    };
    // The read-out, the meters the voice feeds and its routing table, asked
    // once (they stay the same while it renders).
    VoiceOutlets outlets;
    context.GetVoiceOutlets(voice, share, outlets);
    ModReadout* const readout = outlets.readout;
    PeakMeter* const groupMeters = outlets.groupMeters;
    PeakMeter* const effectMeters = outlets.effectMeters;
    Group* group = voice.group;

    // Modulation before the read: pitch, and the loop points on the sampler
    // path, or the grain modes' own targets (the formant of the tone
    // machine, the grain size of the time machines, the grain speed of all
    // three). The slice machine takes only per-output pitch: it has no
    // block pitch.
    PlaybackSource* const modeSource = PlaybackModeSource(voice);
    const int32_t mode = modeSource != nullptr ? modeSource->PlaybackMode() : 0;
    const bool slicePath = modeSource != nullptr && mode == SLICE_MACHINE_MODE;
    const bool grainPath = modeSource != nullptr && !slicePath;
    const int16_t grainBufferTarget = mode == TONE_MACHINE_MODE ? ModTargetId::FORMANT_SHIFT : ModTargetId::GRAIN_SIZE;
    double pitch = voice.tune;
    bool pitchArray = false;
    bool loopStartArray = false;
    bool loopLengthArray = false;
    bool grainBufferArray = false; // formant or grain size per output
    bool grainSpeedArray = false;
    bool firstPitch = true;
    // While every pitch modulator so far has rested on one factor for the
    // sub-block, their product is kept here instead of in pitchBuffer: the
    // same float products, in the same order, as the buffer would take.
    bool pitchHeld = false;
    float heldPitch = 1.0f;
    const auto releaseHeldPitch = [&]() noexcept
    {
        if (pitchHeld)
            std::fill_n(pitchBuffer, n, heldPitch);
        pitchHeld = false;
    };
    bool firstStart = true;
    bool firstLength = true;
    for (RouteWalk walk(routes, voice.modRoutes, true); const VoiceModRoute* route = walk.Next();)
    {
        const VoiceModRoute& target = *route;
        if (modeSource != nullptr && target.target != ModTargetId::PITCH &&
            (slicePath || target.target == ModTargetId::LOOP_START ||
             target.target == ModTargetId::LOOP_LENGTH))
            continue;
        DspModuleBase& m = *voice.modulators[target.modulator];
        const int32_t index = target.modulator;
        switch (target.target)
        {
        case ModTargetId::PITCH:
        {
            if (link->isBlockConstant(m))
            {
                if (!slicePath)
                    pitch *= link->blockPitchFactor(m, target.amount);
                break;
            }
            // Inputs into the buffer no other target here
            // keeps: auxBuffer may hold loop-start offsets.
            renderInputs(index, workBuffer);
            link->setAudioInput(m, channel[0]);
            float lead = 1.0f;
            float factor = 1.0f;
            int32_t leadCount = 0;
            if (link->restingPitch != nullptr && link->restingPitch(m, share, sampleClock, target.amount,
                                                                    pitchBuffer, n, lead, leadCount, factor))
            {
                if (leadCount >= n || std::bit_cast<uint32_t>(lead) == std::bit_cast<uint32_t>(factor))
                {
                    factor = lead;
                    leadCount = 0;
                }
                if (leadCount <= 0 && (firstPitch || pitchHeld))
                {
                    // A factor of 1 leaves the product as it is (as it
                    // leaves the buffer).
                    if (firstPitch)
                        heldPitch = factor;
                    else if (factor != 1.0f)
                        heldPitch *= factor;
                    pitchHeld = true;
                }
                else
                {
                    releaseHeldPitch();
                    MultiplyConstantValues(pitchBuffer, leadCount, lead, firstPitch);
                    MultiplyConstantValues(pitchBuffer + leadCount, n - leadCount, factor, firstPitch);
                }
            }
            else
            {
                releaseHeldPitch();
                link->renderPitch(m, share, sampleClock, target.amount, pitchBuffer, n, firstPitch);
            }
            firstPitch = false;
            pitchArray = true;
            break;
        }
        case ModTargetId::LOOP_START:
            renderInputs(index, workBuffer);
            link->setAudioInput(m, channel[0]);
            link->renderLinear(m, share, sampleClock, target.amount, auxBuffer, n, CONTROL_STRIDE,
                               firstStart);
            firstStart = false;
            loopStartArray = true;
            break;
        case ModTargetId::LOOP_LENGTH:
            renderInputs(index, workBuffer);
            link->setAudioInput(m, channel[0]);
            link->renderScaled(m, share, sampleClock, target.amount, speedBuffer, n, CONTROL_STRIDE,
                               firstLength, false);
            firstLength = false;
            loopLengthArray = true;
            break;
        case ModTargetId::FORMANT_SHIFT:
        case ModTargetId::GRAIN_SIZE:
        case ModTargetId::GRAIN_SPEED:
        {
            const bool speed = target.target == ModTargetId::GRAIN_SPEED;
            if (!grainPath || (!speed && target.target != grainBufferTarget))
                break;
            bool& first = speed ? firstLength : firstStart;
            float* buffer = speed ? speedBuffer : auxBuffer;
            renderInputs(index, workBuffer);
            link->setAudioInput(m, channel[0]);
            if (target.target == ModTargetId::FORMANT_SHIFT)
                link->renderPitch(m, share, sampleClock, target.amount, buffer, n, first);
            else
                link->renderLinear(m, share, sampleClock, target.amount, buffer, n, 1, first);
            first = false;
            (speed ? grainSpeedArray : grainBufferArray) = true;
            break;
        }
        default:
            break;
        }
    }

    // A held pitch goes to the memory reader as one factor it need not
    // scan; the other readers take it per output.
    bool pitchSteady = false;
    if (pitchHeld && !slicePath && !grainPath && !sample.streamsFromDisk)
    {
        pitchBuffer[0] = heldPitch;
        pitchSteady = true;
    }
    else
    {
        releaseHeldPitch();
    }

    // The sample read.
    if (slicePath)
        RenderSliceMachine<F>(context, share, voice, records, n, pitchArray);
    else if (grainPath)
        PlaybackModePrepass<F>(context, share, voice, records, n, pitchArray, grainSpeedArray, grainBufferArray,
                               static_cast<float>(pitch));
    else if (sample.streamsFromDisk)
        ReadStreamedSamples<F>(context, share, voice, records, n, pitchArray, static_cast<float>(pitch));
    else
        ReadSamples<F>(scratch, share, voice, records, n, pitchArray, loopStartArray, loopLengthArray,
                       static_cast<float>(pitch), pitchSteady);
    if (pitchArray && readout != nullptr && mode != TONE_MACHINE_MODE) // the tone machine shows its grain rate
    {
        readout->tune = pitchBuffer[0] * (group != nullptr ? group->tune : 1.0f);
        readout->tuneSet = 1;
    }

    // Insert chain up to the amplifier.
    if (!voice.isPreview)
        k = std::clamp(context.ProcessVoiceChain(share, sampleClock, voice, n, k, 1), 0, RENDER_MAX_CHANNELS);

    // Fade and volume modulation.
    float fadeLevel = voice.fade.fadeGain;
    bool gainArray = false;
    bool firstGain = true;
    if (ComputeVoiceFade(voice.fade, context.sampleRate, n, pitchBuffer))
    {
        fadeLevel = 1.0f;
        gainArray = true;
        firstGain = false;
    }
    // Pan modulation: per frame in auxBuffer, or, while every pan
    // modulator so far rests, one value (panRest) that equals every frame
    // the buffer would hold (the link's resting addends, written and added
    // as renderLinear would).
    bool panArray = false;
    bool panBuffered = false;
    bool firstPan = true;
    float panRest = 0.0f;
    const bool stereoLayout = outputCount == 2 && k <= 2;
    const bool panRamping = group != nullptr && FloatsDiffer(group->pan, group->panStart);
    // Volume modulators whose gain is one factor for the block (the link
    // says so) fold into one scalar, applied with the voice's fixed gains.
    float restingGain = 1.0f;
    bool gainFolded = false;
    // A mono voice of a group on a stereo pair whose group volume and group
    // pan rest (the common case) takes its gains, its copy and its pan, per
    // frame or not, in one pass (VoiceGainKernels.h) further down; otherwise
    // they go step by step.
    const bool oneGainPass = stereoLayout && k == 1 && group != nullptr &&
                             !GainsDiffer(group->volume, group->volumeStart) && !panRamping;
    // The gains of that pass while they are one volume modulator's mapped
    // signal (the link's renderGainSignal), which the pass maps itself:
    // written to pitchBuffer only when a later step reads them there.
    // Written out, the mapped values are the modulators' multiply body's
    // (replace: signal x scale + offset, the bits GainAt gives), eight
    // frames a step on the vector path.
    VoiceGainCurve gainSignal;
    const auto writeGainSignal = [&]() noexcept
    {
        if (gainSignal.values == nullptr)
            return;
        const VoiceGainCurve& g = gainSignal;
        if (g.mapped)
            ModulatorKernelTable().multiply(pitchBuffer, g.values, g.scale, g.offset, n, true);
        else
            std::copy_n(gainSignal.values, n, pitchBuffer);
        gainSignal = VoiceGainCurve{};
    };
    for (RouteWalk walk(routes, voice.modRoutes, false); const VoiceModRoute* route = walk.Next();)
    {
        const VoiceModRoute& target = *route;
        DspModuleBase& m = *voice.modulators[target.modulator];
        const int32_t index = target.modulator;
        if (target.target == ModTargetId::VOLUME)
        {
            // Its inputs go to the buffer no later step reads: auxBuffer
            // may already hold pan positions.
            renderInputs(index, workBuffer);
            link->setAudioInput(m, channel[0]);
            float factor = 1.0f;
            if (link->restingGain != nullptr &&
                link->restingGain(m, share, sampleClock, target.amount, n, factor))
            {
                restingGain *= factor;
                gainFolded = true;
                continue;
            }
            if (firstGain && oneGainPass && link->renderGainSignal != nullptr)
            {
                const float* signal = nullptr;
                float scale = 1.0f;
                float offset = 0.0f;
                link->renderGainSignal(m, share, sampleClock, target.amount, pitchBuffer, n, signal, scale,
                                       offset);
                if (signal != nullptr)
                    gainSignal = VoiceGainCurve::Mapped(signal, scale, offset);
            }
            else
            {
                writeGainSignal();
                link->renderGain(m, share, sampleClock, target.amount, pitchBuffer, n, firstGain);
            }
            firstGain = false;
            gainArray = true;
        }
        else if (target.target == ModTargetId::PAN && stereoLayout)
        {
            renderInputs(index, speedBuffer);
            link->setAudioInput(m, channel[0]);
            float addend = 0.0f;
            if (!panBuffered && link->restingAddend != nullptr &&
                link->restingAddend(m, share, sampleClock, target.amount, n, addend))
            {
                if (firstPan)
                    panRest = addend;
                else if (addend != 0.0f)
                    panRest = panRest + addend;
            }
            else
            {
                if (!firstPan && !panBuffered)
                    std::fill_n(auxBuffer, n, panRest);
                link->renderLinear(m, share, sampleClock, target.amount, auxBuffer, n, 1, firstPan);
                panBuffered = true;
            }
            firstPan = false;
            panArray = true;
        }
    }
    if ((gainArray || gainFolded) && readout != nullptr)
    {
        const float first =
            gainSignal.values != nullptr ? voicegainscalar::GainAt(gainSignal, 0) : pitchBuffer[0];
        readout->volume = (gainArray ? first : 1.0f) * restingGain *
                          (group != nullptr ? group->volume : 1.0f) * voice.volume;
        readout->volumeSet = 1;
    }
    if (gainFolded)
        fadeLevel *= restingGain;
    if (gainArray)
    {
        if (!oneGainPass)
            for (int32_t c = 0; c < k; ++c)
                mix().mixMultiply(channel[c], pitchBuffer, n);
    }
    if (panArray && readout != nullptr)
    {
        const float p =
            (panBuffered ? auxBuffer[0] : panRest) + (group != nullptr ? group->pan : 0.0f) + voice.pan;
        readout->pan = ClampTwo(2.0f * p) * 0.5f;
        readout->panSet = 1;
    }

    // Group volume (the preview voice: its own gain toward the preview gain).
    if (group != nullptr)
    {
        if (oneGainPass)
        {
            // Applied with the pan, below.
        }
        else if (!GainsDiffer(group->volume, group->volumeStart))
        {
            const float gain = group->volume * voice.volume * fadeLevel;
            for (int32_t c = 0; c < k; ++c)
                mix().applyGainRamp(channel[c], gain, nullptr, n);
        }
        else
        {
            const float target = group->volume;
            const double voiceGain = static_cast<double>(voice.volume) * fadeLevel;
            double end = group->volumeStart;
            for (int32_t c = 0; c < k; ++c)
            {
                double g = group->volumeStart;
                float* x = channel[c];
                for (int32_t i = 0; i < n; ++i)
                {
                    x[i] *= static_cast<float>(voiceGain * g);
                    g = GlideStep(g, target);
                }
                end = g;
            }
            context.MarkGroupVolume(share, *group, static_cast<float>(end), n);
        }
    }
    else if (voice.isPreview)
    {
        if (!GainsDiffer(context.previewGain, voice.volume))
        {
            for (int32_t c = 0; c < k; ++c)
                mix().applyGainRamp(channel[c], voice.volume, nullptr, n);
        }
        else
        {
            const float target = context.previewGain;
            double end = voice.volume;
            for (int32_t c = 0; c < k; ++c)
            {
                double g = voice.volume;
                float* x = channel[c];
                for (int32_t i = 0; i < n; ++i)
                {
                    x[i] *= static_cast<float>(g);
                    g = GlideStep(g, target);
                }
                end = g;
            }
            voice.volume = static_cast<float>(end);
        }
    }
    else
    {
        // A voice outside any group still takes its own gain and fade level.
        const float gain = voice.volume * fadeLevel;
        if (gain != 1.0f)
        {
            for (int32_t c = 0; c < k; ++c)
                mix().applyGainRamp(channel[c], gain, nullptr, n);
        }
    }

    const bool routed = voice.programIndex >= 0 && voice.groupIndex >= 0;
    const GroupOutRouting* const routing = routed ? outlets.routing : nullptr;
    const auto routingCode = [routing](int32_t source, int32_t output) noexcept
    { return routing != nullptr ? routing->Get(source, output) : 0; };
    if (stereoLayout && k >= 1)
    {
        // Stereo output: a 2 x 2 matrix of source by output channel, pan.
        float matrix[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        const bool mono = k == 1;
        if (mono && !oneGainPass)
        {
            std::memcpy(channel[1], channel[0], sizeof(float) * static_cast<size_t>(n));
            k = 2;
        }
        if (routed)
        {
            for (int32_t i = 0; i < 2; ++i)
            {
                for (int32_t j = 0; j < 2; ++j)
                {
                    const float gain = RoutingGainOf(routingCode(i, j));
                    if (gain >= 0.0f)
                        matrix[i][j] = gain;
                }
            }
        }
        if (mono)
        {
            // The two copies of a mono voice carry the left and the right pan
            // gain: copy j feeds output j with everything the routing sends
            // to output j. (A mono group's own routing sends its one channel
            // to every output; read as two sources it would give both
            // outputs the left-panned copy, and pan would not move the voice.)
            const float toLeft = matrix[0][0] + matrix[1][0];
            const float toRight = matrix[0][1] + matrix[1][1];
            matrix[0][0] = toLeft;
            matrix[1][1] = toRight;
            matrix[0][1] = matrix[1][0] = 0.0f;
        }

        // The gain pass also mixes the two sides into the outputs when the
        // chain after the amplifier leaves them as they are and the routing
        // feeds each side to its own output.
        // It also feeds the sends when the context takes over that part of
        // the chain (TakeVoiceSends); the pair itself is then written only
        // when the routing's mix or a meter reads it afterwards.
        bool dryMixed = false;
        bool chainTaken = false;
        if (oneGainPass)
        {
            const bool passes = voice.isPreview || context.VoiceChainPassesSignal(voice, 0);
            dryMixed = matrix[0][0] != 0.0f && matrix[1][1] != 0.0f && passes;
            SendFeed* const sends = scratch.sends;
            float* const sendFactors = scratch.sendFactors;
            VoiceDryMix dry{dryMixed ? out[0] : nullptr, dryMixed ? out[1] : nullptr, matrix[0][0], matrix[1][1]};
            int32_t sendCount = 0;
            chainTaken = !voice.isPreview && passes &&
                         context.TakeVoiceSends(share, sampleClock, voice, n, sends, sendFactors, sendCount);
            dry.sends = sends;
            dry.sendCount = chainTaken ? std::clamp(sendCount, 0, RENDER_MAX_SENDS) : 0;
            dry.sendFactors = sendFactors;
            const bool pairRead =
                !dryMixed || !chainTaken || groupMeters != nullptr || effectMeters != nullptr;
            float* const left = pairRead ? channel[0] : nullptr;
            float* const right = pairRead ? channel[1] : nullptr;
            const VoiceDryMix* const dryMix = dryMixed || dry.sendCount > 0 ? &dry : nullptr;
            const VoiceGainKernels& gains =
                scratch.gainKernels != nullptr ? *scratch.gainKernels : VoiceGainKernelTable();
            const VoiceGainCurve gainCurve = gainSignal.values != nullptr ? gainSignal
                                             : gainArray                  ? VoiceGainCurve(pitchBuffer)
                                                                          : VoiceGainCurve{};
            const float gain = group->volume * voice.volume * fadeLevel;
            const float p = group->pan + voice.pan;
            if (!panArray)
                gains.monoToPair(channel[0], gainCurve, gain, PanLeftGain(p), PanRightGain(p), left, right, dryMix,
                                 n);
            else if (!panBuffered ||
                     (scratch.resamplers != nullptr ? *scratch.resamplers : ResampleKernels())
                         .sameBits(auxBuffer, n))
            {
                // Pan modulation at rest: the per-frame balance gains, once.
                const float q = p + (panBuffered ? auxBuffer[0] : panRest);
                const float shifted = 1.0f + q;
                gains.monoToPair(channel[0], gainCurve, gain, 1.0f - Clamp01(q), Clamp01(shifted), left, right,
                                 dryMix, n);
            }
            else
                gains.monoToPairPanned(channel[0], gainCurve, gain, auxBuffer, p, left, right, dryMix, n);
            k = 2;
        }

        if (oneGainPass)
        {
            // Panned by the gain pass above.
        }
        else if (!panRamping && !panArray)
        {
            if (group != nullptr)
            {
                const float p = group->pan + voice.pan;
                mix().applyGainRamp(channel[0], PanLeftGain(p), nullptr, n);
                mix().applyGainRamp(channel[1], PanRightGain(p), nullptr, n);
            }
        }
        else
        {
            if (panArray && !panBuffered)
                std::fill_n(auxBuffer, n, panRest);
            float offset = group != nullptr ? group->pan : 0.0f;
            if (panRamping)
            {
                const float target = group->pan;
                double q = group->panStart;
                for (int32_t i = 0; i < n; ++i)
                {
                    const float position = static_cast<float>(q);
                    auxBuffer[i] = panArray ? auxBuffer[i] + position : position;
                    q = GlideStep(q, target);
                }
                context.MarkGroupPan(share, *group, static_cast<float>(q), n);
                offset = 0.0f;
            }
            mix().applyPanCurveGain(channel[0], auxBuffer, offset + voice.pan, false, n);
            mix().applyPanCurveGain(channel[1], auxBuffer, offset + voice.pan, true, n);
        }

        if (!voice.isPreview && !chainTaken)
            k = std::clamp(context.ProcessVoiceChain(share, sampleClock, voice, n, k, 0), 0,
                           RENDER_MAX_CHANNELS);
        // The matrix has two source rows; further channels of the chain are
        // not mixed.
        const int32_t sources = dryMixed ? 0 : std::min(k, 2);
        for (int32_t i = 0; i < sources; ++i)
        {
            for (int32_t j = 0; j < 2; ++j)
            {
                const float gain = matrix[i][j];
                if (gain == 0.0f)
                    continue;
                if (gain == 1.0f)
                    mix().mixAdd(out[j], channel[i], n);
                else
                    mix().mixAddGainRamp(out[j], channel[i], gain, nullptr, n);
            }
        }
    }
    else
    {
        // Any other layout: the group's routing table (or the up/down mix
        // without one).
        if (!voice.isPreview)
            k = std::clamp(context.ProcessVoiceChain(share, sampleClock, voice, n, k, 0), 0,
                           RENDER_MAX_CHANNELS);
        if (k >= 1 && outputCount >= 1)
        {
            if (!routed)
            {
                MixChannels(out, channel, outputCount, k, n, 1.0f);
            }
            else
            {
                const int32_t rows = k == 1 ? 2 : k;
                for (int32_t i = 0; i < rows; ++i)
                {
                    for (int32_t j = 0; j < outputCount; ++j)
                    {
                        float gain = RoutingGainOf(routingCode(i, j));
                        if (gain < 0.0f)
                            gain = i == j ? 1.0f : 0.0f; // an invalid code keeps the identity entry
                        if (gain != 0.0f)
                            mix().mixAddGainRamp(out[j], channel[i % k], gain, nullptr, n);
                    }
                }
            }
        }
    }

    // Meters of the user interface.
    if (PeakMeter* meters = groupMeters)
    {
        for (int32_t c = 0; c < k; ++c)
            meters[c].Update(channel[c], n, n, 1.0f, false);
    }
    if (PeakMeter* meters = effectMeters)
    {
        const int32_t metered = std::min(outputCount, k);
        for (int32_t c = 0; c < metered; ++c)
            meters[c].Update(channel[c], n, n, 1.0f, false);
    }

    voice.startDelay = 0;
}

void VoiceRenderFloat(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept
{
    VoiceRender<SampleFloat32>(context, share, sampleClock, outputs, voice, records, frames);
}

void VoiceRenderInt24(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept
{
    VoiceRender<SampleInt24>(context, share, sampleClock, outputs, voice, records, frames);
}

void VoiceRenderInt16(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept
{
    VoiceRender<SampleInt16>(context, share, sampleClock, outputs, voice, records, frames);
}

template void VoiceRender<SampleFloat32>(VoiceRenderContext&, int32_t, int32_t, float* const*, Voice&,
                                         const SampleChannelRecord*, int32_t) noexcept;
template void VoiceRender<SampleInt24>(VoiceRenderContext&, int32_t, int32_t, float* const*, Voice&,
                                       const SampleChannelRecord*, int32_t) noexcept;
template void VoiceRender<SampleInt16>(VoiceRenderContext&, int32_t, int32_t, float* const*, Voice&,
                                       const SampleChannelRecord*, int32_t) noexcept;
