#pragma once

// Numbers in the patch XML dialect, written and read the same way on every
// machine and in every locale.
//
// Floating values are written in printf's forms ("%.23g" for every float
// field) with at most 17 significant digits: the digits of the value
// correctly rounded to 17 (or fewer, when fewer are asked for), any further
// requested digits are zeros, and exponents have at least three digits
// ("9.9999997473787516e-006"). 17 digits identify every double, so every
// float widened to double and written this way reads back as the same
// single. Non-finite values have no text of their own: NaN is written as 0
// and an infinity as the largest finite double of its sign.
//
// The readers accept decimal text only, as the dialect's element readers need
// it: leading blanks, an optional sign, digits with an optional fraction and
// exponent; no hexadecimal, no infinity or NaN. Text without a number reads
// as 0; a number beyond the range reads as the largest value of its sign.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>

// The parts of a printf conversion that apply to floating values.
struct XmlFloatSpec
{
    char conversion = 'g'; // one of e E f F g G
    int precision = -1;    // -1: printf's default of 6
    int width = 0;
    bool leftAlign = false; // '-'
    bool plusSign = false;  // '+'
    bool blankSign = false; // ' '
    bool alternate = false; // '#'
    bool zeroPad = false;   // '0'
};

// Appends the value in the form of the conversion.
void AppendXmlFloat(std::string& out, double value, const XmlFloatSpec& spec);
// The value as "%.23g" writes it: 0.1f gives "0.10000000149011612".
std::string FormatXmlFloat(double value);

// The longest leading decimal number of the text (atof's rules without
// hexadecimal, infinity or NaN); 0 for null or text without a number.
double ReadXmlDouble(const char* text);
// ReadXmlDouble as a single, kept within the finite range.
float ReadXmlFloat(const char* text);
// Leading blanks, an optional sign and the leading decimal digits (atoi's
// rules), kept within the 32-bit range; 0 when there are none.
int32_t ReadXmlInt(const char* text);

// A version text "major.minor", both hexadecimal ("%hx.%hx"), as the word
// major << 8 | minor kept to 16 bits: "0.60" is 0x60, "1.5" is 0x105. A
// missing part counts as 0.
uint16_t ReadXmlVersion(const char* text);
