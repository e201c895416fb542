// A program's system scripts through a real engine: the refresh writes and
// compiles them from the program's groups, and a rebuild recompiles only
// the slots that need it, handing saved persistent values back.

#include "engine/core/SystemScripts.h"

#include "EngineFixture.h"
#include "engine/model/Group.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <string>

using enginetest::EngineFixture;

namespace
{
// Works on the program in slot 3 and checks two steps that build on each other. The refresh turns
// the program's settings and groups into source text for slots 5 to 7 and compiles it; the rebuild
// compiles the slots marked rebuildPending, runs init, then applies the saved persistent lines and
// clears both mark and lines. The multi's scripts go through a rebuild of their own with the same
// order. A separate test looks at the plain description of a program that DescribeSystemScripts
// returns.
class SystemScripts : public EngineFixture
{
protected:
    static int32_t ValueOf(ScriptProgram& script, const char* name)
    {
        return script.ReadVariable(script.ResolveName(name), 0, 0);
    }
    static constexpr int32_t INDEX = 3 * 128;
};

TEST_F(SystemScripts, ARefreshWritesAndCompilesTheProgramsSystemScripts)
{
    Program* program = MakeProgram(3);
    program->AddGroup(-1);
    program->AddGroup(-1);
    // Group 1 alone has a release trigger, so the array generated in slot 6 has one element, the
    // group's index 1.
    program->GetGroup(1)->releaseTrigger = 1;
    program->transpose = -3;

    engine->RefreshSystemScripts(INDEX, false);

    const std::string slot5 = program->scriptSources[5].sourceText.CStr();
    const std::string slot6 = program->scriptSources[6].sourceText.CStr();
    // The transposition of -3 is written into the script text as a subtraction, not read at run
    // time, so a later change needs another refresh.
    EXPECT_NE(slot5.find("change_note($EVENT_ID, $EVENT_NOTE - 3)"), std::string::npos);
    EXPECT_NE(slot6.find("declare %rlsTrigGroups_0[1] := (1)"), std::string::npos) << slot6;
    for (int32_t s = 5; s <= 7; ++s)
    {
        ASSERT_NE(program->GetScript(s), nullptr) << s;
        EXPECT_STREQ(program->GetScript(s)->errorText.CStr(), "") << s;
        // The refresh has already compiled the new texts, so no mark is left for a later rebuild.
        EXPECT_EQ(program->scriptSources[s].rebuildPending, 0) << s;
    }
    for (int32_t s = 0; s < 5; ++s)
        EXPECT_EQ(program->GetScript(s), nullptr) << "no text, no script: " << s;

    // Without release triggers slot 6 has no text and loses its script.
    program->GetGroup(1)->releaseTrigger = 0;
    // With true the first argument is the slot, 3; the call above passed the program index 3 * 128
    // with false. Both reach the same program.
    engine->RefreshSystemScripts(3, true);
    EXPECT_STREQ(program->scriptSources[6].sourceText.CStr(), "");
    EXPECT_EQ(program->GetScript(6), nullptr);
}

TEST_F(SystemScripts, ARebuiltSlotGetsItsSavedValuesInOrderAndRunsInitOnce)
{
    Program* program = MakeProgram(3);
    ScriptSource& user = program->scriptSources[0];
    // $runs is not persistent, so no saved line can touch it and it counts the init runs alone. $x
    // starts at 5, a value none of the saved lines contains.
    user.sourceText = String("on init\ndeclare $runs\ndeclare $x := 5\ndeclare %a[3]\n"
                             "make_persistent($x)\nmake_persistent(%a)\ninc($runs)\nend on\n");
    user.rebuildPending = 1;
    // $x appears twice on purpose: only applying the lines front to back ends at 11 rather than 9.
    user.persistentValues = {String("%a 4 5"), String("$x 9"), String("$x 11")};

    engine->RebuildSystemScript(INDEX, false);
    ScriptProgram* script = program->GetScript(0);
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->errorText.CStr(), "");
    EXPECT_EQ(ValueOf(*script, "$runs"), 1);
    // $x goes from 5 in init to 9 and then 11. Had init run after the lines, it would be back at
    // 5.
    EXPECT_EQ(ValueOf(*script, "$x"), 11) << "the lines were applied in order, after init";
    // The saved line lists just 4 and 5 for the three elements of %a, and the last element, index
    // 2, ends up as 5.
    EXPECT_EQ(script->ReadVariable(script->ResolveName("%a"), 2, 0), 5);
    // The lines are used up by the rebuild, so they cannot overwrite newer values at the next one.
    EXPECT_TRUE(user.persistentValues.empty());
    EXPECT_EQ(user.rebuildPending, 0);

