// The parse actions of the legacy patch loader: the pending texts and value
// pairs, the bank, program, group, zone and preset elements, the dispatch of
// the value lists to the object model's readers, the scan-only listing of
// sample references and the parse-error report.

#include "engine/patchxml/LegacyPatchLoader.h"

#include "engine/content/AlertBox.h"
#include "engine/content/Settings.h"
#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/GroupRecords.h"
#include "engine/model/LegacyEffectLists.h"
#include "engine/model/ModelServices.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/ExtModElement.h"
#include "engine/patchxml/GroupSourceElements.h"
#include "engine/patchxml/IntModElement.h"
#include "engine/patchxml/LoopElement.h"
#include "engine/patchxml/VoiceGroupElement.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cstring>

namespace
{
// Group effect lists of this version or older belong to the program.
constexpr uint16_t LAST_PROGRAM_EFFECT_VERSION = 0x50;
// Step modulators of the Arpegg part before this version have the opposite
// sign when their only target is the volume.
constexpr uint16_t STEP_SIGN_VERSION = 0x60;

bool InRange(int32_t index, int32_t count) noexcept
{
    return index >= 0 && index < count;
}

// Gives -1 for the terminating zero as well, which is what stops the digit loops of ReadHex16 at
// the end of the text.
int32_t HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One hexadecimal number as a 16-bit field reads it (leading blanks and an
// optional 0x skipped, higher digits dropped); false when none starts here.
bool ReadHex16(const char*& text, uint16_t& out) noexcept
{
    while (*text == ' ' || *text == '\t')
        ++text;
    const char* start = text;
    // The prefix is skipped when a hexadecimal digit follows it. For "0x" alone the 0 is read as
    // the number and the reading stops at the x.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexDigit(text[2]) >= 0)
        text += 2;
    if (HexDigit(*text) < 0)
    {
        text = start;
        return false;
    }
    uint32_t value = 0;
    // Masking at each digit keeps the last four: "12345" gives 0x2345.
    for (; HexDigit(*text) >= 0; ++text)
        value = (value << 4 | static_cast<uint32_t>(HexDigit(*text))) & 0xffffu;
    out = static_cast<uint16_t>(value);
    return true;
}

// The group's source records of the older format, read by their element
// readers.
class GroupRecords final : public LegacyGroupRecordReader
{
public:
    // HandleGroupList hands an object of this class to Group::ReadLegacyElement, which can call
    // back into the element readers through it. It holds no state, so a new one for each list is
    // enough.
    int32_t ReadPlayPosOffset(PlayPosOffset& record, const ParameterSource& list, uint16_t version) override
    {
        return ReadPlayPosOffsetLegacy(record, list, version);
    }
    int32_t ReadLoopOffset(LoopOffset& record, const ParameterSource& list, uint16_t version) override
    {
        return ReadLoopOffsetLegacy(record, list, version);
    }
    int32_t ReadPlaybackMode(PlaybackMode& record, const ParameterSource& list, uint16_t version,
                             float sampleRateHz) override
    {
        return ReadPlaybackModeLegacy(record, list, version, sampleRateHz);
    }
    int32_t ReadStartCriteria(StartCriteria& record, const ParameterSource& list, uint16_t version) override
    {
        return ReadStartCriteriaLegacy(record, list, version);
    }
};

// The program's "Parameters" list: the keys of the patch format's program
// list, and the program's channel and slot flags that only the older
// format stores.
void ReadProgramValues(Program& program, const ParameterSource& list)
{
    // The list is walked twice: first by the program's own reader, then for the three keys below.
    program.ReadXml(list);
    ApplyParameters(list,
                    [&program](const char* name, const char* value)
                    {
                        // The channel is held to -1..64, so 70 is stored as 64. The result tells
                        // ApplyParameters whether the name was taken.
                        if (std::strcmp(name, "midiChannel") == 0)
                            program.midiChannel =
                                static_cast<int16_t>(std::clamp(ParseParameterInt(value), -1, 64));
                        else if (std::strcmp(name, "solo") == 0)
                            program.solo = ParseParameterFlag(value) ? 1 : 0;
                        else if (std::strcmp(name, "mute") == 0)
                            program.mute = ParseParameterFlag(value) ? 1 : 0;
                        else
                            return false;
                        return true;
                    });
}
} // namespace

// Both halves are read as hexadecimal digits, so the text looks like the number: "0.60" gives
// 0x60, "1.50" gives 0x150 and "3" gives 0x300. This is why the version limits in this code are
// written in hexadecimal. A null text or one that does not start with a number gives 0, and a
// missing second half counts as 0.
uint16_t ReadLegacyVersion(const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    if (!ReadHex16(text, major))
        return 0;
    if (*text == '.')
    {
        ++text;
        ReadHex16(text, minor);
    }
    return static_cast<uint16_t>((major << 8 | minor) & 0xffff);
}

// ---- Texts and pairs ------------------------------------------------------------

int32_t LegacyPatchLoader::NextToken(const char*& value)
{
    return Scan(value);
}

// A null text is stored as an empty one, so the number of texts still matches what the matching
// action will pop.
void LegacyPatchLoader::PushText(const char* text)
{
    if (cancelled)
        return;
    pending.emplace_back(text != nullptr ? text : "");
}

// The last text pushed comes off first, so the actions pop an element's attributes in the reverse
// of the order they were pushed in. After a cancel, or when nothing is pending, the answer is an
// empty text.
String LegacyPatchLoader::PopText()
{
    if (cancelled || pending.empty())
        return String();
    String text = std::move(pending.back());
    pending.pop_back();
    return text;
}

uint16_t LegacyPatchLoader::PopVersion()
{
    if (cancelled)
        return 0;
    return ReadLegacyVersion(PopText().CStr());
}

int32_t LegacyPatchLoader::PopInt()
{
    if (cancelled)
        return 0;
    return ParseParameterInt(PopText().CStr());
}

// The value was pushed after the name and so comes off first. After a cancel the caller still gets
// a pair, filled with a marker text, instead of null.
std::unique_ptr<LegacyValuePair> LegacyPatchLoader::TakeValuePair()
{
    auto pair = std::make_unique<LegacyValuePair>();
    if (cancelled)
    {
        pair->name = "<aborted>";
        pair->value = "<aborted>";
        return pair;
    }
    pair->value = PopText();
    pair->name = PopText();
    return pair;
}

// Forgets what a previous parse left behind. The failed and cancelled flags are not touched here.
void LegacyPatchLoader::ResetParseState()
{
    pending.clear();
    bankVersion = 0;
    programVersion = 0;
    zoneVersion = 0;
    programIndex = -1;
    groupIndex = -1;
    zoneIndex = -1;
    parkedTable.reset();
    parkedTableVersion = 0;
    loadingMulti = false;
    kitVersion = 0;
}

// Leaves out the cancelled flag on purpose of the callers: the end actions must still run after a
// cancel to remove a partly built program, while the begin actions test the flag themselves.
bool LegacyPatchLoader::IsBuilding() const noexcept
{
    return engine != nullptr && !scanOnly && !failed;
}

// Looked up by index on each call instead of keeping a pointer, so setting programIndex to -1 is
// how the actions let go of a program. The group and zone lookups below go through it and give
// null when there is no program.
Program* LegacyPatchLoader::CurrentProgram() const noexcept
{
    return engine != nullptr ? engine->GetRack().GetProgram(programIndex) : nullptr;
}

Group* LegacyPatchLoader::CurrentGroup() const noexcept
{
    Program* program = CurrentProgram();
    return program != nullptr ? program->GetGroup(groupIndex) : nullptr;
}

Zone* LegacyPatchLoader::CurrentZone() const noexcept
{
    Program* program = CurrentProgram();
    return program != nullptr ? program->GetZone(zoneIndex) : nullptr;
}

void LegacyPatchLoader::ShowError(const char* text)
{
    if (progress != nullptr)
        progress->Confirm(text);
    else
        AlertBox::Show(String(text), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
}

// Sets the failed flag first, so IsBuilding answers false from here on. The cleanup uses
// programIndex and loadingMulti and therefore has to come before the indices are cleared.
bool LegacyPatchLoader::ReportParseError(const char* message)
{
    failed = true;
    String text;
    text.Format("ERROR parsing input file at line %d:\n<%s>.\nThe loaded patch might be corrupt.",
                GetLineNumber(), message != nullptr ? message : "");
    parseErrorText = text;
    if (reportErrors)
        ShowError(text.CStr());
    // What the broken text built goes: the whole multi of a bank, else the
    // program being read.
    if (engine != nullptr && !scanOnly)
    {
        Rack& rack = engine->GetRack();
        // BeginBank reset the rack before the first program, so within a bank the rack is emptied
        // completely. Otherwise the program at programIndex goes and the others stay.
        if (loadingMulti)
        {
            for (int32_t index = 0; index < GLOBAL_PROGRAM_COUNT; ++index)
                if (rack.GetProgram(index) != nullptr)
                    engine->RemoveLoadedProgram(index);
        }
        else if (rack.GetProgram(programIndex) != nullptr)
            engine->RemoveLoadedProgram(programIndex);
    }
    programIndex = -1;
    groupIndex = -1;
    zoneIndex = -1;
    // No action may run after the report: the parse ends here.
    return false;
}

// ---- Bank -----------------------------------------------------------------------

void LegacyPatchLoader::BeginBank()
{
    if (!IsBuilding() || cancelled)
        return;
    loadingMulti = true;
    // The version was pushed last and comes off first; the text below it is taken off and not
    // used.
    bankVersion = PopVersion();
    PopText();
    engine->GetRack().Reset();
}

void LegacyPatchLoader::EndBank()
{
    if (!IsBuilding())
        return;
    // The bank's programs are complete at this point. What they stored for channel, solo and mute
    // is now carried over to the rack's slots, read from the first program of each used container.
    loadingMulti = false;
    bankVersion = 0;
    Rack& rack = engine->GetRack();
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        const Container* container = rack.GetContainer(s);
        const Program* program =
            container != nullptr && container->IsUsed() ? container->GetProgram(0) : nullptr;
        if (program == nullptr)
            continue;
        // A program without a channel of its own, stored as -1, gives the slot its own number:
        // slot 3 gets channel 3.
        rack.SetSlotMidiChannel(s, program->midiChannel >= 0 ? program->midiChannel : s);
        // Slots are taken in rising order, so if slots 1 and 4 are both stored as soloed, slot 4
        // clears the solo of slot 1 and remains.
        rack.SetSlotSolo(s, program->solo != 0);
        // Exclusive solo: a soloed slot clears the solos of the others.
        if (program->solo != 0)
            rack.ClearOtherSolos(s);
        rack.UpdateEffectiveMute();
        rack.SetSlotMute(s, program->mute != 0);
        rack.UpdateEffectiveMute();
    }
    rack.UpdateEffectiveMute();
}

// ---- Program --------------------------------------------------------------------

void LegacyPatchLoader::BeginProgram()
{
    if (!IsBuilding())
        return;
    // Cleared ahead of the cancel test, so the lists of a program that is not started cannot reach
    // the one before it.
    programIndex = -1;
    if (cancelled)
        return;
    // Version, name and number are popped before any decision about the place, so the pending
    // texts are used up even if the program is then dropped.
    programVersion = PopVersion();
    const String name = PopText();
    const int32_t number = PopInt();
    // A program of a bank, or one loaded without target, goes to the first
    // program of the slot its index names; a slot outside the rack (or a
    // target outside it) takes nothing, and the program's content is
    // dropped.
    int32_t index = -1;
    // Inside a bank the target is ignored and the program's number names the slot: number 2 goes
    // to program 2 x PROGRAMS_PER_SLOT. While the index stays -1, HandleValueList drops the
    // program's lists.
    if (target != -1 && !loadingMulti)
        index = InRange(target, GLOBAL_PROGRAM_COUNT) ? target : -1;
    else if (InRange(number, SLOT_COUNT))
        index = number * PROGRAMS_PER_SLOT;
    if (index < 0)
        return;
    Program* program = engine->GetRack().PrepareEmptyProgram(index);
    if (program == nullptr)
        return;
    programIndex = index;
    program->name = name;
}

// Finishes a program once its groups, zones and modulators are all read. A cancelled one is
// removed first, and the lookup below then skips the rest.
void LegacyPatchLoader::EndProgram()
{
    if (!IsBuilding())
        return;
    if (cancelled && programIndex >= 0)
    {
        engine->RemoveLoadedProgram(programIndex);
        programIndex = -1;
    }
    if (Program* program = CurrentProgram())
    {
        // A program without groups is reported and given one, so it is not left empty; the
        // per-group steps in the other branch are not run for it.
        if (program->GetGroupCount() == 0)
        {
            ShowError(NO_GROUPS_TEXT);
            program->EnsureGroup();
        }
        else
        {
            for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            {
                Group& group = *program->GetGroup(g);
                // A program with a channel of its own plays all its groups on it.
                if (program->midiChannel >= 0)
                    group.midiChannel = -1;
                // Done here and not in EndGroup, as it is the first point where the whole program
                // is known.
                engine->ValidateModulationAssignments(group);
                // The older format stores no output routing: each group
                // takes the default of its channel count.
                group.beingLoaded = 0;
                group.ResetOutputRouting();
                group.RebuildModules(false);
                // Reading the groups may have chosen streaming for samples that cannot be
                // streamed. Such a group is switched to playing from memory, and its samples are
                // loaded again to suit the new mode.
                if (group.playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING) &&
                    engine->GroupHasUnstreamableSample(programIndex, g))
                {
                    group.playback.mode = static_cast<int32_t>(PlaybackModeId::SAMPLER);
                    engine->ReloadProgramSamples(programIndex, g, false, true);
                }
            }
            // Follows the loop, because the loop may have changed the groups' channels.
            program->UpdateGroupChannelMask();
        }
        program->ValidateActiveGroup();
        engine->RemoveStaleAutomation(*program);
        program->ApplyGroupSettingsToSamples();
        if (Container* container = engine->GetRack().GetContainer(SlotOfProgram(programIndex)))
            container->SetOutput(container->outputIndex, true);
        program->RebuildInsertEffects(false);
        program->RebuildSendEffects(false);
        program->MarkZonesChanged();
    }
    // Closes the program, so lists that come before the next one are dropped.
    programVersion = 0;
    programIndex = -1;
}

