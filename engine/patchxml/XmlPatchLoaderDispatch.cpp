// The element stack and the element dispatch of the XML patch loader: each
// finished element's value lists go to the reader of the record that the
// current indexes and the element stack choose.

#include "engine/patchxml/XmlPatchLoader.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/ModelServices.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/BankElement.h"
#include "engine/patchxml/EffectElement.h"
#include "engine/patchxml/ExtModElement.h"
#include "engine/patchxml/GroupSourceElements.h"
#include "engine/patchxml/IntModElement.h"
#include "engine/patchxml/LoopElement.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/patchxml/ScriptElement.h"
#include "engine/patchxml/SliceElement.h"
#include "engine/patchxml/VoiceGroupElement.h"

#include <cstring>
#include <vector>

namespace
{
// The highest effect type a group's insert chain may hold: the send-only
// types 14 and up are refused there.
constexpr int32_t LAST_GROUP_INSERT_TYPE = 13;

// Whether another record of the chain than the one at index holds a
// surround panner (a chain plays through one panner at most).
bool ChainHasOtherPanner(EffectSlotParams* const* records, int32_t count, int32_t index)
{
    // The record at index is skipped because the caller has already read the new effect into it: a
    // panner just read at 2 is no clash with itself, but one already at 0 is. Empty entries are
    // passed over.
    for (int32_t i = 0; i < count; ++i)
        if (i != index && records[i] != nullptr && records[i]->type == EffectType::SURROUND_PANNER)
            return true;
    return false;
}

// Half-open test that guards the array accesses below, since element tags come from the document:
// with a count of 4, tags 0 to 3 pass while -1 and 4 are refused.
bool IsInRange(int32_t index, int32_t count) noexcept
{
    return index >= 0 && index < count;
}

} // namespace

// ---- Element stack ------------------------------------------------------------

void XmlPatchLoader::BeginElement(int32_t id)
{
    elementStack.push_back(id);
}

// The bottom entry stays on the stack: with one id left, a further call returns before both the
// pop and the output upgrade.
void XmlPatchLoader::EndElement()
{
    if (elementStack.size() <= 1)
        return;
    const int32_t id = elementStack.back();
    // The mapping is upgraded when the outputs section closes, because its outputs and its mapping
    // parameters have been dispatched by then. A scan or a discarded load leaves the rack alone.
    if (id == XML_SECTION_OUTPUTS && IsBuilding())
        GetRack().UpgradeOutputMapping();
    elementStack.pop_back();
}

int32_t XmlPatchLoader::TopElement() const noexcept
{
    return elementStack.empty() ? ELEMENT_NONE : elementStack.back();
}

// Gives the section that encloses the innermost one: with program and then automation open, the
// answer is the program section. Scripts, voice groups and automation use it to find their owner.
int32_t XmlPatchLoader::ElementBelowTop() const noexcept
{
    return elementStack.size() < 2 ? ELEMENT_NONE : elementStack[elementStack.size() - 2];
}

// ---- Current objects ----------------------------------------------------------

bool XmlPatchLoader::IsBuilding() const noexcept
{
    // Gate for every change to the rack. Once discard is set, by a refused effect, a stopped
    // sample load or a module preset, this turns false, so later elements as well as the begin and
    // end actions of the objects do nothing.
    return engine != nullptr && !scanMode && !discard;
}

// currentProgram is -1 while no program is open or the open one is passed over, so callers must
// test the result for null before they use it.
Program* XmlPatchLoader::CurrentProgram() const noexcept
{
    return engine != nullptr ? GetRack().GetProgram(currentProgram) : nullptr;
}

// The group index counts within the current program, so without a program there is no group
// either, whatever currentGroup still holds.
Group* XmlPatchLoader::CurrentGroup() const noexcept
{
    Program* program = CurrentProgram();
    return program != nullptr ? program->GetGroup(currentGroup) : nullptr;
}

Zone* XmlPatchLoader::CurrentZone() const noexcept
{
    Program* program = CurrentProgram();
    return program != nullptr ? program->GetZone(currentZone) : nullptr;
}

// Looks up the slot in baseSlot, which BeginContainer sets and EndContainer puts back to -1.
Container* XmlPatchLoader::CurrentContainer() const noexcept
{
    return engine != nullptr ? GetRack().GetContainer(baseSlot) : nullptr;
}

