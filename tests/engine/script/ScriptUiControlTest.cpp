// The run time of script UI controls: declarations' sizes and ranges,
// menu items, label texts, positions, and assignments, inc and dec of
// control values with their limits, messages and change flags.

#include "ScriptRunTest.h"

#include <gtest/gtest.h>

#include <string>

using scripttest::Init;
using scripttest::ScriptRun;
using scripttest::Statements;

namespace
{
// The formats are compared as whole strings with what the run reports, so every character counts,
// down to "Program: 0". The single %d is filled by UiRun::Expected with the line in the complete
// script text, not the line within the callback.
constexpr const char* KNOB_MAX =
    "SCRIPT WARNING: invalid knob value (clipped to max value)! Line: %d, Program: 0";
constexpr const char* KNOB_MIN =
    "SCRIPT WARNING: invalid knob value (clipped to min value)! Line: %d, Program: 0";
constexpr const char* EDIT_MAX =
    "SCRIPT WARNING: invalid value_edit value (clipped to max value)! Line: %d, Program: 0";
constexpr const char* TABLE_MIN =
    "SCRIPT WARNING: invalid table value (clipped to min value)! Line: %d, Program: 0";
constexpr const char* TABLE_MAX =
    "SCRIPT WARNING: invalid table value (clipped to max value)! Line: %d, Program: 0";
// Unlike the clipping messages above, this one and the menu one go with an unchanged control: the
// refused value is not replaced by the nearest allowed one.
constexpr const char* TABLE_INDEX =
    "SCRIPT WARNING: array index out of bounds (assignment has no effect)! Line: %d, Program: 0";
constexpr const char* MENU_VALUE =
    "SCRIPT WARNING: invalid menu value (assignment has no effect)! Line: %d, Program: 0";

// A script whose init callback holds the declarations and whose note
// callback holds the statements, each on its own line.
struct UiRun : ScriptRun
{
    UiRun(const std::string& declarations, const std::string& statements)
        : ScriptRun(Init(declarations, "on note\n" + statements + "end on\n"), true, Statements::LIBRARY),
          noteLine(4 + static_cast<int32_t>(std::count(declarations.begin(), declarations.end(), '\n')))
    {
    }
    // The message a statement's warning gives: line is the statement's line
    // within the note callback's body, 0 the first.
    std::string Expected(const char* format, int32_t line) const
    {
        // A null format stands for a run without a warning, which matches the empty string that
        // Message() gives then.
        if (format == nullptr)
            return "";
        char text[256];
        // For KnobIncAtItsMaximum noteLine is 5 and the inc is statement 1, so the text must say
        // "Line: 6".
        std::snprintf(text, sizeof text, format, noteLine + line);
        return text;
    }
    int32_t noteLine; // the text's line of the first statement of the note callback
};

// One row of the assignment test: a script with a single control, the statements run on it, and
// the value and message they must leave behind.
struct AssignCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* declarations;
    const char* statements; // one per line; the last one's warning is checked
    int32_t lastLine;       // of the statement whose message remains
    const char* message;    // format of the message left, null: none
    int32_t expected;       // the control's value (a table: element 1)
};

// A table with a negative range runs both ways, -50 to 50, while a positive one starts at zero, 0
// to 10. Index 4 of a four-element table is one past the last, so the earlier 3 in element 1 must
// survive. The button row with two decs goes 1, 0, 0: were the second dec to store -1 under the
// rule that any non-zero value counts as one, the button would jump back to 1.
const AssignCase ASSIGN_CASES[] = {
    {"KnobAboveItsMaximum", "declare ui_knob $c(0, 100, 1)\n", "$c := 150\n", 0, KNOB_MAX, 100},
    {"KnobBelowItsMinimum", "declare ui_knob $c(0, 100, 1)\n", "$c := -3\n", 0, KNOB_MIN, 0},
    {"KnobWithReversedBoundsTakesTheValuesBetween", "declare ui_knob $c(100, 0, 1)\n", "$c := 50\n", 0,
     nullptr, 50},
    {"KnobIncAtItsMaximum", "declare ui_knob $c(0, 9, 1)\n", "$c := 9\ninc($c)\n", 1, KNOB_MAX, 9},
    {"ValueEditAboveItsMaximum", "declare ui_value_edit $c(0, 9, 1)\n", "$c := 12\n", 0, EDIT_MAX, 9},
    {"NegativeTableRangeBelow", "declare ui_table %c[4](2, 2, -50)\n", "%c[1] := -80\n", 0, TABLE_MIN, -50},
    {"NegativeTableRangeAbove", "declare ui_table %c[4](2, 2, -50)\n", "%c[1] := 80\n", 0, TABLE_MAX, 50},
    {"PositiveTableRangeBelowZero", "declare ui_table %c[4](2, 2, 10)\n", "%c[1] := -1\n", 0, TABLE_MIN, 0},
    {"TableIndexAtItsSizeChangesNothing", "declare ui_table %c[4](2, 2, 10)\n", "%c[1] := 3\n%c[4] := 5\n", 1,
     TABLE_INDEX, 3},
    {"ButtonHoldsOneForAnyNonZeroValue", "declare ui_button $c\n", "$c := 5\n", 0, nullptr, 1},
    {"ButtonDecTwiceFromOneGivesZero", "declare ui_button $c\n", "$c := 1\ndec($c)\ndec($c)\n", 2, nullptr,
     0},
};

