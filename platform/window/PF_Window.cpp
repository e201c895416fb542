/*
 * Runs the windows on one shared State: a tree of window records under a desktop, the classes, the
 * message queue, and the focus, active and capture windows. Handles are ids resolved through Find;
 * a window procedure may destroy windows, so a record is looked up again after a message before it
 * is used. Moves, size changes and showing go through SetWindowPos, whose final message
 * DefWindowProc turns into WM_MOVE and WM_SIZE. Records of destroyed windows wait in a graveyard
 * until no delivery is running. The queue and the set of live ids share a lock, so posting needs
 * no look at the window table.
 */
#include "platform/window/PF_Window.h"

#include "platform/gdi/PF_Gdi.h"
#include "platform/gdi/PF_WindowDc.h"
#include "platform/resources/PF_Resources.h"
#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Menu.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_WindowSystemState.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace platform
{
namespace windowsystem
{

// The desktop is put together by hand: NewRecord would call S(), which is still constructing this
// very object.
State::State()
{
    auto desk = std::make_unique<WindowRecord>();
    desk->id = nextWindowId++;
    desk->proc = &DefWindowProc;
    desk->style = WS_VISIBLE;
    desk->rect = desk->client = settings.screen;
    desktop = desk->Handle();
    liveIds.insert(desk->id);
    windows.emplace(desk->id, std::move(desk));
}

State& S()
{
    // Lives to the end of the process: windows and hooks may be taken down
    // by static destructors of the layers above.
    static State* state = new State;
    return *state;
}

// Null for a null handle, an unknown id or a window already buried. A pointer obtained here stays
// readable while a Delivery is held, even if the window is destroyed meanwhile, but the window
// should then be looked up again before it is changed.
WindowRecord* Find(WindowHandle window)
{
    if (!window)
        return nullptr;
    auto& windows = S().windows;
    auto it = windows.find(window.id);
    return it != windows.end() && it->second->alive ? it->second.get() : nullptr;
}

// Client rectangles are kept in the parent's client coordinates, so the offsets add up along the
// parents. A client area at (10,20) in a window whose own client area starts at (100,80) on the
// screen has its origin at (110,100).
Point ClientOrigin(const WindowRecord& w)
{
    if (w.Handle() == S().desktop)
        return Point{0, 0};
    Point origin{w.client.left, w.client.top};
    if (const WindowRecord* parent = Find(w.parent))
    {
        Point p = ClientOrigin(*parent);
        origin.x += p.x;
        origin.y += p.y;
    }
    return origin;
}

// Climbs only while the window is a child, so it ends at the top-level window below the desktop.
// Owners are not followed.
WindowHandle RootOf(WindowHandle window)
{
    WindowRecord* w = Find(window);
    while (w != nullptr && w->IsChild())
    {
        WindowRecord* parent = Find(w->parent);
        if (parent == nullptr)
            break;
        w = parent;
    }
    return w != nullptr ? w->Handle() : WindowHandle{};
}

bool IsSelfOrDescendant(WindowHandle ancestor, WindowHandle window)
{
    if (!ancestor)
        return false;
    // The match is tested before the stop at the desktop, so the desktop counts as an ancestor of
    // the windows below it. Owned windows are not descendants of their owner.
    for (WindowRecord* w = Find(window); w != nullptr; w = Find(w->parent))
    {
        if (w->Handle() == ancestor)
            return true;
        if (w->Handle() == S().desktop)
            break;
    }
    return false;
}

uint32_t NowMs()
{
    using namespace std::chrono;
    // Cut to 32 bits, the value wraps about every 49.7 days; only differences between two times
    // mean anything.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// TranslateMessage uses the front, so that a character is taken before the keys already waiting
// behind its key press.
void Enqueue(const Msg& msg, bool front)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> guard(s.queueLock);
        if (front)
            s.queue.push_front(msg);
        else
            s.queue.push_back(msg);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    s.posted.notify_all();
}

void CollectGraveyard()
{
    State& s = S();
    // At depth 0 no window procedure is running, so no caller further up the stack can still be
    // using a buried record.
    if (s.deliveryDepth == 0)
        s.graveyard.clear();
}

void AddRect(std::vector<Rect>& region, const Rect& rect)
{
    if (rect.IsEmpty())
        return;
    // Only the parts not covered yet are added, so the list stays disjoint.
    std::vector<Rect> pieces{rect};
    // With {0,0,10,10} in the region, adding {5,0,15,10} appends only {10,0,15,10}.
    for (const Rect& have : region)
        RemoveRect(pieces, have);
    region.insert(region.end(), pieces.begin(), pieces.end());
}

void ClipRegion(std::vector<Rect>& region, const Rect& keep)
{
    std::vector<Rect> kept;
    for (const Rect& r : region)
        if (r.Overlaps(keep))
            kept.push_back(r.Intersection(keep));
    region.swap(kept);
}

// Each rectangle that is hit leaves up to four pieces: full-width strips above and below the cut,
// then the parts left and right of it at its height. Cutting {2,2,4,4} out of {0,0,10,10} leaves
// {0,0,10,2}, {0,4,10,10}, {0,2,2,4} and {4,2,10,4}. The pieces do not overlap, which keeps the
// region disjoint.
void RemoveRect(std::vector<Rect>& region, const Rect& cut)
{
    std::vector<Rect> kept;
    for (const Rect& r : region)
    {
        if (!r.Overlaps(cut))
        {
            kept.push_back(r);
            continue;
        }
        Rect middle = r.Intersection(cut);
        if (r.top < middle.top)
            kept.push_back(Rect{r.left, r.top, r.right, middle.top});
        if (middle.bottom < r.bottom)
            kept.push_back(Rect{r.left, middle.bottom, r.right, r.bottom});
        if (r.left < middle.left)
            kept.push_back(Rect{r.left, middle.top, middle.left, middle.bottom});
        if (middle.right < r.right)
            kept.push_back(Rect{middle.right, middle.top, r.right, middle.bottom});
    }
    region.swap(kept);
}

} // namespace windowsystem

using namespace windowsystem;

namespace
{
// Counts a delivery in progress for its lifetime.
class Delivery
{
public:
    Delivery() { ++S().deliveryDepth; }
    ~Delivery()
    {
        // Counted down before collecting, so the outermost delivery sees 0 and frees the graveyard
        // while nested ones leave it alone.
        --S().deliveryDepth;
        CollectGraveyard();
    }
    // A copy would count down twice for one count up and free records still in use.
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
};

WindowBackend& Backend()
{
    return GetWindowBackend();
}

// The frame a window's styles ask for, as the insets of its client area.
Rect FrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu)
{
    const WindowSystemSettings& m = S().settings;
    // Only one edge width applies, in this order: sizing frame, dialog frame, plain border. The
    // same width is used on all four sides.
    int32_t edge = 0;
    if ((style & WS_THICKFRAME) != 0)
        edge = m.sizingFrameWidth;
    else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0)
        edge = m.fixedFrameWidth;
    else if ((style & WS_BORDER) != 0)
        edge = m.borderWidth;
    int32_t top = edge;
    // Compared with the whole mask, so a window that has only part of the caption bits gets no
    // title bar.
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += m.captionHeight;
    if (hasMenu && (style & WS_CHILD) == 0)
        top += m.menuHeight;
    return Rect{edge, top, edge, edge};
}

