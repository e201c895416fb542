#pragma once

// A program (an instrument): its groups and zones, the key-to-zone index
// that note-on walks, 64 voice-group records, 8 script slots, 8 insert and 8
// send effect slots, its levels, key and velocity ranges and the metadata the
// patch files carry. Its render side (buses, delay ring, per-block flags)
// is the ProgramBus it holds.
//
// Design note. The program owns its groups and zones (pointer vectors, at
// most 4096 each, the objects from the object memory pool) and the effect
// records it points to. Zones name their group by index, so every structure
// change keeps the zones' group indexes, the groups' zone counts and the
// key-to-zone index in step: AddGroup, AddZone, DeleteZone, DeleteGroup,
// MoveGroup, MoveZone and SetZoneGroup do it themselves. Indexes that come
// from files, scripts or the host are range-checked; an index outside the
// lists addresses nothing (null, -1 or false).
//
// Threads: structure changes run on the control thread with the program's
// slot suspended (the callers' suspend protocol); the key-to-zone index is
// rebuilt off to the side and swapped in under the engine lock, so that a
// zone edit made while audio runs never shows the audio thread a half-built
// index. The loaded flag is atomic. Everything else is read by the audio
// thread without a lock.

#include "engine/content/String.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/AutObj.h"
#include "engine/model/EngineObject.h"
#include "engine/model/Group.h"
#include "engine/model/KeyZoneIndex.h"
#include "engine/model/ModelConstants.h"
#include "engine/model/ProgramBus.h"
#include "engine/model/ScriptSource.h"
#include "engine/model/VoiceGroup.h"
#include "engine/model/Zone.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class ParameterSink;
class ParameterSource;
class ScriptProgram;

// Controller 64 handling of a program.
enum class Cc64Mode : uint16_t
{
    SUSTAIN_PLUS_CONTROLLER = 0,    // "cc64_mode_sustain_plus_controller"
    SUSTAIN_WITHOUT_CONTROLLER = 1, // "cc64_mode_sustain_without_controller"
    CONTROLLER_ONLY = 3,            // "cc64_mode_controller_only"
};
const char* GetCc64ModeWord(int32_t mode) noexcept;
int32_t GetCc64ModeByWord(const char* word) noexcept;

class Program : public EngineObject
{
public:
    static constexpr uint16_t VERSION = 0x60;
    static constexpr int32_t GROUP_LIST_MARKER = 100000; // + group index in the group zone list
    static constexpr int32_t DEFAULT_CHANNELS = 2;
    static constexpr int32_t DEFAULT_PRELOAD = 0xF000;

    Program();
    ~Program() override;

    void AttachEngine(Engine* owner, ModelServices* ownerServices) override;

    // The object's "Parameters" list of the patch format (ParameterList.h):
    // applies the pairs it knows and answers how many it applied; writes
    // every key it has.
    int32_t ReadXml(const ParameterSource& list);
    void WriteParameters(ParameterSink& sink) const;
    // An effect list of the older text format (LegacyEffectLists.h): an
    // insert kind into the first free insert slot from its "executionOrder"
    // (or into slot when that is 0 or more), a send kind into its fixed send
    // slot (or slot); the record is reset first. Lists without room, for a
    // slot of 8 or more or without storage are dropped. Always 0.
    int32_t ReadLegacyEffect(const ParameterSource& list, int32_t kind, uint16_t version, int32_t slot);

    // --- Groups and zones -------------------------------------------------

    int32_t GetGroupCount() const noexcept { return static_cast<int32_t>(groups.size()); }
    int32_t GetZoneCount() const noexcept { return static_cast<int32_t>(zones.size()); }
    // By index; null outside the lists. GetGroup is inline: the renderer
    // asks for a voice's group every sub-block.
    Group* GetGroup(int32_t index) const noexcept
    {
        return index >= 0 && index < GetGroupCount() ? groups[static_cast<size_t>(index)] : nullptr;
    }
    Zone* GetZone(int32_t index) const noexcept;
    Zone* const* ZoneArray() const noexcept { return zones.data(); }

    // Appends a new group with the defaults of a new group, or (source 0..n-1)
    // a copy of that group (Group::CopyFrom). -1 when the program already
    // holds 4096 groups, the source index is neither -1 nor a group, or no
    // storage could be had.
    int32_t AddGroup(int32_t sourceGroup);
    // Appends a new zone of group groupIndex. -1 at 4096 zones, for a group
    // index outside the group list, or without storage.
    int32_t AddZone(int32_t groupIndex);
    // Releases the zone's sample, removes it (later zones move down by one)
    // and frees it; false for an index outside the list.
    bool DeleteZone(int32_t zoneIndex);
    // Deletes the group and its zones; zones of later groups follow their
    // group down by one. false for an index outside the list.
    bool DeleteGroup(int32_t groupIndex);
    // Moves group from to position to (both 0..n-1); the zones keep their
    // group. false for indexes outside the list.
    bool MoveGroup(int32_t from, int32_t to);
    // Moves zone from to position to in the zone list.
    bool MoveZone(int32_t from, int32_t to);
    // Puts a zone into another group.
    bool SetZoneGroup(int32_t zoneIndex, int32_t groupIndex);
    // A program without groups gets one new group.
    void EnsureGroup();
    // Copies the program's own settings from other (name, levels, ranges,
    // scripts' sources, voice groups, effect records, switches and metadata):
    // everything but the groups, zones, live modules, scripts' programs, the
    // global index, the channel count and the render state. The effects
    // must be rebuilt afterwards.
    void CopySettingsFrom(const Program& other);
    // Empties the program: every zone (samples released) and group freed,
    // the loaded flag cleared, every setting back to a new program's.
    void Clear();

