#pragma once

// Fixtures of the GUI library's tests: resources registered by code under
// the test program's module for the length of a test, glyph strips and
// pictures built pixel by pixel, and pixel counts.
//
// The program also links the player's compiled resources (PM 1, FM 1,
// fonts 1 to 5, pictures 901 to 905) and DejaVu Sans as TTFd 7; fixtures
// use other ids unless they mean to hide those.

#include "uia/src/PictureDescriptor.h"
#include "uia/src/UIA_PixelSurface.h"

#include "platform/resources/PF_Resources.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Font_Kelt;
class GP_DataStream;

namespace kelttest
{

// Writes a record with a writer of the library.
std::vector<uint8_t> Record(const std::function<bool(GP_DataStream&)>& write);

// Resources that exist while the object lives (and while each entry is not
// removed). Adding a key again hides the earlier bytes.
class TestResources
{
public:
    TestResources();
    ~TestResources();

    void Add(const std::string& type, uint32_t id, std::vector<uint8_t> bytes);
    void Remove(const std::string& type, uint32_t id);
    // A picture as a 32-bit TGA.
    void AddPicture(uint32_t id, const UIA_PixelSurface& picture);
    // A PM record of these descriptors.
    void AddPictureMap(uint32_t id, const std::map<uint32_t, PictureDescriptor>& descriptors);
    // An FM record of these font ids.
    void AddFontMap(uint32_t id, const std::vector<uint32_t>& fonts);
    // The font's FNT record.
    void AddFont(uint32_t id, const Font_Kelt& font);

private:
    struct Entry;
    std::map<std::pair<std::string, uint32_t>, std::unique_ptr<Entry>> entries;
};

// A picture of the size, every pixel the colour.
std::unique_ptr<UIA_PixelSurface> Solid(int32_t width, int32_t height, uint32_t colour);
// A picture whose pixel (x, y) is 0xFF000000 | x << 8 | y: each pixel tells
// where it came from.
std::unique_ptr<UIA_PixelSurface> Coded(int32_t width, int32_t height);
inline uint32_t CodedPixel(int32_t x, int32_t y)
{
    return 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}

// A glyph strip in marker mode: 256 cells of the widths, each cell's glyph
// rows (1 to lineHeight) filled with colourOf(code); the first row holds a
// marker at each cell's first column.
std::unique_ptr<UIA_PixelSurface> MarkerStrip(const std::vector<int32_t>& widths, int32_t lineHeight,
                                              const std::function<uint32_t(int32_t)>& colourOf);
// The same with every cell `width` wide and opaque glyphs of one colour.
std::unique_ptr<UIA_PixelSurface> UniformStrip(int32_t width, int32_t lineHeight, uint32_t colour);

// A surface of the size filled with the colour.
void Fill(UIA_PixelSurface& surface, int32_t width, int32_t height, uint32_t colour);
// The pixels (surface coordinates) of the rectangle that hold / do not hold the word.
int32_t CountIn(const UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t word);
int32_t CountOther(const UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t word);
// The bounding box of the pixels other than the word (empty when none).
GP_Rect InkBox(const UIA_PixelSurface& surface, uint32_t background);

} // namespace kelttest
