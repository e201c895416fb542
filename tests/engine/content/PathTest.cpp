/*
 * Checks the path class as a list of typed components: hashing, comparison, construction, access,
 * cutting and joining, name edits, parent markers, and paths that lead into a container file. Most
 * tests build paths from Windows text with Win, act on them and compare the text from WinText or
 * the components themselves. Edits work in place and must keep the hash equal to that of a freshly
 * built path, so it is compared after several of them. Foreign paths hold a record instead of
 * components and answer from it or refuse.
 */
#include "engine/content/Path.h"

#include "tests/engine/content/PathTestSupport.h"

#include <gtest/gtest.h>

using namespace pathtest;

namespace
{

Path Win(const char* text)
{
    Path p;
    p.Parse(text, PathStyle::BACKSLASH);
    return p;
}

std::string WinText(const Path& p)
{
    return p.ToString(PathStyle::BACKSLASH).CStr();
}

// Path text, name text, a flag and one slot of the extra texts are all filled, so a copy that
// skips one of these kinds of field compares unequal.
FileSpec SampleSpec()
{
    FileSpec spec;
    spec.pathText = u"C:\\a\\b.gig";
    spec.nameText = u"b.gig";
    spec.t = 202;
    spec.flag32 = 1;
    spec.extraTexts[2] = u"x";
    return spec;
}

} // namespace

TEST(PathModel, HashSumsTheNames)
{
    // The upper 16 bits count the characters and the lower 16 sum each character shifted left by
    // its position in its name: 0x61 + (0x62 << 1) = 0x125, with length 2 above it. The shift
    // starts again for each name, so adding "c" gives 0x125 + 0x63 = 0x188 and length 3.
    EXPECT_EQ(MakePath({C(K::File, u"ab")}).GetHash(), 0x20125u);
    EXPECT_EQ(MakePath({C(K::Folder, u"ab"), C(K::File, u"c")}).GetHash(), 0x30188u);
    EXPECT_EQ(Path().GetHash(), 0u);

    // Long names: the shift wraps at 32 and the sum keeps 16 bits.
    std::u16string longName(40, u'\xFFFF');
    uint32_t s = 0;
    // Position 32 shifts by 0 again. Without the mask the shift would be as wide as the type,
    // which C++ leaves undefined.
    for (uint32_t i = 0; i < 40; ++i)
        s = (s + (0xFFFFu << (i & 31))) & 0xFFFF;
    EXPECT_EQ(MakePath({C(K::File, longName)}).GetHash(), (40u << 16) | s);

    Path folderEnded = MakePath({C(K::Folder, u"a"), C(K::Folder, u"b")});
    Path fileEnded = MakePath({C(K::Folder, u"a"), C(K::File, u"b")});
    // The kind does not enter the hash, so equal hashes only suggest equal paths and Equals has to
    // decide.
    EXPECT_EQ(folderEnded.GetHash(), fileEnded.GetHash());
    EXPECT_FALSE(folderEnded.Equals(fileEnded));
    EXPECT_TRUE(fileEnded.Equals(MakePath({C(K::Folder, u"a"), C(K::File, u"b")})));
}

TEST(PathModel, EqualsComparesEveryFieldExactly)
{
    Path base = MakePath({C(K::Volume, u"C"), C(K::File, u"a.wav", 3, 0, u"two")});
    // Each row departs from the base in one thing: letter case of the volume, file number, second
    // text, library number, or the count of components.
    const Path differing[] = {
        MakePath({C(K::Volume, u"c"), C(K::File, u"a.wav", 3, 0, u"two")}),
        MakePath({C(K::Volume, u"C"), C(K::File, u"a.wav", 4, 0, u"two")}),
        MakePath({C(K::Volume, u"C"), C(K::File, u"a.wav", 3, 0, u"tw")}),
        MakePath({C(K::Volume, u"C"), C(K::File, u"a.wav", 3, 1, u"two")}),
        MakePath({C(K::Volume, u"C")}),
    };
    for (const Path& other : differing)
        EXPECT_FALSE(base.Equals(other)) << Describe(other);
}

