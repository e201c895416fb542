/*
 * Renders one block of a voice whose playback source runs in one of the machine modes, writing
 * into the share's scratch channels. The source is first matched by mode and class, then taken by
 * one of two paths: slices, or the three grain modes. Each path works out one ratio and an
 * optional per-output array, picks a driver from them, and runs that driver once per channel.
 * Source state is saved before the first channel and restored before each later one, so the
 * channels stay in step. At the end the voice takes its position from the source, and outputs that
 * were not produced become zeros.
 */
#include "engine/render/PlaybackModePrepass.h"

#include "engine/base/VoiceFade.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/ToneMachineSource.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/SampleReadRules.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// These must equal the values PlaybackMode() returns. A value without a constant here, such as 3,
// gets no source from PlaybackModeSource, and both render paths then return without touching the
// voice.
constexpr int32_t TONE_MACHINE = 1;
constexpr int32_t TIME_MACHINE = 2;
constexpr int32_t SLICE_MACHINE = 4;
constexpr int32_t TIME_MACHINE2 = 5;

// Static storage, because CurrentLoop returns a reference that its callers hold for the whole
// block.
const ZoneLoop NO_LOOP_RECORD{};

const ZoneLoop& CurrentLoop(const Voice& voice) noexcept
{
    // An index equal to NO_LOOP passes this test and is looked up, so the table behind voice.loops
    // must hold a record at that index too.
    if (voice.loops == nullptr || voice.loopIndex < 0 || voice.loopIndex > Voice::NO_LOOP)
        return NO_LOOP_RECORD;
    return voice.loops[voice.loopIndex];
}

// The kinds differ in what Run hands over: UNITY gets neither ratio nor array, CONSTANT gets the
// ratio, MODULATED gets both.
enum class Driver
{
    UNITY,
    CONSTANT,
    MODULATED,
};

Driver ChooseDriver(const float* array, float ratio) noexcept
{
    // An array wins even when the ratio is 1, since its factors can still move the pitch. Without
    // one, a ratio within UNITY_TOLERANCE of 1 counts as exactly 1 and is not passed on.
    return array != nullptr                                                 ? Driver::MODULATED
           : std::fabs(ratio - 1.0f) > samplereadrules::UNITY_TOLERANCE ? Driver::CONSTANT
                                                                          : Driver::UNITY;
}

// Calls the driver of one kind on a source of class S (its three drivers
// under the names the class gives them).
template <class F, class S, class Unity, class Constant, class Modulated>
void Run(S& s, Driver driver, Unity unity, Constant constant, Modulated modulated, int32_t share,
         const SampleChannelRecord& record, float* out, const float* array, float ratio,
         int32_t& remaining) noexcept
{
    if (driver == Driver::MODULATED)
        (s.*modulated)(share, record, out, array, ratio, remaining);
    else if (driver == Driver::CONSTANT)
        (s.*constant)(share, record, out, ratio, remaining);
    else
        (s.*unity)(share, record, out, remaining);
}

// The static casts rely on the caller having got source from GrainModeSource, where a dynamic_cast
// has already matched class and mode. That also makes the default case TIME_MACHINE2: slice
// sources and unknown modes never get this far.
template <class F>
void RunDriver(VoiceSource& source, int32_t mode, Driver driver, int32_t share, const SampleChannelRecord& record,
               float* out, const float* array, float ratio, int32_t& remaining) noexcept
{
    switch (mode)
    {
    case TONE_MACHINE:
        Run<F>(static_cast<ToneMachineSource&>(source), driver, &ToneMachineSource::RenderToneMachineUnity<F>,
               &ToneMachineSource::RenderToneMachineConstant<F>, &ToneMachineSource::RenderToneMachineModulated<F>,
               share, record, out, array, ratio, remaining);
        break;
    case TIME_MACHINE:
        Run<F>(static_cast<TimeMachineProcessor&>(source), driver,
               &TimeMachineProcessor::RenderTimeMachineUnity<F>, &TimeMachineProcessor::RenderTimeMachineConstant<F>,
               &TimeMachineProcessor::RenderTimeMachineModulated<F>, share, record, out, array, ratio, remaining);
        break;
    default:
        Run<F>(static_cast<TimeMachine2Source&>(source), driver, &TimeMachine2Source::RenderTimeMachine2Unity<F>,
               &TimeMachine2Source::RenderTimeMachine2Constant<F>,
               &TimeMachine2Source::RenderTimeMachine2Modulated<F>, share, record, out, array, ratio, remaining);
        break;
    }
}

