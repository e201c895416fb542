/*
 * Tests the resource compiler from parsing to the records that the library loads. Some tests call
 * the parser and item functions directly; others compile text, file the outputs as module
 * resources through Registered and open them with the library's own maps, which proves that both
 * sides share a format. A table of faulty sources covers the error reports. For the loading tests
 * order matters: compile first, then register, then acquire, and the compiler has to outlive the
 * registration, because the registered entries point into its outputs.
 */
#include "tools/rc/ResourceCompiler.h"

#include "tools/rc/ItemSpecs.h"
#include "tools/rc/PictureCompiler.h"

#include "kelt/src/Detail/TextPanelItem_Kelt.h"
#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "platform/resources/PF_Resources.h"
#include "uia/src/UIA_AppEntry.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The test program's module entry: the library reads resources through it.
class RcTestEntry : public UIA_AppEntry
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};
// A namespace-scope object, so the entry exists before the tests run.
RcTestEntry testEntry;

// Gives null when no output has this type and id. The result points into the compiler's outputs
// and is valid only as long as they are.
const rc::Output* Find(const rc::ResourceCompiler& compiler, const std::string& type, uint32_t id)
{
    for (const rc::Output& o : compiler.GetOutputs())
        if (o.type == type && o.id == id)
            return &o;
    return nullptr;
}

// Compiles one source; the faults are part of the failure message.
bool Compile(rc::ResourceCompiler& compiler, const std::string& text, const std::string& name = "test.qres")
{
    // For sources expected to compile. Each message becomes a non-fatal failure, so all of them
    // are shown at once, and a message fails the test even when Compile returned true. Tests that
    // expect faults call the compiler directly instead.
    compiler.AddSourceText(text, name);
    const bool ok = compiler.Compile();
    for (const std::string& m : compiler.GetDiagnostics().Messages())
        ADD_FAILURE() << m;
    return ok;
}

std::string Messages(const rc::ResourceCompiler& compiler)
{
    std::string all;
    for (const std::string& m : compiler.GetDiagnostics().Messages())
        all += m + "\n";
    return all;
}

// The compiler's outputs, filed as resources of the test program while the
// object lives.
class Registered
{
public:
    // The entries borrow the type name and the bytes from the compiler's outputs without copying
    // them. The compiler must therefore outlive this object and must not be run again meanwhile.
    explicit Registered(const rc::ResourceCompiler& compiler)
    {
        UIA_SetModuleHandle(platform::CurrentModule());
        // Fill the table completely before handing it over: a later push_back could move the
        // elements and leave the registrar with a stale pointer. The cast to 16 bits loses
        // nothing, since the compiler refuses ids outside 1 to 65535.
        for (const rc::Output& o : compiler.GetOutputs())
            table.push_back(platform::ResourceEntry{o.type.c_str(), static_cast<uint16_t>(o.id), o.bytes.data(),
                                                    o.bytes.size()});
        registrar = std::make_unique<platform::ResourceRegistrar>(platform::CurrentModule(), table.data(),
                                                                  table.size());
    }

private:
    std::vector<platform::ResourceEntry> table;
    // Declared after the table and so destroyed before it, which ends the registration while the
    // entries still exist.
    std::unique_ptr<platform::ResourceRegistrar> registrar;
};

// Shared by two tests. The range 1-5 includes both ends, so FM 7 lists all five fonts. The
// pictures come in PM 8 because the fonts draw their glyphs from them.
const char* FONTS = R"(# two strips and the fonts over them
PICTURE 901 strip=sans em=11 colour=0xFFE0E0E0
PICTURE 903 strip=mono em=10
FNT 1 glyphs=901 selection=0xFF604F2F caret-colour=0xFFFFD281
FNT 2 glyphs=903 selected=901
FNT 3 glyphs=903
FNT 4 glyphs=901
FNT 5 glyphs=903 kind=0
FM 7 fonts=1-5
PM 8 pictures=901,903
)";
} // namespace

