/*
 * Checks the tables that link key codes with scan codes and virtual keys, in both directions, and
 * then the translation of a whole key message into a key code with keypad and modifier bits. The
 * lookup tests fill the tables first, and -1 stands for "no key" throughout. The translation also
 * reads which modifiers are held at that moment, so its fixture resets the window system before
 * each case.
 */
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_Window.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct ScanCase
{
    uint32_t scan;
    int32_t key;
};

class KeyFromScanCode : public testing::TestWithParam<ScanCase>
{
};

struct VirtualCase
{
    uint32_t virtualKey;
    int32_t key;
};

class KeyFromVirtualKey : public testing::TestWithParam<VirtualCase>
{
};

// lParam of a key message: scan code in bits 16 to 23, the extended bit 24.
intptr_t KeyData(uint32_t scan, bool extended)
{
    // The lowest bit is a repeat count of 1. Scan code 0x48 gives 0x00480001, and 0x01480001 with
    // the extended bit.
    return static_cast<intptr_t>(1u | (scan << 16) | (extended ? platform::KEY_EXTENDED : 0));
}

struct TranslateCase
{
    const char* what;
    uint32_t virtualKey;
    uint32_t scan;
    bool extended;
    int32_t key;      // with flags; -1 none
    int32_t physical; // -1 none
};

class TranslateKey : public testing::TestWithParam<TranslateCase>
{
protected:
    void SetUp() override
    {
        // Clears keys still held from an earlier test, whose modifiers would otherwise be added to
        // the result.
        platform::ResetWindowSystem();
        UIA_InitKeyMaps();
    }
};
} // namespace

TEST_P(KeyFromScanCode, KeypadAndEditingBlockStayApart)
{
    UIA_InitKeyMaps();
    EXPECT_EQ(UIA_KeyFromScanCode(GetParam().scan), GetParam().key);
}

// The plain number belongs to the editing block and the one 128 higher to the keypad: 72 is Up, 72
// + 128 = 200 is keypad 8. Number 300 lies beyond a byte and must give -1 like the unassigned
// codes.
INSTANTIATE_TEST_SUITE_P(Table, KeyFromScanCode,
                         testing::Values(ScanCase{72, 129},  // Up
                                         ScanCase{200, 152}, // keypad 8
                                         ScanCase{1, 1}, ScanCase{11, 48}, ScanCase{2, 49}, ScanCase{30, 65},
                                         ScanCase{44, 90}, ScanCase{197, 128}, ScanCase{210, 144},
                                         ScanCase{211, 158}, ScanCase{87, 171}, ScanCase{88, 172},
                                         ScanCase{59, 161}, ScanCase{0x9C, -1}, ScanCase{42, -1},
                                         ScanCase{300, -1}));

TEST_P(KeyFromVirtualKey, MapsTheWindowSystemsKeys)
{
    UIA_InitKeyMaps();
    EXPECT_EQ(UIA_KeyFromVirtualKey(GetParam().virtualKey), GetParam().key);
}

// Letters and digits keep their character value. Shift and Caps Lock have a virtual key but no key
// code, and 0x1FF lies outside the table.
INSTANTIATE_TEST_SUITE_P(Table, KeyFromVirtualKey,
                         testing::Values(VirtualCase{'A', 65}, VirtualCase{'0', 48}, VirtualCase{0x60, 144},
                                         VirtualCase{0x6F, 154}, VirtualCase{0x6E, 158},
                                         VirtualCase{0x7B, 172}, VirtualCase{0xC0, 2}, VirtualCase{0x26, 129},
                                         VirtualCase{0x90, 128}, VirtualCase{platform::VK_CLEAR, -1},
                                         VirtualCase{platform::VK_SHIFT, -1},
                                         VirtualCase{platform::VK_CAPITAL, -1}, VirtualCase{0x1FF, -1}));

TEST(UIA_KeyMaps, EveryKeyMapsBothWaysAndNoTwoKeysShareAVirtualKeyOrScanCode)
{
    UIA_InitKeyMaps();
    std::set<int32_t> virtualKeys, scans;
    int32_t assigned = 0;
    for (int32_t code = 0; code < UIA_KEY_CODE_COUNT; ++code)
    {
        const int32_t vk = UIA_VirtualKeyFromKey(code);
        // Codes without a virtual key are gaps in the numbering and are not counted.
        if (vk < 0)
            continue;
        ++assigned;
        EXPECT_EQ(UIA_KeyFromVirtualKey(static_cast<uint32_t>(vk)), code) << "key " << code;
        // insert reports false in `second` when the value is already in the set, which exposes two
        // keys sharing one code.
        EXPECT_TRUE(virtualKeys.insert(vk).second) << "virtual key " << vk << " twice";
        const int32_t scan = UIA_ScanCodeFromKey(code);
        // Stops here on -1, which the cast below would turn into a huge scan code.
        ASSERT_GE(scan, 0) << "key " << code;
        EXPECT_EQ(UIA_KeyFromScanCode(static_cast<uint32_t>(scan)), code) << "key " << code;
        EXPECT_TRUE(scans.insert(scan).second) << "scan code " << scan << " twice";
    }
    // 1-8, 10-13, 15-17, 19-25, 48-57, 65-90, 128-132, 144-158, 161-172.
    EXPECT_EQ(assigned, 8 + 4 + 3 + 7 + 10 + 26 + 5 + 15 + 12);
    // Mostly the neighbours of the ranges above, such as 143 before 144 and 159 after 158, where a
    // range that is one too long would show.
    for (int32_t unassigned : {0, 9, 14, 18, 26, 47, 58, 64, 91, 127, 133, 143, 159, 160})
        EXPECT_EQ(UIA_VirtualKeyFromKey(unassigned), -1) << unassigned;

    UIA_ClearKeyMaps();
    EXPECT_EQ(UIA_KeyFromScanCode(72), -1);
    UIA_InitKeyMaps();
    EXPECT_EQ(UIA_KeyFromScanCode(72), 129) << "a cleared map fills again";
}

