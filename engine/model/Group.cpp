/*
 * Manages a group's settings and the pool-allocated effect and modulator records behind them. A
 * null pointer marks a slot without a record; the Ensure methods and CopyRecord fill such slots on
 * demand, and FreeRecords empties them. CopyFrom duplicates a group under a new name, takes over
 * only records in use and ends with a module rebuild, while CopySettingsFrom mirrors the other
 * group's records, empty slots included, and leaves any rebuild to its caller. Work on live
 * modules goes through Services(), and some queries combine the records with the state of the
 * module slots.
 */
#include "engine/model/Group.h"

#include "engine/model/ModelMemory.h"
#include "engine/model/ModelServices.h"
#include "engine/model/SampleLink.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Indexed by the quality value, so the order has to follow InterpQuality.
constexpr const char* INTERP_QUALITY_WORDS[] = {"normal", "high", "ultra"};

template <typename T> void FreeRecord(T*& record) noexcept
{
    DeleteModelObject(record);
    // The parameter is a reference to the slot itself, so a later Ensure call sees null and
    // allocates afresh instead of handing out a dangling pointer.
    record = nullptr;
}

// Makes target hold a copy of source (null frees target). Throws
// std::bad_alloc when a record cannot be had.
template <typename T> void CopyRecord(T*& target, const T* source)
{
    if (source == nullptr)
    {
        FreeRecord(target);
        return;
    }
    // An existing record is overwritten in place, so pointers to it stay valid; only an empty slot
    // allocates.
    if (target == nullptr)
    {
        target = NewModelObject<T>();
        if (target == nullptr)
            throw std::bad_alloc();
    }
    *target = *source;
}
} // namespace

const char* GetInterpQualityWord(int32_t quality) noexcept
{
    return quality >= 0 && quality < 3 ? INTERP_QUALITY_WORDS[quality] : nullptr;
}

// The match is exact and case-sensitive; null and unknown words give -1, which is outside the
// range of valid qualities.
int32_t GetInterpQualityByWord(const char* word) noexcept
{
    if (word == nullptr)
        return -1;
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(word, INTERP_QUALITY_WORDS[i]) == 0)
            return i;
    return -1;
}

// For example -3 becomes 0 and 7 becomes 2.
int32_t ClampInterpQuality(int32_t quality) noexcept
{
    return std::clamp(quality, 0, 2);
}

Group::Group()
{
    // The table at index n has n + 1 rows, so index 0 serves one output channel and index 15
    // serves sixteen.
    for (int32_t n = 0; n < ROUTING_TABLE_COUNT; ++n)
        outRouting[n] = GroupOutRouting(n + 1);
}

Group::~Group()
{
    // FreeRecords needs the live modules gone, so they must be torn down before the group is
    // destroyed.
    FreeRecords();
}

void Group::FreeRecords() noexcept
{
    for (auto& record : insertEffects)
        FreeRecord(record);
    for (auto& record : internalModulators)
        FreeRecord(record);
    for (auto& record : externalModulators)
        FreeRecord(record);
}

// Only digits at the very end that directly follow a '#' count as a running number. "Pad 12" has
// no sign and becomes "Pad 12 #1", while "Pad#" has a sign without digits and becomes "Pad#1".
String Group::MakeCopyName(const String& sourceName)
{
    std::string text(sourceName.CStr());
    // The cut comes before the suffix is parsed or added, so the finished name can be up to three
    // characters longer than the limit.
    if (text.size() > static_cast<size_t>(NAME_COPY_LIMIT))
        text.resize(static_cast<size_t>(NAME_COPY_LIMIT));
    size_t digitsStart = text.size();
    while (digitsStart > 0 && text[digitsStart - 1] >= '0' && text[digitsStart - 1] <= '9')
        --digitsStart;
    // With digitsStart at 0 the text is empty or all digits, and no character is left in front
    // that could be a sign.
    size_t signAt = digitsStart > 0 ? digitsStart - 1 : std::string::npos;
    if (signAt == std::string::npos || text[signAt] != '#')
        return String((text + " #1").c_str());
    // The number after the sign plus one, in decimal, whatever its length.
    std::string digits = text.substr(digitsStart);
    // Leading zeros go, so "09" counts on from "9". For an empty or all-zero number the search
    // finds nothing and answers npos; std::min turns that into the full length, which leaves an
    // empty string.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    int32_t i = static_cast<int32_t>(digits.size()) - 1;
    // Adds one from the last digit leftwards, carrying over nines: "199" turns to "190", then
    // "100", and the 1 becomes 2, giving "200". Working on text avoids any integer overflow.
    for (; i >= 0; --i)
    {
        if (digits[static_cast<size_t>(i)] != '9')
        {
            ++digits[static_cast<size_t>(i)];
            break;
        }
        digits[static_cast<size_t>(i)] = '0';
    }
    // The carry ran off the front, as when "99" has become "00" and now becomes "100"; an empty
    // number ends here too and becomes "1".
    if (i < 0)
        digits.insert(digits.begin(), '1');
    return String((text.substr(0, digitsStart) + digits).c_str());
}

