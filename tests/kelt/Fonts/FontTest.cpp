/*
 * Checks fonts that draw their glyphs from picture strips, by use counts on the picture map and by
 * counting pixels on a small surface. A test writes a font record into the resources, acquires it
 * through the font map, and the font in turn takes uses of the strips and caret picture it names.
 * Those uses must go back when the font is deleted, detached or given another strip, so the count
 * of a picture is read at each stage. The maps are loaded once per test, and records or pictures
 * added later are still found when they are acquired.
 */
#include "kelt/src/Fonts/Font_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/GlyphSource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

using kelttest::TestResources;

namespace
{
// Equal channels of 0x20 keep the blended selection colour easy to work out by hand.
constexpr uint32_t BACKGROUND = 0xFF202020;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFF0000FF;

// A picture map and a font map over strips 11 (green glyphs) and 12 (blue),
// both cells 3 wide and 8 high, and caret picture 13.
class FontFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        resources.AddPicture(11, *kelttest::UniformStrip(3, 8, GREEN));
        resources.AddPicture(12, *kelttest::UniformStrip(3, 8, BLUE));
        resources.AddPicture(13, *kelttest::Solid(2, 5, 0xFFFF00FF));
        ASSERT_TRUE(pictures.Load(0));
        ASSERT_TRUE(fonts.Load(0));
        kelttest::Fill(target, 30, 12, BACKGROUND);
    }

    // A picture id of 0 means the font has no such picture. The kind is left at its default, which
    // draws from strips.
    void AddFont(uint32_t id, uint32_t glyphs, uint32_t selected, uint32_t caret, uint32_t selection)
    {
        Font_Kelt f;
        f.SetGlyphPicture(glyphs);
        f.SetSelectedGlyphPicture(selected);
        f.SetCaretPicture(caret);
        f.SetSelectionColour(selection);
        f.SetCaretColour(0xFFFFFFFF);
        resources.AddFont(id, f);
    }

    // Gives 0 both for a picture without an entry and for one whose uses were all given back, so a
    // test that must see the picture freed also looks at the entry's object.
    uint32_t Uses(uint32_t pictureId) const
    {
        const ResourceMapEntry_Kelt* e = pictures.FindEntry(pictureId);
        return e != nullptr ? e->GetUseCount() : 0;
    }

    // Members are destroyed in reverse order, so the font map goes before the picture map it
    // points to, and both go before the resources.
    TestResources resources;
    PictureMap_Kelt pictures;
    FontMap_Kelt fonts{&pictures};
    UIA_PixelSurface target;
};
} // namespace

TEST_F(FontFixture, OneIdIsOneFontUntilItsLastRelease)
{
    AddFont(60, 11, 0, 13, 0xFFFFFFFF);
    Font_Kelt* a = fonts.AcquireFont(60, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fonts.AcquireFont(60, 0), a);
    EXPECT_EQ(Uses(11), 1u) << "one font, one use of its strip";
    EXPECT_EQ(Uses(13), 1u);
    EXPECT_EQ(a->GetLineHeight(), 8);
    EXPECT_EQ(a->GetTextWidth("abcd", -1), 12);
    // Cells are 3 wide, so the caret positions lie at 0, 3, 6, 9 and 12. Offset 7 is nearest to 6,
    // which is index 2.
    EXPECT_EQ(a->GetCharIndexAt("abcd", 7), 2);
    // Two acquires need two releases, and only the one that deletes the font returns true.
    EXPECT_FALSE(fonts.Release(60));
    EXPECT_TRUE(fonts.Release(60));
    // The entry outlives its font, so it can still be looked up and holds a null object.
    EXPECT_EQ(fonts.FindEntry(60)->GetObject(), nullptr);
    EXPECT_EQ(Uses(11), 0u) << "the deleted font gave its pictures back";
    EXPECT_EQ(Uses(13), 0u);
}

TEST_F(FontFixture, RecordsRoundTripInFortyBytes)
{
    Font_Kelt f;
    f.SetKind(Font_Kelt::KIND_TRUETYPE);
    // The three picture ids differ, so fields swapped between writing and reading would show.
    f.SetGlyphPicture(11);
    f.SetSelectedGlyphPicture(12);
    f.SetCaretPicture(13);
    f.SetSelectionColour(0x7F102030);
    f.SetCaretColour(0xFF405060);
    std::vector<uint8_t> bytes = kelttest::Record([&](GP_DataStream& s) { return f.Write(s); });
    ASSERT_EQ(bytes.size(), Font_Kelt::RECORD_BYTES);
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    Font_Kelt r;
    ASSERT_TRUE(r.Read(in));
    EXPECT_EQ(r.GetKind(), Font_Kelt::KIND_TRUETYPE);
    EXPECT_EQ(r.GetGlyphPictureId(), 11u);
    EXPECT_EQ(r.GetSelectedGlyphPictureId(), 12u);
    EXPECT_EQ(r.GetCaretPictureId(), 13u);
    EXPECT_EQ(r.GetSelectionColour(), 0x7F102030u);
    EXPECT_EQ(r.GetCaretColour(), 0xFF405060u);
}

