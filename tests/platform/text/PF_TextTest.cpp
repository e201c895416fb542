/*
 * Checks the conversions between Windows-1252, UTF-8 and UTF-16 in both directions. The narrow
 * code page is tested byte by byte and with decomposed letters that must be joined first. UTF-8 is
 * tested with well-formed text, with chosen invalid sequences and with random bytes, since a byte
 * string has to come back unchanged after a trip through UTF-16.
 */
#include "platform/text/PF_Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(PlatformText, Windows1252MapsEveryByteBothWays)
{
    for (int b = 0; b < 256; ++b)
    {
        char16_t ch = platform::AnsiCharToUtf16(static_cast<unsigned char>(b));
        EXPECT_EQ(platform::Utf16CharToAnsi(ch), b) << b;
    }
    EXPECT_EQ(platform::AnsiCharToUtf16(0x80), u'\u20AC');
    EXPECT_EQ(platform::AnsiCharToUtf16(0x9F), u'\u0178');
    // 0x81 has no character in the code page, so it maps to the control character of the same
    // value and the round trip still holds.
    EXPECT_EQ(platform::AnsiCharToUtf16(0x81), u'\u0081');
    EXPECT_EQ(platform::AnsiCharToUtf16(0xE9), u'\u00E9');
    // Characters of the C1 range that the code page puts elsewhere.
    EXPECT_EQ(platform::Utf16CharToAnsi(u'\u0080'), -1);
    EXPECT_EQ(platform::Utf16CharToAnsi(u'\u0100'), -1);
}

TEST(PlatformText, NarrowingJoinsDecomposedLetters)
{
    struct Case
    {
        std::u16string in;
        std::string out;
    };
    // A base letter and its mark join when the code page has the result: e and U+0301 give 0xE9.
    // Otherwise each leftover becomes the fallback, so a second grave after a joined one gives
    // 0xE0 and then '_'.
    const Case cases[] = {
        {u"e\u0301", "\xE9"},
        {u"E\u0301", "\xC9"},
        {u"y\u0308", "\xFF"},
        {u"Y\u0308", "\x9F"},
        {u"s\u030C", "\x9A"},
        {u"c\u0327a", "\xE7"
                      "a"},
        {u"x\u0301", "x_"},
        {u"\u0301", "_"},
        {u"a\u0300\u0300", "\xE0_"},
        {u"\u65E5", "?"},
    };
    for (const Case& c : cases)
    {
        // The fallback is the caller's choice, so the last case asks for '?' in place of '_'.
        char fallback = c.out == "?" ? '?' : '_';
        EXPECT_EQ(platform::Utf16ToAnsi(c.in, fallback), c.out);
    }
}

TEST(PlatformText, Utf8DecodesWellFormedText)
{
    // One character each of one, two, three and four bytes; the last needs a surrogate pair in
    // UTF-16.
    EXPECT_EQ(platform::Utf8ToUtf16("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00FC\u20AC\U0001F600");
    EXPECT_EQ(platform::Utf16ToUtf8(u"a\u00FC\u20AC\U0001F600"), "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::Utf8ToUtf16("\xEF\xBF\xBF\xF4\x8F\xBF\xBF"), u"\uFFFF\U0010FFFF");
}

TEST(PlatformText, InvalidUtf8BytesAreCarriedAndGivenBack)
{
    struct Case
    {
        std::string in;
        std::u16string out;
    };
    // Each byte that can't be decoded becomes the lone surrogate 0xDC00 plus the byte: 0xC0 gives
    // 0xDCC0.
    const Case cases[] = {
        {"\xC0\x80", u"\xDCC0\xDC80"},                     // over-long NUL
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},           // over-long slash
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\xE2\x82", u"\xDCE2\xDC82"},                     // cut short
        {"\x80z", u"\xDC80z"},                             // a lone continuation byte
        {"\xE2\x82z", u"\xDCE2\xDC82z"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.out);
        EXPECT_EQ(platform::Utf16ToUtf8(c.out), c.in);
    }
    // Unpaired surrogates that do not carry a byte have no UTF-8 form.
    EXPECT_EQ(platform::Utf16ToUtf8(u"\xD800x\xDC00"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(PlatformText, EveryByteStringSurvivesUtf16)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 5000; ++round)
    {
        // Lengths run from 0 to 23, so the empty string is covered.
        std::string bytes(rng() % 24, '\0');
        for (char& b : bytes)
        {
            // Mostly high bytes, so that valid and invalid sequences mix.
            unsigned r = rng();
            b = static_cast<char>(r % 4 == 0 ? r % 128 : 0x80 + (r >> 8) % 128);
        }
        ASSERT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes)), bytes);
    }
}
