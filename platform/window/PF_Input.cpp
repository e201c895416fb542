/*
 * Turns injected mouse, key, file drop and volume events into window messages, and answers queries
 * about keys, cursors, hooks and drops from the shared window system state. A mouse or key event
 * first runs the low-level hooks; if it is not swallowed, the cursor position or key table is
 * updated, then a target is chosen and a message queued. That order matters, because the flags in
 * a message are read from the table just changed. Dropped files wait in a table under an id until
 * the receiver finishes with them.
 */
#include "platform/window/PF_Input.h"

#include "platform/window/PF_WindowSystemState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform
{

using namespace windowsystem;

namespace windowsystem
{

// Calls only the first hook of the kind, which is the newest because installation inserts at the
// front. Older ones run only if that hook passes the call on through CallNextHookEx. 0 means no
// hook objected, or none is installed.
intptr_t RunHooks(int32_t kind, int32_t code, uintptr_t wParam, intptr_t lParam)
{
    for (const HookRecord& hook : S().hooks)
    {
        if (hook.kind == kind)
        {
            HookProc proc = hook.proc; // the hook may remove itself
            return proc(code, wParam, lParam);
        }
    }
    return 0;
}

// Reads the live key table, so a button event must update the table first: a press then carries
// its own button's flag and a release does not.
uintptr_t MouseKeyFlags()
{
    const uint8_t* k = S().keys;
    uintptr_t flags = 0;
    if ((k[VK_LBUTTON] & 0x80) != 0)
        flags |= MK_LBUTTON;
    if ((k[VK_RBUTTON] & 0x80) != 0)
        flags |= MK_RBUTTON;
    if ((k[VK_MBUTTON] & 0x80) != 0)
        flags |= MK_MBUTTON;
    if ((k[VK_SHIFT] & 0x80) != 0)
        flags |= MK_SHIFT;
    if ((k[VK_CONTROL] & 0x80) != 0)
        flags |= MK_CONTROL;
    return flags;
}

} // namespace windowsystem

namespace
{
uint32_t TimeOf(uint32_t timeMs)
{
    return timeMs == EVENT_TIME_NOW ? NowMs() : timeMs;
}

bool Down(uint32_t virtualKey)
{
    return (S().keys[virtualKey & 0xFF] & 0x80) != 0;
}

void SetKey(uint32_t virtualKey, bool down)
{
    uint8_t& k = S().keys[virtualKey & 0xFF];
    // Bit 0x80 is "down" and bit 0x01 the toggle, which flips only when the key goes from up to
    // down, so auto-repeat leaves it alone. From 0x00: press 0x81, repeat 0x81, release 0x01, next
    // press 0x80.
    if (down && (k & 0x80) == 0)
        k ^= 0x01;
    k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
}

// The window that gets mouse input at a screen point, and the point in its
// client coordinates; none when the point lies in no client area.
WindowHandle MouseTarget(Point screen, Point& client)
{
    State& s = S();
    // A capturing window gets the input wherever the point lies, so its client coordinates may be
    // negative or past its size. Without capture the point must fall inside the client area of the
    // window found there.
    WindowHandle target = s.capture;
    if (!target)
    {
        target = WindowFromPoint(screen);
        WindowRecord* w = Find(target);
        if (w == nullptr || w->foreignId != 0)
            return {};
        Point origin = ClientOrigin(*w);
        if (!Rect{0, 0, w->client.Width(), w->client.Height()}.Contains(screen.x - origin.x,
                                                                        screen.y - origin.y))
            return {};
    }
    WindowRecord* w = Find(target);
    if (w == nullptr)
        return {};
    Point origin = ClientOrigin(*w);
    client = Point{screen.x - origin.x, screen.y - origin.y};
    return target;
}

// Runs the low-level mouse hooks; true when one swallowed the input.
bool MouseHookSwallows(uint32_t message, Point screen, uint32_t mouseData, uint32_t timeMs)
{
    // The hooks get a pointer to this local record, so it is valid only during the call.
    MouseLowLevelRecord record{screen, mouseData, 0, timeMs, 0};
    return RunHooks(WH_MOUSE_LL, HC_ACTION, message, reinterpret_cast<intptr_t>(&record)) != 0;
}

uint32_t ButtonKey(MouseButton button)
{
    return button == MouseButton::LEFT ? VK_LBUTTON : button == MouseButton::RIGHT ? VK_RBUTTON : VK_MBUTTON;
}

uint32_t ButtonMessage(MouseButton button, int kind) // kind 0 down, 1 up, 2 double click
{
    uint32_t base = button == MouseButton::LEFT    ? WM_LBUTTONDOWN
                    : button == MouseButton::RIGHT ? WM_RBUTTONDOWN
                                                   : WM_MBUTTONDOWN;
    // Relies on the down, up and double click messages of each button having consecutive numbers
    // in that order.
    return base + static_cast<uint32_t>(kind);
}

// The character of a key on a US keyboard without Ctrl.
uint16_t PlainCharacter(uint32_t vk, bool shift, bool caps, bool numLock)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<uint16_t>(shift != caps ? vk : vk + ('a' - 'A'));
    if (vk >= '0' && vk <= '9')
        return static_cast<uint16_t>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return numLock ? static_cast<uint16_t>('0' + (vk - VK_NUMPAD0)) : 0;
    struct Pair
    {
        uint32_t vk;
        char plain, shifted;
    };
    static const Pair table[] = {
        {VK_SPACE, ' ', ' '},   {VK_RETURN, '\r', '\r'}, {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},
        {VK_ESCAPE, 27, 27},    {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},    {VK_SUBTRACT, '-', '-'},
        {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},   {0xBA, ';', ':'},      {0xBB, '=', '+'},
        {0xBC, ',', '<'},       {0xBD, '-', '_'},        {0xBE, '.', '>'},      {0xBF, '/', '?'},
        {0xC0, '`', '~'},       {0xDB, '[', '{'},        {0xDC, '\\', '|'},     {0xDD, ']', '}'},
        {0xDE, '\'', '"'},
    };
    for (const Pair& p : table)
        if (p.vk == vk)
            return static_cast<uint8_t>(shift ? p.shifted : p.plain);
    return 0;
}
} // namespace

