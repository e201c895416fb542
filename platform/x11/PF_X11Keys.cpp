/*
 * Translates X key symbols, key codes and cursor ids by ranges and fixed tables, with no state and
 * no display. VirtualKeyOfKeysym tries the keypad's editing keys first, because only they depend
 * on Num Lock, and leaves the rest to PlainKey, which computes the regular ranges and searches a
 * table for the others. Scan codes come from the key code alone, so they do not depend on the
 * keyboard layout's symbols.
 */
#include "platform/x11/PF_X11Keys.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_WindowTypes.h"

namespace platform::x11
{

namespace
{
struct KeyPair
{
    uint32_t keysym;
    uint32_t virtualKey;
};

// Key symbols without a pattern (letters, digits and function keys are
// computed).
constexpr KeyPair KEYS[] = {
    {0xFF1B, VK_ESCAPE}, {0xFF0D, VK_RETURN},   {0xFF08, VK_BACK},     {0xFF09, VK_TAB},
    {0xFE20, VK_TAB},    {0x0020, VK_SPACE},    {0xFF51, VK_LEFT},     {0xFF52, VK_UP},
    {0xFF53, VK_RIGHT},  {0xFF54, VK_DOWN},     {0xFF55, VK_PRIOR},    {0xFF56, VK_NEXT},
    {0xFF57, VK_END},    {0xFF50, VK_HOME},     {0xFF63, VK_INSERT},   {0xFFFF, VK_DELETE},
    {0xFFE1, VK_LSHIFT}, {0xFFE2, VK_RSHIFT},   {0xFFE3, VK_LCONTROL}, {0xFFE4, VK_RCONTROL},
    {0xFFE9, VK_LMENU},  {0xFFEA, VK_RMENU},    {0xFE03, VK_RMENU},    {0xFFEB, VK_LWIN},
    {0xFFEC, VK_RWIN},   {0xFFE5, VK_CAPITAL},  {0xFF7F, VK_NUMLOCK},  {0xFFAA, VK_MULTIPLY},
    {0xFFAB, VK_ADD},    {0xFFAD, VK_SUBTRACT}, {0xFFAE, VK_DECIMAL},  {0xFFAF, VK_DIVIDE},
    {0xFF8D, VK_RETURN}, {0x002D, 0xBD},        {0x003D, 0xBB},        {0x005B, 0xDB},
    {0x005D, 0xDD},      {0x003B, 0xBA},        {0x0027, 0xDE},        {0x0060, 0xC0},
    {0x005C, 0xDC},      {0x002C, 0xBC},        {0x002E, 0xBE},        {0x002F, 0xBF},
    {0xFF13, 0x13},      {0xFF61, 0x2C},        {0xFF14, 0x91},        {0xFF67, 0x5D},
};

// The keypad's editing keys (Num Lock off): KP_Home to KP_Delete.
constexpr KeyPair KEYPAD_EDITING[] = {
    {0xFF95, VK_HOME},  {0xFF96, VK_LEFT},   {0xFF97, VK_UP},     {0xFF98, VK_RIGHT},
    {0xFF99, VK_DOWN},  {0xFF9A, VK_PRIOR},  {0xFF9B, VK_NEXT},   {0xFF9C, VK_END},
    {0xFF9D, VK_CLEAR}, {0xFF9E, VK_INSERT}, {0xFF9F, VK_DELETE},
};

// Linear search; 0 can mean "not found" because no table entry maps to it.
uint32_t Lookup(const KeyPair* table, size_t count, uint32_t keysym)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].keysym == keysym)
            return table[i].virtualKey;
    return 0;
}

uint32_t PlainKey(uint32_t keysym)
{
    // Virtual keys for letters are the capital codes, so 'a' (0x61) and 'A' both give 0x41.
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 'a' + 'A';
    if (keysym >= 'A' && keysym <= 'Z')
        return keysym;
    if (keysym >= '0' && keysym <= '9')
        return keysym;
    // Both ranges run in step, so the offset carries over: 0xFFC0 is 2 past F1 and gives F3.
    if (keysym >= 0xFFBE && keysym <= 0xFFC9) // F1 to F12
        return VK_F1 + (keysym - 0xFFBE);
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) // keypad digits
        return VK_NUMPAD0 + (keysym - 0xFFB0);
    return Lookup(KEYS, sizeof KEYS / sizeof KEYS[0], keysym);
}
} // namespace

uint32_t VirtualKeyOfKeysym(uint32_t keysym, bool numLock, uint32_t numLockDigit)
{
    const uint32_t editing = Lookup(KEYPAD_EDITING, sizeof KEYPAD_EDITING / sizeof KEYPAD_EDITING[0], keysym);
    if (editing != 0)
    {
        if (numLock)
        {
            // KP_Home (0xFF95) comes with KP_7 (0xFFB7) as its second symbol and gives VK_NUMPAD0
            // + 7; KP_Delete with 0xFFAE gives VK_DECIMAL through the table. If the second symbol
            // has no virtual key, the editing key is used.
            const uint32_t digit = PlainKey(numLockDigit);
            if (digit != 0)
                return digit;
        }
        return editing;
    }
    return PlainKey(keysym);
}

ScanCode ScanCodeOfKeycode(uint32_t keycode)
{
    // X key codes start at 8; a smaller one would wrap around in the unsigned subtraction.
    if (keycode < 8)
        return {};
    const uint32_t key = keycode - 8;
    // The kernel numbers keys 1 to 88 by their set-1 make codes.
    if (key >= 1 && key <= 88)
        return ScanCode{key, false};
    struct Extended
    {
        uint32_t key;
        uint32_t code;
    };
    // From 96 on the kernel numbers no longer equal the make codes, so they are listed. Key code
    // 104 is key 96, keypad Enter: code 0x1C like the main Enter, told apart by the extended flag.
    static constexpr Extended EXTENDED[] = {
        {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
        {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50},
        {109, 0x51}, {110, 0x52}, {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
    };
    for (const Extended& e : EXTENDED)
        if (e.key == key)
            return ScanCode{e.code, true};
    return {};
}

// The numbers are positions in the X cursor font, where each shape has an even number and its mask
// follows at the next one.
uint16_t CursorGlyphOf(uint32_t cursorId)
{
    switch (cursorId)
    {
    case IDC_IBEAM:
        return 152; // xterm
    case IDC_WAIT:
        return 150; // watch
    case IDC_CROSS:
        return 34; // crosshair
    case IDC_UPARROW:
        return 22; // center_ptr
    case IDC_SIZENWSE:
        return 12; // bottom_right_corner
    case IDC_SIZENESW:
        return 14; // bottom_left_corner
    case IDC_SIZEWE:
        return 108; // sb_h_double_arrow
    case IDC_SIZENS:
        return 116; // sb_v_double_arrow
    case IDC_SIZEALL:
        return 52; // fleur
    case IDC_NO:
        return 88; // pirate
    case IDC_HAND:
        return 60; // hand2
    case IDC_ARROW:
    default:
        return 68; // left_ptr
    }
}

} // namespace platform::x11
