/*
 * Checks painting against a headless backend whose window images and recorded blits can be read
 * back. The window tests create a window through the fixture, let DispatchPendingMessages deliver
 * what creation queued, then invalidate or draw and compare pixels. Code gives every source pixel
 * a value that names its place, Dib stores those values in either row order, and CountWord counts
 * matching pixels in a window image. The last test needs no window: it compares GDI handle counts
 * before and after a series of objects is made and deleted.
 */
#include "tests/platform/WindowSystemFixture.h"

#include "platform/gdi/PF_Gdi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using wstest::Rec;

namespace
{
class Painting : public wstest::WindowSystem
{
};

// A 32-bit image whose pixel (x, y) (y from the top) tells its place.
uint32_t Code(int32_t x, int32_t y)
{
    // The full top byte makes every code nonzero, so a pixel that was never drawn, which reads 0,
    // cannot pass for image pixel (0, 0). y has to stay below 256 or it would run into x: Code(3,
    // 10) is 0xFF00030A.
    return 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}

struct Dib
{
    BitmapInfoHeader header{};
    std::vector<uint32_t> bits;

    Dib(int32_t w, int32_t h, bool topDown)
    {
        header.size = 40;
        header.width = w;
        // The sign of the height carries the row order: negative for rows stored from the top
        // down, positive for rows from the bottom up.
        header.height = topDown ? -h : h;
        header.planes = 1;
        header.bitCount = 32;
        header.compression = BI_RGB;
        // Pixels of 32 bits need no padding at the end of a row, so w * h words hold the whole
        // image.
        bits.resize(static_cast<size_t>(w) * h);
        // y is the row as seen, not as stored. In a bottom-up image of height 100, row 0 is
        // written to stored row 99.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                bits[static_cast<size_t>(topDown ? y : h - 1 - y) * w + x] = Code(x, y);
    }
};

// The right and bottom edges are left out, so Rect{4, 0, 6, 3} covers 2 * 3 = 6 pixels. Nothing
// here clips the rectangle to the image.
int32_t CountWord(const ScreenImage& image, const Rect& r, uint32_t word)
{
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            n += image.At(x, y) == word ? 1 : 0;
    return n;
}
} // namespace

TEST_F(Painting, InvalidAreasArePaintedOnce)
{
    WindowHandle w = TopLevel(Rect{0, 0, 200, 100});
    // Gets the first paint of the new window out of the way; otherwise its update area would still
    // be pending at the check below.
    DispatchPendingMessages();
    Rec().seen.clear();
    Rect update;
    EXPECT_FALSE(GetUpdateRect(w, update, false));
    Rect a{10, 10, 20, 20}, b{50, 40, 60, 90};
    InvalidateRect(w, &a, false);
    InvalidateRect(w, &b, false);
    EXPECT_TRUE(GetUpdateRect(w, update, false));
    // Two separate areas are reported as the one rectangle around both: left and top from a, right
    // and bottom from b.
    EXPECT_EQ(update, (Rect{10, 10, 60, 90}));
    PaintStruct seen;
    Rec().handler = [&](WindowHandle h, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t>
    {
        if (msg != WM_PAINT)
            return std::nullopt;
        // The pair validates the area, which is why one dispatch gives one WM_PAINT and leaves no
        // update rectangle.
        BeginPaint(h, seen);
        EndPaint(h, seen);
        return 0;
    };
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Count(w, WM_PAINT), 1);
    EXPECT_EQ(seen.paint, (Rect{10, 10, 60, 90}));
    EXPECT_FALSE(GetUpdateRect(w, update, false));

    // A handler that never validates is not called again and again.
    Rec().handler = [](WindowHandle, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t>
    { return msg == WM_PAINT ? std::optional<intptr_t>(0) : std::nullopt; };
    InvalidateRect(w, nullptr, false);
    Rec().seen.clear();
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Count(w, WM_PAINT), 1);

    // Hidden windows are not painted; showing one paints it whole.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, false);
    Rec().seen.clear();
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Count(w, WM_PAINT), 0);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(GetUpdateRect(w, update, false));
    EXPECT_EQ(update, (Rect{0, 0, 200, 100}));
}