// ---- state ----

int16_t GetKeyState(uint32_t virtualKey)
{
    uint8_t k = S().keys[virtualKey & 0xFF];
    // The down bit lands in the sign bit, so a held key reads as negative; a held key with its
    // toggle on gives 0x8001.
    return static_cast<int16_t>(((k & 0x80) != 0 ? 0x8000 : 0) | (k & 0x01));
}

int16_t GetAsyncKeyState(uint32_t virtualKey)
{
    return static_cast<int16_t>(GetKeyState(virtualKey) & 0x8000);
}

void GetKeyboardState(uint8_t state[256])
{
    std::memcpy(state, S().keys, 256);
}

// Works from the caller's key state, not the live table. It answers 1 with a character written, or
// 0 with the output left untouched.
int32_t ToAscii(uint32_t virtualKey, uint32_t, const uint8_t state[256], uint16_t* character, uint32_t)
{
    if (character == nullptr || virtualKey > 0xFF)
        return 0;
    const bool shift = (state[VK_SHIFT] & 0x80) != 0;
    const bool ctrl = (state[VK_CONTROL] & 0x80) != 0;
    const bool alt = (state[VK_MENU] & 0x80) != 0;
    const bool caps = (state[VK_CAPITAL] & 0x01) != 0;
    const bool numLock = (state[VK_NUMLOCK] & 0x01) != 0;
    uint16_t c = 0;
    if (ctrl && alt)
    {
        // Ctrl with Alt picks a key's third character, which a US keyboard
        // does not have.
    }
    else if (ctrl)
    {
        // Ctrl with a letter gives its control code; Ctrl with anything
        // else but the keys that are control codes themselves gives none.
        if (virtualKey >= 'A' && virtualKey <= 'Z')
            c = static_cast<uint16_t>(virtualKey - 'A' + 1);
        else if (virtualKey == VK_RETURN || virtualKey == VK_BACK || virtualKey == VK_ESCAPE)
            c = PlainCharacter(virtualKey, false, false, false);
    }
    else
    {
        // Alt without Ctrl has no effect here and yields the key's ordinary character.
        c = PlainCharacter(virtualKey, shift, caps, numLock);
    }
    if (c == 0)
        return 0;
    *character = c;
    return 1;
}

Point GetCursorPos()
{
    return S().cursorPos;
}

// ---- cursors ----