// Zeros the last `remaining` of renderCount outputs of every channel.
void ZeroTails(VoiceRenderScratch& scratch, int32_t channels, int32_t renderCount, int32_t remaining) noexcept
{
    // Drivers count remaining down from renderCount, so the gap lies at the end: with renderCount
    // 64 and remaining 10, elements 54 to 63 are cleared. One count serves all channels because
    // they replay the same state.
    if (remaining <= 0)
        return;
    for (int32_t c = 0; c < channels; ++c)
        std::memset(scratch.channels[c] + (renderCount - remaining), 0, sizeof(float) * static_cast<size_t>(remaining));
}

int32_t ChannelsOf(const Sample& sample, const SampleChannelRecord* records) noexcept
{
    // Null records give no channels, so the render loops are skipped. The upper clamp keeps the
    // channel index inside the scratch's channel table.
    return records != nullptr ? std::clamp(sample.channelCount, 0, RENDER_MAX_CHANNELS) : 0;
}
} // namespace

PlaybackSource* PlaybackModeSource(const Voice& voice) noexcept
{
    PlaybackSource* source = voice.playbackSource;
    // A null result means the voice is not played by a machine mode; previews and voices with
    // dontUseMachineMode set are turned away even when they own a source.
    if (source == nullptr || voice.isPreview || voice.dontUseMachineMode || !source->HasBuffer())
        return nullptr;
    // The class is checked as well as the mode, so that an identity and an
    // object that disagree never meet a driver of another class.
    switch (source->PlaybackMode())
    {
    case TONE_MACHINE:
        return dynamic_cast<ToneMachineSource*>(source);
    case TIME_MACHINE:
        return dynamic_cast<TimeMachineProcessor*>(source);
    case SLICE_MACHINE:
        return dynamic_cast<SliceMachineSource*>(source);
    case TIME_MACHINE2:
        return dynamic_cast<TimeMachine2Source*>(source);
    default:
        return nullptr;
    }
}

VoiceSource* GrainModeSource(const Voice& voice) noexcept
{
    PlaybackSource* source = PlaybackModeSource(voice);
    return source != nullptr && source->PlaybackMode() != SLICE_MACHINE ? static_cast<VoiceSource*>(source)
                                                                        : nullptr;
}

SliceMachineSource* SliceModeSource(const Voice& voice) noexcept
{
    PlaybackSource* source = PlaybackModeSource(voice);
    return source != nullptr && source->PlaybackMode() == SLICE_MACHINE ? static_cast<SliceMachineSource*>(source)
                                                                        : nullptr;
}

