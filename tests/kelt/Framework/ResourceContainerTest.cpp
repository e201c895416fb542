/*
 * Checks how a resource container builds its picture map and font map from PM and FM records, adds
 * further records, opens other resources as streams and gives everything back. Init is all or
 * nothing: with one map missing or cut short, the container stays uninitialised. The font map
 * refers to the picture map of the same container, since a font's glyphs are a picture acquired
 * there. That link decides the order of release, fonts before pictures.
 */
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

using kelttest::TestResources;

namespace
{
// A record of a map of the version with no entries.
std::vector<uint8_t> EmptyMapRecord(uint32_t version)
{
    // The version, then (version 3) a count of 0.
    std::vector<uint8_t> bytes(version >= 3 ? 8 : 4, 0);
    // The number is stored lowest byte first, so a small version needs just the first byte; the
    // rest is already 0.
    bytes[0] = static_cast<uint8_t>(version);
    return bytes;
}

PictureDescriptor Frames(uint32_t count)
{
    PictureDescriptor d;
    d.SetFrameCount(count);
    return d;
}

struct InitCase
{
    const char* name;
    // If false, no record is filed and pmVersion is not used; haveFm and fmVersion work the same
    // way.
    bool havePm;
    uint32_t pmVersion;
    bool haveFm;
    uint32_t fmVersion;
    bool initialised;
};

class ContainerInit : public testing::TestWithParam<InitCase>
{
};
} // namespace

// Old map versions read as empty maps; missing maps fail Init and leave
// nothing built.
TEST_P(ContainerInit, LoadsWhatItCanAndKeepsNothingOnFailure)
{
    const InitCase& c = GetParam();
    TestResources resources;
    if (c.havePm)
        resources.Add("PM", 2001, EmptyMapRecord(c.pmVersion));
    if (c.haveFm)
        resources.Add("FM", 2002, EmptyMapRecord(c.fmVersion));
    ResourceContainer_Kelt container;
    EXPECT_EQ(container.Init(2001, 2002), c.initialised);
    EXPECT_EQ(container.IsInitialised(), c.initialised);
    if (c.initialised)
    {
        ASSERT_NE(container.GetPictureMap(), nullptr);
        ASSERT_NE(container.GetFontMap(), nullptr);
        EXPECT_EQ(container.GetPictureMap()->GetEntryCount(), 0u);
        EXPECT_EQ(container.GetFontMap()->GetEntryCount(), 0u);
        // The fonts must take their glyph pictures from the very map the container hands out, not
        // from one of their own.
        EXPECT_EQ(container.GetFontMap()->GetPictureMap(), container.GetPictureMap());
    }
    else
    {
        EXPECT_EQ(container.GetPictureMap(), nullptr);
        EXPECT_EQ(container.GetFontMap(), nullptr);
    }
    // Also called after a failed Init, where there is nothing to give back.
    container.Release();
    EXPECT_FALSE(container.IsInitialised());
}

