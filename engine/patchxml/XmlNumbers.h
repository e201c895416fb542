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
// The readers (ReadXmlDouble, ReadXmlFloat, ReadXmlInt, ReadXmlVersion) are
// shared with the object model and the older text format:
// engine/content/PatchNumbers.h.
//
// Pure functions; any thread.

#include "engine/content/PatchNumbers.h"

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