// ---- Group and zone ---------------------------------------------------------------

void LegacyPatchLoader::BeginGroup()
{
    if (!IsBuilding())
        return;
    // Cleared first: if the group cannot be made, its lists find no group and are dropped instead
    // of going into the previous one.
    groupIndex = -1;
    if (cancelled)
        return;
    PopVersion();
    const String name = PopText();
    PopText(); // the index: groups are appended in file order
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    const int32_t index = program->AddGroup(-1);
    Group* group = program->GetGroup(index);
    if (group == nullptr)
        return;
    groupIndex = index;
    // Stays set through the group's lists and zones until EndProgram clears it.
    group->beingLoaded = 1;
    group->name = name;
}

void LegacyPatchLoader::EndGroup()
{
    if (!IsBuilding())
        return;
    if (Group* group = CurrentGroup())
    {
        // Waits for the end of the group so that the modulators and their tables have been read.
        // Positions without a record hold null.
        for (ExternalModulator* record : group->externalModulators)
            if (record != nullptr && record->HasAssignments())
                record->ConvertLegacyModulatorTable();
    }
    // With no group open, an automation list that follows belongs to the program again.
    groupIndex = -1;
}

// The zone names its group by number, so it does not depend on groupIndex and may come after the
// groups have been closed.
void LegacyPatchLoader::BeginZone()
{
    if (!IsBuilding())
        return;
    zoneIndex = -1;
    if (cancelled)
        return;
    zoneVersion = PopVersion();
    const int32_t group = PopInt();
    PopText(); // the index: zones are appended in file order
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    // A group that does not exist gets no zone (AddZone answers -1).
    const int32_t index = program->AddZone(group);
    if (program->GetZone(index) != nullptr)
        zoneIndex = index;
}

