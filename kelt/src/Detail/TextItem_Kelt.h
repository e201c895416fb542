#pragma once

// A text item: a text of one or more lines (separated by line feeds) in a
// font of the font map, aligned horizontally and vertically in a box. While
// its owner has it acquired, it holds one use of its font.
//
// Record (little-endian): uint32 version (1), uint32 reference version (1,
// ignored), uint32 font id, uint32 horizontal and vertical alignment, then
// the text as int32 length and bytes. A newer version is a fatal error
// ("Invalid Text Item resource version!").
//
// GUI thread only.

#include "kelt/src/Detail/ResourceRef_Kelt.h"

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>
#include <string>

class FontMap_Kelt;
class Font_Kelt;
class GP_DataStream;
class UIA_PixelSurface;

class TextItem_Kelt
{
public:
    static constexpr uint32_t RECORD_VERSION = 1;
    // Alignments, horizontal and vertical.
    static constexpr uint32_t ALIGN_START = 0; // left, top
    static constexpr uint32_t ALIGN_CENTRE = 1;
    static constexpr uint32_t ALIGN_END = 2; // right, bottom

    TextItem_Kelt() = default;
    virtual ~TextItem_Kelt() = default;
    TextItem_Kelt(const TextItem_Kelt&) = delete;
    TextItem_Kelt& operator=(const TextItem_Kelt&) = delete;

    // Reading changes the ids only: the owner acquires the font after.
    virtual bool Read(GP_DataStream& stream);
    virtual bool Write(GP_DataStream& stream) const;

    // Takes one use of the font when an id is set and none is held; false
    // only when a use is due and the map is null.
    bool AcquireFont(FontMap_Kelt* map, uint32_t flag);
    void ReleaseFont(FontMap_Kelt* map);
    // A new id gives the held font back; then the font of the id is taken
    // as AcquireFont does. A held font without map keeps its id (false).
    bool SetFont(uint32_t id, FontMap_Kelt* map, uint32_t flag);
    // The id alone, for an item whose font is not taken.
    void SetFontId(uint32_t id) { font.SetId(id); }

    // True when the text changed (null counts as empty); owners redraw then.
    bool SetText(const char* value);
    bool SetTextFromString(const std::string& value);
    // True when the alignment changed.
    bool SetHAlign(uint32_t value);
    bool SetVAlign(uint32_t value);

    // Draws the text (or one line of the replacement) into the rectangle;
    // nothing without font, or for an empty text without replacement.
    void Draw(UIA_PixelSurface& surface, const GP_Rect& rect, const char* replacement, bool selected) const;
    // One line (up to its line feed) at the vertical offset, aligned across
    // the rectangle. Offsets may be negative; the font clips to its box.
    void DrawLine(UIA_PixelSurface& surface, const GP_Rect& rect, const char* line, bool selected,
                  int32_t yOffset) const;

    uint32_t GetFontId() const { return font.GetId(); }
    Font_Kelt* GetFont() const { return font.Get(); }
    uint32_t GetHAlign() const { return hAlign; }
    uint32_t GetVAlign() const { return vAlign; }
    const std::string& GetText() const { return text; }
    // Line feeds + 1; 0 for an empty text.
    int32_t GetLineCount() const { return lineCount; }

private:
    void CountLines();

    FontRef_Kelt font;
    uint32_t hAlign = ALIGN_START;
    uint32_t vAlign = ALIGN_START;
    std::string text;
    int32_t lineCount = 0;
};
