// The statement interpreter and the evaluators through compiled scripts:
// control flow and its limits, wait and resume, assignments, sort,
// messages and warnings, the built-in variables and arrays, the string
// expressions, and the hand-over of engine statements to the runtime.

#include "ScriptRunTest.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptInterpreter.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using scripttest::Init;
using scripttest::ScriptRun;
using scripttest::Statements;

namespace
{
// A note callback after declarations in the init callback.
std::string NoteScript(const std::string& declarations, const std::string& body)
{
    // The body is pasted in front of the closing line as it is, so it must end with its own line
    // break; otherwise its last statement and "end on" would share a line.
    return Init(declarations, "on note\n" + body + "end on\n");
}

TEST(ScriptConditions, NotAndOrGroupAsTheTruthTableSays)
{
    // The condition has no inner brackets, so its value depends on binding alone: "not" before
    // "and", "and" before "or". With $a = 0, $b = 2 and $c = 3 the left half makes it true; with
    // $a = 1, $b = 2 and $c = 3 both halves fail and $r becomes 0.
    ScriptRun run(NoteScript("declare $a\ndeclare $b\ndeclare $c\ndeclare $r\n",
                             "if (not $a = 1 and $b = 2 or $c # 3)\n$r := 1\nelse\n$r := 0\nend if\n"));
    ASSERT_EQ(run.error, "");
    // The three low bits of the counter pick the operands, so the eight passes cover all
    // combinations of true and false. Pass 5, for instance, sets $a to 1, $b to 0 and $c to 3.
    for (int32_t bits = 0; bits < 8; ++bits)
    {
        const int32_t a = (bits & 1) != 0 ? 1 : 0;
        const int32_t b = (bits & 2) != 0 ? 2 : 0;
        const int32_t c = (bits & 4) != 0 ? 3 : 0;
        run.Set("$a", a);
        run.Set("$b", b);
        run.Set("$c", c);
        run.Note();
        EXPECT_EQ(run.Value("$r"), ((!(a == 1) && b == 2) || c != 3) ? 1 : 0) << a << b << c;
    }
}

TEST(ScriptConditions, AndAndOrDoNotEvaluateWhatCannotChangeTheAnswer)
{
    // The second operand reads an array out of range: evaluated, it warns.
    ScriptRun run(NoteScript("declare %a[1]\ndeclare $x\n",
                             "if ($x = 1 and %a[5] = 0)\nend if\nif ($x = 0 or %a[5] = 0)\nend if\n"));
    ASSERT_EQ(run.error, "");
    // $x is still 0, which makes the left side of the "and" false and the left side of the "or"
    // true. Both answers are settled before %a[5] is reached, although %a has index 0 only. An
    // empty message is the proof, since a read out of range would leave a warning there.
    run.Note();
    EXPECT_EQ(run.Message(), "");
}

TEST(ScriptMessages, AMessageJoinsTextAndNumbersAndKeepsAtMost255Characters)
{
    // The message is sent from the init callback, which has already run when the constructor
    // returns, so no Note() is needed. The sum binds tighter than the join: 1 + 2 is worked out
    // first and "3" is appended to "x".
    ScriptRun run(Init("message(\"x\" & 1 + 2)\n"));
    EXPECT_EQ(run.Message(), "x3");
    ScriptRun longer(Init("message(\"" + std::string(300, 'a') + "\" & \"" + std::string(300, 'b') + "\")\n"));
    EXPECT_EQ(longer.Message(), std::string(255, 'a')) << "320 characters evaluated, 255 shown";
}

TEST(ScriptStrings, JoinsCutAt320CharactersAndElementsWarnOutsideTheArray)
{
    // $i is 2, one past the last element of !t[2], so that operand adds no text and leaves the
    // warning checked below. The unknown group adds its placeholder text and folder number 7 adds
    // nothing, and neither replaces the warning.
    ScriptRun run(Init("declare @s\ndeclare !t[2]\ndeclare @u\ndeclare $i := 2\n"
                       "@s := \"" + std::string(300, 'a') + "\" & \"" + std::string(300, 'b') + "\"\n"
                       "!t[1] := \"one\"\n@u := !t[1] & !t[$i] & group_name(1) & _get_folder(7)\n"));
    ASSERT_EQ(run.error, "");
    // The first operand fills 300 of the 320 places and the second gets the 20 that remain; the
    // other 280 characters are dropped without a compile error.
    EXPECT_EQ(run.Text("@s"), std::string(300, 'a') + std::string(20, 'b'));
    EXPECT_EQ(run.Text("@u"), "one<non-existing group>");
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: index out of bounds!");
}

TEST(ScriptStrings, FoldersComeFromTheEngineAndAMultiScriptHasNoPatchFolder)
{
    const std::string text = Init("declare @s\n@s := _get_folder($GET_FOLDER_INSTALL_DIR) & \"|\" & "
                                  "_get_folder($GET_FOLDER_LIBRARY_DIR) & \"|\" & _get_folder($GET_FOLDER_PATCH_DIR)\n");
    ScriptRun instrument(text);
    EXPECT_EQ(instrument.Text("@s"), "/install/|/content/|/patches/piano/");
    // The same text is run with the second argument false, which makes it the script of a multi.
    // The patch folder then yields an empty text and the join still goes through, so the result
    // ends at the last separator.
    ScriptRun multi(text, false);
    EXPECT_EQ(multi.Text("@s"), "/install/|/content/|");
}

// ---------------------------------------------------------------------------
// Control flow.

TEST(ScriptControlFlow, AWhileWithoutWaitStopsAfter50000PassesAndWarnsOnce)
{
    // The first loop can end only through the limit, and $n goes up once in each pass, so its
    // final value is the number of passes. The second loop would need just ten passes, which makes
    // $m show whether the count was started again between the loops.
    ScriptRun run(NoteScript("declare $n\ndeclare $m\ndeclare $after\n",
                             "while (1 = 1)\ninc($n)\nend while\n$after := 1\n"
                             "while ($m < 10)\ninc($m)\nend while\n"));
    ASSERT_EQ(run.error, "");
    run.Note();
    EXPECT_EQ(run.Value("$n"), SCRIPT_WHILE_LIMIT);
    EXPECT_EQ(run.Value("$after"), 1) << "the callback goes on after the loop";
    EXPECT_EQ(run.Value("$m"), 0) << "the count is the run's: a later loop gets no pass";
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: while loop terminated (too much iterations, no wait statement)");

    // A fresh run starts counting again.
    run.Set("$n", 0);
    run.Set("$m", 0);
    run.Note();
    EXPECT_EQ(run.Value("$n"), SCRIPT_WHILE_LIMIT);
}

TEST(ScriptControlFlow, SelectRunsTheFirstMatchingCaseOnlyAndEmptyBranchesGoOn)
{
    // The cases are chosen to overlap. "5 to 2" is a range written backwards that still matches 2
    // to 5, so 3 is taken there and "case 3" is not reached. "case 7" has no statements, and a
    // value of 7 must not fall through into "case 8".
    ScriptRun run(NoteScript("declare $x\ndeclare $r\ndeclare $after\n",
                             "select ($x)\ncase 5 to 2\n$r := 1\ncase 3\n$r := 2\ncase 7\ncase 8\n$r := 3\n"
                             "end select\nif ($x = 9)\n\nend if\ninc($after)\n"));
    ASSERT_EQ(run.error, "");
    // Each pair is a value of $x and the $r expected for it. 9 matches no case and also enters the
    // empty "if", so it covers both ways of having nothing to run.
    for (const auto& [x, r] : std::initializer_list<std::pair<int32_t, int32_t>>{{2, 1}, {3, 1}, {5, 1}, {7, 0}, {8, 3}, {9, 0}})
    {
        run.Set("$x", x);
        // Script variables keep their values from one note to the next, so both results are put
        // back to 0; otherwise a 7 could show the $r left by 5, and $after would go on counting.
        run.Set("$r", 0);
        run.Set("$after", 0);
        run.Note();
        EXPECT_EQ(run.Value("$r"), r) << x;
        EXPECT_EQ(run.Value("$after"), 1) << x;
    }
}

TEST(ScriptControlFlow, ExitEndsTheRunWithItsFlagDown)
{
    ScriptRun run(NoteScript("declare $r\n", "$r := 1\nexit\n$r := 2\n"));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.Note(), runstate::RUNNING) << "the run state keeps its bit; the run ended";
    EXPECT_EQ(run.Value("$r"), 1);
}

