// The system-script generator: its texts for small programs compared byte
// for byte with stored texts, the features that shape them, and every text
// compiling without an error.
//
// Setting QUAVERLY_UPDATE_GOLDEN=1 rewrites the stored texts from the
// generator (to be reviewed before they are committed).

#include "engine/script/SystemScriptGenerator.h"

#include "ScriptTestEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using Criterion = SystemScriptCriterion;

// Builds a mode 1 criterion, which tests the key against an inclusive range. The next argument is
// the connector to the criterion that follows in the same group; the last one of a group leaves it
// at 0.
Criterion OnKey(int32_t low, int32_t high, int32_t next = 0)
{
    Criterion c;
    c.mode = 1;
    c.keyMin = low;
    c.keyMax = high;
    c.nextCriteria = next;
    return c;
}

// The mode 2 counterpart of OnKey, with a controller number and the range its value must lie in.
Criterion OnController(int32_t controller, int32_t low, int32_t high, int32_t next = 0)
{
    Criterion c;
    c.mode = 2;
    c.controller = controller;
    c.ccMin = low;
    c.ccMax = high;
    c.nextCriteria = next;
    return c;
}

// Serves modes 3 and 4, which need no range. The fixtures give a class only with mode 3, where
// different classes keep separate round robins.
Criterion Cycle(int32_t mode, int32_t cycleClass = 0)
{
    Criterion c;
    c.mode = mode;
    c.cycleClass = cycleClass;
    return c;
}

// Mode 5 names a slice by its zone and its index in that zone. The zone must match the sliceZone
// of a sequencer group for the two to belong together.
Criterion SliceTrigger(int32_t zone, int32_t slice, bool sequencerOnly)
{
    Criterion c;
    c.mode = 5;
    c.sliceZoneIdx = zone;
    c.sliceZoneSliceIdx = slice;
    c.sequencerOnly = sequencerOnly;
    return c;
}

// Fills the criteria from the first place on and leaves the others at their defaults. The index is
// not checked, so the list must not be longer than the group's criteria; the fixtures pass two at
// most.
SystemScriptGroup Group(std::initializer_list<Criterion> criteria)
{
    SystemScriptGroup g;
    int32_t i = 0;
    for (const Criterion& c : criteria)
        g.criteria[i++] = c;
    return g;
}

SystemScriptGroup ReleaseTrigger(bool noteMonophonic)
{
    SystemScriptGroup g;
    g.releaseTrigger = true;
    g.releaseTriggerNoteMonophonic = noteMonophonic;
    return g;
}

// The name is also the first part of the stored files' names, so renaming a fixture means renaming
// its three files.
struct Fixture
{
    const char* name;
    SystemScriptProgram program;
};

