/*
 * Tests a surface of 32-bit pixels with alpha in the top byte: fills, lines, picture drawing,
 * sizing, the descriptor record and TGA loading. Make and MakeCoded prepare surfaces with known
 * words, a drawing or loading call runs, and Pixel, CountIn and CountAll read the result in
 * surface coordinates, which the drawing origin does not shift. Counting the whole surface as well
 * as the target area exposes stray writes. Tga builds image bytes in memory and hands them to the
 * decoder through a stream, so those tests need no image files.
 */
#include "uia/src/UIA_PixelSurface.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_SystemInfo.h"

#include "tests/support/Snapshot.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
// A surface of the size with every pixel set to the word.
void Make(UIA_PixelSurface& s, int32_t w, int32_t h, uint32_t fill)
{
    // ASSERT_TRUE returns from this helper alone, so the calling test carries on after a failed
    // SetSize. Setting the size also drops a clip set earlier, which tests that reuse a surface
    // rely on.
    ASSERT_TRUE(s.SetSize(w, h, true));
    std::fill_n(s.GetPixels(), static_cast<size_t>(w) * h, fill);
}

// A picture whose pixel (x, y) holds 0xFF000000 | x << 8 | y, so that every
// pixel tells where it came from.
void MakeCoded(UIA_PixelSurface& s, int32_t w, int32_t h)
{
    ASSERT_TRUE(s.SetSize(w, h, true));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            s.GetPixels()[y * w + x] = 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}

// Repeats the formula of MakeCoded for the expected side: Coded(2, 3) is 0xFF000203. Rows have to
// stay below 256, since a larger y would spill into the bits of x.
uint32_t Coded(int32_t x, int32_t y)
{
    return 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}

// Counts the pixels of the rectangle (surface coordinates) that hold the word.
int32_t CountIn(const UIA_PixelSurface& s, const GP_Rect& r, uint32_t word)
{
    // Right and bottom are exclusive, so {10, 10, 25, 25} covers 15 * 15 pixels. The rectangle
    // must lie inside the surface, as nothing is cut here.
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            n += s.Pixel(x, y) == word ? 1 : 0;
    return n;
}

int32_t CountAll(const UIA_PixelSurface& s, uint32_t word)
{
    return CountIn(s, GP_Rect{0, 0, s.GetWidth(), s.GetHeight()}, word);
}

// TGA data built byte by byte.
struct Tga
{
    std::vector<uint8_t> bytes;

    // Lays out the 18 header bytes with words low byte first: the type at offset 2, width at 12,
    // height at 14, then depth and descriptor. The idLength filler bytes follow the header, so a
    // loader that did not skip them would take them for pixels.
    Tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint8_t idLength = 0)
    {
        bytes = {idLength,
                 0,
                 type,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(w),
                 static_cast<uint8_t>(w >> 8),
                 static_cast<uint8_t>(h),
                 static_cast<uint8_t>(h >> 8),
                 depth,
                 descriptor};
        bytes.insert(bytes.end(), idLength, 'i');
    }
    // The appending methods return the object, so that a packet header and its pixels can be
    // chained in stream order.
    Tga& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Tga& U16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Tga& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // The order changes how the stream reads words, with 1 meaning low byte first; the bytes in
    // the vector stay the same for either order.
    bool LoadInto(UIA_PixelSurface& s, bool detectAlpha, int32_t order = 1)
    {
        GP_MemoryDataStream stream;
        stream.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream.SetByteOrder(order);
        return s.LoadTGA(stream, 0, detectAlpha);
    }
};
} // namespace

