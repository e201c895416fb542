/*
 * Checks the stored text of paths: what Serialize writes, what Deserialize accepts, and that the
 * two agree. A text starting with @ lists components as a code letter followed by fixed-width
 * fields, and one starting with # is a foreign record of lettered fields that may nest further
 * stored texts. The tables cover the current codes, older codes, raw bytes, cut-off texts and
 * foreign records. Fields have fixed widths, so the writer refuses values that do not fit, and a
 * test with generated paths checks the round trip over the range that does.
 */
#include "engine/content/Path.h"

#include "tests/engine/content/PathTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace pathtest;

namespace
{

struct StoredCase
{
    Path path;
    const char* stored;
};

// With raw set, percent signs are ordinary characters and no escape is decoded.
Path Read(const char* text, bool raw = false)
{
    Path p;
    p.Deserialize(text, raw);
    return p;
}

} // namespace

TEST(PathStoredForm, WritesAndReadsTheComponentCodes)
{
    // Lengths count the escaped text. The nine-character name "50% ü.wav" is stored as 14, because
    // % doubles (+1) and U+00FC becomes %00fc (+4). A file holds its own number after F, while
    // other kinds get an x prefix of five digits, written only when a number is set.
    const StoredCase cases[] = {
        {MakePath({C(K::Volume, u"C"), C(K::Folder, u"a"), C(K::File, u"b.gig")}),
         "@v001Cd001aF-0001005000b.gig"},
        {MakePath({C(K::Parent), C(K::Folder, u"Piano"), C(K::File, u"a.wav")}),
         "@bd005PianoF-0001005000a.wav"},
        {MakePath({C(K::Library, u"", -1, 3), C(K::Folder, u"Strings"), C(K::File, u"50% \u00FC.wav")}),
         "@c003d007StringsF-000101400050%% %00fc.wav"},
        {MakePath({C(K::Volume, u"E"), C(K::MonolithContainer, u"lib.zqs"), C(K::Folder, u"m"),
                   C(K::File, u"s.wav")}),
         "@v001Em007lib.zqsd001mF-0001005000s.wav"},
        {MakePath({C(K::Volume), C(K::File, u"x.wav", 12)}), "@v000F00012005000x.wav"},
        {MakePath({C(K::File, u"long name.wav", -1, 0, u"LONGNA~1.WAV")}),
         "@F-0001013012long name.wavLONGNA~1.WAV"},
        {MakePath({C(K::Library, u"", -1, -1), C(K::File, u"tab\there")}), "@c-01F-0001012000tab%0009here"},
        {MakePath({C(K::Volume, u"C", 7), C(K::Folder, u"d", 9)}), "@x00007v001Cx00009d001d"},
        {Path(), "@"},
    };
    for (const StoredCase& c : cases)
    {
        EXPECT_EQ(c.path.Serialize(), c.stored) << Describe(c.path);
        Path back = Read(c.stored);
        EXPECT_TRUE(back.Equals(c.path)) << c.stored << " gave " << Describe(back);
        EXPECT_EQ(back.GetHash(), c.path.GetHash());
    }
}

