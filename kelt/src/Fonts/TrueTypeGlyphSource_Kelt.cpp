/*
 * Measures and draws characters with glyphs taken from a TrueType face. Init stores the face and
 * its metrics, GetCharWidth turns advances into whole pixels, and DrawChar places the glyph
 * relative to the baseline before BlendGlyph mixes it into the surface. Until Init succeeds there
 * is no face, so nothing is drawn.
 */
#include "kelt/src/Fonts/TrueTypeGlyphSource_Kelt.h"

#include "kelt/src/Fonts/TrueTypeFace_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

bool TrueTypeGlyphSource_Kelt::Init(TrueTypeFace_Kelt* newFace, int32_t pixelSize, uint32_t)
{
    if (pixelSize < 1 || newFace == nullptr)
        return false;
    // Makes the base class's Advance ask GetCharWidth for each character.
    fixedAdvanceFlag = false;
    face = newFace;
    lineHeight = face->GetLineHeight();
    // The baseline lies pixelSize rows below the top of the character box. At size 12 and y = 100,
    // a glyph with top 9 starts at row 100 + 12 - 9 = 103.
    baselineOffset = pixelSize;
    return true;
}

int32_t TrueTypeGlyphSource_Kelt::GetCharWidth(uint16_t code)
{
    const TrueTypeGlyph_Kelt* glyph = face != nullptr ? face->GetGlyph(FaceCode(code)) : nullptr;
    // Rounds 1/64 pixels up: an advance of 448 gives 7, and 449 gives 512 / 64 = 8.
    return glyph != nullptr ? (glyph->advance + 63) / 64 : fixedAdvance;
}

void TrueTypeGlyphSource_Kelt::DrawChar(uint16_t code, UIA_PixelSurface& surface, int32_t x, int32_t y,
                                        uint32_t colour)
{
    const TrueTypeGlyph_Kelt* glyph = face != nullptr ? face->GetGlyph(FaceCode(code)) : nullptr;
    if (glyph != nullptr)
        BlendGlyph(surface, *glyph, x + glyph->left, y + baselineOffset - glyph->top, colour);
}

void TrueTypeGlyphSource_Kelt::BlendGlyph(UIA_PixelSurface& surface, const TrueTypeGlyph_Kelt& glyph, int32_t x,
                                          int32_t y, uint32_t colour)
{
    if (glyph.coverage == nullptr || surface.GetPixels() == nullptr)
        return;
    const GP_Point origin = surface.GetOrigin();
    // The surface in drawing coordinates; a clip in force lies inside it.
    const GP_Rect bounds{-origin.x, -origin.y, surface.GetWidth() - origin.x, surface.GetHeight() - origin.y};
    const GP_Rect clip = surface.IsClipOn() ? surface.GetClipRect().Intersection(bounds) : bounds;
    // The loops below do no bounds checks of their own; this intersection keeps every index inside
    // both the glyph and the surface.
    const GP_Rect area = clip.Intersection(GP_Rect{x, y, x + glyph.width, y + glyph.rows});
    if (area.IsEmpty())
        return;
    const uint32_t tr = (colour >> 16) & 0xFF;
    const uint32_t tg = (colour >> 8) & 0xFF;
    const uint32_t tb = colour & 0xFF;
    const int32_t stride = surface.GetWidth();
    for (int32_t py = area.top; py < area.bottom; ++py)
    {
        const uint8_t* cov = glyph.coverage.get() + static_cast<size_t>(py - y) * glyph.pitch;
        // Adding the origin turns drawing coordinates into buffer positions; coverage is indexed
        // from the glyph's own corner instead.
        uint32_t* row = surface.GetPixels() + static_cast<size_t>(py + origin.y) * stride;
        for (int32_t px = area.left; px < area.right; ++px)
        {
            const uint32_t a = cov[px - x];
            if (a == 0)
                continue;
            uint32_t& pixel = row[px + origin.x];
            const uint32_t old = pixel;
            // The weights add up to 256, so a channel cannot exceed 255 and spill into its
            // neighbour. White over black at coverage 128 gives 255 * 128 / 256 = 127.
            const uint32_t k = 256 - a;
            const uint32_t r = (tr * a + ((old >> 16) & 0xFF) * k) / 256;
            const uint32_t g = (tg * a + ((old >> 8) & 0xFF) * k) / 256;
            const uint32_t b = (tb * a + (old & 0xFF) * k) / 256;
            pixel = r << 16 | g << 8 | b;
        }
    }
}
