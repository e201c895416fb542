/*
 * Maps one host key record in two separate ways, to a framework key code and to a character byte,
 * and sends the results on through a router. A key press is offered as a key code first, and as a
 * character only if the router declined the code. Press and release share one translation, so both
 * carry the same code as long as the host sends the same record. Nothing is kept between calls.
 */
#include "kelt/src/Framework/VstKeys_Kelt.h"

#include "uia/src/UIA_Events.h"

namespace vst = platform::vst;

namespace
{
// Going through unsigned gives a negative character a well-defined byte: -28 becomes 0xE4.
uint8_t CharacterByte(int32_t character)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(character) & 0xFFu);
}

uint8_t UpperAscii(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint32_t CodeOfVirtualKey(uint8_t virt)
{
    // The two ranges are contiguous on both sides, so an offset does the work of twenty-two cases:
    // the keypad 7 gives 144 + 7 = 151.
    if (virt >= vst::VKEY_NUMPAD0 && virt <= vst::VKEY_NUMPAD0 + 9)
        return 144u + (virt - vst::VKEY_NUMPAD0);
    if (virt >= vst::VKEY_F1 && virt <= vst::VKEY_F1 + 11)
        return 161u + (virt - vst::VKEY_F1);
    switch (virt)
    {
    case vst::VKEY_BACK:
        return 5;
    case vst::VKEY_TAB:
        return 6;
    case vst::VKEY_RETURN:
    case vst::VKEY_ENTER:
        return 13;
    case vst::VKEY_ESCAPE:
        return 1;
    case vst::VKEY_SPACE:
        return 19;
    case vst::VKEY_NEXT:
    case vst::VKEY_PAGEDOWN:
        return 25;
    case vst::VKEY_END:
        return 23;
    case vst::VKEY_HOME:
        return 22;
    case vst::VKEY_LEFT:
        return 131;
    case vst::VKEY_UP:
        return 129;
    case vst::VKEY_RIGHT:
        return 132;
    case vst::VKEY_DOWN:
        return 130;
    case vst::VKEY_PAGEUP:
        return 24;
    case vst::VKEY_INSERT:
        return 20;
    case vst::VKEY_DELETE:
        return 21;
    case vst::VKEY_MULTIPLY:
        return 155;
    case vst::VKEY_ADD:
        return 157;
    case vst::VKEY_SEPARATOR:
        return 159;
    case vst::VKEY_SUBTRACT:
        return 156;
    case vst::VKEY_DECIMAL:
        return 158;
    case vst::VKEY_DIVIDE:
        return 154;
    // The 0 makes TranslateVstKeyCode report no code, so such a key sends no key event.
    default:
        return 0;
    }
}
} // namespace

uint32_t TranslateVstKeyCode(const vst::VstKeyCode& key)
{
    const uint32_t code = key.virt == 0 ? UpperAscii(CharacterByte(key.character)) : CodeOfVirtualKey(key.virt);
    // This must come before the modifiers are added, or an unknown key held with Shift would yield
    // a non-zero code and be sent.
    if (code == 0)
        return 0;
    uint32_t modifiers = 0;
    if ((key.modifier & vst::MODIFIER_SHIFT) != 0)
        modifiers |= UIA_Modifier::SHIFT;
    if ((key.modifier & vst::MODIFIER_ALTERNATE) != 0)
        modifiers |= UIA_Modifier::ALT;
    if ((key.modifier & vst::MODIFIER_CONTROL) != 0)
        modifiers |= UIA_Modifier::CTRL;
    return code | modifiers;
}

bool VstKeyCharacter_Kelt(const vst::VstKeyCode& key, uint8_t& character)
{
    switch (key.virt)
    {
    case 0:
        character = CharacterByte(key.character);
        // Shift changes letters only; a byte such as '1' goes out as the host gave it.
        if ((key.modifier & vst::MODIFIER_SHIFT) != 0)
            character = UpperAscii(character);
        return character != 0;
    case vst::VKEY_SPACE:
        character = 0x20;
        return true;
    case vst::VKEY_RETURN:
        character = 0x0D;
        return true;
    default:
        return false;
    }
}

bool DispatchVstKeyDown_Kelt(const vst::VstKeyCode& key, const KeyRouter_Kelt& route)
{
    const uint32_t code = TranslateVstKeyCode(key);
    bool taken = false;
    if (code != 0)
    {
        UIA_KeyDownEvent down{code, 0, 1};
        taken = route(UIA_Event::KEY_DOWN, &down);
    }
    uint8_t character = 0;
    if (!taken && VstKeyCharacter_Kelt(key, character))
    {
        UIA_CharacterEvent event{character};
        taken = route(UIA_Event::CHARACTER, &event);
    }
    return taken;
}

bool DispatchVstKeyUp_Kelt(const vst::VstKeyCode& key, const KeyRouter_Kelt& route)
{
    const uint32_t code = TranslateVstKeyCode(key);
    if (code == 0)
        return false;
    UIA_KeyUpEvent up{code, 0};
    return route(UIA_Event::KEY_UP, &up);
}
