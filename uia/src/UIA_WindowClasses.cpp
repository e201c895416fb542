/*
 * Registers one window class for each framework window kind and routes the messages of those
 * windows to their C++ objects. The names are formatted first, because registering, looking up and
 * unregistering a class all read the same name table. At run time a class procedure deals with its
 * kind's special messages and passes the rest to UIA_WindowEntryProc, which finds the object in
 * the window's user data, runs its WindowProc and lets it delete itself afterwards. The name table
 * and the registered flag are plain globals without locking.
 */
#include "uia/src/UIA_WindowClasses.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Window.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Memory.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

namespace
{
constexpr size_t NAME_BYTES = 256;
constexpr uint32_t APPLICATION_ICON_ID = 32512;

// Indexed by kind, so the order must follow the UIA_WINDOW_KIND constants.
const char* const nameFormats[UIA_WINDOW_KIND_COUNT] = {"QVNormalWindow%08X", "QVMDIChildWindow%08X",
                                                        "QVFramelessWindow%08X", "QVRTASChildWindow%08X"};
// Holds empty strings until UIA_FormatWindowClassNames has run. Callers get pointers into this
// static storage, so they stay valid but see any later formatting.
char names[UIA_WINDOW_KIND_COUNT][NAME_BYTES];
bool registered = false;

// Keeps every table lookup in range: kind 3 stays 3, while 4 or more becomes 0.
uint32_t KindIndex(uint32_t kind)
{
    return kind < UIA_WINDOW_KIND_COUNT ? kind : UIA_WINDOW_KIND_NORMAL;
}

platform::ModuleHandle Module()
{
    // Without a module entry the handle is null and the names end in 00000000.
    UIA_AppEntry* entry = UIA_GetAppEntry();
    return entry != nullptr ? entry->GetModuleHandle() : nullptr;
}
} // namespace

void UIA_FormatWindowClassNames()
{
    // The low 32 bits of the module's load address tell loaded copies apart.
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Module()));
    // For example, a module loaded at 0x00007FF612340000 gives the id 0x12340000 and the name
    // "QVNormalWindow12340000".
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
        std::snprintf(names[kind], NAME_BYTES, nameFormats[kind], id);
}

const char* UIA_GetWindowClassName(uint32_t kind)
{
    return names[KindIndex(kind)];
}

platform::WindowProc UIA_GetWindowClassProc(uint32_t kind)
{
    switch (KindIndex(kind))
    {
    case UIA_WINDOW_KIND_MDI_CHILD:
        return &UIA_MDIChildWindowProc;
    case UIA_WINDOW_KIND_FRAMELESS:
        return &UIA_FramelessWindowProc;
    case UIA_WINDOW_KIND_HOST_CHILD:
        return &UIA_RTASChildWindowProc;
    default:
        return &UIA_NormalWindowProc;
    }
}

platform::WindowProc UIA_GetDefaultWindowProc(uint32_t kind)
{
    // Must agree with the default procedure that each class procedure below passes to
    // UIA_WindowEntryProc.
    return KindIndex(kind) == UIA_WINDOW_KIND_MDI_CHILD ? &platform::DefMDIChildProc
                                                        : &platform::DefWindowProc;
}

bool UIA_RegisterWindowClass(uint32_t kind)
{
    platform::WindowClassSpec spec;
    spec.name = UIA_GetWindowClassName(kind);
    spec.module = Module();
    // Without this style the window system sends no double-click messages, and the
    // WM_RBUTTONDBLCLK test in the host child's procedure would never match.
    spec.style = platform::CS_DBLCLKS;
    spec.proc = UIA_GetWindowClassProc(kind);
    spec.icon = platform::IconHandle{APPLICATION_ICON_ID};
    spec.cursor = platform::LoadCursor(nullptr, platform::IDC_ARROW);
    return platform::RegisterClass(spec) != 0;
}

bool UIA_UnregisterWindowClass(uint32_t kind)
{
    return platform::UnregisterClass(UIA_GetWindowClassName(kind), Module());
}

bool UIA_RegisterWindowClasses()
{
    // Returning before the formatting also leaves the names untouched while classes are registered
    // under them.
    if (registered)
        return true;
    UIA_FormatWindowClassNames();
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
    {
        if (!UIA_RegisterWindowClass(kind))
        {
            // If kind 2 fails, the test sees 2 and unregisters 1, then sees 1 and unregisters 0,
            // then sees 0 and stops. The last decrement wraps the unsigned counter, which is not
            // read again.
            while (kind-- > 0)
                UIA_UnregisterWindowClass(kind);
            return false;
        }
    }
    registered = true;
    return true;
}