void LegacyPatchLoader::EndZone()
{
    if (!IsBuilding())
        return;
    // After a cancel the zone is left as it is, since EndProgram removes the whole program.
    Zone* zone = cancelled ? nullptr : CurrentZone();
    if (zone != nullptr && zone->sample != nullptr)
    {
        // The loops may be read before or after the sample, so they are fitted to its length when
        // both are in.
        zone->ClampLoopsToSample();
        if (progress != nullptr)
            progress->SetDetail(zone->sample->path.GetName().GetDisplayString().CStr());
    }
    zoneVersion = 0;
    zoneIndex = -1;
}

void LegacyPatchLoader::BeginPreset()
{
    // Nothing takes a preset: its lists find no program and are dropped.
    if (!IsBuilding())
        return;
    // Takes the version off the pending texts, so the element does not leave it for the next
    // action.
    PopVersion();
}

// ---- Value lists ----------------------------------------------------------------

void LegacyPatchLoader::HandleValueList(int32_t context, int32_t section,
                                        std::unique_ptr<LegacyValueList> list)
{
    // A scan builds nothing: of all the lists it looks at the sample list of a zone, and the
    // others are freed unread.
    if (scanOnly)
    {
        if (context == LEGACY_CONTEXT_ZONE && section == LEGACY_SECTION_SAMPLE)
            ListSampleReference(list.get());
        return;
    }
    if (!IsBuilding() || cancelled)
        return;
    // A bank's lists come without an open program; the others need one. This drops the content of
    // a program that found no place.
    if (context != LEGACY_CONTEXT_BANK && programIndex < 0)
        return;
    switch (context)
    {
    case LEGACY_CONTEXT_PROGRAM:
        HandleProgramList(section, list.get());
        break;
    case LEGACY_CONTEXT_BANK:
        if (loadingMulti && section == LEGACY_SECTION_PARAMETERS && list != nullptr)
            engine->GetRack().ReadLegacyEngineValues(LegacyValueSource(list.get()), bankVersion);
        break;
    case LEGACY_CONTEXT_GROUP:
        // HandleGroupList dereferences the program and the group without a test and relies on this
        // one. The same holds for the zone below.
        if (CurrentGroup() != nullptr)
            HandleGroupList(section, list);
        break;
    case LEGACY_CONTEXT_ZONE:
        if (CurrentZone() != nullptr)
            HandleZoneList(section, list.get());
        break;
    case LEGACY_CONTEXT_AUTOMATION:
        HandleAutomationList(list.get());
        break;
    default:
        break;
    }
}