TEST(ResourceCompiler, RecordsHaveTheirSizes)
{
    rc::ResourceCompiler compiler;
    ASSERT_TRUE(Compile(compiler, FONTS));
    ASSERT_NE(Find(compiler, "PM", 8), nullptr);
    // PM 8 lists 901 and 903: 8 fixed bytes plus 37 for each picture gives 82.
    EXPECT_EQ(Find(compiler, "PM", 8)->bytes.size(), 8u + 2 * 37u);
    EXPECT_EQ(Find(compiler, "FM", 7)->bytes.size(), 48u);
    EXPECT_EQ(Find(compiler, "FNT", 1)->bytes.size(), 40u);
    const rc::Output* strip = Find(compiler, "PICTURE", 901);
    ASSERT_NE(strip, nullptr);
    // These are fixed positions in the TGA header, ahead of the pixel data.
    EXPECT_EQ(strip->bytes[2], 2) << "TGA type 2";
    EXPECT_EQ(strip->bytes[16], 32) << "32 bits per pixel";
    EXPECT_EQ(strip->bytes[17], 0x08) << "8 alpha bits, bottom-up";

    // A panel item record of a form or control is 20 bytes.
    rc::Diagnostics diagnostics;
    // A context without blocks is enough here, because a plain colour refers to no picture that
    // would have to be defined.
    rc::CompileContext context(diagnostics);
    PanelItem_Kelt panel;
    ASSERT_TRUE(rc::ParsePanelItem(rc::Value{"colour:0xFF112233", {"x.qres", 1}}, context, panel));
    std::vector<uint8_t> bytes;
    // WriteRecord supplies the stream and collects what the callback writes, so the size measured
    // is that of the library's own Write.
    ASSERT_TRUE(rc::WriteRecord([&](GP_DataStream& s) { return panel.Write(s); }, bytes));
    EXPECT_EQ(bytes.size(), 20u);
}