    // --- Indexes derived from the zones ------------------------------------

    // Rebuilds the key-to-zone index from the zones' key ranges and swaps it
    // in under the engine lock (also known as the key table). The structure
    // changes above keep it in step while the program is loaded; while it
    // loads they leave it empty, and MarkZonesChanged builds it. Callers
    // that change zone key ranges rebuild it themselves.
    void RebuildKeyZoneIndex();
    void RebuildKeyTable() { RebuildKeyZoneIndex(); }
    const KeyZoneIndex& GetKeyZoneIndex() const noexcept { return keyIndex; }
    // The zone list by group for the system scripts: per group g the marker
    // 100000 + g, then the group's zones in ascending order of low key (ties
    // in zone order). Empty without zones or groups.
    void RebuildGroupZoneLists();
    // The 64-bit set of engine channels the groups listen on: channel n sets
    // bit n - 1, channel 0 every bit; a group that follows the slot's channel
    // (negative) adds nothing.
    void UpdateGroupChannelMask() noexcept;
    // The groups' zone counts from the zone list.
    void RecountGroupZones() noexcept;

    // --- Loading and maintenance -------------------------------------------

    // Sets every zone playable and the loaded flag.
    void MarkZonesChanged() noexcept;
    bool IsLoaded() const noexcept { return loaded.load(std::memory_order_acquire); }
    void SetLoaded(bool on) noexcept { loaded.store(on, std::memory_order_release); }
    // When the default key switch is unset (negative) and the program has
    // groups: the lowest key_min of the "on_key" criteria below 128.
    void InitDefaultKeySwitch() noexcept;
    // Keeps activeGroupIdx inside the group list (0 when it is outside).
    void ValidateActiveGroup() noexcept;
    // Keeps every zone's loops and slices inside its sample, and each
    // group's sample channel count from its first zone with a sample.
    void ApplyGroupSettingsToSamples();
    // Whether any group has a tempo-synced modulator (unless effectsOnly), or
    // one of the 16 effect slots a tempo-synced delay, chorus, flanger or
    // phaser.
    bool NeedsContinuousProcessing(bool effectsOnly) const noexcept;
    // Rebuilds the slice ranges of every zone of a group in playback mode 4.
    void UpdateGroupSlices(int32_t groupIndex) noexcept;
    // Total bytes of the zones' samples, each sample counted once (its
    // counted mark); without keepMarks the marks are cleared first. Also
    // stored in numBytesSamplesTotal.
    double ComputeSampleMemory(bool purgedZero, bool limitToPreload, bool keepMarks);
    void ClearSampleCountedMarks() noexcept;
    bool HasVolatileSample() const noexcept;
    // The zone list order by group of one group: its zones' indexes.
    std::vector<int32_t> ZonesOfGroup(int32_t groupIndex) const;

    // --- Automation ids -------------------------------------------------------
    // The host-parameter numbers of the automation objects of the program
    // and its groups. Lowest: the smallest, 1,000,000,000 without any;
    // highest: the largest, 0 without any. The shift adds offset to each,
    // a number that would reach 512 or more becoming 512 (one below 0, 0).
    static constexpr int32_t NO_AUTOMATION_ID = 1000000000;
    static constexpr int32_t AUTOMATION_ID_LIMIT = 512;
    int32_t GetLowestAutomationId() const noexcept;
    int32_t GetHighestAutomationId() const noexcept;
    void ShiftAutomationIds(int32_t offset) noexcept;

    // --- Effect slots -------------------------------------------------------

    // The record of an insert or send slot, created with its defaults when
    // missing; null outside 0..7 or without storage.
    EffectSlotParams* EnsureInsertEffect(int32_t slot);
    EffectSlotParams* EnsureSendEffect(int32_t slot);
    EffectSlotParams* GetInsertEffect(int32_t slot) const noexcept;
    EffectSlotParams* GetSendEffect(int32_t slot) const noexcept;
    // The engine's effect rebuilds (through the services).
    void RebuildInsertEffects(bool fromWorker);
    void RebuildSendEffects(bool fromWorker);
    // The latency bookkeeping after the effects changed (through the
    // services): the engine's largest program latency, the send modules'
    // input rings and the latency delay ring.
    void UpdateEffectLatency();
    // Sizes the latency delay ring for the send latency: (send maximum +
    // 1024) frames per channel, or none while both latencies are 0.
    bool ResizeEffectBuffer();
    // Sets the channel count (1..16) and reallocates the buses.
    bool SetChannelCount(int32_t count);
    // The channel count voices of the program render: the speaker count of a
    // live surround panner among the inserts, else the program's own.
    int32_t GetOutputChannelCount() const noexcept;
    // The program's latency: insert sum + send maximum.
    int32_t GetLatency() const noexcept { return insertLatency + sendLatency; }

