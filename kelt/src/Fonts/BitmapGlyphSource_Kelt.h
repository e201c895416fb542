#pragma once

// Bitmap glyphs: the 256 character codes are cells of a picture strip (a
// picture of the picture map, not owned). The glyph pixels are drawn as
// they are, the way the surface draws pictures; the text colour plays no
// part.
//
// Marker mode: a strip whose first row holds exactly 256 non-zero pixels.
// Each marker starts a cell (cell 0 starts at column 0); a cell reaches up
// to the next marker or the right edge, and its width is the character's
// advance. The marker row is not drawn: the line height is the strip's
// height - 1. The widest cell is the default width.
// Fixed mode: any other first row. 256 cells of width / 256 columns each,
// the whole height; columns past 256 cells are never drawn.

#include "kelt/src/Fonts/GlyphSource_Kelt.h"

#include <array>
#include <cstddef>

class BitmapGlyphSource_Kelt : public GlyphSource_Kelt
{
public:
    static constexpr int32_t CELL_COUNT = 256;

    // Cuts the cells of the picture; the picture must outlive the source.
    // True.
    bool Init(const UIA_PixelSurface* picture);

    // Codes of 256 and above stand for '?'.
    int32_t GetCharWidth(uint16_t code) override;
    void DrawChar(uint16_t code, UIA_PixelSurface& surface, int32_t x, int32_t y, uint32_t colour) override;

    bool IsMarkerMode() const { return !fixedAdvanceFlag; }
    int32_t GetCellOffset(int32_t code) const { return cellOffsets[static_cast<size_t>(code)]; }
    int32_t GetCellWidth(int32_t code) const { return cellWidths[static_cast<size_t>(code)]; }

private:
    static size_t Cell(uint16_t code) { return code < CELL_COUNT ? code : '?'; }

    std::array<int32_t, CELL_COUNT> cellOffsets{};
    std::array<int32_t, CELL_COUNT> cellWidths{};
    const UIA_PixelSurface* picture = nullptr;
};
