/*
 * Exercises a script program directly: compiling text into a list of callbacks, running them on
 * event records, refilling the affected lists, resuming waits, resolving names and clearing. Most
 * tests build a BoundProgram, whose Compile clears before it compiles, then check the program's
 * public state and what the test engine noted down. A few use a bare ScriptProgram with variables
 * pushed in by hand, since slot copies and aliases need no engine. The last tests look at the
 * statement tree itself, at the links between its nodes and at who frees them.
 */
#include "engine/script/ScriptProgram.h"

#include "ScriptTestEngine.h"
#include "engine/base/EventRecords.h"
#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptTree.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using scripttest::BoundProgram;

namespace
{
TEST(ScriptProgram, ACompileNeedsATextAndAnEngineAndOtherwiseChangesNothing)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\nend on\n"), "");
    // Both refusals leave the old tree alone, so the init callback compiled above is still the
    // only one on the list.
    EXPECT_EQ(b.program.ScriptCompile(nullptr), -1);
    EXPECT_EQ(b.program.ScriptCompile(""), -1);
    EXPECT_EQ(b.CallbackCount(), 1);

    // Without a Bind there is no engine, and so no scanner to take tokens from. The call answers
    // -1 and callbacks stays null.
    ScriptProgram unbound;
    EXPECT_EQ(unbound.ScriptCompile("on init\nend on\n"), -1);
    EXPECT_EQ(unbound.callbacks, nullptr);
}

TEST(ScriptProgram, ACompileWithoutClearReplacesTheCallbacks)
{
    BoundProgram b;
    // ScriptCompile is called directly because BoundProgram::Compile clears first, which would
    // hide whether the compile itself drops the old callbacks. Two callbacks of the first text
    // become one of the second.
    ASSERT_EQ(b.program.ScriptCompile("on init\nend on\non note\nend on\n"), 0);
    ASSERT_EQ(b.program.ScriptCompile("on release\nend on\n"), 0);
    EXPECT_EQ(b.CallbackCount(), 1);
    EXPECT_EQ(b.program.callbacks->kind, callbacktype::RELEASE);
    // The assignment needs ":=", so this is a syntax error, yet the call still answers 0. The
    // result tells only that a compile took place; whether the text was good has to be read from
    // errorText.
    ASSERT_EQ(b.program.ScriptCompile("on note\n$x = 1\nend on\n"), 0);
    EXPECT_EQ(b.CallbackCount(), 0) << "a syntax error leaves none, old or new";
}

TEST(ScriptProgram, CallbacksRunOnlyWhenTheScriptHasThem)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\ndeclare $x\nend on\non note\n$x := 1\nend on\n"), "");
    EventRecord note;
    note.note = 60;
    note.velocity = 100;
    // A marker that is none of the types run here: a refused run that still wrote its type would
    // show at once.
    b.program.callbackType = 99;

    // No release callback: nothing runs and nothing changes.
    EXPECT_EQ(b.program.RunCallback(callbacktype::RELEASE, &note), 0);
    EXPECT_EQ(b.program.currentEvent, nullptr);
    EXPECT_EQ(b.program.callbackType, 99);

    EXPECT_EQ(b.program.RunCallback(callbacktype::NOTE, &note), runstate::RUNNING);
    EXPECT_EQ(b.program.currentEvent, &note);
    EXPECT_EQ(b.program.callbackType, callbacktype::NOTE);

    // Clearing raises this flag too, so it is lowered first. Only then does a raised flag prove
    // that the init run set it.
    b.program.uiLayoutChanged = false;
    EXPECT_EQ(b.program.RunCallback(callbacktype::INIT, nullptr), runstate::RUNNING);
    EXPECT_TRUE(b.program.uiLayoutChanged.load()) << "an init run may change the controls";
}

