/*
 * Turns what the host hands the editor into events and calls on the framework window. A key record
 * becomes first a window-system virtual key, then the framework's key code, and is routed as an
 * event whose answer decides whether the host gets the key back. The frame also listens for modal
 * idle time from construction to destruction and passes it to the editor.
 */
#include "plugin/EditorFrame.h"

#include "plugin/EditorBase.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_Window.h"

#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"

#include <cmath>

namespace
{
namespace vst = platform::vst;

// The window system's virtual key of a host virtual key; 0 for none.
uint32_t VirtualKeyOfVirt(uint8_t virt, bool& keypad)
{
    keypad = false;
    // The keypad digits and the function keys are consecutive in both numberings, so an offset is
    // enough: VKEY_NUMPAD0 + 3 becomes 0x63 and VKEY_F1 + 4 becomes 0x74.
    if (virt >= vst::VKEY_NUMPAD0 && virt <= vst::VKEY_NUMPAD0 + 9)
    {
        keypad = true;
        return 0x60u + (virt - vst::VKEY_NUMPAD0);
    }
    if (virt >= vst::VKEY_F1 && virt <= vst::VKEY_F1 + 11)
        return 0x70u + (virt - vst::VKEY_F1);
    switch (virt)
    {
    case vst::VKEY_BACK:
        return 0x08;
    case vst::VKEY_TAB:
        return 0x09;
    case vst::VKEY_CLEAR:
        return 0x0C;
    case vst::VKEY_RETURN:
        return 0x0D;
    case vst::VKEY_ENTER:
        keypad = true;
        return 0x0D;
    case vst::VKEY_ESCAPE:
        return 0x1B;
    case vst::VKEY_SPACE:
        return 0x20;
    case vst::VKEY_PAGEUP:
        return 0x21;
    case vst::VKEY_NEXT:
    case vst::VKEY_PAGEDOWN:
        return 0x22;
    case vst::VKEY_END:
        return 0x23;
    case vst::VKEY_HOME:
        return 0x24;
    case vst::VKEY_LEFT:
        return 0x25;
    case vst::VKEY_UP:
        return 0x26;
    case vst::VKEY_RIGHT:
        return 0x27;
    case vst::VKEY_DOWN:
        return 0x28;
    case vst::VKEY_INSERT:
        return 0x2D;
    case vst::VKEY_DELETE:
        return 0x2E;
    case vst::VKEY_MULTIPLY:
        keypad = true;
        return 0x6A;
    case vst::VKEY_ADD:
        keypad = true;
        return 0x6B;
    case vst::VKEY_SUBTRACT:
        keypad = true;
        return 0x6D;
    case vst::VKEY_DECIMAL:
        keypad = true;
        return 0x6E;
    case vst::VKEY_DIVIDE:
        keypad = true;
        return 0x6F;
    case vst::VKEY_NUMLOCK:
        return 0x90;
    case vst::VKEY_EQUALS:
        return 0xBB;
    default:
        return 0;
    }
}

// The window system's virtual key of a character key.
uint32_t VirtualKeyOfCharacter(int32_t c)
{
    // Letter keys have the codes of the capitals, so 'a' and 'A' both give 0x41. The case is not
    // kept here; Shift comes from the record's modifier.
    if (c >= 'a' && c <= 'z')
        return static_cast<uint32_t>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return static_cast<uint32_t>(c);
    switch (c)
    {
    case ' ':
        return 0x20;
    case '-':
        return 0xBD;
    case '=':
        return 0xBB;
    case '[':
        return 0xDB;
    case ']':
        return 0xDD;
    case ';':
        return 0xBA;
    case '\'':
        return 0xDE;
    case '`':
        return 0xC0;
    case '\\':
        return 0xDC;
    case ',':
        return 0xBC;
    case '.':
        return 0xBE;
    case '/':
        return 0xBF;
    default:
        return 0;
    }
}
} // namespace

