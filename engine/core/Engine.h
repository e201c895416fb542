#pragma once

// The engine object (the "multi") of one plug-in instance: the rack of 64
// instrument slots, the voice pool, the seven event lists, the MIDI input
// with its 32 ports and 64 engine channels, the sample pool, the streaming
// memory and the engine's locks, counters and flags.
//
// Design note. The plug-in's processor creates the engine and drives it once
// per audio block on the host's audio thread, under engineLock:
//   HandleMidiInput for each MIDI message (the MIDI-file player's first,
//   without the lock), QueueControllerEvents, RunMultiScripts, UpdateTempo,
//   then per sub-block of at most 1024 frames ProcessEvents and RenderBlock.
// MIDI becomes MidiEventRecords (controllers, pitch bend and RPN/NRPN data
// coalesced per block); RunMultiScripts dispatches them into note, release
// and controller records per listening slot; ProcessEvents merges the due
// records into one time-ordered schedule and handles it (NoteOn starts
// voices, NoteOff releases them, controllers update the channel state and
// modulation); RenderBlock renders the voices and retires finished ones.
//
// The engine is the model's ModelServices (the rack calls back into it for
// the engine lock, the sample rate, scripts and samples) and the host's
// EngineProcessor. The control thread edits the model (rack, programs,
// zones); the audio thread runs voices and events from the engine's own
// pools, which are sized before audio starts and never grow on the audio
// thread. Everything the audio thread touches is reached under engineLock;
// eventLock is taken inside it while events are processed.
//
// Voices sound through the voice renderer (engine/render): RenderVoice hands
// each voice to it through voiceRenderer, whose scratch views are this
// engine's share buffers and whose glide marks go into the group mark lists.
//
// Placeholders, each standing in for later work:
//   - RenderBlock renders every voice on the calling thread straight into
//     rack outputs; program and slot buses, their effects, the second render
//     thread, the file preview, output and master gains, meters and the
//     streaming pass come with the render orchestration.
//   - Suspend renders the fade privately on the calling thread (instead of a
//     thread of its own) when no host block comes; slot suspends and the
//     effect resets come with the suspend protocol.
//   - Scripts run through EngineScriptHost, whose base runs nothing; voices
//     get no modulator, insert or source modules (the group's module code),
//     so note-time modulation uses the group's static-modulation entries only.
//   - LoadOutputConfiguration sets one stereo output "st. 1" on host
//     channels 0 and 1, LoadDefaultMulti loads nothing and the memory patch
//     is kept as bytes: the output configuration reader and the patch loader
//     and saver replace them.
//   - EngineWorker only records whether it runs (the background worker).
//
// Threads: block operations are audio-thread entry points (noexcept, no
// allocation); construction, destruction and the control operations run on
// the thread that owns the instance (normally the host's GUI thread).

#include "engine/base/EventRecords.h"
#include "engine/base/MemoryBlock.h"
#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/RecordList.h"
#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/core/EngineBase.h"
#include "engine/core/EngineProcessor.h"
#include "engine/core/EngineScriptHost.h"
#include "engine/core/EngineVoiceRenderContext.h"
#include "engine/core/EngineUiService.h"
#include "engine/core/MidiChannelState.h"
#include "engine/model/ModelServices.h"
#include "engine/model/Rack.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"
#include "engine/playmodes/Voice.h"
#include "engine/samples/SamplePool.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "gp/src/Common/GP_Event.h"
#include "gp/src/Common/GP_Thread.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MemoryPool;
class ProcessorProxy;

// The musical position the processor writes before every block.
struct EngineTransport
{
    int32_t samplesSinceBarStart = 0; // to the start of the current sub-block; 0 without a bar position
    int32_t barLengthSamples = 0;     // 0 without a time signature
    int16_t timeSigNumerator = 4;
    int16_t timeSigDenominator = 4;
};

