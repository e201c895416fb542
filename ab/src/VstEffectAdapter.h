#pragma once

// The VST effect adapter joins the VST 2 effect object to the engine host:
// one object is both the effect the host drives (VstEffectExt, first base)
// and the engine host that runs the processor (EngineHost, second base).
//
// On every block it hands the engine host only the channels that exist and
// are switched on (compacted, in order) and zero-fills the switched-off
// outputs afterwards; it offers the accumulating process call through
// private scratch buffers; it tells the processor when the host's process
// level switches to or from offline; it copies the MIDI events the host
// hands over for the next block and serves them, and queued parameter
// changes, to the processor in order of position.
//
// Host events. The host's list is valid only during effProcessEvents, so its
// MIDI events are copied there into a fixed store of HOST_EVENT_CAPACITY
// events (what does not fit is dropped and counted) and the list is never
// read again. Every list that arrives before a block counts: the store holds
// them all, ordered by frame and, within a frame, in the order they came. A
// frame before the block is its first frame; a frame at or past the block's
// end is its last frame, so no event is lost and none holds up the ones
// after it. The store empties at the end of the next process call that has
// frames; an empty call, a suspend or a resume keep it.
//
// Extension points for the plug-in library (PluginBase, then the shell):
// SetParameter/GetParameter, CanDo, the pin properties, Resume (first
// activation), OpenInstance/CloseInstance (the instance's open and close
// steps), NotifyChange1..4, and everything of VstEffectExt.
//
// Threads: the process calls and ProcessEvents on the host's audio thread;
// SetSampleRate, SetBlockSize, Suspend and Resume on its GUI thread.
// SetBlockSize replaces the scratch buffers and must not overlap a process
// call (hosts change the block size only while the effect is switched off).
// SetParameter may come from any one thread at a time: the parameter queue
// has one writer and one reader (the audio thread).

#include "ab/src/EngineHost.h"
#include "ab/src/VstEffectExt.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

class VstEffectAdapter : public VstEffectExt, public EngineHost
{
public:
    static constexpr int32_t MAX_CHANNELS = 32;
    static constexpr int32_t PARAMETER_RING_SIZE = 2048;
    // Longest announced block the scratch buffers are made for (about 20
    // seconds); a larger announcement is treated as a failed allocation.
    static constexpr int32_t MAX_SCRATCH_FRAMES = 1 << 20;
    // Host time fields the adapter asks for: musical position, tempo, bar
    // start, time signature, MIDI clock, and the transport-playing bit.
    static constexpr int32_t TIME_REQUEST = 0xAE02;
    // Host MIDI events kept for one block.
    static constexpr int32_t HOST_EVENT_CAPACITY = 4096;
    // Frames of the built-in scratch buffers through which the accumulating
    // call runs when there are no scratch buffers of the announced size.
    static constexpr int32_t FALLBACK_SCRATCH_FRAMES = 256;

    // The effect part with the three values, then the engine host without a
    // processor (the owner attaches its own).
    VstEffectAdapter(platform::vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams);
    ~VstEffectAdapter() override;