// The client rectangle the default frame leaves inside an outer rectangle.
Rect DefaultClient(const WindowRecord& w, const Rect& outer)
{
    Rect in = FrameInsets(w.style, w.exStyle, static_cast<bool>(w.menu));
    Rect client{outer.left + in.left, outer.top + in.top, outer.right - in.right, outer.bottom - in.bottom};
    // A minimised window has no client area: it shrinks to a point at the top left corner inside
    // the frame.
    if (w.IsMinimised())
        client.right = client.left, client.bottom = client.top;
    // A window smaller than its frame would get a negative size. With an edge of 4 and an outer
    // width of 6, left is 4 and right 2; right is raised to 4 and the width is 0.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

void RemoveFromSiblings(WindowRecord& w)
{
    if (WindowRecord* parent = Find(w.parent))
    {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), w.id), list.end());
    }
}

// Places the window among its siblings: topmost windows stay above the others.
void PlaceInSiblings(WindowRecord& w, WindowHandle insertAfter)
{
    WindowRecord* parent = Find(w.parent);
    if (parent == nullptr)
        return;
    auto& list = parent->children;
    // The window is taken out first, so the positions below are counted in a list without it. The
    // front of the list is the top of the stack.
    list.erase(std::remove(list.begin(), list.end(), w.id), list.end());
    auto isTopmost = [](uint32_t id)
    {
        WindowRecord* r = Find(WindowHandle{id});
        return r != nullptr && (r->exStyle & WS_EX_TOPMOST) != 0;
    };
    // Counts the topmost windows at the front; a plain window is put right behind them. With A
    // topmost and B, C plain, raising C to HWND_TOP gives A, C, B.
    size_t firstPlain = 0;
    while (firstPlain < list.size() && isTopmost(list[firstPlain]))
        ++firstPlain;
    size_t at;
    if (insertAfter == HWND_BOTTOM)
        at = list.size();
    else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
        at = (w.exStyle & WS_EX_TOPMOST) != 0 ? 0 : firstPlain;
    else
    {
        // Goes directly below the named sibling. If that one is not in the list, the window goes
        // to the top of the plain windows.
        auto it = std::find(list.begin(), list.end(), insertAfter.id);
        at = it != list.end() ? static_cast<size_t>(it - list.begin()) + 1 : firstPlain;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size())), w.id);
}

// A class of the asked module wins over the others. With anyModule the first class of that name,
// whichever module registered it, stands in when the module has none.
ClassRecord* FindClass(const char* name, ModuleHandle module, bool anyModule)
{
    if (name == nullptr)
        return nullptr;
    ClassRecord* fallback = nullptr;
    for (auto& c : S().classes)
    {
        if (c->name != name)
            continue;
        if (c->spec.module == module)
            return c.get();
        if (fallback == nullptr)
            fallback = c.get();
    }
    return anyModule ? fallback : nullptr;
}

void MarkLive(uint32_t id, bool live)
{
    State& s = S();
    // PostMessage tests liveIds under this same lock, so once an id is removed here it can add no
    // further message for that window.
    std::lock_guard<std::mutex> guard(s.queueLock);
    if (live)
    {
        s.liveIds.insert(id);
        return;
    }
    s.liveIds.erase(id);
    // Messages for a window that is gone are dropped.
    s.queue.erase(
        std::remove_if(s.queue.begin(), s.queue.end(), [id](const Msg& m) { return m.window.id == id; }),
        s.queue.end());
}

WindowRecord* NewRecord(WindowHandle parent)
{
    State& s = S();
    auto record = std::make_unique<WindowRecord>();
    record->id = s.nextWindowId++;
    // Id 0 is the null handle, so a counter that wraps must not hand it out.
    if (s.nextWindowId == 0)
        s.nextWindowId = 0x100;
    record->parent = parent;
    WindowRecord* w = record.get();
    s.windows.emplace(w->id, std::move(record));
    MarkLive(w->id, true);
    return w;
}

// Frees a window's record (after its last message) and tells the backend.
void Bury(WindowRecord& w)
{
    State& s = S();
    RemoveFromSiblings(w);
    ForgetWindowDcs(w.Handle());
    // A window takes its menu bar and its system menu with it.
    if (!w.IsChild())
        DestroyMenu(w.menu);
    DestroyMenu(w.systemMenu);
    s.dialogs.erase(w.id);
    Backend().WindowDestroyed(w.Handle());
    // From here on posts to the window fail, and the messages still queued for it are gone.
    MarkLive(w.id, false);
    // The count is what lets UnregisterClass succeed after the last window has gone. Adopted
    // foreign windows have no class.
    if (w.windowClass != nullptr)
        --w.windowClass->windows;
    w.alive = false;
    // The record is moved, not freed, because callers up the stack still point to it. The Delivery
    // that DestroyWindow holds keeps CollectGraveyard from freeing it at this point.
    auto it = s.windows.find(w.id);
    s.graveyard.push_back(std::move(it->second));
    s.windows.erase(it);
    CollectGraveyard();
}

enum class ShowState
{
    NORMAL,
    MINIMISED,
    MAXIMISED
};

ShowState StateOf(const WindowRecord& w)
{
    // Minimised is tested first and wins if both bits are set.
    return w.IsMinimised()   ? ShowState::MINIMISED
           : w.IsMaximised() ? ShowState::MAXIMISED
                             : ShowState::NORMAL;
}

// Moves the window to the restored, minimised or maximised rectangle.
void ChangeState(WindowHandle h, ShowState target)
{
    WindowRecord* w = Find(h);
    if (w == nullptr || StateOf(*w) == target)
        return;
    const WindowSystemSettings& m = S().settings;
    // The restored rectangle is saved only when leaving the normal state, so going from maximised
    // to minimised and back to normal still finds the original place.
    if (StateOf(*w) == ShowState::NORMAL)
        w->normal = w->rect;
    Rect to = w->normal;
    if (target == ShowState::MAXIMISED)
    {
        // The client area fills the work area (a child: the parent's client
        // area); the frame lies outside it.
        Rect area = m.workArea;
        if (w->IsChild())
        {
            WindowRecord* parent = Find(w->parent);
            area = parent != nullptr ? Rect{0, 0, parent->client.Width(), parent->client.Height()} : Rect{};
        }
        // Only the edge width is used, hence no menu. For a work area of 1000 by 700 at (0,0) and
        // an edge of 4, the proposal is position (-4,-4) and size 1008 by 708, which puts the
        // edges just outside the area.
        Rect in = FrameInsets(w->style, w->exStyle, false);
        MinMaxInfo info{};
        info.maxPosition = Point{-in.left, -in.left};
        info.maxSize = Point{area.Width() + 2 * in.left, area.Height() + 2 * in.left};
        info.minTrackSize = Point{m.minTrackWidth, m.minTrackHeight};
        info.maxTrackSize = Point{m.screen.Width() + 2 * in.left, m.screen.Height() + 2 * in.left};
        // The window may replace the proposed position and size, or be destroyed while it answers;
        // therefore it is looked up again.
        SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
        w = Find(h);
        if (w == nullptr)
            return;
        w->maxPosition = info.maxPosition;
        to = Rect{area.left + info.maxPosition.x, area.top + info.maxPosition.y,
                  area.left + info.maxPosition.x + info.maxSize.x,
                  area.top + info.maxPosition.y + info.maxSize.y};
        // The state bits must be set before SetWindowPos below: it stores the new rectangle as the
        // restored one if the window still counts as normal, and the type in WM_SIZE is read from
        // these bits too.
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    }
    else if (target == ShowState::MINIMISED)
    {
        // Without a position set through SetWindowPlacement the minimised window is parked far off
        // the screen. The position is stored so that GetWindowPlacement reports it.
        Point at = w->minPositionSet ? w->minPosition : Point{-32000, -32000};
        w->minPosition = at;
        to = Rect{at.x, at.y, at.x + m.minimisedSize.width, at.y + m.minimisedSize.height};
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    }
    else
    {
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    }
    // SWP_FRAMECHANGED has the client area worked out anew even when the size stays the same,
    // since the frame depends on the state.
    SetWindowPos(h, HWND_TOP, to.left, to.top, to.Width(), to.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

intptr_t TextMessage(WindowRecord& w, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_SETTEXT)
    {
        const char* text = reinterpret_cast<const char*>(lParam);
        w.text = text != nullptr ? text : "";
        Backend().WindowChanged(w.Handle());
        return 1;
    }
    if (message == WM_GETTEXTLENGTH)
        return static_cast<intptr_t>(w.text.size());
    // WM_GETTEXT
    char* buffer = reinterpret_cast<char*>(lParam);
    if (buffer == nullptr || wParam == 0)
        return 0;
    // One byte is kept for the terminator: "Hello" with a buffer of 4 gives "Hel" and answers 3.
    size_t n = std::min<size_t>(w.text.size(), wParam - 1);
    std::memcpy(buffer, w.text.data(), n);
    buffer[n] = '\0';
    return static_cast<intptr_t>(n);
}
} // namespace

