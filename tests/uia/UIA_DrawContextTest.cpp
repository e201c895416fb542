/*
 * Checks that a pixel surface is copied into a window through a drawing context, that detaching a
 * context puts its DC back to stock objects and default modes, and that a surface written as a PNG
 * reads back with the same pixels. The blit tests run on a headless window system that records
 * each put and keeps a screen image. Their fixture makes the window and fills the surface, and a
 * test then drives one paint and inspects what was recorded. The last two tests need no window.
 */
#include "uia/src/UIA_DrawContext.h"
#include "uia/src/UIA_Gdi.h"
#include "uia/src/UIA_PixelSurface.h"

#include "platform/gdi/PF_Gdi.h"
#include "platform/image/PF_Png.h"
#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"

#include "tests/support/Snapshot.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Leaves every message to the default handling, so the procedure draws nothing itself and the
// tests can call BeginPaint and EndPaint on their own.
intptr_t Quiet(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    return platform::DefWindowProc(w, m, wp, lp);
}

// A window of the given client size on the headless screen, painted once.
class Blitting : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::ResetWindowSystem();
        platform::WindowClassSpec spec;
        spec.name = "BlitTarget";
        spec.proc = &Quiet;
        ASSERT_NE(platform::RegisterClass(spec), 0);
        window = platform::CreateWindowEx(0, "BlitTarget", "", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                          0, 200, 100, {}, {}, nullptr, nullptr);
        ASSERT_TRUE(window);
        // Creating a visible window can leave messages pending. They are run first and the puts
        // recorded so far are thrown away, so a test counts only its own blit.
        platform::DispatchPendingMessages();
        platform::GetHeadlessBackend().TakePuts();
        ASSERT_TRUE(surface.SetSize(200, 100, true));
        // Each pixel encodes its place, x in the green byte and y in the blue one: (150, 60) holds
        // 0xFF00963C. A shifted or flipped copy therefore shows, and the alpha of 0xFF keeps every
        // pixel different from the 0 of an untouched screen.
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x)
                surface.GetPixels()[y * 200 + x] =
                    0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
    }
    void TearDown() override { platform::ResetWindowSystem(); }

    // Runs one paint of the rectangle with the drawing context, as the
    // window procedure does for the paint event.
    void Paint(const platform::Rect& invalid, const platform::Rect& recorded)
    {
        platform::InvalidateRect(window, &invalid, false);
        platform::PaintStruct ps;
        UIA_DrawContext context;
        context.Attach(platform::BeginPaint(window, ps));
        // Replaces the rectangle that BeginPaint reported, so a test can offer the blit a paint
        // rectangle that differs from the invalidated area.
        ps.paint = recorded;
        // The context gets the address of a local record. It must be set before the blit, which
        // draws nothing without one, and is cleared again before the record goes out of scope.
        context.SetPaint(&ps);
        context.BlitSurface(surface);
        context.SetPaint(nullptr);
        // Detach resets the DC and hands it back, and EndPaint receives it in a fresh record.
        platform::EndPaint(window, platform::PaintStruct{context.Detach(), false, ps.paint});
    }

    const platform::ScreenImage& Screen() { return *platform::GetHeadlessBackend().Image(window); }

    platform::WindowHandle window;
    UIA_PixelSurface surface;
};
} // namespace

TEST_F(Blitting, ThePaintRectangleOfTheSurfaceReachesTheSamePlace)
{
    // Right and bottom are exclusive, so this covers x 10 to 109 and y 20 to 69.
    const platform::Rect paint{10, 20, 110, 70};
    Paint(paint, paint);
    auto puts = platform::GetHeadlessBackend().TakePuts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].rect, paint) << "destination (10, 20), 100 x 50";
    // Pixels outside the rectangle are compared too: they must still be 0, which shows that the
    // blit did not spill over.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            ASSERT_EQ(Screen().At(x, y), paint.Contains(x, y) ? surface.Pixel(x, y) : 0u) << x << "," << y;
    testsupport::TempDir tmp;
    testsupport::WriteSnapshot("screen", Screen(), tmp);

    // The bitmap header sits in the surface's header room.
    platform::BitmapInfoHeader header;
    // Copied out rather than cast, so the raw block needs no particular alignment or type.
    std::memcpy(&header, surface.GetBlock(), sizeof header);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 200);
    // A negative height marks a top-down bitmap, which fits the y * 200 + x indexing used to fill
    // the surface.
    EXPECT_EQ(header.height, -100);
    EXPECT_EQ(header.bitCount, 32);
    EXPECT_EQ(header.sizeImage, 200u * 100u * 4u);
}

TEST_F(Blitting, ARightOrBottomOfZeroReachesTheSurfaceEdge)
{
    // Only the right edge is 0, yet the bottom of 70 is dropped as well: one zero sends both edges
    // to the surface size, which gives {150, 60, 200, 100}.
    Paint(platform::Rect{0, 0, 200, 100}, platform::Rect{150, 60, 0, 70});
    auto puts = platform::GetHeadlessBackend().TakePuts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].rect, (platform::Rect{150, 60, 200, 100}));
    EXPECT_EQ(Screen().At(199, 99), surface.Pixel(199, 99));
    EXPECT_EQ(Screen().At(150, 60), surface.Pixel(150, 60));
    EXPECT_EQ(Screen().At(149, 60), 0u);
}

