#pragma once

// The window system's own records, shared by its source files
// (platform/window/*.cpp and platform/gdi/PF_Gdi.cpp). Not for use outside
// the platform module.

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowBackend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::windowsystem
{

struct ClassRecord
{
    std::string name;
    WindowClassSpec spec; // its name points into name
    uint16_t atom = 0;
    int32_t windows = 0;
};

struct WindowRecord
{
    uint32_t id = 0;
    bool alive = true;
    bool destroying = false;
    ClassRecord* windowClass = nullptr; // none for the desktop and adopted windows
    WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    ModuleHandle module = nullptr;
    WindowHandle parent; // the real parent: the desktop for a top-level window
    WindowHandle owner;
    std::vector<uint32_t> children; // z-order, topmost first
    Rect rect;                      // outer rectangle, parent client coordinates
    Rect client;                    // client rectangle, the same coordinates
    Rect normal;                    // the restored rectangle while minimised or maximised
    Point minPosition{-1, -1};
    bool minPositionSet = false;
    Point maxPosition{-1, -1};
    std::string text;
    intptr_t controlId = 0;
    intptr_t userData = 0;
    std::vector<uint8_t> extra;
    MenuHandle menu;
    IconHandle bigIcon;
    IconHandle smallIcon;
    std::vector<Rect> update; // update region, client coordinates, disjoint rectangles
    bool erase = false;
    uint64_t foreignId = 0;
    int32_t adoptions = 0; // adopted windows: the adoptions not yet released
    MenuHandle systemMenu;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    bool IsMinimised() const { return (style & WS_MINIMIZE) != 0; }
    bool IsMaximised() const { return (style & WS_MAXIMIZE) != 0; }
    WindowHandle Handle() const { return WindowHandle{id}; }
};

struct MenuItemRecord
{
    uint32_t flags = 0; // MF_* state and kind bits
    uint32_t id = 0;    // command id; 0 for a submenu or a separator
    MenuHandle submenu;
    std::string text;
};

struct MenuRecord
{
    bool popup = false;
    std::vector<MenuItemRecord> items;
};

struct DialogRecord
{
    bool ended = false;
    intptr_t result = 0;
    WindowHandle disabledOwner; // the owner a modal loop disabled, enabled again at the end
};

struct HookRecord
{
    uint32_t id;
    int32_t kind;
    HookProc proc;
    ModuleHandle module;
    uint32_t threadId;
};

struct DropRecord
{
    std::vector<std::string> files;
    WindowHandle window;
    Point point;
};

struct LastPress
{
    bool valid = false;
    MouseButton button = MouseButton::LEFT;
    WindowHandle window;
    Point point;
    uint32_t timeMs = 0;
};

struct State
{
    State();

    // Windows. Records of destroyed windows wait in the graveyard until no
    // message is being delivered, so that code up the stack never reads
    // freed memory.
    std::map<uint32_t, std::unique_ptr<WindowRecord>> windows;
    std::vector<std::unique_ptr<WindowRecord>> graveyard;
    int32_t deliveryDepth = 0;
    uint32_t nextWindowId = 0x100;
    WindowHandle desktop;
    std::vector<std::unique_ptr<ClassRecord>> classes;
    uint16_t nextAtom = 0xC000;

    WindowHandle focus;
    WindowHandle active;
    WindowHandle capture;
    CursorHandle cursor;
    WindowSystemSettings settings;
    WindowBackend* backend = nullptr;

    // Input.
    uint8_t keys[256] = {};
    Point cursorPos;
    LastPress lastPress;
    std::vector<HookRecord> hooks; // newest first
    uint32_t nextHookId = 1;
    std::map<uint32_t, DropRecord> drops;
    uint32_t nextDropId = 1;

    // Menus.
    std::map<uint32_t, MenuRecord> menus;
    uint32_t nextMenuId = 1;

    // Dialogs, by window id, and the modal loops running.
    std::map<uint32_t, DialogRecord> dialogs;
    int32_t modalDepth = 0;

    // The queue and the ids of live windows, for posting from any thread.
    std::mutex queueLock;
    std::condition_variable posted;
    std::deque<Msg> queue;
    std::unordered_set<uint32_t> liveIds;
    bool quitPosted = false;
    int32_t quitCode = 0;
};

State& S();
WindowRecord* Find(WindowHandle window);
// The window's outer and client rectangles in screen coordinates.
Point ClientOrigin(const WindowRecord& w);
// The top-level window a window belongs to (itself when top-level).
WindowHandle RootOf(WindowHandle window);
// True when window is the ancestor or the window itself.
bool IsSelfOrDescendant(WindowHandle ancestor, WindowHandle window);
uint32_t NowMs();
// Queues a message (under the queue lock); at the front for a translated
// character.
void Enqueue(const Msg& msg, bool front);
// Frees the graveyard when nothing is being delivered.
void CollectGraveyard();
// Runs the hook chain of a kind; 0 when none is installed.
intptr_t RunHooks(int32_t kind, int32_t code, uintptr_t wParam, intptr_t lParam);
// The current mouse-key flags (MK_*).
uintptr_t MouseKeyFlags();
// Update-region arithmetic on disjoint rectangle lists.
void AddRect(std::vector<Rect>& region, const Rect& rect);
void RemoveRect(std::vector<Rect>& region, const Rect& rect);
// Keeps only the parts inside keep.
void ClipRegion(std::vector<Rect>& region, const Rect& keep);

} // namespace platform::windowsystem
