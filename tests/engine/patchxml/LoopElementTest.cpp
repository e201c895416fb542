/*
 * Checks a zone's loop record in both directions: the exact text WriteLoop gives, and what the two
 * readers, ReadLoopXml and ReadLoop, leave in a record that already holds values. The records are
 * filled before each read, so a result shows whether a field was overwritten, reset or kept. Both
 * readers limit the crossfade to the loop start, but they differ in the value it starts from and
 * in what they return.
 */
#include "engine/patchxml/LoopElement.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using elementtest::List;

namespace
{
TEST(LoopElement, WritesItsLinesInOrderWithTheModeWord)
{
    ZoneLoop loop;
    loop.loopStart = 1200;
    loop.loopLength = 4800;
    loop.loopCount = 2;
    loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
    loop.alternatingLoop = 1;
    // A float has no exact 0.1. The writer prints the stored value widened to double, hence
    // 0.10000000149011612 below.
    loop.loopTuning = 0.1f;
    loop.xfadeLength = 300;
    loadertest::CapturingStream out;
    // The 3 becomes the index attribute and the 4 is the nesting level, at two spaces a level:
    // eight before the tag, ten before its values.
    EXPECT_EQ(WriteLoop(loop, out, 3, 4), 1);
    EXPECT_EQ(out.text, "        <Loop index=\"3\" version=\"0.60\">\n"
                        "          <V name=\"loopStart\" value=\"1200\"/>\n"
                        "          <V name=\"loopLength\" value=\"4800\"/>\n"
                        "          <V name=\"loopCount\" value=\"2\"/>\n"
                        "          <V name=\"mode\" value=\"until_release\"/>\n"
                        "          <V name=\"alternatingLoop\" value=\"yes\"/>\n"
                        "          <V name=\"loopTuning\" value=\"0.10000000149011612\"/>\n"
                        "          <V name=\"xfadeLength\" value=\"300\"/>\n"
                        "        </Loop>\n");
}

struct LoopCase
{
    const char* name;
    ValueList list;
    int32_t applied;
    uint8_t mode;
    int32_t loopStart;
    int32_t xfadeLength;
    uint8_t alternating;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside LoopCase. Without it
// a failing row is printed as raw bytes.
void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoopXmlReading : public testing::TestWithParam<LoopCase>
{
};

TEST_P(LoopXmlReading, AppliesTheListOverAStartingRecord)
{
    const LoopCase& c = GetParam();
    ZoneLoop loop;
    // These values tell a reset from a kept field: with no entries mode goes from 1 to 3 and the
    // crossfade from 50 to 0, while loopStart and alternatingLoop stay.
    loop.mode = static_cast<uint8_t>(LoopMode::ONESHOT);
    loop.loopStart = 100;
    loop.xfadeLength = 50;
    loop.alternatingLoop = 1;
    EXPECT_EQ(ReadLoopXml(loop, c.list), c.applied);
    EXPECT_EQ(loop.mode, c.mode);
    EXPECT_EQ(loop.loopStart, c.loopStart);
    EXPECT_EQ(loop.xfadeLength, c.xfadeLength);
    EXPECT_EQ(loop.alternatingLoop, c.alternating);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopXmlReading,
    testing::Values(
        // No "mode" entry reads as until_end; the crossfade starts from 0.
        LoopCase{"NoMode", List({{"loopLength", "10"}}), 1, 3, 100, 0, 1},
        // The crossfade is limited to the loop start whichever comes first.
        LoopCase{"CrossfadeFirst", List({{"xfadeLength", "5000"}, {"loopStart", "1200"}}), 2, 3, 1200, 1200, 1},
        LoopCase{"StartFirst", List({{"loopStart", "1200"}, {"xfadeLength", "5000"}}), 2, 3, 1200, 1200, 1},
        // Only the exact "yes" sets the flag.
        LoopCase{"YesCapital", List({{"alternatingLoop", "Yes"}}), 1, 3, 100, 0, 0},
        LoopCase{"One", List({{"alternatingLoop", "1"}}), 1, 3, 100, 0, 0},
        // An unknown mode word is passed over and not counted.
        LoopCase{"UnknownMode", List({{"mode", "forever"}, {"mode", "oneshot"}, {"mode", "backwards"}}), 1, 1, 100, 0,
                 1},
        // A negative start limits the crossfade below zero, as stored.
        LoopCase{"NegativeStart", List({{"loopStart", "-5"}}), 1, 3, -5, -5, 1},
        LoopCase{"Empty", List({}), 0, 3, 100, 0, 1}),
    [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST(LoopElement, XmlReaderTakesTheVersionWord)
{
    ZoneLoop loop;
    // Cleared first, so that 0x60 can come only from the list's "0.60".
    loop.version = 0;
    EXPECT_EQ(ReadLoopXml(loop, List({{"version", "0.60"}, {"loopTuning", "0.5"}})), 2);
    EXPECT_EQ(loop.version, 0x60);
    EXPECT_FLOAT_EQ(loop.loopTuning, 0.5f);
}

TEST(LoopElement, OlderFormatReaderKeepsTheCrossfadeOfAnEmptyList)
{
    ZoneLoop loop;
    loop.loopStart = 40;
    loop.xfadeLength = 90;
    EXPECT_EQ(ReadLoop(loop, List({})), 0);
    EXPECT_EQ(loop.mode, 3);
    EXPECT_EQ(loop.xfadeLength, 40); // previous value, limited to the start

    // 20 is already below the start of 40, so the limit alone would leave it. The 0 below
    // therefore shows the reset.
    loop.xfadeLength = 20;
    // The result is 0 although mode and alternatingLoop are both taken, so it is no count of
    // applied pairs as ReadLoopXml's is.
    EXPECT_EQ(ReadLoop(loop, List({{"mode", "oneshot"}, {"version", "0.60"}, {"alternatingLoop", "yes"}})), 0);
    EXPECT_EQ(loop.mode, 1);
    EXPECT_EQ(loop.xfadeLength, 0); // a list with pairs starts from 0
    EXPECT_EQ(loop.alternatingLoop, 1);
    EXPECT_EQ(loop.version, ZoneLoop::VERSION); // the older format has no version key
}
} // namespace
