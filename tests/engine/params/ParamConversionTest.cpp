/*
 * Exercises the conversion of engine parameters between native, normalised and display form, where
 * a display target writes text into a buffer and returns 0. Two parameterised suites pin single
 * values and texts, and a sweep over the parameter table checks that normalised values survive a
 * trip through native ones. The remaining tests feed in NaN, infinities, short or null buffers and
 * random bit patterns. Some texts depend on the engine's sample rate, which is shared by all
 * tests, so a test that changes it has to put 44100 back.
 */
#include "engine/params/ParamConversion.h"

#include "engine/params/EngineParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace
{

constexpr ParamForm NATIVE = ParamForm::NATIVE;
constexpr ParamForm NORM = ParamForm::NORMALISED;
constexpr ParamForm DISPLAY = ParamForm::DISPLAY;

// For numeric targets, which need no text buffer. The text tests use the helper below.
float Convert(int32_t tag, ParamForm from, ParamForm to, float value)
{
    return ConvertParameterValue(tag, from, to, value, nullptr, 0);
}

// The buffer starts with a recognisable word, so a conversion that writes nothing fails the
// comparison instead of passing on leftover bytes.
std::string Text(int32_t tag, ParamForm from, float value)
{
    char text[PARAM_TEXT_SIZE] = "untouched";
    const float result = ConvertParameterValue(tag, from, DISPLAY, value, text, sizeof text);
    EXPECT_EQ(result, 0.0f) << "a text target returns 0";
    return text;
}

struct ValueCase
{
    int32_t tag;
    ParamForm from;
    ParamForm to;
    float value;
    float expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ValueCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << "tag " << c.tag << " form " << static_cast<int>(c.from) << "->" << static_cast<int>(c.to) << " of "
        << c.value;
}

class ParamValue : public testing::TestWithParam<ValueCase>
{
};

struct TextCase
{
    int32_t tag;
    ParamForm from;
    float value;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << "tag " << c.tag << " text of " << c.value << " in form " << static_cast<int>(c.from);
}

class ParamText : public testing::TestWithParam<TextCase>
{
};

} // namespace

TEST_P(ParamValue, ConvertsBetweenForms)
{
    const ValueCase& c = GetParam();
    // The tolerance grows with the expected value: about 0.0001 near 0 and about 0.1 at 1000, so
    // one rule serves both small ratios and milliseconds.
    EXPECT_NEAR(Convert(c.tag, c.from, c.to, c.value), c.expected, 1e-4 * (1.0 + std::fabs(c.expected)))
        << "tag " << c.tag;
}

