#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t BACKGROUND = 0xFF000000;
constexpr uint32_t INK = 0xFF40C080;

// Glyphs 4 wide, 'W' 8 wide, line height 6, solid ink.
class GlyphText : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<int32_t> widths(256, 4);
        widths['W'] = 8;
        strip = kelttest::MarkerStrip(widths, 6, [](int32_t) { return INK; });
        ASSERT_TRUE(source.Init(strip.get()));
        kelttest::Fill(target, 40, 12, BACKGROUND);
    }

    std::unique_ptr<UIA_PixelSurface> strip;
    BitmapGlyphSource_Kelt source;
    UIA_PixelSurface target;
};

struct IndexCase
{
    const char* text;
    int32_t x;
    int32_t index;
};
} // namespace

// Caret positions under a pixel offset, "aWb" being 4 + 8 + 4 wide.
TEST_F(GlyphText, CharIndexAtTakesTheNearestPositionAndTiesGoBefore)
{
    const IndexCase cases[] = {
        {"aWb", -3, 0},    {"aWb", 0, 0},   {"aWb", 1, 0},   {"aWb", 2, 0}, // the middle of 'a' goes before it
        {"aWb", 3, 1},     {"aWb", 4, 1},                                   // 'a''s right edge
        {"aWb", 8, 1},     {"aWb", 9, 2},   {"aWb", 12, 2},                 // the middle of 'W'
        {"aWb", 16, 3},    {"aWb", 500, 3},                                 // at and past the end
        {"", 5, 0},        {"a\nb", 100, 3}, {"a\nb", 5, 1},                // a line feed counts here
    };
    for (const IndexCase& c : cases)
        EXPECT_EQ(source.GetCharIndexAt(c.text, c.x), c.index) << '"' << c.text << "\" at " << c.x;
}

TEST_F(GlyphText, TextWidthStopsAtTheLineFeedAndTheCount)
{
    EXPECT_EQ(source.GetTextWidth("aWb", -1), 16);
    EXPECT_EQ(source.GetTextWidth("aWb", 2), 12);
    EXPECT_EQ(source.GetTextWidth("aWb", 0), 0);
    EXPECT_EQ(source.GetTextWidth("ab\ncd", -1), 8);
    EXPECT_EQ(source.GetTextWidth(nullptr, -1), 0);
}

TEST_F(GlyphText, DrawTextStopsAtTheLineFeed)
{
    source.DrawText(target, 1, 2, 38, 8, 0, "ab\ncd");
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{1, 2, 9, 8}));
}

// Characters start only inside the box; one that starts inside is cut at
// the box's edge.
TEST_F(GlyphText, DrawTextCutsAtTheBox)
{
    source.DrawText(target, 2, 1, 10, 8, 0, "aWbcd");
    // 'a' at 2..6, 'W' at 6..14 (cut at 12), nothing after.
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{2, 1, 12, 7}));
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 0, 40, 12}, INK), 10 * 6);
    // A box lower than the line cuts the rows too.
    kelttest::Fill(target, 40, 12, BACKGROUND);
    source.DrawText(target, 0, 0, 40, 3, 0, "a");
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{0, 0, 4, 3}));
    // Nothing for an empty box or text.
    kelttest::Fill(target, 40, 12, BACKGROUND);
    source.DrawText(target, 0, 0, 0, 8, 0, "a");
    source.DrawText(target, 0, 0, 8, 0, 0, "a");
    source.DrawText(target, 0, 0, 8, 8, 0, "");
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), GP_Rect{});
}

TEST_F(GlyphText, DrawTextLeavesTheSurfaceStateAsItFoundIt)
{
    source.DrawText(target, 0, 0, 10, 6, 0, "ab");
    EXPECT_FALSE(target.IsClipOn()) << "an unclipped surface stays unclipped";

    const GP_Rect clip{3, 0, 30, 5};
    target.SetOrigin(GP_Point{1, 1});
    target.SetClipRect(clip);
    kelttest::Fill(target, 40, 12, BACKGROUND); // resets the state: set it again
    target.SetOrigin(GP_Point{1, 1});
    target.SetClipRect(clip);
    source.DrawText(target, 0, 0, 20, 8, 0, "aWb");
    EXPECT_TRUE(target.IsClipOn());
    EXPECT_EQ(target.GetClipRect(), clip);
    EXPECT_EQ(target.GetOrigin(), (GP_Point{1, 1}));
    // The text ends at 16; the old clip keeps x from 3 and y below 5; the
    // origin shifts it all by one.
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{4, 1, 17, 6}));
}
