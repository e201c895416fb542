#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{
constexpr uint32_t BACKGROUND = 0xFF000000;

// Cell widths of 5, 6 for the first 120 codes and 7 for code 200: 1402 in all.
std::vector<int32_t> MixedWidths()
{
    std::vector<int32_t> w(256, 5);
    for (size_t i = 0; i < 120; ++i)
        w[i] = 6;
    w[200] = 7;
    return w;
}

uint32_t CodeColour(int32_t code)
{
    return 0xFF000000u | static_cast<uint32_t>(code) << 8 | 0x11;
}
} // namespace

TEST(BitmapGlyphSource, MarkerStripCellsFollowTheMarkerSpacing)
{
    const std::vector<int32_t> widths = MixedWidths();
    auto strip = kelttest::MarkerStrip(widths, 12, CodeColour);
    ASSERT_EQ(strip->GetWidth(), 1402);
    ASSERT_EQ(strip->GetHeight(), 13);
    BitmapGlyphSource_Kelt source;
    ASSERT_TRUE(source.Init(strip.get()));
    EXPECT_TRUE(source.IsMarkerMode());
    EXPECT_FALSE(source.HasFixedAdvance());
    EXPECT_EQ(source.GetLineHeight(), 12);
    EXPECT_EQ(source.GetFixedAdvance(), 7) << "the widest cell is the default width";
    int32_t offset = 0;
    for (int32_t code = 0; code < 256; ++code)
    {
        ASSERT_EQ(source.GetCellOffset(code), offset) << code;
        ASSERT_EQ(source.GetCharWidth(static_cast<uint16_t>(code)), widths[static_cast<size_t>(code)]) << code;
        offset += widths[static_cast<size_t>(code)];
    }
    EXPECT_EQ(source.GetCharWidth(0x1234), source.GetCharWidth('?')) << "codes past 255 stand for '?'";

    // A character copies its cell without the marker row.
    UIA_PixelSurface target;
    kelttest::Fill(target, 20, 20, BACKGROUND);
    source.DrawChar('A', target, 3, 2, 0);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{3, 2, 9, 14}, CodeColour('A')), 6 * 12);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{3, 2, 9, 14}));
}

struct FixedCase
{
    const char* name;
    int32_t width;
    int32_t markers; // non-zero pixels in the first row
};

class BitmapFixedMode : public testing::TestWithParam<FixedCase>
{
};

// Any marker count but 256 cuts 256 equal cells of the whole height; the
// columns past them are never drawn.
TEST_P(BitmapFixedMode, EqualCellsOfTheWholeHeight)
{
    const FixedCase& c = GetParam();
    constexpr uint32_t GLYPH = 0xFF00FF00;
    constexpr uint32_t SPARE = 0xFFFF0000; // the columns past 256 cells
    auto strip = kelttest::Solid(c.width, 9, GLYPH);
    const int32_t cell = c.width / 256;
    std::fill(strip->GetPixels() + cell * 256, strip->GetPixels() + c.width, SPARE);
    for (int32_t y = 0; y < 9; ++y)
        std::fill_n(strip->GetPixels() + y * c.width + cell * 256, c.width - cell * 256, SPARE);
    // The first row: c.markers non-zero pixels, the rest zero.
    std::fill_n(strip->GetPixels(), c.width, 0u);
    for (int32_t i = 0; i < c.markers; ++i)
        strip->GetPixels()[i * 4] = 0xFF0000FF;

    BitmapGlyphSource_Kelt source;
    ASSERT_TRUE(source.Init(strip.get()));
    EXPECT_FALSE(source.IsMarkerMode());
    EXPECT_EQ(source.GetLineHeight(), 9);
    EXPECT_EQ(source.GetFixedAdvance(), cell);
    EXPECT_EQ(source.GetCellOffset(255), 255 * cell);

    UIA_PixelSurface target;
    kelttest::Fill(target, 256 * cell + 10, 12, BACKGROUND);
    // Every code but NUL and line feed, which end a line.
    std::string all;
    for (int code = 1; code < 256; ++code)
        if (code != '\n')
            all += static_cast<char>(code);
    source.DrawText(target, 0, 1, target.GetWidth(), 11, 0, all.c_str());
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 0, target.GetWidth(), 12}, SPARE), 0);
    EXPECT_EQ(source.GetTextWidth(all.c_str(), -1), 254 * cell);
    // Rows 1 to 8 of each cell come from the strip's rows 1 to 8 (glyph colour).
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 2, 254 * cell, 10}, GLYPH), 254 * cell * 8);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, BitmapFixedMode,
    testing::Values(FixedCase{"TooFewMarkers", 1402, 255}, FixedCase{"TooManyMarkers", 1402, 257},
                    FixedCase{"NoMarkerRow", 1000, 0}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

TEST(BitmapGlyphSource, EmptyOrMissingStripMeasuresNothing)
{
    BitmapGlyphSource_Kelt none;
    ASSERT_TRUE(none.Init(nullptr));
    EXPECT_EQ(none.GetTextWidth("abc", -1), 0);
    UIA_PixelSurface target;
    kelttest::Fill(target, 4, 4, BACKGROUND);
    none.DrawText(target, 0, 0, 4, 4, 0, "abc");
    EXPECT_EQ(kelttest::CountOther(target, GP_Rect{0, 0, 4, 4}, BACKGROUND), 0);
}