    // VstEffectBase / VstEffectExt operations.
    // Queues the change for the processor (read at position 0 of the next
    // block). A full queue drops the change and counts it.
    void SetParameter(int32_t index, float value) override;
    // Accumulating process: renders into the scratch buffers (in pieces of
    // at most the announced block size, or of FALLBACK_SCRATCH_FRAMES when no
    // size was announced or its buffers could not be had) and adds them to
    // the outputs. Audio thread.
    void Process(float** inputs, float** outputs, int32_t frames) override;
    // Replacing process. Audio thread.
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames) override;
    using EngineHost::Process;
    // Stores the rate and passes it, truncated, to the engine host.
    void SetSampleRate(float rate) override;
    // Stores the size and grows the scratch buffers; a failed allocation (or
    // a size above MAX_SCRATCH_FRAMES) leaves no scratch buffers (capacity 0).
    void SetBlockSize(int32_t frames) override;
    void Suspend() override;
    // Marks the effect switched on and asks the host for MIDI.
    void Resume() override;
    // Copies the list's MIDI events for the next block; answers 1. Audio thread.
    int32_t ProcessEvents(platform::vst::VstEvents* events) override;
    bool GetInputProperties(int32_t index, platform::vst::VstPinProperties* properties) override;
    bool GetOutputProperties(int32_t index, platform::vst::VstPinProperties* properties) override;
    // 1 for "receiveVstEvents" and "receiveVstMidiEvent", else 0.
    int32_t CanDo(char* text) override;

    // EngineHost operations.
    bool HasChannel(bool output, int32_t index) noexcept override;
    bool IsChannelOff(bool output, int32_t index) noexcept override;
    bool IsProcessing() const override;
    // Each asks the host to refresh its display.
    void NotifyChange1(intptr_t) override;
    void NotifyChange2(intptr_t, intptr_t) override;
    void NotifyChange3(intptr_t) override;
    void NotifyChange4(intptr_t, intptr_t, intptr_t) override;
    // The next host MIDI event (source 0 or 1) or queued parameter change
    // (source 0 or 4, position 0 only) at internal `position`. Events at
    // another position stay unread and report their position in
    // *nextPosition; events past the current processor call report -1.
    bool GetHostEvent(int32_t position, SeqMessage& message, int32_t source,
                      int32_t* nextPosition) noexcept override;
    void ResetHostEvents() noexcept override;
    // The host's time record (TIME_REQUEST) copied into `info`; untouched
    // when the host answers none.
    void GetTimeInfo(platform::vst::VstTimeInfo& info) noexcept override;
    using VstEffectExt::GetTimeInfo;
    bool CheckOption1(intptr_t, intptr_t) override { return true; }
    bool CheckOption2(intptr_t, intptr_t) override { return true; }
    int32_t* GetInputChannelMap() override { return inputChannelMap; }
    int32_t* GetOutputChannelMap() override { return outputChannelMap; }
    // Answers true.
    bool OpenInstance(void* context) override;
    // Frees the scratch buffers.
    void CloseInstance() override;
    // Sends the message's status and data bytes to the host as one MIDI
    // event at its sample offset, converted to host frames. Audio thread.
    void SendMidiEvent(const SeqMessage& message) noexcept override;
    void SetChannelOff(bool output, int32_t index, bool off) noexcept override;
    // The processor's latency, converted to host frames, becomes the initial
    // delay, and the host is told.
    void UpdateLatency() override;

    // Sends the message as SendMidiEvent does; true when the host took it.
    bool SendMidiEventToHost(const SeqMessage& message) noexcept;
    // Tells the host that parameter `index` changed from inside.
    void AutomateParameter(int32_t index, float value);

    bool IsResumed() const noexcept { return resumed.load(std::memory_order_acquire); }
    int32_t GetScratchCapacity() const noexcept { return scratchCapacity; }
    // Parameter changes dropped because the queue was full.
    int32_t GetDroppedParameterCount() const noexcept { return droppedParameters.load(); }
    // Host MIDI events dropped because the store was full.
    int32_t GetDroppedHostEventCount() const noexcept { return droppedHostEvents.load(); }

protected:
    void MarkHostEvents() noexcept override { hostEventMark = hostEventIndex; }

private:
    struct ParameterChange
    {
        float value;
        int32_t index;
    };

    // A host MIDI event as copied: its frame (never negative) and its bytes.
    struct HostMidiEvent
    {
        int32_t frame;
        uint8_t bytes[3];
    };

    // One replacing pass over `frames` frames that start at host frame
    // `firstFrame` of the event list's block.
    void RenderReplacing(float** inputs, float** outputs, int32_t frames, int32_t firstFrame) noexcept;
    void TrackProcessLevel() noexcept;
    // Frames of the block whose host events are being delivered now; the
    // store empties when the block ends.
    void BeginEventBlock(int32_t frames) noexcept;
    void EndEventBlock() noexcept;
    void FreeScratch() noexcept;
    int32_t EffectInputs() const noexcept;
    int32_t EffectOutputs() const noexcept;

    int32_t inputChannelMap[MAX_CHANNELS];
    int32_t outputChannelMap[MAX_CHANNELS];
    uint8_t outputOff[MAX_CHANNELS] = {};
    uint8_t inputOff[MAX_CHANNELS] = {};
    std::atomic<bool> resumed{false};
    // The next block's host events in arrival order, and their order of
    // delivery: (frame << 32 | arrival index), sorted.
    HostMidiEvent hostEvents[HOST_EVENT_CAPACITY] = {};
    uint64_t hostEventOrder[HOST_EVENT_CAPACITY] = {};
    int32_t hostEventCount = 0;
    int32_t hostEventArrivals = 0; // entries of hostEvents in use
    int32_t hostEventIndex = 0; // the next entry of hostEventOrder to deliver
    int32_t hostEventMark = 0;
    int32_t hostEventLastFrame = INT32_MAX; // the last frame of the block being processed
    std::atomic<int32_t> droppedHostEvents{0};
    bool inProcess = false;
    std::unique_ptr<float[]> scratch[MAX_CHANNELS];
    int32_t scratchCapacity = 0;
    float fallbackScratch[MAX_CHANNELS][FALLBACK_SCRATCH_FRAMES] = {};
    ParameterChange parameterRing[PARAMETER_RING_SIZE] = {};
    std::atomic<int32_t> ringRead{0};
    std::atomic<int32_t> ringWrite{0};
    std::atomic<int32_t> droppedParameters{0};
};
