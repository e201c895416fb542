#pragma once

// What the object model asks of the engine that owns it.
//
// The model sits below the engine and below the modules, effects, scripts
// and samples built on top of it, so it cannot call them directly.
// Every such call goes through this interface instead. The engine implements
// it (it owns the locks, the memory pools, the module rebuilds, the effect
// passes, the script programs and the sample pool) and hands itself to the
// rack with Rack::SetEngine; the rack passes it on to every container,
// program, group and zone.
//
// The base class is the stand-in used until those parts exist, and by a
// model that no engine owns (tests, clipboard and undo decoding): no locks,
// no modules, no effects, no scripts, a sample rate of 0. Each operation says
// what the engine does in its place.
//
// Threads: the Run... operations are audio-thread entry points of the effect
// passes (noexcept, no allocation below them); the others run on the
// control thread.

#include <cstdint>

class AutObj;
struct EffectSlotParams;
class Container;
class Group;
class Output;
class Path;
class Program;
class Sample;
class ScriptProgram;

class ModelServices
{
public:
    virtual ~ModelServices() = default;

    // The engine lock (re-entrant), held around changes the audio thread
    // must not see half done: module validity, index swaps, buffer resizes.
    virtual void LockEngine() noexcept {}
    virtual void UnlockEngine() noexcept {}

    // The engine's sample rate in Hz; 0 before the host set one.
    virtual float GetSampleRate() const noexcept { return 0.0f; }
    // Whether voices render on two shares (second render thread), so that
    // every bus needs a share-1 copy.
    virtual bool IsMultiProcessor() const noexcept { return false; }

    // Engine::UpdateMaxProgramLatency: the engine keeps the largest program
    // latency over all used programs.
    virtual void UpdateMaxProgramLatency() {}

    // Group::RebuildModules (the group module machinery): builds the live
    // modulators, playback source and insert effects of a group from its
    // records. Stand-in: nothing (no live modules exist).
    virtual void RebuildGroupModules(Group& group, bool reallocate);
    // Destroys every live module of a group (ModuleSlot::Release for each
    // slot) before the group goes. Stand-in: nothing.
    virtual void ReleaseGroupModules(Group& group);
    // Whether the live module of internal modulator slot i of the group takes
    // its intensity continuously (an intensity target then needs a module);
    // false without a live module. Stand-in: false.
    virtual bool InternalModulatorTakesContinuousIntensity(const Group& group, int32_t slot) const noexcept;
    // Rack::ReallocateModuleMemory: resizes the voices' module memory after
    // a group's per-voice size changed. Stand-in: nothing.
    virtual void ReallocateModuleMemory();

    // SurroundPannerEffect::DelayBufferSize: the per-voice delay memory of a
    // surround panner with these settings, in bytes. Stand-in: 0.
    virtual int32_t SurroundPannerDelayBytes(const EffectSlotParams& settings) const noexcept;

    // Program::RebuildInsertEffects / RebuildSendEffects (the effect slots).
    // Stand-in: nothing.
    virtual void RebuildProgramInsertEffects(Program& program, bool fromWorker);
    virtual void RebuildProgramSendEffects(Program& program, bool fromWorker);
    // Program::UpdateEffectLatency: the engine's largest program latency,
    // the send modules' input rings and the program's latency buffer.
    // Stand-in: the latency buffer only (Program::ResizeEffectBuffer).
    virtual void UpdateProgramEffectLatency(Program& program);
    // Destroys the live insert and send modules of a program. Stand-in: nothing.
    virtual void ReleaseProgramEffects(Program& program);
    // Output::RebuildInsertEffects. Stand-in: nothing; the output's latency stays.
    virtual void RebuildOutputInsertEffects(Output& output, bool applyUnderLock, bool recreateAll, bool fromWorker);
    virtual void ReleaseOutputEffects(Output& output);

    // Passes the program's channel count to every enabled effect slot.
    // Stand-in: nothing.
    virtual void UpdateProgramEffectChannels(Program& program);

