/*
 * Checks the process-wide table of engine parameters: its names, descriptors, changeable defaults,
 * the one display factor that follows the sample rate, and which modules a tag belongs to. Lookups
 * go by tag and must give a usable answer for tags outside the table as well. Defaults and the
 * rate outlive a single test, so each test that changes them puts them back, and the rate tests
 * expect to start at 44100. One test also reads the table from several threads while the rate
 * changes.
 */
#include "engine/params/EngineParamTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Puts a changed default back when a test ends, as the table is process-wide.
class DefaultRestorer
{
public:
    // The current default is read when the object is created, so it must be declared before the
    // first change. The destructor then restores it however the test body ends, also when an
    // ASSERT returns early.
    explicit DefaultRestorer(int32_t tag) : tag(tag), saved(GetEngineParamDescriptor(tag).defaultValue) {}
    ~DefaultRestorer() { SetEngineParamDefault(tag, saved); }

private:
    int32_t tag;
    float saved;
};

} // namespace

// Two answers have to be told apart: a tag outside the parameters gives the text "unknown", while
// a gap inside the table gives a null pointer. Code that prints a name must therefore handle null
// for tags such as 9 and 17. Descriptors make no such difference, as their label is null in both
// cases.
TEST(EngineParamTable, NamesInsideAndOutsideTheTable)
{
    EXPECT_STREQ(GetEngineParamName(0), "unknown");
    EXPECT_STREQ(GetEngineParamName(193), "unknown");
    EXPECT_STREQ(GetEngineParamName(-5), "unknown");
    EXPECT_EQ(GetEngineParamName(9), nullptr) << "a tag inside the table without a parameter has no name";
    EXPECT_EQ(GetEngineParamName(17), nullptr);
    EXPECT_STREQ(GetEngineParamName(138), "Volume");
    EXPECT_STREQ(GetEngineParamName(2), "Smooth");
    EXPECT_STREQ(GetEngineParamName(191), "L.Tune");
    EXPECT_EQ(GetEngineParamDescriptor(17).label, nullptr);
    EXPECT_EQ(GetEngineParamDescriptor(400).label, nullptr);
    EXPECT_EQ(GetEngineParamDescriptor(-1).label, nullptr);
}

TEST(EngineParamTable, EveryEntryIsWellFormed)
{
    int32_t labelled = 0;
    for (int32_t tag = 0; tag < ENGINE_PARAM_TABLE_SIZE; ++tag)
    {
        const EngineParamDescriptor d = GetEngineParamDescriptor(tag);
        // Adds the tag to the message of any check that fails in this pass of the loop.
        SCOPED_TRACE("tag " + std::to_string(tag));
        // The unit must be a valid string even for gaps, so it is checked before the label; a
        // parameter without a unit has "" instead.
        ASSERT_NE(d.unit, nullptr);
        // A gap must be neutral: without a label it may carry neither a modulation target nor a
        // text id.
        if (d.label == nullptr)
        {
            EXPECT_EQ(d.modTarget, 0);
            EXPECT_EQ(d.textId, 0);
            continue;
        }
        ++labelled;
        EXPECT_GE(tag, 2);
        EXPECT_GT(std::strlen(d.label), 0u);
        EXPECT_GE(static_cast<int32_t>(d.kind), 0);
        EXPECT_LE(static_cast<int32_t>(d.kind), 13);
        EXPECT_TRUE(d.textId == 50000 || (d.textId >= 70020 && d.textId <= 70187)) << d.textId;
        EXPECT_GE(d.modTarget, 0);
        EXPECT_LE(d.modTarget, 80);
    }
    // The tags 2 to 191 are 190 numbers, so 125 parameters leave 65 gaps among them.
    EXPECT_EQ(labelled, 125) << "tags 2 to 191 with a parameter";
}

