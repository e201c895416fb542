/*
 * Converts between 32-bit pixel words and PNG files through libpng's simplified interface, in
 * which one png_image structure carries the size, format and error text of a transfer. Writing
 * either hands the caller's rows to libpng as they lie or first packs them to three bytes per
 * pixel. Reading decodes into a local buffer and sets the caller's outputs only once that has
 * succeeded. Both report failure through one helper, which stores the reason if a string was
 * given.
 */
#include "platform/image/PF_Png.h"

#include <png.h>

#include <cstring>

namespace platform
{

namespace
{
bool Fail(std::string* error, const std::string& reason)
{
    if (error != nullptr)
        *error = reason;
    return false;
}
} // namespace

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint32_t* pixels,
              int32_t strideWords, bool withAlpha, std::string* error)
{
    if (width <= 0 || height <= 0 || pixels == nullptr || strideWords < width)
        return Fail(error, "no image to write to '" + path + "'");
    png_image image;
    // libpng needs the structure zeroed and its version set before the first call that uses it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    // In memory a pixel word is blue, green, red, alpha.
    std::vector<uint8_t> rows;
    const void* buffer = pixels;
    png_int_32 rowBytes = strideWords * 4;
    if (withAlpha)
    {
        image.format = PNG_FORMAT_BGRA;
    }
    else
    {
        image.format = PNG_FORMAT_BGR;
        rows.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                // The stride may exceed the width, so source rows are found by strideWords and
                // packed rows by width: with width 2 and stride 4, pixel (1, 1) is word 5 and
                // lands at byte 9.
                uint32_t p = pixels[static_cast<size_t>(y) * strideWords + x];
                uint8_t* out = &rows[(static_cast<size_t>(y) * width + x) * 3];
                out[0] = static_cast<uint8_t>(p);
                out[1] = static_cast<uint8_t>(p >> 8);
                out[2] = static_cast<uint8_t>(p >> 16);
            }
        buffer = rows.data();
        rowBytes = width * 3;
    }
    if (png_image_write_to_file(&image, path.c_str(), 0, buffer, rowBytes, nullptr) == 0)
    {
        std::string reason = image.message;
        png_image_free(&image);
        return Fail(error, "cannot write '" + path + "': " + reason);
    }
    return true;
}

bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels,
             std::string* error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return Fail(error, "cannot read '" + path + "': " + image.message);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> words(static_cast<size_t>(image.width) * image.height);
    // The row stride counts components, which in this 8-bit format are bytes, four to a pixel.
    if (png_image_finish_read(&image, nullptr, words.data(), static_cast<png_int_32>(image.width * 4),
                              nullptr) == 0)
    {
        std::string reason = image.message;
        png_image_free(&image);
        return Fail(error, "cannot decode '" + path + "': " + reason);
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    pixels = std::move(words);
    return true;
}

} // namespace platform
