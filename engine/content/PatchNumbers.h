#pragma once

// Numbers in patch texts, read the same way on every machine and in every
// locale: the readers of the patch XML dialect, of the older text format and
// of the object model's parameter lists.
//
// The readers accept decimal text only: leading blanks, an optional sign,
// digits with an optional fraction and exponent; no hexadecimal, no infinity
// or NaN. Text without a number reads as 0; a number beyond the range reads
// as the largest value of its sign.
//
// Pure functions; any thread.

#include <cstdint>

// The longest leading decimal number of the text (atof's rules without
// hexadecimal, infinity or NaN); 0 for null or text without a number.
double ReadXmlDouble(const char* text);
// ReadXmlDouble as a single, kept within the finite range.
float ReadXmlFloat(const char* text);
// Leading blanks, an optional sign and the leading decimal digits (atoi's
// rules), kept within the 32-bit range; 0 when there are none.
int32_t ReadXmlInt(const char* text);

// A version text "major.minor", both hexadecimal ("%hx.%hx"), as the word
// major << 8 | minor kept to 16 bits: "0.60" is 0x60, "1.5" is 0x105. Both
// parts start at 0, so a missing or unreadable part counts as 0.
uint16_t ReadXmlVersion(const char* text);