TEST(EngineParamTable, EntriesKeepTheirDesignedValues)
{
    // The fields stand in the order of the rows below; factor is compared with displayFactor.
    struct Case
    {
        int32_t tag;
        const char* label;
        ParamKind kind;
        float minimum, maximum, factor, defaultValue;
        const char* unit;
        int32_t modTarget, textId;
    };
    // A spread over the families, including the odd entries that stay as
    // they are: equal ends (4, 49, 155), a falling range (63), defaults
    // outside the range (104, 144).
    const Case cases[] = {
        {4, "Speed", ParamKind::SPEED, 0, 0, 100, 1, "%", 12, 70026},
        {5, "Grain", ParamKind::LOGARITHMIC, 0.3f, 100, 2, 0, "ms", 11, 70035},
        {32, "Bandw. 1", ParamKind::LINEAR, 0.33333334f, 3, 0, 1, "oct.", 26, 70081},
        {49, "Noise", ParamKind::GAIN_CUBIC, 0, 0, 0, -6, "dB", 50, 70104},
        {50, "N.Color", ParamKind::LINEAR, 0, 1, 100, 0.5f, "", 0, 70105},
        {63, "Ratio", ParamKind::LOGARITHMIC, 1, 0.04f, 0, 0.25f, "", 0, 70109},
        {71, "Angle", ParamKind::LINEAR, -1, 1, 180, 0, "\xB0", 54, 70115},
        {104, "Colour", ParamKind::LINEAR, 0, 5, 20, 10, "", 0, 70134},
        {144, "Aux Send 1", ParamKind::GAIN_CUBIC, 0, 12, 0, -1000, "dB", 2, 70040},
        {155, "Sustain", ParamKind::GAIN_CUBIC, 0, 0, 0, 0, "dB", 76, 70169},
        {181, "Intensity", ParamKind::BIPOLAR_CUBIC, -1, 1, 100, 0, "%", 17, 50000},
        {182, "Freq.", ParamKind::LOGARITHMIC, 0.02f, 210, 0, 1, "Hz", 18, 70155},
        {191, "L.Tune", ParamKind::SEMITONES, -12, 12, 0, 0, "st.", 0, 50000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("tag " + std::to_string(c.tag));
        const EngineParamDescriptor d = GetEngineParamDescriptor(c.tag);
        ASSERT_NE(d.label, nullptr);
        EXPECT_STREQ(d.label, c.label);
        EXPECT_EQ(d.kind, c.kind);
        // Exact comparison is right here, as the numbers are stored constants and not computed
        // results.
        EXPECT_EQ(d.minimum, c.minimum);
        EXPECT_EQ(d.maximum, c.maximum);
        EXPECT_EQ(d.displayFactor, c.factor);
        EXPECT_EQ(d.defaultValue, c.defaultValue);
        EXPECT_STREQ(d.unit, c.unit);
        EXPECT_EQ(d.modTarget, c.modTarget);
        EXPECT_EQ(d.textId, c.textId);
    }
}

TEST(EngineParamTable, DefaultsChangeOnlyWhereATargetExists)
{
    // Tag 2 is restored too, though its default should not move: if the refusal ever stopped
    // working, the later tests would still find the old value.
    DefaultRestorer keep2(2), keep138(138);
    SetEngineParamDefault(2, 0.7f);
    // Tag 2 has a modTarget of 0, and for such a parameter the setter leaves the default alone.
    EXPECT_EQ(GetEngineParamDescriptor(2).defaultValue, 0.0f) << "tag 2 has no modulation target";
    SetEngineParamDefault(138, -12.0f);
    EXPECT_EQ(GetEngineParamDescriptor(138).defaultValue, -12.0f);
    // Out-of-range tags are ignored rather than written past the table.
    SetEngineParamDefault(0, 1.0f);
    SetEngineParamDefault(193, 1.0f);
    SetEngineParamDefault(-7, 1.0f);
    EXPECT_EQ(GetEngineParamDescriptor(0).defaultValue, 0.0f);
}

TEST(EngineParamTable, SampleRateFactorFollowsTheLastRateSet)
{
    EXPECT_EQ(GetEngineParamDescriptor(48).displayFactor, 44100.0f);
    SetEngineParamSampleRate(96000.0f);
    EXPECT_EQ(GetEngineParamDescriptor(48).displayFactor, 96000.0f);
    EXPECT_EQ(GetEngineParamDescriptor(47).displayFactor, 16.0f) << "only tag 48 follows the rate";
    // Puts the starting rate back; the next test accepts only 44100 and 48000 from its first read
    // on.
    SetEngineParamSampleRate(44100.0f);
}

// Three readers poll tag 48 while this thread switches the rate 20000 times. Each read must give
// one of the two rates, never a mixture of their bytes or a third value.
TEST(EngineParamTable, RateChangesWhileOtherThreadsRead)
{
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    const float f = GetEngineParamDescriptor(48).displayFactor;
                    if (f != 44100.0f && f != 48000.0f)
                        ++badReads;
                }
            });
    }
    // The loop ends with i = 19999, which is odd, so the last rate written is 44100 and the table
    // is left as it was found.
    for (int i = 0; i < 20000; ++i)
        SetEngineParamSampleRate(i % 2 == 0 ? 48000.0f : 44100.0f);
    stop = true;
    // The readers refer to stop and badReads on this stack, so they have to end before the
    // function does. Destroying a thread that was not joined would also terminate the program.
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(GetEngineParamDescriptor(48).displayFactor, 44100.0f);
}

