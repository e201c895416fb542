#pragma once

// Glyphs of a TrueType face (TrueTypeFace_Kelt), blended into the surface
// in the text colour by their coverage: per channel
//   new = (text * a + old * (256 - a)) / 256   (integer, truncated),
// the pixel's top byte becomes 0, coverage 0 leaves the pixel alone, and
// nothing lands outside the clip rectangle (or the surface when clipping is
// off). Full coverage therefore gives (255 * text + old) / 256, not quite
// the text colour.
//
// The face is not owned: the font holds one use of it in the face map.

#include "kelt/src/Fonts/GlyphSource_Kelt.h"

class TrueTypeFace_Kelt;
class TrueTypeGlyph_Kelt;

class TrueTypeGlyphSource_Kelt : public GlyphSource_Kelt
{
public:
    // False for a pixel size below 1 or no face; the flags are not used.
    // Draws and measures only after a successful Init.
    bool Init(TrueTypeFace_Kelt* face, int32_t pixelSize, uint32_t flags);

    // The glyph's advance rounded up to whole pixels; 0 without glyph.
    int32_t GetCharWidth(uint16_t code) override;
    void DrawChar(uint16_t code, UIA_PixelSurface& surface, int32_t x, int32_t y, uint32_t colour) override;

    TrueTypeFace_Kelt* GetFace() const { return face; }

    // Blends a coverage bitmap with its top-left corner at (x, y).
    static void BlendGlyph(UIA_PixelSurface& surface, const TrueTypeGlyph_Kelt& glyph, int32_t x, int32_t y,
                           uint32_t colour);

private:
    // Codes are 16-bit and sign-extended into the face's 32-bit codes.
    static uint32_t FaceCode(uint16_t code) { return static_cast<uint32_t>(static_cast<int16_t>(code)); }

    int32_t baselineOffset = 0;
    TrueTypeFace_Kelt* face = nullptr;
};
