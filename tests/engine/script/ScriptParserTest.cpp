// The grammar through whole compiles: messages of syntax errors, the
// accepted language and the shape of the tree it builds, the stack limits,
// conditional code and the clean-up after errors. Run under AddressSanitizer
// and LeakSanitizer, every compile here also checks that each node is freed
// exactly once and no text is left behind.

#include "engine/script/ScriptParser.h"

#include "ScriptTestEngine.h"

#include <gtest/gtest.h>

#include <string>

using scripttest::BoundProgram;

namespace
{
// Appends the text to itself the given number of times with nothing in between, so a caller that
// wants lines must end the text with its own line feed. Zero or a negative count gives an empty
// string.
std::string Repeat(const std::string& line, int32_t times)
{
    std::string out;
    for (int32_t i = 0; i < times; ++i)
        out += line;
    return out;
}

// A text inside a note callback.
std::string InNote(const std::string& body)
{
    return "on note\n" + body + "end on\n";
}

// The variables the accepted texts name, declared in an init callback
// ahead of the note callback.
const std::string DECLARATIONS =
    "on init\ndeclare $r\ndeclare $a\ndeclare $b\ndeclare $c\ndeclare $x\ndeclare $y\ndeclare $id\n"
    "declare $v\ndeclare $w\ndeclare %a[4]\ndeclare %b[4]\ndeclare @s\ndeclare !s[2]\ndeclare !t[2]\n"
    "declare ui_menu $m\ndeclare ui_label $l(1, 1)\ndeclare ui_knob $k(0, 9, 1)\n"
    "declare ui_table %t[4](2, 2, 9)\nend on\n";

// A text inside a note callback, after the declarations.
std::string Declared(const std::string& body)
{
    return DECLARATIONS + InNote(body);
}

// One rejected script. The error is compared as a whole, line number included, so a change of
// wording or of the point where the parser gives up fails the case.
struct SyntaxCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string text;
    std::string error; // the whole error text
};

// Holds no state of its own: each test builds its own BoundProgram, so a case cannot inherit
// conditions, nodes or scanner text from the one before.
class SyntaxErrors : public testing::TestWithParam<SyntaxCase>
{
};

