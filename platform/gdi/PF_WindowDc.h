#pragma once

// Device contexts of windows, made and freed by the window system's paint
// calls (platform/window/PF_Paint.h). Not for use outside the platform module.

#include "platform/window/PF_WindowTypes.h"

#include <vector>

namespace platform
{

// A context that draws into the window, clipped to the rectangles (client
// coordinates) and, at each drawing, to the window's client area.
DcHandle CreateWindowDc(WindowHandle window, std::vector<Rect> clip);
// False for a handle that is not a window's context.
bool DeleteWindowDc(DcHandle dc);
// The window is gone: its contexts draw nothing any more.
void ForgetWindowDcs(WindowHandle window);

} // namespace platform
