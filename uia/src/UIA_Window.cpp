/*
 * Creates a window-system window and turns its messages into framework events. Brush, frame size,
 * default procedure and controller link are prepared before the creation call, because messages
 * already arrive while that call runs; creatingWindow names the object they belong to. After that
 * WindowProc routes a message itself or passes it to a handler method, and CallDefaultProc takes
 * what is left over. The drawing context lives as long as the handle: SetHandle makes and drops
 * it, while OnPaint and GetDC borrow it. OnDestroyed undoes the links and leaves the deletion
 * itself to DeleteIfDone.
 */
#include "uia/src/UIA_Window.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_DrawContext.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_InputState.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_Menu.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowController.h"
#include "uia/src/UIA_WindowSpec.h"

#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_Volumes.h"
#include "platform/gdi/PF_Gdi.h"
#include "platform/kernel/PF_Files.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Menu.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// A single slot, so one creation can be pending at a time; CreateWindow refuses to start while it
// is taken.
UIA_Window* creatingWindow = nullptr;

// Size and offset of the dummy rectangles given to AdjustWindowRectEx. Only the frame's effect on
// them is used, so the value itself cancels out.
constexpr int32_t SIZE_PROBE = 50;
constexpr uint32_t SYSTEM_MENU_ZOOM = 30301;
constexpr uint32_t SYSTEM_MENU_TOOLBAR = 30311;
constexpr uint32_t ALL_ITEMS = 0xFFFFFFFFu;
// Clears bits 16 to 23 of a key code, so codes that differ only there find the same key command.
constexpr uint32_t KEY_COMMAND_MASK = 0xFF00FFFFu;
// Starting size of the name buffer in OnDropFiles, which grows for longer names.
constexpr size_t DROP_NAME_BYTES = 1024;

platform::ModuleHandle Module()
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    return entry != nullptr ? entry->GetModuleHandle() : nullptr;
}

// Tells keypad keys from their twins on the main keyboard by the extended bit. Enter is the keypad
// one when extended, while arrows, Home, End, Page Up, Page Down, Insert and Delete are the keypad
// ones when not extended. The codes 0x60 to 0x6F, digits and operators, exist on the keypad alone
// and need no such test.
bool IsKeypadKey(uint32_t virtualKey, bool extended)
{
    if (virtualKey == platform::VK_RETURN)
        return extended;
    if ((virtualKey >= platform::VK_PRIOR && virtualKey <= platform::VK_DOWN) ||
        virtualKey == platform::VK_INSERT || virtualKey == platform::VK_DELETE)
        return !extended;
    return virtualKey >= 0x60 && virtualKey <= 0x6F;
}

// Alt with any key but Alt itself, or F10 without Alt: the system keys the
// framework takes.
bool IsFrameworkSystemKey(uintptr_t virtualKey, intptr_t lParam)
{
    const bool alt = (static_cast<uint32_t>(lParam) & platform::KEY_ALT_DOWN) != 0;
    return alt ? virtualKey != platform::VK_MENU : virtualKey == platform::VK_F10;
}
} // namespace

UIA_Window* UIA_GetCreatingWindow()
{
    return creatingWindow;
}

void UIA_SetCreatingWindow(UIA_Window* window)
{
    creatingWindow = window;
}

void UIA_GetWorkArea(GP_Rect& rect)
{
    rect = platform::GetWorkArea();
}

// Returns early for a key without a code and leaves physicalKey untouched, so callers must test
// the result before they use it.
int32_t UIA_TranslateKey(uint32_t virtualKey, intptr_t lParam, uint32_t& physicalKey)
{
    const int32_t key = UIA_KeyFromVirtualKey(virtualKey);
    if (key == UIA_NO_KEY)
        return UIA_NO_KEY;
    const bool extended = (static_cast<uint32_t>(lParam) & platform::KEY_EXTENDED) != 0;
    const bool keypad = IsKeypadKey(virtualKey, extended);
    // Bits 16 to 23 of the key data hold the scan code. For keypad Enter with lParam 0x011C0001
    // this gives 0x1C, and the keypad offset makes it 0x9C, apart from the main Enter's 0x1C.
    uint32_t scan = (static_cast<uint32_t>(lParam) >> 16) & 0xFF;
    if (keypad)
        scan += 0x80;
    physicalKey = static_cast<uint32_t>(UIA_KeyFromScanCode(scan));
    return static_cast<int32_t>(static_cast<uint32_t>(key) | (keypad ? UIA_Modifier::KEYPAD : 0) |
                                UIA_GetModifierState());
}

