/*
 * Draws panel items onto a small surface and checks which pixels change and where they come from.
 * The fixture registers pictures and a picture map, then loads the map; panels borrow pictures
 * from it, and it counts the uses. The source pictures encode their own coordinates in their
 * pixels, so a wrong offset shows up as a wrong colour. Tests that set a picture through the map
 * give it back before the panel goes away. The last test covers the stored record and needs no
 * surface.
 */
#include "kelt/src/Detail/PanelItem_Kelt.h"

#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

using kelttest::CodedPixel;

namespace
{
constexpr uint32_t BACKGROUND = 0xFF000000;

// Offers picture 80 as two frames of 15 x 20 side by side, 81 as opaque but for one pixel, and 82
// as a 6 x 8 picture with two-row borders above and below a four-row middle.
class PanelFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        resources.AddPicture(80, *kelttest::Coded(30, 20));
        auto translucent = kelttest::Coded(4, 4);
        // One half-transparent pixel is enough to make the whole picture count as transparent.
        translucent->GetPixels()[0] = 0x80FFFFFF;
        resources.AddPicture(81, *translucent);
        PictureDescriptor twoFrames;
        twoFrames.SetFrameCount(2);
        twoFrames.SetFramesSideBySide(true);
        PictureDescriptor stretchy;
        stretchy.SetVerticalSlicing(true);
        stretchy.SetSliceTop(2);
        stretchy.SetSliceBottom(2);
        // Picture 81 is left out of the map on purpose of no listing being needed: a panel can
        // still take it through the map, which then has an entry for it.
        resources.AddPictureMap(2001, {{80, twoFrames}, {82, stretchy}});
        resources.AddPicture(82, *kelttest::Coded(6, 8));
        ASSERT_TRUE(pictures.Load(2001));
        kelttest::Fill(target, 40, 30, BACKGROUND);
    }

    // Members are destroyed in reverse order, so the resources outlive the picture map that was
    // loaded with them.
    kelttest::TestResources resources;
    PictureMap_Kelt pictures;
    UIA_PixelSurface target;
};
} // namespace

TEST_F(PanelFixture, ColourPanelFillsOnlyTheClip)
{
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_COLOUR);
    panel.SetColour(0xFF336699);
    // Rectangles run from left and top up to, but not including, right and bottom, so this clip
    // covers 4 x 2 = 8 pixels.
    panel.Draw(target, GP_Rect{0, 0, 40, 30}, 0, GP_Rect{5, 6, 9, 8});
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{5, 6, 9, 8}));
    EXPECT_EQ(kelttest::CountIn(target, GP_Rect{5, 6, 9, 8}, 0xFF336699), 8);
}

// A picture panel redrawn in part draws the part of its frame under the
// clip, at the clip's corner, and nothing of the next frame.
TEST_F(PanelFixture, PicturePanelDrawsThePartOfItsFrameUnderTheClip)
{
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_PICTURE);
    ASSERT_TRUE(panel.SetPicture(80, &pictures, 0));
    const GP_Rect rect{2, 3, 38, 28}; // wider and taller than a frame (15 x 20)
    // The frame is drawn unscaled at the rectangle's corner and covers 2,3 to 17,23. Cut by the
    // clip, that leaves 12,5 to 17,23, although both rectangles go on further right. Surface pixel
    // 12,5 then shows picture pixel 25,2.
    panel.Draw(target, rect, 1, GP_Rect{12, 5, 30, 26});
    // Frame 1 is columns 15..29 of the picture; the clip starts 10 columns
    // and 2 rows into the rectangle and the frame ends at column 15, row 20.
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{12, 5, 17, 23}));
    for (int32_t y = 5; y < 23; ++y)
        for (int32_t x = 12; x < 17; ++x)
            ASSERT_EQ(target.Pixel(x, y), CodedPixel(15 + x - 2, y - 3)) << x << "," << y;

    kelttest::Fill(target, 40, 30, BACKGROUND);
    panel.Draw(target, rect, 0, rect);
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{2, 3, 17, 23}));
    // The last pixel of frame 0: column 14 and row 19 of the picture, just before frame 1 begins.
    EXPECT_EQ(target.Pixel(16, 22), CodedPixel(14, 19));
    panel.ReleasePicture(&pictures);
    EXPECT_EQ(pictures.FindEntry(80)->GetUseCount(), 0u);
}

