#pragma once

// A text panel item: a panel item with a text item inside margins. Labels,
// switches, lists and the edit controls draw through it.
//
// Record: uint32 version (2; 1 has no margins), the panel item record, the
// text item record, then (version 2) the margins left, right, top, bottom
// as uint32. Version 1 keeps the margins as they were; version 0 holds
// nothing more; a newer version is a fatal error ("Invalid TextPanel Item
// resource version!").
//
// GUI thread only.

#include "kelt/src/Detail/PanelItem_Kelt.h"
#include "kelt/src/Detail/TextItem_Kelt.h"

class TextPanelItem_Kelt : public PanelItem_Kelt, public TextItem_Kelt
{
public:
    static constexpr uint32_t RECORD_VERSION = 2;

    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    // Both the picture and the font; true only when both succeed.
    bool AcquireResources(PictureMap_Kelt* pictureMap, FontMap_Kelt* fontMap, uint32_t flag);
    void ReleaseResources(PictureMap_Kelt* pictureMap, FontMap_Kelt* fontMap);

    // The panel part of clip, then the text (or the replacement's first
    // line) in rect reduced by the margins; no text when that box has a
    // negative width or height.
    void Draw(UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t frame, const GP_Rect& clip,
              const char* replacement, bool selected) const;
    // The margins and the font's line height (8 without font).
    int32_t GetPreferredHeight() const;

    int32_t GetMarginLeft() const { return marginLeft; }
    int32_t GetMarginRight() const { return marginRight; }
    int32_t GetMarginTop() const { return marginTop; }
    int32_t GetMarginBottom() const { return marginBottom; }
    void SetMargins(int32_t left, int32_t right, int32_t top, int32_t bottom)
    {
        marginLeft = left;
        marginRight = right;
        marginTop = top;
        marginBottom = bottom;
    }
    void SetMarginRight(int32_t value) { marginRight = value; }
    void SetMarginTop(int32_t value) { marginTop = value; }

private:
    int32_t marginLeft = 1;
    int32_t marginRight = 1;
    int32_t marginTop = 1;
    int32_t marginBottom = 1;
};