// Builds the programs anew on each call; the comparison and the compile test both run over this
// list, so a fixture added here is covered by both and needs stored texts for slots 5 to 7.
std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> fixtures;
    fixtures.push_back({"bare", {}});
    fixtures.back().program.groups.resize(2);

    fixtures.push_back({"pedal_controller_only", {}});
    fixtures.back().program.cc64Mode = 3;

    // Release triggers, some note-monophonic, among plain groups, with one
    // key-switch criterion: the key-select heading follows as section 2.
    SystemScriptProgram release;
    release.groups = {SystemScriptGroup{}, ReleaseTrigger(true), ReleaseTrigger(false),
                      Group({OnKey(24, 25)})};
    // The default key lies inside the 24 to 25 range of the one key-switch group.
    release.defaultKeyKeySwitch = 24;
    fixtures.push_back({"release_triggers", release});

    SystemScriptProgram allMono;
    allMono.groups = {ReleaseTrigger(true), ReleaseTrigger(true)};
    fixtures.push_back({"release_triggers_all_mono", allMono});

    // Key switches and start criteria: a shared block, blocks apart for a
    // different controller, random criteria that never share, round robin
    // classes and the three connectors.
    SystemScriptProgram criteria;
    criteria.defaultKeyKeySwitch = 36;
    // The first two groups are equal in every criterion and so can share a block. The third
    // differs in its controller, 2 instead of 1. The connectors 0, 1 and 2 each appear on a first
    // criterion that has a second one after it.
    criteria.groups = {
        Group({OnKey(36, 36, 0), OnController(1, 0, 63)}),
        Group({OnKey(36, 36, 0), OnController(1, 0, 63)}),
        Group({OnKey(37, 38, 1), OnController(2, 0, 63)}),
        Group({Cycle(3, 0)}),
        Group({Cycle(3, 2)}),
        Group({Cycle(4)}),
        Group({Cycle(4)}),
        Group({OnController(11, 64, 127, 2), OnKey(36, 36)}),
        SystemScriptGroup{},
    };
    fixtures.push_back({"start_criteria", criteria});

    // Slice sequencer groups (one without a sliced zone), slice triggers and
    // a group without criteria, which then gets the note test.
    SystemScriptProgram slices;
    SystemScriptGroup sequencer;
    sequencer.sliceSequencer = true;
    sequencer.sliceZone = 3;
    SystemScriptGroup orphan;
    orphan.sliceSequencer = true;
    // Both triggers point at zone 3, the zone of the sequencer group, one for the sequencer only
    // and one not. The last group is a sequencer whose sliceZone keeps its default.
    slices.groups = {sequencer, Group({SliceTrigger(3, 0, true)}),
                     Group({SliceTrigger(3, 1, false), OnController(1, 0, 10)}), SystemScriptGroup{}, orphan};
    fixtures.push_back({"slice_sequencer", slices});

    fixtures.push_back({"transpose_down", {}});
    fixtures.back().program.transpose = -3;
    fixtures.push_back({"transpose_up", {}});
    fixtures.back().program.transpose = 12;
    return fixtures;
}

// For the fixture "bare" and slot 5 this gives bare.slot5.txt in the directory that the build
// passes in as a macro.
std::string GoldenPath(const char* fixture, int32_t slot)
{
    return std::string(QUAVERLY_SCRIPT_GOLDEN_DIR) + "/" + fixture + ".slot" + std::to_string(slot) + ".txt";
}

// Reads in binary mode so that line ends are not translated, which a byte for byte comparison
// depends on. A file that cannot be opened reads as an empty string and so fails against any text
// that is not empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns a reference into texts, which must outlive its use. Anything but 5 and 6 selects slot 7,
// so callers keep to 5 to 7.
const std::string& SlotText(const SystemScriptTexts& texts, int32_t slot)
{
    return slot == 5 ? texts.slot5 : slot == 6 ? texts.slot6 : texts.slot7;
}

TEST(SystemScriptGenerator, TextsMatchTheStoredTextsByteForByte)
{
    const char* update = std::getenv("QUAVERLY_UPDATE_GOLDEN");
    for (const Fixture& fixture : Fixtures())
    {
        const SystemScriptTexts texts = SystemScriptGenerator::Generate(fixture.program);
        for (int32_t slot = 5; slot <= 7; ++slot)
        {
            const std::string path = GoldenPath(fixture.name, slot);
            // Only the exact value "1" rewrites the files. The temporary stream is closed at the
            // end of the statement, so the read below already sees the new text and the comparison
            // checks that the write succeeded.
            if (update != nullptr && std::string(update) == "1")
                std::ofstream(path, std::ios::binary) << SlotText(texts, slot);
            EXPECT_EQ(SlotText(texts, slot), ReadFile(path)) << fixture.name << " slot " << slot;
        }
    }
}

TEST(SystemScriptGenerator, EveryTextCompilesWithoutAnError)
{
    for (const Fixture& fixture : Fixtures())
    {
        const SystemScriptTexts texts = SystemScriptGenerator::Generate(fixture.program);
        for (int32_t slot = 5; slot <= 7; ++slot)
        {
            scripttest::BoundProgram b;
            // Set before compiling, so that the script meets an engine with as many groups as the
            // program it was generated from.
            b.engine.groupCount = static_cast<int32_t>(fixture.program.groups.size());
            EXPECT_EQ(b.Compile(SlotText(texts, slot)), "") << fixture.name << " slot " << slot;
        }
    }
}

