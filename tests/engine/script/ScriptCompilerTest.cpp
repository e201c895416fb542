// The compiler proper through whole compiles: constant folding and its
// agreement with run-time arithmetic, name resolution, the context rules of
// callbacks, statements, built-in variables and built-in calls, the
// declarations and their limits, and the nesting cap of expressions.

#include "ScriptRunTest.h"
#include "engine/script/ScriptEvaluator.h"

#include <gtest/gtest.h>

#include <string>

using scripttest::Init;
using scripttest::ScriptRun;

namespace
{
// The node a one-line assignment "$r := expression" in an init callback
// leaves as its value.
struct Compiled
{
    explicit Compiled(const std::string& expression, const std::string& declarations = "")
        : run(Init("declare $r\ndeclare $y\ndeclare %a[3]\n" + declarations + "$r := " + expression + "\n"))
    {
        // Takes the first assignment of the body, so the extra declarations must not bring one of
        // their own.
        const ScriptStmtNode* s = run.b.Body(callbacktype::INIT);
        while (s != nullptr && s->kind != stmtkind::ASSIGN)
            s = s->next;
        // Null when the compile left no assignment. Tests that follow the pointer have to check
        // for that or know that the statement exists.
        value = s != nullptr ? s->args[0] : nullptr;
    }
    ScriptRun run;
    // Points into the program that run owns, so it is valid only as long as this object lives and
    // run is not compiled again.
    const ScriptExprNode* value = nullptr;
};

struct FoldCase
{
    // The operands are capital letters because the operators and functions are written in lower
    // case, so a plain text replacement hits nothing else.
    const char* expression; // of two operands A and B
    int32_t a;
    int32_t b;
    int32_t expected;
};

// Each operation folded from constants, and the same operation computed at
// run time from variables, give the expected value.
TEST(ScriptFolding, ConstantsFoldToWhatTheRunComputes)
{
    const int32_t minimum = INT32_MIN;
    // Run-time and folded arithmetic share these rules. Dividing by 0, or taking the remainder,
    // gives 0. Division cuts toward zero: -7 / 2 is -3 with remainder -1. Results wrap at 32 bits:
    // 65536 * 65536 is 0, and INT32_MIN / -1 stays INT32_MIN. Shift counts are taken modulo 32: 33
    // shifts by 1, -1 by 31 and 32 not at all.
    for (const FoldCase& c : {
             // Functions of one argument add B as 0, so that each row has the same two operands.
             // lsb keeps the low 7 bits, 200 - 128 = 72, and msb the 7 bits above them, which is
             // why both 16383 and -1 give 127. by_marks sets the top bit: 1 becomes -2147483647.
             FoldCase{"A / B", 10, 0, 0},
             FoldCase{"A mod B", 10, 0, 0},
             FoldCase{"A mod B", -7, 2, -1},
             FoldCase{"A / B", 7, -2, -3},
             FoldCase{"A / B", -7, 2, -3},
             FoldCase{"A / B", minimum, -1, minimum},
             FoldCase{"A mod B", minimum, -1, 0},
             FoldCase{"A * B", 65536, 65536, 0},
             FoldCase{"A + B", INT32_MAX, 1, minimum},
             FoldCase{"A - B", minimum, 1, INT32_MAX},
             FoldCase{"sh_left(A, B)", 1, 33, 2},
             FoldCase{"sh_left(A, B)", 1, -1, minimum},
             FoldCase{"sh_right(A, B)", -8, 1, -4},
             FoldCase{"sh_right(A, B)", -8, 32, -8},
             FoldCase{"A .and. B", 12, 10, 8},
             FoldCase{"A .or. B", 12, 10, 14},
             FoldCase{".not. A + B", 0, 0, -1},
             FoldCase{"-A * B", 2, 3, -6},
             FoldCase{"lsb(A) + B", 200, 0, 72},
             FoldCase{"msb(A) + B", 16383, 0, 127},
             FoldCase{"msb(A) + B", -1, 0, 127},
             FoldCase{"by_marks(A) + B", 1, 0, -2147483647},
             FoldCase{"abs(A) + B", minimum, 0, minimum},
         })
    {
        std::string folded = c.expression;
        std::string variables = c.expression;
        const auto put = [](std::string& text, char name, const std::string& value)
        {
            // Each search starts again at the front, so the inserted text must not contain the
            // letter it replaces, or the loop would never end.
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, 1, value);
        };
        // Negative literals are written as (0 - n): the scanner has none.
        const auto literal = [](int32_t v)
        { return v < 0 ? "(0 - " + std::to_string(-static_cast<int64_t>(v) - (v == INT32_MIN ? 1 : 0)) + (v == INT32_MIN ? " - 1)" : ")") : std::to_string(v); };
        // -7 is written as (0 - 7). INT32_MIN becomes (0 - 2147483647 - 1), because 2147483648
        // does not fit a 32-bit literal; the negation is done in 64 bits for the same reason.
        put(folded, 'A', literal(c.a));
        put(folded, 'B', literal(c.b));
        put(variables, 'A', "$p");
        put(variables, 'B', "$q");

        Compiled constant(folded);
        ASSERT_EQ(constant.run.error, "") << folded;
        ASSERT_NE(constant.value, nullptr);
        // The whole expression must have become one node. An equal value computed only at run time
        // would not be enough.
        EXPECT_EQ(constant.value->kind, exprkind::CONSTANT) << folded;
        EXPECT_EQ(constant.value->value, c.expected) << folded;

        // The same operands now come from variables, so the operation cannot be folded and the
        // evaluator has to compute it.
        ScriptRun run(Init("declare $p := " + literal(c.a) + "\ndeclare $q := " + literal(c.b) + "\ndeclare $r\n" +
                           "$r := " + variables + "\n"));
        ASSERT_EQ(run.error, "") << variables;
        EXPECT_EQ(run.Value("$r"), c.expected) << variables;
    }
}