// ---- classes ----

uint16_t RegisterClass(const WindowClassSpec& spec)
{
    State& s = S();
    // The same name may be registered once per module, so only a class of this very module counts
    // as a duplicate.
    if (spec.name == nullptr || spec.name[0] == '\0' || spec.proc == nullptr || spec.extraBytes < 0 ||
        FindClass(spec.name, spec.module, false) != nullptr)
        return 0;
    auto record = std::make_unique<ClassRecord>();
    record->name = spec.name;
    record->spec = spec;
    // The stored spec is pointed at the record's own copy of the name, since the caller's string
    // need not outlive the call.
    record->spec.name = record->name.c_str();
    record->atom = s.nextAtom++;
    // 0 is the answer for failure, so the atom counter restarts at 0xC000 when it wraps.
    if (s.nextAtom == 0)
        s.nextAtom = 0xC000;
    uint16_t atom = record->atom;
    s.classes.push_back(std::move(record));
    return atom;
}

bool UnregisterClass(const char* name, ModuleHandle module)
{
    ClassRecord* c = FindClass(name, module, false);
    // Window records point to their class, so it must stay as long as one window uses it.
    if (c == nullptr || c->windows > 0)
        return false;
    auto& classes = S().classes;
    classes.erase(std::find_if(classes.begin(), classes.end(), [c](const auto& p) { return p.get() == c; }));
    return true;
}

bool IsClassRegistered(const char* name, ModuleHandle module)
{
    return FindClass(name, module, false) != nullptr;
}

// ---- windows ----

WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                            int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                            MenuHandle menu, ModuleHandle module, void* createParam)
{
    // The handle can be found from the first message on. The order is WM_NCCREATE, WM_NCCALCSIZE,
    // WM_CREATE, WM_SIZE, WM_MOVE, then the initial state and showing. Answering 0 to WM_NCCREATE
    // or -1 to WM_CREATE cancels the window, and a handler that destroys it makes the call answer
    // none.
    State& s = S();
    ClassRecord* cls = FindClass(className, module, true);
    if (cls == nullptr)
        return {};
    const bool child = (style & WS_CHILD) != 0;
    if (child && Find(parent) == nullptr)
        return {};
    if (!child && parent && Find(parent) == nullptr)
        return {};

    const WindowSystemSettings& m = s.settings;
    // A default x replaces y as well, whatever y was; a default width does the same to the height.
    // A top-level window then starts 32 pixels inside the work area with 640 by 480.
    if (x == CW_USEDEFAULT)
    {
        x = child ? 0 : m.workArea.left + 32;
        y = child ? 0 : m.workArea.top + 32;
    }
    if (width == CW_USEDEFAULT)
    {
        width = child ? 0 : 640;
        height = child ? 0 : 480;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    WindowRecord* w = NewRecord(child ? parent : s.desktop);
    w->windowClass = cls;
    ++cls->windows;
    w->proc = cls->spec.proc;
    // The visible, minimised and maximised bits are held back, so creation runs on a hidden window
    // in its normal state. They are applied at the end through ChangeState and ShowWindow, which
    // send their usual messages; CreateStruct still shows the style as asked.
    const uint32_t initialState = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->style = style & ~initialState;
    w->exStyle = exStyle;
    w->module = module;
    // A top-level window is owned by the top-level window around the given parent, so a control
    // may be passed as well.
    w->owner = child ? WindowHandle{} : RootOf(parent);
    w->text = title != nullptr ? title : "";
    // For a child the menu argument carries the control id, so it must not be kept as a menu,
    // which Bury would destroy.
    if (child)
        w->controlId = static_cast<intptr_t>(menu.id);
    else
        w->menu = menu;
    w->extra.assign(static_cast<size_t>(cls->spec.extraBytes), 0);
    w->rect = Rect{x, y, x + width, y + height};
    w->normal = w->rect;
    const WindowHandle h = w->Handle();
    PlaceInSiblings(*w, HWND_TOP);
    Backend().WindowCreated(h);

    CreateStruct cs{createParam, module, menu, parent, height, width, y, x, style, title, className, exStyle};
    if (SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&cs)) == 0)
    {
        DestroyWindow(h);
        return {};
    }
    if ((w = Find(h)) == nullptr)
        return {};
    // With wParam 0 the message carries a plain rectangle: the outer one goes in and the client
    // area comes back, both in the parent's client coordinates.
    Rect client = w->rect;
    SendMessage(h, WM_NCCALCSIZE, 0, reinterpret_cast<intptr_t>(&client));
    if ((w = Find(h)) == nullptr)
        return {};
    w->client = client.Intersection(w->rect);
    // An empty client area is kept as a point at the corner the handler gave, so the origin stays
    // defined.
    if (w->client.IsEmpty())
        w->client = Rect{client.left, client.top, client.left, client.top};
    Backend().WindowChanged(h);
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1)
    {
        DestroyWindow(h);
        return {};
    }
    if ((w = Find(h)) == nullptr)
        return {};
    // Sent directly, because no SetWindowPos has run for the new window that would lead to WM_SIZE
    // and WM_MOVE.
    SendMessage(h, WM_SIZE, SIZE_RESTORED, MakeParam(w->client.Width(), w->client.Height()));
    if ((w = Find(h)) == nullptr)
        return {};
    SendMessage(h, WM_MOVE, 0, MakeParam(w->client.left, w->client.top));
    if ((initialState & WS_MAXIMIZE) != 0)
        ChangeState(h, ShowState::MAXIMISED);
    else if ((initialState & WS_MINIMIZE) != 0)
        ChangeState(h, ShowState::MINIMISED);
    if ((initialState & WS_VISIBLE) != 0)
        ShowWindow(h, SW_SHOW);
    return Find(h) != nullptr ? h : WindowHandle{};
}