// For an alpha a between 1 and 254 the expected channels are colour * a / 256 plus old * (256 - a)
// / 256, rounded down, and the top byte becomes 0. Red at 0x40 over blue gives red 255 * 64 / 256
// = 63 (0x3F) and blue 255 * 192 / 256 = 191 (0xBF).
TEST(UIA_PixelSurface, FillFollowsTheColourRuleOnBothKernelPaths)
{
    struct Case
    {
        uint32_t old, colour, expected;
    };
    const Case cases[] = {
        {0x12345678, 0x00FFFFFF, 0x12345678}, // alpha 0 writes nothing
        {0x12345678, 0xFFABCDEF, 0xFFABCDEF}, // alpha 255 writes the word
        {0xFFFFFFFF, 0x80000000, 0x007F7F7F}, // black at half over white
        {0xFF0000FF, 0x40FF0000, 0x003F00BF}, // a quarter of red over blue
        {0xFFFFFFFF, 0x01000000, 0x00FEFEFE}, // the smallest weight still darkens
    };
    for (bool portable : {true, false})
    {
        // Held for one pass of the outer loop, so the first pass fills with the portable kernels
        // and the second with those chosen for the processor.
        std::unique_ptr<UIA_ScopedPortableSurfaceKernels> force;
        if (portable)
            force = std::make_unique<UIA_ScopedPortableSurfaceKernels>();
        for (const Case& c : cases)
        {
            UIA_PixelSurface s;
            Make(s, 40, 3, c.old); // wide enough for the vector steps
            s.FillRect(0, 0, 40, 3, c.colour);
            EXPECT_EQ(CountAll(s, c.expected), 120) << std::hex << c.colour << " portable " << portable;
        }
    }
}

// The four starts shift the span by one word each, which covers every word offset within a 16-byte
// SSE2 register, and lengths from 0 to 70 cover the leftovers before and after whole vector steps.
// The colours take in alpha 0, 255 and values next to the limits, where rounding or a shortcut
// could differ.
TEST(UIA_PixelSurface, VectorFillEqualsPortableForEveryLengthAndStart)
{
    // A fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const uint32_t colours[] = {0x00FF00FF, 0x01102030, 0x80000000, 0x7FFFFFFF, 0xFE123456, 0xFF654321};
    std::vector<uint32_t> a(160), b(160);
    for (uint32_t colour : colours)
        for (size_t start = 0; start < 4; ++start)
            for (size_t n = 0; n <= 70; ++n)
            {
                // Both buffers are refilled with equal words and later compared whole, so a write
                // before the start or past the end shows up too. The furthest word a span may
                // touch is 3 + 70 - 1 = 72 of 160.
                for (size_t i = 0; i < a.size(); ++i)
                    a[i] = b[i] = rng();
                uiaPortableSurfaceKernels.fillSpan(a.data() + start, n, colour);
                uiaSse2SurfaceKernels.fillSpan(b.data() + start, n, colour);
                ASSERT_EQ(a, b) << "colour " << std::hex << colour << std::dec << " start " << start << " n "
                                << n;
            }
}

TEST(UIA_PixelSurface, KernelsFollowTheProcessor)
{
    EXPECT_EQ(&UIA_SurfaceKernelsFor(GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2), &uiaSse2SurfaceKernels);
    EXPECT_EQ(&UIA_SurfaceKernelsFor(GP_CPU_MMX), &uiaPortableSurfaceKernels);
    EXPECT_EQ(&UIA_SurfaceKernelsFor(0), &uiaPortableSurfaceKernels);
    // While this object lives the portable kernels are chosen even when the flags report SSE2, so
    // it has to come after the checks of the normal choice.
    UIA_ScopedPortableSurfaceKernels force;
    EXPECT_EQ(&UIA_SurfaceKernelsFor(GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2), &uiaPortableSurfaceKernels);
    UIA_PixelSurface s;
    EXPECT_EQ(&s.GetKernels(), &uiaPortableSurfaceKernels);
}