// In MissingFontMap the picture map is there to be loaded, so this is the case where a half-built
// container must drop what it already has.
INSTANTIATE_TEST_SUITE_P(
    Maps, ContainerInit,
    testing::Values(InitCase{"Current", true, 3, true, 3, true}, InitCase{"OldPictureMap", true, 2, true, 3, true},
                    InitCase{"OldFontMap", true, 3, true, 1, true},
                    InitCase{"MissingPictureMap", false, 3, true, 3, false},
                    InitCase{"MissingFontMap", true, 3, false, 3, false}),
    [](const testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(ResourceContainer, RecordsCutShortFailInit)
{
    TestResources resources;
    // Version 3, two entries, then only half of the first one.
    resources.Add("PM", 2001, {3, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0});
    resources.Add("FM", 2002, EmptyMapRecord(3));
    ResourceContainer_Kelt container;
    EXPECT_FALSE(container.Init(2001, 2002));
    EXPECT_EQ(container.GetPictureMap(), nullptr);
    // A count far beyond the data ends at the data's end.
    resources.Add("PM", 2001, {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    // The count reads as 0x7FFFFFFF with no entry behind it. The first Init failed, so this call
    // really loads again and does not just answer true.
    EXPECT_FALSE(container.Init(2001, 2002));
}

TEST(ResourceContainer, AddResourcesMergesAndReplacesRecords)
{
    TestResources resources;
    resources.AddPictureMap(2001, {{10, Frames(2)}, {11, Frames(3)}});
    // Id 11 is in both records, with 3 frames in the first and 5 here. The later record wins, and
    // the merged map has 3 entries, not 4.
    resources.AddPictureMap(2003, {{11, Frames(5)}, {12, Frames(6)}});
    resources.AddFontMap(2002, {});
    resources.AddFontMap(2004, {21});
    ResourceContainer_Kelt container;
    EXPECT_FALSE(container.AddResources(2003, 0)) << "not initialised";
    ASSERT_TRUE(container.Init(2001, 2002));
    // An id of 0 means no map of that kind, so two zeros leave nothing to add and the answer is
    // false.
    EXPECT_FALSE(container.AddResources(0, 0));
    EXPECT_TRUE(container.AddResources(2003, 2004));
    PictureMap_Kelt& pictures = *container.GetPictureMap();
    EXPECT_EQ(pictures.GetEntryCount(), 3u);
    EXPECT_EQ(pictures.FindPictureEntry(10)->GetDescriptor().GetFrameCount(), 2u);
    EXPECT_EQ(pictures.FindPictureEntry(11)->GetDescriptor().GetFrameCount(), 5u);
    EXPECT_EQ(pictures.FindPictureEntry(12)->GetDescriptor().GetFrameCount(), 6u);
    EXPECT_NE(container.GetFontMap()->FindEntry(21), nullptr);
    // One missing map is enough for false, whichever of the two it is.
    EXPECT_FALSE(container.AddResources(2999, 0)) << "a missing map";
    EXPECT_FALSE(container.AddResources(0, 2999));
    // Init again is a no-op that answers true.
    EXPECT_TRUE(container.Init(9999, 9999));
}

TEST(ResourceContainer, LoadResourceOpensLittleEndianStreams)
{
    TestResources resources;
    // Lowest byte first: read as one number these bytes are 0x12345678.
    resources.Add("FRM", 2100, {0x78, 0x56, 0x34, 0x12});
    ResourceContainer_Kelt container;
    std::unique_ptr<GP_ResourceDataStream> stream = container.LoadResource(2100, "FRM");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->ReadUInt32(), 0x12345678u);
    EXPECT_EQ(container.LoadResource(2101, "FRM"), nullptr);
    // The low 16 bits of this id are 2100, which does exist. An id cut to 16 bits would wrongly
    // find that resource.
    EXPECT_EQ(container.LoadResource(0x10000 + 2100, "FRM"), nullptr) << "ids past 16 bits are not filed";
}

// The container gives fonts back before the pictures they hold uses of.
TEST(ResourceContainer, ReleaseFreesFontsBeforeTheirPictures)
{
    TestResources resources;
    resources.AddPicture(30, *kelttest::UniformStrip(3, 8, 0xFF00FF00));
    // Picture 30 gets no record; its entry comes into being when the font acquires it.
    resources.AddPictureMap(2001, {});
    resources.AddFontMap(2002, {40});
    Font_Kelt fnt;
    fnt.SetGlyphPicture(30);
    resources.AddFont(40, fnt);
    ResourceContainer_Kelt container;
    ASSERT_TRUE(container.Init(2001, 2002));
    // The test does not release this font, so it still holds its use of picture 30 when the
    // container is taken down.
    Font_Kelt* font = container.GetFontMap()->AcquireFont(40, 0);
    ASSERT_NE(font, nullptr);
    // The one use belongs to the font, which acquired its glyph picture from the container's map.
    EXPECT_EQ(container.GetPictureMap()->FindEntry(30)->GetUseCount(), 1u);
    container.Release(); // the font's picture use goes back to a live map
    EXPECT_EQ(container.GetFontMap(), nullptr);
}