TEST_F(Painting, BitmapRowsLandUnderTheDestination)
{
    // The framework's blit of a paint rectangle: destination (left, top),
    // size of the rectangle, source x left and source y counted from the
    // bottom of the image.
    for (bool topDown : {true, false})
    {
        // A new window for each row order starts from an empty image, so pixels of the first pass
        // cannot hide a failure in the second.
        WindowHandle w = TopLevel(Rect{0, 0, 200, 100});
        DispatchPendingMessages();
        Dib dib(200, 100, topDown);
        Rect paint{10, 20, 110, 70};
        InvalidateRect(w, &paint, false);
        PaintStruct ps;
        DcHandle dc = BeginPaint(w, ps);
        // Drops the puts recorded so far, so that the single one expected after EndPaint is this
        // blit's.
        GetHeadlessBackend().TakePuts();
        // The source y is 100 - 70 = 30, counted from the bottom. The 50 rows from there are image
        // rows 20 to 69 from the top, the very rows of the paint rectangle. The result counts the
        // 100 scan lines handed over, not the 50 drawn.
        EXPECT_EQ(SetDIBitsToDevice(dc, paint.left, paint.top, paint.Width(), paint.Height(), paint.left,
                                    100 - paint.bottom, 0, 100, dib.bits.data(), &dib.header, DIB_RGB_COLORS),
                  100);
        EndPaint(w, ps);
        std::vector<HeadlessBackend::Put> puts = GetHeadlessBackend().TakePuts();
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0].rect, paint);
        const ScreenImage& image = *GetHeadlessBackend().Image(w);
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x)
                ASSERT_EQ(image.At(x, y), paint.Contains(x, y) ? Code(x, y) : 0u)
                    << x << "," << y << (topDown ? " top-down" : " bottom-up");
    }
}

TEST_F(Painting, DrawingStaysInsideTheUpdateRegionAndTheBand)
{
    WindowHandle w = TopLevel(Rect{0, 0, 40, 30});
    DispatchPendingMessages();
    Dib dib(40, 30, true);
    Rect a{0, 0, 5, 5}, b{30, 20, 40, 30};
    InvalidateRect(w, &a, false);
    InvalidateRect(w, &b, false);
    PaintStruct ps;
    DcHandle dc = BeginPaint(w, ps);
    Rect box;
    EXPECT_EQ(GetClipBox(dc, box), COMPLEXREGION);
    EXPECT_EQ(box, (Rect{0, 0, 40, 30}));
    // The blit covers the whole window, so only the clip region can keep pixels out of the gap
    // between a and b.
    SetDIBitsToDevice(dc, 0, 0, 40, 30, 0, 0, 0, 30, dib.bits.data(), &dib.header, DIB_RGB_COLORS);
    EndPaint(w, ps);
    const ScreenImage& image = *GetHeadlessBackend().Image(w);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            if (image.At(x, y) != 0)
            {
                ++drawn;
                EXPECT_TRUE(a.Contains(x, y) || b.Contains(x, y)) << x << "," << y;
                EXPECT_EQ(image.At(x, y), Code(x, y));
            }
    // a has 5 * 5 pixels and b 10 * 10, with no overlap. The count catches missing pixels, which
    // the loop above passes over.
    EXPECT_EQ(drawn, 25 + 100);

    // Bits that hold only scan lines 10 to 19 (from the bottom) draw only
    // the rows they have: image rows 10 to 19 from the top.
    WindowHandle v = TopLevel(Rect{0, 0, 40, 30});
    DispatchPendingMessages();
    DcHandle any = GetDC(v);
    const uint32_t* band = dib.bits.data() + 10 * 40; // top-down rows 10..19
    EXPECT_EQ(SetDIBitsToDevice(any, 0, 0, 40, 30, 0, 0, 10, 10, band, &dib.header, DIB_RGB_COLORS), 10);
    ReleaseDC(v, any);
    const ScreenImage& banded = *GetHeadlessBackend().Image(v);
    EXPECT_EQ(banded.At(3, 9), 0u);
    EXPECT_EQ(banded.At(3, 10), Code(3, 10));
    EXPECT_EQ(banded.At(39, 19), Code(39, 19));
    EXPECT_EQ(banded.At(3, 20), 0u);
}