TEST_P(SyntaxErrors, ReportTheirMessageAndLeaveNoCallback)
{
    BoundProgram b;
    const SyntaxCase& c = GetParam();
    EXPECT_EQ(b.Compile(c.text), c.error);
    // Callbacks that were complete before the error must go as well, so a script with a syntax
    // error never leaves a half-built program.
    EXPECT_EQ(b.program.callbacks, nullptr);
    // The scanner counts the texts it has handed out and that are not yet released. Zero after a
    // failed compile means that names and literals the parser was still holding were freed too.
    EXPECT_EQ(b.engine.scanner.PendingTextCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, SyntaxErrors,
    testing::Values(
        // Callbacks and the top level.
        SyntaxCase{"CallbackClosedOnItsHeadLine", "on note end on\n",
                   "ERROR (line 1): statement(s) expected"},
        SyntaxCase{"LastEndOnWithoutLineFeed", "on init\n$x := 1\nend on",
                   "ERROR (line 3): newline expected"},
        SyntaxCase{"EndAloneOnTheLastLine", "on init\n$x := 1\nend\n", "ERROR (line 4): 'end on' expected"},
        SyntaxCase{"WordAfterEndOn", "on init\n$x := 1\nend on x\n", "ERROR (line 3): newline expected"},
        SyntaxCase{"AssignmentAtTheTopLevel", "$x := 1\n", "ERROR (line 1): parse error"},
        SyntaxCase{"StrayWordAtTheTopLevel", "\nhello\non init\nend on\n", "ERROR (line 2): parse error"},
        SyntaxCase{"UiControlOnAString", "on ui_control(@s)\nend on\n", "ERROR (line 1): parse error"},
        SyntaxCase{"ArrayParameterWithoutAlias", "function f(%a)\nend function\n",
                   "ERROR (line 1): 'alias' required for array arguments"},
        SyntaxCase{"StringParameterWithoutAlias", "function f($a, @s)\nend function\n",
                   "ERROR (line 1): 'alias' required for string arguments"},
        // Statements that no statement can start.
        SyntaxCase{"WordAtTheStartOfALine", InNote("$x := 1\nfoo\n"), "ERROR (line 3): 'end on' expected"},
        SyntaxCase{"NumberAloneOnALine", InNote("$x := 1\n5\n"), "ERROR (line 3): 'end on' expected"},
        SyntaxCase{"WordInsideAnIf", InNote("if ($x = 1)\nfoo\nend if\n"),
                   "ERROR (line 3): 'else' or 'end if' expected"},
        SyntaxCase{"WordInsideAWhile", InNote("while ($x = 1)\nfoo\nend while\n"),
                   "ERROR (line 3): 'end while' expected"},
        SyntaxCase{"IfWithoutACondition", InNote("if ()\nend if\n"),
                   "ERROR (line 2): boolean expression expected"},
        SyntaxCase{"NotWithoutACondition", InNote("if (not)\nend if\n"),
                   "ERROR (line 2): boolean expression expected"},
        SyntaxCase{"WaitWithoutATime", InNote("wait()\n"), "ERROR (line 2): expression expected"},
        SyntaxCase{"IfEndFollowedByLineFeed", InNote("if ($x = 1)\n$y := 2\nend\n"),
                   "ERROR (line 5): 'end if' expected"},
        // Assignments and declarations.
        SyntaxCase{"EqualsForAssignment", InNote("$x = 1\n"), "ERROR (line 2): ':=' expected"},
        SyntaxCase{"ElementWithoutClosingBracket", InNote("%a[1 := 2\n"), "ERROR (line 2): ']' expected"},
        SyntaxCase{"StringElementWithoutBracket", InNote("!s := \"x\"\n"), "ERROR (line 2): '[' expected"},
        SyntaxCase{"DeclareANumber", "on init\ndeclare 5\nend on\n", "ERROR (line 2): variable expected"},
        SyntaxCase{"DeclareConstWithoutValue", "on init\ndeclare const $c\nend on\n",
                   "ERROR (line 3): variable expected"},
        SyntaxCase{"DeclareWithEquals", "on init\ndeclare $x = 5\nend on\n",
                   "ERROR (line 2): newline expected"},
        SyntaxCase{"InitializerListWithoutParenthesis", "on init\ndeclare %a[3] := (1, 2\nend on\n",
                   "ERROR (line 3): ')' expected"},
        // Built-in statements.
        SyntaxCase{"PlayNoteWithThreeArguments", InNote("play_note(60, 100, 0)\n"),
                   "ERROR (line 2): ',' expected - play_note() needs 4 arguments"},
        SyntaxCase{"PlayNoteWithoutClosingParenthesis", InNote("play_note(60, 100, 0, 0\n"),
                   "ERROR (line 3): ')' expected - play_note() needs 4 arguments"},
        SyntaxCase{"ChangeVolWithoutParenthesis", InNote("change_vol 5\n"), "ERROR (line 2): '(' expected"},
        SyntaxCase{"ChangePanAlone", InNote("change_pan\n"), "ERROR (line 3): '(' expected"},
        SyntaxCase{"ChangeTuneWithoutParenthesis", InNote("change_tune 5\n"),
                   "ERROR (line 2): statement(s) expected"},
        SyntaxCase{"ChangeTuneOneArgumentClosed", InNote("change_tune($EVENT_ID)\n"),
                   "ERROR (line 2): ',' expected"},
        SyntaxCase{"ChangeTuneTwoArguments", InNote("change_tune($EVENT_ID, 5)\n"),
                   "ERROR (line 2): expression expected"},
        SyntaxCase{"ChangeNoteUnclosed", InNote("change_note($EVENT_ID, 60\n"),
                   "ERROR (line 3): ')' expected"},
        SyntaxCase{"NoteOffUnclosed", InNote("note_off($EVENT_ID\n"), "ERROR (line 3): expression expected"},
        SyntaxCase{"IncOfANumber", InNote("inc(5)\n"), "ERROR (line 2): variable expected"},
        SyntaxCase{"IncOfAnArrayWithoutIndex", InNote("inc(%a)\n"), "ERROR (line 2): '[' expected"},
        SyntaxCase{"IncOfADollarNameWithIndex", InNote("inc($a[1])\n"), "ERROR (line 2): ')' expected"},
        SyntaxCase{"SortOfAnIntegerVariable", InNote("sort($x, 0)\n"),
                   "ERROR (line 2): statement(s) expected"},
        SyntaxCase{"SelectWithoutCase", InNote("select ($x)\nend select\n"),
                   "ERROR (line 3): statement(s) expected"},
        SyntaxCase{"UseCodeIfWithoutEnd", "on init\nUSE_CODE_IF(A)\n$x := 1\nend on\n",
                   "ERROR (line 4): statement(s) expected"},
        // The last error of a compile stays: a factory error before the
        // syntax error is replaced.
        SyntaxCase{"SyntaxErrorAfterAFactoryError", InNote("call f()\n$x = 1\n"),
                   "ERROR (line 3): ':=' expected"}),
    [](const testing::TestParamInfo<SyntaxCase>& info) { return std::string(info.param.name); });

// One script the grammar must take, with the number of callbacks it must leave. Texts made with
// Declared count the init callback of the declarations too, hence 2 for a single note body.
struct AcceptedCase
{
    const char* name;
    std::string text;
    int32_t callbacks;
    bool clean = true; // false: statements break context rules, which the compiler reports
};

// Empty like SyntaxErrors; it exists so that the accepted texts form a suite with their own
// parameter type.
class AcceptedTexts : public testing::TestWithParam<AcceptedCase>
{
};

TEST_P(AcceptedTexts, CompileWithoutASyntaxError)
{
    BoundProgram b;
    const AcceptedCase& c = GetParam();
    const std::string error = b.Compile(c.text);
    // With clean false the error text is not compared, yet a syntax error still fails the test: it
    // would leave no callbacks, and the count below would be 0.
    if (c.clean)
    {
        EXPECT_EQ(error, "");
    }
    // Errors other than syntax errors keep the callbacks, so this count holds for the cases that
    // are not clean as well.
    EXPECT_EQ(b.CallbackCount(), c.callbacks);
    EXPECT_EQ(b.engine.scanner.PendingTextCount(), 0u);
}

// The long texts only have to parse. What the statements build is checked by the GrammarTree
// tests, so a new statement needs a line here for its syntax and a test there for its nodes.
INSTANTIATE_TEST_SUITE_P(
    Grammar, AcceptedTexts,
    testing::Values(
        AcceptedCase{"OnlyLineFeeds", "\n\n\n", 0},
        AcceptedCase{"CallbackWithABlankBody", "on note\nend on\n", 1},
        AcceptedCase{"EveryCallbackKind",
                     DECLARATIONS + "on note\nend on\non release\nend on\non controller\nend on\n"
                                    "on midi_in\nend on\non rpn\nend on\non nrpn\nend on\non ui_control($k)\n"
                                    "end on\non ui_control(%t)\nend on\n",
                     8, false},
        AcceptedCase{"CommentsContinuationsAndBlankLines",
                     "{ header\n comment }\non init { trailing }\n  declare $x\n  $x := 1 + ...\n   2\n\n\nend on\n",
                     1},
        AcceptedCase{"DeclarationsOfEveryKind",
                     "on init\ndeclare $a\ndeclare $b := -1\ndeclare @s\ndeclare %c[4]\n"
                     "declare %d[3] := (1, 2, 3)\ndeclare !e[2]\ndeclare const $f := 5\n"
                     "declare polyphonic $g\ndeclare polyphonic $h := 2\ndeclare ui_button $i\n"
                     "declare ui_menu $j\ndeclare ui_knob $k(0, 100, 1)\ndeclare ui_value_edit $l(0, 9, 1)\n"
                     "declare ui_label $m(1, 1)\ndeclare ui_table %n[8](2, 2, 100)\nend on\n",
                     1},
        AcceptedCase{
            "ControlStatements",
            Declared("if ($x = 1)\n$y := 1\nelse\n$y := 2\nend if\nwhile ($y < 3)\ninc($y)\nend while\n"
                     "select ($x)\ncase 1\n$y := 1\ncase 2 to 4\n$y := 2\nend select\n"),
            2},
        AcceptedCase{
            "BuiltInStatements",
            Declared("ignore_event($EVENT_ID)\nplay_note(60, 100, 0, -1)\n$id := play_note(60, 100, 0, 0)\n"
                   "change_tune($EVENT_ID, 100, 1)\nchange_vol($EVENT_ID, -6000, 0)\n"
                   "change_pan($EVENT_ID, 0, 0)\nchange_note($EVENT_ID, 61)\nchange_velo($EVENT_ID, 1)\n"
                   "fade_in($EVENT_ID, 1000)\nfade_out($EVENT_ID, 1000, 1)\nset_event_par($EVENT_ID, 0, 1)\n"
                   "set_event_mark($EVENT_ID, $MARK_1)\nset_kill_priority($EVENT_ID, 1)\n"
                   "note_off($EVENT_ID)\nnote_off_no_cb($EVENT_ID)\nsort(%a, 0)\nwait(1000)\nexit\n"
                   "message(\"a\" & 1 & @s)\nallow_group(0)\ndisallow_group($ALL_GROUPS)\n"
                   "dont_use_machine_mode($EVENT_ID)\n_will_never_terminate($EVENT_ID)\n"
                   "_reset_rls_trig_counter(60)\nset_controller(1, 64)\nset_rpn(0, 2)\nset_nrpn(1, 2)\n"
                   "ignore_controller\nignore_midi\n_delay_event_for_loading_slots($EVENT_ID)\n"
                   "set_midi(0, 144, 60, 100)\n_set_engine_par(15, 500000, 0, -1, -1)\n"
                   "_set_engine_par_m(15, 1, 0, -1, -1)\n$v := _get_engine_par(15, 0, -1, -1)\n"
                   "$w := _get_engine_par_m(15, 0, -1, -1)\n_load_ir_sample(\"x.wav\", 0, 0)\n"
                   "_load_ir_sample_m(\"x.wav\", 0, 0, 0)\n_load_patch(_get_folder(1) & \"p\", 0)\n"
                   "_unload_slot(1)\n_reset_engine(0)\nadd_menu_item($m, \"one\", 1)\n"
                   "add_text_line($l, group_name(0))\nset_text($l, \"t\")\nmove_control($k, 1, 2)\n"
                   "move_control(%t, 1, 2)\nmake_persistent($x)\nmake_persistent(%a)\n"
                   "make_persistent(@s)\n_read_persistent_var($x)\n!s[1] := @s & \"x\"\n"
                   "%a[search(%a, 1)] := num_elements(%a) + find_group(\"g\")\n"
                   "$x := random(1, 6) + abs(-1) + by_marks($MARK_2) + event_status($EVENT_ID)\n"
                   "$x := lsb(200) + msb(16383) + sh_left(1, 2) + sh_right(8, 1) mod 3\n"
                   "$x := change_time_with_pitch($EVENT_ID, 100) .and. .not. 0ffh .or. 1\n"
                   "$x := _num_slices(0) + _slice_start(0, 1) + _slice_length(0, 1)\n"
                   "$x := _slice_idx_loop_start(0, 0) + _slice_idx_loop_end(0, 0)"
                   " + _slice_loop_count(0, 0)\n"
                   "if (in_range($x, 1, 5) and array_equal(%a, %b) or not ($x # 3))\nend if\n"),
            2, false},
        AcceptedCase{"GroupedNotAndOr", Declared("if (not $a = 1 and $b = 2 or $c # 3)\nend if\n"), 2}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// Unlike a syntax error, the message about functions does not stop the compile: the error text is
// set and the callbacks stay.
TEST(Grammar, FunctionsAndCallsReportThatTheyAreDisabled)
{
    BoundProgram b;
    // A definition is parsed for its syntax and dropped; the rest compiles.
    EXPECT_EQ(b.Compile("function f($a, alias %b, alias @c, alias !d)\n$a := 1\nend function\n"
                        "function g()\nend function\non init\nend on\n"),
              "ERROR (line 4): functions are disabled at the moment!");
    // Only the init callback counts; neither function definition adds one.
    EXPECT_EQ(b.CallbackCount(), 1);
    EXPECT_EQ(b.Compile(Declared("call f(1, %a, @s, !t)\n")),
              "ERROR (line 23): functions are disabled at the moment!");
    EXPECT_EQ(b.CallbackCount(), 2);
    EXPECT_EQ(b.Body(callbacktype::NOTE), nullptr) << "the call yields no statement";
}

// ---------------------------------------------------------------------------
// The tree the grammar builds.

// The right side of the single assignment of a note callback.
const ScriptExprNode* AssignedValue(BoundProgram& b, const std::string& expression)
{
    // A failed compile is reported here without ending the helper, since GoogleTest's ASSERT
    // macros cannot be used in a function that returns a value. The tree belongs to the program in
    // b, so callers look at it before they compile with the same b again.
    EXPECT_EQ(b.Compile(Declared("$r := " + expression + "\n")), "") << expression;
    const ScriptStmtNode* s = b.Body(callbacktype::NOTE);
    // Skips whatever stands ahead of the assignment. If there is none, the result is null, which
    // Shape prints as "_".
    while (s != nullptr && s->kind != stmtkind::ASSIGN)
        s = s->next;
    return s != nullptr ? s->args[0] : nullptr;
}

// The tree of an expression in prefix form: kinds, and constants as values.
std::string Shape(const ScriptExprNode* e)
{
    // Keeps the comparison going when a node is missing: the mismatch then shows as "_" in the
    // failure message instead of ending the run with a crash.
    if (e == nullptr)
        return "_";
    // A folded constant prints as its result, so "-1" in a shape proves that the minus was applied
    // while the tree was built; unfolded it would read "k17(1)".
    if (e->kind == exprkind::CONSTANT)
        return std::to_string(e->value);
    // Name and index are left out, so %a[1 + 1] is just "v". A shape therefore shows the grouping,
    // not which variable sits where.
    if (e->kind == exprkind::VARIABLE)
        return "v";
    // The number is the raw value of the exprkind constant, so renumbering those constants breaks
    // the expected strings although the grammar is unchanged.
    std::string out = "k";
    out.append(std::to_string(e->kind)).append(1, '(').append(Shape(e->operands[0]));
    // The first operand is printed even when null, the other two only when set. A unary node thus
    // has one entry, as in "k17(v)", and a binary one two, as in "k11(1,6)" for random(1, 6).
    for (const ScriptExprNode* operand : {e->operands[1], e->operands[2]})
        if (operand != nullptr)
            out.append(1, ',').append(Shape(operand));
    out.append(1, ')');
    return out;
}

// The nesting of the printed shape is the grouping: "$a - $b - $c" must give k7(k7(v,v),v), where
// the first subtraction is the inner node. Grouping to the right would give k7(v,k7(v,v)) and
// change the script's results.
TEST(GrammarTree, OperatorsGroupByPrecedenceAndToTheLeft)
{
    struct Case
    {
        const char* expression;
        const char* shape;
    };
    BoundProgram b;
    // The first row ties 6 to + and 8 to *, with * inside because it binds tighter. The row with
    // mod and / has both at one level, so the one written first, mod, is the inner node.
    for (const Case& c :
         {Case{"$a + $b * $c", "k6(v,k8(v,v))"}, Case{"$a - $b - $c", "k7(k7(v,v),v)"},
          Case{"-$a * $b", "k8(k17(v),v)"}, Case{".not. $a .and. $b", "k16(k18(v),v)"},
          Case{"$a .or. $b .and. $c", "k15(v,k16(v,v))"}, Case{"($a + $b) * $c", "k8(k6(v,v),v)"},
          Case{"$a mod $b / $c", "k9(k10(v,v),v)"}, Case{"- - $a", "k17(k17(v))"},
          Case{"random(1, 6)", "k11(1,6)"}, Case{"%a[1 + 1]", "v"}})
        EXPECT_EQ(Shape(AssignedValue(b, c.expression)), c.shape) << c.expression;
}

TEST(GrammarTree, NotBindsTighterThanAndWhichBindsTighterThanOr)
{
    BoundProgram b;
    // Has to compile without an error, as the statement's nodes are read directly afterwards.
    ASSERT_EQ(b.Compile(Declared("if (not $a = 1 and $b = 2 or $c # 3)\nend if\n")), "");
    const ScriptStmtNode* ifStatement = b.Body(callbacktype::NOTE);
    ASSERT_NE(ifStatement, nullptr);
    ASSERT_EQ(ifStatement->kind, stmtkind::IF);
    // Read from the inside: each comparison is built first (30 for =, 31 for #), "not" (35) takes
    // only $a = 1, "and" (36) joins that with $b = 2, and "or" (37) is the root. If "not" reached
    // further, k35 would enclose k36.
    EXPECT_EQ(Shape(ifStatement->args[0]), "k37(k36(k35(k30(v,1)),k30(v,2)),k31(v,3))");
}

// The & operator binds more loosely than +, so $b + 1 becomes one number inside the text. Joins
// group to the left: ("n=" & ($b + 1)) & @s, which is why the outer node has the variable on its
// right and another join on its left.
TEST(GrammarTree, AStringJoinTakesAWholeIntegerExpression)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile(Declared("message(\"n=\" & $b + 1 & @s)\n")), "");
    const ScriptStmtNode* message = b.Body(callbacktype::NOTE);
    ASSERT_EQ(message->kind, stmtkind::MESSAGE);
    const ScriptStringNode* outer = message->text;
    ASSERT_EQ(outer->kind, stringkind::CONCAT);
    EXPECT_EQ(outer->right->kind, stringkind::VARIABLE);
    const ScriptStringNode* inner = outer->left;
    ASSERT_EQ(inner->kind, stringkind::CONCAT);
    EXPECT_EQ(inner->left->kind, stringkind::LITERAL);
    EXPECT_STREQ(inner->left->text, "n=");
    // An integer within a text is wrapped in a NUMBER node, whose operand holds the ordinary
    // expression tree.
    ASSERT_EQ(inner->right->kind, stringkind::NUMBER);
    EXPECT_EQ(Shape(inner->right->operand), "k6(v,1)");
}

// A literal over the limit is cut without an error: of 400 characters the first 320 remain and the
// compile still returns an empty error text.
TEST(GrammarTree, ALiteralKeepsItsFirst320Characters)
{
    BoundProgram b;
    const std::string long400(400, 'x');
    ASSERT_EQ(b.Compile(InNote("message(\"" + long400 + "\")\n")), "");
    const ScriptStringNode* text = b.Body(callbacktype::NOTE)->text;
    EXPECT_EQ(std::string(text->text), long400.substr(0, 320));
}

// The same call builds the same kind of node in both places. As a statement it stands in the
// callback's list; as a value it hangs below a RESULT expression, so code that walks or frees
// expressions has to follow the statement pointer too.
TEST(GrammarTree, PlayNoteStandsAsAStatementAndAsAValue)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile(Declared("play_note(60, 100, 0, -1)\n$id := play_note(61, 90, 0, 0)\n")), "");
    const ScriptStmtNode* statement = b.Body(callbacktype::NOTE);
    ASSERT_EQ(statement->kind, stmtkind::PLAY_NOTE);
    EXPECT_EQ(Shape(statement->args[0]), "60");
    EXPECT_EQ(Shape(statement->args[3]), "-1") << "folded";
    const ScriptStmtNode* assignment = statement->next;
    ASSERT_EQ(assignment->kind, stmtkind::ASSIGN);
    ASSERT_EQ(assignment->args[0]->kind, exprkind::RESULT);
    // The nested play_note is reached only through the expression. It is not an entry of the
    // callback's list, where the assignment directly follows the first play_note.
    ASSERT_EQ(assignment->args[0]->statement->kind, stmtkind::PLAY_NOTE);
    EXPECT_EQ(Shape(assignment->args[0]->statement->args[0]), "61");
}