TEST(UIA_PixelSurface, OriginAndClipPlaceFills)
{
    constexpr uint32_t INK = 0xFF102030;
    UIA_PixelSurface s;
    Make(s, 100, 100, 0);
    s.SetOrigin(GP_Point{10, 10});
    // The clip is given in drawing coordinates and cut to the surface: with the origin at 10, a
    // right edge of 100 would be column 110, so 90 is kept.
    s.SetClipRect(GP_Rect{0, 0, 100, 100});
    EXPECT_EQ(s.GetClipRect(), (GP_Rect{0, 0, 90, 90}));
    // Covers -5 to 15 in drawing coordinates. The clip takes away the part below 0, which leaves
    // 15 columns and rows, at 10 to 24 on the surface.
    s.FillRect(-5, -5, 20, 20, INK);
    EXPECT_EQ(CountIn(s, GP_Rect{10, 10, 25, 25}, INK), 15 * 15);
    EXPECT_EQ(CountAll(s, INK), 15 * 15) << "nothing at negative drawing coordinates";

    Make(s, 100, 100, 0);
    s.SetOrigin(GP_Point{10, 10});
    // Make has dropped the clip, so negative drawing coordinates now reach the surface: -5 plus
    // the origin of 10 starts the fill at pixel 5.
    s.FillRect(-5, -5, 20, 20, INK);
    EXPECT_EQ(CountIn(s, GP_Rect{5, 5, 25, 25}, INK), 20 * 20) << "without a clip";
    EXPECT_EQ(CountAll(s, INK), 20 * 20);

    // Moving the origin keeps a clip on the same pixels.
    s.SetOrigin(GP_Point{0, 0});
    s.SetClipRect(GP_Rect{10, 10, 20, 20});
    s.SetOrigin(GP_Point{5, 5});
    EXPECT_EQ(s.GetClipRect(), (GP_Rect{5, 5, 15, 15}));
    s.SetOrigin(GP_Point{0, 0});
    EXPECT_EQ(s.GetClipRect(), (GP_Rect{10, 10, 20, 20}));

    // A clip that misses the surface stops all drawing until it changes.
    Make(s, 20, 20, 0);
    // The cut leaves an empty rectangle, yet the clip counts as on. An empty clip must not be
    // taken for no clip, or the fill below would cover the whole surface.
    s.SetClipRect(GP_Rect{30, 30, 40, 40});
    EXPECT_TRUE(s.IsClipOn());
    EXPECT_EQ(s.GetClipRect(), GP_Rect{});
    s.FillRect(0, 0, 20, 20, INK);
    s.DrawHLine(0, 5, 20, INK);
    EXPECT_EQ(CountAll(s, INK), 0);
    s.ResetClip();
    s.FillRect(0, 0, 20, 20, INK);
    EXPECT_EQ(CountAll(s, INK), 400);

    // Careless drawing without a clip loses pixels, not memory.
    Make(s, 20, 20, 0);
    s.FillRect(-100, 15, 1000, 1000, INK);
    // Cut to rows 0 to 19 this line has 20 pixels, of which rows 15 to 19 are already inked by the
    // fill, hence 15 new ones.
    s.DrawVLine(19, -50, 200, INK);
    EXPECT_EQ(CountIn(s, GP_Rect{0, 15, 20, 20}, INK), 100);
    EXPECT_EQ(CountAll(s, INK), 100 + 15);
}

TEST(UIA_PixelSurface, LinesCoverTheirPixels)
{
    constexpr uint32_t INK = 0xFFAA0000;
    UIA_PixelSurface s;
    Make(s, 10, 10, 0);
    // The third argument is a length, not an end: 5 from column 2 covers columns 2 to 6. The two
    // lines share no pixel, so the total is 5 + 4.
    s.DrawHLine(2, 3, 5, INK);
    s.DrawVLine(8, 1, 4, INK);
    s.DrawHLine(0, 0, 0, INK); // a length of 0 draws nothing
    EXPECT_EQ(CountIn(s, GP_Rect{2, 3, 7, 4}, INK), 5);
    EXPECT_EQ(CountIn(s, GP_Rect{8, 1, 9, 5}, INK), 4);
    EXPECT_EQ(CountAll(s, INK), 9);
}