WindowHandle AdoptForeignWindow(uint64_t nativeId, const Rect& screenRect)
{
    // Adoptions are counted: adopting the same native window twice gives the same handle, and only
    // the second ReleaseForeignWindow destroys the record.
    if (WindowRecord* known = Find(FindForeignWindow(nativeId)))
    {
        ++known->adoptions;
        return known->Handle();
    }
    WindowRecord* w = NewRecord(S().desktop);
    w->adoptions = 1;
    w->proc = &DefWindowProc;
    w->style = WS_VISIBLE | WS_CLIPCHILDREN;
    // The desktop's client origin is (0,0), so screen coordinates serve directly as the rectangle
    // of a top-level window. There is no frame of its own, so client and outer rectangle are
    // equal.
    w->rect = w->client = w->normal = screenRect;
    w->foreignId = nativeId;
    PlaceInSiblings(*w, HWND_TOP);
    Backend().WindowCreated(w->Handle());
    return w->Handle();
}

bool ReleaseForeignWindow(WindowHandle window)
{
    WindowRecord* w = Find(window);
    if (w == nullptr || w->foreignId == 0 || w->adoptions <= 0)
        return false;
    if (--w->adoptions == 0)
        DestroyWindow(window);
    return true;
}

WindowHandle FindForeignWindow(uint64_t nativeId)
{
    // 0 marks a window of this program and must not match. Records being destroyed are skipped
    // below, so adopting in the middle of a destruction makes a new record.
    if (nativeId == 0)
        return {};
    for (const auto& [id, w] : S().windows)
        if (w->alive && !w->destroying && w->foreignId == nativeId)
            return w->Handle();
    return {};
}

uint64_t GetForeignWindowId(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr ? w->foreignId : 0;
}

bool DestroyWindow(WindowHandle h)
{
    State& s = S();
    WindowRecord* w = Find(h);
    // The destroying flag turns a second call from one of the window's own handlers into a plain
    // false, so the teardown runs once. The desktop cannot be destroyed.
    if (w == nullptr || w->destroying || h == s.desktop)
        return false;
    w->destroying = true;
    Delivery hold; // keeps every record of this destruction readable until it returns

    // The window is hidden and gives up capture, focus and activation while it still exists, so
    // its procedure gets the messages that go with each of these.
    if ((w->style & WS_VISIBLE) != 0)
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsSelfOrDescendant(h, s.capture))
        ReleaseCapture();
    if (IsSelfOrDescendant(h, s.focus))
        SetFocus(WindowHandle{});
    if (s.active == h)
        SetActiveWindow(WindowHandle{});

    // Owned top-level windows go first.
    std::vector<uint32_t> owned;
    // The ids are collected first, because each destruction takes entries out of the table being
    // walked.
    for (const auto& [id, r] : s.windows)
        if (r->owner == h && r->alive)
            owned.push_back(id);
    for (uint32_t id : owned)
        DestroyWindow(WindowHandle{id});

    // During WM_DESTROY the children still exist; by WM_NCDESTROY they have been destroyed. A
    // handler may rely on that order to save the contents of its controls.
    SendMessage(h, WM_DESTROY, 0, 0);
    if ((w = Find(h)) == nullptr)
        return true;
    // A copy is walked, since each child removes itself from the parent's list as it is buried.
    std::vector<uint32_t> children = w->children;
    for (uint32_t id : children)
        DestroyWindow(WindowHandle{id});
    SendMessage(h, WM_NCDESTROY, 0, 0);
    if ((w = Find(h)) != nullptr)
        Bury(*w);
    return true;
}

bool IsWindow(WindowHandle window)
{
    return Find(window) != nullptr;
}

WindowHandle GetDesktopWindow()
{
    return S().desktop;
}

// ---- messages ----

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Runs the procedure at once on the caller's stack, past the queue. A window that does not
    // exist answers 0, which callers cannot tell from a handler's 0.
    WindowRecord* w = Find(window);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    Delivery hold;
    return w->proc(window, message, wParam, lParam);
}

intptr_t CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam)
{
    // Calls the given procedure, not the window's current one, so a replacement set with
    // SetWindowLongPtr can pass messages on to the one before it.
    if (proc == nullptr || Find(window) == nullptr)
        return 0;
    Delivery hold;
    return proc(window, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> guard(s.queueLock);
        // Asks the set of live ids instead of Find, because the window table is not guarded by
        // this lock. A null window is accepted: the message is queued for no window in particular.
        if (window && s.liveIds.count(window.id) == 0)
            return false;
        s.queue.push_back(Msg{window, message, wParam, lParam, NowMs(), Point{}});
    }
    s.posted.notify_all();
    return true;
}

void PostQuitMessage(int32_t exitCode)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> guard(s.queueLock);
        // Only a flag is set. PeekMessage makes WM_QUIT from it once the queue is empty, so
        // messages already posted are still delivered first.
        s.quitPosted = true;
        s.quitCode = exitCode;
    }
    s.posted.notify_all();
}

intptr_t DispatchMessage(const Msg& msg)
{
    // A message posted to no window ends here with 0; the program has to handle it before
    // dispatching.
    WindowRecord* w = Find(msg.window);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    Delivery hold;
    return w->proc(msg.window, msg.message, msg.wParam, msg.lParam);
}

void WaitMessage(uint32_t maxWaitMs)
{
    State& s = S();
    if (IsTickClockVirtual())
    {
        // The virtual clock moves on to the next due timer, at most by the wait.
        {
            std::lock_guard<std::mutex> guard(s.queueLock);
            if (!s.queue.empty() || s.quitPosted)
                return;
        }
        const uint32_t next = TimeToNextTimer();
        // With a timer pending the step lies between 1 and the wait: due in 30 with a wait of 10
        // sleeps 10, and an overdue timer still sleeps 1, so the clock moves on.
        SleepTicks(next == NO_TIMER ? maxWaitMs : std::clamp<uint32_t>(next, 1, std::max<uint32_t>(maxWaitMs, 1)));
        return;
    }
    std::unique_lock<std::mutex> lock(s.queueLock);
    // The condition is checked before the wait, so a message queued earlier is not slept through,
    // and again on each wake-up.
    s.posted.wait_for(lock, std::chrono::milliseconds(maxWaitMs),
                      [&] { return !s.queue.empty() || s.quitPosted; });
}

bool GetMessage(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage)
{
    for (;;)
    {
        if (PeekMessage(msg, window, minMessage, maxMessage, PM_REMOVE))
            return msg.message != WM_QUIT;
        // Pumping may queue new messages, so the queue is looked at once more before waiting.
        PumpPendingMessages();
        if (PeekMessage(msg, window, minMessage, maxMessage, PM_REMOVE))
            return msg.message != WM_QUIT;
        // The waits are short because backend input does not wake the wait by itself: it is
        // fetched by the Poll in PeekMessage on the next round.
        WaitMessage(10);
    }
}

// ---- default handling ----

