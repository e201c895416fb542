#pragma once

// The engine's processor interface: how the plug-in base (plugin/PluginBase.h)
// sees the engine. It answers capability words, pin names, host-parameter
// names, values and display, and carries the state chunk.
//
// Design note. EngineProcessor implements the processor base
// (ab/src/ProcessorBase.h) once for every engine; the Engine derives from it
// and supplies, through the "engine side" operations below, what these
// answers read of the engine: its loading flag, its output records, the
// automation bindings of host parameters, the memory patch and the zone
// loops around a save. Keeping the answers here and the data in the engine
// lets the answers be checked against any engine.
//
// State chunk. The chunk is one memory patch of the whole multi, as the
// engine saves it, followed by the values of every host parameter (a
// trailer found from the chunk's end: the values, their count and a tag;
// EngineProcessor.cpp). A memory patch without the trailer is taken too and
// leaves the parameters as they are. Around the save every zone's loops
// are scaled to the stored form (ScaleLoopsForSave) and put back exactly as
// they were afterwards (RestoreLoopsAfterSave), also when the save throws.
// Loading copies the caller's bytes first, so the patch loader never decodes
// the host's buffer in place; bytes the loader refuses leave the engine as it
// was and the load answers false.
//
// Host parameters. Ids 0 to 1023. A host parameter bound to an engine
// parameter (an automation binding) shows that parameter's name, value and
// display; an unbound one keeps the last value the host set.
//
// Threads: names, pins and parameter texts on the thread the host asks on
// (normally its GUI thread); SetParameterValue and GetParameterValue may
// also come on the audio thread. The engine side takes the engine lock
// (re-entrant, so the audio thread inside a block passes) around every
// look-up and every automated change; the state operations run on the
// thread of the host's chunk request.

#include "ab/src/ProcessorBase.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// An automation binding of a host parameter, as the engine reports it.
struct HostParameterBinding
{
    int32_t slot = 0; // instrument slot whose map holds the binding
    int32_t tag = 0; // engine parameter tag
    int32_t programIndex = -1; // the parameter's address
    int32_t groupIndex = -1;
    int32_t objIdx = -1;
    bool sendInInsertChain = false;
    float value = 0.0f; // current value, 0..1
    const char* label = ""; // the tag's label (never null)
    const char* unit = ""; // the tag's unit text (never null)
};

class EngineProcessor : public ProcessorBase
{
public:
    static constexpr int32_t HOST_PARAMETERS = 1024;
    // Output records walked for pin names and output marks.
    static constexpr int32_t OUTPUT_RECORDS = 64;

    EngineProcessor() = default;
    ~EngineProcessor() override = default;

    // ProcessorBase.
    // 1 for the MIDI words, "receiveVstTimeInfo", "offline" and
    // "conformsToWindowRules"; -1 for "sendVstTimeInfo" and "midiProgramNames".
    int32_t CanDo(const char* word) override;
    // "Zm. <output name>" for the output record that covers the index
    // (stereo when it has two channels), else "Zm. %02d"; always active.
    void GetOutputPinInfo(int32_t index, PinInfo& info) override;
    // One program, which the engine does not name: program 0, changes ignored.
    int32_t GetProgram(int32_t) override { return 0; }
    void SetProgram(int32_t, int32_t) override {}
    // "[not available]".
    void GetProgramName(int32_t part, int32_t program, int32_t maxLength, char* text) override;
    void SetProgramName(int32_t, int32_t, const char*) override {}
    // "<value text> <unit>" of the bound engine parameter, else "n/a".
    void GetParameterDisplay(int32_t id, int32_t part, char* text, size_t capacity) override;
    // The binding's value, else the value last set. Any thread.
    float GetParameterValue(int32_t id, int32_t part) override;
    // Ids outside 0..1023 are ignored. Marks the id changed, keeps the value
    // and lets the engine apply it to its automation. Any thread.
    void SetParameterValue(int32_t id, float value, int32_t part, int32_t flag) override;
    // "#%03d (<label>)" for a bound id, "#%03d (unknown)" otherwise, when it
    // fits maxLength - 1 characters; else the short form ("<label>" or
    // "#%03d"), cut to fit.
    void GetParameterName(int32_t id, int32_t maxLength, char* text) override;
    // 0 while the engine loads; else the bytes SaveState would write.
    int32_t GetStateSize() override;
    // Writes the memory patch and the parameter trailer; false while the
    // engine loads, when the patch is empty or the stream took less than all
    // of it.
    bool SaveState(GP_DataStream& stream, bool isPreset) override;
    // Checks the parameter trailer, hands a copy of the memory patch before
    // it to the patch loader (which reports its own errors) and, once the
    // multi is loaded, sets every host parameter it carries; leaves the
    // stream at its end and asks for a refresh. False when the trailer or
    // the patch is no state the engine wrote (the engine and the parameters
    // are then as they were).
    bool LoadState(GP_DataStream& stream, bool isPreset) override;

    // Whether the host set the id since construction (or the last clear).
    bool IsHostParameterChanged(int32_t id) const noexcept;
    void ClearHostParameterChanges() noexcept;

    // The engine side. Every engine implements these.
    // Set while a patch loads or samples reload.
    virtual bool IsLoading() const noexcept = 0;
    // Channel count of output record r (0..63); 0 for an unused record.
    virtual int32_t GetOutputRecordChannels(int32_t record) const noexcept = 0;
    // Name of output record r; never null.
    virtual const char* GetOutputRecordName(int32_t record) const noexcept = 0;
    // The automation binding of host parameter id (0..1023), copied out;
    // false when the id is bound to nothing. Any thread; no allocation.
    virtual bool FindHostParameter(int32_t id, HostParameterBinding& binding) const noexcept = 0;
    // The bound engine parameter's value as display text, into text.
    virtual void GetBoundParameterText(const HostParameterBinding& binding, char* text, size_t capacity) = 0;
    // Applies a host-parameter value to every instrument slot's automation
    // entries bound to that id. Any thread.
    virtual void ApplyHostParameter(int32_t id, float value) noexcept = 0;
    // Saves the multi (slot -1) or one slot to a memory patch owned by the
    // engine; answers its size in bytes and points data at it.
    virtual int32_t SavePatchToMemory(int32_t slot, const uint8_t*& data) = 0;
    // Restores the multi from a memory patch; reports its own errors. False,
    // with nothing changed, for bytes that are no patch the engine saved.
    virtual bool LoadPatchFromMemory(const uint8_t* data, size_t size) = 0;
    // Asks the attached user interface to refresh, or remembers that it should.
    virtual void RequestRefresh() = 0;
    // Scales the loops of every zone that plays a sample by the sample's
    // loop-scale factor, remembering the exact positions it replaced.
    virtual void ScaleLoopsForSave() = 0;
    // Puts back exactly the positions ScaleLoopsForSave replaced.
    virtual void RestoreLoopsAfterSave() noexcept = 0;

private:
    // The memory patch with the loops scaled around it; size and data.
    int32_t SaveScaled(const uint8_t*& data);

    std::array<std::atomic<uint32_t>, HOST_PARAMETERS / 32> changedParameters{};
    std::array<std::atomic<float>, HOST_PARAMETERS> parameterValues{};
};