    // --- Scripts ------------------------------------------------------------

    // The script program of slot 0..7, created or reused through the engine;
    // null outside the range or without a script language.
    ScriptProgram* CreateScript(int32_t slot);
    ScriptProgram* GetScript(int32_t slot) const noexcept;

    // --- Render (audio thread) ----------------------------------------------

    // While the bus carries sound, zeroes both buses and counts frames down.
    void ClearProgramBus(int32_t frames) noexcept;
    // Adds the share-1 bus into the share-0 bus when it was written.
    void MergeShareBuses(int32_t frames) noexcept;
    // Runs the insert effects over the bus; false when the bus was not
    // written. Keeps the bus sounding for the delay length + 1 frames.
    bool ProcessInsertEffects(int32_t frames) noexcept;
    // Runs the send effects; true when one ran.
    bool ProcessSendEffects(int32_t frames) noexcept;
    // Writes the bus into the latency delay ring.
    void WriteLatencyDelay(int32_t frames) noexcept;
    // The send inputs (through the engine's effect code).
    void ClearSendInputs() noexcept;
    void MergeSendShareInputs(int32_t frames) noexcept;
    // The input channel of send slot 0..7 for render share 0 or 1; null for
    // indexes outside or a slot without a live send.
    float* GetSendEffectChannelBuffer(int32_t share, int32_t sendSlot, int32_t channel) noexcept;

    // --- Fields -------------------------------------------------------------

    String name;
    uint16_t version = VERSION;
    int32_t globalIndex = -1; // slot x 128 + number once registered in a container
    float tune = 1.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t channelCount = DEFAULT_CHANNELS;
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    uint8_t lowVelocity = 1;
    uint8_t highVelocity = 127;
    int8_t transpose = 0;
    uint64_t groupChannelMask = 0;
    ScriptSource scriptSources[SCRIPT_SLOTS];
    ScriptProgram* scripts[SCRIPT_SLOTS] = {};
    std::vector<String> conditionNames;
    int32_t activeGroupIdx = 0;
    uint8_t selectedZonesOnly = 0;
    uint8_t selectedGroupsOnly = 0;
    bool upDownMixOpenGroup = false;
    int32_t insertLatency = 0; // frames: sum over the insert chain
    int32_t sendLatency = 0;   // frames: largest send latency
    VoiceGroup voiceGroups[PROGRAM_VOICE_GROUPS]; // record 0: the program's polyphony
    int16_t voiceCount = 0;
    AutomationList automation; // the program's own automation objects
    EffectSlotParams* insertEffects[PROGRAM_INSERT_SLOTS] = {};
    EffectSlotParams* sendEffects[PROGRAM_SEND_SLOTS] = {};
    ModuleSlot insertSlots[PROGRAM_INSERT_SLOTS];
    ModuleSlot sendSlots[PROGRAM_SEND_SLOTS];
    int32_t liveInsertCount = 0;
    int32_t liveSendCount = 0;
    // Held by a rebuild of the effect slots (or a change of their channels)
    // for its whole run, so two never interleave; never the engine lock.
    std::mutex effectRebuildLock;
    uint8_t reorderRequest = 0;
    int16_t reorderOrder[PROGRAM_INSERT_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7};
    bool modified = false;
    uint16_t cc64Mode = 0;
    int16_t defaultKeyKeySwitch = -1;
    int32_t masterZoneIdx = -1; // selected zone, -1 none
    int32_t qsxChannelPreloadSize = DEFAULT_PRELOAD;
    int16_t midiChannel = -1; // the older text format's program channel
    uint8_t solo = 0;         // the older text format's slot flags
    uint8_t mute = 0;
    uint32_t catIconIdx = 0;
    String instrumentAuthor;
    String instrumentURL;
    int16_t instrumentCat1 = 0;
    int16_t instrumentCat2 = 0;
    int16_t instrumentCat3 = 0;
    double numBytesSamplesTotal = 0.0;
    bool ifxBeingEdited = false;
    bool ifxVisible = false;
    int32_t idxIFXBeingEdited = 0;
    std::vector<int32_t> groupZoneList;
    ProgramBus bus;

private:
    // Keeps the key-to-zone index in step after a structure change: rebuilt
    // for a loaded program, emptied for one that is loading.
    void ZonesChanged();
    void RemoveZoneAt(int32_t zoneIndex);
    void FreeZone(Zone* zone) noexcept;
    void FreeGroup(Group* group) noexcept;
    // Frees every zone and group, releases the live effects and frees the
    // effect records (the destructor and Clear).
    void FreeContents();
    // Destroys the script programs and empties their slots.
    void DestroyScripts();
    void ResetSettings();

    std::vector<Zone*> zones;
    std::vector<Group*> groups;
    KeyZoneIndex keyIndex;
    std::atomic<bool> loaded{false};
};