TEST_F(PanelFixture, BorderedPanelStretchesBetweenItsBordersInsideTheClip)
{
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_BORDERED);
    ASSERT_TRUE(panel.SetPicture(82, &pictures, 0));
    GP_Rect rect{1, 1, 100, 100};
    panel.FitToPicture(rect);
    EXPECT_EQ(rect, (GP_Rect{1, 1, 7, 100})) << "it keeps its width and stretches in height";
    // With a height of 13 the borders take two rows each and leave 9 for the middle. Its copies
    // start at rows 3, 7 and 11, and the last has room for one row.
    rect.bottom = 1 + 13;
    panel.Draw(target, rect, 0, GP_Rect{0, 0, 40, 12});
    // Rows: top 2, middle 4 rows repeated over 9 (cut at the clip's row 12), bottom 2 (clipped away).
    EXPECT_EQ(kelttest::InkBox(target, BACKGROUND), (GP_Rect{1, 1, 7, 12}));
    EXPECT_EQ(target.Pixel(1, 1), CodedPixel(0, 0));
    EXPECT_EQ(target.Pixel(1, 3), CodedPixel(0, 2));
    EXPECT_EQ(target.Pixel(1, 7), CodedPixel(0, 2));
    EXPECT_EQ(target.Pixel(6, 11), CodedPixel(5, 2)) << "the third copy of the middle, cut to one row";
    panel.ReleasePicture(&pictures);
}

TEST_F(PanelFixture, TransparencyFollowsKindColourAndPicture)
{
    struct Case
    {
        uint32_t kind;
        uint32_t colour;
        uint32_t picture;
        bool transparent;
    };
    // A panel is opaque only if it surely covers its area: a colour with full alpha, or a picture
    // without translucent pixels. The colour does not count for a picture kind, and a picture that
    // is missing or cannot be found leaves the panel transparent.
    const Case cases[] = {
        {PanelItem_Kelt::KIND_NONE, 0xFFFFFFFF, 0, true},      {PanelItem_Kelt::KIND_COLOUR, 0xFF123456, 0, false},
        {PanelItem_Kelt::KIND_COLOUR, 0xFE123456, 0, true},    {PanelItem_Kelt::KIND_PICTURE, 0, 80, false},
        {PanelItem_Kelt::KIND_BORDERED, 0, 81, true},          {PanelItem_Kelt::KIND_PICTURE, 0, 0, true},
        {PanelItem_Kelt::KIND_PICTURE, 0, 404, true},
    };
    for (const Case& c : cases)
    {
        PanelItem_Kelt panel;
        panel.SetKind(c.kind);
        panel.SetColour(c.colour);
        panel.SetPicture(c.picture, &pictures, 0);
        EXPECT_EQ(panel.IsTransparent(), c.transparent) << c.kind << " " << std::hex << c.colour << " " << c.picture;
        // Also called for rows that hold no picture, where there is nothing to give back.
        panel.ReleasePicture(&pictures);
    }
}

// A panel holds at most one use. Changing the id returns the old use and takes a new one, and id 0
// only returns it.
TEST_F(PanelFixture, SetPictureSwapsUses)
{
    PanelItem_Kelt panel;
    EXPECT_TRUE(panel.SetPicture(80, &pictures, 0));
    EXPECT_TRUE(panel.SetPicture(80, &pictures, 0));
    EXPECT_EQ(pictures.FindEntry(80)->GetUseCount(), 1u) << "the same id takes no second use";
    EXPECT_FALSE(panel.SetPicture(81, nullptr, 0)) << "a held picture cannot go back without its map";
    EXPECT_EQ(panel.GetPictureId(), 80u);
    EXPECT_TRUE(panel.SetPicture(81, &pictures, 0));
    EXPECT_EQ(pictures.FindEntry(80)->GetUseCount(), 0u);
    EXPECT_EQ(pictures.FindEntry(81)->GetUseCount(), 1u);
    EXPECT_TRUE(panel.SetPicture(0, &pictures, 0));
    EXPECT_EQ(panel.GetPicture(), nullptr);
    EXPECT_EQ(pictures.FindEntry(81)->GetUseCount(), 0u);
    PanelItem_Kelt unmapped;
    // Sets the id without taking a use; the picture has to be acquired through a map afterwards,
    // which fails without one.
    unmapped.SetPictureId(80);
    EXPECT_FALSE(unmapped.AcquirePicture(nullptr, 0));
}

TEST(PanelItem, RecordIsTwentyBytesAndNewerVersionsAreFatal)
{
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_BORDERED);
    panel.SetColour(0x80112233);
    panel.SetPictureId(77);
    std::vector<uint8_t> bytes = kelttest::Record([&](GP_DataStream& s) { return panel.Write(s); });
    ASSERT_EQ(bytes.size(), PanelItem_Kelt::RECORD_BYTES);
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    PanelItem_Kelt read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetKind(), PanelItem_Kelt::KIND_BORDERED);
    EXPECT_EQ(read.GetColour(), 0x80112233u);
    EXPECT_EQ(read.GetPictureId(), 77u);
    GP_MemoryDataStream closed;
    // A stream that is not open makes the read return false, unlike an unknown version, which ends
    // the process.
    EXPECT_FALSE(PanelItem_Kelt().Read(closed));
    in.GetMemoryStream().Seek(0, GP_Stream::FROM_START);
    // The record starts with its version, low byte first. The stream reads this buffer in place,
    // so after the rewind it sees the changed byte without being opened again.
    bytes[0] = 2;
    EXPECT_EXIT(read.Read(in), testing::ExitedWithCode(1), "Invalid Panel Item resource version!");
}
