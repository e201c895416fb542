// The voices of a sub-block: where each voice renders to, the split into two
// shares, the parallel tasks of a sub-block and the second render thread.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/base/MixKernels.h"
#include "engine/content/Settings.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/model/Output.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/render/VoiceModRouteFinder.h"
#include "engine/render/VoiceModulatorLink.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include <immintrin.h>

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
        container->bus.shares[share == 1 ? 1 : 0].MarkFrames(subBlockFrames);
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

int32_t Engine::VoiceChannels(Voice& voice, int32_t share, float** channels, int32_t& programOutputs) noexcept
{
    const int32_t set = share == 1 ? 1 : 0;
    programOutputs = -1;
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
    programOutputs = program->GetOutputChannelCount();
    return std::clamp(programOutputs, 0, n);
}

void Engine::RenderBoundVoice(Voice& voice, int32_t share, int32_t order) noexcept
{
    float* channels[MAX_BUS_CHANNELS] = {};
    int32_t programOutputs = -1;
    const int32_t count = VoiceChannels(voice, share, channels, programOutputs);
    // The voice's routes, found once for its render and the check after it.
    const VoiceModRoutesInRender routes(voice, voiceRenderer.Scratch(share).routeSpill);
    RenderVoice(share == 1 ? 1 : 0, sampleTime, channels, count, voice, subBlockFrames, order,
                programOutputs);
    // The volume envelope of VolumeEnvelopeEnded, as the routes name it,
    // has ended, or the voice is silent for good: it ends.
    const int32_t envelope = voice.modRoutes.volumeEnvelope;
    if (envelope >= 0 && voice.fade.fadeStage != VoiceFade::STAGE_FINISHED &&
        (voice.modulators[envelope]->IsFinished() || voiceRenderer.SilentUntilItsEnd(voice, share)))
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
        voice.finished = 1;
}

