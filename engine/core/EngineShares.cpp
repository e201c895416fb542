// The voices of a sub-block: where each voice renders to, the split into two
// shares and the second render thread.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/base/MixKernels.h"
#include "engine/content/Settings.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/render/VoiceModulatorLink.h"

#include <algorithm>
#include <cstring>

namespace
{
// Voices at positions 0, 2, 4, ... of the active list form share 0, those at
// 1, 3, 5, ... share 1; share -1 takes every voice.
bool InShare(int32_t position, int32_t share) noexcept
{
    return share < 0 || (position & 1) == share;
}

constexpr int32_t SPLIT_VOICE_COUNT = 3; // voices from which the shares split
} // namespace

int32_t RenderShareJob::Run()
{
    engine.RenderWorkerLoop();
    return 0;
}

// ---------------------------------------------------------------------------
// Targets.

void Engine::BindVoiceTarget(Voice& voice, int32_t share) noexcept
{
    if (voice.outputIndex >= 0)
    {
        rack.MarkOutputActive(voice.outputIndex);
        if (share == 1 && voice.outputIndex < OUTPUT_COUNT)
            shareOutputWritten[voice.outputIndex] = 1;
        return;
    }
    if (voice.programIndex < 0)
        return;
    Program* program = voice.program;
    Container* container = rack.GetContainer(SlotOfProgram(voice.programIndex));
    if (program == nullptr || container == nullptr)
        return;
    container->bus.idle = 0;
    if (!container->UsesProgramBus(*program))
    {
        container->bus.written = 1;
        if (voice.inProgramBus)
        {
            voice.inProgramBus = 0;
            if (program->bus.voiceCount > 0)
                --program->bus.voiceCount;
        }
        return;
    }
    program->bus.activeFrames = program->bus.DelayLength() + 1;
    // Every sub-block a voice plays into the bus counts as written, so that
    // the program's effects and the share merge see it.
    program->bus.written = 1;
    if (!voice.inProgramBus)
    {
        voice.inProgramBus = 1;
        ++program->bus.voiceCount;
    }
}

void Engine::BindShareTargets(int32_t share) noexcept
{
    int32_t position = 0;
    for (Voice* v = voices.first; v != nullptr; v = v->next, ++position)
        if (InShare(position, share) && !v->finished && !v->prepassRendered)
            BindVoiceTarget(*v, share);
}

int32_t Engine::VoiceChannels(Voice& voice, int32_t share, float** channels) noexcept
{
    const int32_t set = share == 1 ? 1 : 0;
    if (voice.outputIndex >= 0)
    {
        const int32_t count = rack.GetOutputChannelBuffers(voice.outputIndex, channels);
        if (set == 1)
        {
            // Share 1 plays into its own copy of the output, added after the split.
            const Output* output = rack.GetOutput(voice.outputIndex);
            for (int32_t k = 0; k < count; ++k)
                channels[k] = shareOutputs.Channel(output->firstChannel + k);
            if (count > 0 && channels[0] == nullptr)
                return 0;
        }
        return count;
    }
    if (voice.programIndex < 0)
        return 0;
    Program* program = voice.program;
    Container* container = rack.GetContainer(SlotOfProgram(voice.programIndex));
    if (program == nullptr || container == nullptr)
        return 0;
    const ChannelBus& bus = voice.inProgramBus ? program->bus.shares[set] : container->bus.shares[set];
    const int32_t n = bus.ChannelCount();
    for (int32_t c = 0; c < n; ++c)
        channels[c] = bus.Channel(c);
    // The voice plays the program's channels (a surround panner may decide
    // them), never more than the bus holds.
    return std::clamp(program->GetOutputChannelCount(), 0, n);
}

void Engine::RenderBoundVoice(Voice& voice, int32_t share, int32_t order) noexcept
{
    float* channels[MAX_BUS_CHANNELS] = {};
    const int32_t count = VoiceChannels(voice, share, channels);
    RenderVoice(share == 1 ? 1 : 0, sampleTime, channels, count, voice, subBlockFrames, order);
    if (VolumeEnvelopeEnded(voice))
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
        voice.finished = 1;
}

bool Engine::NeedsPrepass(const Voice& voice) const noexcept
{
    // A voice that would write a shared modulator signal of this sub-block
    // (and its group object's state) renders before the shares split.
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    if (link == nullptr || link->sharedSignalStale == nullptr)
        return false;
    const int32_t count = std::min<int32_t>(voice.modulatorCount, Voice::MAX_MODULATORS);
    for (int32_t m = 0; m < count; ++m)
    {
        const DspModuleBase* modulator = voice.modulators[m];
        if (modulator != nullptr && link->sharedSignalStale(*modulator, sampleTime))
            return true;
    }
    return false;
}

