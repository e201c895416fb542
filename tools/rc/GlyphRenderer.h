#pragma once

// Text for the pictures quaverly-rc draws: glyphs of a TrueType face at a
// pixel size, rendered by FreeType with light hinting (crisp at the small
// sizes of the user interface) as 8-bit coverage. Codes are Unicode code
// points; the GUI's 8-bit text is Latin-1 (U+0000 to U+00FF).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rc
{

struct RenderedGlyph
{
    int32_t advance = 0; // whole pixels
    int32_t left = 0;    // columns from the pen to the bitmap
    int32_t top = 0;     // rows from the baseline up to the bitmap
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage; // rows x width, top row first
};

class GlyphRenderer
{
public:
    GlyphRenderer();
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    // Opens the font file at the pixel size; false with the reason.
    bool Open(const std::string& fontFile, int32_t pixelSize, std::string& error);

    // Rows above and below the baseline that the face's lines take.
    int32_t GetAscent() const { return ascent; }
    int32_t GetDescent() const { return descent; }
    int32_t GetLineHeight() const { return ascent + descent; }
    // Every character of the face advances alike.
    bool IsFixedWidth() const;

    // False when the face has no glyph for the code.
    bool Render(uint32_t code, RenderedGlyph& glyph);
    // Whether the 8-bit code is a character to draw (not a control code)
    // that the face has.
    bool IsPrintable(uint8_t code);
    // The advance of a Latin-1 text; a code without glyph counts as '?'.
    int32_t MeasureText(const std::string& text);

private:
    struct FreeType;
    std::unique_ptr<FreeType> ft;
    int32_t ascent = 0;
    int32_t descent = 0;
};

} // namespace rc
