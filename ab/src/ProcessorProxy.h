#pragma once

// The processor that an engine host drives: the audio side of a plug-in
// instance. The engine host (ab/src/EngineHost.h) calls Process once per
// block at the internal rate, asks the processor which rates it runs at
// natively, and passes overload, offline and latency questions to it. The
// processor reaches back through its host link for the block's MIDI, the
// transport, MIDI output and channel switches.
//
// The plug-in library derives its processor chain from this class
// (ShellProcessor, EnginePlugin) and implements the pure operations. Links:
// EngineHost::SetProcessor and ProcessorProxy::SetHost join the two halves;
// whichever is destroyed first clears the other's link first.
//
// Threads: Process, the MIDI and transport operations run on the audio
// thread, inside the engine host's interface lock; names, counts and the
// rate run on the thread of the host's request (normally its GUI thread).

#include "seq/src/SeqMessage.h"

#include "platform/vst/PF_Vst2.h"

#include <cstddef>
#include <cstdint>

class EngineHost;
class ProcessorBase;

class ProcessorProxy
{
public:
    static constexpr int32_t MAX_CHANNELS = 32;

    ProcessorProxy() noexcept = default;
    virtual ~ProcessorProxy() = default;
    ProcessorProxy(const ProcessorProxy&) = delete;
    ProcessorProxy& operator=(const ProcessorProxy&) = delete;

    // The instance's open step; `context` is the module's resources. Default: true.
    virtual bool Open(void* context);
    // Asks the host to read the current block's events from the first one again.
    virtual void RewindEvents() noexcept;
    // Output table: entry i of the first GetNumOutputs() entries takes the
    // next of `count` buffers when the host has output i and has not switched
    // it off, else null. Answers the table (32 entries, owned by this object).
    virtual float** GetOutputBuffers(float** buffers, int32_t count) noexcept;
    // The same over GetNumInputs() and the input table, without the
    // has-channel test.
    virtual float** GetInputBuffers(float** buffers, int32_t count) noexcept;
    // The host's overload guard: on, and the threshold in percent.
    virtual void SetCpuGuard(bool enabled, int32_t thresholdPercent) noexcept;
    // The processor changed a parameter from inside. Default: nothing.
    virtual void OnParameterChanged(int32_t, float, int32_t) {}
    // The host's overload guard tripped. True suspends the host until its
    // suspend count is lowered again; false only mutes for about a second.
    // Audio thread. Default: false.
    virtual bool OnCpuOverload() noexcept { return false; }
    // Reached through EngineHost::ForwardHookA / ForwardHookB while the host
    // is not suspended. Default: nothing.
    virtual void HookA(intptr_t) noexcept {}
    virtual void HookB(intptr_t) noexcept {}

    // Renders one block of `frames` at the internal rate. The tables hold
    // `inputCount` and `outputCount` channels (at most 32 each). Audio thread.
    virtual void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames) noexcept = 0;
    // Whether the processor runs at `rate` natively.
    virtual bool CanDoSampleRate(float rate) = 0;
    // Pin labels, written as a NUL-terminated text of at most capacity - 1 characters.
    virtual void GetInputName(int32_t index, char* text, size_t capacity) = 0;
    virtual void GetOutputName(int32_t index, char* text, size_t capacity) = 0;
    virtual int32_t GetNumInputs() = 0;
    virtual int32_t GetNumOutputs() = 0;
    // The internal rate the processor runs at from now on.
    virtual void SetSampleRate(float rate) = 0;
    // The host renders offline (true) or in real time (false). Audio thread.
    virtual void SetOffline(bool) noexcept {}
    // The engine's processor object (parameters, programs, state), or null.
    virtual ProcessorBase* GetProcessor() { return nullptr; }
    // Latency in internal frames.
    virtual int32_t GetLatency() { return 0; }
    // Asks the host to recompute and report its initial delay.
    virtual void UpdateLatency();

    // Host link; null when detached. Each operation below does nothing, or
    // answers false or 0, without a host.
    EngineHost* GetHost() const noexcept { return host; }
    void SetHost(EngineHost* newHost) noexcept { host = newHost; }
    void SetConversionEnabled(bool on);
    // Raises (true) or lowers (false) the host's suspend count; the host is
    // silent while it is above 0.
    void SuspendProcessing(bool raise);
    void SetClamp(bool on) noexcept;
    // The host's next MIDI event of the block at `offset` (internal frames);
    // `nextOffset` receives the offset of the following one, or -1. Audio thread.
    bool GetNextMidiEvent(int32_t offset, SeqMessage& message, int32_t& nextOffset) noexcept;
    // The host's transport for the current block. Audio thread.
    void GetTransportInfo(platform::vst::VstTimeInfo& info) noexcept;
    bool IsChannelOff(bool output, int32_t index) noexcept;
    void SetChannelOff(bool output, int32_t index, bool off) noexcept;
    // Sends a MIDI message to the host at its sample offset. Audio thread.
    void SendMidiEvent(const SeqMessage& message) noexcept;
    // The host's smoothed load in percent, truncated.
    int32_t GetCpuLoad() const noexcept;

private:
    EngineHost* host = nullptr; // not owned
    float* outputTable[MAX_CHANNELS] = {};
    float* inputTable[MAX_CHANNELS] = {};
};
