/*
 * Pins down the behaviour of the engine's narrow string class and of the conversions to and from
 * 16-bit text. A string can be null (no buffer) or empty (a buffer with no characters), and many
 * checks follow that difference through copying, appending and cutting. Others compare Data()
 * before and after a call to see whether the buffer was kept, replaced or shared. The formatting
 * checks use tables of input and exact output, chosen around the points where rounding, units or
 * limits change.
 */
#include "engine/content/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

TEST(String, NullAndEmptyStayApart)
{
    String null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(null.IsNull());
    null.Append(static_cast<const char*>(nullptr));
    null.Append(String());
    EXPECT_TRUE(null.IsNull()) << "appending null must not allocate";

    String copy(null);
    EXPECT_TRUE(copy.IsNull());

    // Appending an empty text, unlike appending null, does give the string a buffer, so it changes
    // from null to empty.
    null.Append("");
    EXPECT_FALSE(null.IsNull());
    EXPECT_TRUE(null.IsEmpty());

    // The character constructor with a zero byte yields length 0 but still owns a buffer.
    String zero('\0');
    EXPECT_FALSE(zero.IsNull());
    EXPECT_EQ(zero.Length(), 0u);

    String emptyCopy(zero);
    EXPECT_FALSE(emptyCopy.IsNull()) << "an empty buffer copies as an empty buffer";

    String target("x");
    target = String();
    EXPECT_TRUE(target.IsNull()) << "assigning null makes the target null";
}

TEST(String, SelfAssignmentAndSelfAppend)
{
    String s("ab");
    const char* before = s.Data();
    const String& alias = s;
    // Assigning a string to itself must not free the buffer it is about to copy from; the
    // unchanged pointer shows that it was left alone. Going through a reference avoids the
    // self-assignment warning of some compilers.
    s = alias;
    EXPECT_EQ(s.Data(), before);
    EXPECT_EQ(s, "ab");

    // Source and target are the same buffer, so the old text has to stay readable until the longer
    // one is complete.
    s.Append(s);
    EXPECT_EQ(s, "abab");
    // Here the source starts inside the buffer: "abab" plus "bab" gives "ababbab".
    s.Append(s.CStr() + 1);
    EXPECT_EQ(s, "ababbab");
}

TEST(String, CopiesNeverShareBuffers)
{
    String a("text");
    String b(a);
    String c;
    c = a;
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_NE(a.Data(), c.Data());
    // Changes b in place; with a shared buffer the change would show up in a.
    b.ToUpper();
    EXPECT_EQ(a, "text");
    EXPECT_EQ(b, "TEXT");
}

TEST(String, LeftAndTruncate)
{
    // Cutting to zero characters keeps the kind: null stays null, "abc" becomes empty.
    EXPECT_TRUE(String().Left(0).IsNull());
    String left0 = String("abc").Left(0);
    EXPECT_FALSE(left0.IsNull());
    EXPECT_TRUE(left0.IsEmpty());
    EXPECT_EQ(String("abcdef").Left(2), "ab");

    String shortText("abc");
    const char* before = shortText.Data();
    shortText.Truncate(5);
    EXPECT_EQ(shortText.Data(), before) << "a text within the limit keeps its buffer";
    String longText("abcdefgh");
    longText.Truncate(5);
    EXPECT_EQ(longText, "abcde");
    String null;
    null.Truncate(0);
    EXPECT_TRUE(null.IsNull());
}

TEST(String, ToUpperChangesOnlyAsciiLetters)
{
    // The last two bytes are letters in Windows-1252, but only a to z may change, whatever the
    // locale.
    String s("az-AZ 09 \xE4\xFC");
    s.ToUpper();
    EXPECT_EQ(s, "AZ-AZ 09 \xE4\xFC");
}

TEST(String, AttachTakesOwnership)
{
    // There is no delete in this test: after Attach the string owns the array and frees it.
    char* owned = new char[3]{'h', 'i', '\0'};
    String s("old");
    s.Attach(owned);
    EXPECT_EQ(s.Data(), owned);
    EXPECT_EQ(s, "hi");
}

TEST(String, FormatCutsAtTheBufferLimit)
{
    String s;
    // The width of 200000 would give 199999 zeros and then the 7. The cut leaves the first 131071
    // characters, all zeros, plus room for the terminator.
    s.Format("%0*d", 200000, 7);
    ASSERT_EQ(s.Length(), String::FORMAT_BUFFER_SIZE - 1);
    EXPECT_EQ(std::string(s.CStr()), std::string(131071, '0'));

    s.Format("%s", std::string(131071, 'x').c_str());
    EXPECT_EQ(s.Length(), 131071u) << "an output of exactly the limit is kept whole";
}

TEST(String, FormatMayReadItsOwnText)
{
    String s("ab");
    // The arguments point into the string's own buffer, so the result must be finished before that
    // buffer is replaced.
    s.Format("%s-%s-%d", s.CStr(), s.CStr(), 3);
    EXPECT_EQ(s, "ab-ab-3");
}

