#pragma once

// The keyboard of an X11 display in the terms of the window system
// (platform/window/PF_Input.h): a key symbol becomes a virtual key, an X key
// code a keyboard scan code with its extended flag. Pure tables, usable
// without a display.

#include <cstdint>

namespace platform::x11
{

// The virtual key of a key symbol of the key's first column (unshifted), or
// 0 when the key has none. With Num Lock on, the keypad's keys give their
// digits and the decimal point (numLockDigit: the key symbol of the key's
// second column); off, they give the editing keys (arrows, Home, ...), and
// keypad 5 gives VK_CLEAR.
uint32_t VirtualKeyOfKeysym(uint32_t keysym, bool numLock, uint32_t numLockDigit);

struct ScanCode
{
    uint32_t code = 0; // set-1 make code, 0 when unknown
    bool extended =
        false; // the E0-prefixed keys: arrows and editing block, right Ctrl and Alt, keypad Enter and /
};
// The scan code of an X key code of the usual evdev layout (key code - 8 is
// the kernel's key number).
ScanCode ScanCodeOfKeycode(uint32_t keycode);

// The cursor-font glyph of a system cursor id (IDC_*); the arrow for any
// other id.
uint16_t CursorGlyphOf(uint32_t cursorId);

} // namespace platform::x11
