#pragma once

// Decimal numbers read from text that files carry (patch values, parameter
// lists), the same way on every machine and in every locale.
//
// The readers accept decimal text only: leading blanks, an optional sign,
// digits with an optional fraction and exponent; no hexadecimal, no infinity
// or NaN, which the C library's conversions would let in. Text without a
// number reads as 0; a number beyond the range reads as the largest value of
// its sign.
//
// Pure functions; any thread.

#include <cstdint>

// Past leading blanks (space, tab, line feed, vertical tab, form feed,
// carriage return) and an optional sign; negative tells the sign.
const char* SkipDecimalBlanksAndSign(const char* text, bool& negative) noexcept;

// The longest leading decimal number of the text (atof's rules without
// hexadecimal, infinity or NaN); 0 for null or text without a number.
double ParseDecimalDouble(const char* text) noexcept;
// ParseDecimalDouble as a single, kept within the finite range.
float ParseDecimalFloat(const char* text) noexcept;
// Leading blanks, an optional sign and the leading decimal digits (atoi's
// rules), kept within the 32-bit range; 0 when there are none.
int32_t ParseDecimalInt(const char* text) noexcept;