TEST(UIA_PixelSurface, PicturesCopyOrBlend)
{
    struct Case
    {
        bool hasAlpha;
        uint32_t source, old, expected;
    };
    const Case cases[] = {
        {true, 0xFF123456, 0x00ABCDEF, 0xFF123456},  // opaque: copied with its alpha
        {true, 0x00123456, 0x00ABCDEF, 0x00ABCDEF},  // transparent: the destination stays
        {true, 0x80FFFFFF, 0xFF000000, 0x007F7F7F},  // white at half over black
        {false, 0x00123456, 0xFFABCDEF, 0x00123456}, // no alpha: the word overwrites
    };
    for (const Case& c : cases)
    {
        UIA_PixelSurface pic, dst;
        Make(pic, 3, 2, c.source);
        pic.SetHasAlpha(c.hasAlpha);
        Make(dst, 5, 4, c.old);
        dst.DrawPicture(1, 1, pic, 0, nullptr);
        EXPECT_EQ(CountIn(dst, GP_Rect{1, 1, 4, 3}, c.expected), 6) << std::hex << c.source;
        // The 3 x 2 picture covers 6 of 20 pixels. In the transparent case the old and expected
        // words are equal, so the count takes in all 20.
        EXPECT_EQ(CountAll(dst, c.old), c.old == c.expected ? 20 : 14);
    }
}

TEST(UIA_PixelSurface, ClippedPictureSkipsTheSourceToo)
{
    UIA_PixelSurface pic, dst;
    MakeCoded(pic, 8, 8);
    Make(dst, 10, 10, 0);
    dst.SetClipRect(GP_Rect{0, 0, 10, 10});
    // Two columns and three rows fall outside the clip, and the source has to advance by the same
    // amount: pixel (0, 0) shows source (2, 3), not (0, 0). Source column 7 lands in column 5.
    dst.DrawPicture(-2, -3, pic, 0, nullptr);
    EXPECT_EQ(dst.Pixel(0, 0), Coded(2, 3));
    EXPECT_EQ(dst.Pixel(5, 4), Coded(7, 7));
    EXPECT_EQ(dst.Pixel(6, 0), 0u) << "the picture ends at column 5";

    // A sub-rectangle of the picture, drawn through an origin.
    Make(dst, 10, 10, 0);
    dst.SetOrigin(GP_Point{4, 4});
    // Two columns by three rows, so 6 pixels change. Destination (5, 6) is one right and two down
    // from the origin, which is source (1 + 1, 2 + 2).
    GP_Rect part{1, 2, 3, 5};
    dst.DrawPicture(0, 0, pic, 0, &part);
    EXPECT_EQ(dst.Pixel(4, 4), Coded(1, 2));
    EXPECT_EQ(dst.Pixel(5, 6), Coded(2, 4));
    EXPECT_EQ(CountAll(dst, 0), 100 - 6);
}

TEST(UIA_PixelSurface, FramesOfAPicture)
{
    struct Case
    {
        uint32_t layout, count;
        int32_t frameWidth, frameHeight;
    };
    // The layout decides which dimension is divided by the frame count, rounding down: 90 / 4
    // gives 22, and the two columns left over belong to no frame.
    const Case cases[] = {
        {PictureDescriptor::LAYOUT_SIDE_BY_SIDE, 3, 30, 30},
        {PictureDescriptor::LAYOUT_STACKED, 3, 90, 10},
        {PictureDescriptor::LAYOUT_STACKED, 0, 90, 30}, // 0 frames mean one
        {PictureDescriptor::LAYOUT_SIDE_BY_SIDE, 4, 22, 30},
    };
    for (const Case& c : cases)
    {
        UIA_PixelSurface s;
        ASSERT_TRUE(s.SetSize(90, 30, true));
        s.SetFrameLayout(c.layout);
        s.SetFrameCount(c.count);
        EXPECT_EQ(s.GetFrameWidth(), c.frameWidth);
        EXPECT_EQ(s.GetFrameHeight(), c.frameHeight);
    }

    // Frame 7 of a three-frame picture is its last frame.
    UIA_PixelSurface pic, dst;
    MakeCoded(pic, 9, 4);
    pic.SetFramesSideBySide(true);
    pic.SetFrameCount(3);
    Make(dst, 3, 4, 0);
    // An index past the end is held to the last frame, here 2. With frames 3 columns wide it
    // starts at source column 6.
    dst.DrawPicture(0, 0, pic, 7, nullptr);
    EXPECT_EQ(dst.Pixel(0, 0), Coded(6, 0));
    EXPECT_EQ(dst.Pixel(2, 3), Coded(8, 3));
    // A source rectangle is relative to the frame.
    GP_Rect part{1, 1, 2, 2};
    Make(dst, 3, 4, 0);
    dst.DrawPicture(0, 0, pic, 1, &part);
    EXPECT_EQ(dst.Pixel(0, 0), Coded(4, 1));
    EXPECT_EQ(CountAll(dst, 0), 11);

    // One frame: the index is ignored.
    UIA_PixelSurface single;
    MakeCoded(single, 3, 4);
    Make(dst, 3, 4, 0);
    dst.DrawPicture(0, 0, single, 5, nullptr);
    EXPECT_EQ(dst.Pixel(2, 3), Coded(2, 3));
}

