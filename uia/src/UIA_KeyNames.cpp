/*
 * Turns a key code with modifier bits into menu text. UIA_KeyCodeToText writes the tab and
 * modifier names, KeyText builds the key's own part in a separate buffer, and UIA_CopyText does
 * the appending under a shared room counter. Names come from a static map that Init fills and Exit
 * empties, while digits, letters and function keys are computed from the code itself.
 */
#include "uia/src/UIA_KeyNames.h"

#include "uia/src/UIA_Events.h"

#include <cstdio>
#include <map>

namespace
{
std::map<uint32_t, const char*>& Names()
{
    static std::map<uint32_t, const char*> names;
    return names;
}

constexpr uint32_t KEY_MASK = 0xFFFF;
// Bits 16 to 27 and 31: anything but a key and the three modifiers.
constexpr uint32_t FOREIGN_BITS = 0x8FFF0000u;
constexpr int32_t KEY_TEXT_ROOM = 110;

// The text of keys 1 to 157 outside the computed ranges: a name of the map
// (by its code) or a fixed text; null for a key without a text.
struct Fixed
{
    uint32_t key;
    const char* text;
    bool named;  // text stands for the name of the key's own code
    bool keypad; // "Num" + text
};

// Codes 9, 14, 18 and 128 have names in the map but no row here, so KeyText answers false for
// them.
constexpr Fixed FIXED[] = {
    {1, nullptr, true, false},   {2, "~", false, false},      {3, "-", false, false},
    {4, "=", false, false},      {5, nullptr, true, false},   {6, nullptr, true, false},
    {7, "[", false, false},      {8, "]", false, false},      {10, ";", false, false},
    {11, "'", false, false},     {12, "\\", false, false},    {13, nullptr, true, false},
    {15, ",", false, false},     {16, ".", false, false},     {17, "/", false, false},
    {19, nullptr, true, false},  {20, nullptr, true, false},  {21, nullptr, true, false},
    {22, nullptr, true, false},  {23, nullptr, true, false},  {24, nullptr, true, false},
    {25, nullptr, true, false},  {129, nullptr, true, false}, {130, nullptr, true, false},
    {131, nullptr, true, false}, {132, nullptr, true, false}, {154, "/", false, true},
    {155, "*", false, true},     {156, "-", false, true},     {157, "+", false, true},
};

// Builds the key's text; false for a key without one.
bool KeyText(uint32_t key, char* out)
{
    int32_t room = KEY_TEXT_ROOM;
    char number[16];
    if (key >= 161 && key <= 172)
    {
        std::snprintf(number, sizeof number, "F%u", key - 160);
        UIA_CopyText(out, number, room);
        return true;
    }
    if (key >= 48 && key <= 57)
    {
        std::snprintf(number, sizeof number, "%u", key - 48);
        UIA_CopyText(out, number, room);
        return true;
    }
    // Letter codes equal the character codes of A to Z, so the code is printed as it is.
    if (key >= 65 && key <= 90)
    {
        std::snprintf(number, sizeof number, "%c", static_cast<char>(key));
        UIA_CopyText(out, number, room);
        return true;
    }
    if (key >= 144 && key <= 153)
    {
        // end and room carry over to the second copy, so keypad 7 (code 151) becomes "Num"
        // followed by "7".
        char* end = UIA_CopyText(out, UIA_KeyNames::GetName(UIA_Modifier::KEYPAD), room);
        std::snprintf(number, sizeof number, "%u", key - 144);
        UIA_CopyText(end, number, room);
        return true;
    }
    for (const Fixed& f : FIXED)
    {
        if (f.key != key)
            continue;
        char* end = out;
        if (f.keypad)
            end = UIA_CopyText(end, UIA_KeyNames::GetName(UIA_Modifier::KEYPAD), room);
        // A named row looks its text up by its own code at this moment, so an emptied map gives an
        // empty text and still true.
        UIA_CopyText(end, f.named ? UIA_KeyNames::GetName(key) : f.text, room);
        return true;
    }
    return false;
}
} // namespace

bool UIA_KeyNames::Init()
{
    static const std::pair<uint32_t, const char*> NAMES[] = {
        {1, "Esc"},
        {5, "BkSp"},
        {6, "Tab"},
        {9, "CapsLock"},
        {13, "Enter"},
        {14, "Shift"},
        {18, "Ctrl"},
        {19, "Space"},
        {20, "Ins"},
        {21, "Del"},
        {22, "Home"},
        {23, "End"},
        {24, "PgUp"},
        {25, "PgDn"},
        {128, "NumLock"},
        {129, "Up"},
        {130, "Down"},
        {131, "Left"},
        {132, "Right"},
        {UIA_Modifier::KEYPAD, "Num"},
        {UIA_Modifier::SHIFT, "Shift"},
        {UIA_Modifier::CTRL, "Ctrl"},
        {UIA_Modifier::ALT, "Alt"},
    };
    for (const auto& [code, name] : NAMES)
        Register(code, name);
    return true;
}

void UIA_KeyNames::Exit()
{
    Names().clear();
}

void UIA_KeyNames::Register(uint32_t code, const char* name)
{
    // emplace leaves an existing entry alone, so a name registered before Init beats the built-in
    // one. Only the pointer is stored: the text must outlive the map entry.
    Names().emplace(code, name != nullptr ? name : "");
}

const char* UIA_KeyNames::GetName(uint32_t code)
{
    auto& names = Names();
    auto it = names.find(code);
    return it != names.end() ? it->second : "";
}

char* UIA_CopyText(char* destination, const char* source, int32_t& room)
{
    char* to = destination;
    if (source != nullptr)
    {
        for (const char* from = source; *from != '\0'; ++from)
        {
            // With room 4 and "abcd" the values 4, 3 and 2 let a, b and c through and 1 stops the
            // copy, which leaves the fourth byte for the terminator. Once used up, the counter
            // stays below 1 and later copies add nothing.
            const int32_t value = room--;
            if (value <= 1)
                break;
            *to++ = *from;
        }
    }
    *to = '\0';
    return to;
}

bool UIA_KeyCodeToText(char* destination, uint32_t keyCode)
{
    if (keyCode == 0)
        return true;
    const uint32_t key = keyCode & KEY_MASK;
    // Modifiers alone have no key part and are refused here, before the destination is touched.
    if (key == 0 || (keyCode & FOREIGN_BITS) != 0)
        return false;
    int32_t room = UIA_KEY_TEXT_ROOM;
    char* end = UIA_CopyText(destination, "\t", room);
    // The order of this array fixes the order in the text, whatever the bit values; Ctrl with key
    // 165 gives a tab and "Ctrl+F5".
    static constexpr uint32_t ORDER[] = {UIA_Modifier::CTRL, UIA_Modifier::ALT, UIA_Modifier::SHIFT};
    for (uint32_t bit : ORDER)
    {
        if ((keyCode & bit) != 0)
        {
            end = UIA_CopyText(end, UIA_KeyNames::GetName(bit), room);
            end = UIA_CopyText(end, "+", room);
        }
    }
    char text[KEY_TEXT_ROOM + 1] = {};
    if (!KeyText(key, text))
        return false;
    UIA_CopyText(end, text, room);
    return true;
}