// Each compile's callbacks are the ones events find: none of an earlier
// text (whose nodes are freed), none after a failed compile.
TEST(ScriptProgram, EventsFindTheCallbacksOfTheLatestCompile)
{
    // One compile and the callback types that must be found after it. All steps share one program,
    // so each row also checks what the row before it left behind.
    struct Step
    {
        const char* source;
        bool note, release, controller;
    };
    const Step steps[] = {
        {"on note\nend on\non controller\nend on\n", true, false, true},
        {"on release\nend on\n", false, true, false},
        {"on note\n$x = 1\nend on\n", false, false, false}, // a syntax error
        {"on init\nend on\non controller\nend on\non note\nend on\n", true, false, true},
    };
    BoundProgram b;
    EventRecord note;
    note.note = 60;
    note.velocity = 90;
    for (const Step& step : steps)
    {
        // The result is not checked because the third step is meant to fail. After it the release
        // callback of the second step must be gone as well.
        b.program.ScriptCompile(step.source);
        const auto runs = [&](int32_t type) { return b.program.RunCallback(type, &note) == runstate::RUNNING; };
        EXPECT_EQ(runs(callbacktype::NOTE), step.note) << step.source;
        EXPECT_EQ(runs(callbacktype::RELEASE), step.release) << step.source;
        EXPECT_EQ(runs(callbacktype::CONTROLLER), step.controller) << step.source;
        // None of the texts has a callback of this type, so it must stay unfound through all four
        // steps.
        EXPECT_FALSE(runs(callbacktype::RPN)) << step.source;
    }
}

TEST(ScriptProgram, OnlyTheUiControlCallbackTheEventNamesRuns)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\ndeclare ui_button $a\ndeclare ui_button $b\nend on\n"
                        "on ui_control($a)\nend on\non ui_control($b)\nend on\n"),
              "");
    // The list is taken to hold the init callback at its head, followed by the two ui_control
    // callbacks.
    const ScriptCallbackNode* first = b.program.callbacks->next;
    const ScriptCallbackNode* second = first->next;
    ASSERT_NE(second, nullptr);

    UiControlRecord event;
    // Two callbacks share the type UI_CONTROL, so the type alone cannot choose between them and
    // the event carries the node to run. That node belongs to the current tree, so the pointer is
    // good only until the next compile.
    event.scriptCallback = second;
    EXPECT_EQ(b.program.RunCallback(callbacktype::UI_CONTROL, &event), runstate::RUNNING);
    EXPECT_EQ(b.program.currentEvent, &event);

    UiControlRecord other;
    // With no node named nothing runs, although two callbacks of the type exist, and currentEvent
    // still points to the event of the last run that took place.
    other.scriptCallback = nullptr;
    EXPECT_EQ(b.program.RunCallback(callbacktype::UI_CONTROL, &other), 0);
    EXPECT_EQ(b.program.currentEvent, &event);
}

TEST(ScriptProgram, NoteAndMidiRunsRefillTheAffectedListsWithoutAllocating)
{
    BoundProgram b;
    // The condition is there only to name the list, which turns its refill on. What the comparison
    // yields does not matter here.
    ASSERT_EQ(b.Compile("on note\nif (%GROUPS_AFFECTED[0] = 0)\nend if\nend on\n"), "");
    // Bound with false this is a multi script: it refills the slot list from midi_in, where the
    // instrument script above refills the group list from note.
    BoundProgram multi(false);
    ASSERT_EQ(multi.Compile("on midi_in\nif (num_elements(%SLOTS_AFFECTED) = 0)\nend if\nend on\n"), "");
    multi.engine.slots = {0, 5};
    // The refill writes into this buffer in place, so it has to be handed over before the run.
    b.program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(4), 4);
    b.engine.groups = {3, 1, 7, 2, 9}; // more than the program has room for
    b.engine.slots = {0, 5};

    EventRecord note;
    note.note = 64;
    note.channel = 2;
    MidiEventRecord midi;
    midi.channel = 9;
    {
        // The scope covers the two runs alone. Buffers, compiles and the engine's lists, which do
        // allocate, are finished before it opens.
        platform::RealtimeScope audioThread;
        EXPECT_EQ(b.program.RunCallback(callbacktype::NOTE, &note), runstate::RUNNING);
        EXPECT_EQ(multi.program.RunCallback(callbacktype::MIDI_IN, &midi), runstate::RUNNING);
    }
    EXPECT_EQ(b.engine.lastNote, 64);
    // The fill stops at the capacity: min(5 groups, 4 entries) = 4, so the 9 is cut off and the
    // last entry is groups[3] = 2.
    ASSERT_EQ(b.program.groupsAffectedCount, 4);
    EXPECT_EQ(b.program.groupsAffected[3], 2);
    EXPECT_EQ(multi.engine.lastChannel, 9);
    ASSERT_EQ(multi.program.slotsAffectedCount, 2);
    EXPECT_EQ(multi.program.slotsAffected[1], 5);
}

