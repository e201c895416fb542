#pragma once

// Writes a pixel surface as the pictures of the module are stored: a
// Truevision TGA image of type 2 (uncompressed true colour), 32 bits per
// pixel with 8 alpha bits, rows stored bottom-up, no image id and no colour
// map. UIA_PixelSurface::LoadTGA reads it back pixel for pixel.

#include <cstdint>

class GP_DataStream;
class UIA_PixelSurface;

class TgaWriter_Kelt
{
public:
    static constexpr uint32_t HEADER_BYTES = 18;

    // False for an empty surface or one wider or taller than 65535 pixels,
    // or when the stream did not take every byte.
    static bool Write(GP_DataStream& stream, const UIA_PixelSurface& picture);
};