TEST(String, FormatIsSafeOnManyThreadsAtOnce)
{
    // Each thread formats long texts of its own letter; a buffer shared
    // between threads shows up as foreign letters or wrong lengths.
    constexpr int THREADS = 8;
    std::vector<std::thread> threads;
    // Each thread writes its own element and the main thread reads them after the joins, so no
    // lock is needed.
    std::vector<int> faults(THREADS, 0);
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [t, &faults]
            {
                // Lengths differ by 13 per thread (4000, 4013, up to 4091), so a mix-up changes
                // the length as well as the letters.
                const std::string pattern(4000 + t * 13, static_cast<char>('a' + t));
                String s;
                String frequency;
                for (int i = 0; i < 400; ++i)
                {
                    s.Format("%s%d", pattern.c_str(), i);
                    if (std::string(s.CStr()) != pattern + std::to_string(i))
                        ++faults[static_cast<size_t>(t)];
                    frequency.FormatFrequency(static_cast<float>(1000 * (t + 1)));
                    // The two leading spaces fit one-digit values only, which holds for 1.0k to
                    // 8.0k; more than nine threads would need another expected text.
                    if (frequency != String(std::string("  " + std::to_string(t + 1) + ".0k").c_str()))
                        ++faults[static_cast<size_t>(t)];
                }
            });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(faults[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(String, XmlEscapeForAttributeValues)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Bytes from 128 up become their plain byte value, so 0x80 gives 128 and not the code point of
    // the euro sign. CR and LF are written as references because an XML parser would otherwise
    // normalize them to spaces in an attribute.
    const Case cases[] = {{"<a>&\"b\"", "&lt;a>&amp;&quot;b&quot;"},
                          {"\r\n", "&#013;&#010;"},
                          {"\xE9", "&#233;"},
                          {"it's", "it&apos;s"},
                          {"\x80\xFF", "&#128;&#255;"},
                          {"a\tb>", "a\tb>"}};
    for (const Case& c : cases)
    {
        String s(c.in);
        s.XmlEscape();
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(String, XmlEscapeKeepsTheBufferWhenNothingChanges)
{
    // The tab and the > need no escape, so the text counts as unchanged and no new buffer is made.
    String s("plain > text\t");
    const char* before = s.Data();
    s.XmlEscape();
    EXPECT_EQ(s.Data(), before);
    String null;
    null.XmlEscape();
    EXPECT_TRUE(null.IsNull());
}

TEST(String, FormatFrequency)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The unit is chosen before rounding: 999.99 is below 1000, so it has no k and rounds to
    // 1000.0. The number is padded to five characters, with two decimals below 1 and one from
    // there on.
    const Case cases[] = {{999.99f, "1000.0"}, {1000.0f, "  1.0k"}, {12345.0f, " 12.3k"},
                          {1.0f, "  1.0"},     {0.5f, " 0.50"},     {std::nanf(""), "  nan"}};
    for (const Case& c : cases)
    {
        String s("old");
        s.FormatFrequency(c.value);
        EXPECT_EQ(s, c.text) << c.value;
    }
}

TEST(String, FormatByteSize)
{
    struct Case
    {
        double count;
        bool noGigabytes;
        const char* text;
    };
    // The next unit starts just above half its size: 524288 is still 512.00 kB, one byte more is
    // 0.50 MB. Without gigabytes, 2147483648 / 1048576 gives 2048.00 MB. Fractions are dropped, so
    // -3.7 gives -3.
    const Case cases[] = {{1024, false, "1024"},
                          {1025, false, "1.00 kB"},
                          {524288, false, "512.00 kB"},
                          {524289, false, "0.50 MB"},
                          {536870912, false, "512.00 MB"},
                          {536870913, false, "0.50 GB"},
                          {2147483648.0, true, "2048.00 MB"},
                          {-3.7, false, "-3"},
                          {std::nan(""), false, "0"}};
    for (const Case& c : cases)
    {
        String s;
        s.FormatByteSize(c.count, c.noGigabytes);
        EXPECT_EQ(s, c.text) << c.count;
    }
    String huge;
    // Printed in full as megabytes this would have nearly 300 digits.
    huge.FormatByteSize(1e300, true);
    EXPECT_LT(huge.Length(), 64u) << "a count beyond any file size is cut, never overflows";
}

TEST(String, MakeFileNameSafe)
{
    String s("a/b:c.d");
    s.MakeFileNameSafe(false);
    EXPECT_EQ(s, "a_b_c.d");
    // With the flag set, the dot is replaced too, which would also remove an extension's
    // separator.
    String dots("a/b:c.d");
    dots.MakeFileNameSafe(true);
    EXPECT_EQ(dots, "a_b_c_d");
    String all("\\/:*?\"<>|x\xE9");
    all.MakeFileNameSafe(false);
    EXPECT_EQ(all, "_________x\xE9");
}

TEST(String, NarrowAndWideConversions)
{
    // Starts with old text because both an empty and a null source must clear the target.
    std::u16string wide = u"stale";
    NarrowToWide(wide, "");
    EXPECT_TRUE(wide.empty());
    NarrowToWide(wide, nullptr);
    EXPECT_TRUE(wide.empty());

    // These bytes follow Windows-1252: 0x80 is the euro sign and 0x9F the Y with diaeresis, not
    // the control codes of Latin-1.
    NarrowToWide(wide, "\xFC\x80\x9F");
    EXPECT_EQ(wide, u"\u00FC\u20AC\u0178");

    std::string narrow = "stale";
    WideToNarrow(narrow, u"");
    EXPECT_TRUE(narrow.empty());
    // Characters outside the code page become underscores; the A with macron is not reduced to a
    // plain A.
    WideToNarrow(narrow, u"a\u0100b\u65E5");
    EXPECT_EQ(narrow, "a_b_");
    WideToNarrow(narrow, u"Flu\u0308gel");
    EXPECT_EQ(narrow, "Fl\xFCgel") << "a decomposed letter joins into the code page's letter";

    // Every narrow byte survives the way through 16-bit text.
    std::string all;
    // Starts at 1 because a zero byte would end the C string passed below.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    NarrowToWide(wide, all.c_str());
    EXPECT_EQ(wide.size(), all.size());
    WideToNarrow(narrow, wide);
    EXPECT_EQ(narrow, all);
}