TEST(PathStoredForm, ReaderAcceptsTheOlderCodes)
{
    struct Case
    {
        const char* stored;
        Path path;
    };
    // The letters g, s and a all read as folders, and a has one extra character before its length.
    // An x number applies to the next component alone, so the parent marker after a.wav has none,
    // and the number inside F wins over it: x00007 followed by F00003 gives 3. A negative length
    // gives an empty name, and a lone % at the end of a name decodes to NUL.
    const Case cases[] = {
        {"@g003abcs003defa!003ghi",
         MakePath({C(K::Folder, u"abc"), C(K::Folder, u"def"), C(K::Folder, u"ghi")})},
        {"@f005003a.wavsec", MakePath({C(K::File, u"a.wav", -1, 0, u"sec")})},
        {"@x00007f005000a.wav", MakePath({C(K::File, u"a.wav", 7)})},
        {"@x00007f005000a.wavb", MakePath({C(K::File, u"a.wav", 7), C(K::Parent)})},
        {"@x00007F00003001000a", MakePath({C(K::File, u"a", 3)})},
        {"@bQ", MakePath({C(K::Parent), C(K::None)})},
        {"@v-01d001a", MakePath({C(K::Volume), C(K::Folder, u"a")})},
        {"@F-0001007000a%0041b", MakePath({C(K::File, u"aAb")})},
        {"@F-0001006000%00FC%", MakePath({C(K::File, std::u16string{u'\u00FC', u'\0'})})},
        {"@d002\xE9t", MakePath({C(K::Folder, u"\u00E9t")})},
    };
    for (const Case& c : cases)
    {
        Path back = Read(c.stored);
        EXPECT_TRUE(back.Equals(c.path)) << c.stored << " gave " << Describe(back);
    }
    // Reading and writing are therefore not symmetric here: the unknown letter Q makes a
    // component, but the next save drops it.
    EXPECT_EQ(Read("@bQ").Serialize(), "@b") << "a kind-0 component writes nothing";
}

TEST(PathStoredForm, RawModeTakesBytesAsTheyStand)
{
    // The name keeps its five characters a%41b, which matches the stored length of 005.
    EXPECT_TRUE(Read("@F-0001005000a%41b", true).Equals(MakePath({C(K::File, u"a%41b")})));
    // Bytes are still taken as Windows-1252: 0x80 becomes the euro sign U+20AC, not the control
    // character U+0080.
    EXPECT_TRUE(Read("@d002\xFC\x80", true).Equals(MakePath({C(K::Folder, u"\u00FC\u20AC")})));
}

TEST(PathStoredForm, OtherTextsReadAsEmpty)
{
    for (const char* text : {"", "x@v001C", "C:\\a.wav", " @v001C"})
    {
        // Starting from a filled path shows that a rejected text clears the old components and the
        // hash instead of leaving them in place.
        Path p = MakePath({C(K::File, u"stale")});
        p.Deserialize(text);
        EXPECT_TRUE(p.IsEmpty()) << text;
        EXPECT_EQ(p.GetHash(), 0u);
    }
}

TEST(PathStoredForm, TruncatedFieldsStopAtTheEnd)
{
    // Each text claims more than it holds. The reader takes what is there
    // and stops; AddressSanitizer reports any read past the terminator.
    struct Case
    {
        const char* stored;
        Path path;
    };
    // A name ends where the text ends, whatever its length field says: v999ab gives "ab". A cut
    // escape such as %00 decodes to a NUL, and a cut number is taken from the digits present. In
    // F000010020 the fields are 00001, 002 and a lone 0, so no characters are left for the name.
    const Case cases[] = {
        {"@v999ab", MakePath({C(K::Volume, u"ab")})},
        {"@d005ab%00", MakePath({C(K::Folder, std::u16string{u'a', u'b', u'\0'})})},
        {"@F-00", MakePath({C(K::File, u"", 0)})},
        {"@F000010020", MakePath({C(K::File, u"", 1)})},
        {"@F00001002005ab", MakePath({C(K::File, u"ab", 1)})},
        {"@x0", MakePath({C(K::None, u"", 0)})},
        {"@a", MakePath({C(K::Folder)})},
        {"@c", MakePath({C(K::Library)})},
        {"@d%", MakePath({C(K::Folder)})},
    };
    for (const Case& c : cases)
    {
        std::string exact(c.stored);
        Path back;
        back.Deserialize(String(exact.c_str()));
        EXPECT_TRUE(back.Equals(c.path)) << c.stored << " gave " << Describe(back);
    }
}