TEST(PathModel, ConstructionFromOneName)
{
    // The text is taken as a single name and not split, so the backslash stays in it. The second
    // argument chooses a folder (true) or a file (false).
    Path narrow(String("a\\b.wav"), false);
    ASSERT_EQ(narrow.GetComponentCount(), 1);
    EXPECT_EQ(narrow.GetComponent(0)->kind, K::File);
    EXPECT_EQ(std::u16string(narrow.GetComponentName(0)), u"a\\b.wav");

    EXPECT_EQ(Path(String("\xFC"), true).GetComponent(0)->name, u"\u00FC");
    EXPECT_EQ(Path(String("x"), true).GetComponent(0)->kind, K::Folder);
    EXPECT_TRUE(Path(String(), false).IsEmpty());
    EXPECT_TRUE(Path(String(""), false).IsEmpty());
    // The cast selects the wide constructor, since a bare nullptr would not say which one is
    // meant.
    EXPECT_TRUE(Path(static_cast<const char16_t*>(nullptr), false).IsEmpty());
    Path emptyWide(u"", true);
    ASSERT_EQ(emptyWide.GetComponentCount(), 1) << "an empty wide name is still a component";
    EXPECT_EQ(std::u16string(emptyWide.GetComponentName(0)), u"");
}

TEST(PathModel, ComponentAccessOutsideTheListIsNull)
{
    Path p = Win("C:\\a\\");
    // The path has two components, C and a, so index 2 is the first one past the end.
    EXPECT_EQ(p.GetComponentName(2), nullptr);
    EXPECT_EQ(p.GetComponentName(-1), nullptr);
    EXPECT_NE(p.GetComponentName(1), nullptr);
    EXPECT_EQ(p.GetComponentText(2), "");
    EXPECT_EQ(p.GetComponentText(1), "a");
}

