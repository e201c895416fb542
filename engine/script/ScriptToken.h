#pragma once

// Token codes of the script language, shared by the source scanner, which
// returns them, and the grammar, which declares its terminals with the same
// numbers.
//
// 0 ends the input; 1 to 255 are single characters (the byte value read
// unsigned); 258 to 265 are the value tokens and the line end; 266 to 377
// are the keywords, one code each in the order of ScriptKeywordText; 378 is
// the grammar's precedence symbol for the unary operators and is never
// scanned.

#include <cstdint>

namespace scripttoken
{
constexpr int32_t END = 0;
constexpr int32_t STRING = 258;    // a literal in double quotes
constexpr int32_t INT_VAR = 259;   // "$" name
constexpr int32_t INT_ARRAY = 260; // "%" name
constexpr int32_t NUMBER = 261;    // decimal, or hexadecimal ending in h or H
constexpr int32_t IDENT = 262;     // a name without a prefix character
constexpr int32_t STR_VAR = 263;   // "@" name
constexpr int32_t STR_ARRAY = 264; // "!" name
constexpr int32_t NEWLINE = 265;

constexpr int32_t FIRST_KEYWORD = 266;
constexpr int32_t KEYWORD_COUNT = 112;
constexpr int32_t LAST_KEYWORD = FIRST_KEYWORD + KEYWORD_COUNT - 1; // 377
constexpr int32_t UNARY = 378;
} // namespace scripttoken

// The text of keyword code (266..377), null for any other code.
const char* ScriptKeywordText(int32_t code) noexcept;