TEST(PathStoredForm, ForeignRecords)
{
    FileSpec spec;
    spec.t = 202;
    spec.pathText = u"C:\\a\\b.gig";

    // The number fields are eight hexadecimal digits, so 202 is written as 000000ca. P is followed
    // by a four-digit length and a nested stored path of that many characters, here 28, while the
    // record itself holds the Windows text.
    const char* stored = "#p00000000v00000000l00000000s00000000t000000caf00000000h0c0r0"
                         "P0028@v001Cd001aF-0001005000b.gig";
    Path read = Read(stored);
    ASSERT_NE(read.GetFileSpec(), nullptr);
    EXPECT_EQ(*read.GetFileSpec(), spec);
    EXPECT_EQ(read.Serialize(), stored);
    // A foreign path has no components, and the hash is built from component names, so it stays 0.
    EXPECT_EQ(read.GetHash(), 0u);

    // Flags are stored as one digit; any non-zero byte reads back as 1.
    Path flags = Read("#r5h0c1N0018@F-0001005000b.gig");
    ASSERT_NE(flags.GetFileSpec(), nullptr);
    EXPECT_EQ(flags.GetFileSpec()->r, 1);
    EXPECT_EQ(flags.GetFileSpec()->c, 1);
    // The record has a name text but no path text, and the name alone does not make the path a
    // file.
    EXPECT_FALSE(flags.IsFile());
    EXPECT_EQ(flags.GetFileSpec()->nameText, std::u16string(u"b.gig"));
    EXPECT_EQ(Read(flags.Serialize().CStr()).GetFileSpec()->r, 1);

    // Texts come back in the Windows form: drive letter upper case, folders
    // with their trailing backslash.
    Path folder = Read("#P0011@v001cd001a");
    // Reading keeps the drive letter as stored, a small c. The upper case appears when the record
    // is written again, as v001C below.
    EXPECT_EQ(folder.GetFileSpec()->pathText, std::u16string(u"c:\\a\\"));
    EXPECT_EQ(folder.Serialize(),
              "#p00000000v00000000l00000000s00000000t00000000f00000000h0c0r0P0011@v001Cd001a");

    EXPECT_TRUE(Read("#p00000001h0c0r0Z").IsEmpty()) << "an unlisted letter empties the path";
    // Numbers may be shorter than eight digits and may have a sign or a 0x prefix; -1 wraps to the
    // largest 32-bit value.
    EXPECT_EQ(Read("#p-1").GetFileSpec()->p, 0xFFFFFFFFu);
    EXPECT_EQ(Read("#p0xff").GetFileSpec()->p, 0xFFu);
    EXPECT_EQ(Read("#P0003#Z!").GetFileSpec()->pathText, std::u16string(u""))
        << "a nested text that reads as an empty path gives an empty text";
    EXPECT_FALSE(Read("#P0003#p1").GetFileSpec()->pathText.has_value())
        << "a nested foreign record leaves the text absent";
    // A flag letter with no digit after it reads as set, just like the 5 above.
    EXPECT_EQ(Read("#h").GetFileSpec()->h, 1);
}

TEST(PathStoredForm, DeeplyNestedForeignRecordsRead)
{
    // The four-digit length allows about 1600 levels of "#P" records inside
    // each other; only the first few levels are read, the rest read as empty.
    std::string text = "@v001C";
    // Each round puts "#P" and the current length in front, six characters more. The bound keeps
    // that length within four digits: the text grows from 6 to 9996 characters in 1665 rounds. A
    // reader that recursed through them all could exhaust the stack.
    while (text.size() + 6 <= 9999)
    {
        char head[8];
        std::snprintf(head, sizeof head, "#P%04d", static_cast<int>(text.size()));
        text = head + text;
    }
    Path p;
    p.Deserialize(String(text.c_str()));
    ASSERT_EQ(p.GetKind(), PathKind::Foreign);
    // The text nested directly inside is itself a foreign record, so the outer one gets no path
    // text.
    EXPECT_FALSE(p.GetFileSpec()->pathText.has_value());

    Path shallow;
    shallow.Deserialize("#P0006@v001C");
    EXPECT_EQ(shallow.GetFileSpec()->pathText, std::u16string(u"C:\\"));
}

