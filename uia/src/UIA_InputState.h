#pragma once

// Snapshots of the keyboard and mouse state, as the framework's events carry
// them (uia/src/UIA_Events.h).

#include <cstdint>

// The modifier word: Shift, Ctrl and Alt bits, and the Windows-key bit when
// a Windows key is down together with at least one of the other three.
uint32_t UIA_GetModifierState();
// The mouse-button word: 1 left, 2 right, 4 middle, one bit per button held.
uint32_t UIA_GetMouseButtons();