UIA_Window::UIA_Window(UIA_WindowController* controller) : UIA_WindowBase(controller) {}

UIA_Window::~UIA_Window() = default;

// Picks the window-system parent, then leaves the rest to CreateWindow. An MDI client takes
// precedence over the parent controller in the spec.
void UIA_Window::Create(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle,
                        bool sizable, platform::WindowHandle mdiClient)
{
    platform::WindowHandle parentHandle = mdiClient;
    UIA_WindowController* parent = (spec.flags & UIA_WindowSpec::PARENT_GIVEN) != 0 ? spec.parent : nullptr;
    if (!parentHandle && parent != nullptr)
    {
        parentHandle = parent->GetHandle();
        // A parent without WS_CLIPCHILDREN would paint over the area of its new child, so the
        // style is added before the child exists.
        if ((style & platform::WS_CHILD) != 0 && parentHandle)
            platform::SetWindowLongPtr(parentHandle, platform::GWL_STYLE,
                                       platform::GetWindowLongPtr(parentHandle, platform::GWL_STYLE) |
                                           platform::WS_CLIPCHILDREN);
    }
    CreateWindow(spec, kind, style, exStyle, sizable, mdiClient, parentHandle);
}

// Passes no MDI client, so the window is made by CreateWindowEx. A parent controller given in the
// spec is still recorded on this window's controller; the handle only decides the window-system
// parent.
void UIA_Window::CreateInWindow(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle,
                                platform::WindowHandle parent)
{
    CreateWindow(spec, kind, style, exStyle, true, platform::WindowHandle{}, parent);
}

