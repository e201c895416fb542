#pragma once

// "LevelMonitor": shows a level as one frame of a multi-frame picture. The
// picture's frames are the level frames, then (optionally) the frames of a
// second indicator. The frame drawn is level x level frames / maximum,
// limited to the last level frame; a maximum of 0 leaves the frames as
// they are.
//
// Record, behind the common control record: uint32 version; 2: ignored,
// picture id, 3 x ignored, second frames, maximum, ignored; 3: ignored
// (written 1), picture id (0 none), maximum, second frames. Versions 0 and
// 1 answer false; above 3 is fatal ("Invalid LevelMonitor control resource
// version!"). Write writes 3.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/ResourceRef_Kelt.h"

class LevelMonitorControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t MONITOR_RECORD_VERSION = 3;
    static const char* GetTypeNameStatic() { return "LevelMonitor"; }
    static Control_Kelt* Create() { return new LevelMonitorControl_Kelt; }

    LevelMonitorControl_Kelt() = default;

    bool IsTransparent() const override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    // Redraws when the frame drawn changes.
    void SetLevel(uint32_t value);
    // Gives the old picture back and takes the new one through the form's map.
    void SetPictureId(int32_t id);
    void SetMaximum(uint32_t value) { maximum = value; }
    void SetSecondFrames(uint32_t value) { secondFrames = value; }

    uint32_t GetLevel() const { return level; }
    uint32_t GetMaximum() const { return maximum; }
    uint32_t GetLevelFrames() const { return levelFrames; }
    uint32_t GetSecondFrames() const { return secondFrames; }
    uint32_t GetLevelFrame() const { return levelFrame; }
    uint32_t GetPictureId() const { return picture.GetId(); }

private:
    // The frames drawn from the levels; true when one changed.
    bool UpdateFrames();

    PictureRef_Kelt picture;
    uint32_t levelFrames = 0;
    uint32_t secondFrames = 0;
    uint32_t maximum = 255;
    uint32_t level = 0;
    uint32_t secondLevel = 0;
    uint32_t levelFrame = 0;
    uint32_t secondFrame = 0;
};