TEST(GrammarTree, CaseBranchesHoldTheirBoundsInOrder)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile(Declared("select ($x)\ncase 1 to 5\n$y := 1\ncase 5 to 2\ncase 3\nend select\n")), "");
    const ScriptStmtNode* select = b.Body(callbacktype::NOTE);
    ASSERT_EQ(select->kind, stmtkind::SELECT);
    // The branches are a list linked by next, in the order of the text, each with its own bounds.
    const ScriptStmtNode* first = select->body;
    ASSERT_EQ(first->kind, stmtkind::CASE);
    // In a CASE node flag holds the lower bound and high the upper one.
    EXPECT_EQ(first->flag, 1);
    EXPECT_EQ(first->high, 5);
    // Written as "case 5 to 2" but stored as 2 and 5: bounds in the wrong order are swapped when
    // the node is built.
    EXPECT_EQ(first->next->flag, 2);
    EXPECT_EQ(first->next->high, 5);
    // A case with a single value stores it as both bounds, so 3 becomes the range 3 to 3 and needs
    // no special treatment.
    EXPECT_EQ(first->next->next->flag, 3);
    EXPECT_EQ(first->next->next->high, 3);
}

TEST(GrammarTree, BuiltInVariablesResolveToTheirIndexes)
{
    BoundProgram b;
    // For a built-in variable, value holds its index among the built-in variables, not its
    // contents or the element asked for: %CC[1] gives 0 although the element is 1. Inserting a
    // built-in ahead of these two would move the numbers.
    EXPECT_EQ(AssignedValue(b, "%CC[1]")->value, 0);
    EXPECT_EQ(AssignedValue(b, "$PLAYED_VOICES_INST")->value, 34);
    EXPECT_EQ(b.Compile(Declared("$r := $cc_num\n")), "ERROR (line 22): variable \"$cc_num\" was not declared")
        << "built-in names are case-sensitive";
}

