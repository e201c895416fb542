#pragma once

// The framework's event ids and the records they carry (passed by pointer as
// the param of UIA_EventReceiver::HandleEvent). Coordinates are client pixels
// of the receiving window. Requests carry a bool that is true on entry and
// that a handler clears to refuse (10002, 1000011, 1000012).

#include <cstdint>

struct UIA_TimerEntry;

struct UIA_Event
{
    static constexpr uint32_t TIMER = 2;
    static constexpr uint32_t MOUSE_BUTTON = 1000;
    static constexpr uint32_t MOUSE_MOVE = 1001;
    static constexpr uint32_t MOUSE_WHEEL = 1002;
    static constexpr uint32_t MOUSE_ENTER = 1003;
    static constexpr uint32_t MOUSE_LEAVE = 1004;
    static constexpr uint32_t KEY_DOWN = 1100;
    static constexpr uint32_t KEY_UP = 1101;
    static constexpr uint32_t CHARACTER = 1102;
    static constexpr uint32_t COMMAND = 1200;
    static constexpr uint32_t MENU_ITEM_STATE = 1201;
    static constexpr uint32_t MENU_OPENING = 1202;
    static constexpr uint32_t DRAG_OVER = 1300;
    static constexpr uint32_t DROP = 1301;
    static constexpr uint32_t DROP_TO_OWNER = 1302;
    static constexpr uint32_t DRAG_LEFT = 1303;
    static constexpr uint32_t DRAG_FINISHED = 1304;
    static constexpr uint32_t APP_ACTIVATED = 10000;
    static constexpr uint32_t APP_DEACTIVATED = 10001;
    static constexpr uint32_t QUIT_QUERY = 10002;
    static constexpr uint32_t CONTROL_CHANGED = 100001;
    static constexpr uint32_t CREATE_PLUGIN = 110001;
    static constexpr uint32_t WINDOW_CREATED = 1000000;
    static constexpr uint32_t WINDOW_DESTROYED = 1000001;
    static constexpr uint32_t PAINT = 1000002;
    static constexpr uint32_t SIZE_CHANGED = 1000003;
    static constexpr uint32_t RAISED = 1000004;
    static constexpr uint32_t ACTIVATED = 1000005;
    static constexpr uint32_t DEACTIVATED = 1000006;
    static constexpr uint32_t CAPTURE_LOST = 1000007;
    static constexpr uint32_t FOCUS_LOST = 1000008;
    static constexpr uint32_t SIZE_LIMITS_QUERY = 1000009;
    static constexpr uint32_t PREFERRED_SIZE_QUERY = 1000010;
    static constexpr uint32_t CLOSE_REQUEST = 1000011;
    static constexpr uint32_t DIALOG_CANCEL_REQUEST = 1000012;
};

// Command codes sent with UIA_Event::COMMAND.
struct UIA_Command
{
    static constexpr int32_t QUIT = 30002;
    static constexpr int32_t TOGGLE_ZOOM = 30301;
    static constexpr int32_t SYSTEM_MENU = 30311;
};

// The framework key code of Esc (the low 16 bits of a key event's code).
inline constexpr uint32_t UIA_KEY_ESCAPE = 1;

// Modifier bits of mouse and key events.
struct UIA_Modifier
{
    static constexpr uint32_t KEYPAD = 0x00800000;
    static constexpr uint32_t WINDOWS = 0x01000000;
    static constexpr uint32_t SHIFT = 0x10000000;
    static constexpr uint32_t CTRL = 0x20000000;
    static constexpr uint32_t ALT = 0x40000000;
};

struct UIA_TimerEvent
{
    UIA_TimerEntry* entry;
    uint32_t periodMs;
};

struct UIA_MouseButtonEvent
{
    int32_t x, y;
    uint32_t modifiers;
    uint32_t button; // 1 left, 2 right, 4 middle
    uint32_t action; // 1 press, 2 release, 3 double click
};

// Move, enter and leave.
struct UIA_MouseMoveEvent
{
    int32_t x, y;
    uint32_t modifiers;
};

struct UIA_MouseWheelEvent
{
    int32_t x, y;
    uint32_t modifiers;
    int32_t delta; // 120 per notch
};

struct UIA_KeyDownEvent
{
    uint32_t keyCode; // framework key code with keypad and modifier bits
    uint32_t physicalKey;
    uint8_t firstPress; // 1 unless auto-repeat
};

struct UIA_KeyUpEvent
{
    uint32_t keyCode;
    uint32_t physicalKey;
};

struct UIA_CharacterEvent
{
    uint8_t character;
};

struct UIA_CommandEvent
{
    int32_t command;
};

struct UIA_SizeLimitsEvent
{
    uint32_t flags; // bit 0: a minimum is given, bit 1: a maximum is given
    int32_t minWidth, minHeight, maxWidth, maxHeight;
};

struct UIA_PreferredSizeEvent
{
    int32_t width, height;
};

class UIA_Menu;

// 1201 (an item of a menu about to open) and 1202 (the menu itself, item
// 0xFFFFFFFF).
struct UIA_MenuEvent
{
    uint32_t itemId;
    UIA_Menu* menu;
};
