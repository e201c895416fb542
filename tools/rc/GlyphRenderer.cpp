/*
 * Wraps a FreeType library and one face behind the renderer class. Open loads the face and fixes
 * the size and line metrics; after that, Render copies a glyph's bitmap out of FreeType's slot
 * into the caller's buffer, and IsPrintable and MeasureText build on the same face. FreeType
 * measures in 64ths of a pixel, which are rounded to whole pixels here.
 */
#include "tools/rc/GlyphRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

namespace rc
{

struct GlyphRenderer::FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the other
    // order would release the face twice.
    ~FreeType()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

GlyphRenderer::GlyphRenderer() = default;
GlyphRenderer::~GlyphRenderer() = default;

bool GlyphRenderer::Open(const std::string& fontFile, int32_t pixelSize, std::string& error)
{
    ft = std::make_unique<FreeType>();
    if (FT_Init_FreeType(&ft->library) != 0)
    {
        error = "FreeType cannot start";
        return false;
    }
    if (FT_New_Face(ft->library, fontFile.c_str(), 0, &ft->face) != 0)
    {
        error = "cannot read the font file '" + fontFile + "'";
        return false;
    }
    if (FT_Select_Charmap(ft->face, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(ft->face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    {
        error = "the font file '" + fontFile + "' has no Unicode map or cannot take size " +
                std::to_string(pixelSize);
        return false;
    }
    const FT_Size_Metrics& m = ft->face->size->metrics;
    // Both are rounded up so that no part of a row is lost: 600 becomes 663 / 64 = 10. FreeType's
    // descender is negative below the baseline, hence the sign change.
    ascent = static_cast<int32_t>((m.ascender + 63) / 64);
    descent = static_cast<int32_t>((-m.descender + 63) / 64);
    return true;
}

bool GlyphRenderer::IsFixedWidth() const
{
    return ft != nullptr && ft->face != nullptr && FT_IS_FIXED_WIDTH(ft->face);
}

bool GlyphRenderer::Render(uint32_t code, RenderedGlyph& glyph)
{
    // Index 0 is the face's missing-glyph shape, which would otherwise be loaded and drawn as if
    // the code existed.
    if (ft == nullptr || ft->face == nullptr || FT_Get_Char_Index(ft->face, code) == 0)
        return false;
    if (FT_Load_Char(ft->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
        return false;
    const FT_GlyphSlot slot = ft->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = static_cast<int32_t>((slot->advance.x + 32) / 64);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int32_t>(bitmap.width);
    glyph.rows = static_cast<int32_t>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows), 0);
    const int32_t pitch = std::abs(bitmap.pitch);
    // Rows are copied one by one because the pitch may be wider than the glyph; with a negative
    // pitch they are taken from the last to the first. A blank glyph such as a space has no rows
    // to copy.
    for (int32_t r = 0; r < glyph.rows && bitmap.buffer != nullptr; ++r)
    {
        const int32_t from = bitmap.pitch >= 0 ? r : glyph.rows - 1 - r;
        std::memcpy(glyph.coverage.data() + static_cast<size_t>(r) * glyph.width,
                    bitmap.buffer + static_cast<size_t>(from) * pitch, static_cast<size_t>(glyph.width));
    }
    return true;
}

bool GlyphRenderer::IsPrintable(uint8_t code)
{
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
        return false;
    return ft != nullptr && ft->face != nullptr && FT_Get_Char_Index(ft->face, code) != 0;
}

int32_t GlyphRenderer::MeasureText(const std::string& text)
{
    int32_t width = 0;
    RenderedGlyph glyph;
    for (char c : text)
    {
        // Without the cast a signed char would turn 0xE9 into a huge code. The fallback to '?'
        // matches Painter::Text, so measured and drawn widths agree.
        const auto code = static_cast<uint8_t>(c);
        if ((IsPrintable(code) && Render(code, glyph)) || Render('?', glyph))
            width += glyph.advance;
    }
    return width;
}

} // namespace rc
