#pragma once

// A group: the zones of a program that share one set of playback, modulation
// and effect settings. A group holds its playback-mode record, four start
// criteria, the play-position and loop offsets, 16 output-routing tables, 8
// insert-effect records, 16 internal and 32 external modulator records (by
// pointer, null while never used), the 32 static-modulation entries built
// from the external modulators, and the module slots of its live modules
// (16 internal modulators, 32 external modulators, 1 playback source, 8
// inserts).
//
// A group is allocated from the object memory pool by its program
// (Program::AddGroup) and owns the records it points to; the live modules
// are built and destroyed by the engine's module code through the services
// (Group::RebuildModules). Zones name their group by index; a group keeps
// only their count.
//
// Threads: the control thread edits the records with the slot suspended or
// under the engine lock where a field says so; the audio thread reads them
// at voice start and while voices play. volumeStart/panStart and
// volumeEnd/panEnd, which the engine commits from its glide marks after each
// sub-block (never while voices render), are the only fields the renderer's
// side writes.

#include "engine/content/String.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/AutObj.h"
#include "engine/model/EngineObject.h"
#include "engine/model/GroupOutRouting.h"
#include "engine/model/GroupRecords.h"
#include "engine/model/ModelConstants.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"

#include <cstdint>

class LegacyGroupRecordReader;
class ParameterSink;
class ParameterSource;
class Sample;

// Interpolation qualities of interpQuality and interpQualityOffline.
enum class InterpQuality : int32_t
{
    NORMAL = 0, // "normal"
    HIGH = 1,   // "high"
    ULTRA = 2,  // "ultra"
};
const char* GetInterpQualityWord(int32_t quality) noexcept;
int32_t GetInterpQualityByWord(const char* word) noexcept;
// A quality from a patch, a script or the host limited to 0..2.
int32_t ClampInterpQuality(int32_t quality) noexcept;

// The sample channel count a group takes from a sample of sampleChannels
// channels: a mono sample counts as two (it plays on both sides of the
// group's stereo routing), so mono and stereo samples share one group; any
// other count stands as it is.
constexpr int32_t GroupChannelsOfSample(int32_t sampleChannels) noexcept
{
    return sampleChannels == 1 ? 2 : sampleChannels;
}

class Group : public EngineObject
{
public:
    static constexpr uint16_t VERSION = 0x60;
    static constexpr int32_t NAME_COPY_LIMIT = 63;
    static constexpr int32_t ROUTING_TO_PROGRAM = -1; // output routing: through the program bus
    static constexpr int32_t ROUTING_OUTPUT_ID_BASE = 64; // 64 + output id

    // A new group: volume 0.5, pan 0.0, tune 1.0, key tracking on, MIDI
    // channel -1 (the slot's), no voice group, amplifier split point 6, the
    // playback, start-criteria and offset records at their defaults, every
    // routing table clear, no records and no live modules.
    Group();
    ~Group() override;

    // Turns this group into a copy of source (group duplication): the name
    // with a running number ("Piano" gives "Piano #1", "Pad#09" "Pad#10"),
    // levels, key tracking, offsets, start criteria and playback record; the
    // modulator records in use and the insert-effect records that hold an
    // effect (records allocated here when missing; the impulse-response file
    // of a convolution is not carried); the automation objects, when the
    // source has any; then the modules are rebuilt.
    void CopyFrom(const Group& source);
    // The copy's name for a source name (see CopyFrom).
    static String MakeCopyName(const String& sourceName);

    // Every setting and record compared (live modules, voice counts and
    // render values not).
    bool SameSettings(const Group& other) const noexcept;
    // Copies every setting and record of other, the name included, without
    // rebuilding modules: what undo and the clipboard restore.
    void CopySettingsFrom(const Group& other);

    // The object's "Parameters" list of the patch format (ParameterList.h):
    // applies the pairs it knows and answers how many it applied; writes
    // every key it has.
    int32_t ReadXml(const ParameterSource& list);
    void WriteParameters(ParameterSink& sink) const;
    // A group list of the older text format (LegacyEffectLists.h): an insert
    // kind into the insert slots as Program::ReadLegacyEffect places it (index
    // is the explicit slot, -1 for none); the send levels; the play-position
    // offset, loop offset, playback mode and start criterion index (0..3,
    // other indexes the first) through records, answering its result (0
    // without records). Every other kind, the send kinds included, changes
    // nothing and answers 0.
    int32_t ReadLegacyElement(const ParameterSource& list, int32_t kind, uint16_t version, int32_t index,
                              LegacyGroupRecordReader* records = nullptr);

    // Fills every routing table with the default for the group's channel
    // count (a live surround panner in an insert slot: its speaker count,
    // the highest slot winning). Nothing while the group is being loaded.
    void ResetOutputRouting() noexcept;

    // Moves the active start criteria (mode not 0) forward over the others,
    // keeping their order; the freed records at the end are reset.
    void CompactStartCriteria() noexcept;

