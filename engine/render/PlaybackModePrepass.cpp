#include "engine/render/PlaybackModePrepass.h"

#include "engine/base/VoiceFade.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/SampleReadRules.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t TIME_MACHINE = 2;
constexpr int32_t TIME_MACHINE2 = 5;

const ZoneLoop NO_LOOP_RECORD{};

const ZoneLoop& CurrentLoop(const Voice& voice) noexcept
{
    if (voice.loops == nullptr || voice.loopIndex < 0 || voice.loopIndex > Voice::NO_LOOP)
        return NO_LOOP_RECORD;
    return voice.loops[voice.loopIndex];
}

enum class Driver
{
    UNITY,
    CONSTANT,
    MODULATED,
};

template <class F>
void RunDriver(VoiceSource& source, int32_t mode, Driver driver, int32_t share,
               const SampleChannelRecord& record, float* out, const float* pitch, float ratio,
               int32_t& remaining) noexcept
{
    if (mode == TIME_MACHINE)
    {
        auto& s = static_cast<TimeMachineProcessor&>(source);
        if (driver == Driver::MODULATED)
            s.RenderTimeMachineModulated<F>(share, record, out, pitch, ratio, remaining);
        else if (driver == Driver::CONSTANT)
            s.RenderTimeMachineConstant<F>(share, record, out, ratio, remaining);
        else
            s.RenderTimeMachineUnity<F>(share, record, out, remaining);
        return;
    }
    auto& s = static_cast<TimeMachine2Source&>(source);
    if (driver == Driver::MODULATED)
        s.RenderTimeMachine2Modulated<F>(share, record, out, pitch, ratio, remaining);
    else if (driver == Driver::CONSTANT)
        s.RenderTimeMachine2Constant<F>(share, record, out, ratio, remaining);
    else
        s.RenderTimeMachine2Unity<F>(share, record, out, remaining);
}
} // namespace

VoiceSource* GrainModeSource(const Voice& voice) noexcept
{
    PlaybackSource* source = voice.playbackSource;
    if (source == nullptr || voice.isPreview || voice.dontUseMachineMode || !source->HasBuffer())
        return nullptr;
    const int32_t mode = source->PlaybackMode();
    if (mode != TIME_MACHINE && mode != TIME_MACHINE2)
        return nullptr;
    return static_cast<VoiceSource*>(source);
}

template <class F>
void PlaybackModePrepass(VoiceRenderContext& context, int32_t share, Voice& voice,
                         const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                         bool modeParamBModulated, bool modeParamAModulated, float pitch) noexcept
{
    VoiceSource* source = GrainModeSource(voice);
    if (source == nullptr || voice.sample == nullptr)
        return;
    const Sample& sample = *voice.sample;
    VoiceRenderScratch& scratch = context.Scratch(share);
    const int32_t mode = source->PlaybackMode();
    const int32_t channels = records != nullptr ? std::clamp(sample.channelCount, 0, RENDER_MAX_CHANNELS) : 0;
    renderCount = std::clamp(renderCount, 0, RENDER_MAX_FRAMES);
    ModReadout* readout = context.GetModReadout(voice, share);

    // The block's loop region and playable end.
    const ZoneLoop& loop = CurrentLoop(voice);
    const bool looping = static_cast<int64_t>(voice.loopStart) + voice.loopLength >= voice.startPosition &&
                         loop.mode >= static_cast<uint8_t>(LoopMode::UNTIL_END);
    source->loopStart = looping ? loop.loopStart : -1;
    source->loopEnd =
        looping ? samplereadrules::ClampToInt(static_cast<int64_t>(loop.loopStart) + loop.loopLength) : -1;
    source->sampleEnd =
        samplereadrules::ClampToInt(static_cast<int64_t>(sample.frameCount) + voice.endOffset);

    // Modulation arrays of the block.
    source->speedArray = modeParamBModulated ? scratch.modulation[2] : nullptr;
    if (modeParamBModulated && readout != nullptr)
    {
        readout->speed = static_cast<float>(source->GetSpeedFactor());
        readout->speedSet = 1;
    }
    if (mode == TIME_MACHINE)
    {
        auto& machine = static_cast<TimeMachineProcessor&>(*source);
        machine.grainSizeArray = modeParamAModulated ? scratch.modulation[1] : nullptr;
        if (modeParamAModulated && readout != nullptr && context.sampleRate > 0.0f)
        {
            readout->grainLength =
                static_cast<float>(machine.cachedGrainLength) * (1000.0f / context.sampleRate);
            readout->grainLengthSet = 1;
        }
    }

    const float ratio = samplereadrules::VoicePitchRatio(voice, pitch, loop);
    voice.playbackRate = ratio;
    const float* pitchArray = pitchModulated ? scratch.modulation[0] : nullptr;
    const Driver driver = pitchArray != nullptr                                        ? Driver::MODULATED
                          : std::fabs(ratio - 1.0f) > samplereadrules::UNITY_TOLERANCE ? Driver::CONSTANT
                                                                                       : Driver::UNITY;

    // Every channel from the state the block started with.
    int32_t remaining = renderCount;
    for (int32_t c = 0; c < channels; ++c)
    {
        if (c == 0)
            source->CommitBlock();
        else
            source->RestoreBlock();
        remaining = renderCount;
        if (source->ended)
        {
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
            continue;
        }
        RunDriver<F>(*source, mode, driver, share, records[c], scratch.channels[c], pitchArray, ratio,
                     remaining);
    }

    // Loop passes, once per block.
    if (source->wrapped && voice.loopRepeatsLeft > 0 && --voice.loopRepeatsLeft < 1)
    {
        voice.loopExitPosition = voice.position;
        voice.AdvanceLoop();
    }

    voice.position = TruncateFrames(source->GetPosition());
    if (remaining > 0)
    {
        for (int32_t c = 0; c < channels; ++c)
            std::memset(scratch.channels[c] + (renderCount - remaining), 0,
                        sizeof(float) * static_cast<size_t>(remaining));
    }
}

template void PlaybackModePrepass<SampleFloat32>(VoiceRenderContext&, int32_t, Voice&,
                                                 const SampleChannelRecord*, int32_t, bool, bool, bool,
                                                 float) noexcept;