TEST(ScriptWait, AWaitParksTheRunAndTheResumeGoesOnAfterIt)
{
    // The two waits cover both kinds of time. 0 is not accepted as given: it warns and becomes one
    // sample. 1000 is a normal time in microseconds that has to be turned into samples.
    ScriptRun run(NoteScript("declare $r\n", "$r := 1\nwait(0)\n$r := 2\nwait(1000)\n$r := 3\n"));
    ASSERT_EQ(run.error, "");
    run.note.time = 100;
    EXPECT_EQ(run.Note(), 0) << "the wait cleared the running bit";
    EXPECT_EQ(run.Value("$r"), 1);
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: wrong time parameter in wait statement!");
    ASSERT_EQ(run.b.engine.waits.size(), 1u);
    // The record is copied because resuming it adds the second wait to the same vector, and that
    // may move the elements a reference would point to.
    const ScriptWaitRecord first = run.b.engine.waits[0];
    EXPECT_EQ(first.dueTime, 101) << "one sample later";
    EXPECT_EQ(first.event, &run.note);
    EXPECT_EQ(first.callbackType, callbacktype::NOTE);
    EXPECT_EQ(first.programIndex, 0);
    // A parked run holds its event, so the record's event pointer has something to resume on. The
    // count goes up with the wait and down with the resume.
    EXPECT_EQ(run.note.holdCount, 1);

    run.b.program.ScriptResume(first);
    EXPECT_EQ(run.Value("$r"), 2);
    EXPECT_EQ(run.note.holdCount, 1) << "one resume down, one wait up";
    ASSERT_EQ(run.b.engine.waits.size(), 2u);
    // The second wait counts from the due time of the first, 101, and not from the event's own
    // time of 100. 1000 us is 44.1 samples, cut to 44, which gives 145.
    EXPECT_EQ(run.b.engine.waits[1].dueTime, 101 + 44) << "1000 us at 44100 Hz";

    // No further wait follows, so this resume runs to the end of the callback. It returns with the
    // running bit set and gives back the last hold.
    EXPECT_EQ(run.b.program.ScriptResume(run.b.engine.waits[1]), runstate::RUNNING);
    EXPECT_EQ(run.Value("$r"), 3);
    EXPECT_EQ(run.note.holdCount, 0);
}