intptr_t DefWindowProc(WindowHandle h, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowRecord* w = Find(h);
    if (w == nullptr)
        return 0;
    switch (message)
    {
    case WM_NCCREATE:
        return 1;
    case WM_NCCALCSIZE:
    {
        // The two senders use different layouts: SetWindowPos passes NcCalcSizeParams with wParam
        // 1, CreateWindowEx a plain rectangle with wParam 0. The outer rectangle is replaced by
        // the client area in place.
        if (wParam != 0)
        {
            auto* params = reinterpret_cast<NcCalcSizeParams*>(lParam);
            params->rects[0] = DefaultClient(*w, params->rects[0]);
        }
        else
        {
            auto* rect = reinterpret_cast<Rect*>(lParam);
            *rect = DefaultClient(*w, *rect);
        }
        return 0;
    }
    case WM_NCHITTEST:
    {
        Point p{ParamX(lParam), ParamY(lParam)};
        Rect outer;
        GetWindowRect(h, outer);
        if (!outer.Contains(p.x, p.y))
            return HTNOWHERE;
        Point o = ClientOrigin(*w);
        if (Rect{o.x, o.y, o.x + w->client.Width(), o.y + w->client.Height()}.Contains(p.x, p.y))
            return HTCLIENT;
        // Whatever lies above the client area of a captioned window counts as caption, a menu row
        // included; the remaining frame is border.
        return p.y < o.y && (w->style & WS_CAPTION) == WS_CAPTION ? HTCAPTION : HTBORDER;
    }
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_PAINT:
    {
        // The empty paint takes the update region off the window. Without it PeekMessage would
        // report WM_PAINT for the window again and again.
        PaintStruct ps;
        BeginPaint(h, ps);
        EndPaint(h, ps);
        return 0;
    }
    case WM_ERASEBKGND:
    {
        // Without a class background nothing is erased, and the 0 reaches the painter as
        // PaintStruct::erase.
        if (w->windowClass == nullptr || !w->windowClass->spec.background)
            return 0;
        DcHandle dc = HandleFromParam<DcHandle>(wParam);
        Rect box;
        if (GetClipBox(dc, box) != NULLREGION)
            FillRect(dc, box, w->windowClass->spec.background);
        return 1;
    }
    case WM_SETCURSOR:
    {
        if (w->IsChild() && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam) != 0)
            return 1;
        if ((w = Find(h)) == nullptr)
            return 0;
        if (LowWord(static_cast<uintptr_t>(lParam)) == HTCLIENT && w->windowClass != nullptr &&
            w->windowClass->spec.cursor)
        {
            SetCursor(w->windowClass->spec.cursor);
            return 1;
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGING:
    {
        auto* pos = reinterpret_cast<WindowPos*>(lParam);
        if ((pos->flags & SWP_NOSIZE) == 0 && !w->IsMinimised() && !w->IsMaximised() &&
            (w->style & (WS_THICKFRAME | WS_CAPTION)) != 0)
        {
            const WindowSystemSettings& m = S().settings;
            MinMaxInfo info{};
            info.minTrackSize = Point{m.minTrackWidth, m.minTrackHeight};
            info.maxTrackSize =
                Point{m.screen.Width() + 2 * m.sizingFrameWidth, m.screen.Height() + 2 * m.sizingFrameWidth};
            info.maxSize = info.maxTrackSize;
            // The handler may destroy the window. pos belongs to the sender, not to the record, so
            // it can still be filled in afterwards, while w is no longer used.
            SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
            // The upper bound is raised to the lower one if a handler gives a maximum below the
            // minimum, as std::clamp needs an ordered range. With limits 100 and 800 a width of 50
            // becomes 100.
            pos->width = std::clamp(pos->width, info.minTrackSize.x,
                                    std::max(info.minTrackSize.x, info.maxTrackSize.x));
            pos->height = std::clamp(pos->height, info.minTrackSize.y,
                                     std::max(info.minTrackSize.y, info.maxTrackSize.y));
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
    {
        const auto* pos = reinterpret_cast<const WindowPos*>(lParam);
        // The flags were set by SetWindowPos after comparing old and new client areas. A procedure
        // that keeps WM_WINDOWPOSCHANGED to itself therefore gets no WM_MOVE or WM_SIZE from a
        // change of position.
        if ((pos->flags & SWP_NOCLIENTMOVE) == 0)
            SendMessage(h, WM_MOVE, 0, MakeParam(w->client.left, w->client.top));
        if ((w = Find(h)) != nullptr && (pos->flags & SWP_NOCLIENTSIZE) == 0)
        {
            uintptr_t type = w->IsMinimised()   ? SIZE_MINIMIZED
                             : w->IsMaximised() ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
            SendMessage(h, WM_SIZE, type, MakeParam(w->client.Width(), w->client.Height()));
        }
        return 0;
    }
    case WM_ACTIVATE:
        // The high word tells that the window is minimised; it then gets no focus. A focus already
        // inside the window stays where it is.
        if (LowWord(wParam) != WA_INACTIVE && HighWord(wParam) == 0 && !IsSelfOrDescendant(h, S().focus))
            SetFocus(h);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command and are masked off before comparing.
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            SendMessage(h, WM_CLOSE, 0, 0);
            break;
        case SC_MAXIMIZE:
            ShowWindow(h, SW_MAXIMIZE);
            break;
        case SC_MINIMIZE:
            ShowWindow(h, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(h, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Sent to the top-level window, so Alt+F4 closes the whole window even while one of its
        // controls has the focus.
        if (wParam == VK_F4 && (static_cast<uint32_t>(lParam) & KEY_ALT_DOWN) != 0)
            SendMessage(RootOf(h), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_MOUSEWHEEL:
        // A wheel turn nobody takes goes up to the parent.
        return w->IsChild() ? SendMessage(w->parent, message, wParam, lParam) : 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return TextMessage(*w, message, wParam, lParam);
    case WM_SETICON:
    {
        // The icon replaced is answered, so the caller can put it back or free it.
        IconHandle& slot = wParam != 0 ? w->bigIcon : w->smallIcon;
        IconHandle old = slot;
        slot = HandleFromParam<IconHandle>(static_cast<uintptr_t>(lParam));
        return static_cast<intptr_t>(old.id);
    }
    default:
        return 0;
    }
}

intptr_t DefMDIChildProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

// ---- geometry ----

bool GetWindowRect(WindowHandle window, Rect& rect)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    // Rectangles are stored relative to the parent's client area; adding that area's origin gives
    // screen coordinates.
    Point base{0, 0};
    if (WindowRecord* parent = Find(w->parent))
        base = ClientOrigin(*parent);
    rect = w->rect.Offset(base.x, base.y);
    return true;
}

bool GetClientRect(WindowHandle window, Rect& rect)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    rect = Rect{0, 0, w->client.Width(), w->client.Height()};
    return true;
}

bool ClientToScreen(WindowHandle window, Point& point)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    Point o = ClientOrigin(*w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool ScreenToClient(WindowHandle window, Point& point)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    Point o = ClientOrigin(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

bool AdjustWindowRectEx(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle)
{
    // The reverse of DefaultClient: from a wanted client area to the outer rectangle. With an edge
    // of 4 and a caption of 20, {0,0,100,50} becomes {-4,-24,104,54}.
    Rect in = FrameInsets(style, exStyle, hasMenu);
    rect = Rect{rect.left - in.left, rect.top - in.top, rect.right + in.right, rect.bottom + in.bottom};
    return true;
}

bool SetWindowPos(WindowHandle h, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags)
{
    State& s = S();
    WindowRecord* w = Find(h);
    if (w == nullptr || h == s.desktop)
        return false;
    Delivery hold;
    // These two flags are results worked out below for WM_WINDOWPOSCHANGED, so a caller's values
    // are dropped.
    flags &= ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE);
    WindowPos pos{h, insertAfter, x, y, width, height, flags};
    // Parts that are not to change are filled with the current values, so handlers see the real
    // rectangle and the code below needs no special case.
    if ((flags & SWP_NOMOVE) != 0)
        pos.x = w->rect.left, pos.y = w->rect.top;
    if ((flags & SWP_NOSIZE) != 0)
        pos.width = w->rect.Width(), pos.height = w->rect.Height();
    SendMessage(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<intptr_t>(&pos));
    // The handler may have changed any field of pos; from here on pos counts, not the arguments.
    if ((w = Find(h)) == nullptr)
        return false;
    pos.width = std::max(pos.width, 0);
    pos.height = std::max(pos.height, 0);

    const Rect oldRect = w->rect;
    const Rect oldClient = w->client;
    const Rect newRect{pos.x, pos.y, pos.x + pos.width, pos.y + pos.height};
    // A mere move shifts the client area along with the window, and the window is not asked about
    // its frame.
    Rect newClient = oldClient.Offset(newRect.left - oldRect.left, newRect.top - oldRect.top);
    if (newRect.Width() != oldRect.Width() || newRect.Height() != oldRect.Height() ||
        (pos.flags & SWP_FRAMECHANGED) != 0)
    {
        // The window gets the new outer, the old outer and the old client rectangle, and writes
        // its new client area over the first.
        NcCalcSizeParams params{{newRect, oldRect, oldClient}, &pos};
        SendMessage(h, WM_NCCALCSIZE, 1, reinterpret_cast<intptr_t>(&params));
        if ((w = Find(h)) == nullptr)
            return false;
        newClient = params.rects[0];
        // The answer is forced into the outer rectangle. Left and top are settled first because
        // they are the lower bounds for right and bottom.
        newClient.left = std::clamp(newClient.left, newRect.left, newRect.right);
        newClient.top = std::clamp(newClient.top, newRect.top, newRect.bottom);
        newClient.right = std::clamp(newClient.right, newClient.left, newRect.right);
        newClient.bottom = std::clamp(newClient.bottom, newClient.top, newRect.bottom);
    }

    if ((pos.flags & SWP_NOZORDER) == 0)
    {
        if (pos.insertAfter == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (pos.insertAfter == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
        PlaceInSiblings(*w, pos.insertAfter);
    }
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // The style must be up to date before the update region is handled below, since InvalidateRect
    // ignores a hidden window.
    if ((pos.flags & SWP_SHOWWINDOW) != 0)
        w->style |= WS_VISIBLE;
    if ((pos.flags & SWP_HIDEWINDOW) != 0)
        w->style &= ~WS_VISIBLE;
    const bool visible = (w->style & WS_VISIBLE) != 0;

    w->rect = newRect;
    w->client = newClient;
    // While minimised or maximised the restored rectangle is left alone, so the window can find
    // its way back.
    if (StateOf(*w) == ShowState::NORMAL)
        w->normal = newRect;
    if (newClient.Width() == oldClient.Width() && newClient.Height() == oldClient.Height())
        pos.flags |= SWP_NOCLIENTSIZE;
    if (newClient.left == oldClient.left && newClient.top == oldClient.top)
        pos.flags |= SWP_NOCLIENTMOVE;

    Rect all{0, 0, newClient.Width(), newClient.Height()};
    // A hidden window drops its region, as showing it later invalidates everything. A visible one
    // is painted whole if it was resized or has just appeared; otherwise the part still pending is
    // kept, cut to the client area.
    if (!visible)
        w->update.clear();
    else if ((pos.flags & SWP_NOREDRAW) == 0 && ((pos.flags & SWP_NOCLIENTSIZE) == 0 || !wasVisible))
        InvalidateRect(h, nullptr, true);
    else
        ClipRegion(w->update, all);
    Backend().WindowChanged(h);

    if ((pos.flags & SWP_NOACTIVATE) == 0 && visible && !w->IsChild() && w->foreignId == 0)
        SetActiveWindow(h);
    // Activation runs handlers that may destroy the window. The change itself has been made, so
    // the answer is still true.
    if (Find(h) == nullptr)
        return true;
    SendMessage(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
    return true;
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    return SetWindowPos(window, HWND_TOP, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool GetWindowPlacement(WindowHandle window, WindowPlacement& placement)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    placement.flags = 0;
    ShowState state = StateOf(*w);
    placement.showCmd = state == ShowState::MINIMISED   ? SW_SHOWMINIMIZED
                        : state == ShowState::MAXIMISED ? SW_SHOWMAXIMIZED
                                                        : SW_SHOWNORMAL;
    placement.minPosition = w->minPosition;
    placement.maxPosition = w->maxPosition;
    placement.normalPosition = state == ShowState::NORMAL ? w->rect : w->normal;
    return true;
}

bool SetWindowPlacement(WindowHandle h, const WindowPlacement& placement)
{
    WindowRecord* w = Find(h);
    if (w == nullptr)
        return false;
    if ((placement.flags & WPF_SETMINPOSITION) != 0)
    {
        w->minPosition = placement.minPosition;
        w->minPositionSet = true;
    }
    // A minimised or maximised window does not move now: only its restored rectangle changes,
    // which the ShowWindow call at the end uses if the command restores it.
    const Rect& n = placement.normalPosition;
    if (StateOf(*w) == ShowState::NORMAL)
        SetWindowPos(h, HWND_TOP, n.left, n.top, n.Width(), n.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    else
        w->normal = n;
    if ((w = Find(h)) == nullptr)
        return false;
    // A window that is already minimised is moved at once, since ChangeState does nothing when the
    // state stays the same.
    if (w->IsMinimised() && (placement.flags & WPF_SETMINPOSITION) != 0)
        SetWindowPos(h, HWND_TOP, w->minPosition.x, w->minPosition.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(h, placement.showCmd);
    return true;
}

WindowHandle WindowFromPoint(Point screenPoint)
{
    State& s = S();
    WindowRecord* desk = Find(s.desktop);
    WindowHandle found;
    // Descends from the desktop: at each level the topmost visible, enabled
    // window whose area holds the point, looking into its client area.
    WindowRecord* level = desk;
    while (level != nullptr)
    {
        Point origin = ClientOrigin(*level);
        Point p{screenPoint.x - origin.x, screenPoint.y - origin.y};
        // The point is on the frame of this window, not in its client area, so no child can be hit
        // and the window itself is the answer.
        if (level != desk && !Rect{0, 0, level->client.Width(), level->client.Height()}.Contains(p.x, p.y))
            break;
        WindowRecord* next = nullptr;
        for (uint32_t id : level->children)
        {
            WindowRecord* c = Find(WindowHandle{id});
            // The list runs from top to bottom, so the first hit is the one seen. A disabled
            // window is passed over, and the point goes to a sibling below it or to the parent.
            if (c != nullptr && (c->style & WS_VISIBLE) != 0 && (c->style & WS_DISABLED) == 0 &&
                c->rect.Contains(p.x, p.y))
            {
                next = c;
                break;
            }
        }
        if (next == nullptr)
            break;
        found = next->Handle();
        level = next;
    }
    return found;
}

// ---- state ----

bool ShowWindow(WindowHandle h, int32_t command)
{
    State& s = S();
    WindowRecord* w = Find(h);
    if (w == nullptr || h == s.desktop)
        return false;
    // The answer tells whether the window was visible before, not whether the call succeeded.
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE)
    {
        if (!wasVisible)
            return false;
        SendMessage(h, WM_SHOWWINDOW, 0, 0);
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Hiding alone does not move focus or activation, so both are taken away here to keep
        // input from going to a hidden window.
        if (IsSelfOrDescendant(h, s.focus))
            SetFocus(WindowHandle{});
        if (s.active == h)
            SetActiveWindow(WindowHandle{});
        return true;
    }
    // The size state is changed before the window is made visible, so it first appears at its
    // final place. activate notes which commands also bring the window to the front.
    bool activate = false;
    switch (command)
    {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        ChangeState(h, ShowState::NORMAL);
        activate = true;
        break;
    case SW_SHOWNOACTIVATE:
        ChangeState(h, ShowState::NORMAL);
        break;
    case SW_SHOWMINIMIZED:
        ChangeState(h, ShowState::MINIMISED);
        activate = true;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        ChangeState(h, ShowState::MINIMISED);
        break;
    case SW_SHOWMAXIMIZED:
        ChangeState(h, ShowState::MAXIMISED);
        activate = true;
        break;
    case SW_SHOW:
        activate = true;
        break;
    default: // SW_SHOWNA and anything else: show as it is
        break;
    }
    if ((w = Find(h)) == nullptr)
        return wasVisible;
    if (!wasVisible)
    {
        // WM_SHOWWINDOW is sent only when the visibility changes. Activation is then left to
        // SetWindowPos, which skips children.
        SendMessage(h, WM_SHOWWINDOW, 1, 0);
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                         (activate ? 0 : SWP_NOACTIVATE));
    }
    else if (activate && (w = Find(h)) != nullptr && !w->IsChild())
    {
        SetActiveWindow(h);
    }
    return wasVisible;
}

bool IsWindowVisible(WindowHandle window)
{
    // A window counts as visible only if its parents up to the desktop are visible too, so a
    // control with WS_VISIBLE in a hidden dialog answers false.
    for (WindowRecord* w = Find(window); w != nullptr; w = Find(w->parent))
    {
        if ((w->style & WS_VISIBLE) == 0)
            return false;
        if (w->Handle() == S().desktop)
            break;
    }
    // The loop does not run for a window that does not exist, so that case is answered here.
    return Find(window) != nullptr;
}

bool IsZoomed(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr && w->IsMaximised();
}

bool IsIconic(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr && w->IsMinimised();
}

bool EnableWindow(WindowHandle h, bool enable)
{
    State& s = S();
    WindowRecord* w = Find(h);
    if (w == nullptr)
        return false;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // No change, no WM_ENABLE. The answer is the earlier state: enabling an enabled window gives
    // false, disabling a disabled one true.
    if (wasDisabled == !enable)
        return wasDisabled;
    if (enable)
    {
        w->style &= ~WS_DISABLED;
    }
    else
    {
        w->style |= WS_DISABLED;
        // Focus is dropped when it lies anywhere inside the disabled window; capture only when the
        // window itself holds it.
        if (IsSelfOrDescendant(h, s.focus))
            SetFocus(WindowHandle{});
        if (s.capture == h)
            ReleaseCapture();
    }
    SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr && (w->style & WS_DISABLED) == 0;
}

bool BringWindowToTop(WindowHandle window)
{
    // SWP_NOACTIVATE is not given, so a visible top-level window is also activated.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

WindowHandle GetParent(WindowHandle window)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return {};
    // A top-level window answers its owner, or none, and not the desktop it hangs under.
    return w->IsChild() ? w->parent : w->owner;
}

WindowHandle GetWindow(WindowHandle window, uint32_t relation)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return {};
    if (relation == GW_OWNER)
        return w->owner;
    if (relation == GW_CHILD)
        return w->children.empty() ? WindowHandle{} : WindowHandle{w->children.front()};
    WindowRecord* parent = Find(w->parent);
    if (parent == nullptr)
        return {};
    // The list runs from the top of the stack to the bottom, so the next window is the one below
    // and the previous one the one above.
    const auto& list = parent->children;
    auto it = std::find(list.begin(), list.end(), w->id);
    switch (relation)
    {
    case GW_HWNDFIRST:
        return WindowHandle{list.front()};
    case GW_HWNDLAST:
        return WindowHandle{list.back()};
    case GW_HWNDNEXT:
        return it != list.end() && it + 1 != list.end() ? WindowHandle{*(it + 1)} : WindowHandle{};
    case GW_HWNDPREV:
        return it != list.end() && it != list.begin() ? WindowHandle{*(it - 1)} : WindowHandle{};
    default:
        return {};
    }
}

bool IsChild(WindowHandle parent, WindowHandle window)
{
    WindowRecord* w = Find(window);
    // Finds indirect children too. A window is not its own child, and the walk ends at the
    // top-level window, so ownership does not count.
    while (w != nullptr && w->IsChild())
    {
        if (w->parent == parent)
            return true;
        w = Find(w->parent);
    }
    return false;
}

bool SetWindowText(WindowHandle window, const char* text)
{
    if (Find(window) == nullptr)
        return false;
    // Goes through the window's procedure, so a control can react to its new text; the answer
    // depends on what that procedure returns.
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text != nullptr ? text : "")) != 0;
}

std::string GetWindowText(WindowHandle window)
{
    if (Find(window) == nullptr)
        return {};
    intptr_t length = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
    // One character more than the length leaves room for the terminator: "Hello" asks for 6, gets
    // 5 and is cut to 5. The clamps keep sizes valid when a handler answers something out of
    // range.
    std::string text(static_cast<size_t>(std::max<intptr_t>(length, 0)) + 1, '\0');
    intptr_t got = SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<intptr_t>(got, 0, static_cast<intptr_t>(text.size()) - 1)));
    return text;
}

intptr_t GetWindowLongPtr(WindowHandle window, int32_t index)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return 0;
    // The named indices reach fields of the record; others are byte offsets into the extra bytes
    // the class asked for.
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<intptr_t>(w->module);
    case GWLP_ID:
        return w->controlId;
    case GWL_STYLE:
        return static_cast<intptr_t>(w->style);
    case GWL_EXSTYLE:
        return static_cast<intptr_t>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    // The whole value must fit: with 16 extra bytes and 8-byte values, offset 8 is the last valid
    // one. memcpy is used because an offset need not be aligned.
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size())
        return 0;
    intptr_t value;
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
}

intptr_t SetWindowLongPtr(WindowHandle window, int32_t index, intptr_t value)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return 0;
    intptr_t old = GetWindowLongPtr(window, index);
    switch (index)
    {
    case GWLP_WNDPROC:
        // A null procedure is ignored, so the window stays able to receive messages; the current
        // one is still answered.
        if (value != 0)
            w->proc = reinterpret_cast<WindowProc>(value);
        return old;
    case GWLP_HINSTANCE:
        w->module = reinterpret_cast<ModuleHandle>(value);
        return old;
    case GWLP_ID:
        w->controlId = value;
        return old;
    case GWL_STYLE:
        // Only the bits change: no message is sent and the client area stays. A SetWindowPos with
        // SWP_FRAMECHANGED makes a new frame take effect.
        w->style = static_cast<uint32_t>(value);
        return old;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<uint32_t>(value);
        return old;
    case GWLP_USERDATA:
        w->userData = value;
        return old;
    default:
        break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size())
        return 0;
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

bool SetMenu(WindowHandle window, MenuHandle menu)
{
    WindowRecord* w = Find(window);
    if (w == nullptr || w->IsChild())
        return false;
    // The menu bar set before is not destroyed; it is the caller's again. SWP_FRAMECHANGED is
    // needed because the menu row takes height from the client area.
    w->menu = menu;
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

MenuHandle GetMenu(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr && !w->IsChild() ? w->menu : MenuHandle{};
}

std::string GetClassName(WindowHandle window)
{
    WindowRecord* w = Find(window);
    return w != nullptr && w->windowClass != nullptr ? w->windowClass->name : std::string();
}

// ---- icons ----

IconHandle LoadIcon(ModuleHandle module, uint32_t iconId)
{
    if (module == nullptr)
        return iconId == IDI_APPLICATION ? IconHandle{iconId} : IconHandle{};
    const unsigned char* data = nullptr;
    size_t size = 0;
    // Resource ids have 16 bits; a larger one is refused before the cast could cut it down to some
    // other icon's id.
    if (iconId > 0xFFFF || !FindResource(module, ICON_RESOURCE_TYPE, static_cast<uint16_t>(iconId), data, size))
        return {};
    // A module's icon is named by its place in the table of icons loaded so far.
    static std::vector<std::pair<ModuleHandle, uint32_t>> loaded;
    // Asking twice for one icon gives the same handle. Entries are never removed, so places stay
    // fixed: the third different icon is 0x10002. Starting at 0x10000 keeps these handles clear of
    // 16-bit ids.
    auto key = std::make_pair(module, iconId);
    auto it = std::find(loaded.begin(), loaded.end(), key);
    if (it == loaded.end())
        it = loaded.insert(loaded.end(), key);
    return IconHandle{0x10000u + static_cast<uint32_t>(it - loaded.begin())};
}

IconHandle GetWindowIcon(WindowHandle window, bool big)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return {};
    return big ? w->bigIcon : w->smallIcon;
}

// ---- focus, activation, capture ----

WindowHandle SetFocus(WindowHandle h)
{
    State& s = S();
    WindowRecord* w = Find(h);
    // A null handle is allowed and takes the focus away; a missing or disabled window leaves
    // everything unchanged.
    if (h && (w == nullptr || (w->style & WS_DISABLED) != 0))
        return {};
    // The top-level window is activated first, since keys go to the focus inside the active
    // window. A window under destruction must not be activated again.
    if (h && !w->destroying)
    {
        WindowHandle root = RootOf(h);
        if (s.active != root && Find(root) != nullptr && Find(root)->foreignId == 0)
            SetActiveWindow(root);
        if (Find(h) == nullptr)
            return {};
    }
    // Read only after the activation, whose default handling may already have moved the focus,
    // perhaps to this very window.
    WindowHandle old = s.focus;
    if (old == h)
        return old;
    s.focus = h;
    if (Find(old) != nullptr)
        SendMessage(old, WM_KILLFOCUS, ToParam(h), 0);
    // The window losing the focus may have moved it elsewhere or destroyed the new one, so both
    // are checked before WM_SETFOCUS is sent.
    if (s.focus == h && Find(h) != nullptr)
        SendMessage(h, WM_SETFOCUS, ToParam(old), 0);
    Backend().FocusChanged(s.focus);
    return old;
}

WindowHandle GetFocus()
{
    return S().focus;
}

WindowHandle SetActiveWindow(WindowHandle window)
{
    State& s = S();
    // Only top-level windows become active, so a control stands for the window around it.
    WindowHandle h = window ? RootOf(window) : WindowHandle{};
    if (window && !h)
        return {};
    WindowHandle old = s.active;
    if (old == h)
        return old;
    // Stored before any message goes out, so a handler that asks sees the new active window and a
    // repeated call ends at once.
    s.active = h;
    if (WindowRecord* w = Find(h))
        PlaceInSiblings(*w, HWND_TOP);
    if (Find(old) != nullptr)
    {
        // WM_ACTIVATEAPP is sent only when activation leaves the program's windows altogether, or
        // below when it comes back to them, not on a switch between two of them.
        if (!h)
            SendMessage(old, WM_ACTIVATEAPP, 0, 0);
        SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<intptr_t>(h.id));
    }
    if (s.active == h && Find(h) != nullptr)
    {
        if (!old)
            SendMessage(h, WM_ACTIVATEAPP, 1, 0);
        // A minimised window gets 1 in the high word of wParam, which keeps the default handling
        // from giving it the focus.
        uintptr_t minimised = IsIconic(h) ? 1u << 16 : 0;
        SendMessage(h, WM_ACTIVATE, WA_ACTIVE | minimised, static_cast<intptr_t>(old.id));
    }
    // Without an active window there is no focus either.
    if (!h && s.focus)
        SetFocus(WindowHandle{});
    return old;
}

WindowHandle GetActiveWindow()
{
    return S().active;
}

WindowHandle SetCapture(WindowHandle window)
{
    State& s = S();
    if (Find(window) == nullptr)
        return {};
    WindowHandle old = s.capture;
    s.capture = window;
    // The window that lost the capture is told which one took it. Setting the capture again on the
    // same window sends nothing.
    if (old && old != window)
        SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<intptr_t>(window.id));
    Backend().CaptureChanged(s.capture);
    return old;
}