// Only a tree that names a list has it filled: every way of naming it counts
// (in any callback), and a compile that no longer names it stops the fills.
TEST(ScriptProgram, TheAffectedListsAreFilledOnlyForATreeThatNamesThem)
{
    struct Case
    {
        const char* text;
        bool multi; // a multi script runs midi_in, an instrument script note and release
        bool named; // the run asks the engine for its list
    };
    const Case cases[] = {
        {"on note\nend on\non release\nend on\n", false, false},
        {"on init\ndeclare $x\nend on\non note\n$x := %GROUPS_AFFECTED[0]\nend on\non release\nend on\n",
         false, true},
        {"on init\ndeclare $x\nend on\non note\nend on\non release\n$x := search(%GROUPS_AFFECTED, 2)\nend "
         "on\n",
         false, true},
        // Named outside the callbacks that fill it: it reads the last fill.
        {"on init\ndeclare $x\nend on\non note\nend on\non release\nend on\non controller\n"
         "$x := %GROUPS_AFFECTED[0]\nend on\n",
         false, true},
        {"on midi_in\nend on\n", true, false},
        {"on init\ndeclare $x\nend on\non midi_in\n$x := num_elements(%SLOTS_AFFECTED)\nend on\n", true,
         true},
        {"on init\ndeclare %a[2]\nend on\non midi_in\nif (array_equal(%a, %SLOTS_AFFECTED))\nend if\nend "
         "on\n",
         true, true},
        {"on init\ndeclare $x\n$x := %SLOTS_AFFECTED[0]\nend on\non midi_in\nend on\n", true, true},
    };
    for (const Case& c : cases)
    {
        // The constructor's flag asks for an instrument script, hence the negation.
        BoundProgram b(!c.multi);
        b.program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(4), 4);
        b.engine.groups = {3, 1};
        b.engine.slots = {0, 5};
        // The groups buffer set above outlives the clear and the compile in this call: the named
        // cases below still get their two entries.
        ASSERT_EQ(b.Compile(c.text), "") << c.text;
        EventRecord note;
        note.note = 64;
        MidiEventRecord midi;
        midi.channel = 9;
        const auto runEvents = [&]
        {
            if (c.multi)
                b.program.RunCallback(callbacktype::MIDI_IN, &midi);
            else
            {
                b.program.RunCallback(callbacktype::NOTE, &note);
                // Note and release get different keys, 64 and 65. A lastNote of 65 therefore
                // proves that the release run asked the engine too, and not just the note run
                // before it.
                note.note = 65;
                b.program.RunCallback(callbacktype::RELEASE, &note);
            }
        };
        runEvents();
        if (c.multi)
        {
            // -1000 is the start value of the test engine's fields, so finding it means that the
            // engine was not asked at all.
            EXPECT_EQ(b.engine.lastChannel, c.named ? 9 : -1000) << c.text;
            EXPECT_EQ(b.program.slotsAffectedCount, c.named ? 2 : 0) << c.text;
        }
        else
        {
            EXPECT_EQ(b.engine.lastNote, c.named ? 65 : -1000) << c.text;
            EXPECT_EQ(b.program.groupsAffectedCount, c.named ? 2 : 0) << c.text;
        }

        // The next tree names neither list: runs no longer ask the engine.
        ASSERT_EQ(b.Compile(c.multi ? "on midi_in\nend on\n" : "on note\nend on\non release\nend on\n"), "");
        // Without this reset the answers of the first round would still stand here, and a missing
        // request could not be told from a repeated one.
        b.engine.lastNote = -1000;
        b.engine.lastChannel = -1000;
        runEvents();
        EXPECT_EQ(b.engine.lastNote, -1000) << c.text;
        EXPECT_EQ(b.engine.lastChannel, -1000) << c.text;
    }
}

