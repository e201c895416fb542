// The effect slots of programs and outputs: the rebuilds that keep each
// slot's live module in step with its record, the latency bookkeeping, the
// channel and rate changes, and the engine's effect host. See the design
// note at the effect-slot declarations in Engine.h.

#include "engine/core/Engine.h"

#include "engine/core/BackgroundWorker.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/effects/ConvolutionModule.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectInit.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "engine/model/Container.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"

#include <algorithm>

namespace
{

static_assert(PROGRAM_SEND_SLOTS == PROGRAM_INSERT_SLOTS && OUTPUT_INSERT_SLOTS <= PROGRAM_INSERT_SLOTS,
              "a slot set holds up to a program's eight records");

// One set of slots as the rebuild walks it.
struct SlotSet
{
    EffectSlotParams* records[PROGRAM_INSERT_SLOTS] = {}; // null: no record
    ModuleSlot* slots = nullptr;
    int32_t count = 0;
    int32_t channels = 2;
    bool sends = false;
    int32_t* liveCount = nullptr; // programs keep one; outputs do not
};

// A program's 8 insert slots, or its 8 send slots.
SlotSet ProgramSlots(Program& program, bool sends) noexcept
{
    SlotSet set;
    EffectSlotParams* const* records = sends ? program.sendEffects : program.insertEffects;
    std::copy(records, records + PROGRAM_INSERT_SLOTS, set.records);
    set.slots = sends ? program.sendSlots : program.insertSlots;
    set.count = PROGRAM_INSERT_SLOTS;
    set.channels = program.channelCount;
    set.sends = sends;
    set.liveCount = sends ? &program.liveSendCount : &program.liveInsertCount;
    return set;
}

SlotSet ProgramInserts(Program& program) noexcept
{
    return ProgramSlots(program, false);
}

SlotSet ProgramSends(Program& program) noexcept
{
    return ProgramSlots(program, true);
}

SlotSet OutputInserts(Output& output) noexcept
{
    SlotSet set;
    for (int32_t i = 0; i < OUTPUT_INSERT_SLOTS; ++i)
        set.records[i] = &output.effects[i];
    set.slots = output.effectSlots;
    set.count = OUTPUT_INSERT_SLOTS;
    set.channels = std::clamp<int32_t>(output.channelCount, 1, ProcessingModule::MAX_CHANNELS);
    return set;
}

ProcessingModule* ModuleOf(const ModuleSlot& slot) noexcept
{
    return static_cast<ProcessingModule*>(slot.object);
}

// The identity a slot's record asks for: none without a record, for type 0,
// and in a send slot for a type that cannot be a send.
ModuleIdentity WantedIdentity(const SlotSet& set, int32_t i) noexcept
{
    const EffectSlotParams* record = set.records[i];
    if (record == nullptr || (set.sends && !IsSendType(record->type)))
        return NO_MODULE;
    return record->GetModuleIdentity();
}

bool HasValues(const EffectSlotParams* record) noexcept
{
    return record != nullptr && record->type != EffectType::NONE;
}

// Whether a program's effects may run in the next block: voices play into
// its bus, or its chain still sounds.
bool ProgramSounds(const Program& program) noexcept
{
    return program.bus.written != 0 || program.bus.activeFrames > 0 || program.bus.voiceCount > 0;
}

bool OutputSounds(const Output& output) noexcept
{
    return output.activity[0] != 0 || output.activity[1] != 0 || output.activity[2] != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The effect host.

float EngineEffectHost::GetSampleRate() const noexcept
{
    // Before the host names a rate the modules work at the usual one; the
    // rate change re-applies everything later.
    return engine.sampleRate > 0.0f ? engine.sampleRate : 44100.0f;
}

float EngineEffectHost::GetTempo() const noexcept
{
    return engine.tempo;
}

float* EngineEffectHost::GetProcessingArea() const noexcept
{
    // Region 0 holds the modulators' signals; the effects work in region 1.
    return reinterpret_cast<float*>(engine.moduleScratchRegions[1]);
}

MemoryPool& EngineEffectHost::GetEffectPool() noexcept
{
    return engine.EffectPool();
}

void EngineEffectHost::SuspendRendering()
{
    engine.Suspend(false);
}

void EngineEffectHost::ResumeRendering()
{
    engine.Resume();
}

bool EngineEffectHost::EnterWorkerGate() noexcept
{
    engine.workerLock.Enter();
    return engine.workerBusy != 0;
}

void EngineEffectHost::LeaveWorkerGate() noexcept
{
    engine.workerLock.Leave();
}

int32_t Engine::SurroundPannerDelayBytes(const EffectSlotParams& settings) const noexcept
{
    return SurroundPannerEffect::DelayBufferSizeFor(settings.surroundPanner, effectHost.GetSampleRate());
}

// ---------------------------------------------------------------------------
// Rebuild passes shared by programs and outputs.

namespace
{

// Destroys a slot's module: the flag (and the live count) go first, under
// the engine lock; the module is destroyed outside it.
void DropModule(Engine& engine, ModuleSlot& slot, int32_t* liveCount) noexcept
{
    if (slot.valid != 0)
    {
        GP_Lock lock(engine.engineLock);
        slot.valid = 0;
        if (liveCount != nullptr && *liveCount > 0)
            --*liveCount;
    }
    DestroyModuleInPool(engine.EffectPool(), slot.object);
    // The flag is already clear: written only under the lock.
    slot.object = nullptr;
    slot.size = 0;
}

void DestroyPass(Engine& engine, SlotSet& set, bool recreateAll) noexcept
{
    for (int32_t i = 0; i < set.count; ++i)
    {
        ModuleSlot& slot = set.slots[i];
        if (slot.object == nullptr)
            continue;
        // A module left without its flag is not visible: it goes too.
        if (!slot.IsValid() || recreateAll || WantedIdentity(set, i) != slot.object->identity)
            DropModule(engine, slot, set.liveCount);
    }
}

// Builds the module a record asks for into an empty slot; false when it
// could not be had (the slot stays empty and is tried at the next rebuild).
bool BuildModule(Engine& engine, SlotSet& set, int32_t i, bool fromWorker) noexcept
{
    ModuleSlot& slot = set.slots[i];
    const EffectSlotParams& record = *set.records[i];
    const ModuleIdentity identity = WantedIdentity(set, i);
    CreateSlotModule(slot, engine.EffectPool(), record.type, record.filter.subtype);
    ProcessingModule* module = ModuleOf(slot);
    if (module == nullptr)
        return false;
    EffectHost& host = engine.GetEffectHost();
    bool ready = !set.sends || module->EnableInputRing();
    module->SetBufferBase(host.GetProcessingArea());
    if (set.sends || module->NeedsChannelBuffers())
    {
        ready = module->AllocateChannelBuffers(0, set.channels) && ready;
        if (engine.IsMultiProcessor())
            ready = module->AllocateChannelBuffers(1, set.channels) && ready;
    }
    if (!ready)
    {
        DropModule(engine, slot, nullptr);
        return false;
    }
    if (set.sends)
        module->usedAsSend = 1;
    module->identity = identity;
    module->SetSampleRate(host.GetSampleRate());
    module->Update();
    InitEffectByType(record, &host, slot, nullptr, fromWorker);
    module = ModuleOf(slot);
    // Every module takes the program's channels (a send too: it processes
    // what it is fed on all of them). Inserts start at their levels; sends
    // ramp from the class defaults to the record's.
    module->SetChannelCount(set.channels);
    if (!set.sends)
        module->SettleRamps();
    GP_Lock lock(engine.engineLock);
    slot.valid = 1;
    if (set.liveCount != nullptr)
        ++*set.liveCount;
    return true;
}

void CreatePass(Engine& engine, SlotSet& set, bool fromWorker) noexcept
{
    for (int32_t i = 0; i < set.count; ++i)
        if (!set.slots[i].IsValid() && WantedIdentity(set, i) != NO_MODULE)
            BuildModule(engine, set, i, fromWorker);
}

// Applies a record to a live module. The values are written directly while
// the owner is silent, with the engine lock held so that no block can start
// meanwhile; while it sounds they go through a temporary and CopySettings.
// A panner whose structure changes is always replaced under the lock (a
// direct change would have to suspend the engine), and the convolution type
// keeps to its background-job gate.
void ApplyToLiveModule(Engine& engine, const EffectSlotParams& record, ModuleSlot& slot, bool sounding,
                       bool fromWorker) noexcept
{
    GP_CriticalSection& engineLock = engine.engineLock;
    auto* panner = dynamic_cast<SurroundPannerEffect*>(slot.object);
    const bool replace = panner != nullptr && panner->IsStructuralChange(record.surroundPanner);
    if (!sounding && !replace && record.type != EffectType::CONVOLUTION)
    {
        GP_Lock lock(engineLock);
        InitEffectByType(record, &engine.GetEffectHost(), slot, nullptr, fromWorker);
        return;
    }
    InitEffectByType(record, &engine.GetEffectHost(), slot, &engineLock, fromWorker);
}

// The apply pass; answers the sum of the live modules' latencies.
int32_t ApplyPass(Engine& engine, SlotSet& set, bool sounding, bool fromWorker) noexcept
{
    int32_t latency = 0;
    for (int32_t i = 0; i < set.count; ++i)
    {
        ModuleSlot& slot = set.slots[i];
        if (!HasValues(set.records[i]) || !slot.IsValid())
            continue;
        ApplyToLiveModule(engine, *set.records[i], slot, sounding, fromWorker);
        latency += ModuleOf(slot)->GetLatency();
    }
    return latency;
}

// A valid reorder: every index 0..7 exactly once.
bool IsPermutation(const int16_t* order) noexcept
{
    bool seen[PROGRAM_INSERT_SLOTS] = {};
    for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
    {
        if (order[i] < 0 || order[i] >= PROGRAM_INSERT_SLOTS || seen[order[i]])
            return false;
        seen[order[i]] = true;
    }
    return true;
}

} // namespace

namespace
{

// The engine's rate into every live module of a set, the records applied
// again directly (the caller holds the engine lock, so no block runs).
void RetuneSlots(Engine& engine, SlotSet& set) noexcept
{
    EffectHost& host = engine.GetEffectHost();
    for (int32_t i = 0; i < set.count; ++i)
    {
        ModuleSlot& slot = set.slots[i];
        if (!slot.IsValid())
            continue;
        ProcessingModule* module = ModuleOf(slot);
        module->SetSampleRate(host.GetSampleRate());
        if (auto* panner = dynamic_cast<SurroundPannerEffect*>(module))
            panner->ReallocateDelayMemory(); // its lines are as long as the new rate asks
        const EffectSlotParams* record = set.records[i];
        if (HasValues(record) && record->type != EffectType::CONVOLUTION)
            InitEffectByType(*record, &host, slot, nullptr, false);
    }
}

} // namespace

void Engine::UpdateProgramEffectRate(Program& program) noexcept
{
    for (SlotSet set : {ProgramInserts(program), ProgramSends(program)})
        RetuneSlots(*this, set);
}

void Engine::UpdateOutputEffectRate(Output& output) noexcept
{
    SlotSet set = OutputInserts(output);
    RetuneSlots(*this, set);
}

// ---------------------------------------------------------------------------
// Programs.

void Engine::RebuildProgramInsertEffects(Program& program, bool fromWorker)
{
    std::lock_guard<std::mutex> rebuild(program.effectRebuildLock);
    if (program.reorderRequest != 0)
    {
        // A reorder moves the modules with their sizes and flags and applies
        // nothing; a request that is not a permutation is dropped.
        if (IsPermutation(program.reorderOrder))
        {
            GP_Lock lock(engineLock);
            ModuleSlot moved[PROGRAM_INSERT_SLOTS];
            std::copy(std::begin(program.insertSlots), std::end(program.insertSlots), moved);
            for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
                program.insertSlots[i] = moved[program.reorderOrder[i]];
        }
        program.reorderRequest = 0;
        return;
    }
    SlotSet set = ProgramInserts(program);
    DestroyPass(*this, set, false);
    CreatePass(*this, set, fromWorker);
    bool sounding = false;
    {
        GP_Lock lock(engineLock);
        sounding = ProgramSounds(program);
    }
    program.insertLatency = ApplyPass(*this, set, sounding, fromWorker);
    UpdateProgramEffectLatency(program);
}

void Engine::RebuildProgramSendEffects(Program& program, bool fromWorker)
{
    std::lock_guard<std::mutex> rebuild(program.effectRebuildLock);
    SlotSet set = ProgramSends(program);
    DestroyPass(*this, set, false);
    CreatePass(*this, set, fromWorker);
    // Sends are fed by every playing program: their values always go
    // through the lock.
    int32_t largest = 0;
    for (int32_t i = 0; i < set.count; ++i)
    {
        ModuleSlot& slot = set.slots[i];
        if (!HasValues(set.records[i]) || !slot.IsValid())
            continue;
        ApplyToLiveModule(*this, *set.records[i], slot, true, fromWorker);
        largest = std::max(largest, ModuleOf(slot)->GetLatency());
    }
    program.sendLatency = largest;
    UpdateProgramEffectLatency(program);
}

void Engine::RefreshProgramEffectValues(Program& program) noexcept
{
    // Never waits for a rebuild on another thread, which may itself wait for
    // the engine lock this caller holds; that rebuild applies the records.
    std::unique_lock<std::mutex> rebuild(program.effectRebuildLock, std::try_to_lock);
    if (!rebuild.owns_lock())
        return;
    for (SlotSet set : {ProgramInserts(program), ProgramSends(program)})
        for (int32_t i = 0; i < set.count; ++i)
        {
            const EffectSlotParams* record = set.records[i];
            ModuleSlot& slot = set.slots[i];
            // Nothing here may allocate or load: no panner replacement, no
            // impulse response.
            if (!HasValues(record) || !slot.IsValid() || record->type == EffectType::CONVOLUTION ||
                record->type == EffectType::SURROUND_PANNER)
                continue;
            InitEffectByType(*record, &effectHost, slot, &engineLock, false);
        }
}

void Engine::UpdateProgramEffectLatency(Program& program)
{
    UpdateMaxProgramLatency();
    const int32_t total = program.insertLatency + program.sendLatency;
    for (ModuleSlot& slot : program.sendSlots)
    {
        if (!slot.IsValid())
            continue;
        ProcessingModule* module = ModuleOf(slot);
        const int32_t delay = std::max(total - module->GetLatency(), 0);
        // A ring, once there, follows the latency back down to none.
        if (delay > 0 || module->ringLength > 0)
            module->SetInputRingLength(delay);
    }
    program.ResizeEffectBuffer();
}

void Engine::ReleaseProgramEffects(Program& program)
{
    // The program is going: no rebuild of it can run. Its callers may hold
    // the engine lock (a rack reset), so no rebuild lock is taken either.
    for (ModuleSlot* slots : {program.insertSlots, program.sendSlots})
        for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
            if (slots[i].object != nullptr)
                DropModule(*this, slots[i], nullptr);
    program.liveInsertCount = 0;
    program.liveSendCount = 0;
}

void Engine::UpdateProgramEffectChannels(Program& program)
{
    // Callers may hold the engine lock (a program being set up), so this
    // takes no rebuild lock: it touches only visible modules, under the
    // engine lock, which is where a rebuild touches them too.
    GP_Lock lock(engineLock);
    const int32_t channels = program.channelCount;
    bool reload = false;
    for (SlotSet set : {ProgramInserts(program), ProgramSends(program)})
    {
        for (int32_t i = 0; i < set.count; ++i)
        {
            ModuleSlot& slot = set.slots[i];
            if (!slot.IsValid())
                continue;
            ProcessingModule* module = ModuleOf(slot);
            module->SetChannelCount(channels);
            if (auto* convolution = dynamic_cast<ConvolutionModule*>(module))
                reload = reload || convolution->NeedsReload();
            if (!set.sends && !module->NeedsChannelBuffers())
                continue;
            bool ready = module->AllocateChannelBuffers(0, channels);
            if (multiProcessor)
                ready = module->AllocateChannelBuffers(1, channels) && ready;
            if (module->ringLength > 0)
                module->SetInputRingLength(module->ringLength - ProcessingModule::RING_SPARE_FRAMES);
            if (!ready)
                DropModule(*this, slot, set.liveCount);
        }
    }
    // Without a worker the reload waits for the next application of the
    // record (a rebuild).
    if (reload && program.globalIndex >= 0)
        EngineParamQueue::Post(*this, JOB_RELOAD_CONVOLUTION, program.globalIndex, Path(), 0, 0, 0, 0.0f);
}

void Engine::FinishProgramConvolutionReloads(Program& program)
{
    std::lock_guard<std::mutex> rebuild(program.effectRebuildLock);
    for (SlotSet set : {ProgramInserts(program), ProgramSends(program)})
        for (int32_t i = 0; i < set.count; ++i)
        {
            const EffectSlotParams* record = set.records[i];
            ModuleSlot& slot = set.slots[i];
            auto* convolution = slot.IsValid() ? dynamic_cast<ConvolutionModule*>(slot.object) : nullptr;
            if (convolution == nullptr || record == nullptr || record->type != EffectType::CONVOLUTION)
                continue;
            // As the worker: the gate holds off other settings applications
            // of the convolution type meanwhile.
            effectHost.EnterWorkerGate();
            convolution->FinishChannelChange();
            effectHost.LeaveWorkerGate();
        }
}

// ---------------------------------------------------------------------------
// Outputs.

void Engine::RebuildOutputInsertEffects(Output& output, bool applyUnderLock, bool recreateAll,
                                        bool fromWorker)
{
    std::lock_guard<std::mutex> rebuild(output.effectRebuildLock);
    SlotSet set = OutputInserts(output);
    DestroyPass(*this, set, recreateAll);
    CreatePass(*this, set, fromWorker);
    bool sounding = applyUnderLock;
    if (!sounding)
    {
        GP_Lock lock(engineLock);
        sounding = OutputSounds(output);
    }
    output.latency = ApplyPass(*this, set, sounding, fromWorker);
}

void Engine::ReleaseOutputEffects(Output& output)
{
    // As for a program: the output's modules go with it, under whatever
    // lock the caller holds.
    for (ModuleSlot& slot : output.effectSlots)
        if (slot.object != nullptr)
            DropModule(*this, slot, nullptr);
    output.latency = 0;
}