// Adds nothing to the base class; it exists to give the parameterised test its name and its
// parameter type.
class ScriptControlAssignment : public testing::TestWithParam<AssignCase>
{
};

TEST_P(ScriptControlAssignment, KeepsTheValueWithinItsLimitsAndReportsTheStatementsLine)
{
    const AssignCase& c = GetParam();
    UiRun run(c.declarations, c.statements);
    ASSERT_EQ(run.error, "");
    // Cleared after the script was compiled and its init callback ran, so a set flag at the end
    // can only come from the note callback.
    run.b.program.uiValuesChanged = false;
    run.Note();
    ScriptProgram& p = run.b.program;
    int32_t value = 0;
    // Each row declares exactly one control, so the first list that is not empty holds it. A row
    // of another control type needs its own branch here, otherwise at(0) throws on the empty
    // button list.
    if (!p.knobs.empty())
        value = p.knobs[0].value;
    else if (!p.valueEdits.empty())
        value = p.valueEdits[0].value;
    else if (!p.tables.empty())
        value = p.tables[0].cells[1];
    else
        value = p.buttons.at(0).value;
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(run.Message(), run.Expected(c.message, c.lastLine));
    EXPECT_TRUE(p.uiValuesChanged.load());
}

INSTANTIATE_TEST_SUITE_P(Controls, ScriptControlAssignment, testing::ValuesIn(ASSIGN_CASES),
                         [](const testing::TestParamInfo<AssignCase>& info)
                         { return std::string(info.param.name); });

TEST(ScriptMenu, ItemsReplaceThePlaceholderAndValuesSelectByItemValue)
{
    UiRun run("declare ui_menu $m\nadd_menu_item($m, \"zero\", 0)\nadd_menu_item($m, \"ten\", 10)\n"
              "add_menu_item($m, \"twenty\", 20)\n$m := 10\n",
              "inc($m)\n$m := 20\n");
    ASSERT_EQ(run.error, "");
    ScriptUiMenu& menu = run.b.program.menus.at(0);
    ASSERT_EQ(menu.items.size(), 3u) << "the placeholder went with the first item";
    EXPECT_STREQ(menu.items[0].first.CStr(), "zero");
    EXPECT_EQ(menu.items[2].second, 20);
    // The menu stores the position of the selected item, not the item's value: assigning 10 looks
    // up the item with that value and keeps its index, 1.
    EXPECT_EQ(menu.value, 1) << "the item of value 10";
    EXPECT_TRUE(run.b.program.uiLayoutChanged.load());

    run.b.program.uiValuesChanged = false;
    run.Note();
    EXPECT_EQ(menu.value, 2) << "inc found no item 11; := 20 selected the third";
    EXPECT_TRUE(run.b.program.uiValuesChanged.load());

    // inc from 10 alone: no item has 11, nothing changes.
    menu.value = 1;
    // A second script with the inc alone is needed because the assignment that follows it in the
    // first run hides whether the inc moved the selection.
    UiRun only(
        "declare ui_menu $m\nadd_menu_item($m, \"zero\", 0)\nadd_menu_item($m, \"ten\", 10)\n$m := 10\n",
        "inc($m)\n");
    only.Note();
    EXPECT_EQ(only.b.program.menus.at(0).value, 1);
    EXPECT_EQ(only.Message(), only.Expected(MENU_VALUE, 0));
}

TEST(ScriptMenu, ASelectedIndexOutsideTheItemsIsNeverUsed)
{
    // A saved line may restore an index beyond the items of an edited script.
    UiRun run("declare ui_menu $m\nadd_menu_item($m, \"a\", 0)\nadd_menu_item($m, \"b\", 1)\n",
              "inc($m)\n$m := 1\n");
    ASSERT_EQ(run.error, "");
    // With two items the valid indices are 0 and 1; 2 is the first one past the end and -1 the
    // first one before the start.
    for (const int32_t stored : {-1, 2, 1000000})
    {
        run.b.program.menus[0].value = stored;
        run.Note();
        // Even the plain assignment of 1, a value the second item has, must leave the stored index
        // alone, and neither statement may warn.
        EXPECT_EQ(run.b.program.menus[0].value, stored) << "nothing happens for a selected index outside";
        EXPECT_EQ(run.Message(), "");
    }
}

