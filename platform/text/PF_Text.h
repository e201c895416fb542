#pragma once

// Text conversions between the three encodings the system meets.
//
// - Narrow engine text is Windows-1252: one byte per character, the code page
//   that patch files, settings and messages carry. All 256 bytes map to a
//   character (the five bytes the code page leaves undefined map to the C1
//   control of the same value), so narrow -> 16-bit -> narrow gives back the
//   same bytes.
// - 16-bit text (char16_t, UTF-16) is the text of path components. It holds
//   every name the operating system can give.
// - The operating system's text is UTF-8 (file names, environment). A POSIX
//   file name is any byte string, not always valid UTF-8; a byte that does
//   not start a well-formed sequence is carried as the lone surrogate
//   U+DC00 + byte, and turned back into that byte on the way out. So
//   UTF-8 -> 16-bit -> UTF-8 gives back the same bytes for every name, valid
//   or not.
//
// All functions are pure, allocate only their result and may be called from
// any thread that may allocate.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform
{

// The 16-bit character of one Windows-1252 byte.
char16_t AnsiCharToUtf16(unsigned char byte) noexcept;

// The Windows-1252 byte of a 16-bit character, or -1 when the code page has
// no such character.
int Utf16CharToAnsi(char16_t ch) noexcept;

// Windows-1252 text to 16-bit text, one character per byte.
std::u16string AnsiToUtf16(std::string_view ansi);

// 16-bit text to Windows-1252. A base letter followed by a combining accent
// (as decomposed names from some file systems carry them) is joined into the
// precomposed letter when the code page has it. Every character the code page
// cannot show becomes defaultChar.
std::string Utf16ToAnsi(std::u16string_view text, char defaultChar = '_');

// UTF-8 to 16-bit text; invalid bytes become U+DC80 to U+DCFF (see above).
std::u16string Utf8ToUtf16(std::string_view utf8);

// 16-bit text to UTF-8. U+DC80 to U+DCFF standing alone become the byte they
// carry; any other unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace platform
