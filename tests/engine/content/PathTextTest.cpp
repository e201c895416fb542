/*
 * Checks how path text turns into components and how components turn back into text in the
 * backslash, colon and slash styles. Most tests are tables: a row gives text and a component list,
 * the code under test converts one into the other, and Describe from the support header prints the
 * result on a mismatch. Both the 8-bit and the 16-bit text forms are exercised, because a few of
 * their results differ on purpose. Other tests cover empty input, the ":::" typed forms, foreign
 * paths and a round trip from Format back through Parse.
 */
#include "engine/content/Path.h"

#include "tests/engine/content/PathTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pathtest;

namespace
{

struct ParseCase
{
    const char* text;
    PathStyle style;
    std::vector<PathComponent> expected;
};

// MakePath takes an initializer_list, which cannot be made from a vector at run time, so the table
// rows need this loop of their own.
Path FromList(const std::vector<PathComponent>& list)
{
    Path p;
    for (const PathComponent& c : list)
        p.AppendComponent(c);
    return p;
}

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended where char is signed:
// 0xFC would otherwise become 0xFFFC. Bytes are copied by value, not converted from a code page,
// so expected texts must stay ASCII.
std::u16string WidenAscii(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p != '\0'; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

const K V = K::Volume, D = K::Folder, P = K::Parent, F = K::File;

} // namespace

TEST(PathTextParse, SplitsTextInItsStyle)
{
    // Rows to keep in mind when changing the parser: a backslash drive letter comes back in upper
    // case, while "/c:/" keeps its case, and "/1:/" is a plain folder because a digit is no drive.
    // "C:" without a following separator is a file name. Dot names count only at the start, so the
    // ".." in "a\.." stays a name. A doubled backslash gives a folder with an empty name, but a
    // doubled colon gives a parent step: ":Samples::a.aif" is Samples, parent, a.aif.
    const ParseCase cases[] = {
        {"c:\\Samples\\a.wav", PathStyle::BACKSLASH, {C(V, u"C"), C(D, u"Samples"), C(F, u"a.wav")}},
        {"\\Samples\\", PathStyle::BACKSLASH, {C(V), C(D, u"Samples")}},
        {".\\a.wav", PathStyle::BACKSLASH, {C(F, u"a.wav")}},
        {"..\\..\\a.wav", PathStyle::BACKSLASH, {C(P), C(P), C(F, u"a.wav")}},
        {"Samples\\\\a.wav", PathStyle::BACKSLASH, {C(D, u"Samples"), C(D), C(F, u"a.wav")}},
        {"C:", PathStyle::BACKSLASH, {C(F, u"C:")}},
        {"a\\.\\b", PathStyle::BACKSLASH, {C(D, u"a"), C(D, u"."), C(F, u"b")}},
        {"a\\..", PathStyle::BACKSLASH, {C(D, u"a"), C(F, u"..")}},
        {"\\\\server\\share\\f.wav",
         PathStyle::BACKSLASH,
         {C(V), C(D), C(D, u"server"), C(D, u"share"), C(F, u"f.wav")}},
        {"Macintosh HD:Samples:a.aif",
         PathStyle::COLON,
         {C(V, u"Macintosh HD"), C(D, u"Samples"), C(F, u"a.aif")}},
        {":Samples::a.aif", PathStyle::COLON, {C(D, u"Samples"), C(P), C(F, u"a.aif")}},
        {"NoColons", PathStyle::COLON, {C(V, u"NoColons")}},
        {"/c:/x/y.wav", PathStyle::SLASH, {C(V, u"c"), C(D, u"x"), C(F, u"y.wav")}},
        {"/x/y.wav", PathStyle::SLASH, {C(V), C(D, u"x"), C(F, u"y.wav")}},
        {"../y.wav", PathStyle::SLASH, {C(P), C(F, u"y.wav")}},
        {"/1:/y", PathStyle::SLASH, {C(V), C(D, u"1:"), C(F, u"y")}}};
    for (const ParseCase& c : cases)
    {
        Path expected = FromList(c.expected);

        Path narrow;
        narrow.Parse(c.text, c.style);
        EXPECT_TRUE(narrow.Equals(expected)) << c.text << " gave " << Describe(narrow);
        // Equal paths must hash alike, whether they were parsed or built component by component.
        EXPECT_EQ(narrow.GetHash(), expected.GetHash()) << c.text;

        Path wide;
        std::u16string text = WidenAscii(c.text);
        ParsePathText(wide, text.c_str(), c.style);
        EXPECT_TRUE(wide.Equals(expected)) << c.text << " (16-bit) gave " << Describe(wide);
    }
}

TEST(PathTextParse, StartRulesThatDependOnTheTextWidth)
{
    // A relative slash text skips "./" when narrow and ":/" when 16-bit.
    Path narrow;
    narrow.Parse("./y.wav", PathStyle::SLASH);
    EXPECT_TRUE(narrow.Equals(MakePath({C(F, u"y.wav")}))) << Describe(narrow);
    Path wide;
    wide.Parse(u":/y.wav", PathStyle::SLASH);
    EXPECT_TRUE(wide.Equals(MakePath({C(F, u"y.wav")}))) << Describe(wide);
    // The 16-bit reader has no rule for "./", so the dot survives as a folder name.
    wide.Parse(u"./y.wav", PathStyle::SLASH);
    EXPECT_TRUE(wide.Equals(MakePath({C(D, u"."), C(F, u"y.wav")}))) << Describe(wide);
}

TEST(PathTextParse, NarrowTextIsWindows1252)
{
    Path p;
    // Byte 0xFC is the same letter in Latin-1 and Windows-1252, so it proves little alone. Byte
    // 0x80 tells them apart: only Windows-1252 makes it U+20AC.
    p.Parse("C:\\Fl\xFCgel\\\x80.wav", PathStyle::BACKSLASH);
    EXPECT_TRUE(p.Equals(MakePath({C(V, u"C"), C(D, u"Fl\u00FCgel"), C(F, u"\u20AC.wav")}))) << Describe(p);
    EXPECT_EQ(p.ToString(PathStyle::BACKSLASH), "C:\\Fl\xFCgel\\\x80.wav");
}

TEST(PathTextParse, EmptyText)
{
    Path p = MakePath({C(F, u"keep")});
    p.Parse("", PathStyle::BACKSLASH);
    EXPECT_TRUE(p.IsEmpty());
    p = MakePath({C(F, u"keep")});
    // The cast picks the 8-bit overload; a bare nullptr would fit the 16-bit one equally well.
    p.Parse(static_cast<const char*>(nullptr), PathStyle::SLASH);
    EXPECT_TRUE(p.IsEmpty());

    p = MakePath({C(F, u"keep")});
    p.SetFromText("", PathStyle::BACKSLASH);
    EXPECT_TRUE(p.Equals(MakePath({C(F, u"keep")}))) << "SetFromText leaves the path for an empty text";
}

TEST(PathTextParse, TypedForms)
{
    Path p = MakePath({C(F, u"keep")});
    p.SetFromText(":::gabc", PathStyle::BACKSLASH);
    EXPECT_TRUE(p.Equals(MakePath({C(F, u"### unsupported path ###")}))) << Describe(p);
    EXPECT_EQ(p.GetDisplayString(), "### unsupported path ###");

    p = MakePath({C(F, u"keep")});
    // An unknown type letter leaves the path as it was, unlike "g" above, which replaces it with a
    // placeholder file name.
    p.SetFromText(":::zanything", PathStyle::BACKSLASH);
    EXPECT_TRUE(p.Equals(MakePath({C(F, u"keep")})));

    // The three digits give the length of the container text: "C:\lib.zqs" is 10 characters, hence
    // 010. The rest is the member, and its leading backslash or drive is dropped, so both texts
    // yield "m\s.wav".
    for (const char* text : {":::m010C:\\lib.zqs\\m\\s.wav", ":::m010C:\\lib.zqsC:\\m\\s.wav"})
    {
        Path m;
        m.SetFromText(text, PathStyle::BACKSLASH);
        EXPECT_EQ(m.GetKind(), PathKind::InMonolith) << text;
        Path container, member;
        ASSERT_TRUE(m.SplitMonolithPath(container, member)) << text;
        EXPECT_EQ(container.ToString(PathStyle::BACKSLASH), "C:\\lib.zqs");
        EXPECT_EQ(member.ToString(PathStyle::BACKSLASH), "m\\s.wav");
    }

    // The container text is normalised before the container is formed.
    Path normalised;
    // "C:\x\..\lib.zqs" is 15 characters, so the length is counted before "x\.." is folded away;
    // "s.wav" remains as the member.
    normalised.SetFromText(":::m015C:\\x\\..\\lib.zqss.wav", PathStyle::BACKSLASH);
    EXPECT_EQ(normalised.ToString(PathStyle::BACKSLASH), "C:\\<<<lib.zqs>>>\\s.wav");

    // A length that runs past the end takes what is there.
    Path overrun;
    overrun.SetFromText(":::m999C:\\lib.zqs", PathStyle::BACKSLASH);
    EXPECT_EQ(overrun.ToString(PathStyle::BACKSLASH), "C:\\<<<lib.zqs>>>\\");
    // Missing digits, too few digits or a negative length must not produce a monolith path. What
    // the path holds instead is left open here.
    for (const char* cut : {":::m", ":::m0", ":::m-5x", ":::"})
    {
        Path q = MakePath({C(F, u"keep")});
        q.SetFromText(cut, PathStyle::BACKSLASH);
        EXPECT_NE(q.GetKind(), PathKind::InMonolith) << cut;
    }
}

TEST(PathFormat, ThreeStyles)
{
    struct Case
    {
        Path path;
        const char* backslash;
        const char* colon;
        const char* slash;
    };
    // The volume rows show where styles differ: the backslash style writes any name longer than a
    // letter as "C:", and an unnamed volume becomes "C:", "Macintosh HD:" or just the leading
    // slash. A path ending in a folder ends in a separator. The None row shows that such
    // components are skipped and that numbers and second names do not reach the text.
    const Case cases[] = {
        {MakePath({C(V, u"C"), C(D, u"Samples"), C(D, u"Piano"), C(F, u"a.wav")}),
         "C:\\Samples\\Piano\\a.wav", "C:Samples:Piano:a.wav", "/C:/Samples/Piano/a.wav"},
        {MakePath({C(V, u"Macintosh HD"), C(F, u"a.wav")}), "C:\\a.wav", "Macintosh HD:a.wav",
         "/Macintosh HD:/a.wav"},
        {MakePath({C(V), C(D, u"x")}), "C:\\x\\", "Macintosh HD:x:", "/x/"},
        {MakePath({C(V, u"D"), C(D, u"x")}), "D:\\x\\", "D:x:", "/D:/x/"},
        {MakePath({C(P), C(P), C(F, u"b.wav")}), "..\\..\\b.wav", "::b.wav", "../../b.wav"},
        {MakePath({C(K::Library, u"", -1, 3), C(D, u"Strings"), C(F, u"v.wav")}), "<LIBRARY>\\Strings\\v.wav",
         "<LIBRARY>:Strings:v.wav", "<LIBRARY>/Strings/v.wav"},
        {MakePath({C(V, u"E"), C(K::MonolithContainer, u"lib.zqs"), C(D, u"m"), C(F, u"s.wav")}),
         "E:\\<<<lib.zqs>>>\\m\\s.wav", "E:<<<lib.zqs>>>:m:s.wav", "/E:/<<<lib.zqs>>>/m/s.wav"},
        {MakePath({C(K::None, u"ignored"), C(F, u"a", 5, 2, u"second")}), "a", "a", "a"},
        {Path(), "", "", ""},
    };
    for (const Case& c : cases)
    {
        const char* expected[] = {c.backslash, c.colon, c.slash};
        for (int s = 0; s < 3; ++s)
        {
            // The loop index serves as both enum value and array index, so expected[] must follow
            // the order of the PathStyle values.
            auto style = static_cast<PathStyle>(s);
            // The old content proves that Format replaces the string instead of appending, even
            // for the empty path.
            std::string narrow = "stale";
            EXPECT_EQ(c.path.Format(narrow, style), 1);
            EXPECT_EQ(narrow, expected[s]) << Describe(c.path) << " style " << s;
            std::u16string wide = u"stale";
            EXPECT_EQ(c.path.Format(wide, style), 1);
            EXPECT_EQ(wide, WidenAscii(expected[s])) << Describe(c.path) << " style " << s;
        }
    }
}

TEST(PathFormat, NarrowTextShowsTheDefaultCharacterWideTextKeepsAll)
{
    // U+65E5 has no Windows-1252 byte and turns into an underscore; U+00FC has one and is kept.
    Path p = MakePath({C(V, u"C"), C(F, u"\u65E5\u00FC.wav")});
    EXPECT_EQ(p.ToString(PathStyle::BACKSLASH), "C:\\_\xFC.wav");
    std::u16string wide;
    p.ToWideString(wide, PathStyle::BACKSLASH);
    EXPECT_EQ(wide, u"C:\\\u65E5\u00FC.wav");
}

TEST(PathFormat, ForeignPaths)
{
    Path p;
    p.Deserialize("#t000000caP0028@v001Cd001aF-0001005000b.gig");
    ASSERT_EQ(p.GetKind(), PathKind::Foreign);
    EXPECT_EQ(p.GetDisplayString(), "zconvert internal");
    // The three conversions treat a foreign path differently: ToString returns an empty text,
    // ToWideString does not touch its output, and ToNativeString clears it and reports failure.
    EXPECT_EQ(p.ToString(PathStyle::BACKSLASH), "");
    std::u16string wide = u"untouched";
    p.ToWideString(wide, PathStyle::BACKSLASH);
    EXPECT_EQ(wide, u"untouched");
    std::string native = "stale";
    EXPECT_FALSE(p.ToNativeString(native));
    EXPECT_EQ(native, "");
}

TEST(PathFormat, ParseReadsBackWhatFormatWrites)
{
    // For names without separators, every style's text reads back to the
    // same components (volume names of one letter in the Windows style).
    const Path paths[] = {
        MakePath({C(V, u"C"), C(D, u"Samples"), C(D, u"\u00FCber"), C(F, u"a b.wav")}),
        MakePath({C(P), C(D, u"x"), C(F, u"y")}),
        MakePath({C(D, u"x"), C(D, u"y")}),
    };
    for (const Path& p : paths)
    {
        for (int s = 0; s < 3; ++s)
        {
            auto style = static_cast<PathStyle>(s);
            std::u16string text;
            p.Format(text, style);
            Path back;
            back.Parse(text.c_str(), style);
            // A leading colon only marks the text as relative when read: parent, x, y is written
            // ":x:y" and comes back as x, y. Only the first path is therefore compared in all
            // three styles.
            if (style == PathStyle::COLON && p.GetComponent(0)->kind != V)
                continue; // colon text of a relative path starts with a parent step
            EXPECT_TRUE(back.Equals(p)) << Describe(p) << " style " << s << " gave " << Describe(back);
        }
    }
}