// Sets the source up for the block first, since the drivers take only ratio, array and output as
// arguments; loop region, sample end, speed, grain size and pitch arrays reach them through the
// source's fields.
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
    const int32_t channels = ChannelsOf(sample, records);
    // Keeps the count within the scratch buffers; a negative count becomes 0.
    renderCount = std::clamp(renderCount, 0, RENDER_MAX_FRAMES);
    ModReadout* readout = context.GetModReadout(voice, share);

    // The block's loop region and playable end.
    const ZoneLoop& loop = CurrentLoop(voice);
    // The sum is taken in 64 bits so that it cannot overflow. A voice that starts behind its loop
    // plays without it: with loopStart 1000, loopLength 500 and startPosition 2000, the end 1500
    // lies before the start and both loop fields become -1.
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
            // Frames to milliseconds: 2400 frames at 48000 Hz give 50 ms. The test for a positive
            // sampleRate guards this division.
            readout->grainLength =
                static_cast<float>(machine.cachedGrainLength) * (1000.0f / context.sampleRate);
            readout->grainLengthSet = 1;
        }
    }

    // The drivers' ratio and per-output array.
    float ratio = 1.0f;
    const float* array = nullptr;
    if (mode == TONE_MACHINE)
    {
        // In this mode pitch sets the distance between grains, while the drivers' ratio and array
        // carry the formant. Pitch modulation therefore goes in through tone.pitchArray instead of
        // the driver's array argument.
        auto& tone = static_cast<ToneMachineSource&>(*source);
        const float tuning = samplereadrules::VoiceTuningRatio(
            voice, static_cast<long double>(pitch) * sample.rateRatio, loop);
        voice.playbackRate = tuning;
        // Frames per grain period: at 48000 Hz, a toneFrequency of 100 and a tuning of 1 give 480
        // frames, a tuning of 2 gives 240. MIN_GRAIN_PERIOD bounds the result from below.
        const double period = static_cast<double>(context.sampleRate) /
                              (static_cast<double>(tuning) * static_cast<double>(voice.toneFrequency));
        tone.grainPeriod = std::max(TruncateFrames(period), ToneMachineSource::MIN_GRAIN_PERIOD);
        ratio = samplereadrules::SanitiseStep(tone.formantShift * PlaybackPow2(tone.formantOffset));
        array = modeParamAModulated ? scratch.modulation[1] : nullptr;
        tone.pitchArray = pitchModulated ? scratch.modulation[0] : nullptr;
        if (readout != nullptr && pitchModulated)
        {
            // The period formula solved for tuning: a spacing of 240 frames at 48000 Hz and a
            // toneFrequency of 100 reads 2. It uses the spacing held before this block's drivers
            // run.
            readout->tune = context.sampleRate / (tone.grainSpacing * voice.toneFrequency);
            readout->tuneSet = 1;
        }
        if (readout != nullptr && array != nullptr)
        {
            // The readout shows the value at the block's first output only.
            readout->formant = ratio * array[0];
            readout->formantSet = 1;
        }
    }
    else
    {
        // Both time machine modes hand the voice's pitch straight to the drivers, as ratio and as
        // array.
        ratio = samplereadrules::VoicePitchRatio(voice, pitch, loop);
        voice.playbackRate = ratio;
        array = pitchModulated ? scratch.modulation[0] : nullptr;
    }
    const Driver driver = ChooseDriver(array, ratio);

    // Every channel from the state the block started with.
    int32_t remaining = renderCount;
    for (int32_t c = 0; c < channels; ++c)
    {
        // CommitBlock has to come before the first driver call, because that call moves the source
        // on and RestoreBlock takes it back for the next channel.
        if (c == 0)
            source->CommitBlock();
        else
            source->RestoreBlock();
        // Reset for each channel, as the driver counts it down. The last channel's value is what
        // ZeroTails uses.
        remaining = renderCount;
        // An ended source runs no driver and leaves remaining at renderCount, so the whole block
        // is zeroed.
        if (source->ended)
        {
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
            continue;
        }
        RunDriver<F>(*source, mode, driver, share, records[c], scratch.channels[c], array, ratio, remaining);
    }

    // Loop passes, once per block.
    if (source->wrapped && voice.loopRepeatsLeft > 0 && --voice.loopRepeatsLeft < 1)
    {
        // voice.position is refreshed from the source only further down, so it must not be moved
        // above this line without changing the recorded exit position.
        voice.loopExitPosition = voice.position;
        voice.AdvanceLoop();
    }
    // Needs all channels rendered, so it runs once after the loop. ZeroTails follows and clears
    // the unproduced tail whatever was written there.
    if (mode == TONE_MACHINE)
        static_cast<ToneMachineSource&>(*source).ProcessEmbeddedModule(share, renderCount, channels,
                                                                       scratch.channels);

    voice.position = TruncateFrames(source->GetPosition());
    ZeroTails(scratch, channels, renderCount, remaining);
}

// Follows the same scheme as PlaybackModePrepass, but sets no loop region or sample end and counts
// no loop passes.
template <class F>
void RenderSliceMachine(VoiceRenderContext& context, int32_t share, Voice& voice,
                        const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated) noexcept
{
    SliceMachineSource* source = SliceModeSource(voice);
    if (source == nullptr || voice.sample == nullptr)
        return;
    VoiceRenderScratch& scratch = context.Scratch(share);
    const int32_t channels = ChannelsOf(*voice.sample, records);
    renderCount = std::clamp(renderCount, 0, RENDER_MAX_FRAMES);

    // Starts from the voice's keyTrackRatio, as this path is given no block pitch ratio.
    const float ratio =
        samplereadrules::VoiceTuningRatio(voice, static_cast<long double>(voice.keyTrackRatio), CurrentLoop(voice));
    voice.playbackRate = ratio;
    const float* pitchArray = pitchModulated ? scratch.modulation[0] : nullptr;
    const Driver driver = ChooseDriver(pitchArray, ratio);

    // The argument tells the source whether a RestoreState will follow; a mono sample never
    // restores.
    if (channels > 0)
        source->SaveState(channels > 1);
    int32_t remaining = renderCount;
    for (int32_t c = 0; c < channels; ++c)
    {
        if (c > 0)
            source->RestoreState();
        remaining = renderCount;
        // A finished source leaves remaining at renderCount, which turns the block into silence
        // through ZeroTails.
        if (source->state.finished)
        {
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
            continue;
        }
        Run<F>(*source, driver, &SliceMachineSource::RenderSliceMachineUnity<F>,
               &SliceMachineSource::RenderSliceMachineConstant<F>, &SliceMachineSource::RenderSliceMachineModulated<F>,
               share, records[c], scratch.channels[c], pitchArray, ratio, remaining);
    }

    voice.position = TruncateFrames(source->GetPosition());
    ZeroTails(scratch, channels, renderCount, remaining);
}

// The template bodies are visible only in this source file, so a further storage format needs its
// own line here.
QUAVERLY_PLAYBACK_MODE_PATHS(, SampleInt16)
QUAVERLY_PLAYBACK_MODE_PATHS(, SampleInt24)
QUAVERLY_PLAYBACK_MODE_PATHS(, SampleFloat32)
