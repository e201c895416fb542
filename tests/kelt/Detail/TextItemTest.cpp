/*
 * Checks how text items place lines in a box, and how text panels add a background and margins
 * around them. The fixture supplies a font whose glyphs are solid blocks, 4 wide and 12 high, so
 * positions follow from simple arithmetic and counting ink pixels is enough. Fonts and pictures
 * are acquired from their maps before drawing and released to them afterwards. The remaining tests
 * need no surface: they cover change reporting, the stored records, and the fatal exit on record
 * versions that are too new.
 */
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t BACKGROUND = 0xFF000000;
constexpr uint32_t INK = 0xFF00FF00;
constexpr uint32_t PANEL = 0xFF404040;

// Font 90: cells 4 wide, lines 12 high, solid ink.
class TextItems : public testing::Test
{
protected:
    void SetUp() override
    {
        resources.AddPicture(91, *kelttest::UniformStrip(4, 12, INK));
        Font_Kelt f;
        f.SetGlyphPicture(91);
        f.SetSelectionColour(0xFFFF0000);
        resources.AddFont(90, f);
        // Neither map is given a list to load; the font and its glyph picture are fetched by id
        // when an item acquires them.
        ASSERT_TRUE(pictures.Load(0));
        ASSERT_TRUE(fonts.Load(0));
        kelttest::Fill(target, 60, 60, BACKGROUND);
    }

    // The rows (surface) on which the ink lies, top to bottom, as runs.
    std::vector<std::pair<int32_t, int32_t>> InkRows() const
    {
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (int32_t y = 0; y < target.GetHeight(); ++y)
        {
            const bool inked = kelttest::CountIn(target, GP_Rect{0, y, target.GetWidth(), y + 1}, INK) > 0;
            if (inked && (runs.empty() || runs.back().second != y))
                runs.emplace_back(y, y + 1);
            else if (inked)
                runs.back().second = y + 1;
        }
        return runs;
    }

    kelttest::TestResources resources;
    PictureMap_Kelt pictures;
    // Built with the address of the picture map, which is therefore declared before it and
    // destroyed after it.
    FontMap_Kelt fonts{&pictures};
    UIA_PixelSurface target;
};
} // namespace

TEST_F(TextItems, VerticalAlignmentPlacesTheLines)
{
    TextItem_Kelt item;
    item.SetFontId(90);
    ASSERT_TRUE(item.AcquireFont(&fonts, 0));
    ASSERT_TRUE(item.SetText("ab\nc\nde"));
    EXPECT_EQ(item.GetLineCount(), 3);
    const GP_Rect box{5, 4, 45, 54}; // 50 high
    struct Case
    {
        uint32_t valign;
        int32_t top; // of the first line, from the box's top
    };
    // Three lines take 36 of the 50 rows, which leaves 14: none of them above the text at the
    // start, half when centred, the whole 14 at the end.
    for (const Case& c : {Case{TextItem_Kelt::ALIGN_START, 0}, Case{TextItem_Kelt::ALIGN_CENTRE, 7},
                          Case{TextItem_Kelt::ALIGN_END, 14}})
    {
        kelttest::Fill(target, 60, 60, BACKGROUND);
        item.SetVAlign(c.valign);
        item.Draw(target, box, nullptr, false);
        // The three lines touch: one run of 36 rows.
        EXPECT_EQ(InkRows(), (std::vector<std::pair<int32_t, int32_t>>{{4 + c.top, 4 + c.top + 36}})) << c.valign;
    }
    item.ReleaseFont(&fonts);
}

TEST_F(TextItems, HorizontalAlignmentPlacesEachLine)
{
    TextItem_Kelt item;
    item.SetFontId(90);
    ASSERT_TRUE(item.AcquireFont(&fonts, 0));
    item.SetText("abc\nd");
    item.SetHAlign(TextItem_Kelt::ALIGN_END);
    const GP_Rect box{5, 4, 45, 54};
    // The text "abc" is 12 wide and starts at 45 - 12 = 33, while "d" starts at 41. Each line is
    // aligned by its own width, not as a block.
    item.Draw(target, box, nullptr, false);
    // Each line ends at the box's right edge.
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{33, 4, 45, 28}));
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{33, 16, 41, 28}, INK), 0);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{41, 16, 45, 28}, INK), 4 * 12);

    // A centred line 3 pixels wider than its box starts 1 pixel left of it.
    kelttest::Fill(target, 60, 60, BACKGROUND);
    item.SetText("abcd"); // 16 wide
    item.SetHAlign(TextItem_Kelt::ALIGN_CENTRE);
    // The start offset is (13 - 16) / 2, which integer division cuts to -1, so the line begins at
    // 19. The last glyph would reach 35 but is cut at the box's right edge, 33, in the middle of
    // its cell.
    item.Draw(target, GP_Rect{20, 10, 33, 22}, nullptr, false);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{19, 10, 33, 22}));
    item.ReleaseFont(&fonts);
}

