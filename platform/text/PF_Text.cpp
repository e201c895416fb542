/*
 * Converts text both ways between code page bytes, UTF-16 and UTF-8 with small tables and bit
 * arithmetic. Widening a code page byte is one to one, while narrowing looks one unit ahead so
 * that a letter and its accent can become one byte. The two UTF-8 functions share a convention:
 * the decoder turns a byte it rejects into a lone low surrogate and the encoder turns that back,
 * so they must change together. No function keeps state between calls.
 */
#include "platform/text/PF_Text.h"

#include <cstdint>

namespace platform
{
namespace
{

// Characters of the bytes 0x80 to 0x9F; the rest of the code page equals
// the first 256 Unicode characters.
constexpr char16_t ANSI_HIGH_CONTROLS[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Precomposed letters of the code page and their decomposed form. Lower-case
// letters are the upper-case ones plus 0x20, base letter included.
struct Composition
{
    char16_t composed;
    char16_t base;
    char16_t mark;
};

constexpr char16_t GRAVE = 0x0300, ACUTE = 0x0301, CIRCUMFLEX = 0x0302, TILDE = 0x0303, DIAERESIS = 0x0308,
                   RING = 0x030A, CARON = 0x030C, CEDILLA = 0x0327;

// Compose derives the lower-case half from these rows, so a row belongs here only if its base and
// its composed character both have a lower-case form exactly 0x20 higher.
constexpr Composition UPPER_COMPOSITIONS[] = {
    {0xC0, 'A', GRAVE},     {0xC1, 'A', ACUTE},      {0xC2, 'A', CIRCUMFLEX}, {0xC3, 'A', TILDE},
    {0xC4, 'A', DIAERESIS}, {0xC5, 'A', RING},       {0xC7, 'C', CEDILLA},    {0xC8, 'E', GRAVE},
    {0xC9, 'E', ACUTE},     {0xCA, 'E', CIRCUMFLEX}, {0xCB, 'E', DIAERESIS},  {0xCC, 'I', GRAVE},
    {0xCD, 'I', ACUTE},     {0xCE, 'I', CIRCUMFLEX}, {0xCF, 'I', DIAERESIS},  {0xD1, 'N', TILDE},
    {0xD2, 'O', GRAVE},     {0xD3, 'O', ACUTE},      {0xD4, 'O', CIRCUMFLEX}, {0xD5, 'O', TILDE},
    {0xD6, 'O', DIAERESIS}, {0xD9, 'U', GRAVE},      {0xDA, 'U', ACUTE},      {0xDB, 'U', CIRCUMFLEX},
    {0xDC, 'U', DIAERESIS}, {0xDD, 'Y', ACUTE},
};

// Pairs that break the 0x20 rule, so each case has its own row: 0x0160 and 0x0161 differ by 1, and
// 0xFF has its capital at 0x0178.
constexpr Composition OTHER_COMPOSITIONS[] = {
    {0xFF, 'y', DIAERESIS}, {0x0178, 'Y', DIAERESIS}, {0x0160, 'S', CARON},
    {0x0161, 's', CARON},   {0x017D, 'Z', CARON},     {0x017E, 'z', CARON},
};

// The precomposed character of base + mark, or 0 when the code page has none.
char16_t Compose(char16_t base, char16_t mark) noexcept
{
    for (const Composition& c : UPPER_COMPOSITIONS)
    {
        if (c.mark != mark)
            continue;
        if (c.base == base)
            return c.composed;
        // 'e' is 0x65 and 'E' is 0x45, so 'e' with ACUTE meets the 0xC9 row and gives 0xE9.
        if (c.base + 0x20 == base)
            return static_cast<char16_t>(c.composed + 0x20);
    }
    for (const Composition& c : OTHER_COMPOSITIONS)
    {
        if (c.mark == mark && c.base == base)
            return c.composed;
    }
    return 0;
}

// Added to a rejected byte, which is at least 0x80, this gives U+DC80 to U+DCFF. Well-formed UTF-8
// never decodes to one of these standing alone, so the mark is unambiguous.
constexpr char16_t ESCAPE_BASE = 0xDC00;
constexpr char16_t REPLACEMENT = 0xFFFD;

bool IsContinuation(unsigned char b) noexcept
{
    return (b & 0xC0) == 0x80;
}

// Writes the shortest form, as the decoder demands: U+20AC gives E2 82 AC. The caller must keep
// surrogates out, since the three-byte branch would encode them like any other value.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

char16_t AnsiCharToUtf16(unsigned char byte) noexcept
{
    if (byte >= 0x80 && byte < 0xA0)
        return ANSI_HIGH_CONTROLS[byte - 0x80];
    return byte;
}

int Utf16CharToAnsi(char16_t ch) noexcept
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    // The index gives the byte back: 0x0178 is entry 31, so it becomes 0x9F. U+0081 is in the
    // table and keeps its value, but U+0080 is not and gives -1.
    for (int i = 0; i < 32; ++i)
    {
        if (ANSI_HIGH_CONTROLS[i] == ch)
            return 0x80 + i;
    }
    return -1;
}

std::u16string AnsiToUtf16(std::string_view ansi)
{
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi)
        out.push_back(AnsiCharToUtf16(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text, char defaultChar)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char16_t ch = text[i];
        if (i + 1 < text.size())
        {
            // Only the next unit is tried, so at most one accent joins a letter. An accent that
            // cannot join is converted on its own in the next round and becomes defaultChar.
            char16_t composed = Compose(ch, text[i + 1]);
            if (composed != 0)
            {
                ch = composed;
                ++i;
            }
        }
        // A character above U+FFFF is two units here, and neither has a byte, so it leaves two
        // defaultChar.
        int byte = Utf16CharToAnsi(ch);
        out.push_back(byte < 0 ? defaultChar : static_cast<char>(byte));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    size_t i = 0;
    while (i < n)
    {
        unsigned char b0 = s[i];
        if (b0 < 0x80)
        {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte; the ranges rule
        // out over-long forms, encoded surrogates and values above U+10FFFF.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
        {
            len = 3;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        }
        else if (b0 >= 0xF0 && b0 <= 0xF4)
        {
            len = 4;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        }
        // The length test must come before s[i + 1] is read: a sequence cut off by the end of the
        // text then fails without a read past it.
        bool valid = len != 0 && i + len <= n && s[i + 1] >= lo && s[i + 1] <= hi;
        for (size_t k = 2; valid && k < len; ++k)
            valid = IsContinuation(s[i + k]);
        if (!valid)
        {
            // Only the first byte is escaped and decoding resumes at the next one, so a good
            // character after a broken start survives: E2 41 gives U+DCE2 and then 'A'.
            out.push_back(static_cast<char16_t>(ESCAPE_BASE + b0));
            ++i;
            continue;
        }
        // The mask drops the length bits of the first byte. For E2 82 AC it is 0x0F, which leaves
        // 2, and the two shifts then build 0x20AC.
        uint32_t cp = b0 & (0x7F >> len);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here; its upper bits give 0xD83D and its lower ten bits
            // 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char16_t ch = text[i];
        // Pairs must be tested before escapes, because the low half of a real pair can also lie in
        // U+DC80 to U+DCFF and would be written as a raw byte.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            uint32_t cp = 0x10000 + ((static_cast<uint32_t>(ch) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        }
        else if (ch >= ESCAPE_BASE + 0x80 && ch <= ESCAPE_BASE + 0xFF)
        {
            out.push_back(static_cast<char>(ch - ESCAPE_BASE));
        }
        else if (ch >= 0xD800 && ch <= 0xDFFF)
        {
            AppendUtf8(out, REPLACEMENT);
        }
        else
        {
            AppendUtf8(out, ch);
        }
    }
    return out;
}

} // namespace platform