    // Not marked: the slot keeps its script and its values, init does not run.
    ScriptProgram* before = script;
    engine->RebuildSystemScript(INDEX, false);
    EXPECT_EQ(program->GetScript(0), before);
    EXPECT_EQ(ValueOf(*program->GetScript(0), "$runs"), 1);
    // With the saved lines gone, a recompile would have left $x at 5; 11 shows that the running
    // script was kept.
    EXPECT_EQ(ValueOf(*program->GetScript(0), "$x"), 11);
}

TEST_F(SystemScripts, ATextTouchedButNotAppliedGetsAFreshUncompiledScript)
{
    Program* program = MakeProgram(3);
    ScriptSource& user = program->scriptSources[1];
    user.sourceText = String("on init\ndeclare $x\nend on\n");
    // This mark is set without rebuildPending: the text was edited but the user has not applied
    // it.
    user.touchedButNotApplied = 1;
    engine->RebuildSystemScript(INDEX, false);
    ASSERT_NE(program->GetScript(1), nullptr);
    // The text would compile, yet there are no callbacks: the script exists, but the unapplied
    // edit does not run.
    EXPECT_EQ(program->GetScript(1)->callbacks, nullptr);
}

TEST_F(SystemScripts, TheDescriptionTakesSliceSequencerGroupsAndTheirFirstSlicedZone)
{
    Program* program = MakeProgram(3); // one group
    Group* group = program->GetGroup(0);
    // The group counts as a slice sequencer through this mode together with auto play switched
    // off.
    group->playback.mode = static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE);
    group->playback.sliceAutoPlay = false;
    group->startCriteria[0].mode = 2;
    group->startCriteria[0].controller = 11;
    program->cc64Mode = 3;
    program->defaultKeyKeySwitch = 30;

    const SystemScriptProgram description = DescribeSystemScripts(*program);
    ASSERT_EQ(description.groups.size(), 1u);
    EXPECT_TRUE(description.groups[0].sliceSequencer);
    // -1 stands for no zone; the group is still described as a slice sequencer without one.
    EXPECT_EQ(description.groups[0].sliceZone, -1) << "no zone with slices";
    EXPECT_EQ(description.groups[0].criteria[0].controller, 11);
    EXPECT_EQ(description.cc64Mode, 3);
    EXPECT_EQ(description.defaultKeyKeySwitch, 30);
}
} // namespace

namespace
{
// Slot 2 is marked and slot 3 is not, so one rebuild shows both outcomes. The marked script runs
// init ($x = 5) and then takes 9 and 11 in turn. The unmarked one keeps its ScriptProgram but gets
// no callbacks, and its stored line is discarded instead of waiting for a later rebuild.
TEST_F(SystemScripts, AMarkedMultiScriptCompilesGetsItsValuesBackInOrderAndRunsInitOnce)
{
    ScriptSource& marked = engine->rack.multiScripts[2];
    marked.sourceText = String("on init\ndeclare $runs\ndeclare $x := 5\nmake_persistent($x)\ninc($runs)\nend on\n");
    marked.rebuildPending = 1;
    marked.persistentValues = {String("$x 9"), String("$x 11")};
    ScriptSource& unmarked = engine->rack.multiScripts[3];
    unmarked.sourceText = String("on init\ndeclare $y\nend on\n");
    unmarked.rebuildPending = 0;
    unmarked.persistentValues = {String("$y 1")};

    engine->RebuildMultiScripts();
    ScriptProgram* script = engine->rack.multiScriptPrograms[2];
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->errorText.CStr(), "");
    EXPECT_EQ(ValueOf(*script, "$runs"), 1);
    EXPECT_EQ(ValueOf(*script, "$x"), 11) << "the stored lines were applied in order, after init";
    EXPECT_TRUE(marked.persistentValues.empty());
    EXPECT_EQ(marked.rebuildPending, 0);
    EXPECT_TRUE(unmarked.persistentValues.empty()) << "a slot without the mark drops its stored values";
    EXPECT_EQ(engine->rack.multiScriptPrograms[3]->callbacks, nullptr) << "and is not compiled";

    engine->RebuildMultiScripts();
    EXPECT_EQ(ValueOf(*script, "$runs"), 1) << "nothing is marked any more";
}
} // namespace