TEST_F(TextItems, ReplacementTextDrawsItsFirstLineAndSelectedTextItsBox)
{
    TextItem_Kelt item;
    item.SetFontId(90);
    ASSERT_TRUE(item.AcquireFont(&fonts, 0));
    item.Draw(target, GP_Rect{0, 0, 60, 60}, nullptr, false);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), GP_Rect{}) << "an empty text draws nothing";
    item.SetVAlign(TextItem_Kelt::ALIGN_END);
    // The text passed here replaces the item's own, which is empty. Alignment counts its one drawn
    // line: two lines would begin at row 36, one begins at 48.
    item.Draw(target, GP_Rect{0, 0, 60, 60}, "xy\nz", true);
    // One line (8 wide) at the bottom, over the selection box that runs to
    // the box's right edge.
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{0, 48, 8, 60}, INK), 8 * 12);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{8, 48, 60, 60}, 0xFFFF0000), 52 * 12);
    EXPECT_EQ(kelttest::CountOther(target, GP_Rect{0, 0, 60, 48}, BACKGROUND), 0);
    item.ReleaseFont(&fonts);
    TextItem_Kelt noFont;
    // An item whose font was never acquired can be drawn and simply leaves the surface alone.
    noFont.SetText("abc");
    noFont.Draw(target, GP_Rect{0, 0, 60, 60}, nullptr, false); // nothing, no crash
}

TEST(TextItem, SetTextAnswersWhetherTheTextChanged)
{
    struct Case
    {
        const char* before;
        const char* after;
        bool changed;
        int32_t lines;
    };
    // Null counts as an empty text, which has no lines. A text that merely starts with the other
    // is still a change, in both directions. A newline at the end opens one more, empty line, so
    // "a\nb\n" has three.
    const Case cases[] = {
        {"abc", "abc", false, 1}, {"abc", "ab", true, 1},     {"ab", "abc", true, 1},
        {"", nullptr, false, 0},  {"abc", "", true, 0},       {"a", "a\nb\n", true, 3},
    };
    for (const Case& c : cases)
    {
        TextItem_Kelt item;
        item.SetText(c.before);
        EXPECT_EQ(item.SetText(c.after), c.changed) << c.before << " -> " << (c.after ? c.after : "null");
        EXPECT_EQ(item.GetLineCount(), c.lines);
    }
    TextItem_Kelt item;
    // The length comes from the string and not from the first NUL, so three characters are stored.
    EXPECT_TRUE(item.SetTextFromString(std::string("a\0b", 3)));
    EXPECT_TRUE(item.SetText("a")) << "a text with a NUL inside differs from its first part";
    // Alignment setters also answer whether anything changed; 0 is the initial horizontal
    // alignment, so setting it again gives false.
    EXPECT_FALSE(item.SetHAlign(0));
    EXPECT_TRUE(item.SetHAlign(2));
    EXPECT_TRUE(item.SetVAlign(1));
    EXPECT_FALSE(item.SetVAlign(1));
}

TEST_F(TextItems, TextPanelDrawsItsTextInsideTheMargins)
{
    TextPanelItem_Kelt item;
    item.SetKind(PanelItem_Kelt::KIND_COLOUR);
    item.SetColour(PANEL);
    item.SetFontId(90);
    item.SetText("ab");
    // The order is left, right, top, bottom. The text therefore starts at 13,14 in a rectangle
    // that begins at 10,10, and the preferred height adds 4 and 1 to the line height of 12.
    item.SetMargins(3, 2, 4, 1);
    ASSERT_TRUE(item.AcquireResources(&pictures, &fonts, 0));
    EXPECT_EQ(item.GetPreferredHeight(), 4 + 1 + 12);
    const GP_Rect rect{10, 10, 40, 30};
    item.Draw(target, rect, 0, rect, nullptr, false);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), rect);
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{13, 14, 21, 26}, INK), 8 * 12);

    // Margins wider than the rectangle: the panel, no text.
    kelttest::Fill(target, 60, 60, BACKGROUND);
    // Left and right together take 31 of the 30 columns, so no room for text remains, and the
    // background still fills its whole rectangle.
    item.SetMargins(20, 11, 0, 0);
    item.Draw(target, rect, 0, rect, nullptr, false);
    EXPECT_EQ(kelttest::CountIn(target, rect, PANEL), 30 * 20);
    item.ReleaseResources(&pictures, &fonts);
    // Top and bottom margins are 0 by now, so the 8 is the height assumed for a missing font.
    EXPECT_EQ(item.GetPreferredHeight(), 8) << "8 without font";
}