TEST_F(FontFixture, NewerRecordVersionIsFatal)
{
    AddFont(61, 11, 0, 0, 0xFFFFFFFF);
    // The record starts with version 2, low byte first, and is filled up to full length so that
    // the version is what stops it, not a short read.
    std::vector<uint8_t> v2{2, 0, 0, 0};
    v2.resize(Font_Kelt::RECORD_BYTES, 0);
    resources.Add("FNT", 61, v2);
    // The exit happens in a child process, so the test program itself carries on.
    EXPECT_EXIT(fonts.AcquireFont(61, 0), testing::ExitedWithCode(1), "Invalid Font resource version!");
}

TEST_F(FontFixture, MissingOrShortRecordsGiveNoFont)
{
    // Version 1 gets past the version check, but the data ends after 12 of the 40 bytes.
    std::vector<uint8_t> shortRecord{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    resources.Add("FNT", 62, shortRecord);
    EXPECT_EQ(fonts.AcquireFont(62, 0), nullptr);
    EXPECT_EQ(fonts.AcquireFont(63, 0), nullptr);
    // A failed acquire must leave no use behind, or the entry would never reach its last release.
    EXPECT_EQ(fonts.FindEntry(62)->GetUseCount(), 0u);
    FontMap_Kelt withoutPictures(nullptr);
    AddFont(64, 11, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(withoutPictures.AcquireFont(64, 0), nullptr);
}

// A font whose strip is missing stays in the map and does nothing.
TEST_F(FontFixture, MissingStripLeavesAFontThatDrawsNothing)
{
    AddFont(65, 99, 0, 0, 0xFFFFFFFF);
    Font_Kelt* f = fonts.AcquireFont(65, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetGlyphSource(), nullptr);
    EXPECT_EQ(f->GetLineHeight(), 0);
    EXPECT_EQ(f->GetTextWidth("abc", -1), 0);
    EXPECT_EQ(f->GetCharIndexAt("abc", 5), 0);
    f->DrawText(target, 0, 0, 30, 12, "abc");
    f->DrawSelectedText(target, 0, 0, 30, 12, "abc");
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), GP_Rect{});
    // Once the strip exists, any setter that finds no glyph source attaches
    // again.
    resources.AddPicture(99, *kelttest::UniformStrip(3, 8, GREEN));
    // The caret setter is unrelated to the strip, yet it triggers the new attempt because the font
    // has no glyph source.
    f->SetCaretPicture(13);
    ASSERT_NE(f->GetGlyphSource(), nullptr);
    EXPECT_EQ(f->GetTextWidth("abc", -1), 9);
    fonts.Release(65);
}

// A selected strip that is the normal strip: selected text looks the same,
// without a selection box.
TEST_F(FontFixture, SelectedTextWithItsOwnStripDrawsNoBox)
{
    // The selection colour is opaque red, so a box drawn by mistake would show in the pixel count.
    AddFont(66, 11, 11, 0, 0xFFFF0000);
    Font_Kelt* f = fonts.AcquireFont(66, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Uses(11), 2u) << "each reference holds its own use";
    f->DrawText(target, 2, 2, 20, 8, "ab");
    UIA_PixelSurface selected;
    kelttest::Fill(selected, 30, 12, BACKGROUND);
    f->DrawSelectedText(selected, 2, 2, 20, 8, "ab");
    EXPECT_TRUE(std::equal(target.GetPixels(), target.GetPixels() + 30 * 12, selected.GetPixels()));
    EXPECT_EQ(kelttest::CountIn(selected, GP_Rect{0, 0, 30, 12}, 0xFFFF0000), 0);
    fonts.Release(66);
}

struct SelectionCase
{
    const char* name;
    uint32_t selection;
    uint32_t boxPixel; // what the box becomes right of the text
};

class FontSelectionBox : public FontFixture, public testing::WithParamInterface<SelectionCase>
{
};