// What the compiler writes, the library reads back as it was meant.
TEST(ResourceCompiler, LibraryReadsWhatTheCompilerWrote)
{
    rc::ResourceCompiler compiler;
    // This adds a second PM 8 block to the one in FONTS. Blocks of one map are merged, whereas a
    // second PICTURE with the same id is a fault. The merged map thus holds 901, 903, 20 and 21,
    // and the container can load both the new pictures and the strips the fonts need.
    ASSERT_TRUE(Compile(compiler, std::string(FONTS) + R"(
PICTURE 20 size=12x20 frames=2 background=0xFF102030 vborders=2,3
    frame 1
    fill 1 2 3 4 0xFFFF0000
    line 0 0 11 0 0x80FFFFFF
PICTURE 21 size=6x4 layout=horizontal frames=3 background=0x00000000 transparent=no
PM 8 pictures=20-21
)"));
    // Declared before the container, so the resources stay registered until the container has
    // gone.
    Registered registered(compiler);
    ResourceContainer_Kelt container;
    // The ids are those of the picture map, PM 8, and the font map, FM 7.
    ASSERT_TRUE(container.Init(8, 7));
    PictureMap_Kelt& pictures = *container.GetPictureMap();
    UIA_PixelSurface* p = pictures.AcquirePicture(20, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetWidth(), 12);
    EXPECT_EQ(p->GetHeight(), 20);
    EXPECT_EQ(p->GetFrameCount(), 2u);
    EXPECT_EQ(p->GetFrameLayout(), PictureDescriptor::LAYOUT_STACKED);
    EXPECT_EQ(p->GetSliceFlags(), PictureDescriptor::SLICE_VERTICAL);
    EXPECT_EQ(p->GetSliceTop(), 2);
    EXPECT_EQ(p->GetSliceBottom(), 3);
    EXPECT_FALSE(p->HasAlpha()) << "half-transparent paint over an opaque background leaves it opaque";
    // Frame 1 starts at row 10: its fill covers x 1..3, rows 12..15.
    EXPECT_EQ(p->Pixel(1, 12), 0xFFFF0000u);
    EXPECT_EQ(p->Pixel(3, 15), 0xFFFF0000u);
    // The fill starts at x 1 and is 3 wide, so column 4 is the first one outside it and keeps the
    // background.
    EXPECT_EQ(p->Pixel(4, 15), 0xFF102030u);
    EXPECT_EQ(p->Pixel(1, 2), 0xFF102030u) << "frame 0 is untouched";
    // The half-white line over the background: alpha still opaque under it.
    EXPECT_EQ(p->Pixel(5, 10) >> 24, 0xFFu);
    // The low byte is blue. White at alpha 0x80 over a blue of 0x30 (48) gives 48 + 207 * 128 /
    // 255, about 152. Testing only for "brighter than before" keeps the check free of rounding
    // details.
    EXPECT_GT(p->Pixel(5, 10) & 0xFF, 0x30u);
    UIA_PixelSurface* q = pictures.AcquirePicture(21, 0);
    ASSERT_NE(q, nullptr);
    // The background has alpha 0, so without transparent=no one would expect a surface with alpha.
    // The key overrides what the pixels say.
    EXPECT_FALSE(q->HasAlpha()) << "transparent=no";
    // Frames lie side by side here: a width of 6 over 3 frames gives 2.
    EXPECT_EQ(q->GetFrameWidth(), 2);
    pictures.Release(20);
    pictures.Release(21);

    Font_Kelt* font = container.GetFontMap()->AcquireFont(2, 0);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->GetGlyphSource(), nullptr);
    ASSERT_NE(font->GetSelectedGlyphSource(), nullptr);
    // In a proportional strip W is wider than i, so four equal widths can only come from fixed
    // cells. It also shows that a length of -1 measures the whole text.
    EXPECT_EQ(font->GetTextWidth("iiWW", -1), 4 * font->GetTextWidth("i", -1)) << "a mono strip";
    Font_Kelt* one = container.GetFontMap()->AcquireFont(1, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetSelectionColour(), 0xFF604F2Fu);
    EXPECT_EQ(one->GetCaretColour(), 0xFFFFD281u);
    // Each acquire above is paired with a release of the same id, made before the container itself
    // is released.
    container.GetFontMap()->Release(1);
    container.GetFontMap()->Release(2);
    container.Release();
}

// A glyph strip: 256 markers, one cell per Latin-1 code, and the codes
// without a glyph of their own show '?'.
TEST(ResourceCompiler, GlyphStripsCarryTheirMarkers)
{
    rc::ResourceCompiler compiler;
    ASSERT_TRUE(Compile(compiler, "PICTURE 9 strip=sans em=13 colour=0xFF000000\n"));
    Registered registered(compiler);
    // A map without a PM record is enough to load a picture by its id.
    PictureMap_Kelt pictures;
    UIA_PixelSurface* strip = pictures.AcquirePicture(9, 0);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(rc::CountStripMarkers(*strip), 256);
    EXPECT_TRUE(strip->HasAlpha());
    BitmapGlyphSource_Kelt source;
    source.Init(strip);
    EXPECT_TRUE(source.IsMarkerMode());
    // The markers occupy the first row of the strip, so a line of text is one row lower than the
    // picture.
    EXPECT_EQ(source.GetLineHeight(), strip->GetHeight() - 1);
    EXPECT_GE(source.GetLineHeight(), 13);
    EXPECT_GT(source.GetCharWidth('W'), source.GetCharWidth('i'));
    EXPECT_GT(source.GetCharWidth(' '), 0);
    for (uint16_t code : {1, 0x7F, 0x85})
    {
        // Equal widths come first; the pixel comparison below then checks that the glyphs have the
        // same shape too.
        ASSERT_EQ(source.GetCharWidth(code), source.GetCharWidth('?')) << code;
        UIA_PixelSurface a;
        UIA_PixelSurface b;
        for (UIA_PixelSurface* s : {&a, &b})
        {
            // Both surfaces start as the same 20x20 = 400 opaque white pixels. The strip is black,
            // so its glyphs stand out, and a difference between the surfaces can only come from
            // the drawing.
            ASSERT_TRUE(s->SetSize(20, 20, true));
            std::fill_n(s->GetPixels(), 400, 0xFFFFFFFFu);
        }
        // The code and '?' are drawn at the same position, so the surfaces can be compared pixel
        // by pixel.
        source.DrawChar(code, a, 0, 0, 0);
        source.DrawChar('?', b, 0, 0, 0);
        EXPECT_TRUE(std::equal(a.GetPixels(), a.GetPixels() + 400, b.GetPixels())) << code;
    }
    pictures.Release(9);
}

