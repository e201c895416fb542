#pragma once

// One instrument slot of the rack: empty, one program, or a bank of up to
// 128 programs addressed by program-change number, with the slot's own
// polyphony record, its output assignment, its automation maps, the patch
// saving record, and its render side (SlotBus).
//
// The container owns its programs (object memory pool). Program numbers come
// from patches, hosts and scripts and are range-checked: a number outside
// 0..127 addresses nothing.
//
// Threads: the control thread changes the structure with the slot suspended;
// the render reads the program list and runs the slot-bus operations below
// on the audio thread.

#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/model/AutObj.h"
#include "engine/model/EngineObject.h"
#include "engine/model/ModelConstants.h"
#include "engine/model/Program.h"
#include "engine/model/SlotBus.h"
#include "engine/model/VoiceGroup.h"

#include <bitset>
#include <cstdint>
#include <vector>

class ParameterSink;
class ParameterSource;
class Rack;

// Container states.
enum class SlotState : int32_t
{
    EMPTY = 0,   // $SLOT_TYPE_EMPTY
    SINGLE = 1,  // $SLOT_TYPE_INSTRUMENT, "single_program"
    BANK = 2,    // $SLOT_TYPE_BANK, "multi_program"
};

using ParamTagSet = std::bitset<ENGINE_PARAM_TAG_COUNT>;

// One link of an automation chain: the automation object and the index of
// the next link, -1 at the end.
struct AutomationLink
{
    AutObj* object = nullptr;
    int32_t next = -1;
};

class Container : public EngineObject
{
public:
    static constexpr uint16_t VERSION = 0x60;
    static constexpr int32_t CONTROLLER_MAP_SIZE = 128;
    static constexpr int32_t HOST_MAP_SIZE = 1024;

    Container();
    ~Container() override;

    void AttachEngine(Engine* owner, ModelServices* ownerServices) override;
    // The rack and the slot number; set once by the rack.
    void SetPlace(Rack* owner, int32_t slotNumber) noexcept;
    int32_t GetSlot() const noexcept { return slot; }

    // The object's "Parameters" list of the patch format (ParameterList.h):
    // applies the pairs it knows and answers how many it applied; writes
    // every key it has.
    int32_t ReadXml(const ParameterSource& list);
    void WriteParameters(ParameterSink& sink) const;

    // The program with that number, null for none or a number outside 0..127.
    Program* GetProgram(int32_t number) const noexcept;
    // The program, created (with its defaults, registered and sized for the
    // slot's output) when missing. An empty slot becomes a single-program
    // slot, a single-program slot given a second number a bank. Null outside
    // 0..127 or without storage.
    Program* CreateProgram(int32_t number);
    // Frees one program and drops its number; false when there is none.
    // The automation maps are emptied first (under the engine lock), since
    // they may lead into the program's lists; the engine rebuilds them.
    bool RemoveProgram(int32_t number);
    // Frees every program and restores the defaults of an empty slot.
    void Reset();
    const std::vector<int16_t>& GetProgramNumbers() const noexcept { return programNumbers; }
    int32_t GetProgramCount() const noexcept { return static_cast<int32_t>(programNumbers.size()); }
    bool IsUsed() const noexcept { return state != static_cast<int32_t>(SlotState::EMPTY); }
    // The program that listens: program 0 of a single-program slot, the
    // current program of a bank; null for an empty slot.
    Program* GetListeningProgram() const noexcept;
    // A program change: a bank switches its current program (an unknown
    // number is kept and the bank falls silent until it exists).
    void ProgramChange(int32_t number) noexcept;

    // The channel count of the assigned output (0 when unused).
    int32_t GetOutputChannelCount() const noexcept;
    // Assigns the slot to output 0..63; with force (or a new output) the slot
    // buses are reallocated for its channels and every program takes the
    // count. false for an output outside 0..63 or without storage.
    bool SetOutput(int32_t output, bool force);
    // A bank, an enabled insert effect or a latency delay makes the
    // program's voices render into its program bus.
    bool UsesProgramBus(const Program& program) const noexcept;