// The expected volumes count 6 dB as a factor of 2: -6 dB is gain 0.5, a share of 0.125 of the
// maximum 4, and its cube root is 0.5. Gain 1 likewise gives the cube root of 1/4, about 0.63. For
// speed, n = 0.5 gives (7 - 1) / 6 = 1 and n = 1 gives (49 - 1) / 6 = 8. For the ratio, 0.2 lies
// at 0.5 because 0.04 is 0.2 squared. The bipolar intensity at 0.75 is (2 * 0.75 - 1)^3 = 0.125.
INSTANTIATE_TEST_SUITE_P(
    Curves, ParamValue,
    testing::Values(
        // Volume: gain on a cubic curve, 0..12 dB.
        ValueCase{138, DISPLAY, NORM, -6.0f, 0.5f}, ValueCase{138, NORM, NATIVE, 1.0f, 4.0f},
        ValueCase{138, NATIVE, NORM, 1.0f, 1.0f / std::exp2(2.0f / 3.0f)},
        // Pan, tune, semitones, decibels.
        ValueCase{139, DISPLAY, NORM, -50.0f, 0.25f}, ValueCase{139, NORM, NATIVE, 1.0f, 1.0f},
        ValueCase{140, DISPLAY, NORM, 12.0f, 1.0f}, ValueCase{140, NORM, NATIVE, 1.0f, 2.0f},
        ValueCase{140, NATIVE, NORM, 0.5f, 0.0f}, ValueCase{3, DISPLAY, NATIVE, 12.0f, 2.0f},
        ValueCase{33, DISPLAY, NORM, 0.0f, 0.5f}, ValueCase{33, NORM, NATIVE, 1.0f, 8.0f},
        // Logarithmic: attack 1..1000 ms with offset 2.
        ValueCase{60, NORM, NATIVE, 0.0f, 1.0f}, ValueCase{60, NORM, NATIVE, 1.0f, 1000.0f},
        ValueCase{60, NATIVE, NORM, 1000.0f, 1.0f},
        // Falling range: ratio from 1 down to 0.04.
        ValueCase{63, NORM, NATIVE, 0.0f, 1.0f}, ValueCase{63, NORM, NATIVE, 1.0f, 0.04f},
        ValueCase{63, NATIVE, NORM, 0.2f, std::log(0.2f) / std::log(0.04f)},
        // Speed: (7^((2n-1)^3 + 1) - 1) / 6.
        ValueCase{4, NORM, NATIVE, 0.0f, 0.0f}, ValueCase{4, NORM, NATIVE, 0.5f, 1.0f},
        ValueCase{4, NORM, NATIVE, 1.0f, 8.0f}, ValueCase{4, NATIVE, NORM, 1.0f, 0.5f},
        // Bipolar cubic intensity.
        ValueCase{181, NORM, NATIVE, 0.75f, 0.125f}, ValueCase{181, NATIVE, NORM, -1.0f, 0.0f},
        // A normalised source is used unclamped; other sources are clamped.
        ValueCase{16, NORM, NATIVE, 1.5f, 1.5f}, ValueCase{16, NATIVE, NORM, 2.0f, 1.0f},
        ValueCase{16, NATIVE, NORM, -3.0f, 0.0f}, ValueCase{138, NATIVE, NORM, -1.0f, 0.0f},
        // Tags without a parameter act as kind 0 over 0..0 (span 1).
        ValueCase{9, NORM, NATIVE, 0.3f, 0.3f}, ValueCase{500, NATIVE, NORM, 0.25f, 0.25f},
        ValueCase{-2, NATIVE, NORM, 7.0f, 1.0f}));

TEST_P(ParamText, ShowsTheValueInItsUnitFormat)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(Text(c.tag, c.from, c.value), c.expected) << "tag " << c.tag;
}

// Leading spaces are part of the expected text. Pan shows (2n - 1) * 100 with a side letter, so
// 0.25 becomes "50 L" and the centre has its own text. A gain of 0 has no finite decibel value and
// shows "-oo". Tag 48 scales with the sample rate: 0.1 * 44100 = 4410 gives "  4.4k".
INSTANTIATE_TEST_SUITE_P(
    Displays, ParamText,
    testing::Values(TextCase{138, NORM, 0.0f, "-oo"}, TextCase{138, NATIVE, 0.0f, "-oo"},
                    TextCase{138, NATIVE, 1.0f, "0.0"}, TextCase{138, NORM, 1.0f, "12.0"},
                    TextCase{139, NORM, 0.5f, "[c]"}, TextCase{139, NORM, 0.25f, "50 L"},
                    TextCase{139, NORM, 1.0f, "100 R"}, TextCase{139, DISPLAY, 30.0f, "30 R"},
                    TextCase{15, NORM, 0.5f, "  0.5"}, TextCase{16, NORM, 0.5f, " 50.0"},
                    TextCase{48, NORM, 0.1f, "  4.4k"}, TextCase{60, NATIVE, 1000.0f, "  1.0k"},
                    TextCase{60, NORM, 0.0f, "  1.0"}, TextCase{123, NATIVE, 1000.0f, "  1.0k"},
                    TextCase{96, NATIVE, 0.5f, " 0.50"}, TextCase{140, NORM, 0.5f, "0.00"},
                    TextCase{140, DISPLAY, -7.0f, "-7.00"}, TextCase{4, NORM, 0.5f, " 1.00"},
                    TextCase{4, NATIVE, 1.0f, " 1.00"}, TextCase{33, DISPLAY, -6.0f, "-6.0"},
                    TextCase{181, NATIVE, 0.5f, "50.0"}, TextCase{71, NORM, 0.75f, " 90.0"}));