namespace
{

struct ModuleCase
{
    int32_t tag;
    ModuleIdentity module;
    bool expected;
};

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as ModuleCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ModuleCase& c, std::ostream* os)
{
    *os << "tag " << c.tag << " module 0x" << std::hex << c.module;
}

class ParamForModule : public testing::TestWithParam<ModuleCase>
{
};

} // namespace

TEST_P(ParamForModule, MatchesTheModulesItsTagAddresses)
{
    const ModuleCase& c = GetParam();
    EXPECT_EQ(IsEngineParamForModule(c.tag, c.module), c.expected)
        << "tag " << c.tag << " module 0x" << std::hex << c.module;
}

// The upper digits of an identity give the family and kind, the last two the subtype, and a tag
// may depend on any of them. Tag 155 fits 0x10200 but not 0x10201, so there the subtype decides,
// while tag 167 fits both 0x10100 and 0x10103. Tag 181 belongs to internal modulators and 187 to
// external ones, so each is rejected by the other family.
INSTANTIATE_TEST_SUITE_P(
    Modules, ParamForModule,
    testing::Values(
        // Effects: the common output gain and send gains, then type-specific ranges.
        ModuleCase{12, 0x40200, true}, ModuleCase{12, 0x41300, true}, ModuleCase{12, 0x10100, false},
        ModuleCase{91, 0x41200, true}, ModuleCase{60, 0x40200, true}, ModuleCase{60, 0x40300, false},
        ModuleCase{66, 0x40300, true}, ModuleCase{40, 0x40713, true}, ModuleCase{15, 0x40600, false},
        ModuleCase{113, 0x41400, true}, ModuleCase{129, 0x41300, true}, ModuleCase{136, 0x41300, false},
        ModuleCase{79, 0x40b00, true}, ModuleCase{87, 0x40b00, false}, ModuleCase{138, 0x40200, false},
        // Internal modulators by kind and subtype.
        ModuleCase{167, 0x10100, true}, ModuleCase{167, 0x10103, true}, ModuleCase{168, 0x10100, false},
        ModuleCase{168, 0x10105, true}, ModuleCase{155, 0x10201, false}, ModuleCase{155, 0x10200, true},
        ModuleCase{160, 0x10202, true}, ModuleCase{160, 0x10200, false}, ModuleCase{182, 0x10100, true},
        ModuleCase{181, 0x10500, true}, ModuleCase{164, 0x10500, true}, ModuleCase{176, 0x10400, true},
        ModuleCase{176, 0x10300, false}, ModuleCase{187, 0x10100, false},
        // External modulators and playback sources.
        ModuleCase{187, 0x20107, true}, ModuleCase{181, 0x20107, false}, ModuleCase{5, 0x30200, true},
        ModuleCase{2, 0x30501, true}, ModuleCase{9, 0x30200, false}, ModuleCase{5, 0x40200, false},
        // No module at all.
        ModuleCase{12, NO_MODULE, false}, ModuleCase{5, 0, false}));