// Without a selected strip, selected text lies over a box of the selection
// colour: opaque, blended by its alpha, or none at alpha 0.
TEST_P(FontSelectionBox, FillsTheBoxByTheSelectionAlpha)
{
    const SelectionCase& c = GetParam();
    AddFont(67, 11, 0, 0, c.selection);
    Font_Kelt* f = fonts.AcquireFont(67, 0);
    ASSERT_NE(f, nullptr);
    f->DrawSelectedText(target, 2, 2, 20, 8, "ab");
    // The text covers x 2..8 in its strip's green; the box runs to x 22.
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{2, 2, 8, 10}, GREEN), 6 * 8);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{8, 2, 22, 10}, c.boxPixel), 14 * 8);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{22, 0, 30, 12}, BACKGROUND), 8 * 12) << "nothing past the box";
    fonts.Release(67);
}

// In the half transparent case alpha is 0x7F, or 127, so the background adds 32 * 129 = 4128 to
// each channel. Channel 0xFF gives (4128 + 255 * 127) >> 8 = 142 = 0x8E, channel 0 gives 4128 >> 8
// = 16 = 0x10, and channel 0x80 gives (4128 + 128 * 127) >> 8 = 79 = 0x4F. Blending leaves the top
// byte 0, while the opaque fill keeps 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Alphas, FontSelectionBox,
    testing::Values(SelectionCase{"Opaque", 0xFF8040C0, 0xFF8040C0},
                    // (0x20 * (256 - 0x7F) + c * 0x7F) >> 8 per channel; alpha 0.
                    SelectionCase{"HalfTransparent", 0x7FFF0080, 0x008E104F},
                    SelectionCase{"Transparent", 0x00FF0000, BACKGROUND}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// Without a caret picture the caret is one pixel wide and as high as the strip's line, 8 rows from
// y 1 to 9, in the caret colour. With picture 13 it takes that picture's 2 by 5 size and its own
// colours.
TEST_F(FontFixture, CaretIsItsPictureOrALineOfTheLineHeight)
{
    AddFont(68, 11, 0, 0, 0xFFFFFFFF);
    AddFont(69, 11, 0, 13, 0xFFFFFFFF);
    Font_Kelt* line = fonts.AcquireFont(68, 0);
    Font_Kelt* picture = fonts.AcquireFont(69, 0);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(picture, nullptr);
    line->DrawCaret(target, 4, 1);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{4, 1, 5, 9}));
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{4, 1, 5, 9}, 0xFFFFFFFF), 8);
    kelttest::Fill(target, 30, 12, BACKGROUND);
    picture->DrawCaret(target, 4, 1);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{4, 1, 6, 6}));
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{4, 1, 6, 6}, 0xFFFF00FF), 10);
    fonts.Release(68);
    fonts.Release(69);
}

// Swapping a strip of an attached font rebuilds the glyph source that reads
// it: the old strip may be freed at once.
TEST_F(FontFixture, SwappingAStripRebuildsItsGlyphSource)
{
    AddFont(70, 11, 11, 0, 0xFFFFFFFF);
    Font_Kelt* f = fonts.AcquireFont(70, 0);
    ASSERT_NE(f, nullptr);
    // Both references start on strip 11, so this swap gives back one use and the next one gives
    // back the last, which frees the strip.
    f->SetSelectedGlyphPicture(12);
    f->SetGlyphPicture(12);
    EXPECT_EQ(Uses(11), 0u);
    EXPECT_EQ(pictures.FindEntry(11)->GetObject(), nullptr) << "the old strip is freed";
    EXPECT_EQ(Uses(12), 2u);
    f->DrawSelectedText(target, 0, 0, 6, 8, "ab");
    f->DrawText(target, 10, 0, 6, 8, "ab");
    // Two texts of two cells each, 6 wide and 8 high, come out blue, so neither glyph source still
    // reads the freed strip.
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 0, 30, 12}, BLUE), 2 * 6 * 8);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 0, 30, 12}, GREEN), 0);
    fonts.Release(70);
    EXPECT_EQ(Uses(12), 0u);
}

TEST_F(FontFixture, KindsWithoutGlyphSource)
{
    Font_Kelt f;
    f.SetGlyphPicture(11);
    f.SetKind(1);
    EXPECT_TRUE(f.Attach(&pictures, &fonts)) << "kind 1 builds nothing and succeeds";
    EXPECT_EQ(f.GetGlyphSource(), nullptr);
    f.SetKind(7);
    // An unknown kind fails to attach and must not keep a use of the strip.
    EXPECT_FALSE(f.Attach(&pictures, &fonts));
    EXPECT_EQ(Uses(11), 0u);
    // No maps are passed here: the font attaches with those it was given before, even though that
    // attempt failed.
    f.SetKind(Font_Kelt::KIND_BITMAP);
    EXPECT_NE(f.GetGlyphSource(), nullptr) << "a new kind attaches again";
    EXPECT_EQ(Uses(11), 1u);
    f.Detach();
    EXPECT_EQ(Uses(11), 0u);
}