// Fields not assigned here, among them the output, voice group, MIDI channel, routing tables and
// send levels, keep this group's values.
void Group::CopyFrom(const Group& source)
{
    if (this == &source)
        return;
    name = MakeCopyName(source.name);
    volume = source.volume;
    pan = source.pan;
    tune = source.tune;
    keyTracking = source.keyTracking;
    playPosOffset = source.playPosOffset;
    loopOffset = source.loopOffset;
    std::copy(std::begin(source.startCriteria), std::end(source.startCriteria), std::begin(startCriteria));
    playback = source.playback;
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
    {
        const InternalModulator* from = source.internalModulators[i];
        // A skipped slot is not cleared: a record this group already has there stays as it is.
        if (from == nullptr || !from->HasAssignments())
            continue;
        // The slot index is in range here, so null can only mean that no storage was had.
        if (EnsureInternalModulator(i) == nullptr)
            throw std::bad_alloc();
        *internalModulators[i] = *from;
    }
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
    {
        const ExternalModulator* from = source.externalModulators[i];
        if (from == nullptr || !from->HasAssignments())
            continue;
        if (EnsureExternalModulator(i) == nullptr)
            throw std::bad_alloc();
        *externalModulators[i] = *from;
    }
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
    {
        const EffectSlotParams* from = source.insertEffects[i];
        if (from == nullptr || from->type == EffectType::NONE)
            continue;
        EffectSlotParams* to = EnsureInsertEffect(i);
        if (to == nullptr)
            throw std::bad_alloc();
        // Every block but the impulse-response file of a convolution.
        Path keptFile = to->convolution.irFile;
        to->SetDefaults();
        *to = *from;
        // The assignment brought the source's file along, so the path saved beforehand is put
        // back.
        to->convolution.irFile = keptFile;
    }
    // The automation objects one for one; a source without any leaves this
    // group's list as it was.
    if (!source.automation.IsEmpty())
    {
        // The list is sized first so that each index in the loop has an element to assign to.
        automation.Resize(source.automation.Count());
        for (int32_t i = 0; i < source.automation.Count(); ++i)
            automation.At(i) = source.automation.At(i);
    }
    // Comes last so that the modules are built from the finished records.
    RebuildModules(true);
}

// Zone and voice counts, the loading flag and the module slots are not taken over, as they
// describe this group's own live state.
void Group::CopySettingsFrom(const Group& other)
{
    if (this == &other)
        return;
    name = other.name;
    version = other.version;
    midiChannel = other.midiChannel;
    sampleChannelCount = other.sampleChannelCount;
    output = other.output;
    voiceGroup = other.voiceGroup;
    volume = other.volume;
    pan = other.pan;
    tune = other.tune;
    // Both ends of the smoothed range take the copied volume, not the other group's momentary
    // values, so no glide is left over from the old setting. The pan below is treated the same
    // way.
    volumeStart = volumeEnd = other.volume;
    panStart = panEnd = other.pan;
    keyTracking = other.keyTracking;
    reverse = other.reverse;
    releaseTrigger = other.releaseTrigger;
    releaseTriggerNoteMonophonic = other.releaseTriggerNoteMonophonic;
    rlsTrigCounter = other.rlsTrigCounter;
    interpQuality = other.interpQuality;
    interpQualityOffline = other.interpQualityOffline;
    selectedForEdit = other.selectedForEdit;
    fxIdxAmpSplitPoint = other.fxIdxAmpSplitPoint;
    fxBeingEdited = other.fxBeingEdited;
    idxFXBeingEdited = other.idxFXBeingEdited;
    playback = other.playback;
    std::copy(std::begin(other.startCriteria), std::end(other.startCriteria), std::begin(startCriteria));
    playPosOffset = other.playPosOffset;
    loopOffset = other.loopOffset;
    sendLevels = other.sendLevels;
    std::copy(std::begin(other.outRouting), std::end(other.outRouting), std::begin(outRouting));
    std::copy(std::begin(other.insertOrder), std::end(other.insertOrder), std::begin(insertOrder));
    // CopyRecord also frees a slot that is empty in the other group, so afterwards both groups
    // have records in the same slots. CopyFrom, by contrast, leaves such slots alone.
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        CopyRecord(insertEffects[i], other.insertEffects[i]);
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        CopyRecord(internalModulators[i], other.internalModulators[i]);
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        CopyRecord(externalModulators[i], other.externalModulators[i]);
    // The entry's own assignment operator duplicates the curve, so the two groups share no curve
    // storage.
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        extModEntries[i] = other.extModEntries[i];
}