    // Automation: a host parameter (0..1023) or a MIDI controller (engine
    // channel 0..63, controller 0..127, value 0..1) walks its chain of links
    // and hands each object to the engine (ModelServices::ApplyAutomation).
    // Out-of-range numbers do nothing; a damaged chain ends after as many
    // steps as there are links.
    void SetHostParameter(int32_t id, float value);
    void ApplyMidiController(int32_t engineChannel, int32_t controller, float value);
    // Every map entry -1, no links.
    void ClearAutomationMaps() noexcept;

    // --- Slot bus (audio thread) ---------------------------------------
    // Zeroes both slot buses when a stage wrote them; true when it did.
    bool ClearSlotBus() noexcept;
    // Adds share 1 of the slot bus into share 0, within share 1's marked
    // frames (past them it is zero).
    void MergeShareBuses(int32_t frames) noexcept;
    // MergeShareBuses put off: the first stage of the slot's mix that writes
    // or reads share 0 runs it first (TakeShareMerge), and the metered mix
    // of the bus into its output as its last read adds share 1 in the same
    // pass. While trimmed clears are off the merge runs at once.
    void DeferShareMerge(int32_t frames) noexcept;
    // Runs the merge DeferShareMerge put off, if one waits.
    void TakeShareMerge() noexcept;
    // Adds the program bus (or its delayed copy) with the program's volume
    // and, for two channels, its pan into the share-0 slot bus.
    void MixProgramIntoSlot(Program& program, int32_t frames) noexcept;
    // Adds the returns of the program's active sends that play into the
    // slot's own output.
    void MixSendsIntoSlot(Program& program, int32_t frames) noexcept;
    // Multiplies the slot bus by the slot volume (the program's for a
    // single-program slot, the slot's own for a bank), moving per sample by
    // 1/1800 of the remaining distance after a change.
    void ApplySlotVolume(int32_t share, int32_t frames) noexcept;
    // Feeds each channel of the slot bus to its meter.
    void MeterSlotBus(int32_t share, int32_t frames) noexcept;
    // MeterSlotBus (0, frames), then the share-0 slot bus added into the
    // target channels as MixChannels maps them at level 1; with as many
    // targets as bus channels both in one pass over each channel, which
    // with `lastRead` (nothing reads the bus after this in the sub-block)
    // also leaves the mixed frames of the bus zero, so that its next clear
    // has nothing left to do (not while trimmed clears are off); a share
    // merge still put off (DeferShareMerge) then runs in the same pass, and
    // before the bus is read otherwise.
    void MeterAndMixSlotBus(float* const* target, int32_t targetCount, int32_t frames,
                            bool lastRead = false) noexcept;
    // The levels from the meters for the output's channels (user interface).
    void UpdateMeters() noexcept;

    // --- Fields ---------------------------------------------------------
    int32_t state = 0;        // SlotState
    int16_t currentProgram = 0;
    VoiceGroup polyphony;     // a bank's own limit
    int32_t outputIndex = 0;
    uint8_t noteActivity = 0; // 1 a note arrived, 2 a note met a purged sample
    ParamTagSet changedTags;
    float volume = 1.0f;      // a bank's slot volume
    float pan = 0.0f;
    String name;
    uint16_t version = VERSION;
    Path folder;              // of the file last loaded into or saved from the slot
    Path origSubDir;
    int32_t origSaveMode = 0;
    uint8_t origAbsolutePaths = 0;
    uint8_t hasBeenSaved = 0;
    uint8_t* moduleScratch = nullptr; // the engine's module-scratch region (Rack::InitEngineLinks)
    AutomationList automation; // the slot's own automation objects
    std::vector<AutomationLink> automationLinks;
    int32_t controllerMap[CONTROLLER_MAP_SIZE];
    int32_t hostMap[HOST_MAP_SIZE];
    SlotBus bus;

private:
    void WalkChain(int32_t head, int32_t engineChannel, float value);
    void FreeProgram(Program* program) noexcept;

    Rack* rack = nullptr;
    int32_t slot = 0;
    Program* programs[PROGRAMS_PER_SLOT] = {};
    std::vector<int16_t> programNumbers; // in the order they were added
};