void LegacyPatchLoader::HandleProgramList(int32_t section, const LegacyValueList* list)
{
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    const LegacyValueSource values(list);
    switch (section)
    {
    case LEGACY_SECTION_PARAMETERS:
        if (list != nullptr)
            ReadProgramValues(*program, values);
        break;
    case LEGACY_SECTION_FX_COMPRESSOR:
    case LEGACY_SECTION_FX_INVERTER:
    case LEGACY_SECTION_FX_LOFI:
    case LEGACY_SECTION_FX_SHAPER:
    case LEGACY_SECTION_FX_STEREO:
    case LEGACY_SECTION_FX_DISTORTION:
    case LEGACY_SECTION_FX_DELAY:
    case LEGACY_SECTION_FX_CHORUS:
    case LEGACY_SECTION_FX_FLANGER:
    case LEGACY_SECTION_FX_PHASER:
    case LEGACY_SECTION_FX_REVERB:
    {
        // The version is popped before the list is tested, so an element without values still uses
        // up its text. The other branches here and in the group and zone handlers keep to the same
        // order.
        const uint16_t version = PopVersion();
        if (list != nullptr)
            program->ReadLegacyEffect(values, section, version, -1);
        break;
    }
    case LEGACY_SECTION_FX_FILTER:
    {
        // A filter effect pushes two versions. The inner one was pushed last and comes off first;
        // the outer one is the version handed on.
        PopVersion(); // the nested Filter's
        const uint16_t version = PopVersion();
        if (list != nullptr)
            program->ReadLegacyEffect(values, section, version, -1);
        break;
    }
    case LEGACY_SECTION_VOICE_GROUP:
    {
        // The element's own version is dropped, and the program's version is given to the reader
        // instead. An index outside the voice groups is ignored.
        PopVersion();
        const int32_t index = PopInt();
        if (list != nullptr && InRange(index, PROGRAM_VOICE_GROUPS))
            ReadVoiceGroup(program->voiceGroups[index], values, programVersion);
        break;
    }
    default:
        break;
    }
}

