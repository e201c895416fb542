/*
 * Draws a panel with a text on top of it, and reads, writes, acquires and releases the two
 * together. The work is handed to the two base classes, panel first; this class adds the margins
 * that separate the text box from the panel's edge.
 */
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"

bool TextPanelItem_Kelt::Read(GP_DataStream& stream)
{
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, "kelt/src/Detail/TextPanelItem_Kelt.cpp", __LINE__,
                                "Invalid TextPanel Item resource version!", version))
        return false;
    // The panel, the text and the margins all stay as they were.
    if (version == 0)
        return true;
    if (!PanelItem_Kelt::Read(stream) || !TextItem_Kelt::Read(stream))
        return false;
    // A new item read from version 1 thus has margins of 1, the defaults.
    if (version == 2)
    {
        marginLeft = stream.ReadInt32();
        marginRight = stream.ReadInt32();
        marginTop = stream.ReadInt32();
        marginBottom = stream.ReadInt32();
    }
    return StreamGood_Kelt(stream);
}

bool TextPanelItem_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    // The base names are needed: a plain Write would call this override again. The order must
    // match Read.
    if (!PanelItem_Kelt::Write(stream) || !TextItem_Kelt::Write(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(marginLeft));
    stream.WriteInt32(static_cast<uint32_t>(marginRight));
    stream.WriteInt32(static_cast<uint32_t>(marginTop));
    stream.WriteInt32(static_cast<uint32_t>(marginBottom));
    return StreamGood_Kelt(stream);
}

bool TextPanelItem_Kelt::AcquireResources(PictureMap_Kelt* pictureMap, FontMap_Kelt* fontMap, uint32_t flag)
{
    // Both are tried before the results are joined, so a missing picture does not keep the font
    // from being taken. After false, one of them may still be held until ReleaseResources.
    const bool picture = AcquirePicture(pictureMap, flag);
    const bool font = AcquireFont(fontMap, flag);
    return picture && font;
}

void TextPanelItem_Kelt::ReleaseResources(PictureMap_Kelt* pictureMap, FontMap_Kelt* fontMap)
{
    ReleasePicture(pictureMap);
    ReleaseFont(fontMap);
}

void TextPanelItem_Kelt::Draw(UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t frame, const GP_Rect& clip,
                              const char* replacement, bool selected) const
{
    PanelItem_Kelt::Draw(surface, rect, frame, clip);
    // The clip limits the panel only. A rectangle 10 wide with left and right margins of 6 gives a
    // width of -2: the panel is drawn, but no text.
    const GP_Rect inner{rect.left + marginLeft, rect.top + marginTop, rect.right - marginRight,
                        rect.bottom - marginBottom};
    if (inner.Width() < 0 || inner.Height() < 0)
        return;
    TextItem_Kelt::Draw(surface, inner, replacement, selected);
}

// Room for one line, however many the text has: 1 + 1 + 12 = 14 for a line height of 12 and the
// default margins.
int32_t TextPanelItem_Kelt::GetPreferredHeight() const
{
    const Font_Kelt* font = GetFont();
    return marginTop + marginBottom + (font != nullptr ? font->GetLineHeight() : 8);
}