    // The program's insert pass over its bus (channels × frames, in place);
    // true while an effect still has input or a tail. Audio thread.
    // Stand-in: the bus passes unchanged, nothing rings on.
    virtual bool RunProgramInsertEffects(Program& program, float* const* channels, int32_t channelCount,
                                         int32_t frames) noexcept;
    // The program's send pass; true when a send ran. Audio thread. Stand-in: false.
    virtual bool RunProgramSendEffects(Program& program, int32_t frames) noexcept;
    // The return of one active send: fills channels (room for 16 pointers)
    // with the output channels of send slot 0..7 and answers their count
    // when the slot holds a live, enabled effect with input present, else 0;
    // a share merge the send put off runs first. Audio thread. Stand-in: 0.
    virtual int32_t GetSendReturn(Program& program, int32_t sendSlot, float** channels) noexcept;
    // The return of send slot 0..7 (as GetSendReturn gives it, `count`
    // channels) added into dst[c] at `gain` as MixChannels adds equal
    // channel counts, read for the last time in the sub-block: the send's
    // buffers are left clear for its next input, and a share merge it put
    // off goes into the same pass. False, with nothing done, when the send
    // cannot be read that way; the caller then mixes the return itself
    // (GetSendReturn). Audio thread. Stand-in: false.
    virtual bool MixSendReturnAndClear(Program& program, int32_t sendSlot, float* const* dst, int32_t count,
                                       int32_t frames, float gain) noexcept;
    // The input channel (1024 floats) of send slot 0..7 for render share 0
    // or 1, into which voices add; null when the slot is disabled or empty.
    // Audio thread. Stand-in: null.
    virtual float* GetSendInputChannel(Program& program, int32_t share, int32_t sendSlot, int32_t channel) noexcept;
    // Clears the inputs of the program's sends that report input, and tells
    // them no input is present. Audio thread. Stand-in: nothing.
    virtual void ClearSendInputs(Program& program) noexcept;
    // Adds each send's share-1 input into its share-0 input, or, for a send
    // whose return goes to an output, puts that off until its block shows
    // whether the return's mix may take it (RunProgramSendEffects,
    // GetSendReturn, MixSendReturnAndClear). Audio thread. Stand-in: nothing.
    virtual void MergeSendShareInputs(Program& program, int32_t frames) noexcept;
    // An output's insert pass, in place; true while an effect still sounds.
    // Audio thread. Stand-in: false.
    virtual bool RunOutputInsertEffects(Output& output, float* const* channels, int32_t channelCount,
                                        int32_t frames) noexcept;

    // Program::CreateScript: the script program of a program's slot, created
    // from the engine pool when the slot has none, cleared and bound to the
    // engine, the program's global index, the slot and its condition names.
    // Stand-in: null (no script language yet).
    virtual ScriptProgram* CreateProgramScript(Program& program, int32_t scriptSlot, ScriptProgram* existing);
    // The multi script of slot 0..7 (program index -1), created or reused,
    // cleared and bound to the engine. Stand-in: existing (no script
    // language yet).
    virtual ScriptProgram* CreateMultiScript(int32_t scriptSlot, ScriptProgram* existing);
    // Frees a script program of a program slot or a multi-script slot.
    virtual void DestroyScript(ScriptProgram* script);

    // AutObj::ApplyValue for one linked automation object of a slot, after
    // the channel filter (engineChannel -1 for host parameters): the object
    // acts when its filter channel (the slot's, or its group's when that is
    // not negative) is 0 or engineChannel + 1. Stand-in: every object acts
    // (a model without an engine has no slot channels).
    virtual void ApplyAutomation(Container& slot, AutObj* object, int32_t engineChannel, float value);
    // Engine::SetEngineParameter for a value an automation object passed:
    // normalised form, the object's program, tag, module and group, its
    // send-in-insert-chain flag as the generic entry, this group only.
    // Stand-in: nothing (no parameters to set).
    virtual void WriteAutomationValue(const AutObj& object, float value);

    // SamplePool::LoadSample for a zone that a clipboard or undo record
    // brings back: the sample at path with one more reference (loaded when
    // the pool does not hold it), for a group of groupChannels channels
    // (0: unknown); null when it cannot be had. Stand-in: null.
    virtual Sample* AcquireSample(const Path& path, int32_t groupChannels);

    // SamplePool::ReleaseSample: drops one reference of the sample the zone
    // held. Stand-in: nothing (no sample pool).
    virtual void ReleaseSample(Sample* sample);
};

// The stand-in used by objects that no engine owns.
ModelServices& DefaultModelServices() noexcept;

// Holds the engine lock of `services` for its scope.
class EngineLockGuard
{
public:
    explicit EngineLockGuard(ModelServices& services) noexcept : services(services) { services.LockEngine(); }
    ~EngineLockGuard() { services.UnlockEngine(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    ModelServices& services;
};
