/*
 * Checks how a picture map turns picture resources into shared surfaces and how a panel item draws
 * them. The first acquire decodes, later ones get the same surface, and the release of the last
 * use frees it while the entry and its descriptor stay. The descriptor says how the pixels are
 * split into frames and fixed borders, and whether they count as transparent. Coded pictures take
 * a pixel's colour from its position, so comparing with CodedPixel shows which source pixel ended
 * up where. A panel that has taken a picture gives it back to the same map at the end.
 */
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "kelt/src/Detail/PanelItem_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

using kelttest::CodedPixel;
using kelttest::TestResources;

namespace
{
PictureDescriptor Descriptor(uint32_t frames, uint32_t layout, bool transparent)
{
    PictureDescriptor d;
    d.SetFrameCount(frames);
    d.SetFrameLayout(layout);
    d.SetHasAlpha(transparent);
    return d;
}

// A loaded picture map over PM 2001.
struct LoadedMap
{
    explicit LoadedMap(TestResources& resources, const std::map<uint32_t, PictureDescriptor>& entries)
    {
        // The record has to be filed before Load can find it.
        resources.AddPictureMap(2001, entries);
        // ASSERT_TRUE returns from the function it is in and cannot be used in a constructor,
        // hence EXPECT_TRUE.
        EXPECT_TRUE(map.Load(2001));
    }
    PictureMap_Kelt map;
};
} // namespace

TEST(PictureMap, SharesADecodeUntilTheLastReleaseAndDecodesAgainWithTheSameDescriptor)
{
    TestResources resources;
    resources.AddPicture(10, *kelttest::Coded(8, 12));
    LoadedMap m(resources, {{10, Descriptor(3, PictureDescriptor::LAYOUT_STACKED, true)}});

    UIA_PixelSurface* first = m.map.AcquirePicture(10, 0);
    ASSERT_NE(first, nullptr);
    // With the resource gone, only a shared picture can answer.
    resources.Remove("PICTURE", 10);
    EXPECT_EQ(m.map.AcquirePicture(10, 0), first);
    EXPECT_EQ(m.map.FindEntry(10)->GetUseCount(), 2u);
    // Release answers whether the picture is without uses: going from 2 to 1 gives false, from 1
    // to 0 true.
    EXPECT_FALSE(m.map.Release(10));
    EXPECT_TRUE(m.map.Release(10));
    EXPECT_EQ(m.map.FindEntry(10)->GetObject(), nullptr) << "the last release frees the picture";
    EXPECT_TRUE(m.map.Release(10)) << "a use count never goes below 0";

    // Freed: the next acquire must decode, and fails while the data is gone.
    EXPECT_EQ(m.map.AcquirePicture(10, 0), nullptr);
    EXPECT_EQ(m.map.FindEntry(10)->GetUseCount(), 0u) << "a null answer takes no use";
    // The same picture is filed again. The map was not loaded anew, so the three frames seen below
    // come from the descriptor it kept.
    resources.AddPicture(10, *kelttest::Coded(8, 12));
    UIA_PixelSurface* again = m.map.AcquirePicture(10, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFrameCount(), 3u);
    // Three stacked frames share the 12 rows, which makes 4 rows each.
    EXPECT_EQ(again->GetFrameHeight(), 4);
    EXPECT_TRUE(again->HasAlpha());
    EXPECT_EQ(again->Pixel(7, 11), CodedPixel(7, 11));
    m.map.Release(10);
    EXPECT_TRUE(m.map.Release(999)) << "an id without entry";
}

// A picture the map has no record of: one frame, no borders, transparent
// exactly when a pixel is not opaque; what the first decode found stays.
TEST(PictureMap, PictureWithoutEntryTakesItsTransparencyFromItsPixels)
{
    TestResources resources;
    auto translucent = kelttest::Solid(4, 4, 0xFF102030);
    // Pixel 5 of a picture 4 wide is (1, 1). One pixel with an alpha below 0xFF is enough to make
    // the whole picture transparent.
    translucent->GetPixels()[5] = 0x80102030;
    resources.AddPicture(20, *kelttest::Solid(4, 4, 0xFF102030));
    resources.AddPicture(21, *translucent);
    // The map is loaded empty, so the entries looked up below came into being with the acquire.
    LoadedMap m(resources, {});
    for (auto [id, transparent] : {std::pair{20u, false}, std::pair{21u, true}})
    {
        UIA_PixelSurface* p = m.map.AcquirePicture(id, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->HasAlpha(), transparent) << id;
        EXPECT_EQ(p->GetFrameWidth(), 4);
        EXPECT_EQ(p->GetFrameHeight(), 4);
        EXPECT_EQ(p->GetSliceFlags(), 0u);
        PictureEntry_Kelt* entry = m.map.FindPictureEntry(id);
        // The descriptor found while decoding is stored in the entry, which from then on counts as
        // having one.
        EXPECT_FALSE(entry->IsDescriptorMissing());
        EXPECT_EQ(entry->GetDescriptor().HasAlpha(), transparent);
        m.map.Release(id);
    }
}