    // The internal modulator slot that corresponds to the template (same
    // kind and subtype), the external modulator slot with the same source
    // (and controller for a controller source); -1 when none.
    int32_t FindInternalModulator(const InternalModulator& probe) const noexcept;
    int32_t FindExternalModulator(const ExternalModulator& probe) const noexcept;
    // Internal modulator slot i exists, has a kind and a target.
    bool IsIntModulatorUsed(int32_t i) const noexcept;
    // External modulator slot i exists and is in use.
    bool IsExtModulatorUsed(int32_t i) const noexcept;
    // Whether external modulator i acts once per note (a static source, or a
    // single target that cannot follow a continuous signal). An intensity
    // target of an internal modulator without a live module counts as such.
    bool IsStaticExtModulator(int32_t i) const noexcept;
    // Whether external modulator i is handled without a module (the same
    // test; the static-modulation entry carries it).
    bool IsExtModulatorDirect(int32_t i) const noexcept;
    // Any synced note value: an internal modulator's, the playback speed's,
    // the play position's or either loop offset's.
    bool UsesNoteValues() const noexcept;
    // An internal modulator in use whose timing follows the tempo.
    bool HasTempoSyncedModulator() const noexcept;

    // The record of a slot, created from the object pool (with its
    // defaults) when the slot has none; null for slots outside the range or
    // when no storage could be had.
    EffectSlotParams* EnsureInsertEffect(int32_t slot);
    InternalModulator* EnsureInternalModulator(int32_t slot);
    ExternalModulator* EnsureExternalModulator(int32_t slot);
    // Range-checked record access (null outside or when empty).
    EffectSlotParams* GetInsertEffect(int32_t slot) const noexcept;
    InternalModulator* GetInternalModulator(int32_t slot) const noexcept;
    ExternalModulator* GetExternalModulator(int32_t slot) const noexcept;
    // Frees every record (the live modules must be gone).
    void FreeRecords() noexcept;

    // The group's module rebuild (through the engine) and its per-voice
    // module memory: the sum over every slot holding a module of its size +
    // 16 bytes; with reallocate the rack resizes the module memory pool.
    void RebuildModules(bool reallocate);
    int32_t ComputeModuleMemorySize(bool reallocate);

    // Snap switches of the offsets: off clears the switch; on asks the
    // sample for its snap data and keeps the switch only when the data exist.
    void SetPlayPosSnapToZero(bool on, Sample* sample);
    void SetLoopOffsetSnapToZero(bool on, Sample* sample);

    // Voice counting at voice activation and retirement. Audio thread.
    void AddVoice() noexcept { ++voiceCount; }
    bool RemoveVoice() noexcept
    {
        --voiceCount;
        return true;
    }

    String name;
    uint16_t version = VERSION;
    int16_t midiChannel = -1;   // negative: the slot's channel; 0 any; n: engine channel n - 1
    int32_t zoneCount = 0;      // kept by the program
    int32_t sampleChannelCount = 0; // 0 until the first sample sets it
    int32_t output = ROUTING_TO_PROGRAM; // -1 program bus, 0..63 output index, >= 64 output id + 64
    int32_t voiceGroup = -1;    // program voice group 0..63, -1 none
    float volume = 0.5f;
    float pan = 0.0f;
    float tune = 1.0f;
    float volumeStart = 0.5f;   // smoothed volume at the end of the last sub-block
    float panStart = 0.0f;
    float volumeEnd = 0.5f;     // the value the last commit of the glide marks took
    float panEnd = 0.0f;
    uint8_t keyTracking = 1;
    uint8_t reverse = 0;
    uint8_t releaseTrigger = 0;
    uint8_t releaseTriggerNoteMonophonic = 0;
    int32_t rlsTrigCounter = 0; // ms
    int32_t interpQuality = 0;
    int32_t interpQualityOffline = 0;
    uint8_t selectedForEdit = 0; // selected in the group editor
    int32_t fxIdxAmpSplitPoint = 6; // insert slots a voice runs before its amplifier
    bool fxBeingEdited = false;
    int32_t idxFXBeingEdited = 0;
    uint8_t beingLoaded = 0;
    PlaybackMode playback;
    StartCriteria startCriteria[START_CRITERIA_COUNT];
    PlayPosOffset playPosOffset;
    LoopOffset loopOffset;
    GroupSendLevels sendLevels;
    GroupOutRouting outRouting[ROUTING_TABLE_COUNT]; // table n - 1 has n rows
    int16_t lastNote = -1;
    int32_t moduleMemorySize = 0;
    uint8_t insertOrderPending = 0;
    int16_t insertOrder[GROUP_INSERT_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7};
    EffectSlotParams* insertEffects[GROUP_INSERT_SLOTS] = {};
    InternalModulator* internalModulators[INTERNAL_MODULATOR_SLOTS] = {};
    ExternalModulator* externalModulators[EXTERNAL_MODULATOR_SLOTS] = {};
    ExtModEntry extModEntries[EXTERNAL_MODULATOR_SLOTS];
    AutomationList automation; // the group's automation objects
    ModuleSlot intModSlots[INTERNAL_MODULATOR_SLOTS];
    ModuleSlot extModSlots[EXTERNAL_MODULATOR_SLOTS];
    ModuleSlot sourceSlot;
    ModuleSlot insertSlots[GROUP_INSERT_SLOTS];
    int32_t voiceCount = 0;
};