void UIA_Window::CreateWindow(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle,
                              bool sizable, platform::WindowHandle mdiClient,
                              platform::WindowHandle parentHandle)
{
    // Returns before anything is changed, so a refused call leaves the object as it was and
    // without a new handle.
    if (creatingWindow != nullptr)
        return;
    UIA_WindowController* controller = GetController();
    // Ownership recorded here makes DeleteIfDone delete the controller together with the window.
    if (controller != nullptr && controller->DeletesWithWindow())
        SetOwnsController(true);
    if ((spec.flags & UIA_WindowSpec::BACKGROUND_GIVEN) != 0)
    {
        // The top byte is dropped, and colour 0 stands for the system's window colour, so a spec
        // of 0xFF000000 also gets that colour.
        const uint32_t colour = spec.backgroundColour & 0xFFFFFF;
        backgroundBrush =
            platform::CreateSolidBrush(colour != 0 ? colour : platform::GetSysColor(platform::COLOR_WINDOW));
    }
    if (controller != nullptr)
        controller->SetParent((spec.flags & UIA_WindowSpec::PARENT_GIVEN) != 0 ? spec.parent : nullptr);

    int32_t x = platform::CW_USEDEFAULT;
    int32_t y = platform::CW_USEDEFAULT;
    int32_t width = platform::CW_USEDEFAULT;
    int32_t height = platform::CW_USEDEFAULT;
    const bool mdiChild = (exStyle & platform::WS_EX_MDICHILD) != 0;
    // An MDI child is measured with the frame of an ordinary overlapped window instead of the
    // styles passed in.
    const uint32_t adjustStyle = mdiChild ? platform::WS_OVERLAPPEDWINDOW : style;
    const uint32_t adjustExStyle = mdiChild ? 0 : exStyle;
    const bool adjustMenu = !mdiChild && static_cast<bool>(mdiClient);
    if ((spec.flags & UIA_WindowSpec::SIZE_GIVEN) != 0)
    {
        width = spec.rect.Width();
        height = spec.rect.Height();
        if ((spec.flags & UIA_WindowSpec::CLIENT_SIZE) != 0)
        {
            // Grows a client size to the outer size. With a frame of 8 left, 31 top, 8 right and 8
            // bottom, a 300 by 200 client gives {50,50,350,250}, adjusted to {42,19,358,258}, so
            // 316 by 239.
            GP_Rect r{SIZE_PROBE, SIZE_PROBE, SIZE_PROBE + width, SIZE_PROBE + height};
            platform::AdjustWindowRectEx(r, adjustStyle, adjustMenu, adjustExStyle);
            width = r.Width();
            height = r.Height();
        }
    }
    if ((spec.flags & UIA_WindowSpec::POSITION_GIVEN) != 0)
    {
        x = spec.rect.left;
        y = spec.rect.top;
        if ((spec.flags & UIA_WindowSpec::CLIENT_POSITION) != 0)
        {
            // Moves the origin from the client corner to the outer corner. With the same frame, a
            // client corner at 100,100 puts the window at 92,69.
            GP_Rect r{x, y, x + SIZE_PROBE, y + SIZE_PROBE};
            platform::AdjustWindowRectEx(r, style, adjustMenu, exStyle);
            x = r.left;
            y = r.top;
        }
        // Only windows without WS_CHILD are held to the work area; a child's position is relative
        // to its parent. The clamp covers the top left corner, not the whole window: with a work
        // area 1920 wide from 0, x = 2500 becomes 1920.
        if ((style & platform::WS_CHILD) == 0)
        {
            GP_Rect work;
            UIA_GetWorkArea(work);
            x = std::max(std::min(x, work.right), work.left);
            y = std::max(std::min(y, work.bottom), work.top);
        }
    }
    const char* title = "";
    if ((spec.flags & UIA_WindowSpec::TITLE_GIVEN) != 0)
    {
        title = spec.GetTitle();
        StoreTitle(title);
    }
    // Must be set before the creation call, since messages sent during it can already reach
    // CallDefaultProc.
    defaultProc = UIA_GetDefaultWindowProc(kind);
    // Stores the outer size that OnSizeLimits later enforces. Without a given size both values are
    // CW_USEDEFAULT, which is negative, so no limit takes effect.
    if (kind == UIA_WINDOW_KIND_MDI_CHILD && !sizable)
    {
        fixedWidth = width;
        fixedHeight = height;
    }
    // Linked before creation so that handlers of the first events can already reach the window
    // through their controller.
    if (controller != nullptr)
        controller->SetWindow(this);
    creatingWindow = this;
    if (mdiClient)
    {
        bool maximised = false;
        // Asks whether the active MDI child is maximised, so that a new one opens in the same
        // state.
        platform::SendMessage(mdiClient, platform::WM_MDIGETACTIVE, 0,
                              reinterpret_cast<intptr_t>(&maximised));
        // The MDI creation record has no field for an extended style, so exStyle affects only the
        // measuring above on this path.
        platform::MdiCreateStruct create{UIA_GetWindowClassName(kind),
                                         title,
                                         Module(),
                                         x,
                                         y,
                                         width,
                                         height,
                                         style | (maximised ? platform::WS_MAXIMIZE : 0),
                                         0};
        platform::SendMessage(mdiClient, platform::WM_MDICREATE, 0, reinterpret_cast<intptr_t>(&create));
    }
    else
    {
        // The returned handle is not needed: success is judged below by GetHandle, which the
        // message entry fills through SetHandle.
        platform::CreateWindowEx(exStyle, UIA_GetWindowClassName(kind), title, style, x, y, width, height,
                                 parentHandle, platform::MenuHandle{}, Module(), nullptr);
    }
    // The slot may already be empty, or be in use for another window, once this one is bound.
    // Clearing it only when it still names this object leaves the other creation alone.
    if (creatingWindow == this)
        creatingWindow = nullptr;
    if (!GetHandle())
    {
        // Nothing was made: the caller sees no handle and keeps the object.
        if (controller != nullptr && controller->GetWindow() == this)
            controller->SetWindow(nullptr);
        // OnDestroyed empties the brush as well, so the test keeps a window that was destroyed
        // during its own creation from deleting it twice.
        if (backgroundBrush)
            platform::DeleteObject(backgroundBrush);
        backgroundBrush = platform::GdiHandle{};
        return;
    }
    if ((spec.styleFlags & (UIA_WindowSpec::TOOLBAR_MENU_ITEM | UIA_WindowSpec::ZOOM_MENU_ITEM)) != 0)
    {
        // Passing false yields a copy of the system menu that belongs to this window, so the
        // additions do not show up in others.
        const platform::MenuHandle system = platform::GetSystemMenu(GetHandle(), false);
        if (system)
        {
            // Position 0xFFFFFFFF appends at the end, which keeps the separator ahead of the new
            // items. Both item ids lie below 0xF000, where the system's own commands start, and
            // come back through WM_SYSCOMMAND.
            const uint32_t byPosition = platform::MF_BYPOSITION;
            platform::InsertMenu(system, ALL_ITEMS, byPosition | platform::MF_SEPARATOR, 0, nullptr);
            if ((spec.styleFlags & UIA_WindowSpec::TOOLBAR_MENU_ITEM) != 0)
                platform::InsertMenu(system, ALL_ITEMS, byPosition, SYSTEM_MENU_TOOLBAR, "Show &Toolbar");
            if ((spec.styleFlags & UIA_WindowSpec::ZOOM_MENU_ITEM) != 0)
                platform::InsertMenu(system, ALL_ITEMS, byPosition, SYSTEM_MENU_ZOOM, "&Zoom Window");
        }
    }
}