TEST(UIA_PixelSurface, SlicedPictureRepeatsItsMiddle)
{
    testsupport::TempDir tmp;
    UIA_PixelSurface pic;
    MakeCoded(pic, 6, 5);
    pic.SetVerticalSlicing(true);
    pic.SetHorizontalSlicing(true);
    // These borders leave a middle of 6 - 1 - 2 = 3 columns and 5 - 2 - 1 = 2 rows.
    pic.SetSliceLeft(1);
    pic.SetSliceRight(2);
    pic.SetSliceTop(2);
    pic.SetSliceBottom(1);

    // Exactly the picture's size: every pixel once, in place.
    UIA_PixelSurface dst;
    Make(dst, 6, 5, 0);
    dst.DrawPictureInRect(GP_Rect{0, 0, 6, 5}, pic, 0, nullptr);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(dst.Pixel(x, y), Coded(x, y)) << x << "," << y;

    // Larger: corners stay, the middle (3 x 2) repeats and the last copy is cut.
    Make(dst, 12, 9, 0);
    dst.SetOrigin(GP_Point{1, 1});
    dst.SetClipRect(GP_Rect{-1, -1, 100, 100});
    // Read back after setting, because the stored clip is cut to the surface and differs from the
    // rectangle passed in. A non-zero origin and an active clip give the call some state to
    // restore.
    const GP_Rect clipBefore = dst.GetClipRect();
    // Ten columns less the borders leave 7 for the middle: copies at surface columns 2, 5 and 8
    // with widths 3, 3 and 1. Seven rows less the borders leave 4, which is two copies of 2 rows,
    // at rows 3 and 5.
    dst.DrawPictureInRect(GP_Rect{0, 0, 10, 7}, pic, 0, nullptr);
    testsupport::WriteSnapshot("sliced", dst, tmp);
    EXPECT_EQ(dst.GetOrigin(), (GP_Point{1, 1}));
    EXPECT_EQ(dst.GetClipRect(), clipBefore) << "the drawing state is restored";
    EXPECT_EQ(dst.Pixel(1, 1), Coded(0, 0));  // top-left corner
    EXPECT_EQ(dst.Pixel(9, 1), Coded(4, 0));  // top-right corner at dest.right - 2
    EXPECT_EQ(dst.Pixel(10, 7), Coded(5, 4)); // bottom-right corner
    EXPECT_EQ(dst.Pixel(2, 3), Coded(1, 2));  // first middle copy
    EXPECT_EQ(dst.Pixel(5, 3), Coded(1, 2));  // second middle copy, 3 columns on
    EXPECT_EQ(dst.Pixel(8, 3), Coded(1, 2));  // third copy, cut to one column
    EXPECT_EQ(dst.Pixel(2, 5), Coded(1, 2));  // middle rows repeat every 2 rows
    EXPECT_EQ(dst.Pixel(2, 6), Coded(1, 3));  // the last middle row cut short
    EXPECT_EQ(dst.Pixel(0, 0), 0u);
    EXPECT_EQ(dst.Pixel(11, 8), 0u);

    // A middle of no width or height draws nothing.
    pic.SetSliceLeft(3);
    pic.SetSliceRight(3);
    Make(dst, 12, 9, 0);
    dst.DrawPictureInRect(GP_Rect{0, 0, 12, 9}, pic, 0, nullptr);
    EXPECT_EQ(CountAll(dst, 0), 12 * 9);
}