TEST_F(Painting, BackgroundBrushErasesWhenAsked)
{
    WindowClassSpec spec;
    spec.name = "Erasing";
    spec.module = CurrentModule();
    spec.proc = &wstest::RecordingProc;
    // A colour reference has red in its lowest byte, a pixel word has it in bits 16 to 23, so
    // 0x000000FF shows up as 0xFFFF0000.
    spec.background = CreateSolidBrush(0x000000FF); // red as a colour reference
    ASSERT_NE(RegisterClass(spec), 0);
    WindowHandle w = TopLevel(Rect{0, 0, 8, 8}, "Erasing");
    DispatchPendingMessages();
    EXPECT_EQ(CountWord(*GetHeadlessBackend().Image(w), Rect{0, 0, 8, 8}, 0xFFFF0000), 64);
    EXPECT_EQ(Rec().Count(w, WM_ERASEBKGND), 1);
}

TEST_F(Painting, ResizingKeepsTheImagesTopLeft)
{
    WindowHandle w = TopLevel(Rect{0, 0, 4, 4});
    DispatchPendingMessages();
    DcHandle dc = GetDC(w);
    FillRect(dc, Rect{0, 0, 4, 4}, GetStockObject(WHITE_BRUSH));
    ReleaseDC(w, dc);
    MoveWindow(w, 0, 0, 6, 3, false);
    const ScreenImage& image = *GetHeadlessBackend().Image(w);
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 3);
    // The window grows from 4 to 6 columns and shrinks from 4 to 3 rows: 4 * 3 = 12 old pixels
    // stay, and the 2 * 3 = 6 new ones read 0.
    EXPECT_EQ(CountWord(image, Rect{0, 0, 4, 3}, 0xFFFFFFFF), 12);
    EXPECT_EQ(CountWord(image, Rect{4, 0, 6, 3}, 0), 6);
}

TEST_F(Painting, GdiObjectsAndTheirLifetimes)
{
    // Counts are compared with this starting point, because objects made before the test may still
    // be alive.
    const GdiCounts before = GetGdiCounts();
    GdiHandle stock = GetStockObject(ANSI_VAR_FONT);
    ASSERT_TRUE(stock);
    EXPECT_EQ(GetObjectInfo(stock).kind, GdiObjectKind::FONT);
    EXPECT_TRUE(GetObjectInfo(stock).stock);
    EXPECT_FALSE(DeleteObject(stock));
    EXPECT_EQ(GetGdiCounts().stockDeleteRequests, before.stockDeleteRequests + 1);
    EXPECT_EQ(GetObjectInfo(stock).kind, GdiObjectKind::FONT) << "a stock object survives";

    FontRequest request;
    request.faceName = "Face";
    request.height = -12;
    request.weight = FW_BOLD;
    request.italic = true;
    GdiHandle font = CreateFont(request);
    ASSERT_TRUE(font);
    EXPECT_EQ(GetObjectInfo(font).font.faceName, "Face");
    EXPECT_EQ(GetObjectInfo(font).font.weight, FW_BOLD);
    // The classic font record has 32 places for the name with its closing zero, so 32 characters
    // are one too many.
    request.faceName = std::string(32, 'x');
    EXPECT_FALSE(CreateFont(request));

    GdiHandle pen = CreatePen(PS_SOLID, 2, 0x00123456);
    DcHandle dc = CreateCompatibleDC(DcHandle{});
    // SelectObject hands back what was selected before, here the pen a new device context starts
    // with.
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(DeleteObject(pen)) << "still selected";
    SelectObject(dc, GetStockObject(BLACK_PEN));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(SetROP2(dc, R2_XORPEN), R2_COPYPEN);
    EXPECT_EQ(GetROP2(dc), R2_XORPEN);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(GetGdiCounts().liveObjects, before.liveObjects);
    EXPECT_EQ(GetGdiCounts().liveDcs, before.liveDcs);
    EXPECT_EQ(PixelOfColourRef(0x000000FF), 0xFFFF0000u);
}
