#pragma once

// FNT blocks: bitmap fonts.
//
//   FNT 1 glyphs=901 selected=906 caret=907 selection=0xFF604F2F caret-colour=0xFFFFD281
//
// glyphs (required) and selected name glyph strips: PICTUREs whose first
// row holds exactly 256 markers (a strip=... picture always does); caret
// names the caret picture. selection (default 0xFFFFFFFF) fills behind
// selected text when the font has no selected strip; caret-colour (default
// 0xFF000000) draws the line caret when it has no caret picture. kind is 0
// (bitmap, the default), 1 or 2 (TrueType, whose face is set by code).

#include "tools/rc/ResourceCompiler.h"

namespace rc
{

BlockKind FontBlockKind();

} // namespace rc