// ---- Dispatch -------------------------------------------------------------------

XmlValueListPtr XmlPatchLoader::NewValueList(XmlValuePair pair)
{
    // A kept list is reused before a new one is made. KeepSpareList has already cleared its tag
    // and pairs, so adding the first pair is all the setup it needs.
    if (spareLists.empty())
        return PatchXmlReceiver::NewValueList(pair);
    // The pointer is moved out before pop_back, which then removes just the emptied entry and not
    // the list.
    XmlValueListPtr list = std::move(spareLists.back());
    spareLists.pop_back();
    list->pairs.push_back(pair);
    return list;
}

void XmlPatchLoader::JoinValueLists(XmlValueList& first, XmlValueListPtr second)
{
    if (second == nullptr)
        return;
    // The second list's pairs follow the first's in their order, and the first keeps its tag. The
    // second's tag is lost when the emptied list goes back to the spares.
    first.pairs.insert(first.pairs.end(), second->pairs.begin(), second->pairs.end());
    KeepSpareList(std::move(second));
}

void XmlPatchLoader::HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second,
                                   XmlValueListPtr third)
{
    // The dispatch borrows plain pointers while this method still owns the lists. They are cleared
    // for reuse right afterwards, so a reader must copy what it needs and hold on to no pointer.
    DispatchElement(kind, first.get(), second.get(), third.get());
    KeepSpareList(std::move(first));
    KeepSpareList(std::move(second));
    KeepSpareList(std::move(third));
}

void XmlPatchLoader::KeepSpareList(XmlValueListPtr list)
{
    // With SPARE_LISTS lists already kept, a further one is let go together with the parameter,
    // which bounds the pool.
    if (list == nullptr || spareLists.size() >= SPARE_LISTS)
        return;
    list->tag = 0;
    list->pairs.clear();
    spareLists.push_back(std::move(list));
}

void XmlPatchLoader::DispatchElement(int32_t kind, const ValueList* first, const ValueList* second,
                                     const ValueList* third)
{
    if (first == nullptr)
        return;
    // The scan has to be handled before the building test, because IsBuilding is false in scan
    // mode and would drop the element.
    if (scanMode)
    {
        ScanElement(kind, first, second);
        return;
    }
    if (!IsBuilding())
        return;
    const ValueList& list = *first;
    switch (kind)
    {
    case XML_ELEMENT_EFFECT:
        DispatchEffect(list, second);
        break;
    case XML_ELEMENT_INT_MOD:
        // The first list holds the modulation targets and the second the modulator's own values
        // with its slot index in the tag, so without the second there is no record to choose.
        if (TopElement() == XML_SECTION_INT_MODULATORS && second != nullptr)
            DispatchInternalModulator(list, *second, third);
        break;
    case XML_ELEMENT_EXT_MOD:
        if (second != nullptr)
            DispatchExternalModulator(list, *second, third);
        break;
    case XML_ELEMENT_START_CRITERIA:
        // The tag is the index of the record to fill, so it is checked before the array is
        // touched. The loops and voice groups below follow the same rule.
        if (Group* group = CurrentGroup(); group != nullptr && IsInRange(list.tag, START_CRITERIA_COUNT))
            ReadStartCriteriaXml(group->startCriteria[list.tag], list);
        break;
    case XML_ELEMENT_PLAYBACK_MODE:
        DispatchPlaybackMode(list);
        break;
    case XML_ELEMENT_LOOP:
        if (Zone* zone = CurrentZone(); zone != nullptr && IsInRange(list.tag, ZONE_LOOPS))
            ReadLoopXml(zone->loops[list.tag], list);
        break;
    case XML_ELEMENT_SAMPLE:
        DispatchSample(list);
        break;
    case XML_ELEMENT_PARAMETERS:
        DispatchParameters(list);
        break;
    case XML_ELEMENT_SLICES:
        if (Zone* zone = CurrentZone())
            ReadZoneSlices(*zone, list);
        break;
    case XML_ELEMENT_VOICE_GROUP:
        // A voice group inside a section of a program goes to that program's numbered slot. Under
        // any other parent it sets the polyphony of the current container, where the tag plays no
        // part.
        if (ElementBelowTop() == XML_SECTION_PROGRAM)
        {
            if (Program* program = CurrentProgram(); program != nullptr && IsInRange(list.tag, PROGRAM_VOICE_GROUPS))
                ReadVoiceGroupXml(program->voiceGroups[list.tag], list);
        }
        else if (Container* container = CurrentContainer())
            ReadVoiceGroupXml(container->polyphony, list);
        break;
    case XML_ELEMENT_PLAY_POS_OFFSET:
        if (Group* group = CurrentGroup())
            ReadPlayPosOffsetXml(group->playPosOffset, list);
        break;
    case XML_ELEMENT_LOOP_OFFSET:
        if (Group* group = CurrentGroup())
            ReadLoopOffsetXml(group->loopOffset, list);
        break;
    case XML_ELEMENT_OUTPUT:
        if (TopElement() == XML_SECTION_OUTPUTS)
            DispatchOutput(list);
        break;
    case XML_ELEMENT_SCRIPT:
        DispatchScript(list);
        break;
    case XML_ELEMENT_AUT_OBJ:
        DispatchAutomation(list);
        break;
    default:
        // A standing-alone ModTable belongs to Z2_Preset documents, which
        // BeginPreset discards before any element arrives.
        break;
    }
}