bool ReleaseCapture()
{
    State& s = S();
    WindowHandle old = s.capture;
    // Cleared before the message is sent, so a handler that releases the capture again finds
    // nothing to do.
    s.capture = WindowHandle{};
    if (old)
    {
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
        Backend().CaptureChanged(WindowHandle{});
    }
    return true;
}

WindowHandle GetCapture()
{
    return S().capture;
}

// ---- settings ----

const WindowSystemSettings& GetWindowSystemSettings()
{
    return S().settings;
}

void SetWindowSystemSettings(const WindowSystemSettings& settings)
{
    State& s = S();
    s.settings = settings;
    // The desktop follows the new screen size; other windows keep their rectangles.
    if (WindowRecord* desk = Find(s.desktop))
        desk->rect = desk->client = settings.screen;
}

int32_t GetSystemMetrics(int32_t index)
{
    const WindowSystemSettings& m = S().settings;
    switch (index)
    {
    case SM_CXSCREEN:
        return m.screen.Width();
    case SM_CYSCREEN:
        return m.screen.Height();
    case SM_CYCAPTION:
        return m.captionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return m.borderWidth;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return m.fixedFrameWidth;
    case SM_CYMENU:
        return m.menuHeight;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return m.sizingFrameWidth;
    case SM_CXMINTRACK:
        return m.minTrackWidth;
    case SM_CYMINTRACK:
        return m.minTrackHeight;
    default:
        return 0;
    }
}

