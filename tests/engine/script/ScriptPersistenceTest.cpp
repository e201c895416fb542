// Persistent values: the lines a script's persistent variables are saved
// as, restored by name after the init callback or, through
// _read_persistent_var, inside it.

#include "ScriptRunTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scripttest::Init;
using scripttest::ScriptRun;
using scripttest::Statements;

namespace
{
std::vector<std::string> Lines(const ScriptProgram& program)
{
    std::vector<String> lines{String("stale")};
    program.WritePersistentVariables(lines);
    std::vector<std::string> out;
    for (const String& line : lines)
        out.emplace_back(line.CStr());
    return out;
}

// A script declaring a persistent variable of every kind that is saved.
const std::string EVERY_KIND =
    Init("declare $i := -7\ndeclare %a[5] := (1, 2, 7, 7, 7)\ndeclare %same[3] := (4, 4, 4)\n"
         "declare @s\n@s := \"three word text\"\ndeclare ui_button $b\ndeclare ui_menu $m\n"
         "add_menu_item($m, \"x\", 0)\nadd_menu_item($m, \"y\", 5)\n$m := 5\n"
         "declare ui_knob $k(0, 100, 1)\n$k := 40\ndeclare ui_value_edit $v(0, 9, 1)\n"
         "declare ui_table %t[3](2, 2, 50)\n%t[0] := 1\n%t[2] := 3\ndeclare ui_label $l(1, 1)\n"
         "declare polyphonic $p\ndeclare $plain := 3\n"
         "make_persistent($i)\nmake_persistent(%a)\nmake_persistent(%same)\nmake_persistent(@s)\n"
         "make_persistent($b)\nmake_persistent($m)\nmake_persistent($k)\nmake_persistent($v)\n"
         "make_persistent(%t)\nmake_persistent($l)\n");

TEST(ScriptPersistence, EveryKindIsWrittenInDeclarationOrderAndReadBack)
{
    ScriptRun saved(EVERY_KIND, true, Statements::LIBRARY);
    ASSERT_EQ(saved.error, "");
    const std::vector<std::string> lines = Lines(saved.b.program);
    const std::vector<std::string> expected = {
        "$i -7", "%a 1 2 7", "%same 4", "@s three word text", "$b 0", "$m 1", "$k 40", "$v 0", "%t 1 0 3"};
    EXPECT_EQ(lines, expected) << "the array's tail of equal values once; labels and plain variables not";

    // A fresh copy of the script, its variables changed by init, gets them back.
    ScriptRun restored(EVERY_KIND, true, Statements::LIBRARY);
    for (const char* line : {"$i 0", "%a 0", "@s x", "$m 0", "$k 0", "%t 0 0 0"})
        restored.b.program.RestorePersistentValue(String(line));
    for (const std::string& line : lines)
        restored.b.program.RestorePersistentValue(String(line.c_str()));
    EXPECT_EQ(Lines(restored.b.program), expected);
    const int32_t elements[] = {1, 2, 7, 7, 7};
    for (int32_t e = 0; e < 5; ++e)
        EXPECT_EQ(restored.Value("%a", e), elements[e]) << e;
    EXPECT_EQ(restored.Text("@s"), "three word text");
}

TEST(ScriptPersistence, RestoringTakesWhatTheLineHoldsAndIgnoresWhatItCannotPlace)
{
    ScriptRun run(Init("declare $x := 5\ndeclare @s\n@s := \"keep\"\ndeclare %a[4] := (9, 9, 9, 9)\n"
                       "declare ui_menu $m\nadd_menu_item($m, \"only\", 0)\ndeclare polyphonic $p\n"),
                  true, Statements::LIBRARY);
    ASSERT_EQ(run.error, "");
    struct Case
    {
        const char* line;
        const char* name;
        int32_t element;
        int32_t value;
    };
    const Case cases[] = {
        {"$X 12", "$x", 0, 12}, // letter case aside
        {"$x", "$x", 0, 0},     // a name alone: no number is 0
        {"$x -2147483649", "$x", 0, INT32_MIN},
        {"%a 1 2 3 4 5 6", "%a", 3, 4},        // numbers beyond the array are dropped
        {"%a 8", "%a", 3, 8},                  // the last number fills the rest
        {"$m 7", "$m", 0, 0},                  // an index beyond the items is stored unchecked...
        {"$unknown 3", "$x", 0, INT32_MIN},    // ...an unknown name sets nothing
        {"$NUM_GROUPS 3", "$x", 0, INT32_MIN}, // nor does a built-in name
    };
    for (const Case& c : cases)
    {
        run.b.program.RestorePersistentValue(String(c.line));
        if (std::string(c.name) != "$m")
            EXPECT_EQ(run.Value(c.name, c.element), c.value) << c.line;
    }
    EXPECT_EQ(run.b.program.menus.at(0).value, 7);
    run.b.program.RestorePersistentValue(String("@s"));
    EXPECT_EQ(run.Text("@s"), "");

    run.b.program.RestorePersistentValue(String("$p 1"));
    EXPECT_NE(
        std::string(run.b.program.errorText.CStr()).find("polyphonic variable not allowed in this callback!"),
        std::string::npos);
}

TEST(ScriptPersistence, ASavedValueWinsOverInitAndReadPersistentVarAppliesItOnce)
{
    // Saved 9 replaces init's 5 after the callback.
    {
        scripttest::BoundProgram b;
        b.engine.useLibraryRuntime = true;
        ASSERT_EQ(b.Compile(Init("declare $x\n$x := 5\nmake_persistent($x)\n")), "");
        b.program.pendingPersistentValues = {String("$x 9")};
        b.program.RunCallback(callbacktype::INIT, nullptr);
        EXPECT_EQ(b.program.ReadVariable(b.program.ResolveName("$x"), 0, 0), 9);
        EXPECT_TRUE(b.program.pendingPersistentValues.empty());
    }
    // Read inside init twice: the line is used once, so the assignment after
    // the first read stands at the end.
    scripttest::BoundProgram b;
    b.engine.useLibraryRuntime = true;
    ASSERT_EQ(b.Compile(Init("declare $x\ndeclare $seen\nmake_persistent($x)\n_read_persistent_var($x)\n"
                             "$seen := $x\n$x := 1\n_read_persistent_var($x)\n")),
              "");
    b.program.pendingPersistentValues = {String("$X 3"), String("$x 9")};
    b.program.RunCallback(callbacktype::INIT, nullptr);
    EXPECT_EQ(b.program.ReadVariable(b.program.ResolveName("$seen"), 0, 0), 9)
        << "the exact name, not the first line in any case";
    EXPECT_EQ(b.program.ReadVariable(b.program.ResolveName("$x"), 0, 0), 3)
        << "the line left over ($X, letter case aside) applies after init";
}
} // namespace
