#include "engine/patchxml/XmlNumbers.h"

#include "engine/patchxml/XmlLineWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{
std::string Format(const char* format, double value)
{
    std::string out;
    AppendXmlFormat(out, format, value);
    return out;
}

// The C library's text with its exponent widened to three digits.
std::string LibraryWithWideExponent(const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    std::string out = text;
    size_t e = out.find_first_of("eE");
    if (e != std::string::npos && e + 4 <= out.size() && (e + 4 == out.size() || out[e + 4] == ' ' || out[e + 4] == '|'))
    {
        out.insert(e + 2, "0"); // e+dd
        // The widened exponent takes one blank of the padding.
        if (out.front() == ' ')
            out.erase(0, 1);
        else if (e + 5 < out.size() && out[e + 5] == ' ')
            out.erase(e + 5, 1);
    }
    return out;
}

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

TEST(XmlNumbers, FloatFieldsInTheDialectsForm)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.10000000149011612"},
        {1e-5f, "9.9999997473787516e-006"},
        {3.0f, "3"},
        {0.5f, "0.5"},
        {1.0f, "1"},
        {-0.332f, "-0.33199998736381531"},
        {1e20f, "100000002004087730000"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1e-4f, "9.9999997473787516e-005"},
        {0.001f, "0.0010000000474974513"},
        {1e30f, "1.0000000150474662e+030"},
        {FLT_MIN, "1.1754943508222875e-038"},
        {FLT_MAX, "3.4028234663852886e+038"},
        {12345.678f, "12345.677734375"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatXmlFloat(c.value), c.text) << c.text;
}

TEST(XmlNumbers, EveryWrittenSingleReadsBackUnchanged)
{
    std::mt19937 random(1234);
    int checked = 0;
    for (int i = 0; i < 200000; ++i)
    {
        uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value))
            continue;
        const std::string text = FormatXmlFloat(value);
        ASSERT_EQ(Bits(ReadXmlFloat(text.c_str())), bits) << text;
        ++checked;
    }
    EXPECT_GT(checked, 150000);
}

TEST(XmlNumbers, ConversionsAgreeWithTheLibraryUpToSeventeenDigits)
{
    // Up to 17 significant digits the dialect's forms are printf's, apart
    // from the exponent's width.
    std::mt19937_64 random(99);
    const char* formats[] = {"%.17g", "%.6g", "%g", "%.3e", "%.16e", "%+.9G", "%12.4g", "%-12.1e|", "%#.3g"};
    // Fixed forms ask for digits before the point too: values below 1e8.
    const char* fixedFormats[] = {"%.2f", "%f", "%010.3f", "%.0f"};
    for (int i = 0; i < 3000; ++i)
    {
        double value = std::ldexp(static_cast<double>(random() % 100000000) / 1e7 - 5.0,
                                  static_cast<int>(random() % 120) - 60);
        for (const char* format : formats)
            ASSERT_EQ(Format(format, value), LibraryWithWideExponent(format, value)) << format << " " << value;
        if (std::fabs(value) < 1e8)
            for (const char* format : fixedFormats)
                ASSERT_EQ(Format(format, value), LibraryWithWideExponent(format, value)) << format << " " << value;
    }
    // Beyond 17 significant digits the further digits are zeros.
    EXPECT_EQ(Format("%.25f", 0.1), "0.1000000000000000100000000");
    EXPECT_EQ(Format("%.20e", 1.0 / 3.0), "3.33333333333333310000e-001");
    EXPECT_EQ(Format("%.0f", 1e22), "10000000000000000000000");
}

TEST(XmlNumbers, NonFiniteValuesAreWrittenAsNumbers)
{
    EXPECT_EQ(FormatXmlFloat(std::nan("")), "0");
    EXPECT_EQ(FormatXmlFloat(INFINITY), "1.7976931348623157e+308");
    EXPECT_EQ(FormatXmlFloat(-INFINITY), "-1.7976931348623157e+308");
    EXPECT_EQ(ReadXmlFloat(FormatXmlFloat(INFINITY).c_str()), FLT_MAX);
}

TEST(XmlNumbers, ReadersTakeDecimalTextOnly)
{
    const struct
    {
        const char* text;
        double value;
    } doubles[] = {
        {"1.5", 1.5},         {"  -2.25e2xyz", -225.0}, {"+.5", 0.5},   {"7.", 7.0},
        {"1e", 1.0},          {"1e+", 1.0},             {"0x1A", 0.0},  {"inf", 0.0},
        {"nan", 0.0},         {"-infinity", -0.0},      {"", 0.0},      {"abc", 0.0},
        {".", 0.0},           {"1e999", DBL_MAX},       {"-1e999", -DBL_MAX}, {"1e-999", 0.0},
        {"00012", 12.0},      {"\t\n 3", 3.0},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(ReadXmlDouble(c.text), c.value) << c.text;
    EXPECT_EQ(ReadXmlDouble(nullptr), 0.0);
    EXPECT_EQ(ReadXmlFloat("1e39"), FLT_MAX);
    EXPECT_EQ(ReadXmlFloat("-1e39"), -FLT_MAX);

    const struct
    {
        const char* text;
        int32_t value;
    } ints[] = {
        {"42", 42},           {"  -7x", -7}, {"+3", 3},         {"x1", 0},           {"", 0},
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"-2147483649", INT32_MIN},
        {"99999999999999999999", INT32_MAX}, {"3.9", 3},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ReadXmlInt(c.text), c.value) << c.text;
    EXPECT_EQ(ReadXmlInt(nullptr), 0);
}