void XmlPatchLoader::ScanElement(int32_t kind, const ValueList* first, const ValueList* second)
{
    // The scan gathers file paths and changes no object of the rack, so without a collector there
    // is nothing to do.
    if (collector == nullptr)
        return;
    if (kind == XML_ELEMENT_SAMPLE)
    {
        Path path = ReadStoredSamplePath(*first, patchFolder);
        // With reportMissing true, a file that does not exist is collected (false differs from
        // true) and an existing one is not; with it false, the reverse holds. An empty path is
        // collected in both cases.
        if (path.IsEmpty() || path.Exists() != reportMissing)
            collector->push_back({path, Path()});
        return;
    }
    // An effect counts here only if its child list has this tag; the path of its impulse response
    // is then looked up.
    if (kind == XML_ELEMENT_EFFECT && second != nullptr && second->tag == XML_CHILD_VOV)
    {
        // The effect is read into a temporary record through the same reader as in a real load, so
        // the path comes out the same. Unlike samples, impulse responses are collected only when
        // missing, whatever reportMissing says.
        auto record = std::make_unique<EffectSlotParams>();
        ReadEffect(*record, *first, second, patchFolder);
        const Path& file = record->convolution.irFile;
        if (!file.IsEmpty() && !file.Exists())
            collector->push_back({file, Path()});
    }
}

