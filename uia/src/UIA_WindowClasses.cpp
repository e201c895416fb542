#include "uia/src/UIA_WindowClasses.h"

#include "uia/src/UIA_AppEntry.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <cstdint>
#include <cstdio>

namespace
{
constexpr size_t NAME_BYTES = 256;
constexpr uint32_t APPLICATION_ICON_ID = 32512;

const char* const nameFormats[UIA_WINDOW_KIND_COUNT] = {"QVNormalWindow%08X", "QVMDIChildWindow%08X",
                                                        "QVFramelessWindow%08X", "QVRTASChildWindow%08X"};
char names[UIA_WINDOW_KIND_COUNT][NAME_BYTES];
bool registered = false;

uint32_t KindIndex(uint32_t kind)
{
    return kind < UIA_WINDOW_KIND_COUNT ? kind : UIA_WINDOW_KIND_NORMAL;
}

platform::ModuleHandle Module()
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    return entry != nullptr ? entry->GetModuleHandle() : nullptr;
}
} // namespace

void UIA_FormatWindowClassNames()
{
    // The low 32 bits of the module's load address tell loaded copies apart.
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Module()));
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
    return KindIndex(kind) == UIA_WINDOW_KIND_MDI_CHILD ? &platform::DefMDIChildProc
                                                        : &platform::DefWindowProc;
}

bool UIA_RegisterWindowClass(uint32_t kind)
{
    platform::WindowClassSpec spec;
    spec.name = UIA_GetWindowClassName(kind);
    spec.module = Module();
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
    if (registered)
        return true;
    UIA_FormatWindowClassNames();
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
    {
        if (!UIA_RegisterWindowClass(kind))
        {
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
    return platform::CallWindowProc(defaultProc, window, message, wParam, lParam);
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
    if (message == platform::WM_NCCALCSIZE)
        return wParam != 0 ? (platform::WVR_VALIDRECTS | platform::WVR_REDRAW) : 0;
    if (message == platform::WM_NCPAINT)
        return 0;
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefWindowProc);
}

intptr_t UIA_RTASChildWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam)
{
    return UIA_WindowEntryProc(window, message, wParam, lParam, &platform::DefWindowProc);
}
