#pragma once

// Keys that the host passes to the plug-in's editor (the VST key record:
// character, virtual key, modifiers) as the framework's key events.
//
// TranslateVstKeyCode gives the framework key code: a character key (virtual
// key 0) its upper-cased character, the named keys their framework codes
// (Back 5, Tab 6, Return and keypad Enter 13, Esc 1, Space 19, PgDn 25,
// End 23, Home 22, arrows 129..132, PgUp 24, Ins 20, Del 21, keypad digits
// 144..153 and operators 154..159, F1..F12 161..172), then the modifier bits
// (Shift 0x10000000, Alternate 0x40000000, Control 0x20000000; Command is
// ignored); 0 for a key the framework has no code for (the modifier keys
// alone among them). Characters are taken as unsigned bytes and
// upper-cased in ASCII only.
//
// DispatchVstKeyDown sends 1100 {code, 0, first press} to the router and,
// when nobody took it, the character event 1102: a character key's byte
// (upper-cased with Shift), 0x20 for Space, 0x0D for Return. Answers
// whether either was taken. DispatchVstKeyUp sends 1101 {code, 0}.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>
#include <functional>

// Delivers one framework event; answers whether it was taken.
using KeyRouter_Kelt = std::function<bool(uint32_t id, void* record)>;

uint32_t TranslateVstKeyCode(const platform::vst::VstKeyCode& key);
// The character event's byte for the key; false when the key makes none.
bool VstKeyCharacter_Kelt(const platform::vst::VstKeyCode& key, uint8_t& character);
bool DispatchVstKeyDown_Kelt(const platform::vst::VstKeyCode& key, const KeyRouter_Kelt& route);
bool DispatchVstKeyUp_Kelt(const platform::vst::VstKeyCode& key, const KeyRouter_Kelt& route);
