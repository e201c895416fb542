#include "kelt/src/Fonts/TrueTypeGlyphSource_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Fonts/TrueTypeDataMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeFaceMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeFace_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "tests/kelt/KeltFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// DejaVu Sans is linked into the test program as TrueType font data 7.
constexpr uint32_t DEJAVU = 7;
constexpr uint32_t OLD = 0xFF102030;

// What a pixel becomes under text colour t at coverage a.
uint32_t Blended(uint32_t t, uint32_t old, uint32_t a)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (((t >> shift) & 0xFF) * a + ((old >> shift) & 0xFF) * (256 - a)) / 256 << shift;
    return out;
}

class TrueTypeFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pictures.Load(0));
        ASSERT_TRUE(fonts.Load(0));
    }

    std::unique_ptr<Font_Kelt> MakeFont(uint32_t fontId, uint32_t pixelSize)
    {
        auto f = std::make_unique<Font_Kelt>();
        f->SetKind(Font_Kelt::KIND_TRUETYPE);
        f->SetTrueType(fontId, pixelSize, 0);
        return f;
    }

    TrueTypeFace_Kelt* FaceOf(const Font_Kelt& f)
    {
        auto* source = dynamic_cast<TrueTypeGlyphSource_Kelt*>(f.GetGlyphSource());
        return source != nullptr ? source->GetFace() : nullptr;
    }

    uint32_t FaceUses(uint32_t fontId, uint32_t size)
    {
        const ResourceMapEntry_Kelt* e =
            fonts.GetTrueTypeFaceMap()->FindEntry(TrueTypeFaceMap_Kelt::MakeKey(fontId, size));
        return e != nullptr ? e->GetUseCount() : 0;
    }

    uint32_t DataUses(uint32_t fontId)
    {
        const ResourceMapEntry_Kelt* e = fonts.GetTrueTypeDataMap()->FindEntry(fontId);
        return e != nullptr ? e->GetUseCount() : 0;
    }

    kelttest::TestResources resources;
    PictureMap_Kelt pictures;
    FontMap_Kelt fonts{&pictures};
};
} // namespace

TEST_F(TrueTypeFixture, FontsOfOneIdAndSizeShareFaceAndCacheAndOtherSizesShareTheData)
{
    auto a = MakeFont(DEJAVU, 12);
    auto b = MakeFont(DEJAVU, 12);
    auto c = MakeFont(DEJAVU, 16);
    ASSERT_TRUE(a->Attach(&pictures, &fonts));
    ASSERT_TRUE(b->Attach(&pictures, &fonts));
    ASSERT_TRUE(c->Attach(&pictures, &fonts));
    ASSERT_NE(FaceOf(*a), nullptr);
    EXPECT_EQ(FaceOf(*a), FaceOf(*b));
    EXPECT_NE(FaceOf(*a), FaceOf(*c));
    EXPECT_EQ(FaceUses(DEJAVU, 12), 2u);
    EXPECT_EQ(FaceUses(DEJAVU, 16), 1u);
    EXPECT_EQ(DataUses(DEJAVU), 2u) << "one use of the font data per face";
    EXPECT_GE(a->GetLineHeight(), 12);
    EXPECT_GT(c->GetLineHeight(), a->GetLineHeight());

    // One rendering per character and face, whichever font asks.
    const uint32_t before = FaceOf(*a)->GetRenderRequests();
    EXPECT_GT(a->GetTextWidth("Ab", -1), 0);
    EXPECT_EQ(b->GetTextWidth("Ab", -1), a->GetTextWidth("Ab", -1));
    EXPECT_EQ(FaceOf(*a)->GetRenderRequests(), before + 2);

    a.reset();
    b.reset();
    EXPECT_EQ(FaceUses(DEJAVU, 12), 0u);
    EXPECT_EQ(DataUses(DEJAVU), 1u);
    c.reset();
    EXPECT_EQ(DataUses(DEJAVU), 0u);
    EXPECT_EQ(fonts.GetTrueTypeDataMap()->FindEntry(DEJAVU)->GetObject(), nullptr) << "the data is freed";
}

// The blend: per channel (text * a + old * (256 - a)) / 256, top byte 0,
// coverage 0 untouched.
TEST(TrueTypeBlend, BlendsEachChannelByCoverageAndClearsTheTopByte)
{
    const uint8_t coverage[] = {0, 1, 128, 255};
    const TrueTypeGlyph_Kelt glyph(0, 0, 0, 4, 1, 4, coverage);
    for (uint32_t text : {0xFFFFFFFFu, 0x00C08040u, 0xFF000000u})
    {
        UIA_PixelSurface target;
        kelttest::Fill(target, 6, 1, OLD);
        TrueTypeGlyphSource_Kelt::BlendGlyph(target, glyph, 1, 0, text);
        EXPECT_EQ(target.Pixel(0, 0), OLD);
        EXPECT_EQ(target.Pixel(1, 0), OLD) << "coverage 0 leaves the pixel alone";
        for (int32_t i = 1; i < 4; ++i)
            EXPECT_EQ(target.Pixel(1 + i, 0), Blended(text, OLD, coverage[i])) << std::hex << text << " " << i;
        EXPECT_EQ(target.Pixel(5, 0), OLD);
    }
}

