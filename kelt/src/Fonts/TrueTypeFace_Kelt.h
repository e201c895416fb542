#pragma once

// A TrueType face at one pixel size, with the glyphs FreeType has rendered
// for it: 8-bit coverage bitmaps (0 empty, 255 full), cached by character
// code for as long as the face lives. Character codes are Unicode code
// points; the GUI's 8-bit text codes are U+0000 to U+00FF.
//
// A character the face lacks, or one FreeType cannot render, answers the
// glyph of '?' and is not cached, so it is asked again at its next use; a
// face without '?' caches that it has none.
//
// GUI thread only.

#include <cstdint>
#include <map>
#include <memory>

struct FT_FaceRec_;

class TrueTypeGlyph_Kelt
{
public:
    // Copies a coverage bitmap of rows x width pixels whose rows lie pitch
    // bytes apart, from the top row down (pitch < 0: the bitmap flows up,
    // the top row is the last of the buffer). The copy keeps |pitch| bytes
    // per row, top row first.
    TrueTypeGlyph_Kelt(int32_t advance, int32_t top, int32_t left, int32_t width, int32_t rows, int32_t pitch,
                       const uint8_t* buffer);
    virtual ~TrueTypeGlyph_Kelt() = default;
    TrueTypeGlyph_Kelt(const TrueTypeGlyph_Kelt&) = delete;
    TrueTypeGlyph_Kelt& operator=(const TrueTypeGlyph_Kelt&) = delete;

    int32_t advance; // 26.6 fixed point
    int32_t top;     // rows from the baseline up to the top row
    int32_t left;    // columns from the pen to the left column
    int32_t width;
    int32_t rows;
    int32_t pitch; // bytes per row of coverage, never negative
    std::unique_ptr<uint8_t[]> coverage;
};

class TrueTypeFace_Kelt
{
public:
    // Owns the FreeType face, whose pixel size is set already.
    TrueTypeFace_Kelt(FT_FaceRec_* face, int32_t pixelSize);
    // Deletes the cached glyphs, then the FreeType face.
    virtual ~TrueTypeFace_Kelt();
    TrueTypeFace_Kelt(const TrueTypeFace_Kelt&) = delete;
    TrueTypeFace_Kelt& operator=(const TrueTypeFace_Kelt&) = delete;

    // The glyph of the code (see above), or null.
    const TrueTypeGlyph_Kelt* GetGlyph(uint32_t code);
    int32_t GetPixelSize() const { return pixelSize; }
    // The size metrics' line height, rounded to whole pixels.
    int32_t GetLineHeight() const;
    // How often FreeType was asked to render a glyph.
    uint32_t GetRenderRequests() const { return renderRequests; }

private:
    // The rendered glyph, or null when the face lacks it or FreeType fails.
    std::unique_ptr<TrueTypeGlyph_Kelt> Render(uint32_t code);

    FT_FaceRec_* face;
    int32_t pixelSize;
    uint32_t renderRequests = 0;
    std::map<uint32_t, std::unique_ptr<TrueTypeGlyph_Kelt>> cache;
};
