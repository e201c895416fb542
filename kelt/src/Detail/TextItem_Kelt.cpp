/*
 * Keeps a text with its font reference and alignments, moves them through a record and draws the
 * text line by line. Draw shows nothing until the owner has acquired a font. Whatever replaces the
 * text also recounts its lines; Draw uses that count to place the block vertically, and DrawLine
 * then places each line horizontally by its own width.
 */
#include "kelt/src/Detail/TextItem_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"

#include <algorithm>
#include <cstring>

// The stream is checked once, at the end, so after a false result the item may already hold part
// of the new record.
bool TextItem_Kelt::Read(GP_DataStream& stream)
{
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, "kelt/src/Detail/TextItem_Kelt.cpp", __LINE__,
                                "Invalid Text Item resource version!", version))
        return false;
    font.ReadRecord(stream);
    hAlign = stream.ReadUInt32();
    vAlign = stream.ReadUInt32();
    text = stream.ReadString();
    CountLines();
    return StreamGood_Kelt(stream);
}

bool TextItem_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    font.WriteRecord(stream);
    stream.WriteInt32(hAlign);
    stream.WriteInt32(vAlign);
    stream.WriteString(std::string_view(text));
    return StreamGood_Kelt(stream);
}

bool TextItem_Kelt::AcquireFont(FontMap_Kelt* map, uint32_t flag)
{
    return font.Acquire(map, flag);
}

void TextItem_Kelt::ReleaseFont(FontMap_Kelt* map)
{
    font.Release(map);
}

bool TextItem_Kelt::SetFont(uint32_t id, FontMap_Kelt* map, uint32_t flag)
{
    return font.Set(id, map, flag);
}

bool TextItem_Kelt::SetText(const char* value)
{
    // Comparing the lengths first keeps memcmp from reading past the end of v.
    const char* v = value != nullptr ? value : "";
    // The stored text may hold NUL bytes (records keep them): a NUL-ended
    // value equals it only when both end at the same byte.
    if (std::strlen(v) == text.size() && std::memcmp(v, text.data(), text.size()) == 0)
        return false;
    text = v;
    CountLines();
    return true;
}

bool TextItem_Kelt::SetTextFromString(const std::string& value)
{
    if (value == text)
        return false;
    text = value;
    CountLines();
    return true;
}

// The value is stored unchecked; drawing treats anything but centre and end as start.
bool TextItem_Kelt::SetHAlign(uint32_t value)
{
    if (value == hAlign)
        return false;
    hAlign = value;
    return true;
}

bool TextItem_Kelt::SetVAlign(uint32_t value)
{
    if (value == vAlign)
        return false;
    vAlign = value;
    return true;
}

// "a\nb" gives 1 + 1 = 2 lines, and so does "a\n", whose last line is empty but still takes up
// height.
void TextItem_Kelt::CountLines()
{
    lineCount = text.empty() ? 0 : static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void TextItem_Kelt::Draw(UIA_PixelSurface& surface, const GP_Rect& rect, const char* replacement,
                         bool selected) const
{
    const Font_Kelt* f = font.Get();
    if (f == nullptr || (text.empty() && replacement == nullptr))
        return;
    // An empty replacement that is not null still hides the stored text.
    const char* line = replacement != nullptr ? replacement : text.c_str();
    const int32_t lines = replacement != nullptr ? 1 : lineCount;
    const int32_t lineHeight = f->GetLineHeight();
    int32_t y = 0;
    // In a height of 50, two lines of 12 start at (50 - 24) / 2 = 13 when centred and at 26 when
    // at the end; five lines centred start at -5, above the box.
    if (vAlign == ALIGN_CENTRE)
        y = (rect.Height() - lines * lineHeight) / 2;
    else if (vAlign == ALIGN_END)
        y = rect.Height() - lines * lineHeight;
    for (int32_t i = 0; i < lines; ++i)
    {
        DrawLine(surface, rect, line, selected, y);
        const char* next = std::strchr(line, '\n');
        // The search stops at a NUL, while the line count covers the whole text, so the line feeds
        // can run out before the count does.
        if (next == nullptr)
            break;
        line = next + 1;
        y += lineHeight;
    }
}

void TextItem_Kelt::DrawLine(UIA_PixelSurface& surface, const GP_Rect& rect, const char* line, bool selected,
                             int32_t yOffset) const
{
    Font_Kelt* f = font.Get();
    if (f == nullptr)
        return;
    int32_t x = 0;
    if (hAlign == ALIGN_CENTRE)
        x = (rect.Width() - f->GetTextWidth(line, -1)) / 2;
    else if (hAlign == ALIGN_END)
        x = rect.Width() - f->GetTextWidth(line, -1);
    const int32_t bx = rect.left + x;
    const int32_t by = rect.top + yOffset;
    // The box runs from the text's start to the rectangle's right edge: in a width of 100, a
    // centred text of 40 has x = 30 and a box of 70.
    const int32_t bw = rect.Width() - x;
    const int32_t bh = rect.Height() - yOffset;
    if (selected)
        f->DrawSelectedText(surface, bx, by, bw, bh, line);
    else
        f->DrawText(surface, bx, by, bw, bh, line);
}