TEST(PathStoredForm, WriterRefusesWhatItsFieldsCannotHold)
{
    // 999 is the largest length three digits can hold.
    Path fits = MakePath({C(K::File, std::u16string(999, u'a'))});
    EXPECT_TRUE(Read(fits.Serialize().CStr()).Equals(fits));

    // The limits apply to the escaped form: 500 percent signs double to 1000 and 200 umlauts at
    // five characters each also give 1000. The other rows exceed the second length, the
    // five-character file number (-9999 to 99999) and the three-character library number (-99 to
    // 999).
    const Path refused[] = {
        MakePath({C(K::File, std::u16string(500, u'%'))}),
        MakePath({C(K::Folder, std::u16string(200, u'\u00FC'))}),
        MakePath({C(K::File, u"a", -1, 0, std::u16string(1000, u'b'))}),
        MakePath({C(K::File, u"a", 100000)}),
        MakePath({C(K::Library, u"", -1, 1000)}),
        MakePath({C(K::Folder, u"a", -10000)}),
    };
    // Refusal is a null String rather than shortened text, so a caller has to test for null before
    // storing the result.
    for (const Path& p : refused)
        EXPECT_TRUE(p.Serialize().IsNull()) << Describe(p);
}

TEST(PathStoredForm, RandomPathsReadBackEqual)
{
    // Generated paths of every component kind with names drawn from ASCII,
    // the escape character, controls, DEL, Latin-1, CJK and lone surrogates.
    const char16_t alphabet[] = {u'a', u'Z',   u'0',   u' ',   u'%',   u'.',   u'\\', u'/',
                                 u':', u'@',   u'#',   0x01,   0x09,   0x1F,   0x7F,  0x80,
                                 0xFC, 0x20AC, 0x65E5, 0xD800, 0xDCFF, 0xFFFF, 0x0000};
    // The fixed seed and the plain modulo give the same paths on each run and with each standard
    // library, so a failing round can be repeated.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto name = [&]
    {
        std::u16string s;
        // Names have at most 11 characters, or 55 once escaped, so the three-digit length cannot
        // overflow.
        int length = pick(12);
        for (int i = 0; i < length; ++i)
            s.push_back(alphabet[pick(static_cast<int>(std::size(alphabet)))]);
        return s;
    };
    const K kinds[] = {K::Volume, K::Folder, K::Parent, K::File, K::Library, K::MonolithContainer};
    for (int round = 0; round < 3000; ++round)
    {
        Path p;
        int count = pick(7);
        for (int i = 0; i < count; ++i)
        {
            PathComponent c;
            c.kind = kinds[pick(6)];
            // Names, second texts and library numbers are set only on kinds whose stored code
            // carries them. On another kind the value would be lost in writing and Equals would
            // fail.
            if (c.kind == K::Volume || c.kind == K::Folder || c.kind == K::File ||
                c.kind == K::MonolithContainer)
                c.name = name();
            if (c.kind == K::File && pick(3) == 0)
                c.second = name();
            // This covers -99 to 999, the exact range of the library field; the file number below
            // covers -9999 to 99999 in the same way.
            if (c.kind == K::Library)
                c.number = static_cast<int16_t>(pick(1099) - 99);
            if (pick(4) == 0)
                c.fileNumber = pick(109999) - 9999;
            p.AppendComponent(c);
        }
        String stored = p.Serialize();
        ASSERT_FALSE(stored.IsNull()) << Describe(p);
        for (const char* s = stored.CStr(); *s != '\0'; ++s)
            ASSERT_TRUE(*s >= 0x20 && *s <= 0x7F)
                << "stored text holds only printable ASCII: " << stored.CStr();
        Path back = Read(stored.CStr());
        ASSERT_TRUE(back.Equals(p)) << stored.CStr() << "\n" << Describe(p) << "\n" << Describe(back);
    }
}