TEST(TextPanelItem, RecordsRoundTripAndVersionOneKeepsTheMargins)
{
    TextPanelItem_Kelt written;
    written.SetKind(PanelItem_Kelt::KIND_PICTURE);
    written.SetPictureId(12);
    written.SetFontId(3);
    written.SetHAlign(2);
    written.SetVAlign(1);
    written.SetText("Level\nOne");
    written.SetMargins(5, 6, 7, 8);
    std::vector<uint8_t> bytes = kelttest::Record([&](GP_DataStream& s) { return written.Write(s); });
    // Version, panel (20), text (24 + 9), margins (16).
    ASSERT_EQ(bytes.size(), 4u + 20u + 24u + 9u + 16u);
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    TextPanelItem_Kelt read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetKind(), PanelItem_Kelt::KIND_PICTURE);
    EXPECT_EQ(read.GetPictureId(), 12u);
    EXPECT_EQ(read.GetFontId(), 3u);
    EXPECT_EQ(read.GetHAlign(), 2u);
    EXPECT_EQ(read.GetVAlign(), 1u);
    EXPECT_EQ(read.GetText(), "Level\nOne");
    EXPECT_EQ(read.GetLineCount(), 2);
    EXPECT_EQ(read.GetMarginBottom(), 8);

    // The same record as version 1: no margins follow.
    bytes[0] = 1;
    bytes.resize(bytes.size() - 16);
    GP_MemoryDataStream v1;
    ASSERT_TRUE(v1.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    TextPanelItem_Kelt fresh;
    ASSERT_TRUE(fresh.Read(v1));
    EXPECT_EQ(fresh.GetText(), "Level\nOne");
    EXPECT_EQ(fresh.GetMarginLeft(), 1);
    EXPECT_EQ(fresh.GetMarginRight(), 1);
    EXPECT_EQ(fresh.GetMarginTop(), 1);
    EXPECT_EQ(fresh.GetMarginBottom(), 1);
    // A cut text fails the read.
    bytes.resize(bytes.size() - 2);
    GP_MemoryDataStream cut;
    ASSERT_TRUE(cut.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_FALSE(TextPanelItem_Kelt().Read(cut));
}

// One item type with a version it must refuse and the message it prints on exit. The read is a
// function, so that types without a common base can share the test.
struct VersionCase
{
    const char* name;
    std::function<bool(GP_DataStream&)> read;
    uint32_t version;
    const char* message;
};

class ItemVersions : public testing::TestWithParam<VersionCase>
{
};

TEST_P(ItemVersions, NewerRecordVersionsAreFatal)
{
    const VersionCase& c = GetParam();
    // Apart from the version the bytes are zero, and there are enough of them that the read does
    // not fail for want of a version field.
    std::vector<uint8_t> bytes(64, 0);
    bytes[0] = static_cast<uint8_t>(c.version);
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The read runs in a child process, which has to end with code 1 and print the message; the
    // test process itself goes on.
    EXPECT_EXIT(c.read(in), testing::ExitedWithCode(1), c.message);
}

// The text panel is tried with 3, one higher than the others, because its version 1 already has a
// form of its own without margins. The names become part of the test names, so they have to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemVersions,
    testing::Values(
        VersionCase{"Panel", [](GP_DataStream& s) { return PanelItem_Kelt().Read(s); }, 2,
                    "Invalid Panel Item resource version!"},
        VersionCase{"Text", [](GP_DataStream& s) { return TextItem_Kelt().Read(s); }, 2,
                    "Invalid Text Item resource version!"},
        VersionCase{"TextPanel", [](GP_DataStream& s) { return TextPanelItem_Kelt().Read(s); }, 3,
                    "Invalid TextPanel Item resource version!"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });
