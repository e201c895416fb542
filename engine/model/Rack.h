#pragma once

// The rack (the multi): 64 instrument slots with their MIDI channel, mute
// and solo, activity marks and aux send levels; 64 output records with the
// buffers and the latency delay ring behind them; 8 multi-script slots; the
// engine-wide voice group; the voice monitor; and the multi's name, folder
// and saving marks.
//
// Design note. The engine owns one rack (Engine::rack) and binds it with
// SetEngine; the rack passes the engine and its services to every container,
// which passes them on to programs, groups and zones. Slots are addressed
// 0..63 and programs by global index (slot x 128 + number); every entry point
// that takes an index from outside checks it and answers its failure value
// (null, false, nothing) for an index outside the rack.
//
// The model calls nothing above it directly: the engine's locks, module
// rebuilds, effect passes, scripts and sample pool are reached through
// ModelServices (ModelServices.h, a stand-in until the engine binds itself),
// the facts of a sample through the samples module's SampleLink table
// (SampleLink.h). Each object keeps its audio-thread state in a separate
// render record (ProgramBus, SlotBus, the outputs' render fields). Zones and
// groups travel to the clipboard and to undo files as model records
// (ModelRecord.h), and the plain settings to patches as Parameters lists
// (ParameterList.h).
//
// Threads: structure changes (programs, slots, outputs) run on the control
// thread while the engine or the slot is suspended; the engine's render
// calls the output operations at the end on the audio thread. Slot settings
// (channel, mute, solo, aux levels) are single values written without a lock
// and picked up by the next block.

#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/model/ChannelBus.h"
#include "engine/model/Container.h"
#include "engine/model/ModelConstants.h"
#include "engine/model/Output.h"
#include "engine/model/ScriptSource.h"
#include "engine/model/VoiceGroup.h"
#include "engine/model/VoiceMonitor.h"

#include <cstdint>
#include <memory>

class Engine;
class MemoryPool;
class ModelServices;
class ParameterSource;
class ScriptProgram;

// Bits of a slot's flag word.
constexpr uint32_t SLOT_MUTE = 1u << 0;
constexpr uint32_t SLOT_SOLO = 1u << 1;
constexpr uint32_t SLOT_EFFECTIVE_MUTE = 1u << 2;

class Rack
{
public:
    static constexpr uint16_t VERSION = 0x60;
    static constexpr int32_t MIN_MODULE_POOL_BYTES = 1048576;

    // 64 empty containers, 64 unused outputs, 8 empty multi-script slots,
    // then Reset.
    Rack();
    // Frees what the rack owns without calling the engine any more.
    ~Rack();
    // Reset, then the outputs' live modules and the multi scripts freed
    // through the services: the engine calls it in its destructor while its
    // services still work (before its members go).
    void ReleaseEngineResources();
    Rack(const Rack&) = delete;
    Rack& operator=(const Rack&) = delete;

    // Binds the engine and its services and passes them to every container.
    void SetEngine(Engine* owner, ModelServices* ownerServices);
    Engine* GetEngine() const noexcept { return engine; }
    ModelServices& Services() const noexcept;

    // The links to the engine's resources: every container receives the
    // engine's module-scratch region for its modules, and the 8 multi scripts
    // are bound to the engine (slot -1, index 0..7) through the services.
    void InitEngineLinks(uint8_t* moduleScratchRegion);

    // Every slot emptied, mute/solo/effective-mute bits cleared, slot i on
    // channel value i + 1, aux sends 0, the multi scripts reset, no name and
    // no folder, the engine-wide voice group at its reset values.
    void Reset();

    // --- Slots and programs -----------------------------------------------
    // Null outside the slots. Inline: the voices ask for their slot's
    // container every sub-block.
    Container* GetContainer(int32_t slot) noexcept { return IsValidSlot(slot) ? &containers[slot] : nullptr; }
    const Container* GetContainer(int32_t slot) const noexcept
    {
        return IsValidSlot(slot) ? &containers[slot] : nullptr;
    }
    // The program of a global index (0..8191), null for none or outside.
    Program* GetProgram(int32_t globalIndex) const noexcept;
    bool HasProgram(int32_t globalIndex) const noexcept { return GetProgram(globalIndex) != nullptr; }
    // Whether any slot holds a container in use (an instrument).
    bool HasUsedSlot() const noexcept;
    // Clears the program at the index, or creates and registers it; null
    // outside 0..8191 or without storage.
    Program* PrepareEmptyProgram(int32_t globalIndex);
    // Removes one program and updates the engine's maximum program latency.
    bool RemoveProgram(int32_t globalIndex);
    // Removes every program of a used slot (last to first) and marks it
    // unused.
    void ClearContainer(int32_t slot);
    // Marks the multi changed; an unused slot without programs is assigned to
    // its output and marked in use as a bank.
    void ActivateSlot(int32_t slot);
    // Every slot on the engine channel (0..63), or omni, switches program.
    void ProgramChange(int32_t engineChannel, int32_t number) noexcept;

    // Slot channel value 0..64 (0 omni); outside slots are ignored / answer 0.
    void SetSlotMidiChannel(int32_t slot, int32_t channel) noexcept;
    int32_t GetSlotMidiChannel(int32_t slot) const noexcept;
    // Mute and solo bits; the effective mute follows.
    void SetSlotMute(int32_t slot, bool on) noexcept;
    void SetSlotSolo(int32_t slot, bool on) noexcept;
    // Recomputes bit 2 of every used slot: while any used slot is soloed,
    // every used slot without solo is muted; otherwise a slot follows its
    // mute bit. A soloed slot is never effectively muted.
    void UpdateEffectiveMute() noexcept;
    // Clears the solo bit of every other used slot, unless soloMode is
    // additive (not 0).
    void ClearOtherSolos(int32_t slot) noexcept;

    // --- Outputs ------------------------------------------------------------
    Output* GetOutput(int32_t index) noexcept;
    // An effect list of the older text format into record slotIndex (0..3)
    // of output outputIndex (0..63), read in place (no reset, bypass kept)
    // with its level from "outLevel" or "returnLevel" (0.0 when missing).
    // Other indexes, -1 included, and non-effect kinds read nothing. Always 0.
    int32_t ReadLegacyOutputEffect(const ParameterSource& list, int32_t kind, uint16_t version, int32_t outputIndex,
                                   int32_t slotIndex);
    // The multi's engine list of the older text format: accepted, sets
    // nothing. Always 0.
    int32_t ReadLegacyEngineValues(const ParameterSource& list, uint16_t version);
    const Output* GetOutput(int32_t index) const noexcept;
    // The first used output whose id is id; null when none.
    Output* FindOutputById(int32_t id) noexcept;
    // The index of the output a group routing value addresses: < 0 the
    // program (-1); 0..63 that output; >= 64 the output with id value - 64,
    // or index value - 64 when none has it; an index at or beyond the count
    // of used outputs becomes 0.
    int32_t ResolveGroupOutput(int32_t routing) const noexcept;
    int32_t GetUsedOutputCount() const noexcept;
    // The 64 output records reset (effects released through the services),
    // identity physical mapping, channels placed.
    void ResetOutputs();
    // ResetOutputs, then "st. 1" (2), "st. 2" (2), "surr. 5.1" (6), "aux 1"
    // to "aux 4" (2 each, ids 0..3).
    void SetDefaultOutputs();
    // An output configuration older than version 0x60 gets the identity
    // mapping of output channels to host channels.
    void UpgradeOutputMapping() noexcept;
    // Places the used outputs' channels in the rack's output buffers (packed,
    // at most 64 channels) and allocates the buffers. False without storage.
    bool PlaceOutputChannels();
    // Rebuilds every used output's insert chain through the services, then
    // resizes the latency delay ring to the largest output latency under the
    // engine lock when it changed.
    void UpdateOutputEffects(bool recreateAll, bool fromWorker);

    // --- Output render (audio thread) --------------------------------------
    void ClearActiveOutputs() noexcept;
    void MarkOutputActive(int32_t output) noexcept;
    // Fills channels (room for 16) with the output's channel buffers; the
    // count, 0 for an unused or outside output.
    int32_t GetOutputChannelBuffers(int32_t output, float** channels) noexcept;
    // The returns of the program's sends that play into another output
    // (their sendFXOutPartition names the output id): mixed with the
    // program's volume, the outputs marked active; true when any.
    bool MixSendsToOutputs(Program& program, int32_t frames) noexcept;
    // Runs an output's insert chain while its third activity flag is set.
    void ProcessOutputEffects(int32_t output, int32_t frames) noexcept;
    // Passes output channel 0..63 through the latency delay ring (delayed by
    // the ring length minus its output's latency) and copies it into the host
    // buffer on the first write, else adds it.
    void WriteChannelToHost(int32_t channel, float* host, int32_t frames, bool firstWrite) noexcept;
    int32_t GetDelayRingFrames() const noexcept { return delayLength; }
    void AdvanceDelayRing(int32_t frames) noexcept;

    // --- Module memory -------------------------------------------------------
    // The largest per-voice module memory over every group of every program
    // (module sizes plus the surround panners' delay buffers).
    int32_t GetLargestVoiceModuleMemory() const noexcept;
    // How many voices can hold module copies at once with voiceRecords voice
    // records: the engine-wide limit, as many again for voices that fade
    // out after being stolen (a stolen voice keeps its copies until its fade
    // ends), and 16 more, at most the records.
    int32_t GetModulePoolVoices(int32_t voiceRecords) const noexcept;
    // A fixed pool of one chunk for voiceCount voices (at least 1 MB, a
    // multiple of 16), or null when current already has that size. The
    // engine moves the voices' module memory into the new pool and releases
    // the old one.
    std::unique_ptr<MemoryPool> BuildModuleMemoryPool(int32_t voiceCount, const MemoryPool* current) const;
    // The engine-wide voice limit from now on, also after a rack reset (the
    // player's own limit, which a multi does not carry).
    void KeepVoiceLimit(int32_t limit) noexcept;

    // --- Fields -------------------------------------------------------------
    int16_t slotMidiChannel[SLOT_COUNT] = {};
    uint32_t slotFlags[SLOT_COUNT] = {};
    uint8_t slotActivity[SLOT_COUNT] = {};
    float auxSendLevels[SLOT_COUNT][AUX_SEND_COUNT] = {};
    ParamTagSet changedTags;
    bool modified = false;                             // set by marking the whole multi changed
    bool changed = false;                              // cleared by the bank writer
    int32_t soloMode = 0;                              // the "soloMode" setting: 0 exclusive solo
    int32_t physOutMapping[OUTPUT_CHANNEL_TOTAL] = {}; // host channel per output channel, < 0 or >= 32 none
    ScriptSource multiScripts[MULTI_SCRIPT_SLOTS];
    ScriptProgram* multiScriptPrograms[MULTI_SCRIPT_SLOTS] = {};
    VoiceGroup engineVoiceGroup;
    int32_t keptVoiceLimit = VoiceGroup::ENGINE_WIDE_VOICES; // the limit a reset leaves in engineVoiceGroup
    int32_t editedProgram = -1; // -1 all
    VoiceMonitor monitor;
    String name;
    uint16_t version = VERSION;
    bool loadPurged = false;
    Path folder;

private:
    Engine* engine = nullptr;
    ModelServices* services = nullptr;
    std::unique_ptr<Container[]> containers;
    std::unique_ptr<Output[]> outputs;
    int8_t channelOwner[OUTPUT_CHANNEL_TOTAL] = {}; // output of each placed channel, -1 none
    ChannelBus outputBuffers;
    ChannelBus delayRing;
    int32_t delayLength = 0;
    int32_t delayPosition = 0;
};
