#pragma once

// PNG files of 32-bit images (one 0xAARRGGBB word per pixel, rows top-down,
// the layout of the window system's screen images and of the framework's
// pixel surfaces), through libpng.

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

// Writes the image. withAlpha false writes the colours alone (the alpha
// bytes of drawn surfaces are often 0 and mean nothing on screen). False,
// with the reason in error, when the file cannot be written or the size is
// not positive.
bool WritePng(const std::string& path, int32_t width, int32_t height, const uint32_t* pixels,
              int32_t strideWords, bool withAlpha, std::string* error = nullptr);

// Reads a PNG of any colour type as 0xAARRGGBB words (alpha 0xFF where the
// file has none). False, with the reason in error, when it cannot be read.
bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels,
             std::string* error = nullptr);

} // namespace platform