TEST(UIA_KeyMaps, WheelDeltaAndDriveLetters)
{
    EXPECT_EQ(UIA_GetWheelDelta(), 120);
    // 0x0C has the bits for C and D set, and the lowest one wins.
    EXPECT_EQ(UIA_DriveLetterFromMask(0x0C), 'C');
    EXPECT_EQ(UIA_DriveLetterFromMask(1u << 25), 'Z');
    // '[' follows 'Z' in ASCII, so it is what 'A' + 26 gives when none of the 26 bits is set.
    EXPECT_EQ(UIA_DriveLetterFromMask(0), '[');
    EXPECT_EQ(UIA_DriveLetterFromMask(1u << 26), '[') << "bits above Z name no drive";
}

TEST_P(TranslateKey, GivesKeyCodeKeypadBitAndPhysicalKey)
{
    const TranslateCase& c = GetParam();
    // A start value that is no key code, so a physical key left unwritten fails the comparison.
    uint32_t physical = 0x12345;
    const int32_t key = UIA_TranslateKey(c.virtualKey, KeyData(c.scan, c.extended), physical);
    EXPECT_EQ(key, c.key) << c.what;
    // The physical key is compared only when there is a key. It can still be -1, as for keypad
    // Enter, whose scan code 0x9C has no entry in the scan table.
    if (c.key != -1)
        EXPECT_EQ(static_cast<int32_t>(physical), c.physical) << c.what;
}

// The extended bit works in opposite ways. For arrows and Delete its absence means the keypad, for
// Enter its presence does. The keypad bit 0x00800000 is added to the key, while the physical key
// names the same keypad key whether Num Lock is on or off.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslateKey,
    testing::Values(TranslateCase{"arrow up", platform::VK_UP, 0x48, true, 129, 129},
                    TranslateCase{"keypad 8, Num Lock off", platform::VK_UP, 0x48, false, 129 | 0x00800000,
                                  152},
                    TranslateCase{"keypad 8, Num Lock on", 0x68, 0x48, false, 152 | 0x00800000, 152},
                    TranslateCase{"keypad 5, Num Lock off", platform::VK_CLEAR, 0x4C, false, -1, -1},
                    TranslateCase{"Enter", platform::VK_RETURN, 0x1C, false, 13, 13},
                    TranslateCase{"keypad Enter", platform::VK_RETURN, 0x1C, true, 13 | 0x00800000, -1},
                    TranslateCase{"Delete", platform::VK_DELETE, 0x53, true, 21, 21},
                    TranslateCase{"keypad Del", platform::VK_DELETE, 0x53, false, 21 | 0x00800000, 158},
                    TranslateCase{"keypad minus", 0x6D, 0x4A, false, 156 | 0x00800000, 156},
                    TranslateCase{"letter A", 'A', 30, false, 65, 65}));

TEST_F(TranslateKey, AddsTheModifiersHeldNow)
{
    // The modifiers are not part of the message data, so they are pressed on the simulated
    // keyboard first.
    platform::InjectKey(platform::VK_LCONTROL, 0x1D, false, true);
    platform::InjectKey(platform::VK_LSHIFT, 0x2A, false, true);
    uint32_t physical = 0;
    EXPECT_EQ(UIA_TranslateKey(0x74, KeyData(63, false), physical),
              static_cast<int32_t>(165 | UIA_Modifier::CTRL | UIA_Modifier::SHIFT));
    EXPECT_EQ(physical, 165u);
    platform::InjectKey(platform::VK_LWIN, 0x5B, true, true);
    EXPECT_EQ(UIA_TranslateKey('A', KeyData(30, false), physical) & UIA_Modifier::WINDOWS,
              UIA_Modifier::WINDOWS)
        << "the Windows key counts together with another modifier";
    // Only Ctrl and Shift are let go. The Windows key stays down, so the plain 65 shows that it is
    // ignored on its own.
    platform::InjectKey(platform::VK_LCONTROL, 0x1D, false, false);
    platform::InjectKey(platform::VK_LSHIFT, 0x2A, false, false);
    EXPECT_EQ(UIA_TranslateKey('A', KeyData(30, false), physical), 65) << "the Windows key alone counts not";
    // The Windows key is still held here, and the reset keeps it from reaching later tests.
    platform::ResetWindowSystem();
}