// Full coverage of a real glyph gives (255 * text + old) / 256, not the
// text colour itself.
TEST_F(TrueTypeFixture, FullCoverageIsNotQuiteTheTextColour)
{
    auto font = MakeFont(DEJAVU, 40);
    font->SetTextColour(0xFFF0E0D0);
    ASSERT_TRUE(font->Attach(&pictures, &fonts));
    UIA_PixelSurface target;
    kelttest::Fill(target, 60, 60, OLD);
    font->DrawText(target, 2, 2, 56, 56, "\xA0I\xA0"); // a stem between no-break spaces
    const GP_Rect ink = kelttest::InkBox(target, OLD);
    ASSERT_FALSE(ink.IsEmpty());
    int32_t full = 0;
    for (int32_t y = ink.top; y < ink.bottom; ++y)
        for (int32_t x = ink.left; x < ink.right; ++x)
        {
            const uint32_t p = target.Pixel(x, y);
            if (p == OLD)
                continue;
            EXPECT_EQ(p >> 24, 0u) << "top byte of a blended pixel";
            full += p == Blended(0xF0E0D0, OLD, 255) ? 1 : 0;
        }
    EXPECT_GT(full, 40) << "the stem's inside is fully covered";
    EXPECT_EQ(kelttest::CountIn(target, ink, 0xFFF0E0D0), 0);
}

// Nothing lands outside the clip rectangle, nor outside the surface when
// clipping is off and the origin moves.
TEST(TrueTypeBlend, StaysInsideTheClipAndTheSurface)
{
    std::vector<uint8_t> coverage(10 * 10, 255);
    const TrueTypeGlyph_Kelt glyph(0, 0, 0, 10, 10, 10, coverage.data());
    UIA_PixelSurface target;
    kelttest::Fill(target, 8, 8, OLD);
    target.SetClipRect(GP_Rect{2, 3, 5, 6});
    TrueTypeGlyphSource_Kelt::BlendGlyph(target, glyph, -1, -1, 0x00FFFFFF);
    EXPECT_EQ(kelttest::InkBox(target, OLD), (GP_Rect{2, 3, 5, 6}));

    kelttest::Fill(target, 8, 8, OLD);
    target.SetOrigin(GP_Point{3, -2});
    TrueTypeGlyphSource_Kelt::BlendGlyph(target, glyph, -6, 5, 0x00FFFFFF);
    // Drawing x -6..4 and y 5..15 are surface x 0..7 and y 3..8.
    EXPECT_EQ(kelttest::InkBox(target, OLD), (GP_Rect{0, 3, 7, 8}));
    target.SetClipRect(GP_Rect{});
    kelttest::Fill(target, 8, 8, OLD);
    target.SetClipRect(GP_Rect{});
    TrueTypeGlyphSource_Kelt::BlendGlyph(target, glyph, 0, 0, 0x00FFFFFF);
    EXPECT_EQ(kelttest::InkBox(target, OLD), GP_Rect{}) << "an empty clip draws nothing";
}