TEST(ScriptWait, AWaitAtTheEndDoesNothingAndAFullQueueLeavesNoWaitingCount)
{
    ScriptRun last(NoteScript("", "wait(-5)\n"));
    // Nothing follows the wait, so there is nothing to come back to: the run ends as if the
    // statement were absent, with the running bit still set and no record queued.
    EXPECT_EQ(last.Note(), runstate::RUNNING);
    EXPECT_TRUE(last.b.engine.waits.empty());
    EXPECT_EQ(last.Message(), "") << "not even its argument is evaluated";

    ScriptRun full(NoteScript("declare $r\n", "wait(10)\n$r := 1\n"));
    // With no room in the queue the wait cannot be stored. The run returns 0 just as a parked one
    // does, so the hold count and the message are what tell the two apart.
    full.b.engine.waitCapacity = 0;
    EXPECT_EQ(full.Note(), 0);
    EXPECT_EQ(full.note.holdCount, 0) << "nothing will resume: the event is not held";
    EXPECT_EQ(full.Message(), "SCRIPT WARNING: wait queue full (callback ended)!");
}

TEST(ScriptWait, ARecompileOrClearPurgesParkedRunsAndAStaleRecordIsDroppedUnrun)
{
    const std::string text = NoteScript("declare $r\n", "wait(10)\n$r := 1\n");
    for (const bool clearOnly : {false, true})
    {
        ScriptRun run(text);
        ASSERT_EQ(run.error, "");
        run.Note();
        ASSERT_EQ(run.b.engine.waits.size(), 1u);
        // The copy is taken before the purge empties the queue. It plays the part of a record that
        // was already removed for resuming when the script was replaced.
        const ScriptWaitRecord stale = run.b.engine.waits[0];
        ASSERT_EQ(run.note.holdCount, 1);

        if (clearOnly)
            run.b.program.Clear();
        else
            run.b.Compile(text);
        EXPECT_TRUE(run.b.engine.waits.empty()) << "clear only: " << clearOnly;
        EXPECT_EQ(run.note.holdCount, 0) << "the purge gives the event back";

        // A record that escaped the purge (already taken off the queue) is
        // not run on the new tree, and takes no second hold away.
        run.note.holdCount = 1;
        EXPECT_EQ(run.b.program.ScriptResume(stale), 0);
        // The one hold set above is given back although nothing ran. The event would otherwise
        // stay held by a run that no longer exists.
        EXPECT_EQ(run.note.holdCount, 0);
        // After Clear() alone there is no compiled script and so no $r to look up; this check
        // belongs to the recompiled case.
        if (!clearOnly)
        {
            // The new tree has not run its init callback yet. Running it first gives $r its
            // declared value, so a 1 could come only from the stale record.
            run.b.program.RunCallback(callbacktype::INIT, nullptr);
            EXPECT_EQ(run.Value("$r"), 0) << "the statement after the wait did not run";
        }
    }
}

TEST(ScriptWait, DestroyingAProgramPurgesItsParkedRuns)
{
    // Engine, conditions and event are declared outside the inner block so that they outlive the
    // program. Its destructor reaches the engine's queue and the event's hold count, and both are
    // read after it has gone.
    scripttest::TestScriptEngine engine;
    std::vector<String> conditions;
    EventRecord note;
    note.note = 60;
    note.velocity = 100;
    note.polySlot = 0;
    note.id = 77;
    {
        ScriptProgram program;
        // The program is built by hand here because the test decides when it is destroyed. It is
        // bound to its engine first, then cleared and compiled, and the init callback runs before
        // the note.
        program.Bind(&engine, 0, 0, &conditions);
        program.Clear();
        program.ScriptCompile(NoteScript("declare $r\n", "wait(10)\n$r := 1\n").c_str());
        ASSERT_STREQ(program.errorText.CStr(), "");
        program.RunCallback(callbacktype::INIT, nullptr);
        program.RunCallback(callbacktype::NOTE, &note);
        ASSERT_EQ(engine.waits.size(), 1u);
    }
    EXPECT_TRUE(engine.waits.empty());
    EXPECT_EQ(note.holdCount, 0);
}

