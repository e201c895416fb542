/*
 * Builds each state word from one platform::GetKeyState query per key, with bit 0x8000 of the
 * answer as the test for a held key. Nothing is kept between calls.
 */
#include "uia/src/UIA_InputState.h"

#include "uia/src/UIA_Events.h"

#include "platform/window/PF_Input.h"

namespace
{
bool Down(uint32_t virtualKey)
{
    return (platform::GetKeyState(virtualKey) & 0x8000) != 0;
}
} // namespace

uint32_t UIA_GetModifierState()
{
    uint32_t modifiers = 0;
    if (Down(platform::VK_SHIFT))
        modifiers |= UIA_Modifier::SHIFT;
    if (Down(platform::VK_CONTROL))
        modifiers |= UIA_Modifier::CTRL;
    if (Down(platform::VK_MENU))
        modifiers |= UIA_Modifier::ALT;
    // Needs the bits gathered above: Windows with Shift gives both bits, Windows alone gives 0.
    if (modifiers != 0 && (Down(platform::VK_LWIN) || Down(platform::VK_RWIN)))
        modifiers |= UIA_Modifier::WINDOWS;
    return modifiers;
}

uint32_t UIA_GetMouseButtons()
{
    uint32_t buttons = 0;
    if (Down(platform::VK_LBUTTON))
        buttons |= 1;
    if (Down(platform::VK_RBUTTON))
        buttons |= 2;
    if (Down(platform::VK_MBUTTON))
        buttons |= 4;
    return buttons;
}