// Chooses a record by the open section, reads the effect into it and then judges the result, since
// the type is known only after reading. A type or a second panner that the chain may not hold
// discards the whole load, not just this effect.
void XmlPatchLoader::DispatchEffect(const ValueList& own, const ValueList* child)
{
    const int32_t index = own.tag;
    EffectSlotParams* record = nullptr;
    EffectSlotParams* const* chain = nullptr;
    int32_t chainLength = 0;
    const int32_t top = TopElement();
    if (top == XML_SECTION_GROUP_INSERT_FX)
    {
        if (Group* group = CurrentGroup())
        {
            record = ResetEffectSlot(group->insertEffects, GROUP_INSERT_SLOTS, index);
            chain = group->insertEffects;
            chainLength = GROUP_INSERT_SLOTS;
        }
    }
    else if (top == XML_SECTION_PROGRAM_INSERT_FX || top == XML_SECTION_PROGRAM_SEND_FX)
    {
        if (Program* program = CurrentProgram())
        {
            // Insert and send chains of a program share the length PROGRAM_INSERT_SLOTS, so one
            // index limit serves both.
            chain = top == XML_SECTION_PROGRAM_INSERT_FX ? program->insertEffects : program->sendEffects;
            chainLength = PROGRAM_INSERT_SLOTS;
            record = ResetEffectSlot(top == XML_SECTION_PROGRAM_INSERT_FX ? program->insertEffects
                                                                           : program->sendEffects,
                                     chainLength, index);
        }
    }
    else if (top == XML_SECTION_OUTPUTS)
    {
        // An output's records are read in place, without a reset.
        if (Output* output = GetRack().GetOutput(currentOutput); output != nullptr &&
                                                                 IsInRange(index, OUTPUT_INSERT_SLOTS))
            record = &output->effects[index];
    }
    // Null here means that the section takes no effects, that its object is missing or that no
    // slot was obtained for the index. The element is then skipped and the load goes on.
    if (record == nullptr)
        return;

    ReadEffect(*record, own, child, patchFolder);

    const int32_t type = static_cast<int32_t>(record->type);
    bool rejected = false;
    // A send chain accepts the types from PHASER to GAINER, both included. Program inserts and
    // outputs have no type range and face just the panner rule below.
    if (top == XML_SECTION_PROGRAM_SEND_FX)
        rejected = type < static_cast<int32_t>(EffectType::PHASER) ||
                   type > static_cast<int32_t>(EffectType::GAINER);
    else if (top == XML_SECTION_GROUP_INSERT_FX)
        rejected = type > LAST_GROUP_INSERT_TYPE;
    if (record->type == EffectType::SURROUND_PANNER)
    {
        if (top == XML_SECTION_OUTPUTS)
        {
            Output* output = GetRack().GetOutput(currentOutput);
            // An output holds its records by value and chain is still null for it, so their
            // addresses are gathered into the pointer array that the panner check expects.
            EffectSlotParams* records[OUTPUT_INSERT_SLOTS];
            for (int32_t i = 0; i < OUTPUT_INSERT_SLOTS; ++i)
                records[i] = &output->effects[i];
            rejected = rejected || ChainHasOtherPanner(records, OUTPUT_INSERT_SLOTS, index);
        }
        else if (top != XML_SECTION_PROGRAM_SEND_FX)
            rejected = rejected || ChainHasOtherPanner(chain, chainLength, index);
    }
    if (rejected)
    {
        // The refused record stays as read; setting discard makes IsBuilding false, which stops
        // all further reading into the rack.
        discard = true;
        return;
    }
    // A convolution whose impulse response is missing takes the engine's
    // substitution for it.
    if (record->type == EffectType::CONVOLUTION && top != XML_SECTION_GROUP_INSERT_FX)
    {
        // The reference lets the substitute replace the path inside the record itself. An empty
        // path means no file was named and is left as it is.
        Path& file = record->convolution.irFile;
        if (!file.IsEmpty() && !file.Exists())
            file = engine->MapSamplePath(file);
    }
}

void XmlPatchLoader::DispatchParameters(const ValueList& list)
{
    // The same parameters element occurs in several sections, so the innermost open one decides
    // whose reader gets the list. In other sections it is ignored.
    switch (TopElement())
    {
    case XML_SECTION_OUTPUTS:
        DispatchOutputMapping(list);
        break;
    case XML_SECTION_BANK:
        DispatchBankParameters(list);
        break;
    case XML_SECTION_CONTAINER:
        if (Container* container = CurrentContainer())
            container->ReadXml(list);
        break;
    case XML_SECTION_PROGRAM:
        if (Program* program = CurrentProgram())
            program->ReadXml(list);
        break;
    case XML_SECTION_GROUP:
        if (Group* group = CurrentGroup())
            group->ReadXml(list);
        break;
    case XML_SECTION_ZONE:
        if (Zone* zone = CurrentZone())
            zone->ReadXml(list);
        break;
    default:
        break;
    }
}

void XmlPatchLoader::DispatchPlaybackMode(const ValueList& list)
{
    Group* group = CurrentGroup();
    if (group == nullptr)
        return;
    // The mode must be read before the test below can correct it. EndProgram repeats the sample
    // part of that test once the zones are loaded.
    ReadPlaybackModeXml(group->playback, list);
    // A streaming group that cannot stream plays from memory.
    if (group->playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING) &&
        (engine->GroupHasUnstreamableSample(currentProgram, currentGroup) || !engine->IsStreamingAvailable()))
        group->playback.mode = static_cast<int32_t>(PlaybackModeId::SAMPLER);
}

