/*
 * Turns a level into a picture frame and asks for a redraw only when that frame changes. Read or
 * the setters supply the picture id, the maximum and the second frame count. SetContainer then
 * takes the picture, divides its frames between the two indicators and sizes the control to one
 * frame. From there on, SetLevel works out the frame through UpdateFrames.
 */
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>

bool LevelMonitorControl_Kelt::IsTransparent() const
{
    return picture.Get() == nullptr || picture.Get()->HasAlpha();
}

bool LevelMonitorControl_Kelt::UpdateFrames()
{
    // A maximum of 0 would divide by zero: the frames stay.
    if (maximum == 0)
        return false;
    auto frameOf = [&](uint32_t value, uint32_t frames) {
        // The 64-bit product cannot overflow. With 10 frames and a maximum of 255, level 128 gives
        // 1280 / 255 = 5; level 255 gives 10, which is cut to 9 below.
        const uint64_t f = static_cast<uint64_t>(value) * frames / maximum;
        // Zero frames is handled first, as frames - 1 would wrap round to a huge limit.
        return frames == 0 ? 0u : static_cast<uint32_t>(std::min<uint64_t>(f, frames - 1));
    };
    const uint32_t newLevel = frameOf(level, levelFrames);
    const uint32_t newSecond = frameOf(secondLevel, secondFrames);
    const bool changed = newLevel != levelFrame || newSecond != secondFrame;
    levelFrame = newLevel;
    secondFrame = newSecond;
    return changed;
}

void LevelMonitorControl_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    if (form != nullptr)
        picture.Acquire(GetPictureMap(), PictureFlag_Kelt(*this));
    const uint32_t n = FrameCount_Kelt(picture.Get());
    if (picture.Get() != nullptr)
    {
        // The second indicator is served first: of 12 frames with 2 second frames, 10 are left for
        // the level. A count of 20 is cut to 12 and leaves none.
        secondFrames = std::min(secondFrames, n);
        levelFrames = n > secondFrames ? n - secondFrames : 0;
    }
    else
    {
        secondFrames = 0;
        levelFrames = 0;
    }
    // The frame counts may have changed, so the level already set needs a new frame.
    UpdateFrames();
    if (const UIA_PixelSurface* p = picture.Get())
        SetRect(GP_Rect{rect.left, rect.top, rect.left + p->GetFrameWidth(), rect.top + p->GetFrameHeight()});
}

void LevelMonitorControl_Kelt::DetachContainer()
{
    // Must come before the base call, after which GetPictureMap returns null.
    picture.Release(GetPictureMap());
    Control_Kelt::DetachContainer();
}

void LevelMonitorControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    const UIA_PixelSurface* p = picture.Get();
    if (p == nullptr)
        return;
    if (levelFrames > 0)
        surface.DrawPicture(rect.left, rect.top, *p, levelFrame, nullptr);
    // The second frames lie behind the level frames: with 10 level frames, second frame 1 is
    // picture frame 11.
    if (secondFrames > 0)
        surface.DrawPicture(rect.left, rect.top, *p, levelFrames + secondFrame, nullptr);
}

void LevelMonitorControl_Kelt::SetLevel(uint32_t value)
{
    level = value;
    if (UpdateFrames())
        Invalidate(0);
}

void LevelMonitorControl_Kelt::SetPictureId(int32_t id)
{
    // Without a form there is no map, so only the id is kept until SetContainer takes the picture.
    if (container == nullptr)
    {
        picture.SetId(static_cast<uint32_t>(id));
        return;
    }
    picture.Set(static_cast<uint32_t>(id), GetPictureMap(), PictureFlag_Kelt(*this));
    Invalidate(0);
}

bool LevelMonitorControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, MONITOR_RECORD_VERSION, "kelt/src/Controls/LevelMonitorControl_Kelt.cpp",
                                __LINE__, "Invalid LevelMonitor control resource version!", version))
        return false;
    if (version < 2)
        return false;
    stream.ReadUInt32();
    SetPictureId(stream.ReadInt32());
    if (version == 2)
    {
        for (int i = 0; i < 3; ++i)
            stream.ReadUInt32();
        secondFrames = stream.ReadUInt32();
        maximum = stream.ReadUInt32();
        stream.ReadUInt32();
    }
    else
    {
        maximum = stream.ReadUInt32();
        secondFrames = stream.ReadUInt32();
    }
    return StreamGood_Kelt(stream);
}

bool LevelMonitorControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(MONITOR_RECORD_VERSION);
    stream.WriteInt32(1);
    stream.WriteInt32(picture.GetId());
    stream.WriteInt32(maximum);
    stream.WriteInt32(secondFrames);
    return StreamGood_Kelt(stream);
}