TEST(GrammarTree, NodesCarryTheLineOfTheScannerWhenBuilt)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile("on init\ndeclare $x\ndeclare $y\nend on\non note\n\n$x := 1\n$y := $x\nend on\n"), "");
    const ScriptStmtNode* first = b.Body(callbacktype::NOTE);
    // Looks for the first assignment instead of assuming that it heads the list, as the callback
    // begins with a blank line.
    while (first != nullptr && first->kind != stmtkind::ASSIGN)
        first = first->next;
    ASSERT_NE(first, nullptr);
    // Built when its line feed was read: the next line's number.
    EXPECT_EQ(first->line, 8);
    EXPECT_EQ(first->args[0]->line, 7) << "the constant was built before the line feed";
    EXPECT_EQ(first->next->line, 9);
}

// ---------------------------------------------------------------------------
// Stack limits: every statement of a block keeps a stack entry until its
// block ends, and the stacks hold at most 1000 entries.

TEST(GrammarLimits, ACallbackHoldsAt993OneLineStatements)
{
    // The two counts fix the exact border. With one entry for each statement, 993 of the 1000 are
    // taken and seven remain for the callback around them and the statement being read, so a
    // grammar change that needs one more entry shows up here.
    BoundProgram b;
    // A built-in variable is taken as a target when compiling.
    EXPECT_EQ(b.Compile(InNote(Repeat("$EVENT_ID := 1\n", 993))), "");
    EXPECT_EQ(b.CallbackCount(), 1);
    const std::string overflow = b.Compile(InNote(Repeat("$EVENT_ID := 1\n", 994)));
    // Searched for rather than compared whole, as the message also carries a line number.
    EXPECT_NE(overflow.find("parser stack overflow"), std::string::npos) << overflow;
    // An overflow ends the compile like a syntax error: even the callback being read is gone.
    EXPECT_EQ(b.CallbackCount(), 0);
}