// Until CreateWindow has set defaultProc, or when the kind has none, the system's general
// procedure takes the message.
intptr_t UIA_Window::CallDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return defaultProc != nullptr
               ? platform::CallWindowProc(defaultProc, GetHandle(), message, wParam, lParam)
               : platform::DefWindowProc(GetHandle(), message, wParam, lParam);
}

// Returns null while the window has no handle. A successful call must be paired with ReleaseDC,
// because the attached device context is given back only there.
UIA_DrawContext* UIA_Window::GetDC()
{
    if (drawContext != nullptr)
        drawContext->Attach(platform::GetDC(GetHandle()));
    return drawContext.get();
}

void UIA_Window::ReleaseDC()
{
    if (drawContext != nullptr)
        platform::ReleaseDC(GetHandle(), drawContext->Detach());
}

// The same handle again keeps the existing context. A different one destroys it, so pointers from
// GetDrawContext do not outlive a handle change.
void UIA_Window::SetHandle(platform::WindowHandle window)
{
    if (window == GetHandle())
        return;
    drawContext.reset();
    if (window)
        drawContext = std::make_unique<UIA_DrawContext>();
    UIA_WindowBase::SetHandle(window);
}

// Clears the handle first, since DeleteIfDone refuses to delete while one is set. The object is
// only marked here because calls for this window may still be on the stack.
void UIA_Window::OnDestroyed()
{
    SetHandle(platform::WindowHandle{});
    if (backgroundBrush)
        platform::DeleteObject(backgroundBrush);
    backgroundBrush = platform::GdiHandle{};
    // A controller that has meanwhile been given another window keeps that link.
    if (UIA_WindowController* controller = GetController();
        controller != nullptr && controller->GetWindow() == this)
        controller->SetWindow(nullptr);
    MarkDeletePending();
}

intptr_t UIA_Window::OnPaint()
{
    platform::PaintStruct paint;
    // BeginPaint has to run even when nobody draws: it validates the update region, and without
    // that the system would keep sending WM_PAINT.
    const platform::DcHandle dc = platform::BeginPaint(GetHandle(), paint);
    bool handled = false;
    if (drawContext != nullptr)
    {
        drawContext->Attach(dc);
        drawContext->SetPaint(&paint);
        handled = Route(UIA_Event::PAINT, drawContext.get(), false);
        // A handler may destroy the window, which resets drawContext through SetHandle, so it is
        // tested again. If it survived, it must let go of the paint record, which is a local
        // variable of this call.
        if (drawContext != nullptr)
        {
            drawContext->SetPaint(nullptr);
            drawContext->Detach();
        }
    }
    platform::EndPaint(GetHandle(), paint);
    return handled ? 0 : CallDefaultProc(platform::WM_PAINT, 0, 0);
}

