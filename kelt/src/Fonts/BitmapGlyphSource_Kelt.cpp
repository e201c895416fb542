/*
 * Cuts a picture strip into 256 character cells and draws characters by copying their cells to a
 * surface. Init picks the mode from the strip's first row and fills the offset and width tables;
 * measuring and drawing then only look up those tables, so Init has to come first and run again
 * for another strip.
 */
#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>

bool BitmapGlyphSource_Kelt::Init(const UIA_PixelSurface* strip)
{
    picture = strip;
    cellOffsets.fill(0);
    cellWidths.fill(0);
    // A strip without pixels counts as width 0, so the row is not read below and every character
    // gets width 0.
    const int32_t w = strip != nullptr && strip->GetPixels() != nullptr ? strip->GetWidth() : 0;
    const int32_t h = strip != nullptr ? strip->GetHeight() : 0;
    if (w <= 0 || h <= 0)
    {
        fixedAdvanceFlag = true;
        fixedAdvance = 0;
        lineHeight = 0;
        return true;
    }
    // Pictures of the map have their origin at (0, 0): row 0 is the first.
    const uint32_t* row = strip->GetPixels();
    const auto markers = std::count_if(row, row + w, [](uint32_t p) { return p != 0; });
    if (markers == CELL_COUNT)
    {
        fixedAdvanceFlag = false;
        lineHeight = h - 1;
        size_t cell = 0;
        int32_t start = 0;
        // Markers at columns 0, 5 and 9 give cell 0 offset 0 and width 5, and cell 1 offset 5 and
        // width 4. Starting at 1 skips a marker at column 0, which leaves the last cell to be
        // closed after the loop.
        for (int32_t x = 1; x < w && cell < CELL_COUNT; ++x)
        {
            if (row[x] == 0)
                continue;
            cellOffsets[cell] = start;
            cellWidths[cell] = x - start;
            ++cell;
            start = x;
        }
        if (cell < CELL_COUNT)
        {
            cellOffsets[cell] = start;
            cellWidths[cell] = w - start;
        }
        fixedAdvance = *std::max_element(cellWidths.begin(), cellWidths.end());
    }
    else
    {
        fixedAdvanceFlag = true;
        lineHeight = h;
        // A strip 2600 wide gives 2600 / 256 = 10 columns per cell, so 'A' (65) starts at column
        // 650.
        fixedAdvance = w / CELL_COUNT;
        for (int32_t i = 0; i < CELL_COUNT; ++i)
        {
            cellOffsets[static_cast<size_t>(i)] = i * fixedAdvance;
            cellWidths[static_cast<size_t>(i)] = fixedAdvance;
        }
    }
    return true;
}

int32_t BitmapGlyphSource_Kelt::GetCharWidth(uint16_t code)
{
    return cellWidths[Cell(code)];
}

void BitmapGlyphSource_Kelt::DrawChar(uint16_t code, UIA_PixelSurface& surface, int32_t x, int32_t y, uint32_t)
{
    if (picture == nullptr)
        return;
    const size_t cell = Cell(code);
    // Marker mode copies from row 1: with a strip 13 high, lineHeight is 12 and rows 1 to 12 are
    // drawn.
    if (fixedAdvanceFlag)
        surface.DrawPictureRect(x, y, fixedAdvance, lineHeight, *picture, cellOffsets[cell], 0);
    else
        surface.DrawPictureRect(x, y, cellWidths[cell], lineHeight, *picture, cellOffsets[cell], 1);
}
