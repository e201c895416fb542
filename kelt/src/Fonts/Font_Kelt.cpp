/*
 * Turns a font record into glyph sources and sends drawing and measuring to them. Read only fills
 * in settings; Attach takes the pictures or the face from the maps and builds the sources, and
 * Detach undoes that but keeps the map pointers. A font therefore counts as attached as long as it
 * has a picture map, even after a failed Attach, and the setters rely on this to build again.
 */
#include "kelt/src/Fonts/Font_Kelt.h"

#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeGlyphSource_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_PixelSurface.h"

Font_Kelt::Font_Kelt() = default;

Font_Kelt::~Font_Kelt()
{
    Detach();
}

bool Font_Kelt::Read(GP_DataStream& stream)
{
    // The old pictures and face must go back while the old ids and maps are still known. Clearing
    // the maps afterwards keeps the setters from attaching until the next Attach.
    Detach();
    pictureMap = nullptr;
    fontMap = nullptr;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, "kelt/src/Fonts/Font_Kelt.cpp", __LINE__,
                                "Invalid Font resource version!", version))
        return false;
    kind = stream.ReadUInt32();
    glyphPicture.ReadRecord(stream);
    selectedGlyphPicture.ReadRecord(stream);
    caretPicture.ReadRecord(stream);
    selectionColour = stream.ReadUInt32();
    caretColour = stream.ReadUInt32();
    return StreamGood_Kelt(stream);
}

// The fields must keep the order in which Read takes them.
bool Font_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    stream.WriteInt32(kind);
    glyphPicture.WriteRecord(stream);
    selectedGlyphPicture.WriteRecord(stream);
    caretPicture.WriteRecord(stream);
    stream.WriteInt32(selectionColour);
    stream.WriteInt32(caretColour);
    return StreamGood_Kelt(stream);
}

bool Font_Kelt::BuildBitmapSource(PictureRef_Kelt& strip, std::unique_ptr<GlyphSource_Kelt>& source)
{
    source.reset();
    if (strip.GetId() == 0)
        return true;
    strip.Acquire(pictureMap, 0);
    // A picture that cannot be had is no error: the source stays empty and a later setter may try
    // again.
    if (strip.Get() == nullptr)
        return true;
    auto bitmap = std::make_unique<BitmapGlyphSource_Kelt>();
    if (!bitmap->Init(strip.Get()))
        return false;
    source = std::move(bitmap);
    return true;
}

bool Font_Kelt::Attach(PictureMap_Kelt* newPictureMap, FontMap_Kelt* newFontMap)
{
    Detach();
    pictureMap = newPictureMap;
    fontMap = newFontMap;
    bool result = true;
    switch (kind)
    {
    case KIND_BITMAP:
        result = BuildBitmapSource(glyphPicture, glyphSource) &&
                 BuildBitmapSource(selectedGlyphPicture, selectedGlyphSource);
        break;
    // This kind attaches without a glyph source, so it draws no text and measures 0.
    case 1:
        break;
    case KIND_TRUETYPE:
        // Font id 0 means no face is wanted; Attach still succeeds, without a glyph source.
        if (trueTypeFontId != 0)
        {
            auto source = std::make_unique<TrueTypeGlyphSource_Kelt>();
            TrueTypeFace_Kelt* face =
                fontMap != nullptr ? fontMap->AcquireTrueTypeFace(trueTypeFontId, trueTypePixelSize) : nullptr;
            if (face == nullptr)
            {
                result = false;
            }
            else if (!source->Init(face, static_cast<int32_t>(trueTypePixelSize), trueTypeFlags))
            {
                // The face was taken but holdsFace is not yet set, so Detach would not give it
                // back.
                fontMap->ReleaseTrueTypeFace(trueTypeFontId, trueTypePixelSize);
                result = false;
            }
            else
            {
                // Detach releases by this copy of the key. If size 10 is held and SetTrueType then
                // asks for 12, the use of size 10 is still the one given back.
                holdsFace = true;
                heldFaceFontId = trueTypeFontId;
                heldFaceSize = trueTypePixelSize;
                glyphSource = std::move(source);
            }
        }
        break;
    default:
        Detach();
        return false;
    }
    if (result && caretPicture.GetId() != 0 && !caretPicture.IsTaken())
        result = caretPicture.Acquire(pictureMap, 0);
    // Everything taken so far goes back, but the maps stay set, so RetryAttach can try again.
    if (!result)
        Detach();
    return result;
}