TEST(ParamConversion, NativeSurvivesARoundTripThroughNormalised)
{
    // Every parameter: the normalised value a native value maps to gives the
    // same native value back, over the whole curve.
    for (int32_t tag = 2; tag < ENGINE_PARAM_TABLE_SIZE; ++tag)
    {
        const EngineParamDescriptor d = GetEngineParamDescriptor(tag);
        // Tags without a label hold no parameter, so there is no curve to check.
        if (d.label == nullptr)
            continue;
        for (float n : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f})
        {
            const float native = Convert(tag, NORM, NATIVE, n);
            const float back = Convert(tag, NATIVE, NORM, native);
            // Compared in normalised form, where one tolerance fits every parameter however wide
            // its native range is.
            EXPECT_NEAR(back, n, 2e-3f) << "tag " << tag << " n " << n << " native " << native;
        }
    }
}

TEST(ParamConversion, SampleRateFactorReachesTheDisplay)
{
    SetEngineParamSampleRate(96000.0f);
    EXPECT_EQ(Text(48, NORM, 0.5f), " 48.0k");
    // Checks the second rate and also restores the one that the texts for tag 48 in the suite
    // above expect, whatever order the tests run in.
    SetEngineParamSampleRate(44100.0f);
    EXPECT_EQ(Text(48, NORM, 0.5f), " 22.1k");
}

TEST(ParamConversion, UnusableInputsStayDefinedAndTerminated)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Convert(60, NATIVE, NORM, nan), 0.0f) << "a NaN source normalises to 0";
    EXPECT_EQ(Convert(138, NATIVE, NORM, inf), 1.0f);
    // The logarithm of 0 is minus infinity, and clamping turns it into the lower end of the range.
    EXPECT_EQ(Convert(33, NATIVE, NORM, 0.0f), 0.0f) << "log of 0 lands on the bottom";
    EXPECT_EQ(Convert(33, NATIVE, NORM, -2.0f), 0.0f);

    // The pan text takes an unclamped normalised value; huge or NaN values
    // must not overflow its integer conversion.
    EXPECT_EQ(Text(139, NORM, 1e30f), "199999900 R");
    EXPECT_EQ(Text(139, NORM, nan), "200000100 L");

    // A short buffer receives a cut, terminated text; a null one is skipped.
    char small[4];
    std::memset(small, 'x', sizeof small);
    ConvertParameterValue(60, NATIVE, DISPLAY, 1000.0f, small, sizeof small);
    EXPECT_STREQ(small, "  1");
    // The size of 16 is deliberately not zero: the null pointer alone must stop the write.
    EXPECT_EQ(ConvertParameterValue(60, NATIVE, DISPLAY, 1000.0f, nullptr, 16), 0.0f);

    char huge[PARAM_TEXT_SIZE];
    // A value near the top of the float range would need dozens of digits in plain decimal
    // notation. The check is on the length, not on the wording.
    ConvertParameterValue(16, NORM, DISPLAY, 3e38f, huge, sizeof huge);
    EXPECT_LT(std::strlen(huge), PARAM_TEXT_SIZE);
}

TEST(ParamConversion, ArbitraryHostAndScriptInputsStayDefined)
{
    // Hosts and scripts pass any tag, form and bit pattern; the sanitizer
    // build turns any undefined conversion on the way into a failure.
    std::mt19937 random(12345);
    // The range includes negative tags, and the forms below also take values other than the three
    // named at the top.
    std::uniform_int_distribution<int32_t> tags(-10, 340);
    std::uniform_int_distribution<int32_t> forms(-1, 4);
    for (int i = 0; i < 20000; ++i)
    {
        // Raw bits reach NaN, infinities and denormals, which a distribution over ordinary numbers
        // would hardly produce.
        const uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Most raw patterns are extremely large or small, so every third value is built from a
        // fraction in -1..1 scaled by 2^-10 to 2^29, which covers ordinary magnitudes too.
        if (i % 3 == 0)
            value = std::ldexp(static_cast<float>(bits % 2001) / 1000.0f - 1.0f,
                               static_cast<int>(bits % 40) - 10);
        char text[PARAM_TEXT_SIZE];
        std::memset(text, 'x', sizeof text);
        // A numeric target may leave the buffer alone, and the empty string lets that pass. Once
        // text is written over this first byte, the 'x' filling means the terminator has to come
        // from the conversion.
        text[0] = '\0';
        const float result =
            ConvertParameterValue(tags(random), static_cast<ParamForm>(forms(random)),
                                  static_cast<ParamForm>(forms(random)), value, text, sizeof text);
        (void)result;
        ASSERT_NE(std::memchr(text, '\0', sizeof text), nullptr) << "text stays terminated";
    }
}
