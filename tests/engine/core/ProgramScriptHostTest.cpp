// The engine's script host over the script language, through a real engine:
// script programs of the programs' and the multi's slots, the groups and
// slots the callbacks see, resumed runs and the scripts' message text.

#include "engine/core/ProgramScriptHost.h"

#include "EngineFixture.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using enginetest::EngineFixture;

namespace
{
// Compiles small scripts into program and multi slots of a real engine, feeds raw MIDI bytes
// through Block and then reads what the callbacks left in the ScriptProgram: the affected groups
// or slots, the current event and the script variables. A script has to be compiled before the
// block whose events it should see, and where it declares variables the test runs its init
// callback in between. Two tests go around MIDI: one hands a resume record straight to the shared
// host, the other raises a warning and collects its text from the engine.
class ScriptHost : public EngineFixture
{
protected:
    // The groups a script of the program saw last.
    static std::vector<int16_t> Groups(const ScriptProgram& script)
    {
        // Only the first groupsAffectedCount entries belong to the last callback; the array itself
        // has room for groupsAffectedCapacity. Returning a copy keeps a result usable after the
        // next note rewrites the list.
        return std::vector<int16_t>(script.groupsAffected.get(),
                                    script.groupsAffected.get() + script.groupsAffectedCount);
    }
};

TEST_F(ScriptHost, ProgramScriptsAreBoundToTheirProgramAndSizedToItsGroups)
{
    Program* program = MakeProgram(2);
    program->AddGroup(-1);
    program->AddGroup(-1);
    ScriptProgram* first = program->CreateScript(0);
    ScriptProgram* system = program->CreateScript(5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(first->engine, static_cast<ScriptEngine*>(engine.get()));
    // A program's index is its slot times 128, so slot 2 gives 256.
    EXPECT_EQ(first->programIndex, 2 * 128);
    EXPECT_EQ(system->scriptSlot, 5);
    EXPECT_EQ(first->conditionNames, &program->conditionNames);
    // The capacity counts groups, not zones: the one from MakeProgram plus the two added make 3.
    EXPECT_EQ(first->groupsAffectedCapacity, 3);

    // A program that grew gives every script of it the new room.
    program->AddGroup(-1);
    // The new size is checked after another script is created, here in slot 1. The scripts of
    // slots 0 and 5 must grow with it from 3 to 4, or a note starting all four groups would not
    // fit their lists.
    program->CreateScript(1);
    EXPECT_EQ(first->groupsAffectedCapacity, 4);
    EXPECT_EQ(system->groupsAffectedCapacity, 4);

    // Creating a slot's script again reuses and clears it.
    ASSERT_EQ(first->ScriptCompile("on init\nend on\n"), 0);
    // Shows that the compile built callbacks, so the null found below comes from the clearing and
    // not from a compile that produced nothing.
    ASSERT_NE(first->callbacks, nullptr);
    // The object is reused, so pointers to a slot's script stay valid when the slot is created
    // again.
    EXPECT_EQ(program->CreateScript(0), first);
    EXPECT_EQ(first->callbacks, nullptr);
}

TEST_F(ScriptHost, TheMultiHasEightScriptsOfItsOwn)
{
    for (int32_t k = 0; k < MULTI_SCRIPT_SLOTS; ++k)
    {
        const ScriptProgram* script = engine->rack.multiScriptPrograms[k];
        ASSERT_NE(script, nullptr) << k;
        // No program owns these scripts: the index is -1 rather than a slot's multiple of 128, and
        // there are no condition names to point at.
        EXPECT_EQ(script->programIndex, -1);
        EXPECT_EQ(script->scriptSlot, k);
        EXPECT_EQ(script->conditionNames, nullptr);
    }
}

TEST_F(ScriptHost, ANoteCallbackSeesTheGroupsItsNoteWouldStart)
{
    Program* program = MakeProgram(2); // listens on engine channel 2
    program->AddGroup(-1);
    program->AddGroup(-1);
    // Group 0 covers all keys and is the constant part of every expected list; the zones added
    // after it narrow key, velocity or channel.
    AddZone(*program, MakeSample(1000), 0, 127, 0);
    // Two soft zones of group 1: the group is listed once.
    for (int32_t highKey : {60, 61})
    {
        // The two zones span keys 60 to 60 and 60 to 61, so key 60 hits both. A list built per
        // zone would name group 1 twice.
        Zone* soft = AddZone(*program, MakeSample(1000), 60, highKey, 1);
        soft->lowVelocity = 1;
        soft->highVelocity = 64;
    }
    AddZone(*program, MakeSample(1000), 50, 70, 2);
    program->GetGroup(2)->midiChannel = 6; // listens on engine channel 5 only
    // Velocity ranges and the group's channel were written directly into the records, so the
    // program is told of the change before the first note.
    program->MarkZonesChanged();
    ScriptProgram* script = program->CreateScript(0);
    // The callback body does nothing with the list; the test reads it from the ScriptProgram. The
    // return value and the error text are both checked.
    ASSERT_EQ(script->ScriptCompile("on note\nif (num_elements(%GROUPS_AFFECTED) > 0)\nend if\nend on\n"), 0);
    ASSERT_TRUE(script->errorText.IsEmpty()) << script->errorText.CStr();

    // 0x92 is a note-on for channel 2, counted from 0. Velocity 100 lies above the soft zones' 64,
    // which leaves out group 1; group 2 covers key 60 but listens on another channel.
    Block(64, {{0, 0x92, 60, 100}});
    EXPECT_EQ(Groups(*script), (std::vector<int16_t>{0}));
    // Velocity 40 falls within 1 to 64, so group 1 joins, still without group 2.
    Block(64, {{0, 0x92, 60, 40}});
    EXPECT_EQ(Groups(*script), (std::vector<int16_t>{0, 1}));
    // Key 10 lies outside the soft zones even though the velocity fits, so group 0 remains alone.
    Block(64, {{0, 0x92, 10, 40}});
    EXPECT_EQ(Groups(*script), (std::vector<int16_t>{0}));
    EXPECT_TRUE(script->IsKeyDown(10));
}

// A note-on with status 0x93 arrives on channel 3. Slot 3 matches it, slot 5 takes every channel
// and slot 0 listens on channel 0 only, so the list is 3, 5 in slot order.
TEST_F(ScriptHost, AMidiInCallbackSeesTheSlotsListeningOnTheChannel)
{
    MakeProgram(0); // channel 0
    MakeProgram(3); // channel 3
    MakeProgram(5);
    engine->rack.SetSlotMidiChannel(5, 0); // omni
    ScriptProgram* multi = engine->rack.multiScriptPrograms[0];
    ASSERT_EQ(multi->ScriptCompile("on midi_in\nif (num_elements(%SLOTS_AFFECTED) > 0)\nend if\nend on\n"),
              0);
    ASSERT_TRUE(multi->errorText.IsEmpty()) << multi->errorText.CStr();
    Block(64, {{0, 0x93, 60, 100}});
    ASSERT_EQ(multi->slotsAffectedCount, 2);
    EXPECT_EQ(multi->slotsAffected[0], 3);
    EXPECT_EQ(multi->slotsAffected[1], 5);
}

TEST_F(ScriptHost, AResumedRunContinuesOnItsEvent)
{
    Program* program = MakeProgram(0);
    ScriptProgram* script = program->CreateScript(0);
    EventRecord note;
    // Stands for the hold a waiting run keeps on its event; resuming gives it back, so the count
    // goes from 1 to 0.
    note.holdCount = 1;
    ResumeRecord record;
    record.time = 77;
    record.event = &note;
    record.callbackType = static_cast<int32_t>(ScriptCallback::RELEASE);
    record.programIndex = 0;
    record.script = script;
    // Taken from the script itself, so the record belongs to the script's present compile state.
    record.generation = script->compileGeneration;
    ProgramScriptHost::Shared().Resume(*script, record);
    // The event takes over the record's time, so the continued run sees the time of its
    // resumption.
    EXPECT_EQ(note.time, 77);
    EXPECT_EQ(note.holdCount, 0);
    EXPECT_EQ(script->currentEvent, &note);
    EXPECT_EQ(script->callbackType, static_cast<int32_t>(ScriptCallback::RELEASE));
}

// The value of a script's variable.
int32_t ValueOf(ScriptProgram& script, const char* name)
{
    // Element 0 is the value itself for a plain variable.
    return script.ReadVariable(script.ResolveName(name), 0, 0);
}

TEST_F(ScriptHost, AWaitingNoteCallbackGoesOnInALaterBlockAndKeepsItsEvent)
{
    Program* program = MakeProgram(0);
    ScriptProgram* script = program->CreateScript(0);
    // $n counts how far the callback got: 1 before the wait, 2 after it. $status is read before
    // the wait, while the note is being handled.
    ASSERT_EQ(script->ScriptCompile("on init\ndeclare $n\ndeclare $status\nend on\n"
                                    "on note\ninc($n)\n$status := event_status($EVENT_ID)\nwait(2000)\n"
                                    "inc($n)\nend on\n"),
              0);
    ASSERT_STREQ(script->errorText.CStr(), "");
    // The declarations live in the init callback, which the test runs itself before the first
    // note. It has no event, hence the null.
    script->RunCallback(static_cast<int32_t>(ScriptCallback::INIT), nullptr);

    // At 44100 Hz, 2000 us are about 88 frames: more than this block's 64, less than the 192 of
    // all three blocks. The run therefore parks here and finishes within the next two.
    Block(64, {{0, 0x90, 60, 100}});
    EXPECT_EQ(ValueOf(*script, "$n"), 1) << "parked at the wait";
    EXPECT_EQ(ValueOf(*script, "$status"), 1) << "the note's event is in the note list";
    Block(64);
    Block(64);
    EXPECT_EQ(ValueOf(*script, "$n"), 2) << "2000 us later the run went on";
}

TEST_F(ScriptHost, AControllerCallbackReadsTheEnginesControllerValues)
{
    Program* program = MakeProgram(0);
    ScriptProgram* script = program->CreateScript(0);
    ASSERT_EQ(script->ScriptCompile("on init\ndeclare $num\ndeclare $value\ndeclare $touched\nend on\n"
                                    "on controller\n$num := $CC_NUM\n$value := %CC[$CC_NUM]\n"
                                    "$touched := %CC_TOUCHED[$CC_NUM]\nend on\n"),
              0);
    ASSERT_STREQ(script->errorText.CStr(), "");
    script->RunCallback(static_cast<int32_t>(ScriptCallback::INIT), nullptr);
    // Controller 7 on channel 0 with value 90. The callback indexes both arrays with $CC_NUM, so
    // the values must already be stored when it runs.
    Block(64, {{0, 0xB0, 7, 90}});
    EXPECT_EQ(ValueOf(*script, "$num"), 7);
    EXPECT_EQ(ValueOf(*script, "$value"), 90);
    EXPECT_EQ(ValueOf(*script, "$touched"), 1);
}

TEST_F(ScriptHost, ScriptWarningsReachTheUserInterfaceOnce)
{
    ScriptProgram* script = engine->rack.multiScriptPrograms[2];
    char text[ScriptMessageText::CAPACITY];
    // Nothing is waiting at the start, so the text taken below can only be the warning raised
    // here.
    EXPECT_FALSE(engine->TakeScriptMessage(text));
    ScriptWarning(*script, "index out of bounds");
    ASSERT_TRUE(engine->TakeScriptMessage(text));
    EXPECT_STREQ(text, "SCRIPT WARNING: index out of bounds");
    // Taking the message removes it; a second call finds none.
    EXPECT_FALSE(engine->TakeScriptMessage(text));
}
} // namespace