void Group::ResetOutputRouting() noexcept
{
    if (beingLoaded != 0)
        return;
    int32_t channels = sampleChannelCount;
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
    {
        const EffectSlotParams* record = insertEffects[i];
        // The record alone is not enough: the slot must also hold a valid module, so a panner that
        // is set but not running leaves the sample channel count in force.
        if (insertSlots[i].IsValid() && record != nullptr && record->type == EffectType::SURROUND_PANNER)
            channels = record->surroundPanner.speakers.CountInUse();
    }
    // All tables get the same source count. With 2 channels the 4-row table takes sources 0, 1, 0,
    // 1; with 0 channels every table ends up clear.
    for (auto& table : outRouting)
        table.SetDefault(channels);
}

void Group::CompactStartCriteria() noexcept
{
    // Next free position for an active criterion. It never passes i, so no criterion is
    // overwritten before it has been read. Modes 0, 2, 0, 1 end up as 2, 1 and two default
    // records.
    int32_t next = 0;
    for (int32_t i = 0; i < START_CRITERIA_COUNT; ++i)
    {
        if (startCriteria[i].mode == 0)
            continue;
        if (i != next)
            startCriteria[next] = startCriteria[i];
        ++next;
    }
    // Without this reset, criteria that moved forward would remain a second time at their old
    // positions.
    for (int32_t i = next; i < START_CRITERIA_COUNT; ++i)
        startCriteria[i].SetDefaults();
}

// Assignments are not looked at, so a record without targets can match too; the lowest matching
// slot wins.
int32_t Group::FindInternalModulator(const InternalModulator& probe) const noexcept
{
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
    {
        const InternalModulator* record = internalModulators[i];
        if (record != nullptr && record->kind == probe.kind && record->Subtype() == probe.Subtype())
            return i;
    }
    return -1;
}

int32_t Group::FindExternalModulator(const ExternalModulator& probe) const noexcept
{
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
    {
        const ExternalModulator* record = externalModulators[i];
        if (record == nullptr || record->source != probe.source)
            continue;
        // The controller number only tells MIDI_CC sources apart; for other sources a differing
        // number is ignored.
        if (probe.source == ModSource::MIDI_CC && record->ccNumber != probe.ccNumber)
            continue;
        return i;
    }
    return -1;
}

// An index outside the range reads as a null record and so answers false.
bool Group::IsIntModulatorUsed(int32_t i) const noexcept
{
    const InternalModulator* record = GetInternalModulator(i);
    return record != nullptr && record->HasAssignments();
}

bool Group::IsExtModulatorUsed(int32_t i) const noexcept
{
    const ExternalModulator* record = GetExternalModulator(i);
    return record != nullptr && record->HasAssignments();
}

bool Group::IsStaticExtModulator(int32_t i) const noexcept
{
    const ExternalModulator* record = GetExternalModulator(i);
    if (record == nullptr || !record->HasAssignments())
        return false;
    // Only the first target is examined for an intensity; the result is then passed to the
    // record's own test.
    const ModTarget& first = record->targets.entries[0];
    bool continuous = false;
    if (first.target == ModTargetId::INTENSITY || first.target == ModTargetId::INTENSITY_UPPER)
    {
        // The order of the tests matters: the range check protects the array access, and the
        // services are asked only about a slot that holds a module object.
        int32_t slot = first.targetObjIdx;
        // The module's class decides; the rebuild that creates the
        // modules asks before it marks them valid.
        continuous = slot >= 0 && slot < INTERNAL_MODULATOR_SLOTS && intModSlots[slot].object != nullptr &&
                     Services().InternalModulatorTakesContinuousIntensity(*this, slot);
    }
    return record->IsStatic(continuous);
}

// Forwards to IsStaticExtModulator so that both questions get the same answer.
bool Group::IsExtModulatorDirect(int32_t i) const noexcept
{
    return IsStaticExtModulator(i);
}

// Looks at every record present, with or without assignments, which makes it broader than
// HasTempoSyncedModulator.
bool Group::UsesNoteValues() const noexcept
{
    for (const InternalModulator* record : internalModulators)
    {
        if (record == nullptr)
            continue;
        if (record->frequencyNote.synced || record->lfo.delayNote.synced || record->envelope.ahdsr.attackNote.synced ||
            record->envelope.ahdsr.holdNote.synced || record->envelope.ahdsr.decayNote.synced ||
            record->envelope.ahdsr.releaseNote.synced || record->envelope.flex.gridNote.synced ||
            record->envelope.dbd.decay1Note.synced || record->envelope.dbd.decay2Note.synced ||
            record->glide.coefNote.synced)
            return true;
    }
    return playback.speedNote.synced || playPosOffset.offsetNote.synced || loopOffset.loopStartNote.synced ||
           loopOffset.loopLengthNote.synced;
}