// A bitmap that flows upward (negative pitch) has its top row last in
// memory; the glyph keeps its rows top first.
TEST(TrueTypeGlyph, UpwardBitmapIsCopiedRowByRow)
{
    // Three rows of two pixels, four bytes apart; memory holds the bottom row first.
    const uint8_t memory[] = {30, 31, 0, 0, 20, 21, 0, 0, 10, 11, 0, 0};
    const TrueTypeGlyph_Kelt glyph(0, 0, 0, 2, 3, -4, memory);
    EXPECT_EQ(glyph.pitch, 4);
    ASSERT_NE(glyph.coverage, nullptr);
    const uint8_t topFirst[] = {10, 11, 0, 0, 20, 21, 0, 0, 30, 31, 0, 0};
    EXPECT_TRUE(std::equal(topFirst, topFirst + 12, glyph.coverage.get()));
    const TrueTypeGlyph_Kelt empty(64, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(empty.coverage, nullptr);
}

// A character the face lacks stands as '?' and is asked for again at each
// use; '?' itself is rendered once.
TEST_F(TrueTypeFixture, MissingCharacterIsAQuestionMarkAskedForEachTime)
{
    auto font = MakeFont(DEJAVU, 12);
    ASSERT_TRUE(font->Attach(&pictures, &fonts));
    auto* source = static_cast<TrueTypeGlyphSource_Kelt*>(font->GetGlyphSource());
    TrueTypeFace_Kelt* face = source->GetFace();
    const int32_t question = source->GetCharWidth('?');
    EXPECT_GT(question, 0);
    const uint32_t before = face->GetRenderRequests();
    constexpr uint16_t UNASSIGNED = 0x0378; // no character has this code point
    EXPECT_EQ(source->GetCharWidth(UNASSIGNED), question);
    EXPECT_EQ(source->GetCharWidth(UNASSIGNED), question);
    EXPECT_EQ(face->GetRenderRequests(), before + 2);
    EXPECT_EQ(face->GetGlyph(UNASSIGNED), face->GetGlyph('?'));
    // It draws as '?' too.
    UIA_PixelSurface a;
    UIA_PixelSurface b;
    kelttest::Fill(a, 20, 20, OLD);
    kelttest::Fill(b, 20, 20, OLD);
    source->DrawChar(UNASSIGNED, a, 2, 2, 0);
    source->DrawChar('?', b, 2, 2, 0);
    EXPECT_TRUE(std::equal(a.GetPixels(), a.GetPixels() + 400, b.GetPixels()));
    EXPECT_FALSE(kelttest::InkBox(a, OLD).IsEmpty());
}

struct NoFaceCase
{
    const char* name;
    uint32_t fontId;
    uint32_t pixelSize;
    bool faceMade; // the face map makes a face, which the glyph source refuses
};

class TrueTypeNoFace : public TrueTypeFixture, public testing::WithParamInterface<NoFaceCase>
{
};

// No face: missing font data, a size below 1, or a font id or size that
// would alias another face's key. Every use taken is given back.
TEST_P(TrueTypeNoFace, FontSetUpFailsAndGivesItsUsesBack)
{
    const NoFaceCase& c = GetParam();
    auto font = MakeFont(c.fontId, c.pixelSize);
    EXPECT_FALSE(font->Attach(&pictures, &fonts));
    EXPECT_EQ(font->GetGlyphSource(), nullptr);
    EXPECT_EQ(font->GetTextWidth("abc", -1), 0);
    for (const auto& key : {TrueTypeFaceMap_Kelt::MakeKey(c.fontId, c.pixelSize),
                            TrueTypeFaceMap_Kelt::MakeKey(DEJAVU, 0), TrueTypeFaceMap_Kelt::MakeKey(DEJAVU, 12)})
    {
        const ResourceMapEntry_Kelt* e = fonts.GetTrueTypeFaceMap()->FindEntry(key);
        EXPECT_TRUE(e == nullptr || (e->GetUseCount() == 0 && e->GetObject() == nullptr)) << std::hex << key;
    }
    for (uint32_t id : {c.fontId & 0xFFFFFF, DEJAVU})
        EXPECT_EQ(DataUses(id), 0u) << id;
    TrueTypeFace_Kelt* face = fonts.AcquireTrueTypeFace(c.fontId, c.pixelSize);
    EXPECT_EQ(face != nullptr, c.faceMade);
    if (face != nullptr)
        fonts.ReleaseTrueTypeFace(c.fontId, c.pixelSize);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, TrueTypeNoFace,
    testing::Values(NoFaceCase{"MissingFontData", 99, 12, false}, NoFaceCase{"SizeZero", DEJAVU, 0, true},
                    NoFaceCase{"SizeAbove255", DEJAVU, 256, false},
                    NoFaceCase{"IdPast24Bits", (1u << 24) | DEJAVU, 12, false}),
    [](const testing::TestParamInfo<NoFaceCase>& info) { return std::string(info.param.name); });

TEST(TrueTypeLibrary, HeldWhileAnyDataMapLives)
{
    const uint32_t before = TrueTypeDataMap_Kelt::GetLibraryUsers();
    {
        TrueTypeDataMap_Kelt a;
        TrueTypeDataMap_Kelt b;
        EXPECT_NE(a.GetLibrary(), nullptr);
        EXPECT_EQ(a.GetLibrary(), b.GetLibrary());
        EXPECT_EQ(TrueTypeDataMap_Kelt::GetLibraryUsers(), before + 2);
    }
    EXPECT_EQ(TrueTypeDataMap_Kelt::GetLibraryUsers(), before);
}

// Faces made before their map is loaded are dropped by the load like any
// other object: each gives its use of the font data back.
TEST(TrueTypeFaceMap, LoadDropsFacesAcquiredBeforeIt)
{
    kelttest::TestResources resources;
    TrueTypeDataMap_Kelt data;
    ASSERT_TRUE(data.Load(0));
    TrueTypeFaceMap_Kelt faces(&data);
    const uint32_t key = TrueTypeFaceMap_Kelt::MakeKey(DEJAVU, 12);
    ASSERT_NE(faces.Acquire(key, 0), nullptr);
    ASSERT_EQ(data.FindEntry(DEJAVU)->GetUseCount(), 1u);
    ASSERT_TRUE(faces.Load(0));
    EXPECT_EQ(data.FindEntry(DEJAVU)->GetUseCount(), 0u);
    EXPECT_EQ(data.FindEntry(DEJAVU)->GetObject(), nullptr);
    EXPECT_EQ(faces.FindEntry(key), nullptr);
}
