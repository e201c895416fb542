/*
 * Checks how plug-in key codes become the library's key-down, character and key-up events, and how
 * text passes through the clipboard. The key tests hand the dispatcher a routing function that
 * logs each event and decides whether it counts as taken, which in turn decides whether a
 * character follows the key. The clipboard tests write text or raw blocks and read them back into
 * one string, so a failed read shows as an unchanged string.
 */
#include "kelt/src/Framework/Clipboard_Kelt.h"
#include "kelt/src/Framework/VstKeys_Kelt.h"

#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace vst = platform::vst;

struct Routed
{
    uint32_t id;
    uint32_t word; // key code or character
};

// Routes into a list; takes the ids in `takes`.
struct Router
{
    std::vector<Routed> seen;
    std::vector<uint32_t> takes;
    KeyRouter_Kelt Fn()
    {
        // The lambda keeps a pointer to this Router, so the Router must outlive the function it
        // hands out.
        return [this](uint32_t id, void* record) {
            // The id decides what the untyped record points to: a character event for CHARACTER, a
            // bare 32-bit key code for the rest. A new event id with another record type needs its
            // own branch here.
            uint32_t word = id == UIA_Event::CHARACTER ? static_cast<const UIA_CharacterEvent*>(record)->character
                                                       : *static_cast<const uint32_t*>(record);
            seen.push_back({id, word});
            return std::find(takes.begin(), takes.end(), id) != takes.end();
        };
    }
};

TEST(VstKeys, KeyDownGivesTheCodeThenTheCharacterWhenNobodyTookIt)
{
    // Letters give the upper-case code whatever the shift state, while the character follows
    // shift: 'a' with shift routes 0x41 | SHIFT, then 'A'. COMMAND adds nothing to the code.
    // RETURN and ENTER share code 13, but only RETURN also sends a character. The character -23 is
    // read as the byte 256 - 23 = 0xE9.
    const struct
    {
        vst::VstKeyCode key;
        uint32_t code;
        int32_t character; // -1: none
    } cases[] = {
        {{'a', 0, 0}, 0x41, 'a'},
        {{'a', 0, vst::MODIFIER_SHIFT}, 0x41 | UIA_Modifier::SHIFT, 'A'},
        {{'7', 0, vst::MODIFIER_CONTROL}, '7' | UIA_Modifier::CTRL, '7'},
        {{'x', 0, vst::MODIFIER_ALTERNATE | vst::MODIFIER_COMMAND}, 'X' | UIA_Modifier::ALT, 'x'},
        {{0, vst::VKEY_RETURN, 0}, 13, 0x0D},
        {{0, vst::VKEY_ENTER, 0}, 13, -1},
        {{0, vst::VKEY_SPACE, 0}, 19, 0x20},
        {{0, vst::VKEY_ESCAPE, 0}, 1, -1},
        {{0, vst::VKEY_BACK, 0}, 5, -1},
        {{0, vst::VKEY_PAGEDOWN, 0}, 25, -1},
        {{0, vst::VKEY_NEXT, 0}, 25, -1},
        {{0, vst::VKEY_LEFT, vst::MODIFIER_SHIFT}, 131 | UIA_Modifier::SHIFT, -1},
        {{0, vst::VKEY_DIVIDE, 0}, 154, -1},
        {{0, vst::VKEY_SEPARATOR, 0}, 159, -1},
        // Characters above 127 are bytes and stay as they are.
        {{0xE9, 0, vst::MODIFIER_SHIFT}, 0xE9 | UIA_Modifier::SHIFT, 0xE9},
        {{-23, 0, 0}, 0xE9, 0xE9},
    };
    for (const auto& c : cases)
    {
        // With `takes` empty the router refuses everything, so the dispatcher returns false and
        // goes on to the character.
        Router router;
        EXPECT_FALSE(DispatchVstKeyDown_Kelt(c.key, router.Fn()));
        std::vector<Routed> expected{{UIA_Event::KEY_DOWN, c.code}};
        if (c.character >= 0)
            expected.push_back({UIA_Event::CHARACTER, static_cast<uint32_t>(c.character)});
        // The sizes must match before the loop indexes both lists, so this check is fatal.
        ASSERT_EQ(router.seen.size(), expected.size()) << c.key.character << '/' << int(c.key.virt);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(router.seen[i].id, expected[i].id);
            EXPECT_EQ(router.seen[i].word, expected[i].word) << c.key.character << '/' << int(c.key.virt);
        }
    }
}