bool Engine::VolumeEnvelopeEnded(const Voice& voice) const noexcept
{
    const DspModuleBase* envelope = FindVolumeEnvelope(voice);
    return envelope != nullptr && envelope->IsFinished();
}

// ---------------------------------------------------------------------------
// Shares.

void Engine::RenderVoiceShare(int32_t share, bool prepass) noexcept
{
    int32_t position = 0;
    for (Voice* v = voices.first; v != nullptr; v = v->next, ++position)
    {
        // The position decides first: a share reads nothing of the other
        // share's voices.
        if (!InShare(position, share) || v->finished)
            continue;
        if (prepass)
        {
            v->prepassRendered = 0;
            if (!NeedsPrepass(*v))
                continue;
            BindVoiceTarget(*v, 0);
            RenderBoundVoice(*v, 0, position);
            v->prepassRendered = 1;
        }
        else if (share >= 0)
        {
            if (!v->prepassRendered)
                RenderBoundVoice(*v, share, position);
        }
        else
        {
            BindVoiceTarget(*v, 0);
            RenderBoundVoice(*v, 0, position);
        }
    }
}

void Engine::MergeShareOutputs(int32_t frames) noexcept
{
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        if (shareOutputWritten[o] == 0)
            continue;
        shareOutputWritten[o] = 0;
        const Output* output = rack.GetOutput(o);
        float* channels[MAX_BUS_CHANNELS] = {};
        const int32_t count = rack.GetOutputChannelBuffers(o, channels);
        for (int32_t k = 0; k < count; ++k)
        {
            float* copy = shareOutputs.Channel(output->firstChannel + k);
            if (copy == nullptr)
                continue;
            MixAdd(channels[k], copy, frames);
            std::memset(copy, 0, sizeof(float) * static_cast<size_t>(frames));
        }
    }
}

void Engine::RenderVoices() noexcept
{
    voiceRenderer.BeginSubBlock();
    if (!multiProcessor)
    {
        RenderVoiceShare(-1, false);
        voiceRenderer.CommitReadouts();
        return;
    }
    // Voices whose shared modulators are not computed yet go first, here;
    // then every target of both shares is bound on this thread, so that the
    // two shares write nothing in common.
    RenderVoiceShare(-1, true);
    BindShareTargets(0);
    BindShareTargets(1);
    PrepareShareMeters();
    if (renderThreadRunning && voices.count >= SPLIT_VOICE_COUNT)
    {
        renderStartEvent.Set();
        RenderVoiceShare(0, false);
        renderDoneEvent.Wait();
    }
    else
    {
        RenderVoiceShare(0, false);
        RenderVoiceShare(1, false);
    }
    MergeShareMeters();
    MergeShareOutputs(subBlockFrames);
    voiceRenderer.CommitReadouts();
}

void Engine::RenderWorkerLoop() noexcept
{
    for (;;)
    {
        renderStartEvent.Wait();
        if (renderThreadStop.load(std::memory_order_acquire))
        {
            renderExitEvent.Set();
            return;
        }
        {
            platform::RealtimeScope realtime;
            if (IsDenormalFlushRequested())
                EnableDenormalFlush();
            RenderVoiceShare(1, false);
        }
        renderDoneEvent.Set();
    }
}

// ---------------------------------------------------------------------------
// The second render thread's life.

void Engine::StartRenderThread()
{
    if (!multiProcessor)
        return;
    if (!shareOutputs.Allocate(OUTPUT_CHANNEL_TOTAL))
    {
        multiProcessor = false; // every voice renders into the share-0 buffers
        return;
    }
    if (!Settings::Values().multiProcessorActive)
        return; // one processor: the rendering thread renders both shares
    renderThreadRunning = renderStartEvent.Create(false) && renderDoneEvent.Create(false) &&
                          renderExitEvent.Create(false) && renderJob.StartThread(0);
}

void Engine::StopRenderThread() noexcept
{
    if (!renderThreadRunning)
        return;
    renderThreadRunning = false;
    renderThreadStop.store(true, std::memory_order_release);
    renderStartEvent.Set();
    renderExitEvent.WaitTimeout(RENDER_THREAD_EXIT_MS);
    // Told to stop, the thread only has to return; it is joined all the same,
    // so that it never meets the engine's members after they are gone.
    renderJob.JoinThread();
}