Rect GetWorkArea()
{
    return S().settings.workArea;
}

void ResetWindowSystem()
{
    State& s = S();
    {
        // Keeps the destroyed records until the tables below are cleared; they are freed at the
        // end of this block if no other delivery is running.
        Delivery hold;
        WindowRecord* desk = Find(s.desktop);
        // A copy, because each destroyed window leaves the desktop's list. An id already gone,
        // such as that of an owned window, just answers false.
        std::vector<uint32_t> top = desk->children;
        for (uint32_t id : top)
            DestroyWindow(WindowHandle{id});
        // The classes go after the windows, whose records point to them. The counter for window
        // ids is not set back, so an old handle does not name a window made soon after.
        s.classes.clear();
        s.hooks.clear();
        s.drops.clear();
        s.menus.clear();
        s.dialogs.clear();
        std::fill(std::begin(s.keys), std::end(s.keys), uint8_t{0});
        s.cursorPos = Point{};
        s.lastPress = LastPress{};
        s.focus = s.active = s.capture = WindowHandle{};
        s.cursor = CursorHandle{};
        {
            std::lock_guard<std::mutex> guard(s.queueLock);
            s.queue.clear();
            s.quitPosted = false;
            s.quitCode = 0;
        }
    }
    // Default settings also give the desktop its default size again.
    SetWindowSystemSettings(WindowSystemSettings{});
    ResetGdi();
}

} // namespace platform