TEST(SystemScriptGenerator, ABareProgramGetsTheCriteriaHeadingAndThePedalOnly)
{
    SystemScriptProgram bare;
    bare.groups.resize(3);
    const SystemScriptTexts texts = SystemScriptGenerator::Generate(bare);
    // Compared as a whole, so groups without criteria may add nothing to the note callback beyond
    // the heading.
    EXPECT_EQ(texts.slot7, "on note\n\n\t{1. check group start criteria:}\nend on\n\n\n");
    EXPECT_EQ(texts.slot6, "");
    EXPECT_EQ(texts.slot5.find("on init"), std::string::npos);
    EXPECT_NE(texts.slot5.find("on controller\n"), std::string::npos);
    EXPECT_NE(texts.slot5.find("on release\n"), std::string::npos);
    EXPECT_NE(texts.slot5.find("note_off(by_marks($MARK_28))"), std::string::npos);
}

TEST(SystemScriptGenerator, OnlyThePlainControllerModeTurnsThePedalCodeOff)
{
    for (const int32_t mode : {0, 1, 3})
    {
        SystemScriptProgram program;
        program.cc64Mode = mode;
        const std::string slot5 = SystemScriptGenerator::Generate(program).slot5;
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the condition. The answer must be yes for mode 3 and no for
        // modes 0 and 1.
        EXPECT_EQ(slot5.rfind("on init\nSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n", 0) == 0, mode == 3) << mode;
    }
}

TEST(SystemScriptGenerator, ReleaseTriggerGroupsSplitIntoArraysOf512)
{
    struct Case
    {
        int32_t groups;
        std::vector<std::string> declarations;
    };
    // 512 groups just fill one array; the 513th opens a second one that holds a single element,
    // group index 512. The first row also pins the line break after ten values.
    const Case cases[] = {
        {512, {"\tdeclare %rlsTrigGroups_0[512] := (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...\n\t\t\t\t\t10, "}},
        {513, {"\tdeclare %rlsTrigGroups_0[512] := (", "\tdeclare %rlsTrigGroups_1[1] := (512)\n"}},
    };
    for (const Case& c : cases)
    {
        SystemScriptProgram program;
        // Every group is a release trigger, so the listed numbers run from 0 without gaps.
        program.groups.assign(static_cast<size_t>(c.groups), ReleaseTrigger(false));
        const SystemScriptTexts texts = SystemScriptGenerator::Generate(program);
        for (const std::string& declaration : c.declarations)
        {
            EXPECT_NE(texts.slot6.find(declaration), std::string::npos) << c.groups << ": " << declaration;
            EXPECT_NE(texts.slot7.find(declaration), std::string::npos) << c.groups << ": " << declaration;
        }
        // Arrays are numbered from 0, so the count of expected declarations is the first number
        // that must not occur: 1 for 512 groups, 2 for 513.
        EXPECT_EQ(texts.slot6.find("rlsTrigGroups_" + std::to_string(c.declarations.size())),
                  std::string::npos);
        scripttest::BoundProgram b;
        EXPECT_EQ(b.Compile(texts.slot6), "") << c.groups;
    }
}

TEST(SystemScriptGenerator, TranspositionChangesTheNoteBySemitones)
{
    struct Case
    {
        int32_t transpose;
        const char* text; // null: no change_note
    };
    // The sign becomes the operator and the number is written without it: -3 gives "- 3", not "+
    // -3".
    for (const Case c : {Case{-3, "\n\tchange_note($EVENT_ID, $EVENT_NOTE - 3)\n\n"},
                         Case{5, "\n\tchange_note($EVENT_ID, $EVENT_NOTE + 5)\n\n"}, Case{0, nullptr}})
    {
        SystemScriptProgram program;
        program.transpose = c.transpose;
        const std::string slot5 = SystemScriptGenerator::Generate(program).slot5;
        // The search text spans the whole callback from "on note" to "end on", so the
        // transposition must be its only statement. Without a transposition no change_note may
        // appear anywhere in the slot.
        if (c.text != nullptr)
            EXPECT_NE(slot5.find(std::string("on note\n") + c.text + "end on\n"), std::string::npos) << slot5;
        else
            EXPECT_EQ(slot5.find("change_note"), std::string::npos);
    }
}
} // namespace
