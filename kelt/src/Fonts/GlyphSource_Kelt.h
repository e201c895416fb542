#pragma once

// A glyph source: for each 8-bit character code, how far the pen advances
// and how the glyph is put on a pixel surface. Fonts (Font_Kelt) draw,
// measure and hit-test one line of text through it. Two kinds exist: strips
// of bitmap glyphs (BitmapGlyphSource_Kelt) and TrueType faces
// (TrueTypeGlyphSource_Kelt).
//
// Text is 8-bit: each byte is one character code 0 to 255. A line ends at
// NUL or line feed when drawn or measured; hit-testing counts a line feed as
// an ordinary character (only NUL ends the text there).
//
// GUI thread only.

#include <cstdint>

class UIA_PixelSurface;

class GlyphSource_Kelt
{
public:
    GlyphSource_Kelt() = default;
    virtual ~GlyphSource_Kelt() = default;
    GlyphSource_Kelt(const GlyphSource_Kelt&) = delete;
    GlyphSource_Kelt& operator=(const GlyphSource_Kelt&) = delete;

    // The advance of a character in pixels; the base answers the fixed advance.
    virtual int32_t GetCharWidth(uint16_t code);
    // Puts the glyph with the top-left corner of its character box at (x, y)
    // (surface drawing coordinates). colour is 0x00RRGGBB; bitmap glyphs
    // keep their own colours.
    virtual void DrawChar(uint16_t code, UIA_PixelSurface& surface, int32_t x, int32_t y, uint32_t colour) = 0;

    // Draws one line into the box (x, y, w, h), clipped to it (and to a clip
    // in force). A character that starts inside the box is drawn up to the
    // box edge; none starts at or past w. The surface's origin and clip are
    // restored afterwards (no clip when there was none).
    void DrawText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                  const char* text);
    // The advance of up to n bytes (n unsigned: -1 means no limit), ending at
    // NUL or line feed.
    int32_t GetTextWidth(const char* text, int32_t n);
    // The caret position (0 to the text's length) nearest to pixel offset x
    // from the text's start; a tie goes to the position before.
    int32_t GetCharIndexAt(const char* text, int32_t x);

    int32_t GetLineHeight() const { return lineHeight; }
    int32_t GetFixedAdvance() const { return fixedAdvance; }
    bool HasFixedAdvance() const { return fixedAdvanceFlag; }

protected:
    int32_t Advance(uint8_t code) { return fixedAdvanceFlag ? fixedAdvance : GetCharWidth(code); }

    int32_t lineHeight = 0;
    int32_t fixedAdvance = 0;
    // Every character advances by fixedAdvance; GetCharWidth is not asked.
    bool fixedAdvanceFlag = true;
};
