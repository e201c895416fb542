#pragma once

// The engine host: runs a processor (ab/src/ProcessorProxy.h) once per host
// block and is the processor's gateway to the host.
//
// Design note.
// - Guarding the block. Process outputs silence while the host is inactive
//   (no usable rate, no processor), suspended, or being reconfigured. It
//   holds the interface lock for the whole block, times the block into a
//   load figure, and can mute the processor for about a second of host
//   frames when the load stays at or above a threshold (the overload guard).
//   It can clamp the outputs to -1..1.
// - Rates. SetHostSampleRate asks the processor whether it runs at the host's
//   rate. When it does not and conversion is enabled, an internal rate is
//   chosen: an integer ratio U/D of the host rate (converted by the
//   Resampler pairs of dsp/src/Resampler.h, exact in whole groups of frames,
//   the surplus held over to the next block), or cubic interpolation for the
//   44100/48000 pair. Event positions convert with HostToInternalFrames.
// - Sub-block mode renders in fixed sub-blocks of S frames through rings of
//   32 sub-blocks, with a latency of S frames; host events are held back in
//   an event store and delivered with the sub-block they fall in.
// - The host-facing half (events of the block, transport, MIDI out, channel
//   switches, latency) is abstract here; VstEffectAdapter implements it.
//
// Locking. The interface lock is the outermost lock of the audio path.
// Configuration operations (rate, conversion, sub-block mode, suspension,
// attaching a processor, destruction) take it through a counter: the counter
// goes up first, then the lock is entered, so a block that sees the counter
// above zero outputs silence instead of waiting. The audio thread enters the
// lock directly after seeing a zero counter. The lock is re-entrant, so the
// processor may call back into the engine host during its block.
//
// Buffers are sized on the configuring thread (Reconfigure); nothing on the
// audio path allocates. Host blocks longer than the conversion buffers or the
// sub-block rings are processed in pieces.

#include "ab/src/ProcessorProxy.h"
#include "dsp/src/Resampler.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "seq/src/SeqHost.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

class EngineHost : public SeqHost
{
public:
    static constexpr int32_t MAX_CHANNELS = 32;
    static constexpr int32_t DEFAULT_RATE = 44100;
    // Sub-blocks per ring in sub-block mode.
    static constexpr int32_t RING_SUB_BLOCKS = 32;
    // Which events GetNextMidiEvent and GetHostEvent may answer with.
    static constexpr int32_t SOURCE_ANY = 0;
    static constexpr int32_t SOURCE_MIDI = 1;
    static constexpr int32_t SOURCE_PARAMETERS = 4;

    // Active, host and internal rate 44100, conversion off, no buffers.
    // `processor` is not owned and may be attached later (SetProcessor).
    explicit EngineHost(ProcessorProxy* processor = nullptr);
    // Marks the interface inactive and frees everything under the lock.
    ~EngineHost() override;
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Attaches (or with null detaches) the processor. Configuring thread.
    void SetProcessor(ProcessorProxy* newProcessor);
    virtual ProcessorProxy* GetProcessor() const { return processor; }

    // Two words the owner stores for its own use; never read here.
    virtual void SetOwnerWordB(intptr_t word) { ownerWordB = word; }
    virtual void SetOwnerWordA(intptr_t word) { ownerWordA = word; }
    intptr_t GetOwnerWordA() const noexcept { return ownerWordA; }
    intptr_t GetOwnerWordB() const noexcept { return ownerWordB; }

    // Whether the host has that channel. Default: true.
    virtual bool HasChannel(bool, int32_t) noexcept { return true; }
    virtual int32_t GetHostSampleRate() const { return hostRate; }
    virtual int32_t GetInternalSampleRate() const { return internalRate; }
    virtual bool IsChannelOff(bool output, int32_t index) noexcept = 0;

    // Conversion between host and internal rate allowed. Configuring thread.
    virtual void SetConversionEnabled(bool on);
    virtual bool IsConversionEnabled() const { return conversionEnabled; }
    // Fixed sub-blocks of `size` frames; with `whole`, runs of whole
    // sub-blocks go to the processor in one call. Unchanged values do
    // nothing; otherwise the interface is rebuilt. Configuring thread.
    virtual void SetSubBlockMode(bool on, int32_t size, bool whole);
    // Raises or lowers the suspend count (lowering 0 does nothing); every
    // block is silent while it is above 0. Any thread but the audio thread.
    virtual void SuspendProcessing(bool raise);

    // SeqHost: the internal rate.
    uint32_t GetProcessingRate() const noexcept override { return static_cast<uint32_t>(internalRate); }
    // SeqHost: the processor's events of the block at internal `sampleIndex`
    // (kindFilter: SOURCE_ANY, SOURCE_MIDI or SOURCE_PARAMETERS). Audio thread.
    bool GetNextMidiEvent(int32_t sampleIndex, SeqMessage& message, int32_t kindFilter,
                          int32_t& nextOffset) noexcept override;
    // SeqHost: back to the first event of the block. Audio thread.
    void RewindMidiEvents() noexcept override;

    virtual void SetClamp(bool on) noexcept { clampOutput.store(on, std::memory_order_relaxed); }
    virtual void SetCpuGuard(bool enabled, int32_t thresholdPercent) noexcept;
    // Not suspended and active.
    virtual bool IsProcessing() const;
    // The interface lock for a caller that runs the processor itself, outside
    // Process (the render-to-file worker, while processing is suspended):
    // taken as a configuration change takes it, so the caller's block never
    // overlaps a host block or a reconfiguration, and a host block that
    // comes meanwhile outputs silence instead of waiting. Re-entrant; every
    // Enter needs its Leave. Any thread but the audio thread.
    //
    // The host's events and queued parameter changes belong to the host's
    // own blocks (the host's audio thread writes and drops them without this
    // lock), so while a caller holds the lock GetNextMidiEvent answers none
    // and RewindMidiEvents does nothing: the caller's blocks hear only what
    // its processor makes itself.
    void EnterInterfaceLock() noexcept;
    void LeaveInterfaceLock() noexcept;

    // Display notifications for the host; the adapter passes them on.
    virtual void NotifyChange1(intptr_t) {}
    virtual void NotifyChange2(intptr_t, intptr_t) {}
    virtual void NotifyChange3(intptr_t) {}
    virtual void NotifyChange4(intptr_t, intptr_t, intptr_t) {}

    // The host's next event of the block at internal `position` (see the
    // adapter). Audio thread.
    virtual bool GetHostEvent(int32_t position, SeqMessage& message, int32_t source,
                              int32_t* nextPosition) noexcept = 0;
    virtual void ResetHostEvents() noexcept = 0;
    // The host's transport of the current block; left as it was when the
    // host has none. Audio thread.
    virtual void GetTimeInfo(platform::vst::VstTimeInfo& info) noexcept = 0;
    virtual bool CheckOption1(intptr_t a, intptr_t b) = 0;
    virtual bool CheckOption2(intptr_t a, intptr_t b) = 0;
    virtual int32_t* GetInputChannelMap() = 0;
    virtual int32_t* GetOutputChannelMap() = 0;
    // The instance's open and close steps.
    virtual bool OpenInstance(void* context) = 0;
    virtual void CloseInstance() = 0;
    virtual void SetChannelOff(bool output, int32_t index, bool off) noexcept = 0;
    // Reports the processor's latency to the host.
    virtual void UpdateLatency() = 0;

    // A host frame offset of the current block as an internal frame offset
    // of the current processor call: positions before the call's first frame
    // give 0, held-over output frames are skipped, then the rate ratio
    // applies (truncated). Audio thread.
    virtual int32_t HostToInternalFrames(int32_t hostFrames) const noexcept;
    // The inverse: an internal offset of the current processor call as a
    // host frame offset of the current block. Audio thread.
    int32_t InternalToHostFrames(int32_t internalFrames) const noexcept;

    // Runs one host block: `frames` frames, channel tables compacted to
    // `inputCount` and `outputCount` entries (at most 32 are used; a null
    // pointer is skipped). Audio thread.
    virtual void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames) noexcept;

    virtual void ForwardHookB(intptr_t argument) noexcept;
    virtual void ForwardHookA(intptr_t argument) noexcept;

    // Sets the host rate and chooses the internal rate. Without a usable
    // internal rate the interface stays silent until a later call succeeds.
    // Configuring thread.
    virtual void SetHostSampleRate(int32_t rate);
    // Whether SetHostSampleRate(rate) would find an internal rate.
    virtual bool CanUseSampleRate(int32_t rate);

    // A fixed ratio used (from the next SetHostSampleRate on) when the
    // processor accepts the host rate: internal = host * up / down, for the
    // ratios of dsp/src/Resampler.h. Configuring thread.
    void SetForcedRatio(bool on, int32_t up, int32_t down);

    // The transport for the processor, once per block before rendering: the
    // host's record, or in sub-block mode one rebuilt for the sub-block being
    // rendered. Audio thread.
    void GetTransportInfo(platform::vst::VstTimeInfo& info) noexcept;

    // State, for the processor and for diagnostics. Any thread.
    bool IsActive() const noexcept { return active.load(std::memory_order_acquire); }
    bool IsOffline() const noexcept { return offline; }
    int32_t GetSuspendCount() const noexcept { return suspendCount.load(std::memory_order_acquire); }
    float GetAverageLoad() const noexcept { return averageLoad.load(std::memory_order_relaxed); }
    float GetCurrentLoad() const noexcept { return currentLoad.load(std::memory_order_relaxed); }
    bool IsIntegerRatio() const noexcept { return integerRatio; }
    int32_t GetRatioUp() const noexcept { return ratioUp; }
    int32_t GetRatioDown() const noexcept { return ratioDown; }
    int32_t GetPendingOutCount() const noexcept { return pendingOutCount; }
    // Events the sub-block store had no room for since the last rebuild.
    int32_t GetDroppedEventCount() const noexcept { return droppedEvents; }

protected:
    // The configuration lock: counted, then entered.
    void LockConfiguration() noexcept;
    void UnlockConfiguration() noexcept;

    // The offline flag that the adapter keeps from the host's process level.
    void SetOfflineFlag(bool on) noexcept { offline = on; }

    // Host frame of the next Process call's first frame within the block the
    // host's event list belongs to (the adapter processes long accumulating
    // blocks in pieces). Audio thread.
    void SetHostEventBase(int32_t hostFrame) noexcept { hostEventBase = hostFrame; }
    // Whether a host event at `hostFrame` of the block belongs to the current
    // processor call (it lies before the end of the call's host frames).
    bool IsBeforeCallEnd(int32_t hostFrame) const noexcept { return hostFrame < eventWindowEnd; }
    // Called before every processor call: the host's event cursor as it
    // stands is where ResetHostEvents goes back to during that call. Audio thread.
    virtual void MarkHostEvents() noexcept {}