TEST(VstKeys, NumberedKeyRangesMapInOrder)
{
    // The sum is an int, hence the cast back to a byte. Numpad key 3 must give 144 + 3 = 147, and
    // the last function key below gives 161 + 11 = 172.
    for (uint8_t i = 0; i < 10; ++i)
        EXPECT_EQ(TranslateVstKeyCode({0, static_cast<uint8_t>(vst::VKEY_NUMPAD0 + i), 0}), 144u + i);
    for (uint8_t i = 0; i < 12; ++i)
        EXPECT_EQ(TranslateVstKeyCode({0, static_cast<uint8_t>(vst::VKEY_F1 + i), 0}), 161u + i);
}

TEST(VstKeys, KeysWithoutAFrameworkCodeSendNothing)
{
    for (uint8_t virt : {vst::VKEY_SHIFT, vst::VKEY_CONTROL, vst::VKEY_ALT, vst::VKEY_CLEAR, vst::VKEY_HELP,
                         vst::VKEY_NUMLOCK, vst::VKEY_EQUALS, uint8_t{200}})
    {
        // Key down and key up share one router, so an empty list shows that neither sent anything.
        Router router;
        EXPECT_FALSE(DispatchVstKeyDown_Kelt({0, virt, vst::MODIFIER_SHIFT}, router.Fn()));
        EXPECT_FALSE(DispatchVstKeyUp_Kelt({0, virt, vst::MODIFIER_SHIFT}, router.Fn()));
        EXPECT_TRUE(router.seen.empty()) << int(virt);
    }
    Router router;
    EXPECT_FALSE(DispatchVstKeyDown_Kelt({0, 0, 0}, router.Fn()));
    EXPECT_TRUE(router.seen.empty());
}

TEST(VstKeys, TakenKeyDownSendsNoCharacterAndKeyUpSendsTheCode)
{
    Router router;
    router.takes = {UIA_Event::KEY_DOWN, UIA_Event::KEY_UP};
    EXPECT_TRUE(DispatchVstKeyDown_Kelt({'q', 0, 0}, router.Fn()));
    EXPECT_TRUE(DispatchVstKeyUp_Kelt({'q', 0, 0}, router.Fn()));
    // Two events rather than three: taking the key down suppressed the character 'q'. The key up
    // then carries the upper-case code, as a key down does.
    ASSERT_EQ(router.seen.size(), 2u);
    EXPECT_EQ(router.seen[1].id, UIA_Event::KEY_UP);
    EXPECT_EQ(router.seen[1].word, uint32_t{'Q'});
}

TEST(Clipboard, TextTravelsWithCarriageReturnsDropped)
{
    Clipboard_Clear();
    // A known value makes it visible that a failed read leaves the output string alone.
    std::string out = "kept";
    EXPECT_FALSE(Clipboard_HasText());
    EXPECT_FALSE(Clipboard_GetText(out));
    EXPECT_EQ(out, "kept");

    Clipboard_SetText("one\r\ntwo");
    EXPECT_TRUE(Clipboard_HasText());
    ASSERT_TRUE(Clipboard_GetText(out));
    EXPECT_EQ(out, "one\ntwo");

    // Empty text is still text: the read succeeds and overwrites the earlier string, unlike the
    // block of zero bytes further down.
    Clipboard_SetText("");
    ASSERT_TRUE(Clipboard_GetText(out));
    EXPECT_EQ(out, "");

    // Bytes after the first NUL, and a block without NUL, end at the block.
    const char raw[] = {'a', 'b', 0, 'c'};
    Clipboard_SetData(CLIPBOARD_TEXT_FORMAT, raw, 4);
    ASSERT_TRUE(Clipboard_GetText(out));
    EXPECT_EQ(out, "ab");
    // The size of 2 leaves out the literal's terminator, so the reader has to stop at the block's
    // size.
    Clipboard_SetData(CLIPBOARD_TEXT_FORMAT, "xy", 2);
    ASSERT_TRUE(Clipboard_GetText(out));
    EXPECT_EQ(out, "xy");
    // An empty block leaves the text unchanged.
    Clipboard_SetData(CLIPBOARD_TEXT_FORMAT, nullptr, 0);
    EXPECT_FALSE(Clipboard_GetText(out));
    EXPECT_EQ(out, "xy");
    // The clipboard is shared by the whole program, so it is emptied for whatever runs next.
    Clipboard_Clear();
}

} // namespace