struct FaultCase
{
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* source;
    const char* where; // "fault.qres:LINE"
    // A fragment of the message, which leaves the rest of the wording free.
    const char* says;
};

class CompilerFaults : public testing::TestWithParam<FaultCase>
{
};

// Every fault stops the build, names the file and line, and says what is
// wrong; nothing is produced.
TEST_P(CompilerFaults, AreReportedWithFileAndLine)
{
    const FaultCase& c = GetParam();
    rc::ResourceCompiler compiler;
    // The return value is ignored on purpose of the table: some sources are already faulty as
    // text, others only when compiled, and Compile must return false for both.
    compiler.AddSourceText(c.source, "fault.qres");
    EXPECT_FALSE(compiler.Compile());
    EXPECT_TRUE(compiler.GetOutputs().empty());
    const std::string all = Messages(compiler);
    EXPECT_NE(all.find(std::string(c.where) + ": error: "), std::string::npos) << all;
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
}

// A fault is placed where the bad value stands, so a key on a continuation line reports that line,
// not the block's first. Limits in numbers: 38 rows do not split into 3 frames; borders 10 + 10
// use up a width of 20, and 12 + 8 a frame of 40 / 2 = 20 rows; a fill from row 2 with height 3
// ends at 5 in a frame 4 high; a 10x1 fill in row 0 makes 10 markers instead of 256. The range 2-4
// contains 3, hence the double listing.
INSTANTIATE_TEST_SUITE_P(
    Sources, CompilerFaults,
    testing::Values(
        FaultCase{"FramesNotDividing", "# frames\nPICTURE 5 size=10x38 frames=3\n", "fault.qres:2",
                  "frames=3 does not divide the height 38"},
        FaultCase{"FramesNotDividingWidth", "PICTURE 5 size=10x8\n  frames=4 layout=horizontal\n", "fault.qres:2",
                  "does not divide the width 10"},
        FaultCase{"BordersWiderThanAFrame", "PICTURE 5 size=20x10 hborders=10,10\n", "fault.qres:1",
                  "leave no middle column in a frame 20 wide"},
        FaultCase{"RowBordersWiderThanAFrame", "PICTURE 5 size=8x40 frames=2\n    vborders=12,8\n", "fault.qres:2",
                  "leave no middle row in a frame 20 high"},
        FaultCase{"FontWithoutRecord", "PICTURE 9 strip=sans\nFNT 1 glyphs=9\nFM 1 fonts=1-2\n", "fault.qres:3",
                  "lists FNT 2, which is not defined"},
        FaultCase{"FontWithoutGlyphPicture", "FNT 1 selection=0xFF000000\n   glyphs=77\n", "fault.qres:2",
                  "names picture 77, which is not defined"},
        FaultCase{"FontWithoutGlyphs", "FNT 1 selection=0xFF000000\n", "fault.qres:1", "needs glyphs="},
        FaultCase{"StripWithoutMarkers",
                  "PICTURE 7 size=300x10\n  fill 0 0 10 1 0xFFFFFFFF\nFNT 1 glyphs=7\n", "fault.qres:3",
                  "picture 7 has 10 markers in its first row; a glyph strip needs exactly 256"},
        FaultCase{"PictureMapMember", "PM 1 pictures=3\n", "fault.qres:1", "lists PICTURE 3, which is not defined"},
        FaultCase{"ListedTwice", "PICTURE 3 size=1x1\nPM 1 pictures=3\nPM 1 pictures=2-4\n", "fault.qres:3",
                  "PICTURE 3 is listed twice in PM 1 (also at fault.qres:2)"},
        FaultCase{"DefinedTwice", "PICTURE 3 size=1x1\n\nPICTURE 3 size=2x2\n", "fault.qres:3",
                  "PICTURE 3 is defined twice (also at fault.qres:1)"},
        FaultCase{"UnknownKey", "PICTURE 3 size=1x1 colr=0xFF000000\n", "fault.qres:1", "unknown key 'colr'"},
        FaultCase{"ShortColour", "PICTURE 3 size=4x4\n  fill 0 0 1 1 0xFF0000\n", "fault.qres:2",
                  "'0xFF0000' is not a colour 0xAARRGGBB"},
        FaultCase{"ShapeOutsideItsFrame", "PICTURE 3 size=4x8 frames=2\n  frame 1\n  fill 0 2 4 3 0xFF000000\n",
                  "fault.qres:3", "fill reaches outside frame 1 (4x4)"},
        FaultCase{"TextOutsideItsFrame", "PICTURE 3 size=20x8\n  text 0 0 \"Quaverly\"\n", "fault.qres:2",
                  "text reaches outside frame 0"},
        FaultCase{"UnknownCommand", "PICTURE 3 size=4x4\n  circle 1 1 1 0xFF000000\n", "fault.qres:2",
                  "unknown drawing command 'circle'"},
        FaultCase{"UnknownType", "FORM 3 size=4x4\n", "fault.qres:1", "unknown resource type FORM"},
        FaultCase{"IdOutOfRange", "PICTURE 70000 size=4x4\n", "fault.qres:1", "id 70000 is outside 1 to 65535"},
        FaultCase{"MissingSize", "PICTURE 3 frames=1\n", "fault.qres:1", "needs size=WIDTHxHEIGHT"},
        FaultCase{"HugePicture", "PICTURE 3\n  size=30000x30000\n", "fault.qres:2",
                  "a picture of 30000x30000 pixels is larger than the 16777216 pixels allowed"},
        FaultCase{"UnknownFace", "PICTURE 3 strip=serif\n", "fault.qres:1", "face 'serif' is neither"},
        FaultCase{"LineOutsideABlock", "fill 0 0 1 1 0xFF000000\n", "fault.qres:1", "outside any resource block"},
        FaultCase{"KeyGivenTwice", "PICTURE 3 size=4x4\n size=5x5\n", "fault.qres:2", "key 'size' is given twice"},
        FaultCase{"OpenQuote", "PICTURE 3 size=4x4\n text 0 0 \"abc\n", "fault.qres:2", "not closed"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ResourceCompiler, QuotedTextsTakeEscapesAndCommentsEndLines)
{
    std::vector<rc::Block> blocks;
    rc::Diagnostics diagnostics;
    // Two layers of escapes are at work. After C++ has read the literal, b holds q\"\\\x41\n
    // between its quotes, and the parser turns that into q, a quote, a backslash, A and a newline.
    // The type X is unknown to the compiler but accepted here, since parsing checks only the form
    // of the text.
    ASSERT_TRUE(rc::ParseQres("X 1 a=\"two words\" # comment\n"
                              "  b=\"q\\\"\\\\\\x41\\n\" c=plain#tail\n"
                              "  cmd 1 \"#not a comment\" k=v\n",
                              "p.qres", blocks, diagnostics));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].keys.at("a").text, "two words");
    EXPECT_EQ(blocks[0].keys.at("b").text, "q\"\\A\n");
    // An unquoted # starts a comment even in the middle of a word.
    EXPECT_EQ(blocks[0].keys.at("c").text, "plain");
    ASSERT_EQ(blocks[0].commands.size(), 1u);
    // Index 1 because the bare 1 before it is argument 0. Inside quotes # is ordinary text.
    EXPECT_EQ(blocks[0].commands[0].args[1].text, "#not a comment");
    EXPECT_EQ(blocks[0].commands[0].keys.at("k").text, "v");
    // Lines count from 1 and each command keeps its own, which later messages rely on.
    EXPECT_EQ(blocks[0].commands[0].at.line, 3);
}

