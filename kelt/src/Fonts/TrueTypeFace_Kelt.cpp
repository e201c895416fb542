/*
 * Renders characters through FreeType and keeps the results as glyph objects of its own. GetGlyph
 * looks in the cache, calls Render on a miss and falls back to '?' when that fails; each glyph
 * copies its bitmap out of FreeType's memory into a top-down layout.
 */
#include "kelt/src/Fonts/TrueTypeFace_Kelt.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

TrueTypeGlyph_Kelt::TrueTypeGlyph_Kelt(int32_t advance, int32_t top, int32_t left, int32_t width, int32_t rows,
                                       int32_t pitch, const uint8_t* buffer)
    : advance(advance), top(top), left(left), width(width), rows(rows), pitch(std::abs(pitch))
{
    // A blank glyph such as a space ends here without coverage but keeps its advance, so it still
    // moves the pen.
    if (rows <= 0 || this->pitch == 0 || buffer == nullptr)
    {
        this->rows = std::max(rows, 0);
        return;
    }
    // A row never holds fewer bytes than pixels; a pitch that claims so
    // would make the blend read past the row.
    if (this->width > this->pitch)
        this->width = this->pitch;
    const size_t rowBytes = static_cast<size_t>(this->pitch);
    coverage = std::make_unique<uint8_t[]>(rowBytes * static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r)
    {
        // With 3 rows and a negative pitch, row 0 of the copy comes from buffer row 2 and row 2
        // from buffer row 0.
        const int32_t from = pitch >= 0 ? r : rows - 1 - r;
        std::memcpy(coverage.get() + rowBytes * static_cast<size_t>(r),
                    buffer + rowBytes * static_cast<size_t>(from), rowBytes);
    }
}

TrueTypeFace_Kelt::TrueTypeFace_Kelt(FT_FaceRec_* face, int32_t pixelSize) : face(face), pixelSize(pixelSize) {}

TrueTypeFace_Kelt::~TrueTypeFace_Kelt()
{
    cache.clear();
    if (face != nullptr)
        FT_Done_Face(face);
}

int32_t TrueTypeFace_Kelt::GetLineHeight() const
{
    if (face == nullptr || face->size == nullptr)
        return 0;
    // The metric is in 1/64 pixel: 1000 (15.6 pixels) gives 1032 / 64 = 16.
    return static_cast<int32_t>((face->size->metrics.height + 32) / 64);
}

const TrueTypeGlyph_Kelt* TrueTypeFace_Kelt::GetGlyph(uint32_t code)
{
    auto it = cache.find(code);
    if (it != cache.end())
        return it->second.get();
    std::unique_ptr<TrueTypeGlyph_Kelt> glyph = Render(code);
    if (glyph == nullptr)
    {
        // Recurses one level at most, since '?' itself takes the path below and caches null.
        if (code != '?')
            return GetGlyph('?');
        cache.emplace(code, nullptr);
        return nullptr;
    }
    // Nothing is evicted before the face is destroyed, so the returned pointer stays valid as long
    // as the face.
    return cache.emplace(code, std::move(glyph)).first->second.get();
}

std::unique_ptr<TrueTypeGlyph_Kelt> TrueTypeFace_Kelt::Render(uint32_t code)
{
    if (face == nullptr)
        return nullptr;
    // Counted before the character map is checked, so codes the face lacks count too.
    ++renderRequests;
    // A code the character map lacks would load the face's empty-box glyph.
    if (FT_Get_Char_Index(face, code) == 0)
        return nullptr;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return nullptr;
    // FreeType reuses this slot for the next character loaded, so the glyph has to copy the bitmap
    // now.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    return std::make_unique<TrueTypeGlyph_Kelt>(
        static_cast<int32_t>(slot->advance.x), slot->bitmap_top, slot->bitmap_left,
        static_cast<int32_t>(bitmap.width), static_cast<int32_t>(bitmap.rows), bitmap.pitch, bitmap.buffer);
}
