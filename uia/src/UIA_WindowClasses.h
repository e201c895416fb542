#pragma once

// The four framework window classes, registered once per loaded module by
// the layer's start-up and unregistered at its exit. Each class name carries
// the module's handle (8 hexadecimal digits), so two loaded copies of the
// library never share a class.
//
//   kind 0 normal       "QVNormalWindow%08X"     default: the window system's default procedure
//   kind 1 MDI child    "QVMDIChildWindow%08X"   default: the MDI child's default procedure
//   kind 2 frameless    "QVFramelessWindow%08X"  the whole window is client area
//   kind 3 host child   "QVRTASChildWindow%08X"  a child inside a host's window
//
// Any other kind number is kind 0. Every class takes double clicks and shows
// the arrow over its client area.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

inline constexpr uint32_t UIA_WINDOW_KIND_NORMAL = 0;
inline constexpr uint32_t UIA_WINDOW_KIND_MDI_CHILD = 1;
inline constexpr uint32_t UIA_WINDOW_KIND_FRAMELESS = 2;
inline constexpr uint32_t UIA_WINDOW_KIND_HOST_CHILD = 3;
inline constexpr uint32_t UIA_WINDOW_KIND_COUNT = 4;

// Formats the four names with the module handle of the module entry.
void UIA_FormatWindowClassNames();
const char* UIA_GetWindowClassName(uint32_t kind);
platform::WindowProc UIA_GetWindowClassProc(uint32_t kind);
platform::WindowProc UIA_GetDefaultWindowProc(uint32_t kind);
bool UIA_RegisterWindowClass(uint32_t kind);
bool UIA_UnregisterWindowClass(uint32_t kind);

// True when the classes are registered already. Otherwise formats the names
// and registers kinds 0 to 3; when one fails, the kinds registered before it
// are unregistered in reverse order and the answer is false.
bool UIA_RegisterWindowClasses();
// Unregisters kinds 0 to 3 when they are registered.
void UIA_UnregisterWindowClasses();
bool UIA_WindowClassesRegistered();

// The message entry of the framework windows, which every class procedure
// ends in with its kind's default procedure. The first message of a window
// that UIA_Window::Create is making binds the window to that object (kept in
// the window's user data); every message of a bound window runs its
// WindowProc with the object's dispatch depth raised (an exception is
// caught here: out-of-memory is reported, anything else goes to the debug
// output, and the message answers 0); WM_NCDESTROY unbinds it and marks it
// for deletion, and the deferred deletion runs after every message.
// Messages of a window without an object, or whose object names another
// handle, go to the default procedure.
intptr_t UIA_WindowEntryProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, platform::WindowProc defaultProc);
intptr_t UIA_NormalWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
intptr_t UIA_MDIChildWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
// WM_NCCALCSIZE and WM_NCPAINT make the whole window client area.
intptr_t UIA_FramelessWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);
// Right-button messages while Ctrl and Alt are held go to the parent window
// (the point moved into its coordinates) and answer 0.
intptr_t UIA_RTASChildWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);
