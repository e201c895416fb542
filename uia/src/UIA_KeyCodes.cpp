/*
 * Translates between key codes, virtual keys and scan codes through four arrays in one static
 * object. UIA_InitKeyMaps feeds the KEYS table and the computed digit, letter and function-key
 * runs to UIA_AddKey, which writes both directions of a pair together. The lookups go through At,
 * so an index out of range and an unfilled entry both answer UIA_NO_KEY.
 */
#include "uia/src/UIA_KeyCodes.h"

#include <algorithm>
#include <array>

namespace
{
constexpr int32_t TABLE_SIZE = 256;
constexpr int32_t KEYPAD_SCAN = 0x80;

struct KeyMaps
{
    std::array<int32_t, UIA_KEY_CODE_COUNT> keyToVirtual;
    std::array<int32_t, UIA_KEY_CODE_COUNT> keyToScan;
    std::array<int32_t, TABLE_SIZE> virtualToKey;
    std::array<int32_t, TABLE_SIZE> scanToKey;
    bool filled = false;

    KeyMaps() { Clear(); }
    void Clear()
    {
        keyToVirtual.fill(UIA_NO_KEY);
        keyToScan.fill(UIA_NO_KEY);
        virtualToKey.fill(UIA_NO_KEY);
        scanToKey.fill(UIA_NO_KEY);
        filled = false;
    }
};

KeyMaps& Maps()
{
    // Built on the first call with every entry at UIA_NO_KEY, so lookups made before
    // UIA_InitKeyMaps answer no key.
    static KeyMaps maps;
    return maps;
}

// One key: code, virtual key, scan code.
struct Key
{
    int32_t code;
    int32_t virtualKey;
    int32_t scanCode;
};

constexpr Key KEYS[] = {
    {1, 0x1B, 1},
    {2, 0xC0, 41},
    {3, 0xBD, 12},
    {4, 0xBB, 13},
    {5, 0x08, 14},
    {6, 0x09, 15},
    {7, 0xDB, 26},
    {8, 0xDD, 27},
    {10, 0xBA, 39},
    {11, 0xDE, 40},
    {12, 0xDC, 43},
    {13, 0x0D, 28},
    {15, 0xBC, 51},
    {16, 0xBE, 52},
    {17, 0xBF, 53},
    {19, 0x20, 57},
    {20, 0x2D, 82},
    {21, 0x2E, 83},
    {22, 0x24, 71},
    {23, 0x23, 79},
    {24, 0x21, 73},
    {25, 0x22, 81},
    {128, 0x90, 0x45 + KEYPAD_SCAN},
    {129, 0x26, 72},
    {130, 0x28, 80},
    {131, 0x25, 75},
    {132, 0x27, 77},
    {154, 0x6F, 0x35 + KEYPAD_SCAN},
    {155, 0x6A, 0x37 + KEYPAD_SCAN},
    {156, 0x6D, 0x4A + KEYPAD_SCAN},
    {157, 0x6B, 0x4E + KEYPAD_SCAN},
    {158, 0x6E, 0x53 + KEYPAD_SCAN},
    {171, 0x7A, 87},
    {172, 0x7B, 88},
};

// Set-1 scan codes of the letters A to Z.
constexpr int32_t LETTER_SCANS[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Keypad 0 to 9: 0x80 + the keypad's scan codes.
constexpr int32_t KEYPAD_SCANS[10] = {210, 207, 208, 209, 203, 204, 205, 199, 200, 201};

int32_t At(const int32_t* table, int32_t size, int64_t index)
{
    // The 64-bit index takes int32_t and uint32_t callers unchanged: a virtual key of 0xFFFFFFFF
    // stays large and is refused instead of turning into -1.
    return index >= 0 && index < size ? table[index] : UIA_NO_KEY;
}
} // namespace

void UIA_AddKey(int32_t keyCode, int32_t virtualKey, int32_t scanCode)
{
    KeyMaps& m = Maps();
    if (keyCode < 0 || keyCode >= UIA_KEY_CODE_COUNT || virtualKey < 0 || virtualKey >= TABLE_SIZE)
        return;
    m.keyToVirtual[static_cast<size_t>(keyCode)] = virtualKey;
    // A later call for the same virtual key wins here, while the earlier key code keeps its own
    // forward entry.
    m.virtualToKey[static_cast<size_t>(virtualKey)] = keyCode;
    if (scanCode >= 0 && scanCode < TABLE_SIZE)
    {
        m.keyToScan[static_cast<size_t>(keyCode)] = scanCode;
        m.scanToKey[static_cast<size_t>(scanCode)] = keyCode;
    }
}

bool UIA_InitKeyMaps()
{
    KeyMaps& m = Maps();
    if (m.filled)
        return true;
    for (const Key& k : KEYS)
        UIA_AddKey(k.code, k.virtualKey, k.scanCode);
    for (int32_t digit = 0; digit < 10; ++digit)
    {
        // Scan codes 2 to 10 belong to the digits 1 to 9, and 11 belongs to 0, hence the special
        // case.
        UIA_AddKey(48 + digit, 0x30 + digit, digit == 0 ? 11 : digit + 1);
        UIA_AddKey(144 + digit, 0x60 + digit, KEYPAD_SCANS[digit]);
    }
    for (int32_t letter = 0; letter < 26; ++letter)
        UIA_AddKey(65 + letter, 0x41 + letter, LETTER_SCANS[letter]);
    // F1 to F10 have consecutive scan codes, 59 to 68; F11 and F12 (87 and 88) break the run and
    // stand in KEYS.
    for (int32_t f = 0; f < 10; ++f)
        UIA_AddKey(161 + f, 0x70 + f, 59 + f);
    m.filled = true;
    return true;
}

void UIA_ClearKeyMaps()
{
    Maps().Clear();
}

int32_t UIA_KeyFromVirtualKey(uint32_t virtualKey)
{
    return At(Maps().virtualToKey.data(), TABLE_SIZE, virtualKey);
}

int32_t UIA_KeyFromScanCode(uint32_t scanCode)
{
    return At(Maps().scanToKey.data(), TABLE_SIZE, scanCode);
}

int32_t UIA_VirtualKeyFromKey(int32_t keyCode)
{
    return At(Maps().keyToVirtual.data(), UIA_KEY_CODE_COUNT, keyCode);
}

int32_t UIA_ScanCodeFromKey(int32_t keyCode)
{
    return At(Maps().keyToScan.data(), UIA_KEY_CODE_COUNT, keyCode);
}

int32_t UIA_GetWheelDelta()
{
    return 120;
}

char UIA_DriveLetterFromMask(uint32_t unitMask)
{
    // The lowest bit wins: mask 0x0C has bits 2 and 3 set and gives 'C'.
    for (int32_t bit = 0; bit < 26; ++bit)
        if ((unitMask & (1u << bit)) != 0)
            return static_cast<char>('A' + bit);
    return '[';
}
