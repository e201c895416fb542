/*
 * Checks the wrappers for fonts, pens and brushes, and the start and exit of the layer that owns a
 * memory DC and two colour caches. The platform counts live objects, DCs and requests to delete
 * stock objects, and the tests compare these counts before and after a step to see what was
 * created or deleted.
 */
#include "uia/src/UIA_Gdi.h"

#include "platform/gdi/PF_Gdi.h"

#include <gtest/gtest.h>

namespace
{
class Gdi : public testing::Test
{
protected:
    void SetUp() override { platform::ResetGdi(); }
    void TearDown() override
    {
        // The layer and the default font are global and outlive a test, so they let go of their
        // handles before the platform's objects are reset.
        UIA_ExitGdi();
        UIA_ReleaseDefaultFont();
        platform::ResetGdi();
    }
};
} // namespace

TEST_F(Gdi, TheStockFaceTakesTheStockFontUnlessTold)
{
    struct Case
    {
        const char* face;
        uint32_t flags;
        bool stock;
    };
    // The stock font is taken only for the exact name: "ansi var" differs just in case and gets a
    // font of its own.
    const Case cases[] = {
        {"ANSI Var", 0, true},
        {"ANSI Var", UIA_FontSpec::NEVER_STOCK, false},
        {"ansi var", 0, false},
        {"Serif", UIA_FontSpec::BOLD | UIA_FontSpec::ITALIC, false},
    };
    for (const Case& c : cases)
    {
        const platform::GdiCounts before = platform::GetGdiCounts();
        UIA_Font font;
        ASSERT_TRUE(font.Create(UIA_FontSpec{c.face, -11, c.flags})) << c.face;
        EXPECT_EQ(font.IsStock(), c.stock) << c.face;
        EXPECT_EQ(font.GetFontMode(), 5);
        EXPECT_FALSE(font.Create(UIA_FontSpec{c.face, -11, c.flags})) << "a font is made once";
        // Read while the handle is still held, since Release empties it.
        platform::GdiObjectInfo info = platform::GetObjectInfo(font.GetHandle());
        if (c.stock)
        {
            EXPECT_EQ(font.GetHandle(), platform::GetStockObject(platform::ANSI_VAR_FONT));
        }
        else
        {
            EXPECT_FALSE(info.stock);
            EXPECT_EQ(info.font.faceName, c.face);
            EXPECT_EQ(info.font.height, -11);
            // 700 and 400 are the usual GDI weights for bold and normal.
            EXPECT_EQ(info.font.weight, (c.flags & UIA_FontSpec::BOLD) != 0 ? 700 : 400);
            EXPECT_EQ(info.font.italic, (c.flags & UIA_FontSpec::ITALIC) != 0);
        }
        font.Release();
        EXPECT_FALSE(font.GetHandle());
        const platform::GdiCounts after = platform::GetGdiCounts();
        EXPECT_EQ(after.stockDeleteRequests, before.stockDeleteRequests) << "a stock font is never deleted";
        EXPECT_EQ(after.liveObjects, before.liveObjects) << "a created font is";
    }
}

TEST_F(Gdi, PensAndBrushes)
{
    struct Case
    {
        uint32_t mode;
        int32_t rop;
    };
    // Mode 3 has no raster operation of its own and falls back to 13, the copy operation of mode
    // 0.
    for (const Case& c : {Case{0, 13}, Case{1, 6}, Case{2, 7}, Case{3, 13}})
    {
        UIA_Pen pen;
        ASSERT_TRUE(pen.Create(UIA_PenSpec{0x00123456, 2, c.mode}));
        EXPECT_EQ(pen.GetRasterOp(), c.rop) << "mode " << c.mode;
        // A GDI colour has red in the lowest byte, so 0x123456 is stored as 0x563412.
        EXPECT_EQ(platform::GetObjectInfo(pen.GetHandle()).colourRef, 0x00563412u);
    }
    UIA_Brush red;
    ASSERT_TRUE(red.Create(0x00FF0000));
    EXPECT_EQ(platform::GetObjectInfo(red.GetHandle()).colourRef, 0x000000FFu);
    EXPECT_EQ(UIA_ColourRef(0xAB00FF00), 0x0000FF00u);
    const int32_t live = platform::GetGdiCounts().liveObjects;
    red.Release();
    // The second Release has nothing left to delete, so the count falls by one, not two.
    red.Release();
    EXPECT_EQ(platform::GetGdiCounts().liveObjects, live - 1);
}

TEST_F(Gdi, TheLayerStartsOnce)
{
    const int32_t dcs = platform::GetGdiCounts().liveDcs;
    ASSERT_TRUE(UIA_InitGdi());
    EXPECT_TRUE(UIA_IsGdiStarted());
    EXPECT_TRUE(UIA_GetMemoryDC());
    EXPECT_TRUE(UIA_PenCache().IsInitialised());
    EXPECT_TRUE(UIA_BrushCache().IsInitialised());
    const platform::GdiCounts started = platform::GetGdiCounts();
    // False also means "already running", not only that a start failed.
    EXPECT_FALSE(UIA_InitGdi()) << "a second start-up";
    EXPECT_EQ(platform::GetGdiCounts().liveDcs, started.liveDcs) << "creates nothing";
    UIA_ExitGdi();
    EXPECT_FALSE(UIA_IsGdiStarted());
    EXPECT_EQ(platform::GetGdiCounts().liveDcs, dcs);
    EXPECT_TRUE(UIA_InitGdi()) << "after the exit it starts again";
}

TEST_F(Gdi, ColourCachesKeepTenObjects)
{
    ASSERT_TRUE(UIA_InitGdi());
    UIA_ColourCache<UIA_Brush>& cache = UIA_BrushCache();
    UIA_Brush* first = cache.Get(0x01000010);
    ASSERT_NE(first, nullptr);
    // 0x01000010 and 0x00000010 differ only in the top byte, which the key ignores, so no second
    // brush is made.
    EXPECT_EQ(cache.Get(0x00000010), first) << "keyed by the low 24 bits";
    EXPECT_EQ(cache.GetCount(), 1);
    // Nine more colours, 0x21 to 0x29, fill the cache to its limit of ten.
    for (uint32_t c = 1; c < 10; ++c)
        cache.Get(0x20 + c);
    EXPECT_EQ(cache.GetCount(), 10);
    const int32_t live = platform::GetGdiCounts().liveObjects;
    UIA_Brush* eleventh = cache.Get(0x00ABCDEF);
    EXPECT_EQ(cache.GetCount(), 10);
    // A pointer from Get holds its colour only until its slot is reused: `first` now points to the
    // brush for 0x00ABCDEF.
    EXPECT_EQ(eleventh, first) << "the oldest slot is taken";
    EXPECT_EQ(eleventh->GetColour(), 0x00ABCDEFu);
    EXPECT_EQ(platform::GetGdiCounts().liveObjects, live) << "the old brush went before the new one came";
    UIA_ExitGdi();
    EXPECT_EQ(platform::GetGdiCounts().liveObjects, live - 10);
    // After the exit the cache makes no new brushes and answers with null.
    EXPECT_EQ(cache.Get(1), nullptr);
}

TEST_F(Gdi, TheDefaultFontIsTheStockFont)
{
    ASSERT_TRUE(UIA_CreateDefaultFont());
    EXPECT_TRUE(UIA_GetDefaultFont().IsStock());
    EXPECT_EQ(UIA_GetDefaultFont().GetHandle(), platform::GetStockObject(platform::ANSI_VAR_FONT));
    UIA_ReleaseDefaultFont();
    EXPECT_FALSE(UIA_GetDefaultFont().GetHandle());
}
