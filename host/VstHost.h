#pragma once

// A VST 2 host for one plug-in instance.
//
// Design note. VstHost loads a plug-in's shared object by path, runs its entry
// point with the host callback, checks the record it gets back, opens the
// effect, sets rate and block size and switches it on; then it renders blocks:
// each block's MIDI goes to the plug-in sorted by frame through
// effProcessEvents, then processReplacing (or the accumulating process on
// cleared buffers) fills the outputs. Closing switches the effect off, closes
// it and unloads the library.
//
// The callback answers as a real host does (interface version 2400, a time
// record filled for the requested fields, the process level of the calling
// thread, vendor and product strings, capabilities) and records what the
// plug-in reports: wanted MIDI, automation, MIDI it sends, display updates,
// I/O changes, edit gestures. A plug-in's callback reaches its VstHost through
// the thread that is running the plug-in's code (set around every call into
// it) or, from the plug-in's own threads, through a table of live effects.
//
// Nothing a plug-in answers is trusted: a missing entry point, a null or
// foreign record, impossible channel counts, unterminated texts and bad chunk
// answers become errors or are cut, never a crash in the host.
//
// Threads: one control thread drives a VstHost (loading, dispatching,
// processing, closing). The callback may arrive on any thread. After the
// first block, ProcessBlock and the callback allocate nothing as long as a
// block carries no more events than any block before it, so a plug-in that
// checks its own audio path for allocations can be run through it.