CursorHandle LoadCursor(ModuleHandle module, uint32_t cursorId)
{
    static const uint32_t systemCursors[] = {IDC_ARROW,   IDC_IBEAM,    IDC_WAIT,     IDC_CROSS,
                                             IDC_UPARROW, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE,
                                             IDC_SIZENS,  IDC_SIZEALL,  IDC_NO,       IDC_HAND};
    // Only the listed system cursors, asked for without a module, give a handle. The handle is the
    // cursor id itself, so loading the same one twice gives equal handles.
    if (module != nullptr)
        return {};
    for (uint32_t id : systemCursors)
        if (id == cursorId)
            return CursorHandle{id};
    return {};
}

CursorHandle SetCursor(CursorHandle cursor)
{
    State& s = S();
    CursorHandle old = s.cursor;
    s.cursor = cursor;
    // The backend hears only of real changes, so setting the same cursor on each mouse move costs
    // it nothing.
    if (old != cursor)
        GetWindowBackend().CursorChanged(cursor);
    return old;
}

CursorHandle GetCursor()
{
    return S().cursor;
}

// ---- hooks ----

HookHandle SetWindowsHookEx(int32_t kind, HookProc proc, ModuleHandle module, uint32_t threadId)
{
    static const int32_t kinds[] = {WH_KEYBOARD, WH_GETMESSAGE,  WH_CALLWNDPROC,
                                    WH_MOUSE,    WH_KEYBOARD_LL, WH_MOUSE_LL};
    if (proc == nullptr || std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
        return {};
    State& s = S();
    uint32_t id = s.nextHookId++;
    // Inserting at the front keeps the list newest first, the order that RunHooks and
    // CallNextHookEx rely on.
    s.hooks.insert(s.hooks.begin(), HookRecord{id, kind, proc, module, threadId});
    return HookHandle{id};
}

bool UnhookWindowsHookEx(HookHandle hook)
{
    auto& hooks = S().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const HookRecord& h) { return h.id == hook.id; });
    if (!hook || it == hooks.end())
        return false;
    hooks.erase(it);
    return true;
}

// Finds the caller's place by its handle and runs the next older hook of the same kind. With A
// installed before B, RunHooks calls B, and B passing its own handle reaches A. A hook that has
// already removed itself is not found, so the chain ends with 0.
intptr_t CallNextHookEx(HookHandle hook, int32_t code, uintptr_t wParam, intptr_t lParam)
{
    const auto& hooks = S().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const HookRecord& h) { return h.id == hook.id; });
    if (it == hooks.end())
        return 0;
    const int32_t kind = it->kind;
    for (++it; it != hooks.end(); ++it)
    {
        if (it->kind == kind)
        {
            // Copied before the call, since the hook may change the list and invalidate the
            // iterator.
            HookProc proc = it->proc;
            return proc(code, wParam, lParam);
        }
    }
    return 0;
}

int32_t CountHooks(int32_t kind)
{
    const auto& hooks = S().hooks;
    return static_cast<int32_t>(
        std::count_if(hooks.begin(), hooks.end(), [&](const HookRecord& h) { return h.kind == kind; }));
}

// ---- input ----

void InjectMouseMove(int32_t x, int32_t y, uint32_t timeMs)
{
    State& s = S();
    const uint32_t t = TimeOf(timeMs);
    const Point screen{x, y};
    // A swallowed move returns before the cursor position changes, so GetCursorPos still gives the
    // old point.
    if (MouseHookSwallows(WM_MOUSEMOVE, screen, 0, t))
        return;
    s.cursorPos = screen;
    Point client;
    WindowHandle target = MouseTarget(screen, client);
    if (target)
        Enqueue(Msg{target, WM_MOUSEMOVE, MouseKeyFlags(), MakeParam(client.x, client.y), t, screen}, false);
}

