#include "kelt/src/Framework/TgaWriter_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_PixelSurface.h"

bool TgaWriter_Kelt::Write(GP_DataStream& stream, const UIA_PixelSurface& picture)
{
    const int32_t w = picture.GetWidth();
    const int32_t h = picture.GetHeight();
    if (w <= 0 || h <= 0 || w > UINT16_MAX || h > UINT16_MAX || picture.GetPixels() == nullptr)
        return false;
    stream.WriteByte(0); // image id length
    stream.WriteByte(0); // no colour map
    stream.WriteByte(2); // uncompressed true colour
    for (int i = 0; i < 5; ++i)
        stream.WriteByte(0); // colour map fields
    stream.WriteInt16(0);    // x origin
    stream.WriteInt16(0);    // y origin
    stream.WriteInt16(static_cast<uint16_t>(w));
    stream.WriteInt16(static_cast<uint16_t>(h));
    stream.WriteByte(32);
    stream.WriteByte(0x08); // 8 alpha bits, origin at the bottom left
    for (int32_t y = h - 1; y >= 0; --y)
        for (int32_t x = 0; x < w; ++x)
            stream.WriteInt32(picture.Pixel(x, y));
    return StreamGood_Kelt(stream);
}