// A record's transparency flag wins over the pixels.
TEST(PictureMap, RecordedTransparencyIsNotDetected)
{
    TestResources resources;
    // Every pixel has the alpha 0x40, so detection would call this picture transparent; the record
    // says it is not.
    auto translucent = kelttest::Solid(2, 2, 0x40FFFFFF);
    resources.AddPicture(22, *translucent);
    LoadedMap m(resources, {{22, Descriptor(1, PictureDescriptor::LAYOUT_STACKED, false)}});
    UIA_PixelSurface* p = m.map.AcquirePicture(22, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->HasAlpha());
    m.map.Release(22);
}

TEST(PictureMap, MissingOrUndecodablePicturesGiveNull)
{
    TestResources resources;
    // A colour-mapped TGA (type 1): refused by the decoder.
    std::vector<uint8_t> mapped(18 + 4, 0);
    mapped[2] = 1;
    // In a TGA header bytes 12 and 14 are the low bytes of width and height, and byte 16 is the
    // depth. Apart from its type this is a plausible picture of 1 by 1 at 8 bits.
    mapped[12] = 1;
    mapped[14] = 1;
    mapped[16] = 8;
    resources.Add("PICTURE", 31, mapped);
    // A header that promises more pixels than follow.
    std::vector<uint8_t> cut{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 32, 0x08, 1, 2, 3, 4};
    // The header announces 100 by 100 pixels of 32 bits, which is 40000 bytes, and 4 follow.
    resources.Add("PICTURE", 32, cut);
    LoadedMap m(resources, {});
    // Nothing was filed under 30, so it stands for the missing resource next to the two broken
    // ones.
    for (uint32_t id : {30u, 31u, 32u})
    {
        EXPECT_EQ(m.map.AcquirePicture(id, 0), nullptr) << id;
        // An entry exists even for a picture that could not be had, but it counts no use, so there
        // is nothing to release.
        EXPECT_EQ(m.map.FindEntry(id)->GetUseCount(), 0u) << id;
    }
}

// Frame n of a picture of 4 stacked frames, 80 high: frames of 20 rows,
// and a frame past the last draws the last.
TEST(PictureMap, StackedFramesAreTwentyRowsAndLaterFramesDrawTheLast)
{
    TestResources resources;
    resources.AddPicture(40, *kelttest::Coded(6, 80));
    LoadedMap m(resources, {{40, Descriptor(4, PictureDescriptor::LAYOUT_STACKED, false)}});
    UIA_PixelSurface* p = m.map.AcquirePicture(40, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFrameHeight(), 20);
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_PICTURE);
    ASSERT_TRUE(panel.SetPicture(40, &m.map, 0));
    GP_Rect fitted{3, 4, 100, 100};
    // Fitting keeps the top left corner and sets the size to one frame: 3 + 6 = 9 and 4 + 20 = 24.
    // The picture's full height of 80 plays no part.
    panel.FitToPicture(fitted);
    EXPECT_EQ(fitted, (GP_Rect{3, 4, 9, 24}));
    // Frame 3 is the last of the four and 7 lies past it; both must show rows 60 to 79.
    for (uint32_t frame : {1u, 3u, 7u})
    {
        UIA_PixelSurface target;
        kelttest::Fill(target, 10, 30, 0xFF000000);
        panel.Draw(target, fitted, frame, fitted);
        const int32_t shown = static_cast<int32_t>(std::min(frame, 3u));
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 6; ++x)
                ASSERT_EQ(target.Pixel(3 + x, 4 + y), CodedPixel(x, shown * 20 + y)) << frame;
        // The target has 6 more rows below the frame. They must keep the fill colour, or rows of a
        // neighbouring frame have leaked in.
        EXPECT_EQ(kelttest::CountOther(target, GP_Rect{0, 24, 10, 30}, 0xFF000000), 0) << "nothing below";
    }
    panel.ReleasePicture(&m.map);
}

// A frame count of 0 (as a record may hold) is one frame.
TEST(PictureMap, FrameCountZeroIsOneFrame)
{
    TestResources resources;
    resources.AddPicture(41, *kelttest::Coded(6, 9));
    // The two layouts divide different sides, the width for side by side and the height for
    // stacked, so the count of 0 is tried on both.
    LoadedMap m(resources, {{41, Descriptor(0, PictureDescriptor::LAYOUT_SIDE_BY_SIDE, false)},
                            {42, Descriptor(0, PictureDescriptor::LAYOUT_STACKED, false)}});
    // Filed after the map was loaded, which is early enough: a picture's data is looked up when it
    // is acquired.
    resources.AddPicture(42, *kelttest::Coded(6, 9));
    for (uint32_t id : {41u, 42u})
    {
        PanelItem_Kelt panel;
        panel.SetKind(PanelItem_Kelt::KIND_PICTURE);
        ASSERT_TRUE(panel.SetPicture(id, &m.map, 0));
        GP_Rect fitted{0, 0, 1, 1};
        panel.FitToPicture(fitted);
        // The full 6 by 9 picture is one frame, so 0 was taken as 1 in either direction.
        EXPECT_EQ(fitted, (GP_Rect{0, 0, 6, 9})) << id;
        UIA_PixelSurface target;
        kelttest::Fill(target, 8, 10, 0xFF000000);
        // Frame 5 does not exist either, so the single frame is drawn.
        panel.Draw(target, fitted, 5, fitted);
        EXPECT_EQ(target.Pixel(5, 8), CodedPixel(5, 8)) << id;
        panel.ReleasePicture(&m.map);
    }
}