TEST(GrammarLimits, ATextHoldsAt998BlankLines)
{
    BoundProgram b;
    EXPECT_EQ(b.Compile(Repeat("\n", 998)), "");
    EXPECT_EQ(b.Compile(Repeat("\n", 999)), "ERROR (line 1000): parser stack overflow");
}

TEST(GrammarLimits, DeepNestingIsRejectedWithoutCrashing)
{
    BoundProgram b;
    const std::string open = Repeat("(", 5000);
    // The parentheses are never closed, but that does not matter: the stack runs full long before
    // the parser could miss a ')'.
    EXPECT_NE(b.Compile(InNote("$x := " + open + "1\n")).find("parser stack overflow"), std::string::npos);
    // 600 open ifs are enough although the limit is 1000, because each open block holds more than
    // one entry.
    EXPECT_NE(b.Compile(InNote(Repeat("if (1 = 1)\n", 600))).find("parser stack overflow"),
              std::string::npos);
}

TEST(GrammarLimits, LongOperatorChainsAndListsBuildAndFree)
{
    // Left-associative chains keep the stack small; the tree stays within the
    // nesting cap, and building and freeing the parts it drops must not
    // recurse.
    BoundProgram b;
    const std::string tooDeep = "expression nested too deeply";
    // The 100,000 additions nest on the left, one level each, so it is the cap on the tree that
    // stops them and not the parser's stack.
    EXPECT_NE(b.Compile(Declared("$x := " + Repeat("$a + ", 100000) + "1\n")).find(tooDeep), std::string::npos);
    // A list of values is not nested, so 20,001 of them compile without an error even for an array
    // of two elements.
    EXPECT_EQ(b.Compile("on init\ndeclare %a[2] := (" + Repeat("1, ", 20000) + "1)\nend on\n"), "");
    // The same cap holds for joined texts: 50,001 literals would give a tree 50,000 joins deep.
    EXPECT_NE(b.Compile(InNote("message(" + Repeat("\"a\" & ", 50000) + "\"b\")\n")).find(tooDeep),
              std::string::npos);
    // Frees the last tree while the test still runs, so a recursion that exhausts the call stack
    // is pinned to this test.
    b.program.Clear();
}