// One message the user interface or the MIDI-file player injects. A writer
// fills channel, value and target, then publishes message (>= 0); the render
// drains it and sets message back to -1 (free).
struct InjectedMidiMessage
{
    int32_t channel = 0;
    std::atomic<int32_t> message{
        -1}; // 0..127 a key, 128 pitch bend, 129 modulation wheel, 130 program change
    int32_t value = 0;
    int32_t targetProgram = -1;
};

// The slot geometry of the streaming memory (see Engine::AllocateStreamingMemory):
// slotTotal slots of slotBytes bytes of sample data, and the byte sizes of the
// two blocks that hold them (computed in 64 bits; a size beyond what a block
// can hold makes the allocation fail).
struct StreamingGeometry
{
    int32_t slotTotal = 0;
    int32_t slotBytes = 0;
    int64_t slotsBlockBytes = 0;
    int64_t scratchBytes = 0;
};

// The geometry for the streaming settings: with easy mode the memory size
// decides both, else the slot size and count are taken as given. The slot
// total is kept to 1..4096 and the slot size to a positive multiple of 768.
StreamingGeometry ComputeStreamingGeometry(bool easyMode, int64_t easyModeBytes, int64_t slotBytes,
                                           int64_t slotCount) noexcept;

struct PathSubstitution
{
    Path missing;
    Path replacement;
};

class Engine : public EngineBase, public EngineProcessor, public ModelServices
{
public:
    static constexpr int32_t MAX_BLOCK_FRAMES = 1024; // frames per RenderBlock call at most
    static constexpr int32_t HOST_OUTPUTS = 32;
    static constexpr int32_t OUTPUT_CHANNELS = 64; // entries of the output routing table
    static constexpr int32_t MIDI_PORTS = 32;
    static constexpr int32_t MAX_MIDI_OUTPUTS = 32;
    static constexpr int32_t ENGINE_CHANNELS = 64;
    static constexpr int32_t INJECTED_MESSAGES = 256;
    static constexpr int32_t STREAM_SLOT_LIMIT = 4096;
    static constexpr int32_t STREAM_SLOT_GRANULE = 768;
    static constexpr int32_t MODULE_SCRATCH_BYTES = 0xa2000;
    static constexpr int32_t MAX_VOICES = 16384; // the pool never holds more records
    static constexpr uint32_t MAX_EVENT_ID = 0x7FFFFFFF;
    static constexpr const char* DEFAULT_OUTPUT_CONFIG = "outputs_def.cfg";

    // Event-list capacities.
    static constexpr int32_t RESUME_CAPACITY = 2048;
    static constexpr int32_t NOTE_CAPACITY = 8192;
    static constexpr int32_t RELEASE_CAPACITY = 8192;
    static constexpr int32_t CONTROLLER_CAPACITY = 4096;
    static constexpr int32_t UI_CONTROL_CAPACITY = 256;
    static constexpr int32_t MIDI_CAPACITY = 4096;
    static constexpr int32_t SCHEDULE_CAPACITY = 4096;

    // Builds the engine (16 voices, empty event lists, an empty multi bound
    // to this engine). Throws std::bad_alloc when its locks cannot be made.
    Engine();
    // Waits for background jobs of the engine, suspends, then tears down.
    ~Engine() override;

    // ---- Control thread

    // The plug-in's processor: automation notices, MIDI output, load queries.
    virtual void SetHost(ProcessorProxy* processor);
    ProcessorProxy* GetHost() const noexcept { return hostProcessor; }
    // Applies a new rate: nothing when it equals the current one, below 10
    // it becomes 44100; every used program follows (under the engine lock).
    virtual void SetSampleRate(int32_t rate);
    virtual void AttachUiService(EngineUiService* service);
    // Detaches the service, first closing its window when asked.
    virtual void DetachUiService(bool closeWindow);
    EngineUiService* GetUiService() const noexcept { return uiService; }
    // Reads and applies the configuration named by outputConfigName.
    virtual void LoadOutputConfiguration();
    // Loads the default multi.
    virtual void LoadDefaultMulti();

    // Recomputes the voice count from the loaded instruments (max(sum of the
    // slots' polyphony, 16) + 16) and rebuilds the pool under the engine
    // lock when it changed.
    void UpdateVoiceCount();
    // (Re)builds the streaming memory; with suspend set between Suspend and
    // Resume. Does nothing without the streaming extension.
    void AllocateStreamingMemory(bool suspend);
    // Whether the streaming extension is loaded (the process-wide flag).
    virtual bool IsStreamingAvailable() const noexcept;
    // The sample data of stream slot i, null outside the slots.
    uint8_t* StreamSlotData(int32_t slot) const noexcept;
    void AllocateModuleScratch();
    // The path to load a sample from: the path itself when it exists, else
    // the first substitution's replacement when that exists, else empty.
    Path MapSamplePath(const Path& path) const;
    void ClearControllerValues() noexcept;

    void UpdateMaxProgramLatency() override;
    void UpdateContinuousProcessingFlag();
    // -1 marks the multi modified; 0..8191 that program when it exists.
    void MarkProgramChanged(int32_t programIndex);
    // The slot's output becomes the (k+1)-th output with c channels (code =
    // c << 16 | k), or 0 when there is none.
    void SetSlotOutputByCode(int32_t slot, int32_t code);
    void NotifyHostParameter(int32_t index, float value);
    // The host's processor load in percent, 0 without a host.
    virtual int32_t GetCpuLoadPercent() const noexcept;
    // Refreshes the tempo-dependent modules of programs that need them.
    void UpdateTempoDependents();
    // The script language (null: the stand-in that runs nothing).
    void SetScriptHost(EngineScriptHost* host) noexcept;
    EngineScriptHost& Scripts() const noexcept { return *scriptHost; }

    // Suspend protocol: fades every voice out in 10 ms, removes the pending
    // events, waits until the fade was rendered and marks the engine
    // suspended; nested suspends only count. Any thread.
    void Suspend(bool waitForHostBlock);
    void Resume();
    // Removes the pending event records of a slot (0..63), or of every slot.
    void RemoveSlotEvents(int32_t slot) noexcept;

    // ---- Audio thread, under the engine lock

    // Offset in samples of the next beat inside the block.
    virtual void StoreHostTime(double offset) noexcept;
    // One MIDI message from port (0..31) at offset frames into the block.
    virtual void HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                 int32_t offset) noexcept;
    virtual void QueueControllerEvents() noexcept;
    virtual void RunMultiScripts(int32_t frames) noexcept;
    virtual void UpdateTempo(const platform::vst::VstTimeInfo& info) noexcept;
    virtual void ProcessEvents(int32_t frames) noexcept;
    // Renders frames (1..1024) into the non-null entries of the 32-entry
    // output table from start on; host channels no output writes are cleared.
    virtual void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept;
    // Host overload: fades every sounding voice out (not offline, and only
    // while the throttle threshold is at least 90).
    virtual void ReleaseVoicesForThrottle() noexcept;
    // Offline rendering from the next block on.
    virtual void SetOfflineMode(bool offline) noexcept;

    // Event records: the take of each list answers null when its pool is full
    // (the producer then makes no record and goes on).
    uint32_t NewEventId() noexcept;
    MidiEventRecord* NewMidiEvent() noexcept;
    EventRecord* NewNoteEvent() noexcept;
    ReleaseRecord* NewReleaseRecord() noexcept;
    ControllerRecord* NewControllerRecord() noexcept;
    ResumeRecord* AppendResumeRecord(const ResumeRecord& record) noexcept;
    UiControlRecord* AppendUiControlRecord(const UiControlRecord& record) noexcept;
    bool DispatchMidiEvent(MidiEventRecord& record) noexcept;
    void DispatchNoteOn(int16_t channel, int16_t key, int16_t velocity, int32_t time, bool sendToMidiOut,
                        int32_t targetProgram) noexcept;
    void DispatchNoteOff(int16_t channel, int16_t key, int16_t velocity, int32_t time, bool sendToMidiOut,
                         int32_t targetProgram) noexcept;
    void DispatchController(int16_t channel, int16_t status, int16_t data1, int16_t data2, int32_t time,
                            bool sendToMidiOut) noexcept;

    // Notes and voices.
    int32_t NoteOn(EventRecord& event) noexcept;
    void StartVoices(int32_t programIndex, int32_t zoneIndex, EventRecord& event, int32_t parentNote,
                     int32_t parentVelocity) noexcept;
    void RecordKeyState(int32_t programIndex, bool release, int32_t key, int32_t velocity) noexcept;
    bool SetupVoice(Voice& voice, int32_t zoneIndex, int32_t programIndex) noexcept;
    bool ActivateVoice(Voice& voice, bool streamed) noexcept;
    bool AllocateStreamSlots(Voice& voice) noexcept;
    void ApplyVoiceGroup(Voice& voice) noexcept;
    void StealVoice(Voice* voice, const VoiceGroup& record, bool sameVoiceGroup, bool anyProgram) noexcept;
    int32_t NoteOff(ReleaseRecord& release) noexcept;
    void ReleaseVoice(Voice& voice) noexcept;
    int32_t HandleControllerEvent(ControllerRecord& event) noexcept;
    virtual void SendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept;
    void ThrottleVoices() noexcept;
    void ReleaseAllVoices() noexcept;
    void FreeVoice(Voice& voice) noexcept;
    void FreeNoteEventIfDone(EventRecord& event, bool force) noexcept;
    // Renders one voice into the given channels (adds). See the design note.
    void RenderVoice(int32_t share, int32_t blockStamp, float* const* channels, int32_t channelCount,
                     Voice& voice, int32_t frames) noexcept;
    // Whether a note-event pointer still names the listed record of that id.
    bool IsLiveNoteEvent(const EventRecord* event, uint32_t id) const noexcept;

    // ---- EngineBase

    void AllocateVoices() override;
    void AdvanceMeterRings() noexcept override;
    VoiceMonitor* GetMonitorTarget(const Voice& voice) noexcept override;
    int32_t GetGroupOutRouting(int32_t programIndex, int32_t groupIndex, int32_t source,
                               int32_t output) noexcept override;
    bool IsUpDownMixMetered(const Voice& voice) noexcept override;
    bool IsSendLevelsMetered(const Voice& voice) noexcept override;
    bool IsSurroundPannerMetered(const Voice& voice) noexcept override;
    void MarkSlot(int32_t slot) noexcept override;

    // ---- EngineProcessor's engine side

    bool IsLoading() const noexcept override { return loading.load(std::memory_order_acquire); }
    int32_t GetOutputRecordChannels(int32_t record) const noexcept override;
    const char* GetOutputRecordName(int32_t record) const noexcept override;
    bool FindHostParameter(int32_t id, HostParameterBinding& binding) const noexcept override;
    void GetBoundParameterText(const HostParameterBinding& binding, char* text, size_t capacity) override;
    void ApplyHostParameter(int32_t id, float value) noexcept override;
    int32_t SavePatchToMemory(int32_t slot, const uint8_t*& data) override;
    void LoadPatchFromMemory(const uint8_t* data, size_t size) override;
    void RequestRefresh() override;
    void ScaleLoopsForSave() override {}
    void RestoreLoopsAfterSave() noexcept override {}

    // ---- ModelServices

    void LockEngine() noexcept override { engineLock.Enter(); }
    void UnlockEngine() noexcept override { engineLock.Leave(); }
    float GetSampleRate() const noexcept override { return sampleRate; }
    void ReallocateModuleMemory() override;
    ScriptProgram* CreateProgramScript(Program& program, int32_t scriptSlot,
                                       ScriptProgram* existing) override;
    ScriptProgram* CreateMultiScript(int32_t scriptSlot, ScriptProgram* existing) override;
    void DestroyScript(ScriptProgram* script) override;
    Sample* AcquireSample(const Path& path, int32_t groupChannels) override;
    void ReleaseSample(Sample* sample) override;

    // ---- Members

    SamplePool samplePool;
    RecordList<Voice> voices;
    GP_Event fadeDoneEvent; // set while the active voice list is empty
    std::atomic<uint32_t> nextEventId{0};
    ProcessorProxy* hostProcessor = nullptr; // not owned
    int32_t hostOutputCount = 0;
    String outputConfigName;
    uint8_t workerBusy = 0;
    GP_CriticalSection workerLock;
    float loadProgress = -1.0f;
    int32_t pendingJobCount = 0;
    int32_t pendingLoadCount[SLOT_COUNT] = {};
    std::atomic<uint64_t> pendingLoadMask{0};
    int32_t subBlockFrames = 0;
    int32_t midiOutputPorts[MAX_MIDI_OUTPUTS] = {};
    int32_t midiOutputCount = 0;
    EngineUiService* uiService = nullptr; // not owned
    std::atomic<bool> muteChanged{false};

    RecordList<ResumeRecord> resumeRecords;
    RecordList<EventRecord> noteEvents;
    RecordList<ReleaseRecord> releaseRecords;
    RecordList<ControllerRecord> controllerRecords;
    RecordList<UiControlRecord> uiControlRecords;
    RecordList<MidiEventRecord> midiEvents;
    RecordList<ScheduleEntry> schedule;

    uint8_t allNotesOffRequested = 0;
    uint32_t zoneStartedMask[MAX_ZONES / 32] = {};
    uint8_t statusTextChanged = 0;
    char statusText[256] = {};
    uint8_t ccValue[ENGINE_CHANNELS][128] = {};
    ChannelControlState channelState[ENGINE_CHANNELS];
    MidiInputChannel inputChannels[ENGINE_CHANNELS];
    uint8_t offline = 0;
    std::atomic<bool> offlineRequested{false};
    int32_t moduleSerial = 0;
    std::unique_ptr<MemoryPool> moduleMemoryPool;
    MemoryBlock moduleScratch;
    uint8_t* moduleScratchRegions[4] = {};
    AlignedMemoryBlock streamingSlots;
    uint32_t streamSlotMap[STREAM_SLOT_LIMIT / 32] = {};
    int16_t nextStreamSlot = 0;
    bool streamSlotsExhausted = false;
    int32_t streamSlotTotal = 0;
    int32_t streamSlotBytes = 0;
    MemoryBlock streamingScratch;
    uint8_t* streamingScratchAreas[16] = {};
    std::atomic<int32_t> suspendCount{0};
    std::atomic<bool> suspended{false};
    std::atomic<bool> streamingMemoryMissing{false};
    GP_ThreadHandle audioThread;
    std::atomic<bool> audioThreadKnown{false};
    GP_Event blockSeenEvent;
    std::atomic<GP_Event*> pendingBlockSignal{nullptr};

    struct KeyDisplayEntry
    {
        uint8_t velocity = 0;
        uint8_t released = 0;
    };
    KeyDisplayEntry noteOnDisplay[128];
    KeyDisplayEntry releaseDisplay[128];
    int32_t activeVoiceCount = 0;
    int32_t slotActiveVoices[SLOT_COUNT] = {};
    int16_t programActiveVoices[GLOBAL_PROGRAM_COUNT] = {};
    int32_t keyNoteFrames[128] = {};
    float keyNoteMs[128] = {};
    float tempo = 120.0f;

    Rack rack;
    // The rack's host channel per output channel (< 0 or >= 32: none), as
    // the plug-in reads it.
    int32_t (&outputRouting)[OUTPUT_CHANNELS];
    Path importFolder;
    uint8_t savingToMemory = 0;
    EngineTransport transport;
    int32_t sampleTime = 0;
    bool continuousProcessing = false;
    int32_t maxProgramLatency = 0;
    InjectedMidiMessage injectedMidi[INJECTED_MESSAGES];
    MidiInputPort midiInputPorts[MIDI_PORTS];
    InternalModulator internalModulatorProbe;
    ExternalModulator externalModulatorProbe;
    GP_CriticalSection changeLock;
    GP_CriticalSection eventLock;
    PeakMeter programSendLevelMeters[8];
    GP_CriticalSection engineLock; // re-entrant; held by the processor for a whole block
    int32_t modulatorCache[16][131] = {};
    uint8_t modulatorCacheValid[16] = {};
    float smoothedLoad = 0.0f;
    std::vector<PathSubstitution> pathSubstitutions;

    // Host-side state the processor chain reads and writes.
    uint8_t outputUsed[HOST_OUTPUTS] = {};
    bool outputsChanged = false;
    std::atomic<bool> loading{false};
    bool refreshPending = false;
    double nextBeatOffset = -1.0;             // StoreHostTime; -1 when the block holds no beat
    std::atomic<uint64_t> purgedSlotMarks{0}; // MarkSlot: slots that met a purged sample