TEST(ScriptFolding, ConditionsAndConstantsFoldButRunTimeQuestionsStay)
{
    struct Case
    {
        const char* expression;
        int32_t kind;
        // Stays 0 and is not compared when the node is kept for the run.
        int32_t value; // for folded nodes
    };
    const std::string condition = "if (";
    // What is fixed at compile time folds: array sizes, declared constants (100 + 1 = 101) and
    // built-in ones. by_marks($MARK_1) sets the top bit on 2 and gives -2147483646. random,
    // event_status and engine variables depend on the moment of the run, so their nodes stay even
    // where all arguments are constant.
    for (const Case& c : {
             Case{"num_elements(%CC)", exprkind::CONSTANT, 129},
             Case{"num_elements(%KEY_DOWN_OCT)", exprkind::CONSTANT, 12},
             Case{"num_elements(%a)", exprkind::CONSTANT, 3},
             Case{"$c + 1", exprkind::CONSTANT, 101},
             Case{"$MARK_28", exprkind::CONSTANT, 268435456},
             Case{"by_marks($MARK_1)", exprkind::CONSTANT, -2147483646},
             Case{"random(1, 6)", exprkind::RANDOM, 0},
             Case{"event_status(5)", exprkind::EVENT_STATUS, 0},
             Case{"change_time_with_pitch(1, 2)", exprkind::TIME_WITH_PITCH, 0},
             Case{"$SIGNATURE_NUM", exprkind::VARIABLE, 0},
         })
    {
        Compiled compiled(c.expression, "declare const $c := 100\n");
        ASSERT_EQ(compiled.run.error, "") << c.expression;
        ASSERT_NE(compiled.value, nullptr) << c.expression;
        EXPECT_EQ(compiled.value->kind, c.kind) << c.expression;
        if (c.kind == exprkind::CONSTANT)
        {
            EXPECT_EQ(compiled.value->value, c.value) << c.expression;
        }
    }

    // Folded conditions turn into a BOOLEAN node of 0 or 1. An OR is kept as soon as one side
    // needs the run, even if the other side is already true. in_range does not swap its bounds, so
    // 5 between 10 and 1 is false.
    for (const Case& c : {
             Case{"3 < 5", exprkind::BOOLEAN, 1},
             Case{"(1 < 2) and (2 < 1)", exprkind::BOOLEAN, 0},
             Case{"not (1 < 2)", exprkind::BOOLEAN, 0},
             Case{"1 = 1 or $y = 2", exprkind::OR, 0},
             Case{"in_range(3, 1, 5)", exprkind::BOOLEAN, 1},
             Case{"in_range(5, 10, 1)", exprkind::BOOLEAN, 0},
             Case{"in_range(3, 1, $y)", exprkind::IN_RANGE, 0},
         })
    {
        // The if has no body but still leaves its statement, whose first argument is the condition
        // under test.
        ScriptRun run(Init("declare $y\nif (" + std::string(c.expression) + ")\nend if\n"));
        ASSERT_EQ(run.error, "") << c.expression;
        const ScriptStmtNode* s = run.b.Body(callbacktype::INIT);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->args[0]->kind, c.kind) << c.expression;
        if (c.kind == exprkind::BOOLEAN)
        {
            EXPECT_EQ(s->args[0]->value, c.value) << c.expression;
        }
    }
}