// Skips modulators without assignments and, unlike UsesNoteValues, considers neither the flex
// envelope's grid nor the group's playback and offset notes.
bool Group::HasTempoSyncedModulator() const noexcept
{
    for (const InternalModulator* record : internalModulators)
    {
        if (record == nullptr || !record->HasAssignments())
            continue;
        if (record->frequencyNote.synced || record->lfo.delayNote.synced || record->envelope.ahdsr.attackNote.synced ||
            record->envelope.ahdsr.holdNote.synced || record->envelope.ahdsr.decayNote.synced ||
            record->envelope.ahdsr.releaseNote.synced || record->envelope.dbd.decay1Note.synced ||
            record->envelope.dbd.decay2Note.synced || record->glide.coefNote.synced)
            return true;
    }
    return false;
}

// A failed allocation leaves the slot null, so a later call tries again. Callers must check the
// result, as null stands for a bad index as well as for missing storage.
EffectSlotParams* Group::EnsureInsertEffect(int32_t slot)
{
    if (slot < 0 || slot >= GROUP_INSERT_SLOTS)
        return nullptr;
    if (insertEffects[slot] == nullptr)
        insertEffects[slot] = NewModelObject<EffectSlotParams>();
    return insertEffects[slot];
}

InternalModulator* Group::EnsureInternalModulator(int32_t slot)
{
    if (slot < 0 || slot >= INTERNAL_MODULATOR_SLOTS)
        return nullptr;
    if (internalModulators[slot] == nullptr)
        internalModulators[slot] = NewModelObject<InternalModulator>();
    return internalModulators[slot];
}

ExternalModulator* Group::EnsureExternalModulator(int32_t slot)
{
    if (slot < 0 || slot >= EXTERNAL_MODULATOR_SLOTS)
        return nullptr;
    if (externalModulators[slot] == nullptr)
        externalModulators[slot] = NewModelObject<ExternalModulator>();
    return externalModulators[slot];
}

// Never allocates, unlike EnsureInsertEffect, and hands out a writable record even from a const
// group.
EffectSlotParams* Group::GetInsertEffect(int32_t slot) const noexcept
{
    return slot >= 0 && slot < GROUP_INSERT_SLOTS ? insertEffects[slot] : nullptr;
}

InternalModulator* Group::GetInternalModulator(int32_t slot) const noexcept
{
    return slot >= 0 && slot < INTERNAL_MODULATOR_SLOTS ? internalModulators[slot] : nullptr;
}

ExternalModulator* Group::GetExternalModulator(int32_t slot) const noexcept
{
    return slot >= 0 && slot < EXTERNAL_MODULATOR_SLOTS ? externalModulators[slot] : nullptr;
}

void Group::RebuildModules(bool reallocate)
{
    Services().RebuildGroupModules(*this, reallocate);
}

int32_t Group::ComputeModuleMemorySize(bool reallocate)
{
    // Summed in 64 bits so that many large slots cannot overflow; the result is capped at
    // INT32_MAX when stored.
    int64_t total = 0;
    auto add = [&total](const ModuleSlot& slot) {
        // An empty slot adds nothing, not even the 16 bytes. Two modules of 100 and 52 bytes give
        // 116 + 68 = 184.
        if (slot.object != nullptr)
            total += int64_t(slot.size) + 16;
    };
    for (const ModuleSlot& slot : intModSlots)
        add(slot);
    for (const ModuleSlot& slot : extModSlots)
        add(slot);
    add(sourceSlot);
    for (const ModuleSlot& slot : insertSlots)
        add(slot);
    moduleMemorySize = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    // The new total is already stored at this point, so a reallocation that reads moduleMemorySize
    // finds the current value.
    if (reallocate)
        Services().ReallocateModuleMemory();
    return moduleMemorySize;
}

// When on is false the && stops before the sample is touched, so no snap data are requested.
void Group::SetPlayPosSnapToZero(bool on, Sample* sample)
{
    playPosOffset.snapToZero = on && EnsureSampleSnapData(sample);
}

// Follows the same short-circuit rule as SetPlayPosSnapToZero.
void Group::SetLoopOffsetSnapToZero(bool on, Sample* sample)
{
    loopOffset.snapToZero = on && EnsureSampleSnapData(sample);
}