// Can be called repeatedly: the sources are then already null and holdsFace is false. The maps
// stay set for a later Attach.
void Font_Kelt::Detach()
{
    // The sources read the pictures: they go first.
    glyphSource.reset();
    selectedGlyphSource.reset();
    glyphPicture.Release(pictureMap);
    selectedGlyphPicture.Release(pictureMap);
    caretPicture.Release(pictureMap);
    if (holdsFace)
    {
        if (fontMap != nullptr)
            fontMap->ReleaseTrueTypeFace(heldFaceFontId, heldFaceSize);
        holdsFace = false;
    }
}

// Picks up a font whose earlier Attach failed or found no strip; one that already has its glyph
// source is left alone.
void Font_Kelt::RetryAttach()
{
    if (IsAttached() && glyphSource == nullptr)
        Attach(pictureMap, fontMap);
}

void Font_Kelt::SwapStrip(PictureRef_Kelt& strip, std::unique_ptr<GlyphSource_Kelt>& source, uint32_t id)
{
    if (id == strip.GetId())
        return;
    // The source reads the old picture, so it goes before the picture is released. For other kinds
    // the source does not come from the strip and must survive.
    if (kind == KIND_BITMAP)
        source.reset();
    strip.Release(pictureMap);
    strip.SetId(id);
    // For other kinds only the id is stored; the strip is taken when the font attaches as a bitmap
    // font.
    if (IsAttached() && kind == KIND_BITMAP)
        BuildBitmapSource(strip, source);
    RetryAttach();
}

void Font_Kelt::SetGlyphPicture(uint32_t id)
{
    SwapStrip(glyphPicture, glyphSource, id);
}

void Font_Kelt::SetSelectedGlyphPicture(uint32_t id)
{
    SwapStrip(selectedGlyphPicture, selectedGlyphSource, id);
}

void Font_Kelt::SetCaretPicture(uint32_t id)
{
    if (id == caretPicture.GetId())
        return;
    // The old use is returned before its id is overwritten.
    caretPicture.Release(pictureMap);
    caretPicture.SetId(id);
    if (IsAttached())
        caretPicture.Acquire(pictureMap, 0);
    RetryAttach();
}

void Font_Kelt::SetKind(uint32_t value)
{
    if (value == kind)
        return;
    // The sources and the face belong to the old kind.
    Detach();
    kind = value;
    // Still true after the Detach above, which keeps the maps. An unknown kind makes Attach fail
    // and leaves the font without sources.
    if (IsAttached())
        Attach(pictureMap, fontMap);
}

void Font_Kelt::SetTrueType(uint32_t fontId, uint32_t pixelSize, uint32_t flags)
{
    trueTypeFontId = fontId;
    trueTypePixelSize = pixelSize;
    trueTypeFlags = flags;
}

void Font_Kelt::DrawText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h, const char* text)
{
    if (glyphSource != nullptr)
        glyphSource->DrawText(surface, x, y, w, h, textColour, text);
}

// The selected strip affects drawing only: widths, line height and hit tests come from the normal
// glyph source, so cells of other widths would not line up with them.
void Font_Kelt::DrawSelectedText(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const char* text)
{
    if (selectedGlyphSource != nullptr)
    {
        selectedGlyphSource->DrawText(surface, x, y, w, h, selectedTextColour, text);
        return;
    }
    if (glyphSource == nullptr)
        return;
    // The top byte is alpha: the default 0xFFFFFFFF gives 0xFF, so the box is filled.
    if ((selectionColour >> 24) != 0)
        surface.FillRect(x, y, w, h, selectionColour);
    // The default selected text colour is 0, with alpha 0, so the normal text colour is used until
    // one is set.
    const uint32_t colour = (selectedTextColour >> 24) != 0 ? selectedTextColour : textColour;
    glyphSource->DrawText(surface, x, y, w, h, colour, text);
}

// Without a caret picture and a glyph source the line has height 0.
void Font_Kelt::DrawCaret(UIA_PixelSurface& surface, int32_t x, int32_t y)
{
    if (caretPicture.Get() != nullptr)
        surface.DrawPicture(x, y, *caretPicture.Get(), 0, nullptr);
    else
        surface.DrawVLine(x, y, GetLineHeight(), caretColour);
}

int32_t Font_Kelt::GetLineHeight() const
{
    return glyphSource != nullptr ? glyphSource->GetLineHeight() : 0;
}

int32_t Font_Kelt::GetTextWidth(const char* text, int32_t n) const
{
    return glyphSource != nullptr ? glyphSource->GetTextWidth(text, n) : 0;
}

// Without a glyph source every position maps to index 0.
int32_t Font_Kelt::GetCharIndexAt(const char* text, int32_t x) const
{
    return glyphSource != nullptr ? glyphSource->GetCharIndexAt(text, x) : 0;
}