// The list comes by reference so that the modulation table branch can take ownership of it. In the
// other branches the caller keeps it and frees it after the call.
void LegacyPatchLoader::HandleGroupList(int32_t section, std::unique_ptr<LegacyValueList>& list)
{
    Program& program = *CurrentProgram();
    Group& group = *CurrentGroup();
    const LegacyValueSource values(list.get());
    GroupRecords records;
    switch (section)
    {
    case LEGACY_SECTION_PARAMETERS:
        if (list != nullptr)
            group.ReadXml(values);
        break;
    case LEGACY_SECTION_SEND_LEVELS:
    case LEGACY_SECTION_PLAY_POS_OFFSET:
    case LEGACY_SECTION_LOOP_OFFSET:
    case LEGACY_SECTION_FILTER:
    {
        const uint16_t version = PopVersion();
        if (list != nullptr)
            group.ReadLegacyElement(values, section, version, -1, &records);
        break;
    }
    case LEGACY_SECTION_GRAIN:
    {
        const uint16_t version = PopVersion();
        if (list != nullptr)
            group.ReadLegacyElement(values, section, version, 0, &records);
        // Files of the later generation and the import setting play their
        // sampler groups from disk; without the streaming module a streaming
        // group plays from memory.
        const bool forceStreaming = secondMagic || Settings::Values().importPreV2ForceQSX;
        // Streaming is forced first and its availability tested afterwards, so a group switched to
        // streaming here still falls back to memory when the module is absent. Patches loaded from
        // memory are not forced.
        if (forceStreaming && !fromMemory &&
            group.playback.mode == static_cast<int32_t>(PlaybackModeId::SAMPLER))
            group.playback.mode = static_cast<int32_t>(PlaybackModeId::STREAMING);
        if (group.playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING) &&
            !engine->IsStreamingAvailable())
            group.playback.mode = static_cast<int32_t>(PlaybackModeId::SAMPLER);
        break;
    }
    case LEGACY_SECTION_START_CRITERIA:
    {
        const uint16_t version = PopVersion();
        // An index outside the start criteria drops the list after its texts have been popped.
        const int32_t index = PopInt();
        if (list != nullptr && InRange(index, START_CRITERIA_COUNT))
            group.ReadLegacyElement(values, section, version, index, &records);
        break;
    }
    case LEGACY_SECTION_FX_COMPRESSOR:
    case LEGACY_SECTION_FX_INVERTER:
    case LEGACY_SECTION_FX_LOFI:
    case LEGACY_SECTION_FX_SHAPER:
    case LEGACY_SECTION_FX_STEREO:
    case LEGACY_SECTION_FX_DISTORTION:
    {
        const uint16_t version = PopVersion();
        if (list == nullptr)
            break;
        // The limit itself still counts as old: a list of version 0.50 goes to the program's
        // effects, one of 0.51 to the group.
        if (version <= LAST_PROGRAM_EFFECT_VERSION)
            program.ReadLegacyEffect(values, section, version, -1);
        else
            group.ReadLegacyElement(values, section, version, -1, &records);
        break;
    }
    // The group takes no filter effect from this section; both versions are popped to keep the
    // pending texts in step.
    case LEGACY_SECTION_FX_FILTER:
        PopVersion();
        PopVersion();
        break;
    case LEGACY_SECTION_INT_MOD:
    {
        // The order of these five pops mirrors the order of pushing and must stay: the part's
        // version, subtype word, kind word, modulator version, slot.
        const uint16_t partVersion = PopVersion();
        const String type = PopText();
        const String kind = PopText();
        const uint16_t version = PopVersion();
        const int32_t index = PopInt();
        if (list == nullptr)
            break;
        ReadGroupInternalModulatorLegacy(group, values, index, kind.CStr(), type.CStr(), version,
                                         partVersion);
        // Looked up after reading, because the reader creates a missing record. A slot outside the
        // range, or one without storage, may have none, hence the null test.
        InternalModulator* record = group.GetInternalModulator(index);
        if (record != nullptr && record->kind == ModulatorKind::STEP && partVersion < STEP_SIGN_VERSION &&
            record->targets.count == 1 && record->targets.entries[0].target == ModTargetId::VOLUME)
        {
            // With a part version of 0.50 and the volume as the one target, a step of 0.25 becomes
            // -0.25. From 0.60 on the steps are taken as they are.
            for (float& step : record->step.steps)
                step = -step;
        }
        break;
    }
    case LEGACY_SECTION_EXT_MOD:
    case LEGACY_SECTION_STAT_MOD:
    {
        const uint16_t version = PopVersion();
        const int32_t index = PopInt();
        if (list == nullptr)
            break;
        ReadGroupExternalModulatorLegacy(group, values, index, version);
        // The table was read before its modulator and parked, because the modulator's index is
        // known only now. It is freed after use, so the next modulator does not receive it as
        // well.
        if (parkedTable != nullptr)
        {
            ReadGroupModTableLegacy(group, LegacyValueSource(parkedTable.get()), index);
            parkedTable.reset();
        }
        break;
    }
    case LEGACY_SECTION_MOD_TABLE:
        // Keeps the list alive beyond this call by moving it into the loader; a table still parked
        // there is replaced and freed.
        parkedTableVersion = PopVersion();
        parkedTable = std::move(list);
        break;
    default:
        break;
    }
}

