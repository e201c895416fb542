/*
 * Checks how a ScriptSource is written as an XML element and read back. Script() builds the object
 * and WriteScript puts it into a CapturingStream; the text is then compared directly, or parsed by
 * PresetReader, whose First() result ReadScriptXml applies to another ScriptSource. Some reader
 * tests skip the text and hand over a List of name and value pairs. Each test builds its own
 * objects, so none depends on another having run.
 */
#include "engine/patchxml/ScriptElement.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

using elementtest::List;
using elementtest::PresetReader;

namespace
{
// The defaults go in first, so the source text is set on top of them and the other fields have
// known values.
ScriptSource Script(const char* source)
{
    ScriptSource script;
    script.SetDefaults();
    script.sourceText = String(source);
    return script;
}

// Writing changes the object as well as the text: with a password set, sourceEditorOpen goes out
// as "no" and is 0 afterwards. The arguments 2 and 1 are the index and the indent level, so the
// element starts with two blanks.
TEST(ScriptElement, PasswordLockedScriptIsWrittenWithItsEditorClosed)
{
    ScriptSource script = Script("on init\nend on");
    script.password = String("secret");
    script.sourceEditorOpen = 1;
    script.description = String("A <demo>");
    loadertest::CapturingStream out;
    EXPECT_EQ(WriteScript(script, out, 2, 1), 1);
    EXPECT_EQ(out.text, "  <Script index=\"2\" version=\"0.50\">\n"
                        "    <V name=\"sourceText\" value=\"on init&#010;end on\"/>\n"
                        "    <V name=\"sourceEditorOpen\" value=\"no\"/>\n"
                        "    <V name=\"touchedButNotApplied\" value=\"no\"/>\n"
                        "    <V name=\"bypass\" value=\"no\"/>\n"
                        "    <V name=\"password\" value=\"secret\"/>\n"
                        "    <V name=\"description\" value=\"A &lt;demo>\"/>\n"
                        "  </Script>\n");
    EXPECT_EQ(script.sourceEditorOpen, 0);
    // The source line and the persistent lines are not counted as lines of
    // the line writer.
    EXPECT_EQ(out.lineCount, 7u);
}

// More than 3 MiB of source has to fit into one attribute on one line. Each CR LF pair becomes two
// character references, so no raw line break ends the line early, and reading must turn them back
// into the same bytes.
TEST(ScriptElement, MegabyteSourceWithLineBreaksStaysOnOneLineAndReadsBackByteForByte)
{
    std::string source;
    for (int i = 0; source.size() < 3 * 1024 * 1024; ++i)
        source += "  message(\"line " + std::to_string(i) + " & <more>\")\r\n";
    // The n is no hex digit, so the escape ends before it and gives the single byte E9 followed by
    // nd.
    source += "\xe9nd";
    ScriptSource script = Script(source.c_str());
    loadertest::CapturingStream out;
    WriteScript(script, out, 0, 0);
    // Drops the line of the opening tag, so the position of the first newline found from here is
    // the length of the source line.
    const std::string sourceLine = out.text.substr(out.text.find('\n') + 1);
    EXPECT_LT(sourceLine.find("&#013;&#010;"), sourceLine.find('\n'));
    EXPECT_GT(sourceLine.find('\n'), source.size()); // the whole source on the second line

    PresetReader read(out.text);
    ASSERT_EQ(read.result, XML_PARSE_ACCEPTED);
    // Starts with a different text, so a reader that left the source untouched would fail the
    // comparison.
    ScriptSource back = Script("old");
    ReadScriptXml(back, read.First());
    EXPECT_EQ(std::string(back.sourceText.CStr()), source);
}

TEST(ScriptElement, PersistentValuesSplitAtTheFirstBlankAndJoinBack)
{
    ScriptSource script = Script("on init\nend on");
    // The first blank parts name and value: "title a b c" gives persistent_var_title with the
    // value "a b c". Without a blank the whole text is the name and the value is empty.
    script.persistentValues = {String("title a b c"), String("count 12"), String("lonely")};
    loadertest::CapturingStream out;
    WriteScript(script, out, 1, 0);
    EXPECT_NE(out.text.find("  <V name=\"persistent_var_title\" value=\"a b c\"/>\n"), std::string::npos);
    EXPECT_NE(out.text.find("  <V name=\"persistent_var_lonely\" value=\"\"/>\n"), std::string::npos);

    PresetReader read(out.text);
    ASSERT_EQ(read.result, XML_PARSE_ACCEPTED);
    ScriptSource back = Script("");
    // Reading replaces the list instead of adding to it, so this entry must be gone. The flag
    // starts at 0 to show that the reader sets it.
    back.persistentValues = {String("stale 1")};
    back.rebuildPending = 0;
    ReadScriptXml(back, read.First());
    ASSERT_EQ(back.persistentValues.size(), 3u);
    EXPECT_STREQ(back.persistentValues[0].CStr(), "title a b c");
    EXPECT_STREQ(back.persistentValues[1].CStr(), "count 12");
    // Joining puts the blank in even before an empty value, so "lonely" comes back one character
    // longer.
    EXPECT_STREQ(back.persistentValues[2].CStr(), "lonely ");
    EXPECT_EQ(back.rebuildPending, 1);
    EXPECT_STREQ(back.sourceText.CStr(), "on init\nend on");
}

struct AccessCase
{
    const char* name;
    const char* before;
    const char* read; // null: no password entry
    // The accessFlag expected after reading; it is 1 before.
    uint8_t access;
};

void PrintTo(const AccessCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptAccessFlag : public testing::TestWithParam<AccessCase>
{
};

// The flag drops to 0 when the list brings a password that differs from the held one and has two
// characters or more: "ab" over an empty password clears it, "y" over "secret" does not. The
// password itself is replaced either way, and a list without the entry leaves it empty with the
// flag still 1.
TEST_P(ScriptAccessFlag, IsClearedOnlyByANewPasswordOfTwoCharacters)
{
    const AccessCase& c = GetParam();
    ScriptSource script = Script("x");
    script.password = String(c.before);
    script.accessFlag = 1;
    ValueList list = c.read != nullptr ? List({{"password", c.read}}) : List({{"bypass", "yes"}});
    ReadScriptXml(script, list);
    EXPECT_EQ(script.accessFlag, c.access);
    EXPECT_STREQ(script.password.CStr(), c.read != nullptr ? c.read : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptAccessFlag,
                         testing::Values(AccessCase{"SamePassword", "secret", "secret", 1},
                                         AccessCase{"OtherPassword", "secret", "other", 0},
                                         AccessCase{"FirstPassword", "", "ab", 0},
                                         AccessCase{"OneCharacter", "", "x", 1},
                                         AccessCase{"OneCharacterChanged", "secret", "y", 1},
                                         AccessCase{"NoPasswordEntry", "secret", nullptr, 1}),
                         [](const testing::TestParamInfo<AccessCase>& info) { return info.param.name; });

// Of the three entries, version and bypass count and colour does not, hence 2. The rebuild is
// requested although no source came, and the version text 0.50 is read as hexadecimal parts,
// giving 0x50.
TEST(ScriptElement, ElementWithoutSourceKeepsTheSourceAndCountsWhatItKnows)
{
    ScriptSource script = Script("kept");
    script.rebuildPending = 0;
    EXPECT_EQ(ReadScriptXml(script, List({{"version", "0.50"}, {"bypass", "yes"}, {"colour", "red"}})), 2);
    EXPECT_STREQ(script.sourceText.CStr(), "kept");
    EXPECT_EQ(script.bypass, 1);
    EXPECT_EQ(script.rebuildPending, 1);
    EXPECT_EQ(script.version, 0x50);
}
} // namespace