// ---------------------------------------------------------------------------
// Conditional code.

TEST(ConditionalCode, KeepsOrDropsItsStatementsByTheProgramsConditions)
{
    struct Case
    {
        // Whether the program is given a list of conditions at all. This differs from an empty
        // list: without one, both directives keep their block.
        bool withList;
        // Whether X is in the list before the compile; it is set only in rows that have a list.
        bool xSet;
        const char* directive;
        bool kept;
    };
    for (const Case& c :
         {Case{true, true, "USE_CODE_IF", true}, Case{true, true, "USE_CODE_IF_NOT", false},
          Case{true, false, "USE_CODE_IF", false}, Case{true, false, "USE_CODE_IF_NOT", true},
          Case{false, false, "USE_CODE_IF", true}, Case{false, false, "USE_CODE_IF_NOT", true}})
    {
        // A new program for each row, as conditions outlive a compile and would otherwise carry
        // over to the next row.
        BoundProgram b(c.withList);
        if (c.xSet)
            b.conditions.emplace_back("X");
        // An rpn callback, which instrument and multi scripts both have.
        const std::string text = "on rpn\n" + std::string(c.directive) +
                                 "(X)\nexit\nif (1 = $ENGINE_UPTIME)\nexit\nend if\nEND_USE_CODE\nend on\n";
        ASSERT_EQ(b.Compile(text), "");
        int32_t statements = 0;
        for (const ScriptStmtNode* s = b.Body(callbacktype::RPN); s != nullptr; s = s->next)
            ++statements;
        // Only the outer list is counted: "exit" and the "if" make 2, while the "exit" inside the
        // "if" belongs to its body. The directives themselves leave no statement, so a dropped
        // block gives 0.
        EXPECT_EQ(statements, c.kept ? 2 : 0) << c.directive << " list " << c.withList << " set " << c.xSet;
    }
}