bool TranslateVstKey(const platform::vst::VstKeyCode& key, uint32_t& keyCode, uint32_t& physicalKey)
{
    bool keypad = false;
    uint32_t virtualKey = VirtualKeyOfVirt(key.virt, keypad);
    // The character counts only when the record has no virtual key at all; a virtual key the table
    // lacks yields no key, whatever the character.
    if (virtualKey == 0 && key.virt == 0)
        virtualKey = VirtualKeyOfCharacter(key.character);
    const int32_t code = UIA_KeyFromVirtualKey(virtualKey);
    // Both outputs are still unwritten here, so they keep the caller's values on failure.
    if (virtualKey == 0 || code == UIA_NO_KEY)
        return false;
    // The physical key: the key itself (the keypad keys have their own codes).
    physicalKey = static_cast<uint32_t>(code);
    // Keypad Enter was looked up through Return's 0x0D, so the code would name the main key; no
    // physical key is reported instead.
    if (keypad && key.virt == vst::VKEY_ENTER)
        physicalKey = static_cast<uint32_t>(UIA_NO_KEY);
    uint32_t modifiers = keypad ? UIA_Modifier::KEYPAD : 0;
    if ((key.modifier & vst::MODIFIER_SHIFT) != 0)
        modifiers |= UIA_Modifier::SHIFT;
    if ((key.modifier & vst::MODIFIER_ALTERNATE) != 0)
        modifiers |= UIA_Modifier::ALT;
    if ((key.modifier & (vst::MODIFIER_CONTROL | vst::MODIFIER_COMMAND)) != 0)
        modifiers |= UIA_Modifier::CTRL;
    keyCode = static_cast<uint32_t>(code) | modifiers;
    return true;
}

EditorFrame::EditorFrame(UIA_Window& window, EditorBase* editor) : window(window), editor(editor)
{
    // The listener is registered with the raw object pointer, so the destructor must remove the
    // same pair before the frame goes.
    platform::AddModalIdleListener(&EditorFrame::ModalIdle, this);
}

EditorFrame::~EditorFrame()
{
    platform::RemoveModalIdleListener(&EditorFrame::ModalIdle, this);
}

void EditorFrame::ModalIdle(void* frame)
{
    auto* self = static_cast<EditorFrame*>(frame);
    // DoIdleStuff can come back to Idle below through the editor; the modal depth is then above 0,
    // so no messages are dispatched from there.
    if (self->editor != nullptr)
        self->editor->DoIdleStuff();
}

void EditorFrame::Idle()
{
    // Inside a modal loop the loop itself delivers the messages (through its
    // dialog's keyboard interface); the frame leaves them to it.
    if (platform::GetModalLoopDepth() == 0)
        platform::DispatchPendingMessages();
}

void EditorFrame::Draw()
{
    window.Invalidate();
    window.Update();
}

int32_t EditorFrame::OnKeyDown(const platform::vst::VstKeyCode& key)
{
    uint32_t keyCode = 0;
    uint32_t physical = 0;
    bool handled = false;
    if (TranslateVstKey(key, keyCode, physical))
    {
        UIA_KeyDownEvent down{keyCode, physical, 1};
        handled = window.RouteEvent(UIA_Event::KEY_DOWN, &down, true);
    }
    // Also reached when the record has no known key: '!' without a virtual key finds no key code
    // and goes out as character 33. The range check keeps the cast to one byte lossless.
    if (!handled && key.character > 0 && key.character < 256)
    {
        UIA_CharacterEvent character{static_cast<uint8_t>(key.character)};
        handled = window.RouteEvent(UIA_Event::CHARACTER, &character, true);
    }
    return handled ? 1 : -1;
}

int32_t EditorFrame::OnKeyUp(const platform::vst::VstKeyCode& key)
{
    uint32_t keyCode = 0;
    uint32_t physical = 0;
    if (!TranslateVstKey(key, keyCode, physical))
        return -1;
    UIA_KeyUpEvent up{keyCode, physical};
    return window.RouteEvent(UIA_Event::KEY_UP, &up, true) ? 1 : -1;
}

bool EditorFrame::OnWheel(float distance)
{
    // Without this test the bounds below would turn NaN into a full 1000 steps, since fmin returns
    // its other argument for NaN.
    if (!std::isfinite(distance))
        return false;
    // The bound keeps the conversion inside int32_t: at 120 per step, 1000 steps make 120000. Half
    // a step gives 60.
    const float steps = std::fmax(std::fmin(distance, 1000.0f), -1000.0f);
    UIA_MouseWheelEvent wheel{0, 0, 0, static_cast<int32_t>(std::lround(steps * UIA_GetWheelDelta()))};
    return window.RouteEvent(UIA_Event::MOUSE_WHEEL, &wheel, false);
}