void XmlPatchLoader::DispatchSample(const ValueList& list)
{
    if (CurrentZone() == nullptr)
        return;
    // Only a stopped load discards the patch. After any other result reading continues, and
    // EndZone deletes the zone if it ended up without a sample.
    const int32_t result = engine->ReadZoneSampleXml(currentProgram, currentZone, list, patchFolder, loadPurged);
    if (result == SAMPLE_LOAD_STOPPED)
        discard = true;
}

void XmlPatchLoader::DispatchScript(const ValueList& list)
{
    // This lower and upper bound covers the program's scripts; the bank branch below adds its own
    // upper limit, so a bank script must satisfy both.
    if (!IsInRange(list.tag, SCRIPT_SLOTS))
        return;
    const int32_t below = ElementBelowTop();
    if (below == XML_SECTION_PROGRAM)
    {
        if (Program* program = CurrentProgram())
            ReadScriptXml(program->scriptSources[list.tag], list);
    }
    else if (below == XML_SECTION_BANK && list.tag < MULTI_SCRIPT_SLOTS)
        ReadScriptXml(GetRack().multiScripts[list.tag], list);
}

void XmlPatchLoader::DispatchAutomation(const ValueList& list)
{
    if (TopElement() != XML_SECTION_AUTOMATION)
        return;
    // Left unset on purpose of the switch: each case that goes on assigns it and the default
    // returns, so the call below has an owner. A new case must assign it too.
    AutomationOwner owner;
    switch (ElementBelowTop())
    {
    case XML_SECTION_PROGRAM:
        // The engine call below receives bare indexes, so the existence of the owner is
        // established here first, as in the other two cases.
        if (CurrentProgram() == nullptr)
            return;
        owner = AutomationOwner::PROGRAM;
        break;
    case XML_SECTION_GROUP:
        if (CurrentGroup() == nullptr)
            return;
        owner = AutomationOwner::GROUP;
        break;
    case XML_SECTION_CONTAINER:
        if (CurrentContainer() == nullptr)
            return;
        owner = AutomationOwner::CONTAINER;
        break;
    default:
        return;
    }
    // Taken after the checks, so an element that is passed over does not lock the engine; the
    // guard holds until the method returns.
    EngineLockGuard lock(GetRack().Services());
    engine->ReadAutomationObject(owner, currentProgram, currentGroup, baseSlot, list);
}

// A modulator element goes into the current group's record at the element's
// index, created when missing and reset first; an index outside the group's
// slots reads nothing.
void XmlPatchLoader::DispatchInternalModulator(const ValueList& targets, const ValueList& own,
                                               const ValueList* child)
{
    Group* group = CurrentGroup();
    if (group == nullptr || !IsInRange(own.tag, INTERNAL_MODULATOR_SLOTS))
        return;
    InternalModulator* record = group->EnsureInternalModulator(own.tag);
    if (record == nullptr)
        return;
    // The record may already exist, for instance when two elements carry the same index. The reset
    // keeps values of the earlier one from showing through where the later one is silent.
    record->SetDefaults();
    ReadInternalModulatorXml(*record, targets, own, child, child != nullptr ? child->tag : 0);
}

void XmlPatchLoader::DispatchExternalModulator(const ValueList& targets, const ValueList& own,
                                               const ValueList* table)
{
    Group* group = CurrentGroup();
    if (group == nullptr || !IsInRange(own.tag, EXTERNAL_MODULATOR_SLOTS))
        return;
    ExternalModulator* record = group->EnsureExternalModulator(own.tag);
    if (record == nullptr)
        return;
    record->SetDefaults();
    // The null argument keeps the table out of this call; it is read separately afterwards.
    ReadExternalModulatorXml(*record, targets, own, nullptr);
    // The table after the record's own values, whose source it depends on.
    if (table != nullptr)
        modTables.Read(*record, *table);
}

void XmlPatchLoader::DispatchBankParameters(const ValueList& list)
{
    ReadBankParameters(GetRack(), list);
}

void XmlPatchLoader::DispatchOutputMapping(const ValueList& list)
{
    ReadOutputMapping(GetRack(), list);
}

void XmlPatchLoader::DispatchOutput(const ValueList& list)
{
    // currentOutput is set through SetCurrentOutput, which stores the index unchecked, so the
    // lookup result is tested here.
    if (Output* output = GetRack().GetOutput(currentOutput))
        ReadOutput(*output, list);
}