void LegacyPatchLoader::HandleZoneList(int32_t section, const LegacyValueList* list)
{
    Program& program = *CurrentProgram();
    Zone& zone = *CurrentZone();
    const LegacyValueSource values(list);
    switch (section)
    {
    case LEGACY_SECTION_PARAMETERS:
        if (list != nullptr)
            zone.ReadXml(values);
        break;
    case LEGACY_SECTION_SAMPLE:
    {
        if (list == nullptr)
            break;
        const Path path = ReadZoneSamplePath(*list);
        // An empty path counts as a failed load without asking the engine, and the zone is deleted
        // below.
        const int32_t result =
            path.IsEmpty() ? 1 : engine->LoadZoneSample(programIndex, zoneIndex, path, nullptr, false);
        // A stopped load keeps the zone for now: the cancel makes the following lists pass by, and
        // EndProgram removes the program with it.
        if (result == XmlPatchLoader::SAMPLE_LOAD_STOPPED)
            cancelled = true;
        else if (result != 0)
        {
            // The zone goes with what was read into it; the rest of its
            // lists find no zone.
            program.DeleteZone(zoneIndex);
            // The zone reference taken at the top is no longer valid after the deletion, so
            // nothing may use it from here on. With the index at -1 the later lists and EndZone
            // find no zone.
            zoneIndex = -1;
        }
        break;
    }
    case LEGACY_SECTION_LOOP:
    {
        PopVersion();
        // The loop is chosen by its stored index, not by its place in the file; an index outside
        // the zone's loops is ignored.
        const int32_t index = PopInt();
        if (list != nullptr && InRange(index, ZONE_LOOPS))
            ReadLoop(zone.loops[index], values);
        break;
    }
    default:
        break;
    }
}

