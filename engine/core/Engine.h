#pragma once

// The engine object (the "multi"), as the plug-in's processor chain drives
// it: once per audio block it receives the transport, the host's MIDI and the
// output table, and renders in sub-blocks of at most 1024 frames under its
// engine lock.
//
// Placeholder. This class stands in for the sampler engine (voices, the rack
// of 64 instrument slots, the event processor, the patch loader and saver)
// until the engine core is built. It offers exactly the operations and fields
// the plug-in library uses, under the names the engine keeps, and behaves as
// an engine with an empty multi: it renders silence, has one stereo output
// "st. 1" routed to host outputs 0 and 1, binds no host parameter, and keeps
// the last memory patch it was given as its state. The engine task replaces
// the bodies; the plug-in relies only on the declarations below.
//
// Threads: the block operations (HandleMidiInput to RenderBlock) run on the
// audio thread under the engine lock and are noexcept; the others on the
// control thread.

#include "engine/content/String.h"
#include "engine/core/EngineProcessor.h"
#include "gp/src/Common/GP_CriticalSection.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ProcessorProxy;

// The user-interface service the engine reports to (progress, change
// notifications, refreshes): the player's editor window implements it.
class EngineUiService
{
public:
    virtual ~EngineUiService() = default;
    // The plug-in's processor, through which the interface reaches the host.
    virtual void SetHostProcessor(ProcessorProxy* processor) = 0;
    // Redraw from the engine's current state.
    virtual void Refresh() = 0;
    // Close the service's window, if it has one open.
    virtual void CloseWindow() = 0;
};

// One of the engine's 32 MIDI input ports.
struct MidiInputPort
{
    String name;
    int32_t group = -1; // assigned input group (engine channel group), -1 unassigned
};

// The musical position the processor writes before every block.
struct EngineTransport
{
    int32_t samplesSinceBarStart = 0;
    int32_t samplesPerBar = 0;
    int16_t numerator = 4;
    int16_t denominator = 4;
};

class Engine : public EngineProcessor
{
public:
    static constexpr int32_t MAX_BLOCK_FRAMES = 1024; // frames per RenderBlock call at most
    static constexpr int32_t HOST_OUTPUTS = 32;
    static constexpr int32_t OUTPUT_CHANNELS = 64; // entries of the output routing table
    static constexpr int32_t MIDI_PORTS = 32;
    static constexpr int32_t MAX_MIDI_OUTPUTS = 32;

    // Creates the engine lock; std::bad_alloc when it cannot be had.
    Engine();
    ~Engine() override;

    // Control thread.
    // The plug-in's processor: automation notifications, MIDI output, queries.
    virtual void SetHost(ProcessorProxy* processor);
    ProcessorProxy* GetHost() const noexcept { return host; }
    // Applies the host rate when it changed; below 10 it becomes 44100.
    virtual void SetSampleRate(int32_t rate);
    virtual void AttachUiService(EngineUiService* service);
    // Detaches the service, first closing its window when asked.
    virtual void DetachUiService(bool closeWindow);
    EngineUiService* GetUiService() const noexcept { return uiService; }
    // Reads and applies the configuration named by outputConfigFileName.
    virtual void LoadOutputConfiguration();
    // Loads the default multi "zamper_def.zqm" from its folder.
    virtual void LoadDefaultMulti();

    // Audio thread, under the engine lock.
    // Offset in samples of the next beat inside the block.
    virtual void StoreHostTime(double offset) noexcept;
    // One host MIDI message; messages of unassigned ports are dropped.
    virtual void HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                 int32_t offset) noexcept;
    virtual void QueueControllerEvents() noexcept;
    virtual void RunMultiScripts(int32_t frames) noexcept;
    virtual void UpdateTempo(const platform::vst::VstTimeInfo& info) noexcept;
    virtual void ProcessEvents(int32_t frames) noexcept;
    // Renders frames (at most MAX_BLOCK_FRAMES) from start into the non-null
    // entries of the 32-entry output table, replacing what they held.
    virtual void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept;
    // Overload: releases voices when not offline and the throttle setting allows.
    virtual void ReleaseVoicesForThrottle() noexcept;
    // Offline rendering from the next block on.
    virtual void SetOfflineMode(bool offline) noexcept;

    // EngineProcessor's engine side.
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

    // Fields the processor chain reads and writes.
    float currentSampleRate = 0.0f; // 0 until the first SetSampleRate
    GP_CriticalSection engineLock; // re-entrant; held by the processor for a whole block
    EngineTransport transport;
    int32_t outputRouting[OUTPUT_CHANNELS]; // host output per engine output channel, -1 none
    uint8_t outputUsed[HOST_OUTPUTS] = {};
    bool outputsChanged = false;
    int32_t hostOutputCount = 0;
    String outputConfigFileName;
    std::atomic<bool> loading{false};
    MidiInputPort midiInputPorts[MIDI_PORTS];
    int32_t midiOutputCount = 0;
    int32_t midiOutputPorts[MAX_MIDI_OUTPUTS] = {};
    bool offlineMode = false;
    bool refreshPending = false;

private:
    ProcessorProxy* host = nullptr; // not owned
    EngineUiService* uiService = nullptr; // not owned
    std::vector<uint8_t> patch; // the memory patch of the current multi
};

// The background worker that runs queued engine jobs (one per process).
// Placeholder: the engine core's worker replaces it; until then there are no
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