// Decimal texts of every shape read as the C library reads them (correctly
// rounded), with a text ending anywhere in or after the number: digit runs
// longer than a 64-bit integer holds, points anywhere, exponents up to the
// ends of the range and beyond, signs, blanks and junk around the number.
TEST(XmlNumbers, DoublesReadAsTheLibraryReadsThem)
{
    std::mt19937 random(2024);
    const auto digits = [&random](int count)
    {
        std::string run;
        for (int i = 0; i < count; ++i)
            run.push_back(static_cast<char>('0' + random() % 10));
        return run;
    };
    const char* leads[] = {"", "-", "+", "  ", "\t-", "--", "+-", "- ", "."};
    const char* tails[] = {"", "\"", "x", "e", "e+", "E-", ".", " 5", "e5x", "/>"};
    for (int i = 0; i < 300000; ++i)
    {
        std::string text = leads[random() % std::size(leads)];
        text += digits(static_cast<int>(random() % 26));
        if (random() % 3 != 0)
            text += "." + digits(static_cast<int>(random() % 24));
        if (random() % 2 == 0)
        {
            text += random() % 2 == 0 ? "e" : "E";
            const int sign = static_cast<int>(random() % 3);
            text += sign == 0 ? "" : sign == 1 ? "-" : "+";
            text += std::to_string(random() % 2 == 0 ? random() % 40 : random() % 340);
        }
        text += tails[random() % std::size(tails)];
        // The library's reading of the same text; beyond the range its
        // infinities are the largest finite values and everything that
        // underflows to below the normal range is not compared.
        const double library = std::strtod(text.c_str(), nullptr);
        if (library != 0.0 && std::fabs(library) < DBL_MIN)
            continue;
        const double expected = std::isinf(library) ? std::copysign(DBL_MAX, library) : library;
        const double got = ReadXmlDouble(text.c_str());
        uint64_t gotBits = 0;
        uint64_t expectedBits = 0;
        std::memcpy(&gotBits, &got, sizeof(got));
        std::memcpy(&expectedBits, &expected, sizeof(expected));
        ASSERT_EQ(gotBits, expectedBits) << "\"" << text << "\"";
        ASSERT_EQ(Bits(ReadXmlFloat(text.c_str())),
                  Bits(static_cast<float>(std::clamp(expected, -static_cast<double>(FLT_MAX),
                                                     static_cast<double>(FLT_MAX)))))
            << "\"" << text << "\"";
    }
}

// Texts at and around the midpoints between neighbouring singles, where a
// single read from the text directly and one read through the correctly
// rounded double can differ: ReadXmlFloat always answers the latter.
TEST(XmlNumbers, SinglesNearMidpointsRoundThroughTheDouble)
{
    std::mt19937 random(77);
    const char* formats[] = {"%.17e", "%.16e", "%.17g", "%.19g", "%.22g", "%.9g", "%.12g"};
    for (int i = 0; i < 300000; ++i)
    {
        // Mostly singles of the sizes patch values have (1e-9 to 1e7), some
        // of every size.
        const uint32_t bits = i % 4 == 0 ? random() % 0x7f000000u : 0x30000000u + random() % 0x1c000000u;
        float low = 0.0f;
        std::memcpy(&low, &bits, sizeof(low));
        const float high = std::nextafter(low, FLT_MAX);
        double value = (static_cast<double>(low) + static_cast<double>(high)) * 0.5;
        // A few doubles off the midpoint either way, or a few hundred.
        const int reach = i % 2 == 0 ? 4 : 300;
        const int steps = static_cast<int>(random() % (2 * reach - 1)) - (reach - 1);
        for (int s = 0; s < std::abs(steps); ++s)
            value = std::nextafter(value, steps < 0 ? 0.0 : DBL_MAX);
        char text[64];
        std::snprintf(text, sizeof(text), formats[random() % std::size(formats)], value);
        const float expected = static_cast<float>(std::strtod(text, nullptr));
        ASSERT_EQ(Bits(ReadXmlFloat(text)), Bits(expected)) << text;
        const std::string negative = std::string("-") + text;
        ASSERT_EQ(Bits(ReadXmlFloat(negative.c_str())), Bits(-expected)) << negative;
    }
}

TEST(XmlNumbers, VersionWordsRoundTrip)
{
    const struct
    {
        uint16_t word;
        const char* text;
    } cases[] = {
        {0x60, "0.60"}, {0xA0, "0.a0"}, {0x105, "1.5"}, {0x110, "1.10"}, {0x5, "0.5"}, {0x100, "1.0"}, {0xFFFF, "ff.ff"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        AppendXmlFormat(text, "%x.%x", c.word >> 8, c.word & 0xFF);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ReadXmlVersion(text.c_str()), c.word) << c.text;
    }
    const struct
    {
        const char* text;
        uint16_t word;
    } reads[] = {{"1", 0x100}, {" 0x1.0x2", 0x102}, {"", 0}, {"x.1", 0}, {"1.", 0x100}, {"1.A0", 0x1A0}};
    for (const auto& c : reads)
        EXPECT_EQ(ReadXmlVersion(c.text), c.word) << c.text;
}