TEST_F(Blitting, NothingOutsideAPaintOrWithoutPixels)
{
    UIA_DrawContext context;
    context.Attach(platform::GetDC(window));
    context.BlitSurface(surface); // no paint record
    UIA_PixelSurface empty;
    // This time there is a paint record with a real rectangle, but the surface was never given a
    // size and so has no pixels to copy.
    platform::PaintStruct ps{context.GetDC(), false, platform::Rect{0, 0, 10, 10}};
    context.SetPaint(&ps);
    context.BlitSurface(empty);
    context.SetPaint(nullptr);
    platform::ReleaseDC(window, context.Detach());
    // One check covers both blits, since SetUp had already emptied the list.
    EXPECT_TRUE(platform::GetHeadlessBackend().TakePuts().empty());
}

TEST(UIA_DCState, ResetPutsBackWhatTheFrameworkChanged)
{
    platform::DcHandle dc = platform::CreateCompatibleDC(platform::DcHandle{});
    UIA_DrawContext context;
    context.Attach(dc);
    // The state belongs to the context and is still read through this reference after Detach.
    UIA_DCState& state = context.GetState();
    UIA_Pen pen;
    ASSERT_TRUE(pen.Create(UIA_PenSpec{0x00FF0000, 1, UIA_PenSpec::MODE_COPY}));
    UIA_Brush brush;
    ASSERT_TRUE(brush.Create(0x0000FF00));
    state.SelectPen(pen);
    state.SelectBrush(brush);
    state.SetRop2(platform::R2_XORPEN);
    state.SetBackgroundMode(platform::TRANSPARENT);
    EXPECT_EQ(state.GetPenColour(), 0x00FF0000u);
    EXPECT_EQ(platform::GetCurrentObject(dc, platform::GdiObjectKind::PEN), pen.GetHandle());
    EXPECT_NE(state.GetTextState(), UIA_DCState::DEFAULT_TEXT_STATE);

    // Releasing a selected pen makes the state select the stock pen first.
    pen.Release();
    EXPECT_EQ(platform::GetCurrentObject(dc, platform::GdiObjectKind::PEN),
              platform::GetStockObject(platform::BLACK_PEN));
    // The link is cut on both sides: the state keeps no pointer to the released pen, and the pen
    // lists no state as its user.
    EXPECT_EQ(state.GetPen(), nullptr);
    EXPECT_EQ(state.GetPenColour(), UIA_DCState::NO_COLOUR);
    EXPECT_EQ(pen.GetFirstUser(), nullptr);

    // The brush is still alive here, so it is Detach that puts the stock brush back. This has to
    // happen while the DC exists, hence DeleteDC comes last.
    EXPECT_EQ(context.Detach(), dc);
    EXPECT_EQ(platform::GetROP2(dc), platform::R2_COPYPEN);
    EXPECT_EQ(platform::GetBkMode(dc), platform::OPAQUE);
    EXPECT_EQ(platform::GetCurrentObject(dc, platform::GdiObjectKind::BRUSH),
              platform::GetStockObject(platform::WHITE_BRUSH));
    EXPECT_EQ(brush.GetFirstUser(), nullptr);
    EXPECT_EQ(state.GetTextState(), UIA_DCState::DEFAULT_TEXT_STATE);
    brush.Release();
    EXPECT_EQ(platform::GetObjectInfo(brush.GetHandle()).kind, platform::GdiObjectKind::NONE);
    platform::DeleteDC(dc);
}

TEST(UIA_PixelSurfacePng, ReadsBackWithTheSameSizeAndColours)
{
    testsupport::TempDir tmp;
    UIA_PixelSurface s;
    ASSERT_TRUE(s.SetSize(37, 11, true));
    // 36 * 7 = 252 and 10 * 23 = 230 fit into a byte, but x * y reaches 360 and needs the mask to
    // stay out of the green byte.
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x)
            s.GetPixels()[y * 37 + x] =
                static_cast<uint32_t>(x * 7) << 16 | static_cast<uint32_t>(y * 23) << 8 |
                static_cast<uint32_t>((x * y) & 0xFF); // alpha 0, as drawn blends leave it
    std::filesystem::path file = testsupport::WriteSnapshot("gradient", s, tmp);
    ASSERT_FALSE(file.empty());
    int32_t w = 0, h = 0;
    std::vector<uint32_t> back;
    std::string error;
    ASSERT_TRUE(platform::ReadPng(file.string(), w, h, back, &error)) << error;
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 11);
    // The surface holds alpha 0, yet the picture comes back opaque with its colours unchanged.
    for (int32_t i = 0; i < w * h; ++i)
        ASSERT_EQ(back[i], s.GetPixels()[i] | 0xFF000000u) << "pixel " << i;

    // With alpha the alpha bytes survive too.
    std::filesystem::path withAlpha = tmp / "alpha.png";
    s.GetPixels()[5] = 0x80FF0000;
    ASSERT_TRUE(platform::WritePng(withAlpha.string(), 37, 11, s.GetPixels(), 37, true, &error)) << error;
    ASSERT_TRUE(platform::ReadPng(withAlpha.string(), w, h, back, &error)) << error;
    EXPECT_EQ(back[5], 0x80FF0000u);
    // Both failures are reported by the return value: a file that is not there, and a target
    // folder that the writer does not create.
    EXPECT_FALSE(platform::ReadPng((tmp / "missing.png").string(), w, h, back, &error));
    EXPECT_FALSE(
        platform::WritePng((tmp / "no" / "folder.png").string(), 37, 11, s.GetPixels(), 37, false, &error));
}
