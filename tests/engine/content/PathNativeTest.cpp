/*
 * Checks the conversion between POSIX path text and the component model, in both directions and
 * through the stored form. Text is parsed with ParseNative, compared with hand-built components,
 * serialized, read back and turned into native text again, which must match the input byte for
 * byte. One test goes further and opens real files by the resulting text. Names that POSIX cannot
 * express must fail the conversion, while the display text is a lossy form meant for showing.
 */
#include "engine/content/Path.h"

#include "tests/engine/content/PathTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace pathtest;

namespace
{

Path Native(const std::string& text)
{
    Path p;
    p.ParseNative(text.c_str());
    return p;
}

// The expectation is not fatal, so a failed conversion is reported with the path's components and
// the caller still gets a string to compare.
std::string NativeText(const Path& p)
{
    std::string out;
    EXPECT_TRUE(p.ToNativeString(out)) << Describe(p);
    return out;
}

// Reads a file through the C library, the way the file layer opens files.
std::string ReadThroughOs(const std::string& nativePath)
{
    std::FILE* f = std::fopen(nativePath.c_str(), "rb");
    // The marker differs from the contents the tests write, so a file that cannot be opened shows
    // up as a plain mismatch.
    if (f == nullptr)
        return "<cannot open>";
    std::string bytes;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

} // namespace

TEST(PathNative, PosixAbsolutePathsMapToARootVolume)
{
    struct Case
    {
        const char* text;
        Path path;
        const char* stored;
    };
    // In the stored form a volume or folder is a letter, a three-digit length and the name. A file
    // is F, a five-character file number, two three-digit lengths and the names, so a.wav becomes
    // F -0001 005 000 a.wav. The root is a volume with an empty name, v000, and /C:/ becomes the
    // volume C.
    const Case cases[] = {
        {"/home/me/a.wav",
         MakePath({C(K::Volume), C(K::Folder, u"home"), C(K::Folder, u"me"), C(K::File, u"a.wav")}),
         "@v000d004homed002meF-0001005000a.wav"},
        {"/home/me/", MakePath({C(K::Volume), C(K::Folder, u"home"), C(K::Folder, u"me")}),
         "@v000d004homed002me"},
        {"/", MakePath({C(K::Volume)}), "@v000"},
        {"/C:/Samples/a.wav", MakePath({C(K::Volume, u"C"), C(K::Folder, u"Samples"), C(K::File, u"a.wav")}),
         "@v001Cd007SamplesF-0001005000a.wav"},
    };
    for (const Case& c : cases)
    {
        Path p = Native(c.text);
        EXPECT_TRUE(p.Equals(c.path)) << c.text << " gave " << Describe(p);
        EXPECT_TRUE(p.IsAbsolute());
        EXPECT_EQ(p.GetKind(), PathKind::Plain);
        EXPECT_EQ(NativeText(p), c.text);
        EXPECT_EQ(p.Serialize(), c.stored);
        // The hand-built path is converted as well, so the native text cannot depend on something
        // only the parser leaves behind.
        EXPECT_EQ(NativeText(Path(c.path)), c.text);

        Path back;
        back.Deserialize(c.stored);
        EXPECT_EQ(NativeText(back), c.text) << "the stored form reads back to the same POSIX path";
    }
}

TEST(PathNative, NativeTextReadsBackByteForByte)
{
    // Dots and doubled slashes must survive because parsing does not normalize. The byte strings
    // near the end are not valid UTF-8: stray bytes, an encoded surrogate (ED A0 80) and an
    // overlong NUL (C0 80). They must come back unchanged, since a POSIX name is just bytes.
    const char* texts[] = {
        "relative/a.wav",
        "./a",
        "a//b",
        "../x/../y",
        "/a/..",
        "/a/./b/",
        ":/odd",
        "/C:/x",
        "/ab:/x",
        "dir/",
        ("Fl\xC3\xBC"
         "gel/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.wav"),
        "\xFF\xFE/\xC3",
        "\xED\xA0\x80",
        "\xC0\x80.wav",
        "a\\b:c",
    };
    for (const char* text : texts)
    {
        Path p = Native(text);
        EXPECT_EQ(NativeText(p), text) << Describe(p);
        // ... and through the stored form.
        Path back;
        back.Deserialize(p.Serialize());
        EXPECT_TRUE(back.Equals(p)) << text;
        EXPECT_EQ(NativeText(back), text);
    }
    EXPECT_TRUE(Native("").IsEmpty());
}

TEST(PathNative, NamesThatCannotBePosixNamesAreRefused)
{
    // Stored paths come from files: a name holding '/' must not become two
    // directory levels, and a NUL must not cut the text short.
    Path slash;
    // The length 005 covers "../..", so the separator sits inside a single folder name and the
    // path has three components, not more.
    slash.Deserialize("@v000d005../..F-0001006000passwd");
    ASSERT_EQ(slash.GetComponentCount(), 3);
    std::string out = "stale";
    EXPECT_FALSE(slash.ToNativeString(out));
    // The output started as "stale", so a refusal must also clear it and leave no old path for a
    // caller to use.
    EXPECT_EQ(out, "");

    Path nul;
    // Lengths count the escaped text: tmp%0000 is 8 characters and decodes to "tmp" followed by a
    // NUL.
    nul.Deserialize("@v000d008tmp%0000F-0001001000x");
    EXPECT_FALSE(nul.ToNativeString(out));

    Path backslash;
    backslash.Deserialize("@v000F-0001003000a\\b");
    EXPECT_EQ(NativeText(backslash), "/a\\b") << "a backslash is an ordinary POSIX name character";
}

TEST(PathNative, NonAsciiFilesSurviveParseStoreReadBackAndOpen)
{
    testsupport::TempDir dir;
    const std::string names[] = {
        "Fl\xC3\xBC"
        "gel \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.wav", // valid UTF-8 outside Windows-1252
        "\xE9t\xE9.wav",                                     // Latin-1 bytes, not valid UTF-8
        "50% sure.wav",
    };
    int serial = 0;
    for (const std::string& name : names)
    {
        // The folder name reads serial before the next line increments it, so folder and content
        // carry the same number and a mix-up between files would show in the bytes read.
        const std::string folderName = "sub \xC3\xA9" + std::to_string(serial);
        const std::string content = "content " + std::to_string(serial++);
        dir.WriteFile(folderName + "/" + name, content);

        Path p = Native(dir.Path().string() + "/" + folderName + "/" + name);
        ASSERT_TRUE(p.IsFile());
        String stored = p.Serialize();
        ASSERT_FALSE(stored.IsNull());

        // The stored text goes into a patch as an attribute value and comes back.
        String escaped(stored);
        escaped.XmlEscape();
        EXPECT_EQ(escaped, stored) << "the stored form needs no XML escaping";
        Path back;
        back.Deserialize(stored);
        ASSERT_TRUE(back.Equals(p));

        std::string nativeText;
        ASSERT_TRUE(back.ToNativeString(nativeText));
        EXPECT_EQ(ReadThroughOs(nativeText), content) << nativeText;

        // Relative to its folder, as patches store sample paths.
        Path relative = back.GetName();
        Path rebuilt = Native(dir.Path().string() + "/" + folderName + "/");
        ASSERT_TRUE(rebuilt.Append(relative));
        ASSERT_TRUE(rebuilt.ToNativeString(nativeText));
        EXPECT_EQ(ReadThroughOs(nativeText), content);
    }
}

TEST(PathNative, DisplayTextIsTheNarrowHostForm)
{
    Path p = Native("/home/me/Fl\xC3\xBC"
                    "gel \xE6\x97\xA5.wav");
    // The result is Windows-1252: U+00FC becomes the byte FC, and U+65E5, which that code page
    // lacks, becomes an underscore. Such text cannot be turned back into the path.
    EXPECT_EQ(p.GetDisplayString(), "/home/me/Fl\xFCgel _.wav");
    Path windows;
    windows.Parse("C:\\Samples\\a.wav", PathStyle::BACKSLASH);
    EXPECT_EQ(windows.GetDisplayString(), "/C:/Samples/a.wav");
    EXPECT_EQ(NativeText(windows), "/C:/Samples/a.wav");
}