TEST(ScriptWait, AWhileWaitingInItsBodyResumesAtItsTestWithAFreshCount)
{
    // The note run raises $n to 1 and parks. Two resumes test, raise it to 2 and 3 and park again,
    // and the third finds the test false and ends. The wait is the last statement of the body but
    // still parks, since the loop goes on after it.
    ScriptRun run(NoteScript("declare $n\n", "while ($n < 3)\ninc($n)\nwait(1)\nend while\n"));
    ASSERT_EQ(run.error, "");
    run.Note();
    // Three resumes are enough; the bound of five keeps the test from running forever if the loop
    // did not end.
    for (int32_t i = 0; i < 5 && !run.b.engine.waits.empty(); ++i)
    {
        // The record is copied and taken off before the resume, because the resume may append the
        // next wait. Popping afterwards would throw away that new record instead of the old one.
        const ScriptWaitRecord wait = run.b.engine.waits.back();
        run.b.engine.waits.pop_back();
        run.b.program.ScriptResume(wait);
    }
    EXPECT_EQ(run.Value("$n"), 3);
    EXPECT_TRUE(run.b.engine.waits.empty());
}

// ---------------------------------------------------------------------------
// Assignments.

TEST(ScriptAssignments, ArithmeticThroughVariablesWrapsAndOutOfBoundsIndexesWarn)
{
    // The smallest integer is written as a difference because 2147483648 does not fit into 32
    // bits. Keeping both operands in variables moves the division into the run, where the smallest
    // value divided by -1 has no 32-bit result in C++ and must be handled apart.
    ScriptRun run(NoteScript("declare $min := -2147483647 - 1\ndeclare $m1 := -1\ndeclare $q\ndeclare $r\n"
                             "declare %a[512]\ndeclare $i := -1\ndeclare $v\n",
                             "$q := $min / $m1\n$r := $min mod $m1\n"
                             "$v := %a[$i]\n"
                             "%a[512] := 3\n"));
    ASSERT_EQ(run.error, "");
    run.Note();
    // The true quotient, 2147483648, wraps round to the smallest integer again, and the matching
    // remainder is 0.
    EXPECT_EQ(run.Value("$q"), INT32_MIN);
    EXPECT_EQ(run.Value("$r"), 0);
    EXPECT_EQ(run.Value("$v"), 0);
    // The message of the last warning: the assignment on line 13 of the text.
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: array index out of bounds (assignment has no effect)! Line: 14, Program: 0");

    // Here the bad read is the last warning, so its text can be checked; above, the later
    // assignment replaced it. The added 1 shows that the expression carries on with 0 in place of
    // the missing element: 0 + 1.
    ScriptRun readInstrument(NoteScript("declare %a[3]\ndeclare $i := -1\ndeclare $v\n", "$v := %a[$i] + 1\n"));
    readInstrument.Note();
    EXPECT_EQ(readInstrument.Value("$v"), 1);
    EXPECT_EQ(readInstrument.Message(),
              "SCRIPT WARNING: array index out of bounds (using default value 0)! Line: 7, Program: 0");
}

TEST(ScriptAssignments, PolyphonicValuesBelongToTheEventSlotAndOnlyToNotes)
{
    ScriptRun run(Init("declare polyphonic $p := 7\ndeclare $seen\n",
                       "on note\ninc($p)\n$seen := $p\nend on\non controller\nend on\n"));
    ASSERT_EQ(run.error, "");
    run.note.polySlot = 3;
    run.Note();
    // Every slot starts from the declared 7. The note raises the copy in its own slot to 8 and
    // reads it back from there, while slot 3 below keeps the 7.
    EXPECT_EQ(run.Value("$seen"), 8);
    // The cast relies on the order of declaration: $p is declared first and is therefore
    // variables[0].
    const auto* poly = static_cast<const ScriptPolyVariable*>(run.b.program.variables[0].get());
    EXPECT_EQ(poly->values[0], 8) << "the helper's note uses slot 0";
    EXPECT_EQ(poly->values[3], 7);
}