void UIA_UnregisterWindowClasses()
{
    if (!registered)
        return;
    // Cleared whatever the single calls answer, so a later UIA_RegisterWindowClasses formats and
    // registers again.
    registered = false;
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
        UIA_UnregisterWindowClass(kind);
}

bool UIA_WindowClassesRegistered()
{
    return registered;
}

intptr_t UIA_WindowEntryProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, platform::WindowProc defaultProc)
{
    auto* object = reinterpret_cast<UIA_Window*>(platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    if (object == nullptr)
    {
        object = UIA_GetCreatingWindow();
        if (object == nullptr)
            return platform::CallWindowProc(defaultProc, window, message, wParam, lParam);
        // The first message of the window being created binds it to its object.
        object->SetHandle(window);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(object));
        // Cleared before the message is dispatched: a handler may create another window, whose
        // first message would otherwise bind to this same object.
        UIA_SetCreatingWindow(nullptr);
    }
    else if (object->GetHandle() != window)
    {
        return platform::CallWindowProc(defaultProc, window, message, wParam, lParam);
    }
    intptr_t result = 0;
    // WindowProc can cause further messages to the same window, which re-enter this function. With
    // the depth at 2 inside such a nested message and back at 1 after it, the nested DeleteIfDone
    // leaves the object alive for the outer call.
    object->RaiseDispatchDepth();
    // An exception must not unwind through the window system's own frames, so it ends here and
    // result keeps its 0.
    try
    {
        result = object->WindowProc(message, wParam, lParam);
    }
    catch (const std::bad_alloc&)
    {
        GP_OutOfMemory("Cannot process GUI event!");
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Window message %u failed: %s\n", message, e.what());
    }
    catch (...)
    {
        GP_DebugPrint("Window message %u failed with an unknown exception\n", message);
    }
    // Reached on the normal and the caught path alike, and placed before DeleteIfDone so that this
    // message no longer counts as running.
    object->LowerDispatchDepth();
    // This is the last message a window gets. WindowProc has already handled it, so the binding
    // can go before the object is marked.
    if (message == platform::WM_NCDESTROY)
    {
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, 0);
        object->OnDestroyed();
    }
    // The object may be gone after this call, so only the local result is used from here on.
    object->DeleteIfDone();
    return result;
}

intptr_t UIA_NormalWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam)
{
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefWindowProc);
}

intptr_t UIA_MDIChildWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam)
{
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefMDIChildProc);
}

intptr_t UIA_FramelessWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam)
{
    // Answered before the object is looked up, so its WindowProc never sees this message. The
    // proposed rectangle is left unchanged, which makes the client area as large as the window.
    if (message == platform::WM_NCCALCSIZE)
        return wParam != 0 ? (platform::WVR_VALIDRECTS | platform::WVR_REDRAW) : 0;
    if (message == platform::WM_NCPAINT)
        return 0;
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefWindowProc);
}

intptr_t UIA_RTASChildWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam)
{
    const bool rightButton = message == platform::WM_RBUTTONDOWN || message == platform::WM_RBUTTONUP ||
                             message == platform::WM_RBUTTONDBLCLK;
    // The high bit means the key is down. GetKeyState answers as of the message being handled,
    // GetAsyncKeyState as of this moment.
    if (rightButton && (platform::GetKeyState(platform::VK_CONTROL) & 0x8000) != 0 &&
        (platform::GetAsyncKeyState(platform::VK_MENU) & 0x8000) != 0)
    {
        // Ctrl+Alt with the right button belongs to the host: the click goes
        // to the parent at the point in the parent's coordinates.
        auto* object =
            reinterpret_cast<UIA_Window*>(platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
        const platform::WindowHandle parent = platform::GetParent(window);
        if (object != nullptr && parent)
        {
            GP_Point origin;
            object->GetPosition(origin, true);
            // A click at (10, 20) in a child whose client origin is (100, 50) is sent as (110,
            // 70). The mask keeps 16 bits for packing, so -5 becomes 0xFFFB, which reads as -5
            // again when taken as a signed 16-bit value.
            const int32_t x = (platform::ParamX(lParam) + origin.x) & 0xFFFF;
            const int32_t y = (platform::ParamY(lParam) + origin.y) & 0xFFFF;
            platform::SendMessage(parent, message, wParam, platform::MakeParam(x, y));
        }
        // The click ends here even when there is no object or parent to forward it for.
        return 0;
    }
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefWindowProc);
}
