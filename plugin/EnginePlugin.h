#pragma once

// The processor that owns the engine and drives it once per audio block.
//
// Design note. A block (Process, audio thread, inside the engine host's
// interface lock) runs under the engine lock:
//   1. the host's transport becomes the engine's musical position (samples
//      since the bar start, samples per bar, time signature, next beat);
//   2. the host's MIDI of the block goes to the engine in order of sample
//      offset, on input port 0 ("from host"); offsets are kept inside the
//      block and an event that arrives out of order is delivered at the
//      current offset rather than ending the block's MIDI;
//   3. the engine renders in sub-blocks of at most 1024 frames into a
//      32-entry output table of the host outputs that are switched on;
//   4. host outputs the engine's output routing feeds are switched on, the
//      others off, and the engine is told which are used.
// The engine always runs at the host's rate: the constructor switches the
// engine host's rate conversion, overload guard and output clamping off, and
// every rate is accepted.
//
// The player's plug-in class derives from this one and overrides Process to
// step its clock and sequencer before calling EnginePlugin::Process.

#include "plugin/ShellProcessor.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <cstdint>
#include <functional>

class Engine;
class ProcessorBase;

class EnginePlugin : public ShellProcessor
{
public:
    static constexpr int32_t SUB_BLOCK_FRAMES = 1024;
    static constexpr int32_t HOST_OUTPUTS = 32;

    // Makes the engine; null when it cannot be had. The default makes an Engine.
    using EngineFactory = std::function<Engine*()>;

    // Effect (ShellProcessor), then conversion, guard and clamping off, then
    // the engine with this processor as its host.
    explicit EnginePlugin(platform::vst::AudioMasterCallback hostCallback, const EngineFactory& makeEngine = {});
    // Deletes the engine, then the ShellProcessor part runs.
    ~EnginePlugin() override;

    // One block. A block that cannot render (no engine, no rate yet, or
    // another block of this instance still running) writes silence. Audio thread.
    void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                 int32_t frames) noexcept override;
    // Lets the engine release voices; false (the host only mutes briefly). Audio thread.
    bool OnCpuOverload() noexcept override;
    bool CanDoSampleRate(float) override { return true; }
    // "Input (not available)".
    void GetInputName(int32_t index, char* text, size_t capacity) override;
    // "plugin output #%d" with index + 1; "<unknown>" without an engine.
    void GetOutputName(int32_t index, char* text, size_t capacity) override;
    int32_t GetNumInputs() override { return 0; }
    // The engine's host-output count; 0 without an engine.
    int32_t GetNumOutputs() override;
    // The engine's rate from now on; the host's time record no longer sets it.
    void SetSampleRate(float rate) override;
    // Offline when the host's process level says so. Audio thread.
    void SetOffline(bool offline) noexcept override;
    // The engine's processor interface, or null.
    ProcessorBase* GetProcessor() override;

    Engine* GetEngine() const noexcept { return engine; }
    // The transport record of the current block (zeroed at construction).
    const platform::vst::VstTimeInfo& GetTimeInfo() const noexcept { return timeInfo; }

private:
    // A block that does not render leaves the host's outputs silent.
    static void WriteSilence(float** outputs, int32_t outputCount, int32_t frames) noexcept;
    void PassTransport(int32_t frames) noexcept;
    void PassMidi(int32_t frames) noexcept;
    void Render(float** table, int32_t frames) noexcept;
    void UpdateOutputs(bool force) noexcept;

    Engine* engine = nullptr; // owned
    std::atomic<bool> busy{false};
    bool ratePending = true;
    std::atomic<bool> rateSet{false}; // the host set a rate (SetSampleRate)
    platform::vst::VstTimeInfo timeInfo{};
    float* outputTable[HOST_OUTPUTS] = {};
};