TEST(ScriptAssignments, SortOrdersUpOrDownAndTablesRaiseTheirValuesFlag)
{
    // Both arrays start with the same values, so only the second argument of sort can cause the
    // difference: 1 gives falling order and 0 rising order.
    ScriptRun run(Init("declare %a[3] := (3, 1, 2)\ndeclare %b[3] := (3, 1, 2)\ndeclare ui_table %t[3](2, 2, 9)\n"
                       "sort(%a, 1)\nsort(%b, 0)\n"));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(static_cast<ScriptIntArrayVariable*>(run.b.program.variables[0].get())->cells,
              (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(static_cast<ScriptIntArrayVariable*>(run.b.program.variables[1].get())->cells,
              (std::vector<int32_t>{1, 2, 3}));
    ScriptUiTable& table = run.b.program.tables[0];
    table.cells[0] = 5;
    table.cells[1] = -1;
    table.cells[2] = 4;
    table.cells[3] = 99; // beyond the table's size: untouched
    run.b.program.uiValuesChanged = false;
    ASSERT_EQ(run.b.Compile(Init("declare ui_table %t[3](2, 2, 9)\n", "on note\nsort(%t, 0)\nend on\n")), "");
    ScriptUiTable& fresh = run.b.program.tables[0];
    fresh.cells[0] = 5;
    fresh.cells[1] = -1;
    fresh.cells[2] = 4;
    fresh.cells[3] = 99;
    // The flag is lowered right before the note, so if it is up afterwards the sort in the
    // callback raised it. The values 5, -1, 4 become -1, 4, 5.
    run.b.program.uiValuesChanged = false;
    run.Note();
    EXPECT_EQ(fresh.cells[0], -1);
    EXPECT_EQ(fresh.cells[2], 5);
    EXPECT_EQ(fresh.cells[3], 99);
    EXPECT_TRUE(run.b.program.uiValuesChanged.load());
}

TEST(ScriptAssignments, ABuiltInTargetEndsTheRun)
{
    ScriptRun run(NoteScript("declare $r\n", "$r := 1\n$EVENT_ID := 5\n$r := 2\n"));
    ASSERT_EQ(run.error, "");
    // The assignment compiles without an error and takes effect at run time: the callback stops
    // there, as with "exit", and $r keeps its 1.
    EXPECT_EQ(run.Note(), runstate::RUNNING);
    EXPECT_EQ(run.Value("$r"), 1);
}

// The compile fixes where a plain integer or a button, knob or value edit
// keeps its value; runs read and change it there. Every other writer (the
// init callback, a control assignment with its limits, the user interface,
// a saved value) must be seen by the next run, also for controls declared
// before the control list grew, and a new tree must use its own variables.
TEST(ScriptAssignments, ReadsAndChangesFollowEveryWriterOfTheValue)
{
    // The init callback writes the button, reads it and writes it again. $early becomes 2 only if
    // the read sees the 1 just stored, and the button is left at 0 for the notes that follow.
    std::string declarations = "declare $x := 3\ndeclare $sum\ndeclare $early\ndeclare ui_button $b0\n"
                               "$b0 := 1\n$early := $b0 + 1\n$b0 := 0\n";
    for (int32_t i = 1; i < ScriptProgram::MAX_CONTROLS; ++i) // the list moves in memory as it grows
        declarations += "declare ui_button $b" + std::to_string(i) + "\n";
    declarations += "declare ui_knob $k(0, 100, 1)\ndeclare ui_value_edit $e(-10, 10, 1)\n"
                    "$k := 50\ndeclare ui_menu $m\nadd_menu_item($m, \"a\", 7)\n";
    // Each value has its own decimal places in $sum, so one number shows which read went wrong: $x
    // in the millions, then $b0, $b35, the knob in tens and the value edit in units. The sum is
    // taken before the knob and the value edit change, so those changes show up in the next note.
    ScriptRun run(NoteScript(declarations,
                             "inc($x)\n$sum := $x * 1000000 + $b0 * 100000 + $b35 * 10000 + $k * 10 + $e\n"
                             "$k := $k + 80\ndec($e)\n$sum := $sum + $m\n"),
                  true, Statements::LIBRARY);
    ASSERT_EQ(run.error, "");
    ScriptProgram& program = run.b.program;
    ASSERT_EQ(program.buttons.size(), 36u);
    EXPECT_EQ(run.Value("$early"), 2);

    run.Note(); // $x 4, buttons 0, knob 50 (then limited to 100), value edit 0 (then -1)
    // 4 * 1000000 plus 50 * 10, plus 0 for the value edit and 7 for the menu item, makes 4000507.
    // The knob is limited afterwards: 50 + 80 is 130, cut to its maximum of 100.
    EXPECT_EQ(run.Value("$sum"), 4000000 + 500 + 0 + 7);
    EXPECT_EQ(program.knobs.at(0).value, 100);
    EXPECT_EQ(program.valueEdits.at(0).value, -1);

    // The user interface moves controls; a saved line sets the integer.
    program.buttons.at(0).value = 1;
    program.buttons.at(35).value = 1;
    program.knobs.at(0).value = 9;
    // The saved line sets $x to 20 from outside a run, and the next note raises it to 21 before
    // using it. The -1 in the sum below is what the first note left in the value edit.
    program.RestorePersistentValue(String("$x 20"));
    run.Note();
    EXPECT_EQ(run.Value("$sum"), 21000000 + 100000 + 10000 + 90 - 1 + 7);
    EXPECT_EQ(run.Value("$x"), 21);

    // A new tree over new variables: the old places are gone.
    ASSERT_EQ(run.b.Compile(NoteScript("declare $y := 5\ndeclare ui_knob $k(0, 10, 1)\ndeclare $x := 8\n",
                                       "inc($x)\n$y := $y + $x + $k\n")),
              "");
    program.RunCallback(callbacktype::INIT, nullptr);
    // The knob is moved after the init callback, which sets up the declared values. The note then
    // gives $x = 8 + 1 = 9 and $y = 5 + 9 + 2 = 16.
    program.knobs.at(0).value = 2;
    run.Note();
    EXPECT_EQ(run.Value("$x"), 9);
    EXPECT_EQ(run.Value("$y"), 16);
}

// ---------------------------------------------------------------------------
// Built-in variables and arrays.

TEST(ScriptBuiltins, EventValuesComeFromTheRecordOfTheCallback)
{
    ScriptRun run(Init("declare $note\ndeclare $velo\ndeclare $id\ndeclare $held\ndeclare $par\ndeclare $cc\n"
                       "declare $num\ndeclare $bend\ndeclare $touched\ndeclare $missing\n",
                       "on note\n$note := $EVENT_NOTE\n$velo := $EVENT_VELOCITY\n$id := $EVENT_ID\n"
                       "$held := $NOTE_HELD\n$par := %EVENT_PAR[2]\n$cc := %CC[7]\nend on\n"
                       "on controller\n$num := $CC_NUM\n$bend := %CC[128]\n$touched := %CC_TOUCHED[7]\n"
                       "$missing := %CC[129]\nend on\n"));
    ASSERT_EQ(run.error, "");
    // Index 7 is an ordinary controller, while index 128 holds the pitch bend and can be negative.
    // It is the last index of %CC, so the script's read of 129 lies just past the end.
    run.b.engine.controllers[7] = 90;
    run.b.engine.controllers[128] = -8192;
    run.b.engine.touched[7] = true;
    run.note.flags = EVENT_HELD;
    run.note.eventPar[2] = 11;
    run.Note(61, 99);
    EXPECT_EQ(run.Value("$note"), 61);
    EXPECT_EQ(run.Value("$velo"), 99);
    EXPECT_EQ(run.Value("$id"), 77);
    EXPECT_EQ(run.Value("$held"), 1);
    EXPECT_EQ(run.Value("$par"), 11);
    EXPECT_EQ(run.Value("$cc"), 90);

    ControllerRecord bend;
    // 0xE0 is the MIDI status of a pitch bend, which carries no controller number. The script sees
    // it as controller 128, matching the place of its value in %CC.
    bend.status = 0xE0;
    bend.channel = 0;
    run.b.program.RunCallback(callbacktype::CONTROLLER, &bend);
    EXPECT_EQ(run.Value("$num"), 128);
    EXPECT_EQ(run.Value("$bend"), -8192);
    EXPECT_EQ(run.Value("$touched"), 1);
    EXPECT_EQ(run.Value("$missing"), 0);
    EXPECT_EQ(run.Message(), "") << "%CC past its end reads 0 without a warning";

    // An event without an engine channel (omni, init, ui_control) reads no
    // controller at all, not the memory around the channel table.
    bend.channel = -1;
    run.b.engine.controllerChannel = -1;
    // The engine still stores -8192 and the touched mark from before, so the two zeros come from
    // the absent channel and not from empty tables.
    run.b.program.RunCallback(callbacktype::CONTROLLER, &bend);
    EXPECT_EQ(run.Value("$bend"), 0);
    EXPECT_EQ(run.Value("$touched"), 0);
}

TEST(ScriptBuiltins, TimesFollowTempoAndSampleRateAndSaturate)
{
    struct Case
    {
        float tempo;
        float sampleRate;
        uint32_t barSamples;
        int32_t quarterTriplet;
        int32_t bar;
    };
    // A bar of 88200 samples at 44100 Hz lasts 2000000 us. The expected triplet value is 1.5
    // quarters: 750000 at 120 and 1000000 at 90. The tempo 0.05 gives the same result as 120, a
    // sample rate of 0 gives a bar of 0 instead of a division, and 4000000000 samples at 1 Hz stop
    // at INT32_MAX.
    for (const Case& c : {Case{120.0f, 44100.0f, 88200, 750000, 2000000}, Case{0.05f, 44100.0f, 88200, 750000, 2000000},
                          Case{90.0f, 0.0f, 88200, 1000000, 0}, Case{0.125f, 1.0f, 4000000000u, 720000000, INT32_MAX}})
    {
        ScriptRun run(Init("declare $q\ndeclare $t\ndeclare $bar\n",
                           "on note\n$q := $DURATION_QUARTER\n$t := $DURATION_QUARTER_TRIPLET\n"
                           "$bar := $DURATION_BAR\nend on\n"));
        run.b.engine.clock.tempo = c.tempo;
        run.b.engine.clock.sampleRate = c.sampleRate;
        run.b.engine.clock.barLengthSamples = c.barSamples;
        run.Note();
        EXPECT_EQ(run.Value("$t"), c.quarterTriplet) << c.tempo;
        EXPECT_EQ(run.Value("$bar"), c.bar) << c.sampleRate;
    }
}

TEST(ScriptBuiltins, BarPositionAndUptimeCountTheEventsOffset)
{
    ScriptRun run(Init("declare $d\ndeclare $up\ndeclare $dur\n",
                       "on note\n$d := $DISTANCE_BAR_START\n$up := $ENGINE_UPTIME\n$dur := %NOTE_DURATION[60]\n"
                       "end on\n"));
    // At 1000 Hz one sample is one millisecond, which keeps the sums easy. The event lies 150
    // samples on: 1900 + 150 is 2050, 50 past the bar of 2000, so 50000 us. The uptime is 5000 +
    // 150 ms.
    run.b.engine.clock = ScriptClock{1000.0f, 120.0f, 1900, 2000, 4, 4, 5000};
    run.b.engine.keySamples[60] = 0xFFFFFFFFu; // a stored -1, read unsigned
    run.note.time = 150;
    run.Note();
    EXPECT_EQ(run.Value("$d"), 50000) << "past the bar's end: into the next bar";
    EXPECT_EQ(run.Value("$up"), 5150);
    EXPECT_EQ(run.Value("$dur"), INT32_MAX);
}

TEST(ScriptBuiltins, ArraysSearchAndCompareAsWholes)
{
    ScriptRun run(Init("declare $oct1\ndeclare $oct0\ndeclare $key\ndeclare $eq\ndeclare $ne\ndeclare $long\n"
                       "declare %a[3] := (1, 2, 3)\ndeclare %b[4]\ndeclare %c[3] := (1, 2, 3)\n",
                       "on note\n$oct1 := search(%KEY_DOWN_OCT, 1)\n$oct0 := search(%KEY_DOWN_OCT, 0)\n"
                       "$key := %KEY_DOWN_OCT[12]\n"
                       "if (array_equal(%a, %c))\n$eq := 1\nend if\nif (array_equal(%a, %b))\n$ne := 1\nend if\n"
                       "if (array_equal(%GROUPS_AFFECTED, %GROUPS_AFFECTED))\n$long := num_elements(%GROUPS_AFFECTED)\n"
                       "end if\nend on\n"));
    ASSERT_EQ(run.error, "");
    // Key 60 is a multiple of 12 and so marks index 0 of the octave array. The search for 1 finds
    // index 0, and the search for 0 finds the next one, index 1. Index 12 is past the end and
    // reads 0.
    run.b.program.SetKeyDown(60, true);
    // The buffer is given room for 300 groups and the engine lists as many, so the script should
    // see the list uncut.
    run.b.program.SetGroupsAffectedBuffer(std::make_unique<int16_t[]>(300), 300);
    for (int16_t g = 0; g < 300; ++g)
        run.b.engine.groups.push_back(g);
    run.Note();
    EXPECT_EQ(run.Value("$oct1"), 0);
    EXPECT_EQ(run.Value("$oct0"), 1);
    EXPECT_EQ(run.Value("$key"), 0);
    EXPECT_EQ(run.Value("$eq"), 1);
    EXPECT_EQ(run.Value("$ne"), 0);
    EXPECT_EQ(run.Value("$long"), 300) << "a list longer than %CC compares whole";
    // The warning comes from comparing %a with the longer %b. Arrays of different size count as
    // unequal, so $ne stays 0 and the run goes on.
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: arry sizes don't match");
}

TEST(ScriptBuiltins, GroupsSlicesAndEventsComeFromTheEngine)
{
    ScriptRun run(Init("declare $g\ndeclare $none\ndeclare $slices\ndeclare $start\ndeclare $loop\ndeclare $off\n"
                       "declare $status\ndeclare $pitch\n",
                       "on note\n$g := find_group(\"pad\")\n$none := find_group(\"nope\")\n"
                       "$slices := _num_slices(0)\n$start := _slice_start(0, 2)\n"
                       "$loop := _slice_idx_loop_end(0, 0)\n$off := _slice_loop_count(0, 1)\n"
                       "$status := event_status($EVENT_ID)\n$pitch := change_time_with_pitch($EVENT_ID, 300)\n"
                       "end on\n"));
    ASSERT_EQ(run.error, "");
    run.b.engine.groupNames = {"lead", "pad"};
    run.b.engine.loops[0].mode = 3;
    run.b.engine.loops[0].loopStart = 100;
    run.b.engine.loops[0].loopLength = 50;
    run.b.engine.loops[1].mode = 1;
    // 77 is the id that the helper's note carries, so $EVENT_ID in the script leads to this entry
    // and to the pitched event set next.
    run.b.engine.eventKinds[77] = 1;
    run.b.engine.pitchedEvent = 77;
    run.Note();
    EXPECT_EQ(run.Value("$g"), 1);
    // 0 is also the index of a real group, "lead", so the result alone cannot tell a failed search
    // from a hit; the warning checked at the end does.
    EXPECT_EQ(run.Value("$none"), 0);
    EXPECT_EQ(run.Value("$slices"), 4);
    EXPECT_EQ(run.Value("$start"), 2000);
    EXPECT_EQ(run.Value("$loop"), 150);
    EXPECT_EQ(run.Value("$off"), -1) << "a loop that is not entered";
    EXPECT_EQ(run.Value("$status"), 1) << "asked at run time";
    EXPECT_EQ(run.Value("$pitch"), 600);
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: group name not found in 'find_group()' statement!!!");
}

TEST(ScriptBuiltins, RandomStaysWithinItsBoundsInEitherOrder)
{
    // A fixed seed makes the draws the same in each run, so the counts below cannot fail by chance
    // now and then.
    ScriptSeedRandom(1);
    std::set<int32_t> seen;
    for (int32_t i = 0; i < 2000; ++i)
    {
        const int32_t v = ScriptRandom(10, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 10);
        seen.insert(v);
    }
    // Ten different values within 1 to 10 mean that both bounds can be drawn, even with the larger
    // one passed first.
    EXPECT_EQ(seen.size(), 10u);
    // The full range: a span of 2^32 that must not be taken as 0. The draw
    // has 31 bits, so the values fill the lower half of the span.
    std::set<int32_t> wide;
    for (int32_t i = 0; i < 200; ++i)
        wide.insert(ScriptRandom(INT32_MIN, INT32_MAX));
    EXPECT_GT(wide.size(), 190u);
    // The largest 31-bit draw, 2147483647, added to the smallest integer gives -1, so even the
    // highest value must be negative.
    EXPECT_LT(*wide.rbegin(), 0);
    EXPECT_EQ(ScriptRandom(5, 5), 5);
}

// ---------------------------------------------------------------------------
// The runtime: every engine, UI and parameter statement reaches it in order.

TEST(ScriptRuntime, EngineStatementsReachTheRuntimeInOrderWithTheirLines)
{
    ScriptRun run(Init("declare $id\ndeclare ui_knob $k(0, 9, 1)\n",
                       "on note\nignore_event($EVENT_ID)\n$id := play_note(60, 100, 0, 0)\n$k := 5\n"
                       "set_event_mark($id, $MARK_1)\nend on\n"));
    ASSERT_EQ(run.error, "");
    run.b.engine.runtime.result = 1234;
    // The constructor's init run has already handed over the knob's declaration. It is removed so
    // that calls[0] is the first statement of the note.
    run.b.engine.runtime.calls.clear();
    run.Note();
    const auto& calls = run.b.engine.runtime.calls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, stmtkind::IGNORE_EVENT);
    EXPECT_EQ(calls[0].line, 6);
    EXPECT_EQ(calls[1].kind, stmtkind::PLAY_NOTE);
    EXPECT_TRUE(calls[1].withResult);
    EXPECT_EQ(run.Value("$id"), 1234);
    // Setting a control goes through the runtime as an assignment of its own. Storing the result
    // of play_note in $id does not, which is why four calls are recorded and not five.
    EXPECT_EQ(calls[2].kind, stmtkind::ASSIGN);
    EXPECT_TRUE(calls[2].control);
    EXPECT_EQ(calls[3].kind, stmtkind::SET_EVENT_MARK);
    EXPECT_FALSE(calls[3].withResult);
    // The init run handed the knob's declaration over too.
    run.b.engine.runtime.calls.clear();
    run.b.program.RunCallback(callbacktype::INIT, nullptr);
    EXPECT_EQ(run.b.engine.runtime.Kinds(), std::vector<int32_t>{stmtkind::KNOB_SETUP});
}

TEST(ScriptRuntime, AnEndingStatementEndsTheRunButNotTheExpressionAroundIt)
{
    ScriptRun run(Init("declare $r\ndeclare $id\n",
                       "on note\n$id := play_note(60, 100, 0, 0) + 1\n$r := 1\nplay_note(60, 100, 0, 0)\n$r := 2\nend on\n"));
    ASSERT_EQ(run.error, "");
    // The same play_note appears in both forms. Inside the expression its outcome is ignored and
    // its result of 0 plus 1 goes to $id; as a statement of its own it ends the run before $r
    // becomes 2.
    run.b.engine.runtime.outcome = ScriptStatementOutcome::END;
    EXPECT_EQ(run.Note(), runstate::RUNNING);
    EXPECT_EQ(run.Value("$id"), 1) << "the expression goes on with its result";
    EXPECT_EQ(run.Value("$r"), 1) << "the statement ended the run";

    run.b.engine.runtime.outcome = ScriptStatementOutcome::STOP;
    // $r still holds the 1 of the first run; without the reset the check could pass even if the
    // second run did nothing.
    run.Set("$r", 0);
    run.Note();
    EXPECT_EQ(run.Value("$r"), 1);
}

TEST(ScriptRuntime, ARunAllocatesNothing)
{
    ScriptRun run(Init("declare @s\ndeclare !t[3]\ndeclare %a[512]\ndeclare $i\ndeclare $r\n",
                       "on note\n@s := \"note \" & $EVENT_NOTE & \" at \" & $ENGINE_UPTIME\n!t[$i] := @s & @s\n"
                       "sort(%a, 1)\nmessage(!t[0] & _get_folder(2) & group_name(0))\n$r := %a[600]\n"
                       "while ($i < 10)\ninc($i)\nend while\nif (search(%a, 0) = 0 and not array_equal(%a, %a))\n"
                       "$r := random(1, 6)\nend if\nwait(100)\n$r := 1\nend on\n"));
    ASSERT_EQ(run.error, "");
    {
        // Compiling and the init callback lie outside this scope and may allocate. Inside are the
        // note run and its resume, which cover joins, sort, a message, a warning, a loop, array
        // functions and a wait.
        platform::RealtimeScope audioThread;
        run.Note();
        run.b.program.ScriptResume(run.b.engine.waits.back());
    }
    // The "if" comes out false because %a equals itself, so $r still holds the 0 of the read out
    // of range when the run parks. The 1 can come only from the statement after the wait.
    EXPECT_EQ(run.Value("$r"), 1);
}
} // namespace
