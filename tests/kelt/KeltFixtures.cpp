/*
 * Turns test data into resources the library can load, and builds and measures pixel surfaces.
 * Pictures, maps and fonts are serialised by the library's own writers into byte vectors, which
 * are then registered under the running module for as long as their owner lives. The surface
 * builders all start from a solid fill and draw over it, and the counting functions read surfaces
 * back with exclusive right and bottom edges.
 */
#include "tests/kelt/KeltFixtures.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/TgaWriter_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "uia/src/UIA_AppEntry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelttest
{

namespace
{
// The test program's module entry: the library opens resources through it.
class KeltTestEntry : public UIA_AppEntry
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

KeltTestEntry testEntry;
} // namespace

// Opens a memory stream, lets the writer fill it and copies out the bytes before the stream goes
// away. Only the part up to the write position is copied, not the whole buffer. The checks are not
// fatal, so after a failed write the caller still receives whatever was written.
std::vector<uint8_t> Record(const std::function<bool(GP_DataStream&)>& write)
{
    GP_MemoryDataStream stream;
    EXPECT_TRUE(stream.OpenOwned(GP_Stream::WRITE, 0, 1024));
    EXPECT_TRUE(write(stream));
    const unsigned char* data = stream.GetMemoryStream().GetBuffer();
    return std::vector<uint8_t>(data, data + stream.GetMemoryStream().Tell());
}

// Owns one registered resource together with the memory it points to. `entry` holds raw pointers
// into `type` and `bytes`, so neither may change after registration, and the object stays on the
// heap so that they never move. `registrar` comes last because members are destroyed in reverse
// order: it goes while the bytes still exist.
struct TestResources::Entry
{
    std::string type;
    std::vector<uint8_t> bytes;
    platform::ResourceEntry entry{};
    std::unique_ptr<platform::ResourceRegistrar> registrar;
};

TestResources::TestResources()
{
    UIA_SetModuleHandle(platform::CurrentModule());
}

// Defined here because the map's unique_ptr needs the complete Entry type to delete it, and the
// header only declares it.
TestResources::~TestResources() = default;

void TestResources::Add(const std::string& type, uint32_t id, std::vector<uint8_t> bytes)
{
    auto e = std::make_unique<Entry>();
    e->type = type;
    e->bytes = std::move(bytes);
    // Must follow the two assignments above, since it stores their addresses. The id is narrowed
    // to 16 bits, so ids have to stay below 65536.
    e->entry = platform::ResourceEntry{e->type.c_str(), static_cast<uint16_t>(id), e->bytes.data(),
                                       e->bytes.size()};
    e->registrar = std::make_unique<platform::ResourceRegistrar>(platform::CurrentModule(), &e->entry, 1);
    // For a key already present, the new entry is registered first and the old one is destroyed by
    // this assignment.
    entries[{type, id}] = std::move(e);
}

void TestResources::Remove(const std::string& type, uint32_t id)
{
    entries.erase({type, id});
}

void TestResources::AddPicture(uint32_t id, const UIA_PixelSurface& picture)
{
    Add("PICTURE", id, Record([&](GP_DataStream& s) { return TgaWriter_Kelt::Write(s, picture); }));
}

void TestResources::AddPictureMap(uint32_t id, const std::map<uint32_t, PictureDescriptor>& descriptors)
{
    PictureMap_Kelt map;
    for (const auto& [pictureId, descriptor] : descriptors)
        map.SetDescriptor(pictureId, descriptor);
    Add("PM", id, Record([&](GP_DataStream& s) { return map.Write(s); }));
}

void TestResources::AddFontMap(uint32_t id, const std::vector<uint32_t>& fonts)
{
    FontMap_Kelt map(nullptr);
    // Called only for its side effect of creating the entry; the result is not needed.
    for (uint32_t font : fonts)
        map.FindOrCreateEntry(font);
    Add("FM", id, Record([&](GP_DataStream& s) { return map.Write(s); }));
}

void TestResources::AddFont(uint32_t id, const Font_Kelt& font)
{
    Add("FNT", id, Record([&](GP_DataStream& s) { return font.Write(s); }));
}

void Fill(UIA_PixelSurface& surface, int32_t width, int32_t height, uint32_t colour)
{
    // ASSERT_TRUE returns from this function alone, so after a failed resize the caller carries on
    // with an unfilled surface.
    ASSERT_TRUE(surface.SetSize(width, height, true));
    std::fill_n(surface.GetPixels(), static_cast<size_t>(width) * height, colour);
}

std::unique_ptr<UIA_PixelSurface> Solid(int32_t width, int32_t height, uint32_t colour)
{
    auto s = std::make_unique<UIA_PixelSurface>();
    Fill(*s, width, height, colour);
    return s;
}

std::unique_ptr<UIA_PixelSurface> Coded(int32_t width, int32_t height)
{
    auto s = Solid(width, height, 0);
    // Pixel (3, 5) becomes 0xFF000305. The height must not exceed 256, or y would run into the
    // bits of x.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            s->GetPixels()[y * width + x] = CodedPixel(x, y);
    return s;
}

std::unique_ptr<UIA_PixelSurface> MarkerStrip(const std::vector<int32_t>& widths, int32_t lineHeight,
                                              const std::function<uint32_t(int32_t)>& colourOf)
{
    int32_t total = 0;
    for (int32_t w : widths)
        total += w;
    // One row more than the glyphs need, for the markers. Widths {2, 3} with line height 4 give a
    // 5 by 5 surface with markers at x = 0 and x = 2.
    auto s = Solid(total, lineHeight + 1, 0);
    int32_t x = 0;
    for (size_t code = 0; code < widths.size(); ++code)
    {
        s->GetPixels()[x] = 0xFF010101;
        for (int32_t y = 1; y <= lineHeight; ++y)
            for (int32_t c = 0; c < widths[code]; ++c)
                s->GetPixels()[y * total + x + c] = colourOf(static_cast<int32_t>(code));
        x += widths[code];
    }
    return s;
}

std::unique_ptr<UIA_PixelSurface> UniformStrip(int32_t width, int32_t lineHeight, uint32_t colour)
{
    return MarkerStrip(std::vector<int32_t>(256, width), lineHeight, [&](int32_t) { return colour; });
}

int32_t CountIn(const UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t word)
{
    int32_t n = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            n += surface.Pixel(x, y) == word ? 1 : 0;
    return n;
}

int32_t CountOther(const UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t word)
{
    // Taken from the rectangle's area, so the two counts always add up to it.
    return rect.Width() * rect.Height() - CountIn(surface, rect, word);
}

GP_Rect InkBox(const UIA_PixelSurface& surface, uint32_t background)
{
    // Starts inside out, so the first differing pixel replaces all four edges. A lone pixel at (4,
    // 7) gives {4, 7, 5, 8}; if none differs, the left edge is still INT32_MAX and an empty
    // rectangle is returned.
    GP_Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x)
            if (surface.Pixel(x, y) != background)
                box = GP_Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                              std::max(box.bottom, y + 1)};
    return box.left == INT32_MAX ? GP_Rect{} : box;
}

} // namespace kelttest