// Offers the key to handlers first and tries the key-command map only when they decline it, so a
// focused view can take a shortcut for itself.
intptr_t UIA_Window::OnKeyDown(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    uint32_t physical = 0;
    const int32_t key = UIA_TranslateKey(static_cast<uint32_t>(wParam), lParam, physical);
    if (key == UIA_NO_KEY)
        return CallDefaultProc(message, wParam, lParam);
    const bool firstPress = (static_cast<uint32_t>(lParam) & platform::KEY_WAS_DOWN) == 0;
    UIA_KeyDownEvent record{static_cast<uint32_t>(key), physical, static_cast<uint8_t>(firstPress ? 1 : 0)};
    if (Route(UIA_Event::KEY_DOWN, &record, true))
        return 0;
    // Repeats of a held key stop short of the command lookup, so holding a shortcut runs its
    // command once.
    if (firstPress)
    {
        UIA_Application* app = UIA_GetApplication();
        const int32_t command =
            app != nullptr ? app->LookUpKeyCommand(static_cast<uint32_t>(key) & KEY_COMMAND_MASK) : 0;
        // The framework carries out this command itself, and the key is consumed even if the
        // window is maximised or minimised and nothing changes. Arriving as WM_SYSKEYDOWN, the
        // command goes through the general routing below instead.
        if (message == platform::WM_KEYDOWN && command == UIA_Command::TOGGLE_ZOOM)
        {
            if (!IsMaximized() && !IsMinimized())
                Zoom();
            return 0;
        }
        // Zero or less means no command; zero is also what a missing application yields.
        if (command > 0)
        {
            UIA_CommandEvent event{command};
            if (Route(UIA_Event::COMMAND, &event, true))
                return 0;
        }
    }
    return CallDefaultProc(message, wParam, lParam);
}

intptr_t UIA_Window::OnKeyUp(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    uint32_t physical = 0;
    const int32_t key = UIA_TranslateKey(static_cast<uint32_t>(wParam), lParam, physical);
    if (key != UIA_NO_KEY)
    {
        UIA_KeyUpEvent record{static_cast<uint32_t>(key), physical};
        if (Route(UIA_Event::KEY_UP, &record, true))
            return 0;
    }
    return CallDefaultProc(message, wParam, lParam);
}

// Asks in two rounds: one event for the menu as a whole, marked by the id ALL_ITEMS, and, if
// nobody handles that, one for each item that is not a submenu.
intptr_t UIA_Window::OnMenuPopup(uintptr_t wParam)
{
    UIA_Menu menu(platform::HandleFromParam<platform::MenuHandle>(wParam));
    UIA_MenuEvent opening{ALL_ITEMS, &menu};
    if (Route(UIA_Event::MENU_OPENING, &opening, true))
        return 0;
    // Starts as true so that a popup without such items counts as handled.
    bool handled = true;
    const int32_t count = menu.GetItemCount();
    for (int32_t i = 0; i < count; ++i)
    {
        if (menu.GetItemKind(i) == UIA_Menu::KIND_SUBMENU)
            continue;
        UIA_MenuEvent item{menu.GetItemId(i), &menu};
        handled = Route(UIA_Event::MENU_ITEM_STATE, &item, true);
        // The zoom item is the framework's own, so its state is set here when no handler does it,
        // by the same test that guards Zoom in WM_SYSCOMMAND.
        if (!handled && item.itemId == SYSTEM_MENU_ZOOM)
        {
            menu.EnableItem(SYSTEM_MENU_ZOOM, !IsMaximized() && !IsMinimized());
            handled = true;
        }
    }
    return handled ? 0 : CallDefaultProc(platform::WM_INITMENUPOPUP, wParam, 0);
}