#include "host/HostMidi.h"
#include "platform/vst/PF_Vst2.h"
#include "platform/vst/PF_VstLibrary.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace host
{

struct HostSettings
{
    double sampleRate = 44100.0; // Hz, 1000 to 1536000
    int32_t blockSize = 512; // largest frames per process call, 1 to 65536
    double tempoBpm = 120.0; // reported through the time record, above 0
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool transportPlaying = true;
    bool offline = false; // process level during process calls: offline (4) instead of real time (2)
    bool announceBlockSize = true; // false: never sends effSetBlockSize, as some hosts and validators do
    std::string vendorString = "Quaverly";
    std::string productString = "Quaverly Host";
    int32_t vendorVersion = 1000;
};

enum class HostErrorCode
{
    NONE,
    BAD_SETTINGS,
    FILE_MISSING,
    NOT_A_FILE,
    NOT_LOADABLE,
    NO_ENTRY_POINT,
    ENTRY_RETURNED_NULL,
    BAD_MAGIC,
    BAD_RECORD, // a record without dispatcher or process entry, or with impossible channel counts
    BAD_ARGUMENT, // a call of this class with arguments out of range
    NOT_LOADED,
    OUTPUT_FAILED, // the block sink refused a block
};

struct HostError
{
    HostErrorCode code = HostErrorCode::NONE;
    std::string message;

    explicit operator bool() const noexcept { return code != HostErrorCode::NONE; }
};

// The plug-in's self-description, gathered by QueryInfo.
struct PluginInfo
{
    std::string effectName;
    std::string vendorString;
    std::string productString;
    std::string programName;
    int32_t vendorVersion = 0;
    int32_t vstVersion = 0;
    int32_t uniqueID = 0;
    int32_t version = 0;
    int32_t category = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numParams = 0;
    int32_t numPrograms = 0;
    int32_t flags = 0;
    int32_t initialDelay = 0;
    // The plug-in's effCanDo answer (1 yes, -1 no, 0 unknown) for each of
    // PluginCapabilityWords(), in that order.
    std::vector<std::pair<std::string, int32_t>> capabilities;
};

// The capability words QueryInfo asks a plug-in about.
std::span<const char* const> PluginCapabilityWords();

// A parameter change the plug-in reported through audioMasterAutomate.
struct AutomationRecord
{
    int32_t index = 0;
    float value = 0.0f;
};

// A MIDI message the plug-in sent through audioMasterProcessEvents; `frame`
// counts from the host's position 0 (block start + deltaFrames).
struct PluginMidiRecord
{
    int64_t frame = 0;
    int32_t deltaFrames = 0;
    uint8_t bytes[4] = {};
};

// How often the plug-in used each kind of callback.
struct CallbackCounts
{
    int32_t wantMidi = 0;
    int32_t automate = 0;
    int32_t midiOutLists = 0;
    int32_t updateDisplay = 0;
    int32_t ioChanged = 0;
    int32_t sizeWindow = 0;
    int32_t beginEdit = 0;
    int32_t endEdit = 0;
    int32_t idle = 0;
    int32_t droppedRecords = 0; // automation and MIDI records beyond the log capacity
};

class VstHost
{
public:
    static constexpr int32_t MAX_CHANNELS = 256; // larger channel counts are refused
    static constexpr int32_t LOG_CAPACITY = 4096; // records kept per log; later ones are counted as dropped
    static constexpr int32_t MAX_EVENTS_FROM_PLUGIN = 65536; // larger lists from the plug-in are ignored
    static constexpr int64_t MAX_CHUNK_BYTES = int64_t(1) << 30;

    // Loads the plug-in at `path`, creates its instance, opens it and sets the
    // rate and block size of `settings`. The effect stays switched off until
    // Resume or the first block. Answers null with `error` set on failure.
    static std::unique_ptr<VstHost> Load(const std::filesystem::path& path, const HostSettings& settings,
                                         HostError& error);

    ~VstHost();
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    // Switches the effect off, closes it and unloads the library. Idempotent;
    // afterwards every call answers its default.
    void Close();
    bool IsLoaded() const noexcept { return effect != nullptr; }

    platform::vst::AEffect* Effect() const noexcept { return effect; }
    const std::filesystem::path& Path() const noexcept { return library.Path(); }
    const std::string& EntryName() const noexcept { return library.EntryName(); }
    const HostSettings& Settings() const noexcept { return settings; }

    // Names, counts, flags and capabilities, asked from the plug-in now.
    PluginInfo QueryInfo();

    // Switches the effect on (effMainsChanged 1, then effStartProcess) or off
    // (effStopProcess, then effMainsChanged 0). Resume marks the transport as
    // changed for the next block.
    void Resume();
    void Suspend();
    bool IsResumed() const noexcept { return resumed; }

    // New rate and block size: the effect is switched off around the change
    // and on again when it was on. False with LastError() for bad values.
    bool Configure(double sampleRate, int32_t blockSize);

    // Transport reported through the time record.
    void SetTempo(double bpm, int32_t timeSigNumerator, int32_t timeSigDenominator);
    void SetTransportPlaying(bool playing);
    void SetOffline(bool offline);

    // Song position in frames of the next block's first frame. Setting it
    // marks the transport as changed for the next block.
    int64_t Position() const noexcept { return position.load(std::memory_order_relaxed); }
    void SetPosition(int64_t frames);

    // Runs one block of `frames` (1 to the block size) at Position() and
    // advances it. `events` carry frames inside the block (0 to frames - 1)
    // and may come in any order; they reach the plug-in sorted by
    // MidiOrderBefore. Switches the effect on first when it is off. False with
    // LastError() when nothing is loaded, the arguments are out of range, or
    // the plug-in changed its I/O to counts this host cannot serve.
    bool ProcessBlock(std::span<const TimedMidi> events, int32_t frames);

    // Channels and frames of the last block's output.
    int32_t NumInputs() const noexcept { return static_cast<int32_t>(inputs.size()); }
    int32_t NumOutputs() const noexcept { return static_cast<int32_t>(outputs.size()); }
    std::span<const float> Output(int32_t channel) const noexcept;

    // Receives each rendered block: one pointer per output channel, `frames`
    // samples each, valid during the call. Answers false to stop the render.
    using BlockSink = std::function<bool(std::span<const float* const> channels, int32_t frames)>;

    // Renders `lengthFrames` from Position() in blocks of at most the block
    // size. Event frames count from the start of this render; events before
    // it are sent at its first frame, events at or after its end are not
    // sent. False with `error` set when a block fails or the sink refuses.
    bool Render(std::span<const TimedMidi> events, int64_t lengthFrames, const BlockSink& sink, HostError& error);

    // Render into one buffer per output channel.
    bool RenderToBuffers(std::span<const TimedMidi> events, int64_t lengthFrames,
                         std::vector<std::vector<float>>& channels, HostError& error);

    // Raw dispatcher call; 0 when nothing is loaded. After effClose through
    // this call the instance is gone: use Close() instead.
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // A text opcode (names, labels, displays) read into a large zeroed buffer,
    // cut at its first NUL and at TEXT_BUFFER_BYTES - 1 bytes; control
    // characters become '?'.
    static constexpr size_t TEXT_BUFFER_BYTES = 1024;
    std::string DispatchText(int32_t opcode, int32_t index = 0, intptr_t value = 0);

    int32_t CanDo(const std::string& word);
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);
    std::string ParameterName(int32_t index) { return DispatchText(platform::vst::effGetParamName, index); }
    std::string ParameterLabel(int32_t index) { return DispatchText(platform::vst::effGetParamLabel, index); }
    std::string ParameterDisplay(int32_t index) { return DispatchText(platform::vst::effGetParamDisplay, index); }
    void SetProgram(int32_t program);
    int32_t GetProgram();
    std::string ProgramName() { return DispatchText(platform::vst::effGetProgramName); }

    // The plug-in's state (programOnly: the current program only). Empty when
    // the plug-in has none or answers a null pointer, a negative size or more
    // than MAX_CHUNK_BYTES.
    std::vector<uint8_t> GetChunk(bool programOnly);
    // Answers the plug-in's answer to effSetChunk.
    intptr_t SetChunk(std::span<const uint8_t> data, bool programOnly);

    // What the plug-in reported through the callback.
    bool WantsMidi() const noexcept { return counts.wantMidi.load() > 0; }
    CallbackCounts Counts() const noexcept;
    std::vector<AutomationRecord> AutomationLog() const;
    std::vector<PluginMidiRecord> PluginMidiLog() const;
    void ClearLogs();

    const HostError& LastError() const noexcept { return lastError; }

    // The host callback handed to every plug-in. Public so a plug-in's answers
    // can be compared with what the host says for an unknown effect.
    static intptr_t Callback(platform::vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);

private:
    VstHost() = default;

    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t AnswerTime(int32_t request);
    intptr_t TakePluginEvents(const platform::vst::VstEvents* list);
    bool ValidateChannelCounts(HostError& error) const;
    bool RefreshChannels();
    void ReserveEvents(size_t count);
    void Fail(HostErrorCode code, std::string message);

    platform::vst::PluginLibrary library;
    platform::vst::AEffect* effect = nullptr;
    HostSettings settings;
    std::string directory; // the plug-in's folder, answered to audioMasterGetDirectory
    bool resumed = false;
    std::atomic<bool> transportChanged{true};
    std::atomic<int64_t> position{0};
    std::atomic<bool> ioChangePending{false};

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<float> spareInput; // behind the last input pointer, see RefreshChannels
    std::vector<float> spareOutput;
    int32_t lastFrames = 0;

    // Events of the current block: the messages, the list handed to the
    // plug-in and its storage, all sized by ReserveEvents.
    std::vector<TimedMidi> blockMidi;
    std::vector<platform::vst::VstMidiEvent> midiEvents;
    std::unique_ptr<std::byte[]> eventListStorage;
    platform::vst::VstEvents* eventList = nullptr;
    size_t eventCapacity = 0;

    platform::vst::VstTimeInfo timeInfo{};

    struct AtomicCounts
    {
        std::atomic<int32_t> wantMidi{0}, automate{0}, midiOutLists{0}, updateDisplay{0}, ioChanged{0},
            sizeWindow{0}, beginEdit{0}, endEdit{0}, idle{0}, droppedRecords{0};
    };
    AtomicCounts counts;
    mutable std::mutex logLock; // guards the two logs; never held while calling the plug-in
    std::vector<AutomationRecord> automationLog;
    std::vector<PluginMidiRecord> pluginMidiLog;

    HostError lastError;
};

// Formats a four-character id as 'Abcd' when printable, else as hex.
std::string FourCharText(int32_t id);

} // namespace host
