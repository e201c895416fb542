/*
 * Loads, saves, measures and paints a background whose kind selects a plain colour, a picture
 * frame or a stretched picture. Reading brings in only the picture's id, so the picture must be
 * acquired from a map before the picture kinds can paint or fit anything. Until then they draw
 * nothing and count as transparent.
 */
#include "kelt/src/Detail/PanelItem_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_PixelSurface.h"

bool PanelItem_Kelt::Read(GP_DataStream& stream)
{
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, "kelt/src/Detail/PanelItem_Kelt.cpp", __LINE__,
                                "Invalid Panel Item resource version!", version))
        return false;
    // The kind is stored unchecked; an unknown one later draws nothing and counts as transparent.
    kind = stream.ReadUInt32();
    colour = stream.ReadUInt32();
    return picture.ReadRecord(stream);
}

bool PanelItem_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    stream.WriteInt32(kind);
    stream.WriteInt32(colour);
    return picture.WriteRecord(stream);
}

bool PanelItem_Kelt::AcquirePicture(PictureMap_Kelt* map, uint32_t flag)
{
    return picture.Acquire(map, flag);
}

void PanelItem_Kelt::ReleasePicture(PictureMap_Kelt* map)
{
    picture.Release(map);
}

bool PanelItem_Kelt::SetPicture(uint32_t id, PictureMap_Kelt* map, uint32_t flag)
{
    return picture.Set(id, map, flag);
}

bool PanelItem_Kelt::IsTransparent() const
{
    switch (kind)
    {
    case KIND_COLOUR:
        // Alpha is the top byte: 0x80FFFFFF gives 0x80 and counts as transparent, 0xFF000000 does
        // not.
        return (colour >> 24) != 0xFF;
    case KIND_PICTURE:
    case KIND_BORDERED:
        return picture.Get() == nullptr || picture.Get()->HasAlpha();
    default:
        return true;
    }
}

void PanelItem_Kelt::FitToPicture(GP_Rect& rect) const
{
    const UIA_PixelSurface* p = picture.Get();
    if (p == nullptr || (kind != KIND_PICTURE && kind != KIND_BORDERED))
        return;
    // A stretching direction keeps the caller's size. With a 20 by 30 frame that slices only
    // horizontally, a 100 by 80 rectangle becomes 100 by 30.
    const bool stretchesWide = kind == KIND_BORDERED && (p->GetSliceFlags() & PictureDescriptor::SLICE_HORIZONTAL);
    const bool stretchesTall = kind == KIND_BORDERED && (p->GetSliceFlags() & PictureDescriptor::SLICE_VERTICAL);
    if (!stretchesWide)
        rect.right = rect.left + p->GetFrameWidth();
    if (!stretchesTall)
        rect.bottom = rect.top + p->GetFrameHeight();
}

void PanelItem_Kelt::Draw(UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t frame,
                          const GP_Rect& clip) const
{
    const UIA_PixelSurface* p = picture.Get();
    switch (kind)
    {
    case KIND_COLOUR:
        // The fill covers clip and never looks at rect, so the caller must keep clip inside rect.
        surface.FillRect(clip.left, clip.top, clip.Width(), clip.Height(), colour);
        break;
    case KIND_PICTURE:
    {
        if (p == nullptr)
            break;
        if (clip == rect)
        {
            surface.DrawPicture(rect.left, rect.top, *p, frame, nullptr);
            break;
        }
        // The part of the frame under the clip; what lies past the frame is
        // not the picture's (it would be the next frame's pixels).
        const GP_Rect frameBox{0, 0, p->GetFrameWidth(), p->GetFrameHeight()};
        // Moves the clip into frame coordinates. With rect.left 10, a clip from 15 to 40 and a
        // frame 20 wide, 5 to 30 is cut to 5 to 20 and drawn at x 15.
        const GP_Rect source = clip.Offset(-rect.left, -rect.top).Intersection(frameBox);
        if (!source.IsEmpty())
            surface.DrawPicture(rect.left + source.left, rect.top + source.top, *p, frame, &source);
        break;
    }
    case KIND_BORDERED:
        if (p != nullptr)
            surface.DrawPictureInRect(rect, *p, frame, &clip);
        break;
    default:
        break;
    }
}