TEST(ScriptFolding, ExpressionsNestAtMostToTheCapAndADeeperOneIsAnError)
{
    // Built from a variable because constants would fold away and leave no depth. Three terms give
    // "$y + $y + $y".
    const auto chain = [](int32_t terms)
    {
        std::string text = "$y";
        for (int32_t i = 1; i < terms; ++i)
            text += " + $y";
        return text;
    };
    // n terms make a left-leaning tree of n levels.
    Compiled fits(chain(ScriptProgram::MAX_EXPRESSION_DEPTH));
    EXPECT_EQ(fits.run.error, "");
    // A single $y counts as one level, so 64 terms lie exactly on the cap.
    EXPECT_EQ(fits.value->depth, ScriptProgram::MAX_EXPRESSION_DEPTH);

    // One term more is the smallest expression over the cap.
    Compiled deep(chain(ScriptProgram::MAX_EXPRESSION_DEPTH + 1));
    EXPECT_EQ(deep.run.error, "ERROR (line 6): expression nested too deeply (more than 64 levels)");
    // The rejected expression is replaced by a constant, so the assignment still has a valid value
    // node.
    EXPECT_EQ(deep.value->kind, exprkind::CONSTANT);
    // The nodes of the abandoned expression must not stay behind in the register.
    EXPECT_TRUE(deep.run.b.program.nodeRegister.empty());

    // Strings and conditions count the same way.
    std::string text = "\"a\"";
    // 80 additions to the first term make 81, well over the 64 levels. The condition further down
    // is built to the same length.
    for (int32_t i = 0; i < 80; ++i)
        text += " & \"a\"";
    ScriptRun strings(Init("message(" + text + ")\n"));
    EXPECT_NE(strings.error.find("nested too deeply"), std::string::npos);
    std::string condition = "$y = 0";
    for (int32_t i = 0; i < 80; ++i)
        condition += " or $y = " + std::to_string(i);
    ScriptRun conditions(Init("declare $y\nif (" + condition + ")\nend if\n"));
    EXPECT_NE(conditions.error.find("nested too deeply"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Names.

TEST(ScriptNames, UserNamesIgnoreCaseWhileBuiltInNamesAreExact)
{
    // $CC differs from $cc only in case and is no built-in name, so the assignment reaches the
    // declared variable. $cc_num is allowed for the same reason: only the exact spelling $CC_NUM
    // is reserved.
    ScriptRun run(Init("declare $cc\ndeclare $cc_num := 4\n$CC := 5\n"));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.Value("$cc"), 5) << "$cc and $CC are one variable";
    EXPECT_EQ(run.Value("$CC_num"), 4) << "$cc_num is not the built-in $CC_NUM";

    // Statement messages carry the scanner's line: the statement's line
    // break has been read.
    EXPECT_EQ(ScriptRun(Init("declare $CC_NUM\n")).error, "ERROR (line 3): built-in variable \"$CC_NUM\" cannot be declared");
    EXPECT_EQ(ScriptRun(Init("declare $MARK_1\n")).error, "ERROR (line 3): built-in variable \"$MARK_1\" cannot be declared");
    // The message quotes the name as the second declaration spells it, although the clash is found
    // without regard to case.
    EXPECT_EQ(ScriptRun(Init("declare $x\ndeclare $X\n")).error, "ERROR (line 4): variable \"$X\" has been declared already");
    EXPECT_EQ(ScriptRun(Init("$nope := 1\n")).error, "ERROR (line 3): variable \"$nope\" was not declared");
}

// ---------------------------------------------------------------------------
// Context rules: each text compiles with exactly this last error.

struct ContextCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string text;
    // True compiles the text as an instrument script, false as a multi script. The two allow
    // different callbacks, variables and calls.
    bool instrument;
    // Empty when the text has to compile.
    std::string error;
};

class ScriptContext : public testing::TestWithParam<ContextCase>
{
};

TEST_P(ScriptContext, ReportsTheRuleThatIsBroken)
{
    const ContextCase& c = GetParam();
    ScriptRun run(c.text, c.instrument);
    // The whole message is compared, line number included, so a change of wording or of the moment
    // it is reported fails the row.
    EXPECT_EQ(run.error, c.error);
    // Holds for accepted and rejected texts alike: a compile that stops with an error must not
    // leave nodes or scanned text behind.
    EXPECT_TRUE(run.b.program.nodeRegister.empty());
    EXPECT_EQ(run.b.engine.scanner.PendingTextCount(), 0u);
}

const std::string NOTE_HEAD = "on init\ndeclare $x\ndeclare const $c := 1\ndeclare polyphonic $p\nend on\non note\n";

INSTANTIATE_TEST_SUITE_P(
    Compiler, ScriptContext,
    testing::Values(
        ContextCase{"ControllerVariableInNote", "on note\nmessage($CC_NUM)\nend on\n", true,
                    "ERROR (line 2): variable \"$CC_NUM\" may only be used in a controller callback!"},
        ContextCase{"ControllerArrayInInit", Init("message(%CC[1])\n"), true,
                    "ERROR (line 2): variable \"%CC\" may not be used in an init callback!"},
        ContextCase{"MidiVariableInNote", "on note\nmessage($MIDI_BYTE_1)\nend on\n", true,
                    "ERROR (line 2): variable \"$MIDI_BYTE_1\" may only be used in a midi_in callback!"},
        ContextCase{"EventNoteInMidiIn", "on midi_in\nmessage($EVENT_NOTE)\nend on\n", false, ""},
        ContextCase{"EventNoteInController", "on controller\nmessage($EVENT_NOTE)\nend on\n", true,
                    "ERROR (line 2): variable \"$EVENT_NOTE\" may only be used in a note or release callback!"},
        ContextCase{"SlotTypeInInstrument", Init("message(%SLOT_TYPE[0])\n"), true,
                    "ERROR (line 2): variable \"%SLOT_TYPE\" may only be used in a multi script!"},
        ContextCase{"NumGroupsInMulti", Init("message($NUM_GROUPS)\n"), false,
                    "ERROR (line 2): variable \"$NUM_GROUPS\" may only be used in an instrument script!"},
        ContextCase{"RpnValueInNrpn", "on nrpn\nmessage($RPN_VALUE)\nend on\n", true, ""},
        ContextCase{"NoteCallbackInMulti", "on note\nend on\n", false,
                    "ERROR (line 1): callback typpe not allowed in this context"},
        ContextCase{"MidiInInInstrument", "on midi_in\nend on\n", true,
                    "ERROR (line 1): callback type not allowed in this context"},
        ContextCase{"SecondInit", "on init\nend on\non init\nend on\n", true,
                    "ERROR (line 3): callback already defined"},
        ContextCase{"UiControlOnInteger", Init("declare $x\n", "on ui_control($x)\nend on\n"), true,
                    "ERROR (line 4): variable \"$x\" is no UI control"},
        ContextCase{"UiControlOnLabel", Init("declare ui_label $x(1, 1)\n", "on ui_control($x)\nend on\n"), true,
                    "ERROR (line 4): variable \"$x\" is no UI control"},
        ContextCase{"WaitInInit", Init("wait(1000)\n"), true, "ERROR (line 3): wait is not allowed in an init callback!"},
        ContextCase{"ExitInInit", Init("exit\n"), true, "ERROR (line 3): exit is not allowed in an init callback!"},
        ContextCase{"ExitInRelease", "on release\nexit\nend on\n", true, ""},
        ContextCase{"ResetEngineInMultiInit", Init("_reset_engine(0)\n"), false,
                    "ERROR (line 3): _reset_engine() is not allowed in this callback type!"},
        ContextCase{"ResetEngineInMultiMidiIn", "on midi_in\n_reset_engine(0)\nend on\n", false, ""},
        ContextCase{"ResetEngineInInstrument", "on note\n_reset_engine(0)\nend on\n", true,
                    "ERROR (line 3): _reset_engine() is only allowed in a multi script!"},
        ContextCase{"IgnoreMidiInNote", "on note\nignore_midi\nend on\n", true,
                    "ERROR (line 3): ignore_midi is not allowed in this callback type!"},
        ContextCase{"ChangeNoteInRelease", "on release\nchange_note($EVENT_ID, 1)\nend on\n", true,
                    "ERROR (line 3): change_note is only allowed in an on note callback!"},
        ContextCase{"AssignToConstant", NOTE_HEAD + "$c := 5\nend on\n", true,
                    "ERROR (line 8): constant variable \"$c\" cannot be assigned"},
        ContextCase{"PolyphonicInController", NOTE_HEAD + "end on\non controller\n$x := $p\nend on\n", true,
                    "ERROR (line 9): polyphonic variable not allowed in this callback!"},
        ContextCase{"PersistentPolyphonic",
                    Init("declare polyphonic $p\nmake_persistent($p)\n"), true,
                    "ERROR (line 4): polyphonic variable \"$p\" cannot be made persistent"},
        ContextCase{"PersistentOutsideInit", NOTE_HEAD + "make_persistent($x)\nend on\n", true,
                    "ERROR (line 8): make_persistent() is not allowed in this callback type!"},
        ContextCase{"PlayNoteInInit", Init("play_note(60, 100, 0, 0)\n"), true,
                    "ERROR (line 2): play_note is not allowed in this callback type!"},
        ContextCase{"SetMidiInInstrumentInit", Init("set_midi(0, 144, 60, 100)\n"), true,
                    "ERROR (line 3): set_midi() is only allowed in a multi script!"},
        ContextCase{"SetMidiInMultiInit", Init("set_midi(0, 144, 60, 100)\n"), false,
                    "ERROR (line 3): set_midi() is not allowed in this callback type!"},
        ContextCase{"ChangeVolInUiControl",
                    Init("declare ui_button $b\n", "on ui_control($b)\nchange_vol(1, 0, 0)\nend on\n"), true,
                    "ERROR (line 6): change_tune / change_volume / change_pan is not allowed in this callback type!"},
        ContextCase{"MoveControlOfAnInteger", Init("declare $x\nmove_control($x, 1, 1)\n"), true,
                    "ERROR (line 4): control \"$x\" was not declared or variable is no control"},
        ContextCase{"MenuItemOutsideInit", NOTE_HEAD + "add_menu_item($nothing, \"a\", 1)\nend on\n", true,
                    "ERROR (line 8): add_menu_item() may only be called inside an init callback!"},
        ContextCase{"CaseWithAVariableBound", NOTE_HEAD + "select ($x)\ncase $x\nexit\nend select\nend on\n", true,
                    "ERROR (line 10): case branch needs constant value(s)!"},
        ContextCase{"SearchOfKeyDown", NOTE_HEAD + "$x := search(%KEY_DOWN, 1)\nend on\n", true,
                    "ERROR (line 7): search() not allowed on this variable!"},
        ContextCase{"GroupsAffectedCountInInit", Init("declare $x\n$x := num_elements(%GROUPS_AFFECTED)\n"), true,
                    "ERROR (line 3): %GROUPS_AFFECTED may only be used within an on note / on release callback!"},
        ContextCase{"ArrayEqualWithATable",
                    Init("declare %a[2]\ndeclare ui_table %b[2](2, 2, 9)\nif (array_equal(%a, %b))\nend if\n"), true,
                    "ERROR (line 4): variable \"%b\" was not declared or is no array type"},
        ContextCase{"ArrayEqualWithAnUndeclared", Init("declare %a[2]\nif (array_equal(%a, %b))\nend if\n"), true,
                    "ERROR (line 3): variable \"%b\" was not declared or is no array type"},
        ContextCase{"DeclareOutsideInit", NOTE_HEAD + "declare $y\nend on\n", true,
                    "ERROR (line 8): variables may only be declared inside an init callback!"},
        ContextCase{"ArraySizeFromAVariable", Init("declare $n\ndeclare %a[$n]\n"), true,
                    "ERROR (line 4): constant value expected for array size!"}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

TEST(ScriptContext, TheSecondUiControlCallbackOfAControlIsTheBoundOne)
{
    ScriptRun run(Init("declare ui_knob $k(0, 9, 1)\n", "on ui_control($k)\nend on\non ui_control($k)\nend on\n"));
    ASSERT_EQ(run.error, "");
    // The init callback and both ui_control callbacks are kept; the second one is not refused the
    // way a second init is.
    ASSERT_EQ(run.b.CallbackCount(), 3);
    // The list is in source order, so two steps from the init callback lead to the second
    // ui_control callback. It has replaced the first as the knob's link.
    EXPECT_EQ(run.b.program.knobs[0].callback, run.b.program.callbacks->next->next);

    // A syntax error frees the callbacks: the control keeps no dangling link.
    run.b.Compile(Init("declare ui_knob $k(0, 9, 1)\n", "on ui_control($k)\n$x = 1\nend on\n"));
    // Still one knob, not two: a new compile on the same object replaces the earlier program, and
    // the declaration made before the error survives.
    ASSERT_EQ(run.b.program.knobs.size(), 1u);
    EXPECT_EQ(run.b.program.knobs[0].callback, nullptr);
}

TEST(ScriptContext, AWhileWithoutABodyDisappearsWithoutAMessage)
{
    // The body is only a blank line. The loop must be dropped together with its condition, whose
    // nodes would otherwise stay in the register. Kept, it would never end, since nothing in it
    // changes $i.
    ScriptRun run(Init("declare $i\nwhile ($i < 3)\n\nend while\n"));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.b.Body(callbacktype::INIT), nullptr);
    EXPECT_TRUE(run.b.program.nodeRegister.empty());
}

TEST(ScriptContext, MakePersistentMarksOnlyWhatMayBeSaved)
{
    // One integer, one array and one string, the three kinds accepted here. The flag is set while
    // compiling, so it can be checked on the variable itself.
    ScriptRun run(Init("declare $x\ndeclare %a[2]\ndeclare @s\nmake_persistent($x)\nmake_persistent(%a)\n"
                       "make_persistent(@s)\n"));
    ASSERT_EQ(run.error, "");
    for (const char* name : {"$x", "%a", "@s"})
        EXPECT_TRUE(run.b.program.GetVariable(run.b.program.ResolveName(name))->persistent) << name;
    // The calls take effect at compile time, so nothing of them is left to execute.
    EXPECT_EQ(run.b.Body(callbacktype::INIT), nullptr) << "no statement";
}

// ---------------------------------------------------------------------------
// Declarations.

TEST(ScriptDeclarations, ArraysFillRepeatTheLastInitializerAndKeepTheirLimits)
{
    // The four arrays cover a list that is too short, none at all, one that is too long, and one
    // of constant expressions. %a repeats its last value and becomes 1, 2, 2; %b is filled with 0;
    // %c drops the 3 with a warning; %d repeats the folded 5 * 2 and becomes -1, 10, 10.
    ScriptRun run(Init("declare %a[3] := (1, 2)\ndeclare %b[3]\ndeclare %c[2] := (1, 2, 3)\n"
                       "declare %d[3] := (-1, 5 * 2)\n"));
    EXPECT_EQ(run.error, "");
    // The warning names two lines: the prefix has the scanner's position, 5, and the text the line
    // of the declaration, 4.
    EXPECT_EQ(std::string(run.b.program.warningText.CStr()),
              "WARNING (line 5): SCRIPT WARNING: too many array initializers (will be ignored)! Line: 4, Program: 0");
    for (const auto& [name, cells] : std::initializer_list<std::pair<const char*, std::vector<int32_t>>>{
             {"%a", {1, 2, 2}}, {"%b", {0, 0, 0}}, {"%c", {1, 2}}, {"%d", {-1, 10, 10}}})
    {
        // The cast is valid because a name starting with % is an integer array here.
        const auto* array = static_cast<const ScriptIntArrayVariable*>(
            run.b.program.GetVariable(run.b.program.ResolveName(name)));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->cells, cells) << name;
    }

    ScriptRun large(Init("declare %a[600]\n"));
    EXPECT_EQ(large.error, "ERROR (line 3): array variables may not have more than 512 cells");
    // The size is cut to the limit and the array still exists, so later statements that use it
    // find a variable.
    EXPECT_EQ(static_cast<ScriptIntArrayVariable*>(large.b.program.variables[0].get())->cells.size(), 512u);
    ScriptRun empty(Init("declare !s[0]\n"));
    EXPECT_EQ(empty.error, "ERROR (line 3): array must have at least 1 cell");
    // The lower limit works the same way: a size of 0 is reported and raised to 1.
    EXPECT_EQ(static_cast<ScriptStringArrayVariable*>(empty.b.program.variables[0].get())->cells.size(), 1u);
}

TEST(ScriptDeclarations, ControlsKeepTheirLimitsAndStartAsDeclared)
{
    std::string knobs;
    for (int32_t i = 0; i < 37; ++i)
        knobs += "declare ui_knob $k" + std::to_string(i) + "(0, 100, 1)\n";
    ScriptRun many(Init(knobs));
    EXPECT_EQ(many.error, "ERROR (line 39): too many knob controls!");
    EXPECT_EQ(many.b.program.knobs.size(), 36u);

    // The table asks for 1 column, below the minimum of 2. The error is recorded, but the rest of
    // the script is still compiled and run, so the controls after it can be checked in the same
    // test.
    ScriptRun run(Init("declare ui_table %t[1](2, 2, 10)\ndeclare ui_menu $m\ndeclare ui_button $b\n"
                       "declare $n\n$n := num_elements(%t)\n"));
    EXPECT_EQ(run.error, "ERROR (line 3): UI table size must be >= 2 !!");
    ASSERT_EQ(run.b.program.tables.size(), 1u);
    EXPECT_EQ(run.b.program.tables[0].size, 2);
    // num_elements reports the corrected size, not the declared one.
    EXPECT_EQ(run.Value("$n"), 2);
    ASSERT_EQ(run.b.program.menus.size(), 1u);
    const ScriptUiMenu& menu = run.b.program.menus[0];
    // A menu without items holds one placeholder entry, and emptyAtNextAdd is set along with it.
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_STREQ(menu.items[0].first.CStr(), "<empty>");
    EXPECT_TRUE(menu.emptyAtNextAdd);
    // The button's name is the variable's name without the leading $.
    EXPECT_STREQ(run.b.program.buttons[0].name.CStr(), "b");
    // A button that has only been declared has -1 here, which differs from a position of 0.
    EXPECT_EQ(run.b.program.buttons[0].x, -1);
}
} // namespace