// A picture 20 wide with fixed columns 5 and 5 drawn 47 wide: its left 5
// columns, its middle 10 four times (the last cut to 7), its right 5.
TEST(PictureMap, BorderedPictureFillsAWiderRectanglePixelExactly)
{
    TestResources resources;
    resources.AddPicture(50, *kelttest::Coded(20, 6));
    PictureDescriptor d;
    d.SetHorizontalSlicing(true);
    d.SetSliceLeft(5);
    d.SetSliceRight(5);
    LoadedMap m(resources, {{50, d}});
    PanelItem_Kelt panel;
    panel.SetKind(PanelItem_Kelt::KIND_BORDERED);
    ASSERT_TRUE(panel.SetPicture(50, &m.map, 0));
    GP_Rect rect{2, 1, 200, 300};
    panel.FitToPicture(rect);
    // The right edge stays at 200, as the width may stretch. The bottom becomes 1 + 6 = 7, because
    // without vertical slicing the height is the picture's own.
    EXPECT_EQ(rect, (GP_Rect{2, 1, 200, 7})) << "it stretches in width only";
    // Of the 47 columns the borders take 5 + 5. The remaining 37 are filled with the middle as 10
    // + 10 + 10 + 7.
    rect.right = 2 + 47;

    UIA_PixelSurface target;
    kelttest::Fill(target, 60, 10, 0xFF000000);
    panel.Draw(target, rect, 0, rect);
    // Gives the source column for a column of the drawn picture. Column 41, the last of the
    // middle, comes from 5 + 36 % 10 = 11; column 42 begins the right border at 15, and 46 ends it
    // at 19.
    auto sourceColumn = [](int32_t x) {
        if (x < 5)
            return x;
        if (x >= 42)
            return 15 + (x - 42);
        return 5 + (x - 5) % 10;
    };
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 47; ++x)
            ASSERT_EQ(target.Pixel(2 + x, 1 + y), CodedPixel(sourceColumn(x), y)) << x << "," << y;
    // The drawn rectangle ends at column 49, and a middle tile that was not cut would show up from
    // there on or in the right border.
    EXPECT_EQ(kelttest::CountOther(target, GP_Rect{49, 0, 60, 10}, 0xFF000000), 0);
    panel.ReleasePicture(&m.map);
}

// The PM record: 8 bytes, then 37 per entry; what is written reads back.
TEST(PictureMap, RecordRoundTrip)
{
    PictureMap_Kelt written;
    PictureDescriptor a = Descriptor(4, PictureDescriptor::LAYOUT_SIDE_BY_SIDE, true);
    a.SetVerticalSlicing(true);
    a.SetSliceTop(3);
    // A negative border shows that the field is written and read as a signed number.
    a.SetSliceBottom(-2);
    // Id 7 is set before id 3, so the order in the record cannot simply be the order of the calls.
    written.SetDescriptor(7, a);
    written.SetDescriptor(3, Descriptor(1, PictureDescriptor::LAYOUT_STACKED, false));
    std::vector<uint8_t> bytes = kelttest::Record([&](GP_DataStream& s) { return written.Write(s); });
    ASSERT_EQ(bytes.size(), 8u + 2 * 37u);
    // The entries start after the 8 byte head, so byte 8 is the lowest byte of the first entry's
    // id.
    EXPECT_EQ(bytes[8], 3) << "entries go in ascending id order";

    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    PictureMap_Kelt read;
    ASSERT_TRUE(read.Read(in));
    const PictureDescriptor& r = read.FindPictureEntry(7)->GetDescriptor();
    EXPECT_TRUE(r.HasAlpha());
    EXPECT_EQ(r.GetFrameLayout(), PictureDescriptor::LAYOUT_SIDE_BY_SIDE);
    EXPECT_EQ(r.GetFrameCount(), 4u);
    // Equality, not a bit test: the horizontal flag must not appear on the way.
    EXPECT_EQ(r.GetSliceFlags(), PictureDescriptor::SLICE_VERTICAL);
    EXPECT_EQ(r.GetSliceTop(), 3);
    EXPECT_EQ(r.GetSliceBottom(), -2);
    EXPECT_FALSE(read.FindPictureEntry(3)->IsDescriptorMissing());
}
