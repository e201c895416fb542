#pragma once

// The engine object (the "multi") of one plug-in instance: the rack of 64
// instrument slots, the voice pool, the seven event lists, the MIDI input
// with its 32 ports and 64 engine channels, the sample pool, the streaming
// memory and the engine's locks, counters and flags.
//
// Design note. The plug-in's processor creates the engine and drives it once
// per audio block on the host's audio thread, under engineLock:
//   HandleMidiInput for each MIDI message (the MIDI-file player's first, in
//   its own turn of the lock), QueueControllerEvents, RunMultiScripts, UpdateTempo,
//   then per sub-block of at most 1024 frames ProcessEvents and RenderBlock.
// MIDI becomes MidiEventRecords (controllers, pitch bend and RPN/NRPN data
// coalesced per block); RunMultiScripts dispatches them into note, release
// and controller records per listening slot; ProcessEvents merges the due
// records into one time-ordered schedule and handles it (NoteOn starts
// voices, NoteOff releases them, controllers update the channel state and
// modulation); RenderBlock renders the sub-block (see the render design
// note below) and retires finished voices.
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
//   - A file of a foreign sampler answers LOAD_FAILED until the format
//     converter exists.
//
// The user interface reaches the engine through the flat programming
// interface below and is reached by it through its EngineEditorWindow
// (uiService): refreshes, the editor lock around changes of the rack's
// structure, long tasks behind its progress display.
//
// Render design note. RenderBlock renders one sub-block: requests of other
// threads (mute fades, the file preview, injected MIDI), the throttle, the
// bus clears, the deferred note-offs, the voices, the slots' program chains
// and slot mixing, the outputs with their effects and gains, the meters, the
// copy into the host's channels through the latency ring and the master gain.
// Voices render into their Rack output, their slot bus or their program bus.
// With the "multiProcessorSupport" setting on, voices are rendered in two
// shares by list position (1st, 3rd, ... and 2nd, 4th, ...). Everything a
// voice changes besides itself and its share's buffers is decided on the
// rendering thread first (bus flags and counters, output marks); share 1
// renders into its own bus copies, output copies, glide-mark lists and meter
// copies, which are added into share 0's afterwards. When the machine has
// two processors a second render thread (the helper) runs beside the
// rendering thread, which posts it sets of tasks: share 1 of the voices
// (from three voices on), then the insert effects of the outputs, one task
// per output (each output's effects touch only that output's channels; the
// helper's effects work in a processing area of their own). Each thread
// claims tasks from the set through one atomic word; the rendering thread
// renders share 0 first and then claims what the helper has not, so a
// helper that wakes late costs nothing but its wake-up, and the rendering
// thread waits only for a task the helper holds. Between sets each thread
// watches the atomics for a fraction of a millisecond before it sleeps on
// its event (the helper for the next set, the rendering thread for the
// helper's claim), and a set wakes the helper through the event only when it
// sleeps: on a machine where a wake-up is slow, most hand-overs then take no
// system call. Without the helper the
// rendering thread renders share 1 after share 0 and the outputs in order.
// Which thread runs a task never changes what it computes, so the same
// bytes come out, on every machine. With the setting off every voice
// renders into the share-0 buffers in list order.
//
// Suspend design note. Suspend and SuspendSlot fade the voices out in 10 ms,
// drop the pending events and return once the fade has been rendered; the
// outermost of nested suspends does the work. The host's blocks render the
// fade; a suspend made on the audio thread (inside a block: the thread of the
// latest block, recorded by every block), and any suspend that sees no host
// block for 250 ms, renders it on a private thread instead, while holding
// the engine lock so that no host block renders at the same time. The
// private render of a slot's fade renders that slot's voices only. Each
// suspend watches the count of host blocks on its own, so suspends on
// several threads never disturb each other's wait. A nested suspend (of the
// engine or of a slot) from a thread other than the audio thread returns
// only once the first one has ended its fade. Callers other than the audio
// thread must not hold the engine lock.
//
// Threads: block operations are audio-thread entry points (noexcept, no
// allocation); construction, destruction and the control operations run on
// the thread that owns the instance (normally the host's GUI thread).

#include "engine/base/EventRecords.h"
#include "engine/base/MemoryBlock.h"
#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/MemoryPool.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/RecordList.h"
#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/core/EngineBase.h"
#include "engine/core/EngineProcessor.h"
#include "engine/core/EngineEditorWindow.h"
#include "engine/core/EngineRenderJobs.h"
#include "engine/core/EngineScriptHost.h"
#include "engine/core/EngineVoiceRenderContext.h"
#include "engine/core/TaskProgress.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/EffectHost.h"
#include "engine/core/MidiChannelState.h"
#include "engine/model/ChannelBus.h"
#include "engine/model/ModelServices.h"
#include "engine/model/Rack.h"
#include "engine/model/ZoneLoop.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/params/ParamValue.h"
#include "engine/playmodes/Voice.h"
#include "engine/samples/SamplePool.h"
#include "engine/script/BuiltinNameScanner.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptMessageText.h"
#include "engine/script/ScriptScanner.h"
#include "engine/samples/StreamingWorker.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "gp/src/Common/GP_Event.h"
#include "gp/src/Common/GP_Thread.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DspModuleBase;
class Engine;
class PlaybackSource;
class MemoryPool;
class ProcessorProxy;

// The engine as a client of the process-wide streaming worker
// (EngineStreaming.cpp).
class EngineStreamClient final : public StreamingClient
{
public:
    explicit EngineStreamClient(Engine& owner) noexcept : engine(owner) {}
    void ServeStreams() noexcept override;
    void ReallocateStreamingMemory() override;

private:
    Engine& engine;
};

// The engine as the host of its effect modules (EngineEffectSlots.cpp): the
// values and services the settings application asks for.
class EngineEffectHost final : public EffectHost
{
public:
    explicit EngineEffectHost(Engine& owner) noexcept : engine(owner) {}
    float GetSampleRate() const noexcept override;
    float GetTempo() const noexcept override;
    float* GetProcessingArea() const noexcept override;
    MemoryPool& GetEffectPool() noexcept override;
    void SuspendRendering() override;
    void ResumeRendering() override;
    bool EnterWorkerGate() noexcept override;
    void LeaveWorkerGate() noexcept override;

private:
    Engine& engine;
};

// The musical position the processor writes before every block.
struct EngineTransport
{
    int32_t samplesSinceBarStart = 0; // to the start of the current sub-block; 0 without a bar position
    int32_t barLengthSamples = 0;     // 0 without a time signature
    int16_t timeSigNumerator = 4;
    int16_t timeSigDenominator = 4;
};

// One message the user interface or the MIDI-file player injects. Several
// threads may write at once: a writer claims a free entry by exchanging its
// message -1 for -2, fills channel, value and target, then publishes the
// message (>= 0) with a release store. The render reads message with
// acquire, skips negative entries, drains the rest and sets message back to
// -1 (free).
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

struct EffectSlotParams;
struct SampleReference;

struct PathSubstitution
{
    Path missing;
    Path replacement;
};

// ---- Types of the engine's programming interface

// A handle on the program of a global program index (null when there is
// none). It owns nothing.
struct ProgramRef
{
    Program* program = nullptr;
};

// How Engine::SavePatchFromSlot saves: the sample mode (0 the patch alone,
// 1 with copies of its samples in a folder beside it, 2 one container file),
// absolute sample paths, and the program (-1: the slot as a bank when it
// holds one, else its instrument).
struct PatchSaveOptions
{
    int32_t mode = 0;
    bool absolutePaths = false;
    int32_t program = -1;
};

// What the engine's queries read of a live module (see Engine::ReadLiveModule).
// A link of a slot's automation map as Engine::FindAutomationObject hands
// it out: a copy of the bound object, the slot whose map holds the link and
// the index of the next link of the chain (-1 at its end).
struct AutomationLinkCopy
{
    AutObj object;
    int32_t slot = -1;
    int32_t next = -1;
};

struct LiveModuleReading
{
    ModuleIdentity identity = NO_MODULE;
    double timeFactor = 1.0;           // slice-machine source: playing length per sample length
    float frequencyCoefficient = 0.0f; // filter effect: w; cutoff in Hz = w x rate / pi
    float rate = 0.0f;                 // filter effect: its sample rate in Hz
    bool limiterActive = false;        // limiter effect
    float limiterGainDb = 0.0f;        // limiter effect: its last gain, 0 or negative
};

class Engine : public EngineBase,
               public EngineProcessor,
               public ModelServices,
               public ScriptEngine,
               public PatchLoaderEngine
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
    // Attaches the user-interface service: tells it the engine, shows its
    // main form and hands it the host-side processor.
    virtual void AttachUiService(EngineEditorWindow* service);
    // Detaches the service, first closing its window when asked.
    virtual void DetachUiService(bool closeWindow);
    EngineEditorWindow* GetUiService() const noexcept { return uiService; }
    // The 64 output records reset, then the default set: "st. 1" (2
    // channels), "st. 2" (2), "surr. 5.1" (6), "aux 1" to "aux 4".
    void ResetOutputsToDefault();
    // Reads the output configuration file named by outputConfigName in the
    // default folder (8-byte header 0x110fa673, 0x00011000, then the
    // compressed Outputs element); the outputs' effect slots are left empty.
    // A file that cannot be read is written from the current outputs.
    virtual void LoadOutputConfiguration();
    // Writes the current outputs to that file; silently nothing when it
    // cannot be created.
    void WriteOutputConfiguration();
    // Loads "zamper_def.zqm" of the default folder when it exists; a rack
    // still empty then gets the built-in instrument (DefaultInstrument.h).
    virtual void LoadDefaultMulti();

    // Recomputes the voice count from the loaded instruments (max(sum of the
    // slots' polyphony, 16) + 16) and rebuilds the pool under the engine
    // lock when it changed.
    void UpdateVoiceCount();
    // The engine-wide voice limit (the player's "maxGlobalVoices"), kept
    // over rack resets; the voices' module memory follows it at once (under
    // the engine lock, off the audio thread).
    void SetVoiceLimit(int32_t limit);
    // (Re)builds the streaming memory; with suspend set between Suspend and
    // Resume. Does nothing without the streaming extension.
    void AllocateStreamingMemory(bool suspend);
    // Whether the streaming extension is loaded (the process-wide flag).
    bool IsStreamingAvailable() const noexcept override;
    // The sample data of stream slot i, null outside the slots.
    uint8_t* StreamSlotData(int32_t slot) const noexcept;
    void AllocateModuleScratch();
    // The path to load a sample from: the path itself when it exists, else
    // the first substitution's replacement when that exists, else empty.
    Path MapSamplePath(const Path& path) const override;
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
    // The script host (null: ProgramScriptHost, the script language's).
    void SetScriptHost(EngineScriptHost* host) noexcept;
    EngineScriptHost& Scripts() const noexcept { return *scriptHost; }
    // The scripts' message text for the user interface: copied out with the
    // changed flag lowered when it changed since the last take.
    bool TakeScriptMessage(char (&text)[ScriptMessageText::CAPACITY]) noexcept { return scriptMessage.Take(text); }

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
    // Host overload: fades every sounding voice out (not offline, and only
    // while the throttle threshold is at least 90). Audio thread, with or
    // without the engine lock (it takes the lock for the walk).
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
    // The group's static-modulation pass (EngineStaticModulation.cpp): resets
    // the modulation offsets of the group's live internal modulators,
    // inserts and playback source, then applies its static-modulation
    // entries to them: every entry but the release-velocity ones at voice
    // start, only those with release set. Envelope and step targets scale a
    // scratch copy of the record, so entries on one parameter compound and
    // the record never changes. With release, the releasing voice's AHDSR
    // copies take the release stage the pass computed. Audio thread, under
    // the engine lock; no allocation.
    void ProcessGroupModulation(Group& group, bool release, Voice* releasing = nullptr) noexcept;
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
    // Renders one voice into the given channels (adds); order is its place in
    // the active list, programOutputs its program's output channel count as
    // VoiceChannels found it (-1: not looked up). See the design note.
    void RenderVoice(int32_t share, int32_t blockStamp, float* const* channels, int32_t channelCount,
                     Voice& voice, int32_t frames, int32_t order, int32_t programOutputs) noexcept;
    // Whether a note-event pointer still names the listed record of that id.
    bool IsLiveNoteEvent(const EventRecord* event, uint32_t id) const noexcept;

    // ==== Programming interface
    //
    // The flat operations through which the user interface, the MIDI-file
    // player, the patch loaders and the background worker look at and change
    // the rack (EngineSlots.cpp, EngineGroupZoneOps.cpp, EngineQueries.cpp,
    // EnginePurge.cpp). They run on the caller's thread. Values are written
    // directly and the audio thread takes them at its next block; changes of
    // the rack's structure hold the editor lock, suspend the slot or the
    // whole engine and clear the status line at the end. Indexes from outside
    // (a slot, a global program index, a group, zone, loop, slice or effect
    // slot) are checked, so that a user interface that still shows an older
    // rack gets the neutral answer (0, -1, null, "not found") and changes
    // nothing.

    // -- Slot settings (0..63)

    // Clamps the channel value to 0..64 (0 omni, n engine channel n - 1).
    void SetSlotMidiChannel(int32_t slot, int32_t channel) noexcept;
    int32_t GetSlotMidiChannel(int32_t slot) const noexcept;
    // -- Script UI controls (user interface thread)
    //
    // A script is addressed by a global program index and its script slot
    // 0..7, or (index < 0) by the multi script slot 0..7. Control kinds: 0
    // button, 1 knob, 2 menu, 3 value edit, 4 label, 5 table; a control index
    // counts the kind's controls in declaration order. A missing script, an
    // unknown kind or field, or a control, item or table entry index outside
    // its list answers 0 and changes nothing.

    int32_t GetScriptUiControlCount(int32_t index, int32_t slot, int32_t kind) const noexcept;
    // Field code 0 name, 1 value (menu: chosen item, label: text, table: the
    // entry at subIndex), 2 x, 3 y; label 4 width, 5 height; table 13, 4, 5
    // its declaration's three parameters, 12 size; menu 6 item count, 7 item
    // text, 8 item value (item subIndex); knob and value edit 9 and 10 the
    // range ends, 11 the display ratio. A text comes back as the address of
    // the script's own text (valid while the script exists), hence the
    // pointer-sized answer.
    intptr_t GetScriptUiValue(int32_t index, int32_t slot, int32_t kind, int32_t control, int32_t field,
                              int32_t subIndex) const noexcept;
    // The user's change: a button takes 0 or 1, a knob or value edit the
    // value kept within its range, a menu an item index inside its items, a
    // table entry (entry below the table's size) the value as it is. The
    // script learns of it through PostUiControlEvent.
    void SetScriptUiControl(int32_t index, int32_t slot, int32_t kind, int32_t control, int32_t value,
                            int32_t entry) noexcept;
    // Whether the script changed what its page shows (controls, layout)
    // since the last call; clears the flags.
    bool TakeScriptUiChanged(int32_t index, int32_t slot) noexcept;
    // Queues the ui_control event of a button, knob, menu, value edit or
    // table whose script has a callback for it (none otherwise); the script
    // runs it in a later sub-block. Always 0.
    int32_t PostUiControlEvent(int32_t index, int32_t slot, int32_t kind, int32_t control) noexcept;

    // Mute and solo bits; every used slot's effective mute follows and the
    // render fades the voices of newly muted slots. A solo clears the other
    // used slots' solos unless solo is additive (rack.soloMode).
    void SetSlotMute(int32_t slot, bool on) noexcept;
    void SetSlotSolo(int32_t slot, bool on) noexcept;
    void GetSlotMuteSolo(int32_t slot, bool& effectiveMute, bool& solo) const noexcept;

    // -- Counts, meters, activity

    // index < 0: every active voice; else the slot's (isProgram false) or
    // the global program's voices; 0 outside the rack.
    uint32_t GetActiveVoiceCount(int32_t index, bool isProgram) const noexcept override;
    // The slot's displayed levels (container bus levels) from its meters, one
    // per channel of its output, each meter read and reset; 0.
    int32_t UpdateMeters(int32_t slot) noexcept;
    // The slot's note-activity mark (1 a note arrived, 2 a note met a purged
    // sample), reset to 0 unless it is 2; 0 outside the rack.
    uint8_t TakeSlotNoteActivity(int32_t slot) noexcept;
    // The modulation wheel (controller 1 / 127) and pitch bend (-1..+1) of
    // the engine channel the slot listens on (omni: channel 0); 0.
    int32_t GetMidiChannelState(int32_t slot, float& modulation, float& pitchBend) const noexcept;

    // -- Programs and slots

    // Whether the global index (0..8191) names a program.
    bool ProgramExists(int32_t globalIndex) const noexcept;

    // -- Parameters by tag (EngineParams.cpp)
    //
    // The one write path and the one read path of every tagged parameter
    // (EngineParamTable.h): address programIndex (global program index, or
    // 0x2000 + output n), group (>= 0: the group path, else program, slot or
    // output), slot (insert, modulator or criterion index; program insert or
    // send; output effect slot) and generic (target entry, table point,
    // step, speaker or source; 1 on send tags: the send sits in the insert
    // chain). Value forms 1 native, 2 normalised, 3 display (tags 2..192;
    // structural tags take the raw field). An address or condition that
    // does not resolve stores nothing and reads 0; indexes outside their
    // arrays store nothing. The setter always answers 0. onlyThisGroup false
    // visits every group selected for editing, the addressed one last;
    // lockRebuild goes to the program and output effect rebuilds. Neither
    // takes a lock of its own; the callers keep them apart from each other
    // and from the audio thread's calls. Text reads answer a buffer of the
    // calling thread, valid until its next text read.
    int32_t SetEngineParameter(int32_t programIndex, int32_t tag, int32_t valueForm, ParamValue value,
                               int32_t slot, int32_t group, int32_t generic, bool onlyThisGroup,
                               bool lockRebuild);
    ParamValue GetEngineParameter(int32_t programIndex, int32_t tag, int32_t form, int32_t slot, int32_t group,
                                  int32_t generic);
    // Fills the handle with the program of the index (null for none).
    ProgramRef GetProgramRef(ProgramRef& ref, int32_t globalIndex) const noexcept;
    // Removes one program (a single-program slot becomes unused), drops its
    // automation and clears the keyboard display; 0.
    int32_t RemoveProgram(int32_t globalIndex);
    // Empties the slot and restores its defaults; 0.
    int32_t UnloadSlot(int32_t slot);
    // Every slot emptied, unmuted, unsoloed, slot i on channel value i + 1,
    // the multi scripts reset; 0.
    int32_t ResetMulti();
    // Loads a patch file into the slot (-1: the loader chooses) under the
    // editor lock; the loader's result (0 loaded).
    int32_t LoadPatchToSlot(int32_t slot, Path path, bool flag);
    // Saves the slot (-1 the multi) through the patch saver, the samples in
    // a modal task; the saver's result.
    int32_t SavePatchFromSlot(int32_t slot, Path target, Path subFolder, const PatchSaveOptions& options);
    // Results of LoadPatchFile.
    static constexpr int32_t LOAD_OK = 0;
    static constexpr int32_t LOAD_CANCELLED = 1;     // by the user, or at the missing-sample stage
    static constexpr int32_t LOAD_NO_SLOT = 4;       // no free slot for -1, or a library path
    static constexpr int32_t LOAD_NEWER_VERSION = 5; // shown with its message
    static constexpr int32_t LOAD_EARLY_VERSION = 6; // shown with its message
    static constexpr int32_t LOAD_INCOMPATIBLE = 7;  // shown with its message
    static constexpr int32_t LOAD_WRONG_TYPE = 9;    // extension, patch kind, or a bank at a program index
    static constexpr int32_t LOAD_FAILED = 11;       // anything else (also an empty path)

    // The patch loader's entry (EnginePatchFiles.cpp). target: -1 the whole
    // multi (for an instrument or bank file: the first free slot), else slot
    // x 128 + program index. The loader comes from the path's kind and
    // upper-cased extension (ZQM multi, ZQB bank, ZQI and ZT2 instrument,
    // KIT drum kit); a multi suspends the engine, anything else the target's
    // slot, for the whole load. runInline: on the calling thread, without
    // the missing-sample stage and the progress task; loadPurged: every
    // sample loaded purged; rememberLocation: the slot's folder and the
    // name (program, bank or multi) become the file's. Every result but
    // LOAD_OK leaves the target empty.
    virtual int32_t LoadPatchFile(int32_t target, const Path& path, bool runInline, bool loadPurged,
                                  bool rememberLocation);
    // A foreign patch through the converter library: converted into the
    // temporary conversions folder (in a modal task of the user-interface
    // service, inline without one), then loaded like a patch file into
    // target; the converted patch file is deleted afterwards while the
    // converted samples stay until the folder is emptied at the next module
    // start or exit. 11 without the library, when it does not recognise the
    // path or yields no patch; -1 (with a message) without an installation
    // folder or its temporary conversions folder; else LoadPatchFile's
    // result. Control thread.
    int32_t LoadThroughConverter(const Path& path, int32_t target);
    // Before a load: the aux sends and the mute bit of the target's slot
    // (every slot for -1) reset, the effective mute recomputed.
    void PrepareSlotsForLoad(int32_t target);
    // After a successful load (and after a state restore, with -1): the
    // voice count, default key switches, multi scripts, system scripts and
    // automation maps of what was loaded; 0.
    int32_t RefreshAfterPatchLoad(int32_t target, bool bank);
    // The patch saver's entry (EnginePatchFiles.cpp): slot -1 the multi;
    // 0 saved, -1 when the patch could not be written completely, in which
    // case the file at target is left as it was. Mode 0 the patch alone
    // (loops stored in the sample files' frames), 1 with WAV copies of its
    // samples in a folder beside it (subFolder, or "<name> Samples"), 2 one
    // container file holding the patch and those copies; mode 2 leaves no
    // file or folder of its own making behind. The patch goes to a
    // temporary file beside the target, renamed over it when complete. No
    // live zone changes.
    virtual int32_t SavePatch(int32_t slot, const Path& target, const Path& subFolder,
                              const PatchSaveOptions& options, bool runInline);
    // Writes the marked samples of the pool as WAV files into folder (named
    // by their savePath, which becomes the written file) and the listed
    // impulse responses into its "IR Samples"; with writeSideFiles each
    // sample's side file beside its copy. The files written are added to
    // written when given.
    void WriteMarkedSamples(const Path& folder, bool writeSideFiles, std::vector<EffectSlotParams*>& impulses,
                            TaskProgress* progress, std::vector<Path>* written);

    // ---- Automation (EngineAutomation.cpp)
    //
    // Each slot's controller and host maps lead from a controller (0..127)
    // or host parameter (0..1023) to a chain of links into the automation
    // lists of the slot, its programs and their groups (AutObj.h). A rebuild
    // empties and refills the link arrays, which may move them, so every
    // reader outside the audio thread's MIDI path (which runs under the
    // engine lock) takes the engine lock and copies what it needs out.

    // Empties the maps of one slot, or of every slot for a negative one.
    void ClearAutomationMaps(int32_t slot);
    // Rebuilds the maps of one slot (every slot for a negative one) from
    // its lists: the slot's own objects, then per program in the slot's
    // order its own and its groups'. Objects without a controller or host
    // address inside the maps, or whose program index names no used slot
    // among those rebuilt, are left out (a negative program index is
    // logged).
    void RebuildAutomationMaps(int32_t slot, bool underEngineLock);
    // The next link bound to address in mode (1 controller, 2 host
    // parameter), copied out under the engine lock: after previous (null:
    // the first), through the chains of the slots in slot order. False for
    // none, an unknown mode or an address outside the map.
    bool FindAutomationObject(const AutomationLinkCopy* previous, int32_t address, int32_t mode,
                              AutomationLinkCopy& found);
    // After a parameter was set by other means: the objects of the list that
    // holds its binding (the slot's for tags 142..147, else the program's or
    // group's) with the same tag and module (or any module) learn the value
    // (read back for a negative one) and restart soft takeover; the first of
    // them bound to a host parameter passes the change to the host.
    void SyncAutomationValues(float value, int32_t programIndex, int32_t groupIndex, int32_t objIdx, bool flag,
                              int32_t tag);
    // Reads every object's parameter back into its current value and
    // restarts its soft takeover: every slot for a negative programIndex,
    // its whole slot with wholeSlot, else the one program and its groups.
    void RefreshSlotAssignmentValues(int32_t programIndex, bool wholeSlot);

    // -- Offline, keyboard display, injected MIDI

    // The offline flag in effect for the current render.
    bool IsOffline() const noexcept;
    // Clears the keyboard display's entries of released keys, or of every
    // key; 0.
    int32_t ClearHeldNotes(bool all) noexcept;
    // Queues one message for the engine channel of the program's slot: a key
    // 0..127 with a velocity (0 or less: note-off), 128 pitch bend
    // -8192..8191, 129 modulation wheel 0..127, 130 program change; targeted
    // limits it to that program. False when the queue is full (the message
    // is dropped) or the message is none of these. Any number of threads may
    // post at once; no lock, no allocation.
    bool PostMidiEvent(int32_t globalIndex, int32_t message, int32_t value, bool targeted) noexcept;

    // -- Groups, zones and effect slots (global program index, group index)

    // Sets the sample channel count of a group; -1 (nothing changed) when
    // the group has zones with another count. A changed count resets the
    // group's output routing; sync brings the surround panners in line.
    int32_t SetGroupSampleChannels(int32_t programIndex, int32_t group, int32_t channels, bool syncPanners);
    // Gives every surround panner of the program's groups the group's sample
    // channel count, and those of the program the first group's, rebuilding
    // what changed; 0.
    int32_t SyncPannerChannelCounts(int32_t programIndex);
    // The group's only zone; -1 when it has none or several.
    int32_t FindOnlyZoneOfGroup(int32_t programIndex, int32_t group) const noexcept;
    // 2 when a zone of the group other than skipZone has no data block, else
    // 1 when the group has zones, 0 when it has none.
    int32_t CheckGroupZoneData(int32_t programIndex, int32_t group, int32_t skipZone) const noexcept;
    // Unselects every zone of the program (every used program for -1) and
    // drops its selected zone.
    void ClearZoneSelection(int32_t programIndex) noexcept override;
    // The live module of an effect slot: a program's insert (group -1, slot
    // 0..7), an output's insert (index 8192 + output, group -1, slot 0..3) or
    // a group's insert (group >= 0, slot 0..7); null when it does not exist.
    const ModuleSlot* FindEffectModuleSlot(int32_t index, int32_t group, int32_t slot) const noexcept;
    // The frequency response of a filter effect into count points; -1 (the
    // points untouched) when the slot holds no live filter.
    int32_t GetFilterResponse(int32_t index, int32_t group, int32_t slot, int32_t count, double* points) noexcept;
    // The cutoff of a live filter of models 2..19 in Hz; 0.0 otherwise.
    float GetFilterCutoff(int32_t index, int32_t group, int32_t slot) const noexcept;
    // The gain of an active live limiter in dB (0 or negative); 0.0 otherwise.
    float GetLimiterValue(int32_t index, int32_t group, int32_t slot) const noexcept;
    // Loads a sample into a zone through the sample pool: the path or its
    // substitution, fitting the group's channel count (a group without one
    // takes the sample's, a mono sample counting as two), the loops divided
    // by the sample's loop scale factor; the zone's former sample is
    // released. 0 loaded; SAMPLE_LOAD_STOPPED (5) when the user declined to
    // go on after a load error, or after the notice that the loaded sample
    // cannot sound (a storage format no voice plays; the zone keeps it);
    // another code for another failure. loadedFrom receives the path
    // actually read. With purge the sample is loaded purged (its header
    // only; the data come with a later reload).
    int32_t LoadZoneSample(int32_t programIndex, int32_t zoneIndex, const Path& samplePath, Path* loadedFrom,
                           bool purge = false) override;
    // What a live module shows: false when the slot holds no live module.
    // Effects: the identity, a filter's cutoff angle and rate, a limiter's
    // activity and gain; the slice machine's source: its identity and time
    // factor. Other playback sources show nothing (false).
    virtual bool ReadLiveModule(const ModuleSlot& slot, LiveModuleReading& reading) const noexcept;
    // A live filter's response into count points; false without one.
    virtual bool FillModuleResponse(const ModuleSlot& slot, int32_t count, double* points) noexcept;

    // -- Queries for scripts, modules and the user interface

    // The first zone of the group marked as its reference zone; -1 for none.
    int32_t FindReferenceZone(int32_t programIndex, int32_t group) const noexcept;
    // The played length of the group's reference zone (or of its only zone)
    // in ms; 1.0 when there is none, no sample or no sample rate.
    float GetGroupSampleLengthMs(int32_t programIndex, int32_t group) const noexcept;
    // Where a group lives: its global program index and group index; false
    // (outputs untouched) when no program of the rack holds it.
    bool FindGroupLocation(const Group* group, int32_t& programIndex, int32_t& groupIndex) const noexcept;
    // The first group of that name (case-sensitive; null matches an unnamed
    // group only); -1 for none.
    int32_t FindGroupByName(int32_t programIndex, const char* name) const noexcept override;
    // "<non-existing group>" for a group that does not exist.
    String GetGroupName(int32_t programIndex, int32_t group) const;
    // The slices of a zone of the group (-1: its reference zone): the slice
    // list's count - 1, 0 without slices.
    int32_t GetSliceCount(int32_t programIndex, int32_t group, int32_t zone) const noexcept;
    // Start and playing length of slice i of the group's reference zone in
    // microseconds, for a group playing in the slice machine; 0 otherwise
    // and while the engine has no sample rate.
    int32_t GetSliceStartUs(int32_t programIndex, int32_t group, int32_t slice) const noexcept;
    int32_t GetSliceLengthUs(int32_t programIndex, int32_t group, int32_t slice) const noexcept;
    // Loop record 0..7 of the group's sliced reference zone; null otherwise.
    ZoneLoop* GetZoneLoopRecord(int32_t programIndex, int32_t group, int32_t loop) const noexcept override;
    // The program's name; "Empty Instrument" for none or an unnamed one.
    void GetProgramName(String& name, int32_t programIndex) const;
    using EngineProcessor::GetProgramName; // the host's program names
    // The status line (at most 255 characters); statusTextChanged is set
    // once the whole text is in place.
    void SetStatusText(const char* text) noexcept;
    // previewGain from the setting "previewVolume" (2^(-v / 600)).
    void UpdatePreviewGain() noexcept;

    // -- Sample purge and reload
    //
    // Selection: index < 0 every used program of every slot; a slot 0..63
    // (isProgram false) its used programs; a global program index (isProgram
    // true) that program.

    // Mode 1 purges the samples no note used since the last usage reset and
    // loads the used ones that are purged; mode 2 purges every sample; mode 3
    // loads every purged sample. Runs under a suspend of the slot or engine;
    // more than 8 MiB to load runs as a task of the UI service. A volatile
    // sample (its data exist nowhere else) is never purged.
    void PurgeSamples(int32_t index, bool isProgram, int32_t mode);
    // The work itself, zone by zone; progress may be null.
    void PurgeSamplesTask(int32_t index, bool isProgram, int32_t mode, int32_t zoneCount, TaskProgress* progress);
    // Clears the used marks of the selection's samples and its slots'
    // note-activity marks.
    void ResetSampleUsage(int32_t index, bool isProgram);
    // Bytes of the selection's distinct samples (purged ones 0, streamed ones
    // their preload).
    double GetSampleMemory(int32_t index, bool isProgram);
    bool HasVolatileSamples(int32_t index, bool isProgram) const;
    // Drops and reloads the loaded samples of the program's zones (group -1:
    // every zone; with selectedGroups the zones of the groups selected for
    // editing; else the zones of that group) under a suspend of its slot, as
    // a task of the UI service unless synchronous; 0. A zone whose sample
    // cannot be loaded again is deleted, and so is every zone not yet
    // reloaded when the user declines to go on.
    int32_t ReloadProgramSamples(int32_t programIndex, int32_t group, bool selectedGroups,
                                 bool synchronous) override;
    int32_t ReloadSamplesTask(int32_t programIndex, int32_t group, bool selectedGroups, TaskProgress* progress);
    // Whether a zone of the group has a sample that is neither a plain file
    // nor a container member.
    bool GroupHasNonFileSamples(int32_t programIndex, int32_t group) const;
    bool GroupHasUnstreamableSample(int32_t programIndex, int32_t group) const override
    {
        return GroupHasNonFileSamples(programIndex, group);
    }

    // Sample data above which a purge runs as a task (8 MiB).
    static constexpr double PURGE_TASK_BYTES = 8388608.0;
    // Message values of an injected MIDI entry that is not a message.
    static constexpr int32_t INJECTED_FREE = -1;
    static constexpr int32_t INJECTED_CLAIMED = -2; // a writer is filling the entry

    // ---- Disk streaming (EngineStreaming.cpp)
    //
    // A voice of a streamed sample plays the sample's head, then a ring per
    // channel in the stream slots (engine/render/StreamedSampleReader.h).
    // Its render sets refillRequested when a ring half waits for data; after
    // the sub-block ServeStreamingAfterBlock wakes the streaming worker, or
    // serves the requests on the spot while rendering offline. Serving walks
    // the voice pool and refills every open streamed voice
    // (RefillVoiceStream); the engine's serve lock keeps the worker and an
    // offline pass from serving this engine at once. The worker claims a
    // voice while it fills its ring (the voice's streamWorkerBusy mark: 0
    // closed, 1 claimed by the worker, 2 open to it) and FreeVoice frees a
    // voice only after taking that mark back (ClaimStreamedVoiceForRelease),
    // so a ring is never filled after its slots have gone to another voice.

    // Opens the engine's client of the streaming extension (its id goes to
    // samplePool.streamingClientId); false without the extension or when it
    // has no client left. Control thread.
    bool OpenStreamingClient();
    // Closes the client; the id becomes -1. Control thread.
    void CloseStreamingClient();
    // Gives the client a read buffer of `bytes` bytes and the process-wide
    // streaming setting ("disableOSDiskCache"). Control thread.
    void SetStreamingBufferSize(int64_t bytes);
    // The refill pass over the engine's streamed voices on the calling thread
    // (the audio thread while rendering offline); clears refillRequested.
    void ServiceStreamsNow() noexcept;
    // Loads the ring halves of one voice that do not hold what the voice
    // asked for, through the engine's client (a voice that is not open to
    // the worker, or is claimed, is left alone). Worker thread or offline pass.
    void RefillVoiceStream(Voice& voice) noexcept;
    // Over the active streamed voices, the largest share of the refill period
    // that the last refill took: (load - request) / (load - previous load);
    // 0.0 without streamed voices. Control thread (takes the engine lock).
    double GetStreamBufferFill();
    // Dropouts counted by the streamed reader so far. Any thread.
    uint32_t GetStreamDropoutCount() const noexcept;
    // The render's streaming step at the end of every sub-block. Audio thread.
    void ServeStreamingAfterBlock() noexcept;
    // For FreeVoice: takes the voice back from the streaming worker; false
    // while the worker fills its ring (the voice is freed later). Audio thread.
    bool ClaimStreamedVoiceForRelease(Voice& voice) noexcept;
    // Opens a streamed voice to the worker once its stream part is set up.
    // Audio thread.
    void OpenVoiceToStreamWorker(Voice& voice) noexcept;
    // The loaders' completion of a group's playback mode: a streaming group
    // becomes a sampler group (mode 0) when streaming is not available or a
    // zone's sample path is neither a plain file nor a monolith member.
    // True when the group streams afterwards. Control thread.
    bool CompleteStreamingMode(Program& program, int32_t groupIndex);

    EngineStreamClient streamClient{*this};
    std::mutex streamServeLock; // held while a thread serves this engine's streams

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
    bool LoadPatchFromMemory(const uint8_t* data, size_t size) override;
    void RequestRefresh() override;
    void ScaleLoopsForSave() override {}
    void RestoreLoopsAfterSave() noexcept override {}

    // ---- PatchLoaderEngine (the XML patch loader's view, EnginePatchLoading.cpp)

    Rack& GetRack() noexcept override { return rack; }
    // The zone's Sample element: its stored path, absolute against the
    // patch folder, through LoadZoneSample, purged when loadPurged is set or
    // the element says "purged"; 1 when it names no path.
    int32_t ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                              const Path& patchFolder, bool loadPurged) override;
    void SetLoadProgress(float value) noexcept override { loadProgress.store(value, std::memory_order_relaxed); }
    // -1 while nothing loads, else the fraction of the load running.
    float GetLoadProgress() const noexcept { return loadProgress.load(std::memory_order_relaxed); }
    // Engine::RemoveProgram for a load that failed or was cancelled.
    void RemoveLoadedProgram(int32_t globalIndex) override { RemoveProgram(globalIndex); }
    // The program's automation objects whose effect slot no longer holds
    // an effect with their parameter are dropped, and so are its groups'
    // objects whose module no longer fits (ProgramMaintenance.h).
    void RemoveStaleAutomation(Program& program) override;

    // ---- ModelServices

    void LockEngine() noexcept override { engineLock.Enter(); }
    void UnlockEngine() noexcept override { engineLock.Leave(); }
    // The channel filter of an automation object, then AutObj::ApplyValue
    // (EngineAutomation.cpp).
    void ApplyAutomation(Container& slot, AutObj* object, int32_t engineChannel, float value) override;
    // The automation object's value through the parameter setter.
    void WriteAutomationValue(const AutObj& object, float value) override;
    float GetSampleRate() const noexcept override { return sampleRate; }
    void ReallocateModuleMemory() override;

    // ---- Group modules (EngineGroupModules.cpp)
    //
    // A group's live modules (modulators, playback source, inserts) follow
    // its records through RebuildGroupModules; every playing voice of the
    // group works on byte copies of them in one block of the voice-module
    // pool (SyncVoiceModules). A rebuild holds the engine lock for the whole
    // call, so two rebuilds of one group never interleave and no render sees
    // a module half made; a voice copy keeps its running state while the
    // group object behind it keeps its serial.

    void RebuildGroupModules(Group& group, bool reallocate) override;
    void ReleaseGroupModules(Group& group) override;
    bool InternalModulatorTakesContinuousIntensity(const Group& group, int32_t slot) const noexcept override;
    // Makes the voice's copies match the group's valid modules: copies of
    // unchanged modules (same serial) keep their bytes, new ones start
    // fresh; then every copy takes its group object's settings. Under the
    // engine lock (voice start, rebuild). A reserved block (TakeModuleBlock,
    // the group's size) holds the copies of a voice that has none yet; the
    // call owns it.
    void SyncVoiceModules(Group& group, Voice& voice, uint8_t* reserved = nullptr) noexcept;
    // SyncVoiceModules for every active voice of the group.
    void RefreshVoiceModules(Group& group) noexcept;
    // Reorders every active voice's insert copies as the group's pending
    // insert order says.
    void ApplyInsertOrderToVoices(Group& group) noexcept;
    // The group's playback-mode settings into its playback source.
    void ApplyPlaybackSettings(Group& group, PlaybackSource& source) noexcept;
    // A fresh copy of the group's source in the voice: its data, its
    // oscillator frequency and its start position (aligned with a running
    // voice of the program when the group plays legato).
    void StartVoiceSource(Group& group, Voice& voice) noexcept;
    // Lets go of every module copy of the voice: group objects count one
    // user less, panner copies free their delay memory, the block returns
    // to the pool. Under the engine lock.
    void ReleaseVoiceModules(Voice& voice) noexcept;
    // The first active modulator copy of the voice that is an envelope
    // with a volume target, or null.
    const DspModuleBase* FindVolumeEnvelope(const Voice& voice) const noexcept;
    // Moves the voice's block of copies into another pool (see
    // ReallocateModuleMemory); false when the pool had no room, the voice
    // then holds no copies.
    bool MoveVoiceModules(Voice& voice, MemoryPool& to) noexcept;
    // Takes the block of one more voice of the group from the module pool
    // (null when the group needs none); false when the pool has no room.
    bool TakeModuleBlock(const Group& group, uint8_t*& block) noexcept;
    // The renderer the voices go through (its chain services included).
    EngineVoiceRenderContext& VoiceRenderer() noexcept { return voiceRenderer; }

    ScriptProgram* CreateProgramScript(Program& program, int32_t scriptSlot,
                                       ScriptProgram* existing) override;
    ScriptProgram* CreateMultiScript(int32_t scriptSlot, ScriptProgram* existing) override;
    void DestroyScript(ScriptProgram* script) override;
    Sample* AcquireSample(const Path& path, int32_t groupChannels) override;
    void ReleaseSample(Sample* sample) override;

    // ---- Effect slots of programs and outputs (EngineEffectSlots.cpp)
    //
    // The rebuilds keep each slot's live module in step with its record on
    // the thread that changed the record, never holding the engine lock for
    // the whole rebuild: a module is built and configured while its slot's
    // valid flag is clear and made visible by setting the flag under the
    // engine lock; one is dropped by clearing the flag under the lock first.
    // Rebuilds of one program or output are serialised by its own rebuild
    // lock, always taken before the engine lock and never while holding it
    // (the releases and the channel change, which callers may make under the
    // engine lock, take no rebuild lock). Values reach a live module under
    // the engine lock: directly while its program (output) is silent, else
    // through a temporary and CopySettings (EffectInit.h).

    int32_t SurroundPannerDelayBytes(const EffectSlotParams& settings) const noexcept override;
    void RebuildProgramInsertEffects(Program& program, bool fromWorker) override;
    void RebuildProgramSendEffects(Program& program, bool fromWorker) override;
    // The program's latency bookkeeping: the engine's largest program
    // latency, the send modules' input rings ((insert sum + send maximum) -
    // the send's latency, rings shrinking back once the latency is gone) and
    // the program's latency buffer.
    void UpdateProgramEffectLatency(Program& program) override;
    void ReleaseProgramEffects(Program& program) override;
    void RebuildOutputInsertEffects(Output& output, bool applyUnderLock, bool recreateAll, bool fromWorker) override;
    void ReleaseOutputEffects(Output& output) override;
    // A new channel count into the program's live modules. A convolution
    // module whose impulse response must be reloaded for it stays silent
    // meanwhile; the reload is left to the background worker (a job), since
    // this may run under the engine lock.
    void UpdateProgramEffectChannels(Program& program) override;
    // Reloads the program's convolution modules whose channel count changed
    // (through the background-job gate, as the worker). Worker thread or
    // another control thread; never under the engine lock.
    void FinishProgramConvolutionReloads(Program& program);
    // The records' values into the program's live modules through
    // temporaries, nothing built or destroyed: the tempo refresh, also from
    // inside a block. Skipped while a rebuild of the program runs (that
    // rebuild applies the values); the panner and convolution types are left
    // out (their values do not follow the tempo).
    void RefreshProgramEffectValues(Program& program) noexcept;
    EffectHost& GetEffectHost() noexcept { return effectHost; }
    // The pool of the effect modules: the process-wide object pool, or the
    // engine's own when the process has none (a model built without the
    // module start).
    MemoryPool& EffectPool() noexcept { return *effectPool; }

    // ---- Effect passes (EngineEffectPasses.cpp; audio thread)

    bool RunProgramInsertEffects(Program& program, float* const* channels, int32_t channelCount,
                                 int32_t frames) noexcept override;
    bool RunProgramSendEffects(Program& program, int32_t frames) noexcept override;
    int32_t GetSendReturn(Program& program, int32_t sendSlot, float** channels) noexcept override;
    bool MixSendReturnAndClear(Program& program, int32_t sendSlot, float* const* dst, int32_t count,
                               int32_t frames, float gain) noexcept override;
    float* GetSendInputChannel(Program& program, int32_t share, int32_t sendSlot, int32_t channel) noexcept override;
    void ClearSendInputs(Program& program) noexcept override;
    void MergeSendShareInputs(Program& program, int32_t frames) noexcept override;
    bool RunOutputInsertEffects(Output& output, float* const* channels, int32_t channelCount,
                                int32_t frames) noexcept override;
    // Adds `count` channels of a feeder's block, times `levels` (one gain per
    // frame, or null for the constant `level`), into the input of send slot
    // 0..7: through the send's input ring when it has one, delayed by the
    // program's latency - feederOffset - the send's latency, else straight
    // into its inputs. Marks the send active. Audio thread.
    void FeedSend(Program& program, int32_t sendSlot, const float* const* channels, int32_t count, int32_t frames,
                  float level, const float* levels, int32_t feederOffset) noexcept;

    // ---- ScriptEngine (EngineScripts.cpp)

    ScriptScanner& GetSourceScanner() noexcept override { return scriptScanner; }
    const BuiltinNameScanner& GetBuiltinNameScanner() const noexcept override { return builtinNames; }
    ScriptMessageText& GetScriptMessageText() noexcept override { return scriptMessage; }
    // The groups are those whose zones note-on would start for the note on
    // that channel: the zones of the key's list whose velocity range holds
    // the velocity and whose group listens on the channel.
    void FillNoteCallbackEvent(int32_t programIndex, int32_t channel, int32_t note, int32_t velocity,
                               int16_t& count, int16_t* buffer, int32_t capacity) noexcept override;
    // The slots are the listening ones that MIDI dispatch would reach.
    void FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                               int32_t capacity) noexcept override;
    ScriptClock GetScriptClock() const noexcept override;
    int32_t GetControllerValue(int32_t channel, int32_t controller) const noexcept override;
    bool IsControllerTouched(int32_t channel, int32_t controller) const noexcept override;
    uint32_t GetKeyDurationSamples(int32_t key) const noexcept override;
    int32_t GetSlotType(int32_t slot) const noexcept override;
    int32_t GetProgramGroupCount(int32_t programIndex) const noexcept override;
    int32_t GetProgramZoneCount(int32_t programIndex) const noexcept override;
    // Searches the note, controller, UI and MIDI lists in that order.
    int32_t GetEventKind(int32_t id) const noexcept override;
    // Appends a resume record due at the wait's time.
    bool ScriptQueueWait(const ScriptWaitRecord& wait) noexcept override;
    void PurgeScriptWaits(const ScriptProgram& program) noexcept override;
    // The pitch is the playback rate of the first voice of the note event.
    bool ScriptChangeTimeWithPitch(int32_t id, int32_t programIndex, int32_t time, int32_t& out) noexcept override;
    void CopyGroupName(int32_t programIndex, int32_t group, char* out, size_t capacity) const noexcept override;
    int32_t GetNumSlices(int32_t programIndex, int32_t group) const noexcept override;
    int32_t GetSliceStart(int32_t programIndex, int32_t group, int32_t slice) const noexcept override;
    int32_t GetSliceLength(int32_t programIndex, int32_t group, int32_t slice) const noexcept override;
    // The folder texts a binding of scripts last refreshed
    // (RefreshScriptFolders): a run reads them without touching the
    // settings or the paths, which allocate.
    void CopyFolderText(int32_t which, int32_t programIndex, char* out, size_t capacity) const noexcept override;
    // Takes the texts of the installation and content folders and of the
    // slot's patch folder (slot 0..63, -1 none) for the scripts, under the
    // engine lock. Control thread: every binding of a script calls it.
    void RefreshScriptFolders(int32_t slot);

    // ---- Event back ends of the scripts (EngineScriptEvents.cpp; the
    // thread that runs the script, under the engine lock)

    EventRecord* ScriptPlayNote(const EventRecord& prepared) noexcept override;
    bool ScriptQueueNoteOff(EventRecord& event, int32_t time) noexcept override;
    const EventRecord* ScriptFindEvent(uint32_t id) const noexcept override;
    bool ScriptNoteOff(ScriptEventSelector selector, int32_t programIndex, int32_t time, bool mark,
                       bool noCallback) noexcept override;
    void ScriptChangeEventParam(ScriptEventSelector selector, int32_t programIndex, int32_t kind, bool relative,
                                float value) noexcept override;
    void ScriptFadeIn(ScriptEventSelector selector, int32_t programIndex, float ms) noexcept override;
    void ScriptFadeOut(ScriptEventSelector selector, int32_t programIndex, float ms, bool stop) noexcept override;
    void ScriptSetEventMark(ScriptEventSelector selector, int32_t programIndex, uint32_t bits) noexcept override;
    void ScriptSetKillPriority(ScriptEventSelector selector, int32_t programIndex, int16_t priority) noexcept override;
    bool ScriptSetEventPar(ScriptEventSelector selector, int32_t programIndex, int32_t index,
                           int32_t value) noexcept override;
    bool ScriptIgnoreEvent(ScriptEventSelector selector, int32_t programIndex, int32_t scriptSlot) noexcept override;
    bool ScriptDontUseMachineMode(ScriptEventSelector selector, int32_t programIndex) noexcept override;
    bool ScriptWillNeverTerminate(ScriptEventSelector selector, int32_t programIndex) noexcept override;
    bool ScriptChangeNote(uint32_t id, int32_t programIndex, int32_t note) noexcept override;
    bool ScriptChangeVelocity(uint32_t id, int32_t programIndex, int32_t velocity) noexcept override;
    void ScriptResetReleaseTriggerCounter(int32_t programIndex, int32_t key, int32_t time) noexcept override;
    bool ScriptSetController(int32_t channel, int32_t programIndex, int32_t scriptSlot, int32_t status,
                             int32_t number, int32_t value, int32_t time) noexcept override;
    bool ScriptSetMidi(int32_t scriptSlot, int32_t channel, int32_t status, int32_t data1, int32_t data2,
                       int32_t time) noexcept override;
    bool RouteMidiEvent(uint32_t id) noexcept override;
    int32_t GetScriptSlotChannel(int32_t slot) const noexcept override { return GetSlotMidiChannel(slot); }
    // The path text is read as a script's (bracketed names unwrapped); the
    // job's slot, effect slot and target are checked here as well as by
    // the worker.
    bool ScriptFileExists(const char* pathText) noexcept override;
    bool ScriptPostJob(int32_t kind, int32_t target, const char* pathText, int32_t a0, int32_t a1, int32_t a2,
                       float a3) noexcept override;
    // Engine parameters by tag through SetEngineParameter and
    // GetEngineParameter in normalised form, for the addressed group only;
    // switch tags (250, 277, 296) go as flags, type tags (248, 249, 294,
    // 295) come back as their integer. False only for tags outside 2..328.
    bool ScriptSetEngineParameter(int32_t address, int32_t tag, float value, int32_t module, int32_t group,
                                  int32_t sub) noexcept override;
    bool ScriptGetEngineParameter(int32_t address, int32_t tag, int32_t module, int32_t group, int32_t sub,
                                  float& value) noexcept override;
    void ScriptMarkParamChanged(int32_t target, int32_t tag) noexcept override { MarkParamChanged(target, tag); }
    void ScriptSetSlotMidiChannel(int32_t slot, int32_t setting) noexcept override
    {
        SetSlotMidiChannel(slot, setting);
    }
    void ScriptSetMasterVolume(float normalised) noexcept override;
    float ScriptGetMasterVolume() const noexcept override;
    void ScriptSetMasterTune(float factor) noexcept override;
    float ScriptGetMasterTune() const noexcept override;
    int32_t GetOutputChannelCount(int32_t output) const noexcept override;
    int32_t GetOutputId(int32_t output) const noexcept override;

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
    // The patch loader's progress 0..1, -1 while no load runs; any thread
    // reads it for display.
    std::atomic<float> loadProgress{-1.0f};
    std::atomic<int32_t> pendingJobCount{0};  // jobs posted and not finished (BackgroundWorker.h)
    std::atomic<int32_t> pendingLoadCount[SLOT_COUNT] = {}; // patch-load jobs per slot, changed under the queue lock
    std::atomic<uint64_t> pendingLoadMask{0};
    int32_t subBlockFrames = 0;
    int32_t midiOutputPorts[MAX_MIDI_OUTPUTS] = {};
    int32_t midiOutputCount = 0;
    EngineEditorWindow* uiService = nullptr; // not owned
    std::atomic<bool> muteChanged{false};

    RecordList<ResumeRecord> resumeRecords;
    RecordList<EventRecord> noteEvents;
    RecordList<ReleaseRecord> releaseRecords;
    RecordList<ControllerRecord> controllerRecords;
    RecordList<UiControlRecord> uiControlRecords;
    RecordList<MidiEventRecord> midiEvents;
    RecordList<ScheduleEntry> schedule;

    // Bit c: engine channel c sent all notes off or all sound off in this
    // sub-block; its notes end once the schedule has run.
    uint64_t allNotesOffRequested = 0;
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
    MemoryPool ownEffectPool;                  // effect modules when the process has no object pool
    MemoryPool* effectPool = &ownEffectPool;   // chosen at construction, kept for the engine's life
    EngineEffectHost effectHost{*this};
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
    // The thread of the latest block (recorded by every block's script pass,
    // event pass and render, so a host that moves its processing to another
    // thread is followed at once); no thread before the first block.
    std::atomic<std::thread::id> audioThread{};
    // Host blocks that reached RenderBlock, rendering or not: a suspend that
    // sees it move knows the host is processing.
    std::atomic<uint32_t> hostBlockCount{0};
    // SetHostWaitsForJobs.
    std::atomic<bool> hostWaitsForJobs{false};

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
    // The engine's new rate into the live effect modules of a program or an
    // output, their records applied again (the rate change may clear
    // settings) and the panners' delay memory sized for it. Under the engine
    // lock.
    void UpdateProgramEffectRate(Program& program) noexcept;
    void UpdateOutputEffectRate(Output& output) noexcept;
    void AppendInputRecord(int16_t channel, int16_t status, int16_t data1, int16_t data2,
                           int32_t time) noexcept;
    // General MIDI channel messages on the input side (EngineMidiInput.cpp).
    void StepRegisteredParameter(int16_t channel, int32_t direction, int32_t offset) noexcept;
    void ResetChannelControllers(int16_t channel, int32_t offset) noexcept;
    void GeneralMidiSystemOn(int32_t group, int32_t offset) noexcept;
    // Feeds a source value into the matching external modulation of the
    // program's groups that listen on the channel, and of their sounding
    // voices (EngineNoteOff.cpp).
    void FeedModulationSource(Program& program, int32_t slot, int16_t channel, int32_t status, int32_t kind,
                              int32_t controller, float value, int32_t index, float fraction,
                              bool hasFraction) noexcept;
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
    // The program a note or controller record addresses, when its slot is
    // valid and not muted; the slot's activity is then marked (a purged
    // sample's mark 2 stays). Null otherwise.
    Program* ActiveProgramOfRecord(int32_t programIndex) noexcept;
    // A group's channel test for engine channel `channel`.
    bool GroupListens(const Group& group, int32_t slot, int32_t channel) const noexcept;
    void FreeNoteEventRecord(EventRecord& event) noexcept;
    void ServeStreamingVoices() noexcept;
    void RefillClaimedVoice(Voice& voice) noexcept;
    bool LoadStreamSpan(Voice& voice, int64_t first, int32_t count, std::byte* const* halfStart,
                        int32_t at) noexcept;
    void FadeAllVoices(bool skipFading) noexcept;
    // Fades the voices started by notes of the engine channels in the mask
    // (bit c: channel c), as FadeAllVoices(true) does for all of them.
    void FadeChannelVoices(uint64_t channels) noexcept;
    // Patch loading steps (EnginePatchFiles.cpp).
    void ClearLoadTarget(int32_t target, bool bank);
    int32_t LoadXmlPatch(int32_t target, const Path& path, bool multi, bool bank, bool runInline, bool loadPurged);
    // The older text format and drum kits: the missing-sample stage unless
    // runInline, the target cleared, the legacy loader on the task worker
    // or inline; the load's result.
    int32_t LoadLegacyPatch(int32_t target, const Path& path, bool multi, bool runInline);
    // The scan's missing samples become the substitution table.
    void TakeScanResult(const std::vector<SampleReference>& missing);
    // Whether to load with the table as it is: empty, or the UI service did
    // not cancel.
    bool ResolveMissingBeforeLoad(const Path& folder);
    Path OutputConfigurationPath() const;

    EngineScriptHost* scriptHost = nullptr;
    // One source scanner and one name scanner serve every script of the
    // engine; one message text takes their warnings.
    ScriptScanner scriptScanner;
    BuiltinNameScanner builtinNames;
    ScriptMessageText scriptMessage;
    // Folder texts of _get_folder: installation, content, then one per slot.
    char scriptFolderTexts[2 + SLOT_COUNT][321] = {};
    // The memory patch of the last SavePatchToMemory; its data stay valid
    // until the next one.
    PatchMemoryStream memoryPatch;
    // The highest automation id in use before the current load.
    int32_t highestAutomationIdBeforeLoad = 0;
    // With the "unwindAutomationIDs" setting, moves the host-parameter
    // numbers of what a load placed at target (one program, or a bank's
    // programs) above the highest in use before it, up to 512.
    void UnwindAutomationIds(int32_t target, bool bank);
    // The normalised value of the parameter an automation object addresses,
    // and the display text of a host binding's parameter (EngineAutomation.cpp).
    float ReadAutomatedParameter(const AutObj& object);
    void ReadAutomatedParameterText(const HostParameterBinding& binding, char* text, size_t capacity);
    EngineVoiceRenderContext voiceRenderer{*this}; // after the engine base, whose scratch it views
    // Scratch of the static-modulation pass, one entry per internal
    // modulator slot: whether the slot's block is copied in this pass, and
    // the copies.
    bool staticCopied[INTERNAL_MODULATOR_SLOTS] = {};
    EnvelopeSettings staticEnvelopes[INTERNAL_MODULATOR_SLOTS];
    StepModSettings staticSteps[INTERNAL_MODULATOR_SLOTS];

    // ==== Render orchestration, voice shares, suspend, preview, accessors
    // and background jobs (EngineRender.cpp, EngineShares.cpp,
    // EngineSuspend.cpp, EnginePreview.cpp, EngineAccessors.cpp,
    // EngineJobs.cpp).