bool Engine::NeedsPrepass(Voice& voice) noexcept
{
    // A voice that would write a shared modulator signal of this sub-block
    // (and its group object's state) renders before the shares split.
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    if (link == nullptr || link->sharedSignalStale == nullptr)
        return false;
    // Only the modulators whose signal may be shared can have a stale one.
    FindVoiceModRoutes(voice, voiceRenderer.Scratch(0).routeSpill);
    for (uint64_t rest = voice.modRoutes.sharedSignals; rest != 0; rest &= rest - 1)
    {
        const DspModuleBase* modulator = voice.modulators[std::countr_zero(rest)];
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

// ---------------------------------------------------------------------------
// Parallel tasks.
//
// The open task set is one word: bits 32..63 the set's serial, 24..31 its
// kind, 16..23 its size, 0..15 the next unclaimed task. A claim moves the
// next task on with a compare-and-swap, so a claim always takes a task of
// the set the word holds, also for a helper that woke late.

namespace
{
// Before a thread of the hand-over sleeps on its event, it watches the
// atomics for this long: the next task set opens, and the second thread
// leaves a share, within a fraction of a millisecond, and the hand-over
// then costs neither thread a system call or a wake-up's latency.
constexpr auto HANDOVER_WATCH = std::chrono::microseconds(300);

// Watches `ready` until it answers true or the watch time has passed.
template <class Ready>
bool WatchFor(Ready&& ready) noexcept
{
    const auto until = std::chrono::steady_clock::now() + HANDOVER_WATCH;
    for (;;)
    {
        for (int32_t i = 0; i < 64; ++i)
        {
            if (ready())
                return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

constexpr bool TasksOpen(uint64_t word) noexcept
{
    return (word & 0xFFFF) < (word >> 16 & 0xFF);
}

constexpr uint32_t TASK_VOICES = 1;  // task 0: share 1 of the voices
constexpr uint32_t TASK_OUTPUTS = 2; // task k: the insert effects of output k

constexpr uint64_t TaskWord(uint64_t serial, uint32_t kind, uint32_t count, uint32_t next) noexcept
{
    return serial << 32 | uint64_t{kind & 0xFF} << 24 | uint64_t{count & 0xFF} << 16 | (next & 0xFFFF);
}
} // namespace

void Engine::OpenRenderTasks(uint32_t kind, uint32_t count) noexcept
{
    const uint64_t serial = (renderTasks.load(std::memory_order_relaxed) >> 32) + 1;
    renderTasks.store(TaskWord(serial, kind, count, 0), std::memory_order_seq_cst);
    // The second thread says it sleeps before it looks at the word a last
    // time: either it sees this set there, or this thread sees it asleep.
    if (renderHelperAsleep.load(std::memory_order_seq_cst))
        renderStartEvent.Set();
}

bool Engine::ClaimRenderTask(uint32_t& kind, uint32_t& index) noexcept
{
    uint64_t word = renderTasks.load(std::memory_order_seq_cst);
    for (;;)
    {
        const auto next = static_cast<uint32_t>(word & 0xFFFF);
        const auto count = static_cast<uint32_t>(word >> 16 & 0xFF);
        if (next >= count)
            return false;
        if (renderTasks.compare_exchange_weak(word, word + 1, std::memory_order_seq_cst))
        {
            kind = static_cast<uint32_t>(word >> 24 & 0xFF);
            index = next;
            return true;
        }
    }
}

void Engine::ClaimAndRunRenderTasks() noexcept
{
    if (renderTasksToHelper)
        return;
    uint32_t kind = 0;
    uint32_t index = 0;
    while (ClaimRenderTask(kind, index))
        RunRenderTask(kind, index, false);
}

void Engine::CloseRenderTasks() noexcept
{
    // Left to the helper, the tasks are first all claimed by it.
    while (renderTasksToHelper)
    {
        const uint64_t word = renderTasks.load(std::memory_order_seq_cst);
        if ((word & 0xFFFF) >= (word >> 16 & 0xFF))
            break;
        std::this_thread::yield();
    }
    // Every task is claimed once this thread's claims run out; a task the
    // helper claimed is done when it leaves its claim. The helper marks
    // itself busy before it reads the word, so once it is seen idle here
    // every later claim of it finds the set empty. It signals the done
    // event after leaving a claim only while this thread says it waits (a
    // signal left over from an earlier wait only makes the loop look again).
    if (WatchFor([this] { return !renderHelperBusy.load(std::memory_order_seq_cst); }))
        return;
    renderWaitsForHelper.store(true, std::memory_order_seq_cst);
    while (renderHelperBusy.load(std::memory_order_seq_cst))
        renderDoneEvent.Wait();
    renderWaitsForHelper.store(false, std::memory_order_seq_cst);
}

void Engine::RunRenderTask(uint32_t kind, uint32_t index, bool helper) noexcept
{
    if (kind == TASK_VOICES)
    {
        RenderVoiceShare(1, false);
        return;
    }
    if (kind != TASK_OUTPUTS)
        return;
    const auto o = static_cast<int32_t>(index);
    if (const Output* output = rack.GetOutput(o))
    {
        // The effects of an output work in the processing area of the thread
        // that runs them: the engine's on the rendering thread, the helper's
        // own on the helper.
        float* area = helper ? reinterpret_cast<float*>(helperProcessingArea.GetData())
                             : effectHost.GetProcessingArea();
        for (const ModuleSlot& slot : output->effectSlots)
            if (slot.IsValid())
                static_cast<ProcessingModule*>(slot.object)->SetBufferBase(area);
    }
    rack.ProcessOutputEffects(o, subBlockFrames);
}

void Engine::ProcessOutputEffectsOfBlock(int32_t count, int32_t frames) noexcept
{
    if (!renderThreadRunning || frames != subBlockFrames)
    {
        for (int32_t o = 0; o < count; ++o)
            rack.ProcessOutputEffects(o, frames);
        return;
    }
    OpenRenderTasks(TASK_OUTPUTS, static_cast<uint32_t>(count));
    ClaimAndRunRenderTasks();
    CloseRenderTasks();
}

void Engine::RenderVoices() noexcept
{
    voiceRenderer.BeginSubBlock(rack.editedProgram);
    voiceRenderer.ForgetSendInputs();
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
        OpenRenderTasks(TASK_VOICES, 1);
        RenderVoiceShare(0, false);
        ClaimAndRunRenderTasks(); // share 1, unless the helper has taken it
        CloseRenderTasks();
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
        // The next set is watched for a while; then this thread says it
        // sleeps and looks once more before it waits, so that a set opened
        // meanwhile either is seen here or sets the start event. A start
        // event left over from such a race only makes the loop look again.
        const auto woken = [this]
        {
            return TasksOpen(renderTasks.load(std::memory_order_seq_cst)) ||
                   renderThreadStop.load(std::memory_order_acquire);
        };
        if (!WatchFor(woken))
        {
            renderHelperAsleep.store(true, std::memory_order_seq_cst);
            if (!woken())
                renderStartEvent.Wait();
            renderHelperAsleep.store(false, std::memory_order_seq_cst);
        }
        if (renderThreadStop.load(std::memory_order_acquire))
        {
            renderExitEvent.Set();
            return;
        }
        renderHelperBusy.store(true, std::memory_order_seq_cst);
        uint32_t kind = 0;
        uint32_t index = 0;
        if (ClaimRenderTask(kind, index))
        {
            platform::RealtimeScope realtime;
            if (IsDenormalFlushRequested())
                EnableDenormalFlush();
            do
                RunRenderTask(kind, index, true);
            while (ClaimRenderTask(kind, index));
        }
        renderHelperBusy.store(false, std::memory_order_seq_cst);
        if (renderWaitsForHelper.load(std::memory_order_seq_cst))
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
    if (helperProcessingArea.Allocate(ProcessingModule::PROCESSING_AREA_BYTES, true) != MemoryBlock::DONE)
        return;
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
