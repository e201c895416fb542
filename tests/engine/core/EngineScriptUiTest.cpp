// The user interface's side of script controls through a real engine:
// counts and fields, the user's changes within each control's limits, the
// change flag, and the ui_control events that reach the script.

#include "EngineFixture.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <string>

using enginetest::EngineFixture;

namespace
{
// The numbers the engine takes as a control's kind. The fixture's script declares one control of
// each, so every kind has exactly one control, at index 0, and index 1 is already past the end.
constexpr int32_t BUTTON = 0, KNOB = 1, MENU = 2, VALUE_EDIT = 3, LABEL = 4, TABLE = 5;

class ScriptUi : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Program* program = MakeProgram(1);
        script = program->CreateScript(2);
        ASSERT_NE(script, nullptr);
        // $got starts at -1, which no test sets the knob to, so a read of -1 means the callback
        // has not run. Only the knob has a ui_control callback, and its range is written high end
        // first, 100 down to 0.
        script->ScriptCompile(
            "on init\ndeclare $got := -1\ndeclare ui_button $b\ndeclare ui_knob $k(100, 0, 5)\n"
            "declare ui_menu $m\nadd_menu_item($m, \"low\", 10)\nadd_menu_item($m, \"mid\", 20)\n"
            "add_menu_item($m, \"high\", 30)\ndeclare ui_value_edit $v(0, 9, 1)\n"
            "declare ui_label $l(3, 2)\nset_text($l, \"hello\")\n"
            "declare ui_table %t[8](4, 3, 50)\nend on\n"
            "on ui_control($k)\n$got := $k\nend on\n");
        ASSERT_STREQ(script->errorText.CStr(), "");
        // Runs only once the compile has left no error text. It fills the menu, sets the label's
        // text and leaves the change flag raised for the first take.
        script->RunCallback(callbacktype::INIT, nullptr);
    }
    // One return type carries both numbers and addresses of text, so the caller must know which
    // the field holds. For menu items and table entries, sub picks the element, counted from 0.
    intptr_t Value(int32_t kind, int32_t control, int32_t field, int32_t sub = 0) const
    {
        return engine->GetScriptUiValue(INDEX, 2, kind, control, field, sub);
    }
    // The address must not be 0, since a std::string cannot be built from a null pointer. Lookups
    // that should fail are therefore compared with 0 directly.
    static std::string TextAt(intptr_t address) { return reinterpret_cast<const char*>(address); }

    static constexpr int32_t INDEX = 128;
    ScriptProgram* script = nullptr;
};

TEST_F(ScriptUi, CountsAndFieldsOfEachKind)
{
    for (const int32_t kind : {BUTTON, KNOB, MENU, VALUE_EDIT, LABEL, TABLE})
        EXPECT_EQ(engine->GetScriptUiControlCount(INDEX, 2, kind), 1) << kind;
    EXPECT_EQ(engine->GetScriptUiControlCount(INDEX, 2, 6), 0);
    EXPECT_EQ(engine->GetScriptUiControlCount(INDEX, 3, KNOB), 0) << "an empty script slot";
    EXPECT_EQ(engine->GetScriptUiControlCount(INDEX + 1, 2, KNOB), 0) << "no such program";

    EXPECT_EQ(TextAt(Value(KNOB, 0, 0)), "k");
    EXPECT_EQ(Value(KNOB, 0, 1), 100) << "a knob starts at its first range end";
    EXPECT_EQ(Value(KNOB, 0, 9), 100);
    EXPECT_EQ(Value(KNOB, 0, 10), 0);
    EXPECT_EQ(Value(KNOB, 0, 11), 5);
    EXPECT_EQ(Value(MENU, 0, 6), 3);
    EXPECT_EQ(TextAt(Value(MENU, 0, 7, 2)), "high");
    EXPECT_EQ(Value(MENU, 0, 8, 1), 20);
    EXPECT_EQ(TextAt(Value(LABEL, 0, 1)), "hello");
    EXPECT_EQ(Value(LABEL, 0, 4), 3);
    EXPECT_EQ(Value(LABEL, 0, 5), 2);
    EXPECT_EQ(Value(TABLE, 0, 12), 8);
    EXPECT_EQ(Value(TABLE, 0, 13), 4);
    EXPECT_EQ(Value(TABLE, 0, 4), 3);
    EXPECT_EQ(Value(TABLE, 0, 5), 50);

    // Indexes the user interface may still hold after an edit of the script.
    EXPECT_EQ(Value(KNOB, 1, 0), 0) << "a control beyond the list";
    EXPECT_EQ(Value(MENU, 0, 7, 3), 0) << "an item beyond the list";
    EXPECT_EQ(Value(TABLE, 0, 1, 8), 0) << "an entry beyond the size";
    EXPECT_EQ(Value(BUTTON, 0, 9), 0) << "a field the kind does not have";
}