void InjectMouseButton(int32_t x, int32_t y, MouseButton button, bool down, uint32_t timeMs)
{
    State& s = S();
    const uint32_t t = TimeOf(timeMs);
    const Point screen{x, y};
    if (MouseHookSwallows(ButtonMessage(button, down ? 0 : 1), screen, 0, t))
        return;
    s.cursorPos = screen;
    SetKey(ButtonKey(button), down);
    Point client;
    WindowHandle target = MouseTarget(screen, client);
    if (!target)
    {
        // A press that reaches no window breaks the sequence, so the next press cannot complete a
        // double click.
        if (down)
            s.lastPress = LastPress{};
        return;
    }
    int kind = down ? 0 : 1;
    if (down)
    {
        const LastPress& last = s.lastPress;
        WindowRecord* w = Find(target);
        const bool classTakes =
            w != nullptr && w->windowClass != nullptr && (w->windowClass->spec.style & CS_DBLCLKS) != 0;
        // The distance is checked on each axis separately, so the second press may lie anywhere in
        // a square around the first.
        const int32_t near = s.settings.doubleClickDistance;
        if (classTakes && last.valid && last.button == button && last.window == target &&
            t - last.timeMs <= s.settings.doubleClickMs && std::abs(last.point.x - x) <= near &&
            std::abs(last.point.y - y) <= near)
        {
            kind = 2;
            // Forgetting the press keeps a third quick one from counting as another double click:
            // four quick presses give down, double, down, double.
            s.lastPress = LastPress{};
        }
        else
        {
            s.lastPress = LastPress{true, button, target, screen, t};
        }
    }
    Enqueue(
        Msg{target, ButtonMessage(button, kind), MouseKeyFlags(), MakeParam(client.x, client.y), t, screen},
        false);
}

void InjectMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t timeMs)
{
    State& s = S();
    const uint32_t t = TimeOf(timeMs);
    const Point screen{x, y};
    // The signed delta goes into the high word by way of 16 bits, leaving the low word free for
    // the key flags: -120 becomes 0xFF880000.
    const uint32_t data = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    if (MouseHookSwallows(WM_MOUSEWHEEL, screen, data, t))
        return;
    s.cursorPos = screen;
    // The wheel goes to the focus window, and to the window under the point only when nothing has
    // focus. Its message carries screen coordinates, unlike the other mouse messages, so the
    // client point is not used.
    WindowHandle target = s.focus;
    if (!target)
    {
        Point client;
        target = MouseTarget(screen, client);
    }
    if (target)
        Enqueue(Msg{target, WM_MOUSEWHEEL, data | MouseKeyFlags(), MakeParam(x, y), t, screen}, false);
}

void InjectKey(uint32_t virtualKey, uint32_t scanCode, bool extended, bool down, uint32_t timeMs)
{
    State& s = S();
    const uint32_t t = TimeOf(timeMs);
    virtualKey &= 0xFF;
    // The common key the messages name, and the side key whose state it follows.
    uint32_t common = virtualKey;
    uint32_t side = 0;
    switch (virtualKey)
    {
    case VK_LSHIFT:
    case VK_RSHIFT:
        common = VK_SHIFT, side = virtualKey;
        break;
    case VK_LCONTROL:
    case VK_RCONTROL:
        common = VK_CONTROL, side = virtualKey;
        break;
    case VK_LMENU:
    case VK_RMENU:
        common = VK_MENU, side = virtualKey;
        break;
    // A caller may name just the common key. The side then comes from the scan code for Shift, and
    // from the extended flag for Ctrl and Alt.
    case VK_SHIFT:
        side = scanCode == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        break;
    case VK_CONTROL:
        side = extended ? VK_RCONTROL : VK_LCONTROL;
        break;
    case VK_MENU:
        side = extended ? VK_RMENU : VK_LMENU;
        break;
    default:
        break;
    }
    // Must be read before the table changes. It looks at the side key, so pressing right Shift
    // while left Shift is held does not count as a repeat.
    const bool wasDown = Down(side != 0 ? side : common);
    const uint32_t rawMessage = down ? WM_KEYDOWN : WM_KEYUP;
    KeyboardLowLevelRecord record{side != 0 ? side : common, scanCode,
                                  (extended ? 0x01u : 0u) | (down ? 0u : 0x80u), t, 0};
    // Swallowing a key also leaves the key table as it was, so later state queries do not see it.
    if (RunHooks(WH_KEYBOARD_LL, HC_ACTION, rawMessage, reinterpret_cast<intptr_t>(&record)) != 0)
        return;

    if (side != 0)
    {
        SetKey(side, down);
        // Left and right codes differ only in the lowest bit, as with 0xA0 and 0xA1 for Shift. The
        // common key stays down until both sides are released.
        const uint32_t other = side ^ 1u; // the key of the other side
        SetKey(common, down || Down(other));
    }
    else
    {
        SetKey(common, down);
    }
    // Read after the update, so pressing Alt already counts as Alt held, while releasing the last
    // Alt no longer does. That is why the release of Alt is judged by its own key code below.
    const bool alt = Down(VK_MENU);
    const bool ctrl = Down(VK_CONTROL);
    bool system;
    if (down)
        system = (alt && !ctrl) || common == VK_F10;
    else
        system = common == VK_MENU ? !ctrl : ((alt && !ctrl) || common == VK_F10);

    // The low word is a repeat count of 1, and the scan code fills bits 16 to 23.
    uint32_t data = 1u | ((scanCode & 0xFF) << 16);
    if (extended)
        data |= KEY_EXTENDED;
    if (down ? alt : (alt && common != VK_MENU))
        data |= KEY_ALT_DOWN;
    if (wasDown)
        data |= KEY_WAS_DOWN;
    if (!down)
        data |= KEY_RELEASED;

    // Without focus the active window gets the key. With neither, no message is queued, but the
    // key table has already changed.
    WindowHandle target = s.focus ? s.focus : s.active;
    if (!target)
        return;
    uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Enqueue(Msg{target, message, common, static_cast<intptr_t>(data), t, s.cursorPos}, false);
}

