#pragma once

// A font: draws, measures and hit-tests 8-bit text through its glyph
// source. A bitmap font (kind 0) cuts its glyphs from a picture strip of
// the picture map, and may have a second strip for selected text; a
// TrueType font (kind 2) draws through a face of the font map at its pixel
// size. The font also carries the colours of selection and caret and an
// optional caret picture.
//
// Fonts live in a font map (FontMap_Kelt), which makes them from their
// "FNT" records and shares them by use count. A font holds one use of each
// of its pictures, and of its TrueType face, while attached.
//
// FNT record (40 bytes, little-endian): uint32 version (1), uint32 kind,
// then three picture references (uint32 version 1, uint32 id) for the glyph
// strip, the selected-text strip and the caret picture, then uint32
// selection colour and uint32 caret colour (0xAARRGGBB). TrueType settings
// and the text colours are not part of the record.
//
// GUI thread only.

#include "kelt/src/Detail/ResourceRef_Kelt.h"

#include <cstdint>
#include <memory>

class FontMap_Kelt;
class GlyphSource_Kelt;
class GP_DataStream;
class PictureMap_Kelt;
class UIA_PixelSurface;

class Font_Kelt
{
public:
    static constexpr uint32_t RECORD_VERSION = 1;
    static constexpr uint32_t RECORD_BYTES = 40;
    static constexpr uint32_t KIND_BITMAP = 0;
    static constexpr uint32_t KIND_TRUETYPE = 2;

    Font_Kelt();
    // Detaches.
    virtual ~Font_Kelt();
    Font_Kelt(const Font_Kelt&) = delete;
    Font_Kelt& operator=(const Font_Kelt&) = delete;

    // Detaches, forgets the maps and reads the FNT record. A version above
    // 1 is a fatal error ("Invalid Font resource version!"). True when the
    // stream is still good.
    bool Read(GP_DataStream& stream);
    bool Write(GP_DataStream& stream) const;

    // Builds the glyph sources from the maps (after detaching). False, and
    // detached again, when a glyph source cannot be built, a caret picture
    // is due without picture map, or the kind is unknown. A glyph picture
    // that is missing leaves the font without glyph source, but attached.
    bool Attach(PictureMap_Kelt* pictureMap, FontMap_Kelt* fontMap);
    // Gives back the pictures and the face and deletes the glyph sources.
    void Detach();

    // Text in the text colour into the box (x, y, w, h).
    void DrawText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h, const char* text);
    // Selected text: with a selected-text strip, its glyphs alone; otherwise
    // the box filled with the selection colour (unless its alpha is 0) and
    // the text in the selected text colour (the text colour when that one's
    // alpha is 0).
    void DrawSelectedText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h,
                          const char* text);
    // The caret picture's frame 0 at (x, y), else a vertical line of the
    // line height in the caret colour.
    void DrawCaret(UIA_PixelSurface& surface, int32_t x, int32_t y);

    // 0 without glyph source.
    int32_t GetLineHeight() const;
    int32_t GetTextWidth(const char* text, int32_t n) const;
    int32_t GetCharIndexAt(const char* text, int32_t x) const;

    // Each of these swaps the picture (giving the old use back and taking
    // the new one while attached) and rebuilds the glyph source that reads
    // it. An attached font still without glyph source attaches again.
    void SetGlyphPicture(uint32_t id);
    void SetSelectedGlyphPicture(uint32_t id);
    void SetCaretPicture(uint32_t id);
    // A new kind attaches again while attached.
    void SetKind(uint32_t value);
    // The TrueType font id, pixel size and flags of kind 2; they take effect
    // at the next Attach.
    void SetTrueType(uint32_t fontId, uint32_t pixelSize, uint32_t flags);
    void SetTextColour(uint32_t value) { textColour = value; }
    void SetSelectedTextColour(uint32_t value) { selectedTextColour = value; }
    void SetSelectionColour(uint32_t value) { selectionColour = value; }
    void SetCaretColour(uint32_t value) { caretColour = value; }

    uint32_t GetKind() const { return kind; }
    uint32_t GetGlyphPictureId() const { return glyphPicture.GetId(); }
    uint32_t GetSelectedGlyphPictureId() const { return selectedGlyphPicture.GetId(); }
    uint32_t GetCaretPictureId() const { return caretPicture.GetId(); }
    uint32_t GetSelectionColour() const { return selectionColour; }
    uint32_t GetCaretColour() const { return caretColour; }
    uint32_t GetTextColour() const { return textColour; }
    GlyphSource_Kelt* GetGlyphSource() const { return glyphSource.get(); }
    GlyphSource_Kelt* GetSelectedGlyphSource() const { return selectedGlyphSource.get(); }
    PictureMap_Kelt* GetPictureMap() const { return pictureMap; }

private:
    bool IsAttached() const { return pictureMap != nullptr; }
    // Takes the strip of the reference and builds a bitmap source over it.
    bool BuildBitmapSource(PictureRef_Kelt& strip, std::unique_ptr<GlyphSource_Kelt>& source);
    // After a setter: attaches again when attached without glyph source.
    void RetryAttach();
    // Gives a strip a new picture and rebuilds the source that reads it.
    void SwapStrip(PictureRef_Kelt& strip, std::unique_ptr<GlyphSource_Kelt>& source, uint32_t id);

    uint32_t kind = KIND_BITMAP;
    PictureMap_Kelt* pictureMap = nullptr;
    FontMap_Kelt* fontMap = nullptr;
    PictureRef_Kelt glyphPicture;
    PictureRef_Kelt selectedGlyphPicture;
    uint32_t trueTypeFontId = 0;
    uint32_t trueTypePixelSize = 10;
    uint32_t trueTypeFlags = 0;
    uint32_t textColour = 0xFF000000;
    uint32_t selectedTextColour = 0;
    uint32_t selectionColour = 0xFFFFFFFF;
    uint32_t caretColour = 0xFF000000;
    PictureRef_Kelt caretPicture;
    std::unique_ptr<GlyphSource_Kelt> glyphSource;
    std::unique_ptr<GlyphSource_Kelt> selectedGlyphSource;
    // The face key taken for kind 2 (the settings may change meanwhile).
    bool holdsFace = false;
    uint32_t heldFaceFontId = 0;
    uint32_t heldFaceSize = 0;
};