private:
    class ConfigurationLock;

    struct StoredEvent
    {
        SeqMessage message;
        int64_t subBlock; // absolute number of the sub-block it falls in
        int32_t offset; // frames into that sub-block
    };

    int32_t ChooseRatio(int32_t rate, int32_t& up, int32_t& down);
    // Rebuilds every buffer for the current rates and modes; false (and the
    // interface inactive) when it cannot run.
    bool Reconfigure();
    void Silence(float** outputs, int32_t outputCount, int32_t frames) noexcept;
    void CallProcessor(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                       int32_t frames) noexcept;
    void FreeBuffers() noexcept;
    int32_t ConvertHostFrames(int64_t hostFrames) const noexcept;

    void Render(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount, int32_t frames) noexcept;
    void RenderInteger(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                       int32_t frames) noexcept;
    void RenderCubic(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                     int32_t frames) noexcept;
    void RenderInternal(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                        int32_t frames) noexcept;
    void ProcessSubBlocks(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                          int32_t frames) noexcept;
    void RunSubBlocksPiece(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                           int32_t first, int32_t frames) noexcept;
    void CollectSubBlockEvents(int32_t first, int32_t frames, int64_t firstInFrame) noexcept;
    void RenderSubBlocks(int64_t firstSubBlock, int64_t endSubBlock, int32_t inputCount,
                         int32_t outputCount) noexcept;
    bool NextStoredEvent(int32_t position, SeqMessage& message, int32_t source, int32_t& nextPosition) noexcept;
    void MeasureLoad(uint32_t ticks, int32_t frames) noexcept;

    ProcessorProxy* processor;
    int32_t internalRate = DEFAULT_RATE;
    int32_t hostRate = DEFAULT_RATE;
    std::atomic<bool> active{true};
    bool offline = false;
    intptr_t ownerWordA = 0;
    intptr_t ownerWordB = 0;
    std::atomic<bool> clampOutput{false};

    // Rate conversion.
    bool conversionEnabled = false;
    bool rateUsable = true; // the last SetHostSampleRate found an internal rate
    bool integerRatio = true;
    int32_t ratioUp = 1;
    int32_t ratioDown = 1;
    bool forcedRatio = false;
    int32_t forcedUp = 1;
    int32_t forcedDown = 1;
    double rateRatio = 1.0; // internal / host, cubic interpolation
    double inverseRateRatio = 1.0;
    double blockRatio = 1.0; // internal / host frames of the current cubic call
    double inverseBlockRatio = 1.0;
    int32_t bufferLength = 0; // frames per conversion buffer
    int32_t maxChunkFrames = 0; // host frames converted per processor call
    std::unique_ptr<float[]> conversionStorage;
    float* convIn[MAX_CHANNELS] = {};
    float* convOut[MAX_CHANNELS] = {};
    float* pendingIn[MAX_CHANNELS] = {};
    float* pendingOut[MAX_CHANNELS] = {};
    int32_t pendingOutCount = 0;
    int32_t pendingOutOffset = 0;
    int32_t pendingInCount = 0;
    float cubicInState[MAX_CHANNELS][5] = {};
    float cubicOutState[MAX_CHANNELS][5] = {};
    Resampler inConverter{MAX_CHANNELS};
    Resampler outConverter{MAX_CHANNELS};

    // Sub-block mode.
    bool subBlockMode = false;
    bool subBlockWhole = false;
    int32_t subBlockSize = 0;
    int32_t ringLength = 0;
    std::unique_ptr<float[]> ringStorage;
    float* subInRing[MAX_CHANNELS] = {};
    float* subOutRing[MAX_CHANNELS] = {};
    float* subInPtrs[MAX_CHANNELS] = {};
    float* subOutPtrs[MAX_CHANNELS] = {};
    std::unique_ptr<StoredEvent[]> eventStore;
    int32_t eventCapacity = 0;
    uint64_t eventWrite = 0; // counters; the slot is counter % capacity
    uint64_t eventRead = 0;
    uint64_t savedEventRead = 0;
    int32_t droppedEvents = 0;
    int64_t inFrame = 0; // input frames written to the rings (absolute)
    int64_t outFrame = 0; // output frames read from the rings
    int64_t renderedSubBlocks = 0; // sub-blocks rendered or primed
    int64_t renderFirstSubBlock = 0; // the run being rendered
    int64_t renderEndSubBlock = 0;
    int64_t blockFirstInFrame = 0; // inFrame at the current host block's start
    platform::vst::VstTimeInfo storedTimeInfo{};
    float previousPpq = 0.0f;
    int64_t hostFramesTotal = 0;
    int64_t processedFramesTotal = 0;
    bool firstBlock = true;

    // Overload guard and load.
    std::atomic<float> averageLoad{0.0f};
    std::atomic<float> currentLoad{0.0f};
    float loadScale = 0.0f;
    int32_t overloadBlocks = 0;
    bool guardEnabled = false;
    int32_t guardThreshold = 0;
    int32_t guardCountdown = 0;
    std::atomic<int32_t> suspendCount{0};

    // Where the current processor call lies within the host's block.
    int32_t hostEventBase = 0;
    int32_t eventWindowStart = 0;
    int32_t eventWindowEnd = INT32_MAX;
    int32_t currentHostFrames = 0;

    GP_CriticalSection interfaceLock;
    std::atomic<int32_t> lockDepth{0};
    // Outside callers' holds of the interface lock (EnterInterfaceLock);
    // changed only under the lock.
    std::atomic<int32_t> outsideCalls{0};
};