TEST(ScriptProgram, AGroupsBufferExchangeKeepsWhatFitsAndReturnsTheOldBuffer)
{
    ScriptProgram program;
    // The first exchange has no earlier buffer to hand back, so it returns null.
    EXPECT_EQ(program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(8), 8), nullptr);
    // Six of the eight entries get the values 10 to 15, so each entry can be recognised by its
    // value after the exchange.
    for (int16_t i = 0; i < 6; ++i)
        program.groupsAffected[i] = static_cast<int16_t>(10 + i);
    program.groupsAffectedCount = 6;
    int16_t* first = program.groupsAffected.get();

    // Six entries meet room for three: 10, 11 and 12 are carried over and the count drops to 3.
    // The old buffer goes back to the caller, who owns it from then on and decides when it is
    // freed.
    std::unique_ptr<int16_t[]> old = program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(3), 3);
    EXPECT_EQ(old.get(), first);
    EXPECT_EQ(program.groupsAffectedCapacity, 3);
    EXPECT_EQ(program.groupsAffectedCount, 3);
    EXPECT_EQ(program.groupsAffected[2], 12);

    // A null buffer has no room whatever capacity comes with it. The 5 is not taken over, and
    // capacity and count both become 0.
    old = program.SetGroupsAffectedBuffer(nullptr, 5);
    EXPECT_EQ(program.groupsAffectedCapacity, 0);
    EXPECT_EQ(program.groupsAffectedCount, 0);
}

TEST(ScriptProgram, AResumedRunTakesItsEventBackAndLowersItsWaitCount)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on note\nif (%GROUPS_AFFECTED[0] = 4)\nend if\nend on\n"), "");
    b.program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(2), 2);
    b.engine.groups = {4};
    EventRecord note;
    note.note = 50;
    note.holdCount = 2; // waited twice
    ScriptWaitRecord wait;
    wait.event = &note;
    wait.dueTime = 123;
    wait.callbackType = callbacktype::NOTE;
    wait.script = &b.program;
    // The record carries the generation of the current compile, as a wait queued by this script
    // would.
    wait.generation = b.program.compileGeneration;

    // The resume takes its state from the record: the event becomes current again with the due
    // time 123 as its time, the callback type is restored, and the group list is refilled, here
    // with one entry.
    EXPECT_EQ(b.program.ScriptResume(wait), runstate::RUNNING);
    EXPECT_EQ(note.time, 123);
    EXPECT_EQ(note.holdCount, 1);
    EXPECT_EQ(b.program.currentEvent, &note);
    EXPECT_EQ(b.program.callbackType, callbacktype::NOTE);
    EXPECT_EQ(b.program.groupsAffectedCount, 1);
    // One hold is left for two more resumes. The first takes holdCount from 1 to 0; the second
    // finds 0 and leaves it there.
    b.program.ScriptResume(wait);
    b.program.ScriptResume(wait);
    EXPECT_EQ(note.holdCount, 0) << "never below zero";
}

