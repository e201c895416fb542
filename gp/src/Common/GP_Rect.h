#pragma once

// The framework's rectangles, points and sizes: the window system's own
// (half-open rectangles, int32 pixels; platform/window/PF_Geometry.h).

#include "platform/window/PF_Geometry.h"

using GP_Rect = platform::Rect;
using GP_Point = platform::Point;
using GP_Size = platform::Size;