TEST(PathModel, KindOfPath)
{
    Path foreign;
    foreign.Deserialize("#t000000ca");
    struct Case
    {
        Path path;
        PathKind kind;
    };
    const Case cases[] = {
        {Path(), PathKind::Empty},
        {Win("C:\\a\\b.wav"), PathKind::Plain},
        {Win("a\\..\\b.wav"), PathKind::Plain},
        {MakePath({C(K::Volume, u"E"), C(K::MonolithContainer, u"lib.zqs"), C(K::File, u"s.wav")}),
         PathKind::InMonolith},
        {MakePath({C(K::Library, u"", -1, 3), C(K::File, u"v.wav")}), PathKind::InLibrary},
        {MakePath({C(K::Library), C(K::MonolithContainer, u"lib.zqs"), C(K::File, u"s.wav")}),
         PathKind::InLibrary},
        {foreign, PathKind::Foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.path.GetKind(), c.kind) << Describe(c.path);
}

TEST(PathModel, ExtensionOfTheFileName)
{
    struct Case
    {
        const char* text;
        const char* extension;
    };
    // The extension comes from the last dot of the last component, and only if that is a file: a
    // trailing backslash makes a.wav a folder, and a dot in a parent folder does not count.
    const Case cases[] = {{"Piano.WAV", "WAV"}, {"a.b.c", "c"},     {"abc", ""},
                          {"abc.", ""},         {"x\\a.wav\\", ""}, {"d.x\\name", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Win(c.text).GetExtension(), c.extension) << c.text;
}

TEST(PathModel, AppendRefusesWhatCannotFollow)
{
    Path file = Win("C:\\x\\a.wav");
    // Nothing can follow a file and an absolute path cannot follow anything. A refusal leaves the
    // target unchanged.
    EXPECT_FALSE(file.Append(Win("b.wav")));
    EXPECT_EQ(WinText(file), "C:\\x\\a.wav");

    Path folder = Win("C:\\x\\");
    EXPECT_FALSE(folder.Append(Win("D:\\y.wav")));
    EXPECT_EQ(WinText(folder), "C:\\x\\");
    EXPECT_TRUE(folder.Append(Win("s\\a.wav")));
    EXPECT_EQ(WinText(folder), "C:\\x\\s\\a.wav");
    EXPECT_EQ(folder.GetHash(), Win("C:\\x\\s\\a.wav").GetHash());

    Path empty;
    EXPECT_TRUE(empty.Append(Win("s\\a.wav")));
    EXPECT_TRUE(empty.Equals(Win("s\\a.wav")));

    // Source and target are the same object here, so Append must not walk a list that grows under
    // it.
    Path self = Win("a\\b\\");
    EXPECT_TRUE(self.Append(self));
    EXPECT_EQ(WinText(self), "a\\b\\a\\b\\");

    Path foreign;
    foreign.Deserialize("#t00000001");
    EXPECT_FALSE(foreign.Append(Win("a")));
    EXPECT_FALSE(folder.Append(foreign));
}

TEST(PathModel, SubPaths)
{
    Path p = Win("C:\\Lib\\Piano\\a.wav");
    EXPECT_EQ(WinText(p.GetFolder()), "C:\\Lib\\Piano\\");
    EXPECT_EQ(WinText(p.GetName()), "a.wav");
    // GetTail takes the number of components to skip and GetHead the number to keep. The path has
    // four, so GetTail(4) is empty and GetHead(9) is the whole path.
    EXPECT_EQ(WinText(p.GetTail(1)), "Lib\\Piano\\a.wav");
    EXPECT_TRUE(p.GetTail(4).IsEmpty());
    EXPECT_EQ(WinText(p.GetHead(2)), "C:\\Lib\\");
    EXPECT_TRUE(p.GetHead(9).Equals(p));
    EXPECT_EQ(WinText(p.WithoutExtension()), "C:\\Lib\\Piano\\a");

    Path folder = Win("C:\\Lib\\");
    EXPECT_TRUE(folder.GetFolder().Equals(folder));
    EXPECT_TRUE(folder.GetName().IsEmpty());
    // A folder has no file name to cut, and the answer is an empty path rather than the folder.
    EXPECT_TRUE(folder.WithoutExtension().IsEmpty());

    // The second text loses its extension along with the name.
    Path withSecond = MakePath({C(K::File, u"long.name.wav", -1, 0, u"short.wav")});
    Path cut = withSecond.WithoutExtension();
    const PathComponent* last = cut.GetComponent(0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name, u"long.name");
    EXPECT_EQ(last->second, u"short");
}

TEST(PathModel, StartsWith)
{
    Path p = Win("C:\\Lib\\Piano\\a.wav");
    EXPECT_TRUE(p.StartsWith(Win("C:\\Lib\\")));
    EXPECT_TRUE(p.StartsWith(p));
    EXPECT_FALSE(p.StartsWith(Win("C:\\Li\\")));
    EXPECT_FALSE(p.StartsWith(Win("C:\\Lib\\Piano\\a.wav\\x")));
    EXPECT_FALSE(Win("Lib\\a.wav").StartsWith(Win("Lib\\")));
    EXPECT_FALSE(p.StartsWith(Win("c:\\lib\\x")));
}

TEST(PathModel, EditsOfTheLastName)
{
    struct Case
    {
        const char* name;
        const char* extension;
        int32_t maxLength;
        bool accepted;
        const char* result;
    };
    // A maxLength of -1 sets no limit. With 8, ".wav" takes four characters and leaves three
    // letters plus a tilde: abc~.wav. With 4 the extension alone fills the space, so the call
    // fails and the name stays as it was.
    const Case cases[] = {
        {"x", "wav", -1, true, "x.wav"},
        {"x", ".wav", -1, true, "x.wav"},
        {"abcdefghij", "wav", 8, true, "abc~.wav"},
        {"abcdefghij", "wav", 4, false, "abcdefghij"},
        {"abc", "wav", 8, true, "abc.wav"},
    };
    for (const Case& c : cases)
    {
        Path p(String(c.name), false);
        EXPECT_EQ(p.AddExtension(c.extension, c.maxLength), c.accepted) << c.name << " " << c.maxLength;
        EXPECT_EQ(WinText(p), c.result);
        // The expected hash comes from a new path with the same name, so an edit that forgot to
        // update the hash would fail here.
        EXPECT_EQ(p.GetHash(), Path(String(c.result), false).GetHash());
    }

    Path folder = Win("a\\");
    EXPECT_FALSE(folder.AddExtension("wav", -1));

    Path replaced = Win("C:\\s\\a.aif");
    EXPECT_TRUE(replaced.ReplaceExtension("wav", -1));
    EXPECT_EQ(WinText(replaced), "C:\\s\\a.wav");
    Path notFile = Win("C:\\s\\");
    EXPECT_FALSE(notFile.ReplaceExtension("wav", -1));
    // Unlike a refused AddExtension, this failure does not keep the path: it ends up empty, so a
    // caller that still needs it must keep a copy.
    EXPECT_TRUE(notFile.IsEmpty());

    Path named = Win("C:\\s\\a.wav");
    // The flag chooses the end: false puts the text in front, true puts it after the whole name,
    // extension included.
    named.AddToName("pre-", false);
    named.AddToName("-post", true);
    EXPECT_EQ(WinText(named), "C:\\s\\pre-a.wav-post");
}

TEST(PathModel, NameEditsKeepCharactersOutsideTheNarrowCodePage)
{
    // Side files are found by replacing the extension; two samples whose
    // names differ only outside Windows-1252 must keep different side files.
    Path a(u"\u65E5\u672C.wav", false);
    Path b(u"\u4E2D\u6587.wav", false);
    ASSERT_TRUE(a.ReplaceExtension("qov", -1));
    ASSERT_TRUE(b.ReplaceExtension("qov", -1));
    EXPECT_EQ(a.GetComponent(0)->name, u"\u65E5\u672C.qov");
    EXPECT_FALSE(a.Equals(b));

    Path safe = MakePath({C(K::Folder, u"\u00E9t\u00E9:1"), C(K::File, u"\u65E5?.wav")});
    // The colon and the question mark become underscores while accented and CJK characters stay.
    // Passing true replaces the dot as well, giving U+65E5 followed by __wav.
    safe.MakeNamesSafe(false);
    EXPECT_EQ(safe.GetComponent(0)->name, u"\u00E9t\u00E9_1");
    EXPECT_EQ(safe.GetComponent(1)->name, u"\u65E5_.wav");
    safe.MakeNamesSafe(true);
    EXPECT_EQ(safe.GetComponent(1)->name, u"\u65E5__wav");
}

TEST(PathModel, MakeNamesSafeLeavesLibraryAndContainerNames)
{
    Path p = MakePath({C(K::Library), C(K::MonolithContainer, u"a:b"), C(K::File, u"c:d")});
    p.MakeNamesSafe(false);
    EXPECT_EQ(p.GetComponent(1)->name, u"a:b");
    EXPECT_EQ(p.GetComponent(2)->name, u"c_d");
}

TEST(PathModel, RemoveLastComponentsAndMakeFolder)
{
    Path file = Win("C:\\a\\b.wav");
    // Components cannot be removed while the path ends in a file; MakeFolder turns that file into
    // a folder and the same call then works.
    EXPECT_FALSE(file.RemoveLastComponents(1));
    file.MakeFolder();
    EXPECT_EQ(WinText(file), "C:\\a\\b.wav\\");
    EXPECT_TRUE(file.RemoveLastComponents(1));
    EXPECT_EQ(WinText(file), "C:\\a\\");
    EXPECT_TRUE(file.RemoveLastComponents(0));
    EXPECT_EQ(WinText(file), "C:\\a\\");
    // Only two components are left at this point. Asking for more than that empties the path and
    // still succeeds.
    EXPECT_TRUE(file.RemoveLastComponents(7));
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_EQ(file.GetHash(), 0u);
}

TEST(PathModel, UnwrapBracketedNames)
{
    // Three brackets are needed on each side. A name made of nothing but the brackets becomes
    // empty yet keeps its component, and the one with two brackets stays as it is.
    Path p = MakePath({C(K::Folder, u"<<<lib.zqs>>>"), C(K::Folder, u"<<<>>>"), C(K::File, u"<<>>")});
    p.UnwrapBracketedNames();
    EXPECT_EQ(p.GetComponent(0)->name, u"lib.zqs");
    EXPECT_EQ(p.GetComponent(1)->name, u"");
    EXPECT_EQ(p.GetComponent(2)->name, u"<<>>");
    EXPECT_EQ(p.GetHash(), MakePath({C(K::Folder, u"lib.zqs"), C(K::Folder), C(K::File, u"<<>>")}).GetHash());
}

TEST(PathModel, ForeignPathsAnswerFromTheirRecord)
{
    Path p;
    p.Deserialize("#t000000cac0P0028@v001Cd001aF-0001005000b.gigN0018@F-0001005000b.gig");
    ASSERT_NE(p.GetFileSpec(), nullptr);
    // These two answers come from the path text inside the record, because the component list is
    // empty.
    EXPECT_TRUE(p.IsFile());
    EXPECT_TRUE(p.IsAbsolute());
    EXPECT_EQ(p.GetComponentCount(), 0);
    EXPECT_EQ(p.GetComponentName(0), nullptr);
    EXPECT_EQ(WinText(p.GetName()), "b.gig");
    EXPECT_TRUE(p.GetFolder().IsEmpty());
    EXPECT_EQ(p.GetExtension(), "");

    // Copies are deep and equal; a difference in any carried field tells.
    Path copy(p);
    // Different addresses show that each path owns its record, so changing or destroying one
    // cannot affect the other.
    EXPECT_NE(copy.GetFileSpec(), p.GetFileSpec());
    EXPECT_TRUE(copy.Equals(p));
    Path other;
    // The two texts differ in a single digit, c1 in place of c0.
    other.Deserialize("#t000000cac1P0028@v001Cd001aF-0001005000b.gigN0018@F-0001005000b.gig");
    EXPECT_FALSE(other.Equals(p));
    EXPECT_FALSE(p.Equals(Path()));
}

TEST(PathModel, ReceiveFromConverter)
{
    FileSpec reported = SampleSpec();
    FileSpec target;
    target.nameText = u"stale";
    // The receiver starts with found set to true, so the first call must actively reset it, and
    // the stale name shows whether the target was touched.
    FileSpecReceiver receiver{&target, true};

    // With 0 as the second argument the record is ignored and the target keeps its old content.
    // The return value is 1 in all three calls, so success has to be read from found.
    EXPECT_EQ(FileSpec::ReceiveFromConverter(&reported, 0, &receiver), 1);
    EXPECT_FALSE(receiver.found);
    EXPECT_EQ(target.nameText, std::u16string(u"stale"));

    EXPECT_EQ(FileSpec::ReceiveFromConverter(&reported, 1, &receiver), 1);
    EXPECT_TRUE(receiver.found);
    EXPECT_EQ(target, reported);

    // found is still true from the call before, so this also checks that it is reset.
    reported.t = 0;
    EXPECT_EQ(FileSpec::ReceiveFromConverter(&reported, 1, &receiver), 1);
    EXPECT_FALSE(receiver.found) << "a record with format id 0 means nothing was found";
}

TEST(PathResolution, NormalizeRemovesParentMarkers)
{
    struct Case
    {
        Path in;
        Path out;
    };
    // A marker removes the component before it, but a volume or library root stays and swallows
    // the marker. In a\..\..\b the first marker takes away a, and the second then stands at the
    // start and remains.
    const Case cases[] = {
        {Win("C:\\a\\..\\b"), Win("C:\\b")},
        {Win("C:\\..\\b"), Win("C:\\b")},
        {Win("a\\..\\..\\b"), Win("..\\b")},
        {Win("..\\..\\b"), Win("b")},
        {Win("C:\\a\\b\\..\\..\\c\\d.wav"), Win("C:\\c\\d.wav")},
        {MakePath({C(K::Library, u"", -1, 2), C(K::Parent), C(K::File, u"v.wav")}),
         MakePath({C(K::Library, u"", -1, 2), C(K::File, u"v.wav")})},
        {Win("C:\\x\\y.wav"), Win("C:\\x\\y.wav")},
    };
    for (const Case& c : cases)
    {
        Path p = c.in;
        p.Normalize();
        EXPECT_TRUE(p.Equals(c.out)) << Describe(c.in) << " gave " << Describe(p);
        EXPECT_EQ(p.GetHash(), c.out.GetHash());
    }
}

TEST(PathResolution, MonolithPaths)
{
    Path container = Win("E:\\lib.zqs");
    Path member = Win("m\\s.wav");
    Path p;
    ASSERT_TRUE(p.MakeMonolithPath(container, member));
    EXPECT_EQ(p.GetKind(), PathKind::InMonolith);
    // The container's last component becomes a container component, which the Windows text shows
    // in triple angle brackets.
    EXPECT_EQ(WinText(p), "E:\\<<<lib.zqs>>>\\m\\s.wav");

    Path outContainer = Win("stale");
    Path outMember = Win("stale");
    ASSERT_TRUE(p.SplitMonolithPath(outContainer, outMember));
    // Splitting turns the container back into an ordinary file component; otherwise Equals would
    // fail although the name matches.
    EXPECT_TRUE(outContainer.Equals(container)) << Describe(outContainer);
    EXPECT_TRUE(outMember.Equals(member)) << Describe(outMember);

    EXPECT_FALSE(Win("C:\\a.wav").SplitMonolithPath(outContainer, outMember));
    // A failed split clears both outputs, so results from the earlier call cannot be mistaken for
    // new ones.
    EXPECT_TRUE(outContainer.IsEmpty());
    EXPECT_TRUE(outMember.IsEmpty());

    Path refused = Win("stale");
    EXPECT_FALSE(refused.MakeMonolithPath(Path(), member));
    EXPECT_TRUE(refused.IsEmpty());

    Path onlyContainer;
    // The call still returns true with the member left out, so a caller that needs one has to
    // check GetMonolithMember.
    EXPECT_TRUE(onlyContainer.MakeMonolithPath(container, Win("D:\\abs.wav")));
    EXPECT_EQ(WinText(onlyContainer), "E:\\<<<lib.zqs>>>\\") << "an absolute member is refused";
    EXPECT_TRUE(onlyContainer.GetMonolithMember().IsEmpty());

    Path self = Win("E:\\lib.zqs");
    // The target is also the container argument, so its components must be read before they are
    // replaced.
    EXPECT_TRUE(self.MakeMonolithPath(self, self.GetName()));
    EXPECT_EQ(WinText(self), "E:\\<<<lib.zqs>>>\\lib.zqs");
}
