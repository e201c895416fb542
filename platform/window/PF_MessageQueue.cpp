// The message queue of the window system: taking messages (PeekMessage),
// turning key messages into characters and running the loop until idle.

#include "platform/window/PF_Window.h"

#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_WindowSystemState.h"

namespace platform
{

using namespace windowsystem;

namespace
{
bool IsKeyMessage(uint32_t message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

bool IsMouseMessage(uint32_t message)
{
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
}

bool IsButtonPress(uint32_t message)
{
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
           message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
}

bool InRange(uint32_t message, uint32_t minMessage, uint32_t maxMessage)
{
    return (minMessage == 0 && maxMessage == 0) || (minMessage <= message && message <= maxMessage);
}

// Takes the first queued message that passes the filters.
bool TakeQueued(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, bool remove)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.queueLock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    {
        if (!InRange(it->message, minMessage, maxMessage))
            continue;
        if (window && !IsSelfOrDescendant(window, it->window))
            continue;
        msg = *it;
        if (remove)
            s.queue.erase(it);
        return true;
    }
    return false;
}

// The first window, parents before children, that is visible and has
// something to paint.
WindowRecord* FindPaint(WindowRecord& level, WindowHandle filter)
{
    for (uint32_t id : level.children)
    {
        WindowRecord* w = Find(WindowHandle{id});
        if (w == nullptr || (w->style & WS_VISIBLE) == 0)
            continue;
        if (!w->update.empty() && (!filter || IsSelfOrDescendant(filter, w->Handle())))
            return w;
        if (WindowRecord* inner = FindPaint(*w, filter))
            return inner;
    }
    return nullptr;
}

// What the system does as a mouse or key message leaves the queue: keyboard
// hooks may swallow keys; a mouse message first lets its window set the
// cursor, and a press activates the top-level window it falls in. False
// when the message is swallowed.
bool Deliverable(const Msg& msg)
{
    State& s = S();
    if (IsKeyMessage(msg.message))
        return RunHooks(WH_KEYBOARD, HC_ACTION, msg.wParam, msg.lParam) == 0;
    if (!IsMouseMessage(msg.message) || Find(msg.window) == nullptr)
        return true;
    if (IsButtonPress(msg.message))
    {
        WindowHandle root = RootOf(msg.window);
        WindowRecord* r = Find(root);
        if (r != nullptr && r->foreignId == 0 && s.active != root)
            SetActiveWindow(root);
    }
    if (!s.capture && Find(msg.window) != nullptr)
        SendMessage(msg.window, WM_SETCURSOR, ToParam(msg.window),
                    MakeParam(HTCLIENT, static_cast<int32_t>(msg.message)));
    return true;
}

// The next queued message that passes the filters and is not swallowed.
bool TakeDeliverable(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, bool remove)
{
    while (TakeQueued(msg, window, minMessage, maxMessage, remove))
    {
        if (!remove || Deliverable(msg))
            return true;
    }
    return false;
}

// Delivers every queued message and paints every window that needs it; a
// paint that leaves its window dirty is not repeated (the rest is
// validated), so a careless handler cannot keep the loop busy.
int32_t RunUntilIdle()
{
    State& s = S();
    int32_t count = 0;
    Msg msg;
    for (;;)
    {
        if (TakeDeliverable(msg, WindowHandle{}, 0, 0, true))
        {
            TranslateMessage(msg);
            DispatchMessage(msg);
            ++count;
            continue;
        }
        if (WindowRecord* w = FindPaint(*Find(s.desktop), WindowHandle{}))
        {
            WindowHandle h = w->Handle();
            DispatchMessage(Msg{h, WM_PAINT, 0, 0, NowMs(), s.cursorPos});
            ++count;
            if ((w = Find(h)) != nullptr && !w->update.empty())
                ValidateRect(h, nullptr);
            continue;
        }
        return count;
    }
}
} // namespace

bool PeekMessage(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, uint32_t remove)
{
    State& s = S();
    GetWindowBackend().Poll();
    const bool removing = (remove & PM_REMOVE) != 0;
    if (TakeDeliverable(msg, window, minMessage, maxMessage, removing))
        return true;
    if (InRange(WM_PAINT, minMessage, maxMessage))
    {
        if (WindowRecord* w = FindPaint(*Find(s.desktop), window))
        {
            msg = Msg{w->Handle(), WM_PAINT, 0, 0, NowMs(), s.cursorPos};
            return true;
        }
    }
    if (window)
        return false;
    std::lock_guard<std::mutex> guard(s.queueLock);
    if (!s.quitPosted || !s.queue.empty())
        return false;
    msg = Msg{WindowHandle{}, WM_QUIT, static_cast<uintptr_t>(s.quitCode), 0, NowMs(), s.cursorPos};
    if (removing)
        s.quitPosted = false;
    return true;
}

bool TranslateMessage(const Msg& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return IsKeyMessage(msg.message);
    uint8_t state[256];
    GetKeyboardState(state);
    uint16_t character = 0;
    const uint32_t scan = (static_cast<uint32_t>(msg.lParam) >> 16) & 0xFF;
    if (ToAscii(static_cast<uint32_t>(msg.wParam), scan, state, &character, 0) == 1)
    {
        uint32_t message = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        Enqueue(Msg{msg.window, message, character, msg.lParam, msg.timeMs, msg.point}, true);
    }
    return true;
}

int32_t DispatchPendingMessages()
{
    GetWindowBackend().Poll();
    int32_t count = RunUntilIdle();
    if (PumpPendingMessages() > 0)
        count += RunUntilIdle();
    return count;
}

} // namespace platform