TEST(ResourceCompiler, ItemsNameDefinedPicturesAndFonts)
{
    std::vector<rc::Block> blocks;
    rc::Diagnostics diagnostics;
    // The order of the blocks matters below, where they are used by index: 0 to 2 are the items, 3
    // is PICTURE 30 and 4 is FNT 3.
    ASSERT_TRUE(rc::ParseQres("ITEM 1 panel=bordered:30 font=3 align=centre valign=bottom text=\"Hi\" "
                              "margins=2,3,4,5\n"
                              "ITEM 2 panel=picture:31 font=9 align=middle\n"
                              "ITEM 3 panel=colour\n"
                              "PICTURE 30 size=1x1\n"
                              "FNT 3 glyphs=30\n",
                              "items.qres", blocks, diagnostics));
    // A compile in which PICTURE 30 and FNT 3 are defined.
    rc::Diagnostics faults;
    rc::CompileContext context(faults);
    // The context is filled by hand in place of a full compile. It keeps pointers into the vector,
    // so blocks must not grow or be destroyed while the context is in use.
    context.blocks[{"PICTURE", 30}] = {&blocks[3]};
    context.blocks[{"FNT", 3}] = {&blocks[4]};

    TextPanelItem_Kelt good;
    ASSERT_TRUE(rc::ParseTextPanelItem(blocks[0].keys, "", context, good));
    EXPECT_EQ(good.GetKind(), PanelItem_Kelt::KIND_BORDERED);
    EXPECT_EQ(good.GetPictureId(), 30u);
    EXPECT_EQ(good.GetFontId(), 3u);
    EXPECT_EQ(good.GetHAlign(), TextItem_Kelt::ALIGN_CENTRE);
    // The source word bottom becomes ALIGN_END, the same constant family that serves the
    // horizontal direction.
    EXPECT_EQ(good.GetVAlign(), TextItem_Kelt::ALIGN_END);
    EXPECT_EQ(good.GetText(), "Hi");
    // Of margins=2,3,4,5 the second value is the right margin and the fourth the bottom one.
    EXPECT_EQ(good.GetMarginRight(), 3);
    EXPECT_EQ(good.GetMarginBottom(), 5);
    EXPECT_FALSE(faults.HasErrors());

    TextPanelItem_Kelt bad;
    // Parsing goes on after a fault, so this one call reports the picture, the font and the
    // alignment together.
    EXPECT_FALSE(rc::ParseTextPanelItem(blocks[1].keys, "", context, bad));
    PanelItem_Kelt noColour;
    // The word colour without a value is refused; there is no default colour to fall back on.
    EXPECT_FALSE(rc::ParsePanelItem(blocks[2].keys.at("panel"), context, noColour));
    std::string all;
    // Both failed calls reported through the same context, so their messages are gathered and
    // searched together.
    for (const std::string& m : faults.Messages())
        all += m + "\n";
    EXPECT_NE(all.find("items.qres:2: error: panel picture 31 is not defined"), std::string::npos) << all;
    EXPECT_NE(all.find("items.qres:2: error: font 9 is not defined"), std::string::npos) << all;
    EXPECT_NE(all.find("'middle' is not one of left, centre, right"), std::string::npos) << all;
    EXPECT_NE(all.find("items.qres:3: error: panel colour needs :0xAARRGGBB"), std::string::npos) << all;
}