TEST(ConditionalCode, ConditionsAreSetAndResetInTextOrderAndKeptByTheProgram)
{
    BoundProgram b;
    ASSERT_EQ(
        b.Compile("on init\nSET_CONDITION(X)\nSET_CONDITION(X)\nRESET_CONDITION(Y)\n"
                  "SET_CONDITION(Y)\nRESET_CONDITION(Y)\ndeclare $a\nUSE_CODE_IF(X)\n$a := 1\nEND_USE_CODE\n"
                  "end on\n"),
        "");
    // X was set twice and is held once. Y was reset before it was ever set, which does nothing,
    // then set and reset again, so it is not in the list.
    ASSERT_EQ(b.conditions.size(), 1u);
    EXPECT_STREQ(b.conditions[0].CStr(), "X");
    EXPECT_NE(b.Body(callbacktype::INIT), nullptr) << "set earlier in the same text";

    // The list reaches the next compile; names compare case-sensitively.
    ASSERT_EQ(b.Compile(InNote(
                  "USE_CODE_IF_NOT(X)\nexit\nEND_USE_CODE\nUSE_CODE_IF(x)\nexit\nEND_USE_CODE\n")),
              "");
    // Both blocks are gone: the first because X is still set from the compile before, the second
    // because x is not X.
    EXPECT_EQ(b.Body(callbacktype::NOTE), nullptr);
}

