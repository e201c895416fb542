#pragma once

// The one line writer of the patch XML dialect.
//
// Every element writer emits its lines through WriteXmlLine: indentation
// (the stream's indentWidth blanks per level, at most 64 levels), the
// printf-style formatted text and one line feed, written with one Write and
// counted in the stream's lineCount (which the patch preamble records).
// Lines are formatted per call into storage of the calling thread and are
// never cut, however long: a line always ends its quotes. Floating
// conversions take the dialect's number forms (XmlNumbers.h: at most 17
// significant digits, three-digit exponents), so the text is the same on
// every machine and in every locale; the other conversions are printf's.
//
// Free texts are escaped by the caller (String::XmlEscape) before they are
// formatted in. Results of Write are not examined: a stream keeps its own
// failure state (PatchFileStream::HasWriteFailed).
//
// Any thread; one stream per thread. Never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/String.h" // QUAVERLY_PRINTF_FORMAT

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Most indentation levels a line gets.
inline constexpr int32_t XML_MAX_INDENT_LEVELS = 64;

// Appends printf-style formatted text (conversions d i u o x X c s p e E f F
// g G and %%, with flags, width, precision and length modifiers; %n is
// skipped without writing).
void AppendXmlFormat(std::string& out, const char* format, ...) QUAVERLY_PRINTF_FORMAT(2, 3);
void AppendXmlFormatV(std::string& out, const char* format, va_list args);

// Writes one line at the level (0 or below: no indentation) and returns the
// stream.
FileStream& WriteXmlLine(FileStream& stream, int32_t level, const char* format, ...) QUAVERLY_PRINTF_FORMAT(3, 4);
FileStream& WriteXmlLineV(FileStream& stream, int32_t level, const char* format, va_list args);

// The declaration every document starts with: <?xml version="1.0"?>.
FileStream& WriteXmlHeader(FileStream& stream);

// Writes one line at the level from pieces that are already text, each with
// its own Write and without copying them: for values too long to format
// (a script's source text), written as "<V name=\"...\" value=\"" + escaped
// text + "\"/>".
FileStream& WriteXmlPieces(FileStream& stream, int32_t level, std::initializer_list<std::string_view> pieces);