// The block holds 40 bytes ahead of the pixels and 4 bytes for each pixel. An unforced shrink from
// 20 x 10 to 10 x 10 changes the width but keeps the 840-byte block; a forced one replaces it with
// 440 bytes.
TEST(UIA_PixelSurface, SetSizeKeepsALargerBlockUnlessForced)
{
    UIA_PixelSurface s;
    ASSERT_TRUE(s.SetSize(20, 10, false));
    EXPECT_EQ(s.GetBlockSize(), 20u * 10 * 4 + 40);
    ASSERT_TRUE(s.SetSize(10, 10, false));
    EXPECT_EQ(s.GetBlockSize(), 20u * 10 * 4 + 40);
    EXPECT_EQ(s.GetWidth(), 10);
    ASSERT_TRUE(s.SetSize(10, 10, true));
    EXPECT_EQ(s.GetBlockSize(), 10u * 10 * 4 + 40);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s.GetPixels()), s.GetBlock() + 40);

    // A size whose bytes pass 32 bits fails before anything changes.
    EXPECT_FALSE(s.SetSize(65535, 65535, true));
    EXPECT_EQ(s.GetWidth(), 10);
    EXPECT_EQ(s.GetBlockSize(), 10u * 10 * 4 + 40);
    EXPECT_FALSE(s.SetSize(-1, 5, true));
}

// The values are picked to show mistakes: -3 needs its sign kept, and 0x12345678 has four
// different bytes, so a wrong swap changes it. The version's low byte is at offset 0 in order 1
// and at offset 3 in order 2.
TEST(UIA_PictureDescriptor, RecordRoundTripsInEitherByteOrder)
{
    for (int32_t order : {1, 2})
    {
        UIA_PixelSurface a;
        a.SetHasAlpha(true);
        a.SetFramesSideBySide(true);
        a.SetFrameCount(4);
        a.SetVerticalSlicing(true);
        a.SetHorizontalSlicing(true);
        a.SetSliceTop(-3);
        a.SetSliceBottom(5);
        a.SetSliceLeft(7);
        a.SetSliceRight(0x12345678);
        GP_MemoryDataStream out;
        out.OpenOwned(GP_Stream::WRITE, 0, 64);
        out.SetByteOrder(order);
        ASSERT_TRUE(a.Write(out));
        ASSERT_EQ(out.GetMemoryStream().Tell(), 33);
        std::vector<uint8_t> bytes(out.GetMemoryStream().GetBuffer(), out.GetMemoryStream().GetBuffer() + 33);
        EXPECT_EQ(bytes[order == 1 ? 0 : 3], 1) << "version 1";

        UIA_PixelSurface b;
        GP_MemoryDataStream in;
        in.OpenBuffer(GP_Stream::READ, bytes.data(), 33);
        in.SetByteOrder(order);
        ASSERT_TRUE(b.Read(in));
        EXPECT_TRUE(b.HasAlpha());
        EXPECT_EQ(b.GetFrameLayout(), 2u);
        EXPECT_EQ(b.GetFrameCount(), 4u);
        EXPECT_EQ(b.GetSliceFlags(), 3u);
        EXPECT_EQ(b.GetSliceTop(), -3);
        EXPECT_EQ(b.GetSliceBottom(), 5);
        EXPECT_EQ(b.GetSliceLeft(), 7);
        EXPECT_EQ(b.GetSliceRight(), 0x12345678);

        // A record cut short is not taken for a whole one.
        GP_MemoryDataStream cut;
        // 20 of the 33 bytes hold the start of a valid record, so the failure has to come from
        // noticing the short read.
        cut.OpenBuffer(GP_Stream::READ, bytes.data(), 20);
        cut.SetByteOrder(order);
        EXPECT_FALSE(b.Read(cut));
    }
}

TEST(UIA_PictureDescriptor, SlicingSwitchesKeepTheOtherBit)
{
    // Vertical slicing is bit 1 and horizontal bit 2 of one shared word, so turning one off must
    // clear its own bit and leave the other set.
    UIA_PixelSurface d;
    d.SetVerticalSlicing(true);
    d.SetHorizontalSlicing(true);
    d.SetVerticalSlicing(false);
    EXPECT_EQ(d.GetSliceFlags(), 2u);
    d.SetVerticalSlicing(true);
    d.SetHorizontalSlicing(false);
    EXPECT_EQ(d.GetSliceFlags(), 1u);
}

