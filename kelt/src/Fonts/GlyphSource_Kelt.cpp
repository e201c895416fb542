/*
 * Walks a line of 8-bit text byte by byte to draw, measure and hit-test it. The three walks share
 * Advance, so they agree on where each character starts, while the glyph itself is left to the
 * derived class's DrawChar.
 */
#include "kelt/src/Fonts/GlyphSource_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

int32_t GlyphSource_Kelt::GetCharWidth(uint16_t)
{
    return fixedAdvance;
}

void GlyphSource_Kelt::DrawText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h,
                                uint32_t colour, const char* text)
{
    if (text == nullptr || text[0] == '\0' || w == 0 || h == 0)
        return;
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    const GP_Rect box{x, y, x + w, y + h};
    // Intersecting with a clip already in force keeps the text from drawing outside the caller's
    // area.
    surface.SetClipRect(saved.clipOn ? box.Intersection(saved.clipRect) : box);
    int32_t pen = 0;
    for (const char* p = text; *p != '\0' && *p != '\n' && pen < w; ++p)
    {
        // Without the cast a signed char such as 0xE9 would reach DrawChar as a code above 255.
        const auto code = static_cast<uint8_t>(*p);
        DrawChar(code, surface, x + pen, y, colour);
        pen += Advance(code);
    }
    saved.Restore();
}

int32_t GlyphSource_Kelt::GetTextWidth(const char* text, int32_t n)
{
    if (text == nullptr)
        return 0;
    const auto limit = static_cast<uint32_t>(n);
    int32_t width = 0;
    for (uint32_t i = 0; i < limit && text[i] != '\0' && text[i] != '\n'; ++i)
        width += Advance(static_cast<uint8_t>(text[i]));
    return width;
}

int32_t GlyphSource_Kelt::GetCharIndexAt(const char* text, int32_t x)
{
    if (text == nullptr || text[0] == '\0' || x <= 0)
        return 0;
    int32_t left = 0;
    int32_t i = 0;
    for (; text[i] != '\0'; ++i)
    {
        const int32_t right = left + Advance(static_cast<uint8_t>(text[i]));
        if (right > x)
            return right - x >= x - left ? i : i + 1;
        left = right;
    }
    return i;
}
