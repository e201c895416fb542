// The effect's value-to-text helpers: 8 characters for the host's parameter
// display.

#include "ab/src/VstEffectExt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The smallest concrete effect, without a host. The tests keep it on the stack and never send it
// effClose, which would delete it.
class TextEffect : public VstEffectExt
{
public:
    TextEffect() : VstEffectExt(nullptr, 1, 1) {}
    void Process(float**, float**, int32_t) override {}
};

class FixedFloatEffect : public TextEffect
{
public:
    // The size 9 is the 8 characters of the display plus the terminator.
    void FloatToString(float, char* text) override { std::snprintf(text, 9, "float"); }
};

template <typename Call>
std::string Text(Call call)
{
    char text[64];
    // Filling with '#' makes a stray or unterminated write visible in the returned string.
    std::memset(text, '#', sizeof(text));
    call(text);
    return text;
}

struct FloatCase
{
    float value;
    const char* text;
};
} // namespace

TEST(VstText, FloatToStringFillsEightPlaces)
{
    TextEffect effect;
    // Sign, digits and point share the 8 places. 9999999 still fits with its point, while 10000000
    // would need nine; a minus sign costs one digit, so -1000000 is already too long.
    const FloatCase cases[] = {
        {0.5f, "0.500000"},
        {100.0f, "100.0000"},
        {-0.25f, "-0.25000"},
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},
        {1234567.0f, "1234567."},
        {9999999.0f, "9999999."},
        {-999999.0f, "-999999."},
        {3.0f, "3.000000"},
        {-12.5f, "-12.5000"},
        // Integer parts that do not fit the 8 places.
        {1e8f, "Huge!"},
        {100000000.0f, "Huge!"},
        {10000000.0f, "Huge!"},
        {12345678.0f, "Huge!"},
        {99999992.0f, "Huge!"},
        {-1000000.0f, "Huge!"},
        {-9999999.0f, "Huge!"},
        {-10000000.0f, "Huge!"},
        {INFINITY, "Huge!"},
        {-INFINITY, "Huge!"},
        {NAN, "NaN"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(Text([&](char* t) { effect.FloatToString(c.value, t); }), c.text) << c.value;
}

TEST(VstText, FloatToStringIsAlwaysEightCharactersThatReadBackAsTheValue)
{
    TextEffect effect;
    int32_t checked = 0;
    // Each step flips the sign and grows the size: 0.37, -0.259, 0.8103 and so on, until 1e7 is
    // reached.
    for (float v = 0.37f; std::fabs(v) < 1e7f; v = v * -1.7f + 0.37f)
    {
        // From -1e6 down the text is "Huge!", which std::stod cannot read.
        if (v <= -1e6f)
            continue;
        const std::string text = Text([&](char* t) { effect.FloatToString(v, t); });
        ASSERT_EQ(text.size(), 8u) << v << " -> " << text;
        // Fraction digits are truncated: the text lies within one unit of its
        // last digit below the value, never above it.
        const double back = std::stod(text);
        // For "-0.25000" the point is at position 2, so 8 - 1 - 2 gives 5 places and a last digit
        // of 0.00001.
        const auto places = static_cast<int>(text.size() - 1 - text.find('.'));
        const double lastDigit = std::pow(10.0, -places);
        ASSERT_LE(std::fabs(back), std::fabs(v) + 1e-9) << text;
        ASSERT_LT(std::fabs(v) - std::fabs(back), lastDigit * 1.0001) << text;
        ++checked;
    }
    // Guards against a loop that skipped nearly everything and so proved nothing.
    EXPECT_GT(checked, 20);
}

TEST(VstText, LongToStringRightAlignsInSevenPlaces)
{
    TextEffect effect;
    struct Case
    {
        int32_t value;
        const char* text;
    };
    // Seven is the padding width, not the limit: eight characters, sign included, are still
    // printed.
    const Case cases[] = {
        {42, "     42"},
        {0, "      0"},
        {-42, "    -42"},
        {1234567, "1234567"},
        {99999999, "99999999"},
        {-9999999, "-9999999"},
        {123456789, "Huge!"},
        {100000000, "Huge!"},
        {-10000000, "Huge!"},
        {-123456789, "Huge!"},
        {INT32_MIN, "Huge!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text([&](char* t) { effect.LongToString(c.value, t); }), c.text) << c.value;
}

TEST(VstText, DecibelsHertzAndMillisecondsGoThroughFloatToString)
{
    TextEffect effect;
    // Zero and negative levels have no logarithm, so they get a fixed text.
    EXPECT_EQ(Text([&](char* t) { effect.DbToString(0.0f, t); }), "-oo");
    EXPECT_EQ(Text([&](char* t) { effect.DbToString(-1.0f, t); }), "-oo");
    EXPECT_EQ(Text([&](char* t) { effect.DbToString(1.0f, t); }), "0.000000");
    EXPECT_EQ(Text([&](char* t) { effect.DbToString(10.0f, t); }), "20.00000");
    EXPECT_EQ(Text([&](char* t) { effect.HzToString(0.0f, t); }), "0.000000");
    EXPECT_EQ(Text([&](char* t) { effect.HzToString(100.0f, t); }), "441.0000"); // 44100 / 100
    EXPECT_EQ(Text([&](char* t) { effect.MsToString(441.0f, t); }), "10.00000");
    effect.SetSampleRate(48000.0f);
    // 480 samples at 48000 per second last 10 ms, so the conversion uses the current rate.
    EXPECT_EQ(Text([&](char* t) { effect.MsToString(480.0f, t); }), "10.00000");

    // They reach FloatToString through the object.
    FixedFloatEffect fixed;
    EXPECT_EQ(Text([&](char* t) { fixed.DbToString(1.0f, t); }), "float");
    EXPECT_EQ(Text([&](char* t) { fixed.HzToString(10.0f, t); }), "float");
    EXPECT_EQ(Text([&](char* t) { fixed.MsToString(10.0f, t); }), "float");
    // The fixed text for silence does not pass through FloatToString.
    EXPECT_EQ(Text([&](char* t) { fixed.DbToString(0.0f, t); }), "-oo");
}