TEST(UIA_TgaDecoder, RowOrderFollowsTheDescriptor)
{
    for (uint8_t descriptor : {uint8_t{0x08}, uint8_t{0x28}})
    {
        Tga tga(2, 2, 3, 32, descriptor, 4);
        // Each row carries its index in the data. With descriptor bit 0x20 clear the first row in
        // the data is the bottom one, so value 0 ends up in row 2 of the surface.
        for (uint32_t row = 0; row < 3; ++row)
            tga.U32(0xFF000000 | row).U32(0xFF000000 | row);
        UIA_PixelSurface s;
        ASSERT_TRUE(tga.LoadInto(s, true));
        const bool flipped = (descriptor & 0x20) == 0;
        EXPECT_EQ(s.Pixel(0, 0), flipped ? 0xFF000002u : 0xFF000000u);
        EXPECT_EQ(s.Pixel(1, 2), flipped ? 0xFF000000u : 0xFF000002u);
        EXPECT_FALSE(s.HasAlpha()) << "every alpha byte is 255";
    }
}

TEST(UIA_TgaDecoder, SixteenAndTwentyFourBitPixelsExpand)
{
    Tga tga16(2, 3, 1, 16, 0x20);
    // A word of 0 becomes fully transparent, while the other two come out opaque whether their top
    // bit is set or not. Each 5-bit channel is shifted up by 3, so 31 gives 0xF8, not 0xFF.
    tga16.U16(0x0000).U16(0x8000).U16(0x7FFF);
    UIA_PixelSurface s;
    ASSERT_TRUE(tga16.LoadInto(s, true));
    EXPECT_EQ(s.Pixel(0, 0), 0x00000000u);
    EXPECT_EQ(s.Pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(s.Pixel(2, 0), 0xFFF8F8F8u);
    EXPECT_TRUE(s.HasAlpha()) << "a transparent word was found";

    Tga tga24(2, 2, 2, 24, 0x20);
    // The bytes come in the order blue, green, red: 1, 2, 3 gives 0xFF030201. The surface is
    // reused from the 16-bit case, so loading also has to clear the alpha flag set there.
    tga24.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).U8(8).U8(9).U8(10).U8(11).U8(12);
    ASSERT_TRUE(tga24.LoadInto(s, true));
    EXPECT_EQ(s.Pixel(0, 0), 0xFF030201u);
    EXPECT_EQ(s.Pixel(1, 1), 0xFF0C0B0Au);
    EXPECT_FALSE(s.HasAlpha());

    // A stream in the other byte order reads the header's and the pixels'
    // 16-bit words swapped.
    Tga swapped(2, 0x0100, 0x0100, 16, 0x20); // 1 x 1 once swapped
    // Read high byte first, these two bytes form 0x7FFF, the same word as the third pixel of the
    // 16-bit case.
    swapped.U8(0x7F).U8(0xFF);
    ASSERT_TRUE(swapped.LoadInto(s, false, 2));
    EXPECT_EQ(s.Pixel(0, 0), 0xFFF8F8F8u);
}

// The high bit of a packet header marks a run, and the low seven bits hold the pixel count less
// one. The three packets give 1 + 128 + 128 = 257 pixels, so the literal ones fill columns 129 to
// 256 and the last holds 127 (0x7F).
TEST(UIA_TgaDecoder, RunLengthPackets)
{
    // Header 0x80: one pixel; 0xFF: 128; a literal 0x7F: 128 pixels follow.
    Tga tga(10, 257, 1, 32, 0x20);
    tga.U8(0x80).U32(0xFF0000AA);
    tga.U8(0xFF).U32(0xFF0000BB);
    tga.U8(0x7F);
    for (uint32_t i = 0; i < 128; ++i)
        tga.U32(0xFF000000 | i);
    UIA_PixelSurface s;
    ASSERT_TRUE(tga.LoadInto(s, true));
    EXPECT_EQ(s.Pixel(0, 0), 0xFF0000AAu);
    EXPECT_EQ(CountIn(s, GP_Rect{1, 0, 129, 1}, 0xFF0000BB), 128);
    EXPECT_EQ(s.Pixel(129, 0), 0xFF000000u);
    EXPECT_EQ(s.Pixel(256, 0), 0xFF00007Fu);
    EXPECT_FALSE(s.HasAlpha());
}