TEST(ScriptProgram, PolyphonicSlotsCopyFromTheParentOrStartFromTheInitialValue)
{
    ScriptProgram program;
    // The 7 is the initial value that a slot without a parent starts from. The integer variable
    // next to it must be passed over by the slot copies.
    program.variables.push_back(std::make_unique<ScriptPolyVariable>("$p", 7));
    program.variables.push_back(std::make_unique<ScriptIntVariable>("$i", vartype::INTEGER, 3));
    auto& poly = static_cast<ScriptPolyVariable&>(*program.variables[0]);
    poly.values[10] = 42;
    poly.values[11] = 5;

    // The parent slot comes first, then the slot to fill.
    program.CopyPolyphonicSlot(10, 20);
    EXPECT_EQ(poly.values[20], 42);
    // -1 stands for no parent, so slot 10 loses its 42 and returns to the initial 7.
    program.CopyPolyphonicSlot(-1, 10);
    EXPECT_EQ(poly.values[10], 7);
    // Copying a slot onto itself must keep its value and not reset it.
    program.CopyPolyphonicSlot(11, 11);
    EXPECT_EQ(poly.values[11], 5);
    program.CopyPolyphonicSlot(11, ScriptPolyVariable::EVENT_SLOTS); // outside: ignored
    // EVENT_SLOTS is one past the last slot. As a target it is ignored, as above, but as a parent
    // it counts as none, so slot 11 goes from 5 back to the initial 7.
    program.CopyPolyphonicSlot(ScriptPolyVariable::EVENT_SLOTS, 11);
    EXPECT_EQ(poly.values[11], 7);
    EXPECT_EQ(static_cast<ScriptIntVariable&>(*program.variables[1]).value, 3);
}

TEST(ScriptProgram, AliasesResolveToTheirTargetAndUnboundOnesToNothing)
{
    ScriptProgram program;
    program.variables.push_back(std::make_unique<ScriptIntVariable>("$x", vartype::INTEGER, 1));
    program.variables.push_back(std::make_unique<ScriptRefVariable>("$r"));
    program.variables.push_back(std::make_unique<ScriptRefVariable>("$s"));
    program.variables.push_back(std::make_unique<ScriptRefVariable>("$loop"));
    // The cast is unchecked, so ref may be used only for positions 1 to 3, which hold reference
    // variables.
    auto ref = [&](size_t i) -> ScriptRefVariable&
    { return static_cast<ScriptRefVariable&>(*program.variables[i]); };
    // A user variable's index is this base plus its position in variables; the indexes of built-in
    // variables lie outside that range.
    const int32_t base = USER_VARIABLE_BASE;

    EXPECT_EQ(program.ResolveAlias(base), program.variables[0].get());
    EXPECT_EQ(program.ResolveAlias(base + 1), nullptr) << "unbound";
    // A reference holds the index of its target, not a pointer. $r names $x and $s names $r, so
    // resolving $s takes two steps to arrive at $x.
    ref(1).value = base;
    ref(2).value = base + 1;
    EXPECT_EQ(program.ResolveAlias(base + 2), program.variables[0].get());
    // $loop names itself. Resolving has to give up with null, or it would never return.
    ref(3).value = base + 3;
    EXPECT_EQ(program.ResolveAlias(base + 3), nullptr) << "a loop ends";
    // There are four variables, at base to base + 3, so this is the first index past the end.
    EXPECT_EQ(program.ResolveAlias(base + 4), nullptr);
    EXPECT_EQ(program.ResolveAlias(5), nullptr) << "built-in variables are no records";
}