void LegacyPatchLoader::HandleAutomationList(const LegacyValueList* list)
{
    const uint16_t version = PopVersion();
    if (list == nullptr)
        return;
    // The same element serves both owners: while a group is open the automation belongs to it,
    // otherwise to the program.
    const AutomationOwner owner = groupIndex >= 0 ? AutomationOwner::GROUP : AutomationOwner::PROGRAM;
    // Held to the end of the function, so the engine stays locked while the automation object is
    // read in.
    EngineLockGuard lock(engine->GetRack().Services());
    engine->ReadLegacyAutomationObject(owner, programIndex, groupIndex, LegacyValueSource(list), version);
}

// ---- Sample references ------------------------------------------------------------

Path LegacyPatchLoader::ReadZoneSamplePath(const LegacyValueList& list) const
{
    Path path;
    bool found = false;
    // The first "file" or "file_ex" entry decides and ends the walk; a second one further down is
    // not looked at.
    for (const LegacyValueList* node = &list; node != nullptr && !found; node = node->Next())
    {
        const LegacyValuePair* pair = node->Pair();
        if (pair == nullptr)
            continue;
        if (std::strcmp(pair->name.CStr(), "file") == 0)
        {
            // The byte order found in the file decides how the path is split: at colons when it is
            // 1, at backslashes otherwise.
            path.SetFromText(pair->value, byteOrder == 1 ? PathStyle::COLON : PathStyle::BACKSLASH);
            found = true;
        }
        else if (std::strcmp(pair->name.CStr(), "file_ex") == 0)
        {
            path.Deserialize(pair->value, true);
            found = true;
        }
    }
    // Library paths go back unchanged, as they do not lie in the patch's folder. An empty path
    // tells the callers that there is no sample to use.
    if (path.IsEmpty() || path.GetKind() == PathKind::InLibrary)
        return path;
    // A relative path is taken from the patch's folder. If no folder is known it stays relative,
    // and if the two cannot be joined the answer is an empty path.
    if (!path.IsAbsolute() && !patchFolder.IsEmpty())
    {
        Path full(patchFolder);
        if (!full.Append(path))
            return Path();
        path = full;
    }
    path.Normalize();
    return path;
}

void LegacyPatchLoader::ListSampleReference(const LegacyValueList* list)
{
    if (list == nullptr || sampleTable == nullptr)
        return;
    const Path path = ReadZoneSamplePath(*list);
    if (path.IsEmpty())
        return;
    // One test serves both kinds of listing: with listMissing off, files that exist are listed;
    // with it on, those that do not.
    if (path.Exists() != listMissing)
        sampleTable->push_back({path, Path()});
}
