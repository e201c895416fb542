#pragma once

// The framework's key codes: a small number (0 to 172) for each physical
// key, carried by key events together with the keypad and modifier bits
// (UIA_Modifier, uia/src/UIA_Events.h). Four process-wide tables map the
// window system's virtual keys and keyboard scan codes to key codes and
// back; every entry is -1 (no key) until UIA_InitKeyMaps fills them at the
// layer's start-up. Scan codes of the numeric keypad are kept with 0x80
// added, so that the keypad and the arrow and editing block, which share
// scan codes, stay apart (scan 72 is Up, 200 keypad 8).
//
// Codes 0, 9, 14, 18, 26 to 47, 58 to 64, 91 to 127, 133 to 143, 159 and
// 160 belong to no key; Shift, Ctrl, Alt, Caps Lock and the Windows keys
// have no code.
//
// Written at start-up, only read afterwards; GUI thread.

#include <cstdint>

inline constexpr int32_t UIA_KEY_CODE_COUNT = 173;
inline constexpr int32_t UIA_NO_KEY = -1;

// Fills the tables once (later calls answer true at once); true.
bool UIA_InitKeyMaps();
// Sets the four directions of one key; a scan code of -1 sets none of the
// scan directions. Out-of-range values are ignored.
void UIA_AddKey(int32_t keyCode, int32_t virtualKey, int32_t scanCode);
// Every entry back to -1; the next UIA_InitKeyMaps fills them again.
void UIA_ClearKeyMaps();

// The key code of a virtual key (0 to 255) or scan code (0 to 255, keypad
// +0x80); -1 for none.
int32_t UIA_KeyFromVirtualKey(uint32_t virtualKey);
int32_t UIA_KeyFromScanCode(uint32_t scanCode);
// The virtual key and scan code of a key code; -1 for none.
int32_t UIA_VirtualKeyFromKey(int32_t keyCode);
int32_t UIA_ScanCodeFromKey(int32_t keyCode);

// 120: the wheel delta of one notch.
int32_t UIA_GetWheelDelta();
// 'A' + the index of the lowest set bit among bits 0 to 25 of a drive unit
// mask; '[' (one past 'Z') when none of them is set.
char UIA_DriveLetterFromMask(uint32_t unitMask);