TEST(ScriptProgram, UserNamesResolveWithoutRegardToCaseAndPolyphonicOnesOnlyInNotes)
{
    BoundProgram b;
    // The names are pushed in without a compile and keep their spelling; the comparison is what
    // ignores case.
    b.program.variables.push_back(std::make_unique<ScriptIntVariable>("$Count", vartype::INTEGER, 0));
    b.program.variables.push_back(std::make_unique<ScriptPolyVariable>("$voice", 0));
    EXPECT_EQ(b.program.ResolveName("$count"), USER_VARIABLE_BASE);
    EXPECT_EQ(b.program.ResolveName("$COUNT"), USER_VARIABLE_BASE);
    EXPECT_EQ(b.program.ResolveName("$CC_NUM"), 4);
    EXPECT_EQ(b.program.ResolveName("$missing"), -1);
    // This lookup gives the constant's value, not a variable index, and -1 for a name that is no
    // constant, such as an array.
    EXPECT_EQ(b.program.LookupBuiltinConstant("$MARK_2"), 7);
    EXPECT_EQ(b.program.LookupBuiltinConstant("%CC"), -1);

    // ResolveName consults callbackType, so setting it by hand is enough to act as if that
    // callback were running. $voice is at position 1, hence base + 1.
    b.program.callbackType = callbacktype::RELEASE;
    EXPECT_EQ(b.program.ResolveName("$VOICE"), USER_VARIABLE_BASE + 1);
    b.program.callbackType = callbacktype::CONTROLLER;
    // The variable exists but may not be used in a controller callback. The result is the same -1
    // as for an unknown name, and errorText gives the reason.
    EXPECT_EQ(b.program.ResolveName("$voice"), -1);
    EXPECT_STREQ(b.program.errorText.CStr(),
                 "ERROR (line 1): polyphonic variable not allowed in this callback!");
}

TEST(ScriptProgram, ClearEmptiesTheScriptButKeepsPendingValuesAndHeldKeys)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on note\n$x = 1\nend on\n"), "ERROR (line 2): ':=' expected");
    // One item of each kind is put in by hand, so that there is something to clear whatever the
    // failed compile left.
    b.program.variables.push_back(std::make_unique<ScriptIntVariable>("$x", vartype::INTEGER, 0));
    b.program.knobs.emplace_back();
    b.program.pendingPersistentValues.emplace_back("$x 5");
    b.program.SetKeyDown(60, true);
    b.program.SetKeyDown(128, true); // outside: ignored
    // Lowered here so that the raised flag below can come only from Clear.
    b.program.uiLayoutChanged = false;

    // Clear drops what belongs to the script: its error, variables and knobs. The pending values
    // stay because an init run still has to consume them, and the held keys stay because they tell
    // the state of the keyboard, not of the script.
    b.program.Clear();
    EXPECT_TRUE(b.program.errorText.IsEmpty());
    EXPECT_TRUE(b.program.variables.empty());
    EXPECT_TRUE(b.program.knobs.empty());
    EXPECT_TRUE(b.program.uiLayoutChanged.load());
    EXPECT_EQ(b.program.pendingPersistentValues.size(), 1u);
    EXPECT_TRUE(b.program.IsKeyDown(60));
    EXPECT_FALSE(b.program.IsKeyDown(61));
    b.program.SetKeyDown(60, false);
    EXPECT_FALSE(b.program.IsKeyDown(60));
}

TEST(ScriptProgram, TheInitRunConsumesThePendingPersistentValues)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\nend on\non note\nend on\n"), "");
    // The script declares no $x. The init run must empty the list all the same, including values
    // that no variable takes.
    b.program.pendingPersistentValues.emplace_back("$x 9");
    EventRecord note;
    b.program.RunCallback(callbacktype::NOTE, &note);
    EXPECT_EQ(b.program.pendingPersistentValues.size(), 1u) << "only an init run applies them";
    b.program.RunCallback(callbacktype::INIT, nullptr);
    EXPECT_TRUE(b.program.pendingPersistentValues.empty());
}

// ---------------------------------------------------------------------------
// Threading: every block's last statement names what runs after it.