public:
    static constexpr int32_t PREVIEW_IDLE = 0;
    static constexpr int32_t PREVIEW_LOADED = 1;
    static constexpr int32_t PREVIEW_PLAYING = 2;
    static constexpr int32_t PREVIEW_START_REQUESTED = 3;
    static constexpr int32_t PREVIEW_STOP_REQUESTED = 4;
    static constexpr int32_t HOST_BLOCK_WAIT_MS = 250;   // a suspend's wait for the next host block
    static constexpr int32_t RENDER_THREAD_EXIT_MS = 200; // the destructor's wait for the second thread

    // ---- Render (audio thread, under the engine lock)

    // Renders one sub-block of frames (1..1024) into the 32-entry table of
    // host channel buffers (null: a channel the host does not provide), from
    // start frames into each. Only host channels that an output channel maps
    // to are written; a suspended engine, one whose streaming memory is
    // missing and one whose fade a private suspend render is rendering write
    // nothing (a waiting suspend still learns of the block). mode is not used.
    virtual void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept;
    // Renders the voices of share -1 (all, into share-0 buffers), 0 (list
    // positions 1st, 3rd, ...) or 1 (2nd, 4th, ...). prepass selects the
    // voices whose shared modulators are not yet computed for this block
    // (they render on the rendering thread before the split). Share 0 and 1
    // expect their targets bound (BindShareTargets). Render thread of the share.
    void RenderVoiceShare(int32_t share, bool prepass) noexcept;
    // Body of the second render thread: claims and runs the tasks of each
    // set posted until told to stop.
    void RenderWorkerLoop() noexcept;
    // The audio-thread half of the file preview: starts the preview voice
    // (state 3) or fades it out (state 4). Called by RenderBlock.
    void UpdatePreviewVoice() noexcept;
    // Whether voices render in two shares (fixed at construction).
    bool IsMultiProcessor() const noexcept override { return multiProcessor; }
    // Whether share 1 renders on the second render thread.
    bool HasSecondRenderThread() const noexcept { return renderThreadRunning; }
    // For tests: the rendering thread claims none of the parallel tasks and
    // waits until the second render thread has run them all.
    void LeaveRenderTasksToHelper(bool on) noexcept { renderTasksToHelper = on; }

    // ---- Suspend protocol (any thread; see the suspend design note)

    // A suspend from a thread other than the audio thread lets the host's
    // blocks render the fade, and renders it itself once 250 ms pass without
    // a host block. waitForHostBlock (the destructor's) takes the caller for
    // such a thread even when it rendered the latest block.
    void Suspend(bool waitForHostBlock);
    void Resume();
    // Slot suspend (slot 0..63; others do nothing): while a slot's counter
    // is above 0 no event reaches it and none of its voices plays; nested
    // suspends only count, the resume that brings the counter to 0 ends it.
    // The first suspend fades the slot's voices out in 10 ms, drops its
    // pending events, returns once the fade is rendered and resets the
    // slot's effects.
    void SuspendSlot(int32_t slot);
    void ResumeSlot(int32_t slot);
    // Set by a host that renders no block while a background job of this
    // engine runs (an offline render that waits for its loads after every
    // block): a suspend then renders its fade privately at once instead of
    // waiting 250 ms for a block that cannot come. Any thread.
    void SetHostWaitsForJobs(bool waits) noexcept { hostWaitsForJobs.store(waits, std::memory_order_release); }
    // Removes the pending event records of a slot (0..63; records of a
    // negative program index belong to no slot), or of every slot (< 0).
    void RemoveSlotEvents(int32_t slot) noexcept;
    // Ends the notes of the engine channels in the mask (bit c: channel c), as
    // all notes off on those channels asks: their voices fade, their pending
    // event records go and their keys leave the keyboard display. Voices and
    // records of other channels, and those of no channel, stay.
    void ReleaseChannels(uint64_t channels) noexcept;
    // Body of the private render thread: whole sub-blocks into scratch until
    // the voices of the slot (-1: every voice) are gone.
    void RunRenderJob(int32_t slot) noexcept;

    // ---- Zone, routing and monitor accessors (control thread, no lock)

    // Sets one zone value by key: 0 lowKey, 1 highKey, 2 lowVelocity, 3
    // highVelocity, 4 rootKey, 5 fadeLowKey, 6 fadeHighKey, 7 fadeLowVelo, 8
    // fadeHighVelo (value: the low 16 bits as a signed number), 9 zoneVolume,
    // 10 zonePan, 11 zoneTune (value: the 32 bits of a float), each clamped to
    // its limits; the key fades follow a range change. A changed key or
    // velocity range regenerates the program's system scripts when asked.
    // Indexes that address nothing and keys outside 0..11 change nothing.
    void SetZoneValue(int32_t programIndex, int32_t zoneIndex, int32_t key, int32_t value, bool refreshScripts);
    // The same with a float value (keys 0..8 take it rounded).
    void SetZoneValue(int32_t programIndex, int32_t zoneIndex, int32_t key, float value, bool refreshScripts);
    // Routing level of a group from source channel (0..15) to output
    // channel, from the table of the program's stored channel count; nothing
    // outside 1..16 channels or for indexes that address nothing.
    void SetGroupOutRouting(int32_t programIndex, int32_t groupIndex, int32_t source, int32_t output,
                            int32_t level) noexcept;
    // The live value of tag (indexed tags: slot 0..7, modulator 0..15) of the
    // first voice of the program and group, in its display form; -1.0 when
    // the tag is not monitored or no such voice has written it. The pair
    // becomes the watched pair (a new pair invalidates every value).
    float GetMonitoredValue(int32_t programIndex, int32_t groupIndex, int32_t slotIndex, int32_t tag) noexcept;
    // The programs of a range: every program of every slot (index < 0), the
    // programs of slot index (slotFlag) or the program at global index.
    // Refresh: under a suspend of the engine or the slot, every program in
    // range rebuilds its group zone lists and key table, then its system
    // scripts as RebuildSystemScript does.
    void RefreshSystemScripts(int32_t index, bool slotFlag);
    // Under the same suspend, every program in range regenerates its three
    // system scripts and rebuilds the script slots that need it (new
    // texts, rebuild marks), each rebuilt slot getting its saved persistent
    // values and running its init callback once.
    void RebuildSystemScript(int32_t index, bool slotFlag);
    // Writes the three system-script texts of the program at a global index
    // and marks their slots for rebuild; compiles nothing.
    void GenerateSystemScripts(int32_t programIndex);
    // After a multi was read: under a suspend of the engine, every multi
    // script slot marked for rebuild compiles its text (unless touched and
    // not applied), gets its stored persistent values back in order and
    // runs its init callback once; slots without the mark drop their
    // stored values, and slots without text are left empty.
    void RebuildMultiScripts();
    // Calls each(Program&) for the programs of a range (above) under the
    // range's suspend.
    template <typename Each> void ForEachProgramInRange(int32_t index, bool slotFlag, Each each);

    // ---- Background jobs (the worker thread)

    // Runs one queued job of this engine (BackgroundWorker.h), with workerBusy
    // set, and marks its kind changed for its target.
    void RunWorkerJob(const EngineJob& job);
    // Sets bit tag of the changed-parameter set of the slot of target (0..8191)
    // or of the whole multi; tags outside the set are ignored.
    void MarkParamChanged(int32_t target, int32_t tag) noexcept;
    // A patch-load job: loads the patch file into the slot (-1: the first
    // free one) on the worker thread, under the editor lock, remembering
    // its place.
    virtual void RunPatchLoadJob(int32_t slot, const Path& path);
    // A parameter job: sets engine parameter job.kind of job.target with
    // the normalised value a3 (module slot a1, group a0, generic index a2);
    // a convolution parameter (tags 128..136) rebuilds under the engine lock
    // and is committed to the live convolution module it addresses.
    virtual void RunParameterJob(const EngineJob& job);

    // ---- Members

    bool multiProcessor = false;      // the "multiProcessorSupport" setting at construction: two shares
    bool renderThreadRunning = false; // the second render thread runs (two shares and two processors)
    // The hand-off of a sub-block's parallel tasks (EngineShares.cpp): the
    // open task set (its serial, kind, size and next unclaimed task in one
    // word), whether the second thread is inside a claim, whether the
    // rendering thread waits for it, and the processing area of the effects
    // the second thread runs.
    std::atomic<uint64_t> renderTasks{0};
    std::atomic<bool> renderHelperBusy{false};
    std::atomic<bool> renderHelperAsleep{false}; // the second thread waits on the start event
    std::atomic<bool> renderWaitsForHelper{false};
    std::atomic<bool> renderThreadStop{false};
    bool renderTasksToHelper = false;
    GP_Event renderStartEvent; // auto-reset: a task set is open, or the thread should stop
    GP_Event renderDoneEvent;  // auto-reset: the second thread left a claim while the rendering thread waited
    GP_Event renderExitEvent;  // auto-reset: the second thread left its loop
    AlignedMemoryBlock helperProcessingArea;
    bool renderThreadUsed = false; // the second thread runs at time-critical priority
    GP_Event suspendEstablishedEvent; // manual-reset: set unless a first suspend is still fading
    GP_Event slotSuspendEstablished[SLOT_COUNT]; // the same per slot
    std::atomic<bool> privateRenderActive{false}; // a private suspend render renders the engine
    PeakMeter outputMeters[OUTPUT_CHANNELS];       // per output channel, fed while "outputsVisible"

    // ---- File preview requests (the user interface's thread)

    // Whether no preview voice plays or is about to start or stop: the
    // preview is idle or its file is loaded.
    bool IsPreviewIdle() const noexcept;
    // Loads the file into the sample pool and asks the render to play it
    // from its start (the file replaces a loaded one). Nothing happens while
    // a preview plays, starts or stops, or when the file cannot be loaded.
    void StartFilePreview(const Path& path);
    // Releases the loaded file of a preview that has played (state loaded);
    // nothing in any other state.
    void StopFilePreviewNow();
    // Fades a playing preview out (10 ms); nothing in any other state.
    void RequestPreviewStop() noexcept;

    // The file preview (the user interface starts and stops it, the render
    // plays it): previewState is one of the PREVIEW_ values.
    std::atomic<int32_t> previewState{PREVIEW_IDLE};
    Sample* previewSample = nullptr;
    ZoneLoop* previewLoops = nullptr; // null: the default loop records (all off)
    ZoneLoop previewDefaultLoops[Voice::NO_LOOP + 1];
    int32_t previewStart = 0; // frames
    int32_t previewEnd = 0;   // end offset, frames (<= 0)
    int32_t previewOutput = 0;

