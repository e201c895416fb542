#include "engine/core/Engine.h"

#include "engine/core/DefaultInstrument.h"
#include "engine/core/ProgramScriptHost.h"

#include "ab/src/ProcessorProxy.h"
#include "engine/base/MemoryPool.h"
#include "engine/content/Settings.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace
{
std::atomic<bool> denormalFlushRequested{false};

bool CreateLock(GP_CriticalSection& lock)
{
    if (!lock.Create())
        throw std::bad_alloc();
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction.

Engine::Engine() : outputRouting(rack.physOutMapping), scriptHost(&ProgramScriptHost::Shared())
{
    // The locks come first: the rack calls back into the engine (its lock)
    // while it is bound below.
    CreateLock(changeLock);
    CreateLock(eventLock);
    CreateLock(engineLock);
    CreateLock(workerLock);
    if (!suspendEstablishedEvent.Create(true))
        throw std::bad_alloc();
    suspendEstablishedEvent.Set();
    for (GP_Event& established : slotSuspendEstablished)
    {
        if (!established.Create(true))
            throw std::bad_alloc();
        established.Set();
    }
    // Before anything allocates a bus: whether buses come in two shares.
    multiProcessor = Settings::Values().multiProcessorSupport;
    StartRenderThread();

    OpenStreamingClient();
    AllocateStreamingMemory(false);
    moduleSerial = 0;
    savingToMemory = 0;
    voiceCount = 16;
    outputConfigName = DEFAULT_OUTPUT_CONFIG;
    Engine::AllocateVoices();

    resumeRecords.Resize(RESUME_CAPACITY);
    noteEvents.Resize(NOTE_CAPACITY);
    releaseRecords.Resize(RELEASE_CAPACITY);
    controllerRecords.Resize(CONTROLLER_CAPACITY);
    uiControlRecords.Resize(UI_CONTROL_CAPACITY);
    midiEvents.Resize(MIDI_CAPACITY);
    schedule.Resize(SCHEDULE_CAPACITY);

    if (!fadeDoneEvent.IsCreated())
        fadeDoneEvent.Create(true);
    fadeDoneEvent.Set();
    AllocateModuleScratch();
    // Effect modules come from the process-wide object pool; a process
    // without one (a model built without the module start) uses the
    // engine's own, for the engine's whole life.
    ownEffectPool.SetShared(true);
    effectPool = objectMemoryPool != nullptr ? objectMemoryPool : &ownEffectPool;

    rack.SetEngine(this, this);
    rack.InitEngineLinks(moduleScratchRegions[3]);
    ClearControllerValues();
    std::fill(std::begin(midiOutputPorts), std::end(midiOutputPorts), -1);

    const int32_t previewVolume = Settings::Values().previewVolume;
    previewGain = static_cast<float>(std::exp2(-static_cast<double>(previewVolume) / 600.0));
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (Container* container = rack.GetContainer(slot))
            container->ClearAutomationMaps();
    ResetOutputsToDefault();
    StreamingWorker::RegisterClient(&streamClient);
}

Engine::~Engine()
{
    EngineParamQueue::WaitForEngine(*this);
    if (uiService != nullptr)
        uiService->SetProcessor(nullptr);
    Suspend(true);
    StopRenderThread();
    StreamingWorker::UnregisterClient(&streamClient);
    CloseStreamingClient();
    rack.ReleaseEngineResources();
    fadeDoneEvent.Close();
    voices.ReleaseAll();
    if (moduleMemoryPool != nullptr)
    {
        moduleMemoryPool->Release();
        moduleMemoryPool.reset();
    }
    pathSubstitutions.clear();
    // The locks go last: nothing below reaches the engine any more (the rack
    // was unbound by ReleaseEngineResources' services and its destructor
    // asks the engine for nothing).
    rack.SetEngine(nullptr, nullptr);
    changeLock.Destroy();
    eventLock.Destroy();
    engineLock.Destroy();
    workerLock.Destroy();
}

// ---------------------------------------------------------------------------
// Host and user-interface links.

void Engine::SetHost(ProcessorProxy* processor)
{
    hostProcessor = processor;
}

void Engine::AttachUiService(EngineEditorWindow* service)
{
    if (service == nullptr)
        return;
    service->AttachEngine(this);
    uiService = service;
    service->ShowMainForm();
    service->SetProcessor(hostProcessor);
}

void Engine::DetachUiService(bool closeWindow)
{
    EngineEditorWindow* service = uiService;
    if (service == nullptr)
        return;
    if (closeWindow)
        service->CloseWindow();
    uiService = nullptr;
    // A detached service must neither reach the host nor, when it goes,
    // silence it.
    service->SetProcessor(nullptr);
}

void Engine::RequestRefresh()
{
    if (uiService != nullptr)
        uiService->OnEngineRefresh();
    else
        refreshPending = true;
}

void Engine::NotifyHostParameter(int32_t index, float value)
{
    if (hostProcessor != nullptr)
        hostProcessor->OnParameterChanged(index, value, 0);
}

int32_t Engine::GetCpuLoadPercent() const noexcept
{
    return hostProcessor != nullptr ? hostProcessor->GetCpuLoad() : 0;
}

void Engine::SetScriptHost(EngineScriptHost* host) noexcept
{
    scriptHost = host != nullptr ? host : &ProgramScriptHost::Shared();
}

void Engine::ClearControllerValues() noexcept
{
    std::memset(ccValue, 0, sizeof(ccValue));
}

int32_t Engine::GetOutputRecordChannels(int32_t record) const noexcept
{
    const Output* output = rack.GetOutput(record);
    return output != nullptr && output->IsUsed() ? output->channelCount : 0;
}

const char* Engine::GetOutputRecordName(int32_t record) const noexcept
{
    const Output* output = rack.GetOutput(record);
    return output != nullptr ? output->name.CStr() : "";
}

// ---------------------------------------------------------------------------
// Model services.

void Engine::ReallocateModuleMemory()
{
    // The pool holds copies for the voices that can sound at once under the
    // engine-wide limit, and at least for the voices holding copies now (a
    // lowered limit ends no voice).
    int32_t holding = 0;
    {
        GP_Lock lock(engineLock);
        for (const Voice* v = voices.first; v != nullptr; v = v->next)
            holding += v->moduleMemory != nullptr ? 1 : 0;
    }
    const int32_t room = std::max(rack.GetModulePoolVoices(voiceCount), holding);
    std::unique_ptr<MemoryPool> fresh = rack.BuildModuleMemoryPool(room, moduleMemoryPool.get());
    if (fresh == nullptr)
        return;
    // Under the engine lock every voice's copies move into the new pool with
    // their running state: each block is copied whole and the voice's
    // pointers follow it. A panner copy's delay memory belongs to the old
    // pool, so it is freed there and the copy takes new memory from the new
    // one. A voice whose block finds no room (voices started while the pool
    // was made) ends now: it would play on without its envelopes and inserts.
    GP_Lock lock(engineLock);
    for (Voice* v = voices.first; v != nullptr;)
    {
        Voice* following = v->next;
        if (!MoveVoiceModules(*v, *fresh))
        {
            FreeVoice(*v);
            if (!v->free)
                v->FadeOut(0, 0.0f, true);
        }
        v = following;
    }
    if (moduleMemoryPool != nullptr)
        moduleMemoryPool->Release();
    moduleMemoryPool = std::move(fresh);
}

ScriptProgram* Engine::CreateProgramScript(Program& program, int32_t scriptSlot, ScriptProgram* existing)
{
    RefreshScriptFolders(SlotOfProgram(program.globalIndex));
    return scriptHost->CreateProgramScript(*this, program, scriptSlot, existing);
}

ScriptProgram* Engine::CreateMultiScript(int32_t scriptSlot, ScriptProgram* existing)
{
    RefreshScriptFolders(-1);
    return scriptHost->CreateMultiScript(*this, scriptSlot, existing);
}

void Engine::DestroyScript(ScriptProgram* script)
{
    scriptHost->DestroyScript(script);
}

Sample* Engine::AcquireSample(const Path& path, int32_t groupChannels)
{
    SampleLoadOptions options;
    options.groupChannelCount = groupChannels;
    return samplePool.LoadSample(path, 0, options);
}

void Engine::ReleaseSample(Sample* sample)
{
    if (sample != nullptr)
        samplePool.ReleaseSample(sample, false);
}

// ---------------------------------------------------------------------------
// Monitor tests and slot marks.

VoiceMonitor* Engine::GetMonitorTarget(const Voice& voice) noexcept
{
    return rack.monitor.IsWatched(voice.programIndex, voice.groupIndex) ? &rack.monitor : nullptr;
}

namespace
{
// The edited program's active group for a voice, or null.
Group* EditedGroupOf(const Rack& rack, const Voice& voice, Program*& program) noexcept
{
    program = nullptr;
    // Most voices are not of the edited program: that is known before the
    // program is looked up.
    if (voice.programIndex < 0 || voice.groupIndex < 0 || voice.programIndex != rack.editedProgram)
        return nullptr;
    program = rack.GetProgram(voice.programIndex);
    if (program == nullptr || voice.groupIndex != program->activeGroupIdx)
        return nullptr;
    return program->GetGroup(voice.groupIndex);
}

bool EditedInsertIs(const Rack& rack, const Voice& voice, EffectType type) noexcept
{
    Program* program = nullptr;
    const Group* group = EditedGroupOf(rack, voice, program);
    if (group == nullptr || !group->fxBeingEdited || group->idxFXBeingEdited < 0 ||
        group->idxFXBeingEdited > 7)
        return false;
    const EffectSlotParams* record = group->GetInsertEffect(group->idxFXBeingEdited);
    return record != nullptr && record->type != EffectType::NONE && record->type == type;
}
} // namespace

bool Engine::IsUpDownMixMetered(const Voice& voice) noexcept
{
    Program* program = nullptr;
    return EditedGroupOf(rack, voice, program) != nullptr && program->upDownMixOpenGroup;
}

bool Engine::IsSendLevelsMetered(const Voice& voice) noexcept
{
    return EditedInsertIs(rack, voice, EffectType::SEND_LEVELS);
}

bool Engine::IsSurroundPannerMetered(const Voice& voice) noexcept
{
    return EditedInsertIs(rack, voice, EffectType::SURROUND_PANNER);
}

void Engine::MarkSlot(int32_t slot) noexcept
{
    if (IsValidSlot(slot))
        purgedSlotMarks.fetch_or(uint64_t{1} << slot, std::memory_order_relaxed);
}

void Engine::AdvanceMeterRings() noexcept
{
    EngineBase::AdvanceMeterRings();
    for (PeakMeter& meter : programSendLevelMeters)
        meter.Advance();
}

// ---------------------------------------------------------------------------
// Process-wide state of the module.

void EnableDenormalFlush() noexcept
{
    // Bits 15 (flush to zero), 6 (denormals are zero) and 11 (underflow masked).
    _mm_setcsr(_mm_getcsr() | 0x8000u | 0x0040u | 0x0800u);
}

void SetDenormalFlushRequested(bool on) noexcept
{
    denormalFlushRequested.store(on, std::memory_order_relaxed);
}

bool IsDenormalFlushRequested() noexcept
{
    return denormalFlushRequested.load(std::memory_order_relaxed);
}
