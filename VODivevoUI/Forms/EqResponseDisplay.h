#pragma once

// The arithmetic and drawing of the master equaliser's response display: N
// columns of H pixels covering ten octaves from 22050/1024 Hz, column i
// standing for 2^(LOW_LOG2 + 10 i / N) Hz, and a height scale on which 1/64
// of unity gain is the bottom edge, unity the middle and 64 times unity the
// top (about +-36 dB).
//
// Everything is worked out in double. Values that have no meaning on the
// scale (the log of 0 or of a negative magnitude, NaN, infinities) go to
// the nearest end of it, and every value is clamped before it becomes a
// pixel position, so no input can make a position overflow or land outside
// the display.
//
// GUI thread only; no state.

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>
#include <span>

class UIA_PixelSurface;

namespace eqdisplay
{

constexpr double LOW_LOG2 = 4.4285; // log2(22050 / 1024)
constexpr double OCTAVES = 10.0;
// The most columns the display draws; wider displays draw this many.
constexpr int32_t MAX_COLUMNS = 1056;
constexpr int32_t MARKER_SIZE = 8;
// A marker's anchor stands this far above the curve's height.
constexpr int32_t MARKER_LIFT = 3;
constexpr uint32_t FILL_COLOUR = 0x33FFFFFF;
constexpr uint32_t LINE_COLOUR = 0xFFFFFFFF;
constexpr uint32_t SELECTED_COLOUR = 0xFF3E3A37;

// The level of a linear magnitude: (ln m / ln 64 + 1) / 2, limited to
// -1..2 (below the bottom edge and above the top by a whole height). A
// magnitude of 0 or less, or NaN, is -1; +infinity is 2.
double LevelOf(double magnitude);
// The height of a column, trunc(level x height) limited to 1..height.
int32_t ColumnHeight(double level, int32_t height);
// The column of a frequency in Hz, trunc((log2 f - LOW_LOG2) x N / 10)
// limited to 0..N-1 (0 for a frequency of 0 or less, or NaN).
int32_t MarkerColumn(double frequencyHz, int32_t columns);
// A marker's height above the bottom edge: trunc(level x height) + 3.
int32_t MarkerHeight(double level, int32_t height);

// The 8 x 8 box of a marker whose anchor is (display.left + x,
// display.bottom - y), pushed inside the display; false when the box lies
// wholly above or below it (it is then not drawn).
bool MarkerBox(const GP_Rect& display, int32_t x, int32_t y, GP_Rect& box);

// Draws the response over the display: per column a translucent fill from
// the curve down to the bottom edge with a white pixel on top, then the
// outlined markers, the selected one filled. Draws nothing outside the
// display or outside the surface's clip. levels holds one level per column
// (at most MAX_COLUMNS are drawn).
void Draw(UIA_PixelSurface& surface, const GP_Rect& display, std::span<const double> levels,
          std::span<const int32_t, 3> markerX, std::span<const int32_t, 3> markerY, int32_t selected);

} // namespace eqdisplay