TEST(ScriptThreading, LastStatementsContinueAfterTheirBlock)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\ndeclare $a\ndeclare $b\ndeclare $c\ndeclare $d\ndeclare $x\ndeclare $y\nend on\n"
                        "on note\n"
                        "select ($x)\n"
                        "case 1\n"
                        "  while ($y < 3)\n"
                        "    if ($y = 1)\n"
                        "      $a := 1\n"
                        "    end if\n"
                        "    wait(10)\n"
                        "  end while\n"
                        "case 2\n"
                        "  $b := 1\n"
                        "end select\n"
                        "$c := 1\n"
                        "if ($c = 1)\n"
                        "  $d := 1\n"
                        "end if\n"
                        "end on\n"),
              "");
    // The nodes are reached from here by two links: next leads along the same level, body leads
    // one level down.
    const ScriptStmtNode* select = b.Body(callbacktype::NOTE);
    ASSERT_EQ(select->kind, stmtkind::SELECT);
    const ScriptStmtNode* afterSelect = select->next;
    ASSERT_EQ(afterSelect->kind, stmtkind::ASSIGN);
    // The branches of a select form a list of their own under its body, and each branch has a body
    // in turn.
    const ScriptStmtNode* case1 = select->body;
    const ScriptStmtNode* case2 = case1->next;
    const ScriptStmtNode* loop = case1->body;
    ASSERT_EQ(loop->kind, stmtkind::WHILE);
    const ScriptStmtNode* innerIf = loop->body;
    const ScriptStmtNode* wait = innerIf->next;
    ASSERT_EQ(wait->kind, stmtkind::WAIT);

    EXPECT_EQ(innerIf->body->continueAt, wait) << "a then-branch goes on after its if";
    EXPECT_EQ(wait->continueAt, loop) << "a loop body returns to its test";
    // The while is the last statement of case 1, so it carries the link out of that body. The link
    // leads to the node of case 2, not straight to the statement after the select.
    EXPECT_EQ(loop->continueAt, case2) << "a case body goes on at the next branch";
    EXPECT_EQ(case2->body->continueAt, afterSelect) << "the last branch goes on after the select";
    EXPECT_EQ(case2->continueAt, afterSelect);
    const ScriptStmtNode* lastIf = afterSelect->next;
    ASSERT_EQ(lastIf->kind, stmtkind::IF);
    // The last statement in the body of a closing if takes over the link of that if, which is null
    // here because no block encloses it.
    EXPECT_EQ(lastIf->body->continueAt, nullptr) << "the end of the callback";
    EXPECT_EQ(lastIf->continueAt, nullptr);
    // A null continueAt does not by itself mean the end of the callback. The select has a next
    // statement, so next must be looked at first.
    EXPECT_EQ(select->continueAt, nullptr) << "only last statements carry a continuation";
}

TEST(ScriptTree, AppendingKeepsTheListAndAbsorbsNulls)
{
    ScriptStmtNode a, c;
    // The result is the head of the joined list whichever side is null, so calls can be chained
    // without a test for an empty list.
    EXPECT_EQ(ScriptAppendStatement(&a, nullptr), &a);
    EXPECT_EQ(ScriptAppendStatement(nullptr, &c), &c);
    EXPECT_EQ(ScriptAppendStatement(&a, &c), &a);
    EXPECT_EQ(a.next, &c);
    a.next = nullptr; // the nodes are the test's, not a tree
}

TEST(ScriptTree, StatementsOfACallbackThatWasRefusedAreFreedAtOnce)
{
    // A refused callback head leaves its statements to nothing: they leave
    // the register and are freed, not left behind unowned by the compile.
    BoundProgram b;
    // This makes two nodes, the statement and its constant, and both are entered in the program's
    // register as they are made.
    ScriptStmtNode* statement = b.program.MakeStatement('a', "$EVENT_ID", nullptr, b.program.MakeConstant(1));
    ASSERT_EQ(b.program.nodeRegister.size(), 2u);
    EXPECT_EQ(ScriptBeginCallback(b.program, 'z', nullptr), nullptr);
    // With a null callback nobody takes over the statement. It must be freed together with the
    // constant it holds, which is why the register has to be empty and not just one shorter.
    EXPECT_EQ(ScriptEndCallback(b.program, nullptr, statement), nullptr);
    EXPECT_TRUE(b.program.nodeRegister.empty());
}
} // namespace