TEST_F(ScriptUi, TheUsersChangesStayWithinEachControlsLimits)
{
    // The value and entry are what is written; field and sub say what is read back, so a refused
    // write to one entry can be checked by reading another.
    struct Case
    {
        int32_t kind;
        int32_t value;
        int32_t entry;
        int32_t field;
        int32_t sub;
        intptr_t expected;
    };
    // The cases share one script and depend on their order. Menu values 3 and -1 are refused, so
    // the 2 chosen just before them stays, while the knob clamps 150 to 100 and -5 to 0. The table
    // keeps 999 in entry 7, and the write to entry 8 leaves it alone.
    const Case cases[] = {
        {KNOB, 150, 0, 1, 0, 100},    {KNOB, -5, 0, 1, 0, 0},     {BUTTON, 7, 0, 1, 0, 1},
        {VALUE_EDIT, 12, 0, 1, 0, 9}, {MENU, 2, 0, 1, 0, 2},      {MENU, 3, 0, 1, 0, 2},
        {MENU, -1, 0, 1, 0, 2},       {TABLE, 999, 7, 1, 7, 999}, {TABLE, 5, 8, 1, 7, 999},
    };
    for (const Case& c : cases)
    {
        engine->SetScriptUiControl(INDEX, 2, c.kind, 0, c.value, c.entry);
        EXPECT_EQ(Value(c.kind, 0, c.field, c.sub), c.expected) << c.kind << " " << c.value << " " << c.entry;
    }
    engine->SetScriptUiControl(INDEX, 2, KNOB, 4, 50, 0); // no such knob: nothing happens
    // Still the 0 that the -5 case left in the only knob.
    EXPECT_EQ(Value(KNOB, 0, 1), 0);
}

TEST_F(ScriptUi, TheChangeFlagIsTakenOnce)
{
    EXPECT_TRUE(engine->TakeScriptUiChanged(INDEX, 2)) << "init declared the controls";
    // Nothing has changed since the first take, which also lowered the flag.
    EXPECT_FALSE(engine->TakeScriptUiChanged(INDEX, 2));
    EXPECT_FALSE(engine->TakeScriptUiChanged(INDEX, 5)) << "no script";
}

TEST_F(ScriptUi, APostedEventRunsTheControlsCallbackInALaterBlock)
{
    const auto got = [this] { return script->ReadVariable(script->ResolveName("$got"), 0, 0); };
    engine->SetScriptUiControl(INDEX, 2, KNOB, 0, 42, 0);
    EXPECT_EQ(engine->PostUiControlEvent(INDEX, 2, KNOB, 0), 0);
    EXPECT_EQ(got(), -1) << "queued, not run";
    ASSERT_NE(script->knobs[0].callback, nullptr);
    Block(64);
    EXPECT_EQ(got(), 42);

    // Controls without a callback, labels and stale indexes queue nothing:
    // the one record the list holds would otherwise run the knob's callback.
    engine->SetScriptUiControl(INDEX, 2, KNOB, 0, 7, 0);
    // The knob now holds 7 while $got is still 42, so a callback run by mistake would show as 7.
    for (const int32_t kind : {BUTTON, MENU, LABEL, TABLE})
        engine->PostUiControlEvent(INDEX, 2, kind, 0);
    engine->PostUiControlEvent(INDEX, 2, KNOB, 1);
    Block(64);
    EXPECT_EQ(got(), 42);
}
} // namespace