TEST(UIA_TgaDecoder, PacketsPastTheLastPixelAreCut)
{
    // A 2 x 2 image whose run claims 128 pixels, then a literal packet that
    // would run past the end: the image gets exactly its four pixels.
    Tga tga(10, 2, 2, 32, 0x20);
    tga.U8(0x82).U32(0x80112233); // 3 pixels
    tga.U8(0x7F);                 // 128 literal pixels; only one is needed
    for (int i = 0; i < 128; ++i)
        tga.U32(0xFF445566);
    UIA_PixelSurface s;
    ASSERT_TRUE(tga.LoadInto(s, true));
    EXPECT_EQ(CountAll(s, 0x80112233), 3);
    // The run takes the first three pixels in row order, so the first literal pixel lands at (1,
    // 1) and the other 127 have no place.
    EXPECT_EQ(s.Pixel(1, 1), 0xFF445566u);
    EXPECT_TRUE(s.HasAlpha());

    Tga run(10, 2, 1, 32, 0x20);
    run.U8(0xFF).U32(0xFF010203);
    ASSERT_TRUE(run.LoadInto(s, false));
    EXPECT_EQ(CountAll(s, 0xFF010203), 2);
}

// The surface starts at 3 x 3, unlike the 2 x 2 images, so a changed size would show as clearly as
// a changed pixel. A loader has to settle these errors before it touches the surface.
TEST(UIA_TgaDecoder, RefusedDataLeavesTheSurfaceAsItWas)
{
    struct Case
    {
        const char* what;
        Tga tga;
    };
    Case cases[] = {
        {"colour-mapped", Tga(1, 2, 2, 8, 0)},
        {"grey", Tga(3, 2, 2, 8, 0)},
        {"run-length 24-bit", Tga(10, 2, 2, 24, 0)},
        {"run-length 16-bit", Tga(10, 2, 2, 16, 0)},
        {"depth 8", Tga(2, 2, 2, 8, 0)},
        {"bytes past 32 bits", Tga(2, 65535, 65535, 32, 0)},
        {"pixels missing", Tga(2, 2, 2, 32, 0)},
        {"header cut short", Tga(2, 2, 2, 32, 0)},
    };
    // The first five cases get 16 bytes, more than the 12 that even the 24-bit image would need
    // unpacked, so they are refused for their type or depth and not for missing data.
    for (int i = 0; i < 16; ++i)
        cases[0].tga.U8(0), cases[1].tga.U8(0), cases[2].tga.U8(0), cases[3].tga.U8(0), cases[4].tga.U8(0);
    cases[6].tga.U32(0xFF000000); // one pixel of four
    cases[7].tga.bytes.resize(10);
    for (Case& c : cases)
    {
        UIA_PixelSurface s;
        Make(s, 3, 3, 0xCAFEF00D);
        EXPECT_FALSE(c.tga.LoadInto(s, true)) << c.what;
        EXPECT_EQ(s.GetWidth(), 3) << c.what;
        EXPECT_EQ(CountAll(s, 0xCAFEF00D), 9) << c.what;
    }
}

// The image needs 400 pixels and three runs give 384. The literal packet then has to supply 16 but
// holds one. Here the return value alone is checked, not what the surface contains afterwards.
TEST(UIA_TgaDecoder, RunLengthDataEndingEarlyFails)
{
    Tga tga(10, 200, 2, 32, 0x20);
    tga.U8(0xFF).U32(0xFF000001).U8(0xFF).U32(0xFF000002).U8(0xFF).U32(0xFF000003);
    tga.U8(0x7F).U32(0xFF000004); // a literal packet that stops after one pixel
    UIA_PixelSurface s;
    EXPECT_FALSE(tga.LoadInto(s, false));
}
