#pragma once

// PICTURE blocks. A picture comes from one of three sources:
//
//   PICTURE 88 size=23x38 frames=2 layout=vertical background=0xFF382F19
//       frame 1
//       fill 0 0 23 19 0xFF604F2F
//       outline 0 0 23 19 0xFFFFD281 width=1
//       line 2 2 20 2 0xFFFFD281
//       text 11 3 "On" face=sans em=11 colour=0xFFFFD281 align=centre
//   PICTURE 901 strip=sans em=11 colour=0xFFE6E0D0
//   PICTURE 12 image=panel.png hborders=5,5
//
// Drawn pictures start as the background colour (default 0x00000000,
// fully transparent) and are painted by their commands in order; colours
// with alpha below 0xFF are laid over what is there. Coordinates are those
// of the frame chosen by the last "frame" command (frame 0 at first); a
// shape that reaches outside its frame is a fault. Text is one line of
// Latin-1 whose top-left corner (align=left), top centre or top-right corner
// is at (x, y).
//
// A glyph strip holds the 256 Latin-1 characters of a face at a pixel size
// (em, default 11) in the colour (default 0xFF000000), one cell per
// character from left to right, each as wide as the character's advance;
// its first row carries exactly 256 markers, one at each cell's first
// column, and the line is the strip's height - 1. A glyph whose ink reaches
// past its advance is moved inside its cell; one wider than its advance
// widens its cell (proportional faces) or is centred and cut (fixed-width
// faces, which keep every advance alike). Control codes and characters the
// face lacks show '?'.
//
// Keys of every picture: frames (default 1) with layout=vertical (stacked,
// the default) or horizontal, which must divide the height or width;
// hborders=left,right (the picture stretches in width between them) and
// vborders=top,bottom (in height), which must leave a middle in each frame;
// transparent=auto (any pixel not fully opaque; the default), yes or no.

#include "tools/rc/ResourceCompiler.h"

namespace rc
{

BlockKind PictureBlockKind();

// Counts the non-zero pixels of a picture's first row (a glyph strip has 256).
int32_t CountStripMarkers(const UIA_PixelSurface& picture);

} // namespace rc