// The directive is judged when the block ends, not when it begins. By then the SET_CONDITION
// inside has taken effect, so the "exit" stays although Z was not set when the block was opened.
TEST(ConditionalCode, ASetConditionInsideABlockDecidesAboutTheBlockItself)
{
    BoundProgram b;
    ASSERT_EQ(b.Compile(InNote("USE_CODE_IF(Z)\nSET_CONDITION(Z)\nexit\nEND_USE_CODE\n")), "");
    EXPECT_NE(b.Body(callbacktype::NOTE), nullptr);
}

TEST(ConditionalCode, ADroppedBlockLeavesTheRegisterBeforeALaterSyntaxError)
{
    // The dropped nodes are freed at once; the syntax error then frees the
    // registered rest. Under AddressSanitizer a node freed twice fails here.
    BoundProgram b;
    EXPECT_EQ(b.Compile("on init\nUSE_CODE_IF_NOT(X)\n$a := 1 + 2\nmessage(\"m\" & 5)\nEND_USE_CODE\nend on\n"
                        "on note\n$x = 1\nend on\n"),
              "ERROR (line 8): ':=' expected");
    // The init callback was complete before the error, yet it is dropped with the rest.
    EXPECT_EQ(b.CallbackCount(), 0);
}

// ---------------------------------------------------------------------------
// Clean-up.

TEST(GrammarCleanUp, ASyntaxErrorInTheThirdCallbackLeavesNoCallbacks)
{
    BoundProgram b;
    EXPECT_EQ(b.Compile("on init\n$a := 1\nend on\non note\n$b := 2\nend on\non release\n$c = 3\nend on\n"),
              "ERROR (line 8): ':=' expected");
    EXPECT_EQ(b.CallbackCount(), 0);
    // Running a callback that does not exist returns 0, so a program emptied by an error can still
    // be called.
    EXPECT_EQ(b.program.RunCallback(callbacktype::INIT, nullptr), 0);
    // The register lists nodes that are to be freed after an error. Entries left behind would
    // point to freed nodes and be freed again by a later clean-up.
    EXPECT_TRUE(b.program.nodeRegister.empty());
}

TEST(GrammarCleanUp, ErrorsMidStatementFreeLiteralsAndNamesOnTheStacks)
{
    BoundProgram b;
    // Each text stops the parser at a different point, with a literal or name read but not yet
    // owned by a finished node. One program takes them all, so each compile also has to start
    // clean after the failure before it.
    for (const char* text : {"on init\nmessage(\"a\" \"b\")\nend on\n", "on init\n$x := \"lit\"\nend on\n",
                             "on note\n_load_patch(\"p\" & @s, 1 2)\nend on\n", "\"lit\" $name %a @s !t\n",
                             "on init\ndeclare %a[\"x\"]\nend on\n"})
    {
        // Any message will do; the wording is the business of the SyntaxErrors cases, this test is
        // about what is left over.
        EXPECT_FALSE(b.Compile(text).empty()) << text;
        EXPECT_EQ(b.engine.scanner.PendingTextCount(), 0u) << text;
        EXPECT_TRUE(b.program.nodeRegister.empty()) << text;
    }
}

TEST(GrammarCleanUp, TheNextCompileStartsWithItsOwnTextAfterAnError)
{
    BoundProgram b;
    // The parse error comes at $x, before the open comment is reached, so part of the text is
    // still unread. If the scanner kept that rest, its "{" would swallow the next script.
    EXPECT_FALSE(b.Compile("$x := 1\n{ open comment").empty());
    EXPECT_EQ(b.Compile("on init\nend on\n"), "");
    EXPECT_EQ(b.CallbackCount(), 1);
    // Here the scanner itself meets the end of the text inside a literal. That state must not last
    // either, or the next script would be read as the literal's continuation.
    EXPECT_FALSE(b.Compile("on init\nmessage(\"open literal\nend on\n").empty());
    EXPECT_EQ(b.Compile("on note\nend on\n"), "");
    EXPECT_EQ(b.CallbackCount(), 1);
}
} // namespace
