#pragma once

// Key names and the text a menu shows beside a command ("\tCtrl+Shift+F5").
//
// UIA_KeyNames is one process-wide map from a code (a key code, or one of the
// keypad and modifier bits of UIA_Modifier) to a name. Init fills it with the
// framework's names at the layer's start-up, Exit empties it; the names are
// static texts and are not owned. UIA_KeyCodeToText reads the names at the
// time of the call, so with an empty map named keys come out empty.
//
// GUI thread.

#include <cstdint>

class UIA_KeyNames
{
public:
    // Registers the framework's 23 names; true.
    static bool Init();
    static void Exit();
    // Inserts the pair; a code that is present keeps its first name.
    static void Register(uint32_t code, const char* name);
    // The registered name, or the empty text.
    static const char* GetName(uint32_t code);
};

// The room a destination of UIA_KeyCodeToText must offer.
inline constexpr int32_t UIA_KEY_TEXT_ROOM = 95;

// Writes a tab, the names of the modifiers (Ctrl, Alt, Shift, each with "+")
// and the key's text at destination, and terminates it. Key code 0: true,
// nothing written. A code without a key, with the keypad bit or another bit
// outside the key and modifiers, answers false and writes nothing; a key
// without a text answers false after the tab and modifiers.
bool UIA_KeyCodeToText(char* destination, uint32_t keyCode);

// Copies characters while the shared room counter allows: before each
// character the counter is decremented, and a value of 1 or less before the
// decrement stops the copy. Writes the terminator always and answers its
// address, so consecutive copies into one destination of R bytes write at
// most R - 1 characters in all.
char* UIA_CopyText(char* destination, const char* source, int32_t& room);