private:
    template <typename F> void ForEachUsedProgram(F&& visit) const;
    void UpdateProgramSampleRate(Program& program) noexcept;
    void AppendInputRecord(int16_t channel, int16_t status, int16_t data1, int16_t data2,
                           int32_t time) noexcept;
    const EventRecord* FindParentRoot(const EventRecord& event) const noexcept;
    void RefreshNoteOnRoutes(Group& group, const EventRecord& event, int32_t parentNote,
                             int32_t parentVelocity) noexcept;
    void ReleaseEarlyVoices(EventRecord& event) noexcept;
    // Event processing helpers.
    void ScheduleRecord(void* record, int32_t time, ScheduleKind kind) noexcept;
    void BuildSchedule(bool firstPass, int32_t frames) noexcept;
    void HandleSchedule(bool& controlChangeHandled, bool& pitchBendHandled) noexcept;
    void SendMessageToHost(int32_t kind, int16_t channel, int32_t data1, int32_t data2,
                           int32_t time) noexcept;
    // The program of slot s that listens, or null.
    Program* ListeningProgram(int32_t slot) const noexcept;
    bool ProgramListensOn(int32_t slot, const Program& program, int32_t channel,
                          int32_t channelSetting) const noexcept;
    bool IsSlotSuspended(int32_t slot) const noexcept;
    int32_t AlignedTime(int32_t time, const Program& program) const noexcept;
    bool IsSlotMuted(int32_t slot) const noexcept;
    // A group's channel test for engine channel `channel`.
    bool GroupListens(const Group& group, int32_t slot, int32_t channel) const noexcept;
    void FreeNoteEventRecord(EventRecord& event) noexcept;
    void DrainInjectedMidi() noexcept;
    void ReleaseSlotVoicesOnMute() noexcept;
    void RenderVoices(int32_t frames) noexcept;
    void FadeAllVoices(bool skipFading) noexcept;
    void RenderPrivately() noexcept;
    void StoreOutputConfiguration();

    EngineScriptHost* scriptHost = nullptr;
    bool renderingPrivately = false;
    std::vector<uint8_t> patch; // the memory patch of the current multi
    EngineVoiceRenderContext voiceRenderer{*this}; // after the engine base, whose scratch it views
};

// The process-wide state of the engine core's module.

// The background worker that runs queued engine jobs (one per process).
// Placeholder: the background worker replaces it; until then there are no
// jobs, so Start and Stop only record whether it runs.
class EngineWorker
{
public:
    static void Start();
    // Requests a stop and waits at most 4000 ms; nothing when not started.
    static void Stop();
    static bool IsRunning() noexcept;
};

// Flush-to-zero, denormals-are-zero and the underflow mask in the calling
// thread's vector control register.
void EnableDenormalFlush() noexcept;
// The process-wide denormal-flush flag, set by the module's start-up when the
// vector path is in use; the block render re-applies EnableDenormalFlush at
// the start of every block while it is set. Any thread.
void SetDenormalFlushRequested(bool on) noexcept;
bool IsDenormalFlushRequested() noexcept;
