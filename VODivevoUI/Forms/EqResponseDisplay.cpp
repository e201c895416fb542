/*
 * Turns filter magnitudes and frequencies into pixel positions and paints the response curve with
 * its three markers. Magnitudes pass through LevelOf to a logarithmic level, which ColumnHeight
 * and MarkerHeight scale to the display; Draw takes the levels and finished marker positions.
 * Heights count upwards from the bottom edge, while surface coordinates grow downwards.
 */
#include "VODivevoUI/Forms/EqResponseDisplay.h"

#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cmath>

namespace eqdisplay
{

namespace
{
constexpr double LEVEL_FLOOR = -1.0;
constexpr double LEVEL_CEILING = 2.0;

// trunc(level x height) for a level already limited to LEVEL_FLOOR..
// LEVEL_CEILING and a height a display can have: always representable.
int32_t Scaled(double level, int32_t height)
{
    return static_cast<int32_t>(std::trunc(level * static_cast<double>(height)));
}
} // namespace

double LevelOf(double magnitude)
{
    // Written as a negation so that NaN lands here along with zero and negative values.
    if (!(magnitude > 0.0))
        return LEVEL_FLOOR;
    // Magnitude 1 gives 0.5, the middle of the display; 64 gives 1, 1/64 gives 0 and 8 gives 0.75.
    const double level = (std::log(magnitude) / std::log(64.0) + 1.0) * 0.5;
    if (std::isnan(level))
        return LEVEL_FLOOR;
    return std::clamp(level, LEVEL_FLOOR, LEVEL_CEILING);
}

int32_t ColumnHeight(double level, int32_t height)
{
    // At least one pixel remains, so the curve has no gaps: at height 100, level 2 gives 100 and
    // level -1 gives 1.
    return std::max(std::min(Scaled(level, height), height), 1);
}

int32_t MarkerColumn(double frequencyHz, int32_t columns)
{
    if (columns <= 0 || !(frequencyHz > 0.0))
        return 0;
    const double x = (std::log2(frequencyHz) - LOW_LOG2) * (1.0 / OCTAVES) * static_cast<double>(columns);
    if (!(x > 0.0))
        return 0;
    // Limiting before the cast keeps huge or infinite values out of the integer conversion.
    if (x >= static_cast<double>(columns - 1))
        return columns - 1;
    return static_cast<int32_t>(std::trunc(x));
}

int32_t MarkerHeight(double level, int32_t height)
{
    // Unlike a column, a marker may lie outside the display: level 2 at height 100 gives 200 plus
    // the lift, and MarkerBox decides whether it shows.
    return Scaled(std::clamp(std::isnan(level) ? LEVEL_FLOOR : level, LEVEL_FLOOR, LEVEL_CEILING), height) +
           MARKER_LIFT;
}

bool MarkerBox(const GP_Rect& display, int32_t x, int32_t y, GP_Rect& box)
{
    int32_t x0 = display.left + x - MARKER_SIZE / 2;
    int32_t y0 = display.bottom - y;
    // Only the vertical position can hide a marker; sideways it is pushed back inside.
    if (y0 + MARKER_SIZE < display.top || y0 > display.bottom)
        return false;
    if (x0 < display.left)
        x0 = display.left;
    if (y0 < display.top)
        y0 = display.top;
    // The right and bottom limits come last, so they win when the display is smaller than a
    // marker.
    if (x0 + MARKER_SIZE > display.right)
        x0 = display.right - MARKER_SIZE;
    if (y0 + MARKER_SIZE > display.bottom)
        y0 = display.bottom - MARKER_SIZE;
    box = GP_Rect{x0, y0, x0 + MARKER_SIZE, y0 + MARKER_SIZE};
    return true;
}

void Draw(UIA_PixelSurface& surface, const GP_Rect& display, std::span<const double> levels,
          std::span<const int32_t, 3> markerX, std::span<const int32_t, 3> markerY, int32_t selected)
{
    const int32_t height = display.Height();
    if (display.IsEmpty())
        return;
    // The shortest of the three limits counts; with no levels the markers are still drawn.
    const auto columns = static_cast<int32_t>(
        std::min<size_t>({levels.size(), static_cast<size_t>(display.Width()), static_cast<size_t>(MAX_COLUMNS)}));
    for (int32_t i = 0; i < columns; ++i)
    {
        const int32_t h = ColumnHeight(levels[static_cast<size_t>(i)], height);
        surface.DrawVLine(display.left + i, display.bottom - h, h, FILL_COLOUR);
        // The line's own clipping keeps the top pixel inside the clip.
        surface.DrawHLine(display.left + i, display.bottom - h, 1, LINE_COLOUR);
    }
    for (size_t k = 0; k < 3; ++k)
    {
        GP_Rect box;
        if (!MarkerBox(display, markerX[k], markerY[k], box))
            continue;
        // The sides start one pixel in and leave out the corners, which rounds the outline.
        const int32_t side = MARKER_SIZE - 2;
        surface.DrawHLine(box.left + 1, box.top, side, LINE_COLOUR);
        surface.DrawHLine(box.left + 1, box.bottom - 1, side, LINE_COLOUR);
        surface.DrawVLine(box.left, box.top + 1, side, LINE_COLOUR);
        surface.DrawVLine(box.right - 1, box.top + 1, side, LINE_COLOUR);
        // A selection outside 0..2 fills no marker.
        if (static_cast<int32_t>(k) == selected)
            surface.FillRect(box.left + 1, box.top + 1, side, side, SELECTED_COLOUR);
    }
}

} // namespace eqdisplay
