#pragma once

// "ShadeArea": fills its rectangle with a colour (0xAARRGGBB; below alpha
// 0xFF what lies under it shows through).
//
// Record, behind the common control record: uint32 version (1; 0 answers
// false; newer: fatal "Invalid ShadeArea control resource version!"),
// uint32 colour.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"

class ShadeAreaControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t SHADE_RECORD_VERSION = 1;
    static const char* GetTypeNameStatic() { return "ShadeArea"; }
    static Control_Kelt* Create() { return new ShadeAreaControl_Kelt; }

    ShadeAreaControl_Kelt() { layer = 4; }

    bool IsTransparent() const override { return (colour >> 24) != 0xFF; }
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    void SetColour(uint32_t value)
    {
        if (value == colour)
            return;
        colour = value;
        Invalidate(0);
    }
    uint32_t GetColour() const { return colour; }

private:
    uint32_t colour = 0xFF800000;
};
