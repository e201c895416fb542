/*
 * Checks how a key code with modifier bits turns into menu text: a tab, the modifier names joined
 * by plus signs, then the key's name. The names sit in a map shared by the whole process, which
 * Init fills and Exit empties, so a test that changes it has to put it back. Further tests cover
 * the bounded copy with its running room counter, and what start-up and shut-down do to the names
 * and the scan code maps.
 */
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Init.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_KeyNames.h"

#include "gp/src/Common/GP_Init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct TextCase
{
    uint32_t keyCode;
    bool answer;
    const char* text; // null: the destination untouched
};

class KeyCodeToText : public testing::TestWithParam<TextCase>
{
protected:
    // Exit comes before Init because registering a code that is present keeps its old name, so a
    // name left by another test has to be dropped first.
    void SetUp() override
    {
        UIA_KeyNames::Exit();
        UIA_KeyNames::Init();
    }
    void TearDown() override
    {
        UIA_KeyNames::Exit();
        UIA_KeyNames::Init();
    }
};

constexpr uint32_t CTRL = UIA_Modifier::CTRL;
constexpr uint32_t ALT = UIA_Modifier::ALT;
constexpr uint32_t SHIFT = UIA_Modifier::SHIFT;
} // namespace

TEST_P(KeyCodeToText, WritesTheMenuText)
{
    const TextCase& c = GetParam();
    char buffer[UIA_KEY_TEXT_ROOM + 8];
    std::memset(buffer, '#', sizeof buffer);
    // Ends the fill, so that EXPECT_STREQ stops inside the buffer even if the call writes no
    // terminator.
    buffer[sizeof buffer - 1] = '\0';
    EXPECT_EQ(UIA_KeyCodeToText(buffer, c.keyCode), c.answer) << std::hex << c.keyCode;
    // A null text marks calls that write nothing, such as CTRL without a key; CTRL | 14 also
    // fails, but leaves the part "\tCtrl+" behind.
    if (c.text == nullptr)
        EXPECT_EQ(buffer[0], '#') << "nothing written";
    else
        EXPECT_STREQ(buffer, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyCodeToText,
    testing::Values(TextCase{CTRL | SHIFT | 165, true, "\tCtrl+Shift+F5"},
                    TextCase{ALT | 65, true, "\tAlt+A"},
                    TextCase{CTRL | ALT | SHIFT | 172, true, "\tCtrl+Alt+Shift+F12"},
                    TextCase{50, true, "\t2"}, TextCase{146, true, "\tNum2"}, TextCase{156, true, "\tNum-"},
                    TextCase{155, true, "\tNum*"}, TextCase{1, true, "\tEsc"}, TextCase{12, true, "\t\\"},
                    TextCase{2, true, "\t~"}, TextCase{25, true, "\tPgDn"}, TextCase{132, true, "\tRight"},
                    TextCase{0x00800000 | 129, false, nullptr}, TextCase{0x00010000 | 65, false, nullptr},
                    TextCase{0x80000000u | 65, false, nullptr}, TextCase{CTRL, false, nullptr},
                    TextCase{CTRL | 14, false, "\tCtrl+"}, TextCase{9, false, "\t"},
                    TextCase{128, false, "\t"}, TextCase{158, false, "\t"}, TextCase{173, false, "\t"},
                    TextCase{0, true, nullptr}));

// Uses the parameterised fixture for its SetUp and TearDown but runs without a parameter, so
// GetParam must not be called here.
TEST_F(KeyCodeToText, NamesAreReadAtTheTimeOfTheCall)
{
    UIA_KeyNames::Register(1, "Escape");
    char buffer[UIA_KEY_TEXT_ROOM];
    UIA_KeyCodeToText(buffer, 1);
    EXPECT_STREQ(buffer, "\tEsc") << "a code that is present keeps its first name";
    UIA_KeyNames::Exit();
    EXPECT_STREQ(UIA_KeyNames::GetName(1), "");
    EXPECT_TRUE(UIA_KeyCodeToText(buffer, CTRL | 1));
    EXPECT_STREQ(buffer, "\t+") << "with an empty map the named parts come out empty";
    UIA_KeyNames::Register(1, "Escape");
    UIA_KeyCodeToText(buffer, 1);
    EXPECT_STREQ(buffer, "\tEscape");
}

TEST(UIA_CopyText, SharesOneRoomCounterAcrossCopies)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    int32_t room = 1;
    EXPECT_EQ(UIA_CopyText(buffer, "abc", room), buffer);
    EXPECT_EQ(buffer[0], '\0') << "a room of 1 holds only the terminator";

    // "ab" uses 2 of the 5, which leaves 3 for "cd" and the terminator.
    room = 5;
    char* end = UIA_CopyText(buffer, "ab", room);
    end = UIA_CopyText(end, "cdef", room);
    EXPECT_STREQ(buffer, "abcd") << "R - 1 characters in all";
    EXPECT_EQ(end, buffer + 4);
    room = 3;
    EXPECT_EQ(UIA_CopyText(buffer, "", room), buffer);
    EXPECT_EQ(room, 3) << "an empty source takes no room";
}

TEST(UIA_Startup, FillsTheKeyMapsAndNamesAndExitEmptiesTheNames)
{
    // Emptied first, so that the values found below come from UIA_Startup.
    UIA_KeyNames::Exit();
    UIA_ClearKeyMaps();
    ASSERT_TRUE(UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS));
    EXPECT_EQ(UIA_KeyFromScanCode(200), 152);
    EXPECT_STREQ(UIA_KeyNames::GetName(UIA_Modifier::CTRL), "Ctrl");
    Exit_UIA();
    EXPECT_STREQ(UIA_KeyNames::GetName(UIA_Modifier::CTRL), "");
    EXPECT_EQ(UIA_KeyFromScanCode(200), 152) << "the key maps stay";
    // Exit_UIA emptied the shared names; tests that run later in this process need them again.
    UIA_KeyNames::Init();
}