private:
    // The sub-block itself; privateJob: called by the private suspend render.
    void RenderSubBlock(float* const* host, int32_t frames, bool privateJob) noexcept;
    void DrainInjectedMidi() noexcept;
    void ReleaseSlotVoicesOnMute() noexcept;
    void ClearSlotBuses(int32_t frames) noexcept;
    void TakeDeferredNoteOffs(int32_t frames) noexcept;
    void RenderVoices() noexcept;
    void MixSlots(int32_t frames) noexcept;
    void ProcessOutputs(int32_t frames) noexcept;
    // Copies into the host channels; answers which were written.
    void CopyOutputsToHost(float* const* host, int32_t frames, bool* written) noexcept;
    void ApplyMasterGain(float* const* host, const bool* written, int32_t frames) noexcept;

    // Voice shares.
    void BindVoiceTarget(Voice& voice, int32_t share) noexcept;
    void BindShareTargets(int32_t share) noexcept;
    // The channel buffers a bound voice renders into; their count. A voice
    // of a program also gets the program's output channel count
    // (Program::GetOutputChannelCount, before the bus limits it) in
    // programOutputs; any other -1.
    int32_t VoiceChannels(Voice& voice, int32_t share, float** channels, int32_t& programOutputs) noexcept;
    void RenderBoundVoice(Voice& voice, int32_t share, int32_t order) noexcept;
    void MergeShareOutputs(int32_t frames) noexcept;
    // Whether a shared modulator signal of the voice is not yet computed for
    // this sub-block: the voice then renders before the shares split.
    bool NeedsPrepass(Voice& voice) noexcept;
    // Whether the voice's volume envelope (its first envelope copy aimed at
    // the volume, not bypassed) has run to its end: the voice is finished.
    bool VolumeEnvelopeEnded(const Voice& voice) const noexcept;
    void StartRenderThread();
    void StopRenderThread() noexcept;
    // The parallel tasks of a sub-block (see the render design note): opens
    // a set of `count` tasks of one kind, claims the next unclaimed one
    // (false when none is left), runs one on the rendering thread or the
    // helper, and closes the set once the helper holds none of its tasks.
    // The rendering thread opens and closes; both claim.
    void OpenRenderTasks(uint32_t kind, uint32_t count) noexcept;
    bool ClaimRenderTask(uint32_t& kind, uint32_t& index) noexcept;
    void RunRenderTask(uint32_t kind, uint32_t index, bool helper) noexcept;
    void ClaimAndRunRenderTasks() noexcept; // on the rendering thread
    void CloseRenderTasks() noexcept;
    // The insert effects of the first `count` outputs, on both threads while
    // the second one runs.
    void ProcessOutputEffectsOfBlock(int32_t count, int32_t frames) noexcept;

    // Suspend.
    // Records the calling thread as the one the host processes on (a block
    // entry point). Audio thread.
    void RecordAudioThread() noexcept;
    // Whether the caller is the thread of the latest block.
    bool IsAudioThread() const noexcept;
    // Fades the voices of a slot (-1 all) out in 10 ms; whether there was one.
    bool FadeVoicesForSuspend(int32_t slot) noexcept;
    // Returns once done is set: host blocks render the fade, else (on the
    // audio thread, or after 250 ms without a block) the private render.
    void AwaitFade(GP_Event& done, int32_t slot, bool onAudioThread);
    void RenderFadePrivately(int32_t slot);
    // One sub-block of the private render of a slot's fade: only the slot's
    // voices, into the scratch buffer, and the retirement of those that
    // finished; clock is their sample clock. Nothing else of the engine moves.
    void RenderSlotFade(int32_t slot, float* scratch, int32_t frames, int32_t clock) noexcept;
    // Resets the insert and send effects of the slot's programs (-1 all).
    void ResetSlotEffects(int32_t slot) noexcept;
    // Clears the running state of a program's live insert and send effects
    // (their Update: tails, histories, delay lines) and the sends' inputs.
    void ResetProgramEffects(Program& program) noexcept;

    RenderShareJob renderJob{*this};
    SuspendRenderJob suspendJob{*this};
    ChannelBus shareOutputs;                // share 1's copies of the output channels
    uint8_t shareOutputWritten[OUTPUT_COUNT] = {}; // outputs share 1 wrote in this sub-block
};

// The process-wide state of the engine core's module.

// Flush-to-zero, denormals-are-zero and the underflow mask in the calling
// thread's vector control register.
void EnableDenormalFlush() noexcept;
// The process-wide denormal-flush flag, set by the module's start-up when the
// vector path is in use; the block render re-applies EnableDenormalFlush at
// the start of every block while it is set. Any thread.
void SetDenormalFlushRequested(bool on) noexcept;
bool IsDenormalFlushRequested() noexcept;