TEST(ScriptDeclarations, SizesAndPositionsOutOfRangeAreClampedWithACompileErrorReport)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"declare ui_table %t[4](2, 9, 10)\n",
         "table declaration: wrong height parameter (must be btw. 2 and 6)"},
        {"declare ui_table %t[4](1, 2, 10)\n",
         "table declaration: wrong width parameter (must be btw. 2 and 6)"},
        {"declare ui_label $l(0, 1)\n", "label declaration: wrong width parameter (must be btw. 1 and 6)"},
        {"declare ui_label $l(1, 7)\n", "label declaration: wrong height parameter (must be btw. 1 and 6)"},
        {"declare ui_knob $k(0, 9, 1)\nmove_control($k, 7, 1)\n",
         "move_control(): wrong x-position (must be btw. 1 and 6)"},
        {"declare ui_knob $k(0, 9, 1)\nmove_control($k, 1, 0)\n",
         "move_control(): wrong y-position (must be btw. 1 and 6)"},
    };
    // These scripts are meant to report an error, so the report is searched for the expected
    // wording instead of being compared as a whole; other text may surround it.
    for (const Case& c : cases)
    {
        ScriptRun run(Init(c.text), true, Statements::LIBRARY);
        EXPECT_NE(std::string(run.b.program.errorText.CStr()).find(c.error), std::string::npos)
            << c.text << "\n"
            << run.b.program.errorText.CStr();
    }

    ScriptRun table(Init("declare ui_table %t[4](2, 9, 10)\n"), true, Statements::LIBRARY);
    // The height of 9 is cut to the upper limit of 6, while the valid width of 2 beside it stays
    // as declared.
    EXPECT_EQ(table.b.program.tables.at(0).height, 6);
    EXPECT_EQ(table.b.program.tables.at(0).width, 2);

    // Script positions count from 1 and the stored ones from 0: column 7 is clamped to 6 and
    // stored as 5, row 0 is raised to 1 and stored as 0.
    ScriptRun moved(Init("declare ui_knob $k(0, 9, 1)\nmove_control($k, 7, 0)\n"), true, Statements::LIBRARY);
    EXPECT_EQ(moved.b.program.knobs.at(0).x, 5) << "the last column";
    EXPECT_EQ(moved.b.program.knobs.at(0).y, 0) << "the first row";
}

TEST(ScriptDeclarations, AKnobStartsAtItsMinimumAndAValueEditKeepsItsValue)
{
    // Both ranges leave out zero on purpose: with a minimum of 0, a control that starts at its
    // minimum could not be told from one that was never set.
    ScriptRun run(Init("declare ui_knob $k(20, 90, 10)\ndeclare ui_value_edit $v(5, 9, 1)\n"), true,
                  Statements::LIBRARY);
    ASSERT_EQ(run.error, "");
    const ScriptUiKnob& knob = run.b.program.knobs.at(0);
    EXPECT_EQ(knob.value, 20);
    EXPECT_EQ(knob.minimum, 20);
    EXPECT_EQ(knob.maximum, 90);
    EXPECT_EQ(knob.displayRatio, 10);
    EXPECT_EQ(run.b.program.valueEdits.at(0).value, 0) << "not moved into its range";
}

TEST(ScriptLabel, TextLinesJoinOnlyOnLabelsOfTwoRowsOrMore)
{
    struct Case
    {
        int32_t height;
        const char* expected;
    };
    // With one row the second line replaces the first; with three rows the two are kept with a
    // newline between them. The second text is built with the & operator, so joined strings are
    // covered as well.
    for (const Case c : {Case{1, "second"}, Case{3, "first\nsecond"}})
    {
        UiRun run("declare ui_label $l(2, " + std::to_string(c.height) + ")\n",
                  "add_text_line($l, \"first\")\nadd_text_line($l, \"sec\" & \"ond\")\n");
        ASSERT_EQ(run.error, "");
        run.b.program.uiValuesChanged = false;
        run.Note();
        EXPECT_STREQ(run.b.program.labels.at(0).text, c.expected) << c.height;
        EXPECT_TRUE(run.b.program.uiValuesChanged.load());
    }

    // set_text drops what was added before, even on a label with room for several rows.
    UiRun set("declare ui_label $l(2, 3)\n", "add_text_line($l, \"first\")\nset_text($l, \"only\")\n");
    set.Note();
    EXPECT_STREQ(set.b.program.labels.at(0).text, "only");
}

TEST(ScriptLabel, ALongTextIsCutAtTheLabelsCapacity)
{
    // Each line holds a long text; many lines run past the label's buffer.
    std::string statements;
    // Forty lines of 60 characters and the 39 newlines between them come to 2439 characters. The
    // test only means something while TEXT_CHARS is below that, so raise the count if the capacity
    // grows.
    for (int i = 0; i < 40; ++i)
        statements += "add_text_line($l, \"" + std::string(60, 'x') + "\")\n";
    UiRun run("declare ui_label $l(6, 6)\n", statements);
    ASSERT_EQ(run.error, "");
    run.Note();
    // The length must equal the capacity exactly: the text is filled to the last character, and
    // the terminating zero comes on top of TEXT_CHARS.
    EXPECT_EQ(std::strlen(run.b.program.labels.at(0).text), ScriptUiLabel::TEXT_CHARS);
}
} // namespace