// Clears the down bits but keeps the toggles, so Caps Lock stays on. No key-up messages are sent.
void ReleaseAllKeys()
{
    for (uint8_t& k : S().keys)
        k &= 0x01;
}

// ---- dropped files ----

bool InjectFileDrop(Point screenPoint, const std::vector<std::string>& files)
{
    State& s = S();
    WindowRecord* w = Find(WindowFromPoint(screenPoint));
    // Climbs from the window under the point to the nearest one that accepts files, stopping at
    // the first window that is not a child.
    while (w != nullptr && (w->exStyle & WS_EX_ACCEPTFILES) == 0)
        w = w->IsChild() ? Find(w->parent) : nullptr;
    if (w == nullptr)
        return false;
    uint32_t id = s.nextDropId++;
    Point origin = ClientOrigin(*w);
    // Stored before the message is queued, because the receiver looks the drop up by the id in
    // wParam. The point is relative to the accepting window, not to the child that was hit.
    s.drops[id] = DropRecord{files, w->Handle(), Point{screenPoint.x - origin.x, screenPoint.y - origin.y}};
    Enqueue(Msg{w->Handle(), WM_DROPFILES, id, 0, NowMs(), screenPoint}, false);
    return true;
}

void DragAcceptFiles(WindowHandle window, bool accept)
{
    if (WindowRecord* w = Find(window))
        w->exStyle = accept ? (w->exStyle | WS_EX_ACCEPTFILES) : (w->exStyle & ~WS_EX_ACCEPTFILES);
}

uint32_t DragQueryFile(DropHandle drop, uint32_t index, char* buffer, uint32_t size)
{
    auto& drops = S().drops;
    auto it = drops.find(drop.id);
    if (it == drops.end())
        return 0;
    const auto& files = it->second.files;
    if (index == 0xFFFFFFFFu)
        return static_cast<uint32_t>(files.size());
    if (index >= files.size())
        return 0;
    const std::string& name = files[index];
    // Without a buffer the answer is the name's length without its terminator, so the caller must
    // allocate one byte more.
    if (buffer == nullptr || size == 0)
        return static_cast<uint32_t>(name.size());
    // Keeps room for the terminator: a 5-byte name in a 4-byte buffer is cut to 3 bytes plus the
    // 0, and the answer is 3.
    size_t n = std::min<size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

bool DragQueryPoint(DropHandle drop, Point& point)
{
    auto& drops = S().drops;
    auto it = drops.find(drop.id);
    if (it == drops.end())
        return false;
    point = it->second.point;
    return true;
}

// Frees the file list; after this, queries with the same handle answer 0 or false.
void DragFinish(DropHandle drop)
{
    S().drops.erase(drop.id);
}

// ---- volumes ----

void InjectVolumeChange(bool arrival, uint32_t unitMask)
{
    State& s = S();
    DeviceBroadcastVolume record;
    record.unitMask = unitMask;
    // A copy, because a window handling the message may create or destroy top-level windows and so
    // change the list being walked.
    std::vector<uint32_t> top = Find(s.desktop)->children;
    // Sent rather than queued, since the parameter points to a local record that is gone once this
    // function returns.
    for (uint32_t id : top)
        SendMessage(WindowHandle{id}, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                    reinterpret_cast<intptr_t>(&record));
}

} // namespace platform