void UIA_Window::OnSizeLimits(platform::MinMaxInfo& info)
{
    // Both fields start at -1, so this branch applies only after CreateWindow stored a real size.
    // Equal minimum and maximum tracking sizes make resizing impossible.
    if (fixedWidth > 0 && fixedHeight > 0)
    {
        const GP_Point fixed{fixedWidth, fixedHeight};
        info.maxSize = info.minTrackSize = info.maxTrackSize = fixed;
        return;
    }
    UIA_SizeLimitsEvent limits{0, 0, 0, 0, 0};
    if (!Route(UIA_Event::SIZE_LIMITS_QUERY, &limits, false))
        return;
    // Bit 0 of the flags says that the minimum is given, bit 1 the maximum; limits not given keep
    // the system's values.
    if ((limits.flags & 0x1) != 0)
    {
        // For a framed window maxPosition is usually negative by the border's width, so
        // subtracting it twice adds both borders: a minimum of 400 with maxPosition.x = -8 gives
        // 416.
        info.minTrackSize.x = limits.minWidth - 2 * info.maxPosition.x;
        info.minTrackSize.y = platform::GetSystemMetrics(platform::SM_CYMINTRACK) + limits.minHeight;
    }
    if ((limits.flags & 0x2) != 0)
    {
        info.maxTrackSize.x = limits.maxWidth - 2 * info.maxPosition.x;
        info.maxTrackSize.y = limits.maxHeight - 2 * info.maxPosition.y;
    }
}

void UIA_Window::OnDeviceChange(uintptr_t event, intptr_t lParam)
{
    // The event is checked before lParam is touched, since other events need not carry a pointer
    // to a device record.
    if (event != platform::DBT_DEVICEARRIVAL && event != platform::DBT_DEVICEREMOVECOMPLETE)
        return;
    const auto* record = reinterpret_cast<const platform::DeviceBroadcastVolume*>(lParam);
    if (record == nullptr || record->deviceType != platform::DBT_DEVTYP_VOLUME)
        return;
    const char letter = UIA_DriveLetterFromMask(record->unitMask);
    // Drops a mask that yields no drive letter, so a volume is reported with a name such as "E:"
    // or not at all.
    if (letter < 'A' || letter > 'Z')
        return;
    GP_Volume volume;
    volume.name = std::string(1, letter) + ":";
    volume.kind = 0;
    volume.letter = letter;
    GP_Volumes::OnDeviceChange(event == platform::DBT_DEVICEARRIVAL ? GP_Volumes::DEVICE_ARRIVAL
                                                                    : GP_Volumes::DEVICE_REMOVAL,
                               volume);
}

void UIA_Window::OnDropFiles(uintptr_t wParam)
{
    const auto drop = platform::HandleFromParam<platform::DropHandle>(wParam);
    if (UIA_DragDrop::HasTypes())
    {
        GP_Point point;
        platform::DragQueryPoint(drop, point);
        std::vector<std::string> names;
        std::vector<char> name(DROP_NAME_BYTES);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const uint32_t count = platform::DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            // With a null buffer the call returns the length without the terminator, hence the
            // extra byte: a name of 1500 bytes grows the buffer from 1024 to 1501. The buffer is
            // kept for the following names.
            const uint32_t length = platform::DragQueryFile(drop, i, nullptr, 0);
            if (length + 1 > name.size())
                name.resize(length + 1);
            platform::DragQueryFile(drop, i, name.data(), static_cast<uint32_t>(name.size()));
            names.emplace_back(name.data());
        }
        UIA_DragDrop::DropFiles(GetController(), names, point);
    }
    // Runs even when no drag types exist, because it frees the memory the system allocated for the
    // drop.
    platform::DragFinish(drop);
}

intptr_t UIA_Window::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    using namespace platform;
    // A dummy record for events that carry no data, so handlers still receive a valid pointer.
    uint32_t nothing = 0;
    switch (message)
    {
    case WM_CREATE:
        Route(UIA_Event::WINDOW_CREATED, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_DESTROY:
        // The handle is still valid at this point, so handlers can query the window one last time;
        // OnDestroyed clears it afterwards.
        Route(UIA_Event::WINDOW_DESTROYED, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_CLOSE:
    {
        bool allow = true;
        Route(UIA_Event::CLOSE_REQUEST, &allow, false);
        // The default procedure is what destroys the window on WM_CLOSE, so leaving it out keeps
        // the window open.
        return allow ? CallDefaultProc(message, wParam, lParam) : 0;
    }
    case WM_PAINT:
        return OnPaint();
    case WM_ERASEBKGND:
        if (backgroundBrush)
        {
            const DcHandle dc = HandleFromParam<DcHandle>(wParam);
            GP_Rect box;
            if (GetClipBox(dc, box) != NULLREGION)
                FillRect(dc, box, backgroundBrush);
        }
        // Reports the background as erased even without a brush, so in that case the paint handler
        // has to cover the whole area.
        return 1;
    case WM_SIZE:
    {
        const intptr_t result = CallDefaultProc(message, wParam, lParam);
        if (wParam != SIZE_MINIMIZED)
        {
            uint32_t maximised = wParam == SIZE_MAXIMIZED ? 1 : 0;
            Route(UIA_Event::SIZE_CHANGED, &maximised, false);
        }
        return result;
    }
    case WM_WINDOWPOSCHANGED:
    {
        // The default procedure sends WM_SIZE and WM_MOVE from within this message. Without this
        // call SIZE_CHANGED would not be routed for ordinary resizing.
        const intptr_t result = CallDefaultProc(message, wParam, lParam);
        const auto* pos = reinterpret_cast<const WindowPos*>(lParam);
        if (pos != nullptr && (pos->flags & SWP_NOZORDER) == 0 && pos->insertAfter == HWND_TOP)
            Route(UIA_Event::RAISED, &nothing, false);
        return result;
    }
    case WM_GETMINMAXINFO:
        if (auto* info = reinterpret_cast<MinMaxInfo*>(lParam))
            OnSizeLimits(*info);
        CallDefaultProc(message, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        Route(wParam == WA_INACTIVE ? UIA_Event::DEACTIVATED : UIA_Event::ACTIVATED, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_CHILDACTIVATE:
        // MDI children get this message on activation in place of WM_ACTIVATE.
        Route(UIA_Event::ACTIVATED, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_ACTIVATEAPP:
        if (UIA_Application* app = UIA_GetApplication())
            app->HandleEvent(wParam != 0 ? UIA_Event::APP_ACTIVATED : UIA_Event::APP_DEACTIVATED, &nothing);
        return CallDefaultProc(message, wParam, lParam);
    case WM_CANCELMODE:
        Route(UIA_Event::CAPTURE_LOST, &nothing, false);
        Route(UIA_Event::FOCUS_LOST, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // lParam is the window that gains the capture. Zero means it was merely released, and this
        // window's own handle means nothing was lost, so neither counts as a loss.
        if (lParam != 0 && static_cast<uint32_t>(lParam) != GetHandle().id)
            Route(UIA_Event::CAPTURE_LOST, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_KILLFOCUS:
        Route(UIA_Event::FOCUS_LOST, &nothing, false);
        return CallDefaultProc(message, wParam, lParam);
    case WM_SETCURSOR:
        // Returning 1 stops the default procedure from putting the class cursor back. The hit-test
        // code is not examined, so the cursor also applies over the frame.
        if (GetCursor())
        {
            platform::SetCursor(GetCursor());
            return 1;
        }
        return CallDefaultProc(message, wParam, lParam);
    case WM_GETDLGCODE:
        // Keeps a dialog from using up Tab, Enter and the arrows, which then arrive as ordinary
        // key messages.
        return DLGC_WANTALLKEYS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    {
        if (message == WM_RBUTTONDOWN)
            BringWindowToTop(GetHandle());
        // The nine messages are consecutive, three for each button in the order down, up, double
        // click. WM_RBUTTONUP has index 4, giving button BUTTONS[1] = 2 and action 4 % 3 + 1 = 2.
        const uint32_t index = message - WM_LBUTTONDOWN;
        static constexpr uint32_t BUTTONS[] = {1, 2, 4};
        UIA_MouseButtonEvent event{ParamX(lParam), ParamY(lParam), UIA_GetModifierState(), BUTTONS[index / 3],
                                   index % 3 + 1};
        return Route(UIA_Event::MOUSE_BUTTON, &event, false) ? 0 : CallDefaultProc(message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
    {
        UIA_MouseMoveEvent event{ParamX(lParam), ParamY(lParam), UIA_GetModifierState()};
        return Route(UIA_Event::MOUSE_MOVE, &event, false) ? 0 : CallDefaultProc(message, wParam, lParam);
    }
    case WM_MOUSEWHEEL:
    {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
        // converted to match.
        GP_Point p{ParamX(lParam), ParamY(lParam)};
        ScreenToClient(GetHandle(), p);
        // The cast restores the sign of the rotation: a high word of 0xFF88 becomes -120.
        UIA_MouseWheelEvent event{p.x, p.y, UIA_GetModifierState(), static_cast<int16_t>(HighWord(wParam))};
        return Route(UIA_Event::MOUSE_WHEEL, &event, false) ? 0 : CallDefaultProc(message, wParam, lParam);
    }
    case WM_KEYDOWN:
        return OnKeyDown(message, wParam, lParam);
    case WM_SYSKEYDOWN:
        // Alt on its own goes to the default procedure, which uses it to activate the menu bar.
        return IsFrameworkSystemKey(wParam, lParam) ? OnKeyDown(message, wParam, lParam)
                                                    : CallDefaultProc(message, wParam, lParam);
    case WM_KEYUP:
        return OnKeyUp(message, wParam, lParam);
    case WM_SYSKEYUP:
        return IsFrameworkSystemKey(wParam, lParam) ? OnKeyUp(message, wParam, lParam)
                                                    : CallDefaultProc(message, wParam, lParam);
    case WM_CHAR:
    {
        // Only the low byte is passed on, so an event carries one byte of text.
        UIA_CharacterEvent event{static_cast<uint8_t>(wParam & 0xFF)};
        return Route(UIA_Event::CHARACTER, &event, true) ? 0 : CallDefaultProc(message, wParam, lParam);
    }
    case WM_COMMAND:
    {
        // The low word is the command id. The high word with the notification code is ignored, so
        // control notifications arrive as commands too.
        UIA_CommandEvent event{static_cast<int32_t>(LowWord(wParam))};
        return Route(UIA_Event::COMMAND, &event, true) ? 0 : CallDefaultProc(message, wParam, lParam);
    }
    case WM_SYSCOMMAND:
    {
        const uint32_t command = LowWord(wParam);
        if (command == SYSTEM_MENU_TOOLBAR)
        {
            UIA_CommandEvent event{static_cast<int32_t>(command)};
            // Stays with the window's own handlers and does not go on to the application; the
            // message counts as done whatever they answer.
            Route(UIA_Event::COMMAND, &event, false);
            return 0;
        }
        if (command == SYSTEM_MENU_ZOOM)
        {
            if (!IsMaximized() && !IsMinimized())
                Zoom();
            return 0;
        }
        return CallDefaultProc(message, wParam, lParam);
    }
    case WM_INITMENUPOPUP:
        return OnMenuPopup(wParam);
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
        // Passes the message to the child whose id equals wParam, if there is one. The child's
        // answer is not used: the default procedure still runs and supplies the result.
        if (const WindowHandle item = GetDlgItem(GetHandle(), static_cast<int32_t>(wParam)))
            SendMessage(item, message, wParam, lParam);
        return CallDefaultProc(message, wParam, lParam);
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return CallDefaultProc(message, wParam, lParam);
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 1;
    default:
        return CallDefaultProc(message, wParam, lParam);
    }
}
