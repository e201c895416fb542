/*
 * Pins the text written for a group's playback mode, start criteria and offset elements, and the
 * records that come back from such text. A writer fills a CapturingStream and its text is mostly
 * compared literally, so key order, indentation and number format are part of the contract.
 * Writers that report a result return 1 for the full form and 0 for the empty form or no output;
 * the readers' counts leave out entries that were not applied. Two reader families are covered:
 * the Xml readers find the version in the list, while the Legacy readers are handed it as an
 * argument.
 */
#include "engine/patchxml/GroupSourceElements.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using elementtest::List;
using elementtest::PresetReader;

namespace
{
// --- PlaybackMode

TEST(PlaybackModeElement, WritesEachModeWithItsOwnKeys)
{
    // A default record has no type to write, so it takes the empty form and the result is 0. Depth
    // 1 indents the line by two spaces.
    PlaybackMode mode;
    loadertest::CapturingStream sampler;
    EXPECT_EQ(WritePlaybackMode(mode, sampler, 1), 0);
    EXPECT_EQ(sampler.text, "  <PlaybackMode version=\"0.90\"/>\n");

    // Speed and legato are followed by the keys of this mode alone. There is no noteValue_speed
    // entry because speedNote is not synced.
    mode.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE);
    loadertest::CapturingStream time;
    EXPECT_EQ(WritePlaybackMode(mode, time, 0), 1);
    EXPECT_EQ(time.text, "<PlaybackMode version=\"0.90\">\n"
                         "  <V name=\"type\" value=\"time_machine\"/>\n"
                         "  <V name=\"speed\" value=\"1\"/>\n"
                         "  <V name=\"legato\" value=\"no\"/>\n"
                         "  <V name=\"smooth\" value=\"1\"/>\n"
                         "  <V name=\"grainLength\" value=\"6\"/>\n"
                         "  <V name=\"hiQuality\" value=\"yes\"/>\n"
                         "</PlaybackMode>\n");

    mode.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE2);
    // A synced note adds noteValue_speed after the common keys and before the mode's own ones. The
    // search covers only that junction, so the start of the element is not checked here.
    mode.speedNote.synced = true;
    mode.speedNote.noteValue = 0.5f;
    loadertest::CapturingStream time2;
    WritePlaybackMode(mode, time2, 0);
    EXPECT_NE(time2.text.find("<V name=\"noteValue_speed\" value=\"0.5\"/>\n"
                              "  <V name=\"transientCopy\" value=\"no\"/>\n"
                              "  <V name=\"transientSize\" value=\"2048\"/>\n"
                              "  <V name=\"analysisGrainSize\" value=\"0\"/>\n"),
              std::string::npos);
}

TEST(PlaybackModeElement, ModeWithoutAWordIsWrittenAsTheEmptyForm)
{
    // Mode 9 has no word to stand in the type entry, so the writer falls back to the same output
    // as for a default record instead of writing a type that could not be read back.
    PlaybackMode mode;
    mode.mode = 9;
    loadertest::CapturingStream out;
    EXPECT_EQ(WritePlaybackMode(mode, out, 0), 0);
    EXPECT_EQ(out.text, "<PlaybackMode version=\"0.90\"/>\n");
}

TEST(PlaybackModeElement, WrittenModesReadBackThroughTheGrammar)
{
    // Every field gets a value other than its default, so a field that a mode does not write shows
    // up as the default in the fresh record that is read back.
    for (int32_t id = 1; id <= 5; ++id)
    {
        PlaybackMode mode;
        mode.mode = id;
        mode.speed = 1.25f;
        mode.legato = true;
        mode.smooth = 0.3f;
        mode.grainLength = 12.5f;
        mode.sliceRelease = 40.0f;
        mode.transientSize = 512;
        mode.speedNote.synced = true;
        mode.speedNote.noteValue = 0.25f;
        loadertest::CapturingStream out;
        WritePlaybackMode(mode, out, 1);
        PresetReader read(out.text);
        // The list is only taken from an accepted parse, and a failure prints the text that was
        // refused.
        ASSERT_EQ(read.result, XML_PARSE_ACCEPTED) << out.text;
        PlaybackMode back;
        ReadPlaybackModeXml(back, read.First());
        EXPECT_EQ(back.mode, id);
        EXPECT_EQ(back.speed, 1.25f);
        EXPECT_TRUE(back.legato);
        EXPECT_TRUE(back.speedNote.synced);
        EXPECT_EQ(back.speedNote.noteValue, 0.25f);
        // The version text "0.90" is stored with its two decimals as hex digits, giving 0x90; the
        // version arguments of the Legacy readers use the same form.
        EXPECT_EQ(back.version, 0x90);
        // Only the modes that own a key write it. For id 4 smooth is not written and comes back as
        // 1.0, while sliceRelease returns as 40; for id 2 it is the other way round, with smooth
        // at 0.3 and sliceRelease at 12.5.
        EXPECT_EQ(back.smooth, id <= 2 ? 0.3f : 1.0f);
        EXPECT_EQ(back.grainLength, id == 2 ? 12.5f : 6.0f);
        EXPECT_EQ(back.sliceRelease, id == 4 ? 40.0f : 12.5f);
        EXPECT_EQ(back.transientSize, id == 5 ? 512 : 2048);
    }
}

// One entry list and the legato flag expected after reading it into a record whose flag was set
// beforehand.
struct LegatoCase
{
    const char* name;
    ValueList list;
    bool legato;
};

// GoogleTest finds this overload through the namespace of LegatoCase, so it must stay beside the
// type; failures then show the case name.
void PrintTo(const LegatoCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaybackLegato : public testing::TestWithParam<LegatoCase>
{
};

// The flag starts as true, so a false result proves that the reader changed it. Below 0.90 the
// legato entry has no say: legato yes at 0.80 gives false, and retrigger yes gives true. The
// version entry stands last in these lists, so the outcome cannot depend on it coming first.
TEST_P(PlaybackLegato, FollowsRetriggerBeforeVersion090)
{
    PlaybackMode mode;
    mode.legato = true;
    ReadPlaybackModeXml(mode, GetParam().list);
    EXPECT_EQ(mode.legato, GetParam().legato);
}

// The generator turns name into part of the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackLegato,
    testing::Values(LegatoCase{"Current", List({{"legato", "yes"}, {"version", "0.90"}}), true},
                    LegatoCase{"OlderWithoutRetrigger", List({{"legato", "yes"}, {"version", "0.80"}}), false},
                    LegatoCase{"OlderRetriggerYes", List({{"retrigger", "yes"}, {"version", "0.80"}}), true},
                    LegatoCase{"OlderRetriggerNo", List({{"retrigger", "no"}, {"legato", "yes"}, {"version", "0.80"}}),
                               false},
                    // Without a version entry the record's own version (0.90) counts.
                    LegatoCase{"NoVersion", List({{"legato", "no"}}), false}),
    [](const testing::TestParamInfo<LegatoCase>& info) { return info.param.name; });

TEST(PlaybackModeElement, UnknownTypeLeavesTheModeAndTheRestApplies)
{
    PlaybackMode mode;
    mode.mode = 2;
    mode.speedNote.synced = true;
    // The unknown type word is not counted, but speed and noteValue_speed are, hence 2. A note
    // value of 0 is stored and also switches synced off.
    EXPECT_EQ(ReadPlaybackModeXml(mode, List({{"type", "sampler"}, {"speed", "inf"}, {"noteValue_speed", "0"}})), 2);
    EXPECT_EQ(mode.mode, 2);
    EXPECT_EQ(mode.speed, 0.0f); // decimal only: "inf" has no number
    EXPECT_FALSE(mode.speedNote.synced);
    EXPECT_EQ(mode.speedNote.noteValue, 0.0f);
}

// A grain length as the older format gives it, the format version in hex form, and the expected
// milliseconds.
struct GrainCase
{
    float samples;
    uint16_t version;
    float ms;
};

// The version prints in decimal, so 0x50 appears as 80 in a failure message.
void PrintTo(const GrainCase& c, std::ostream* os)
{
    *os << c.samples << " at version " << c.version;
}

class OlderGrainLength : public testing::TestWithParam<GrainCase>
{
};

// At version 0x50 the value counts samples: 441 / 44100 * 1000 = 10 ms. From the cases at 0x60 and
// 0x70 on, it is already in milliseconds.
TEST_P(OlderGrainLength, IsConvertedFromSamplesAndKeptInRange)
{
    PlaybackMode mode;
    // The string needs a name of its own so that the pointer from c_str() stays valid during the
    // call.
    const std::string text = std::to_string(GetParam().samples);
    ReadPlaybackModeLegacy(mode, List({{"grainLength", text.c_str()}}), GetParam().version, 44100.0f);
    EXPECT_NEAR(mode.grainLength, GetParam().ms, 0.01f);
}

// Out-of-range values are not clamped to the nearest limit but end at the default 6: 5000 samples
// are about 113 ms, and 0.2 and 101 ms fail at either end. 4000 samples, about 90.70 ms, still
// pass.
INSTANTIATE_TEST_SUITE_P(Cases, OlderGrainLength,
                         testing::Values(GrainCase{441.0f, 0x50, 10.0f}, GrainCase{4000.0f, 0x50, 90.70f},
                                         GrainCase{5000.0f, 0x50, 6.0f}, GrainCase{50.0f, 0x60, 50.0f},
                                         GrainCase{0.2f, 0x60, 6.0f}, GrainCase{101.0f, 0x70, 6.0f}));

TEST(PlaybackModeElement, OlderFormatLegatoIsTheNegatedRetriggerAndSmoothIsScaled)
{
    PlaybackMode mode;
    // Both flags start set, so the checks below show that the reader clears them without being
    // told to by an entry.
    mode.legato = true;
    mode.speedNote.synced = true;
    // The count of 2 covers type and smooth; the legato entry is not read in this format.
    EXPECT_EQ(ReadPlaybackModeLegacy(mode, List({{"type", "time_machine"}, {"smooth", "0.5"}, {"legato", "no"}}), 0x60,
                                     44100.0f),
              2);
    EXPECT_FALSE(mode.legato); // no retrigger entry: retrigger on
    EXPECT_FALSE(mode.speedNote.synced);
    // For the input 0.5 the scaling gives 0.5 * 0.99 = 0.495.
    EXPECT_FLOAT_EQ(mode.smooth, 0.495f);

    // Here retrigger is negated, off giving legato, whereas the Xml reader copies the retrigger
    // value for versions before 0.90.
    ReadPlaybackModeLegacy(mode, List({{"retrigger", "off"}}), 0x70, 44100.0f);
    EXPECT_TRUE(mode.legato);
}

// --- StartCriteria

TEST(StartCriteriaElement, KeySwitchWritesModeRangeAndJoin)
{
    StartCriteria criteria;
    criteria.mode = static_cast<int32_t>(StartMode::ON_KEY);
    criteria.key_min = 24;
    criteria.key_max = 35;
    loadertest::CapturingStream out;
    EXPECT_EQ(WriteStartCriteria(criteria, out, 1, 0), 1);
    EXPECT_EQ(out.text, "<StartCriteria index=\"1\" version=\"0.70\">\n"
                        "  <V name=\"mode\" value=\"on_key\"/>\n"
                        "  <V name=\"key_min\" value=\"24\"/>\n"
                        "  <V name=\"key_max\" value=\"35\"/>\n"
                        "  <V name=\"nextCriteria\" value=\"and\"/>\n"
                        "</StartCriteria>\n");

    criteria.mode = static_cast<int32_t>(StartMode::CYCLE_RANDOM);
    // 7 is no known link word, so the writer falls back to "and", the same word as for 0. The key
    // range is left out because this mode does not use it.
    criteria.nextCriteria = 7;
    loadertest::CapturingStream random;
    WriteStartCriteria(criteria, random, 0, 0);
    EXPECT_EQ(random.text, "<StartCriteria index=\"0\" version=\"0.70\">\n"
                           "  <V name=\"mode\" value=\"cycle_random\"/>\n"
                           "  <V name=\"nextCriteria\" value=\"and\"/>\n"
                           "</StartCriteria>\n");

    // Unlike the other elements, a criteria record that is off has no empty form and leaves the
    // stream untouched.
    criteria.mode = 0;
    loadertest::CapturingStream off;
    EXPECT_EQ(WriteStartCriteria(criteria, off, 0, 0), 0);
    EXPECT_TRUE(off.text.empty());
}

TEST(StartCriteriaElement, GroupStartWritesOnlyActiveRecordsAtTheirIndexes)
{
    StartCriteria criteria[START_CRITERIA_COUNT];
    loadertest::CapturingStream none;
    WriteGroupStart(criteria, none, 1);
    EXPECT_EQ(none.text, "  <GroupStart/>\n");

    // Records 0 and 2 are active with a gap between them. The index attribute is the array
    // position and is not renumbered, so a reader can put each record back in its slot.
    criteria[0].mode = static_cast<int32_t>(StartMode::ON_CONTROLLER);
    criteria[2].mode = static_cast<int32_t>(StartMode::SLICE_TRIGGER);
    loadertest::CapturingStream two;
    WriteGroupStart(criteria, two, 1);
    EXPECT_EQ(two.text.find("  <GroupStart>\n    <StartCriteria index=\"0\""), 0u);
    EXPECT_NE(two.text.find("    <StartCriteria index=\"2\""), std::string::npos);
    EXPECT_EQ(two.text.find("index=\"1\""), std::string::npos);
    EXPECT_NE(two.text.find("      <V name=\"sequencerOnly\" value=\"no\"/>\n"), std::string::npos);
}

TEST(StartCriteriaElement, XmlReaderKeepsWhatTheListDoesNotSet)
{
    StartCriteria criteria;
    // Seven entries give a count of 5, because the unknown words "always" and "xor" are skipped.
    // The later "or" still applies and is stored as 2.
    EXPECT_EQ(ReadStartCriteriaXml(criteria, List({{"mode", "always"},
                                                   {"key_min", "200"},
                                                   {"cycleClass", "3"},
                                                   {"nextCriteria", "xor"},
                                                   {"nextCriteria", "or"},
                                                   {"sequencerOnly", "yes"},
                                                   {"version", "0.70"}})),
              5);
    EXPECT_EQ(criteria.mode, 0); // an unknown mode word keeps the record off
    EXPECT_EQ(criteria.key_min, 200); // not limited to MIDI keys
    // The default stays even though key_min is now 200, so the reader does not enforce min <= max.
    EXPECT_EQ(criteria.key_max, 24);
    EXPECT_EQ(criteria.cycleClass, 3);
    EXPECT_EQ(criteria.nextCriteria, 2);
    EXPECT_TRUE(criteria.sequencerOnly);
}

TEST(StartCriteriaElement, OlderFormatReadsOneKeyBeforeVersion060)
{
    // At 0x5f the single key sets both ends of the range to 36, and key_max 40 is ignored.
    StartCriteria early;
    EXPECT_EQ(ReadStartCriteriaLegacy(early, List({{"key", "36"}, {"key_max", "40"}, {"nextCriteria", "xor"}}), 0x5f),
              2);
    EXPECT_EQ(early.key_min, 36);
    EXPECT_EQ(early.key_max, 36);
    EXPECT_EQ(early.nextCriteria, 0);

    // From 0x60 the roles swap: key is ignored, and the range comes from key_min and key_max.
    StartCriteria later;
    EXPECT_EQ(ReadStartCriteriaLegacy(later, List({{"key", "36"}, {"key_min", "30"}, {"key_max", "40"}}), 0x60), 2);
    EXPECT_EQ(later.key_min, 30);
    EXPECT_EQ(later.key_max, 40);
}

// --- Offsets

TEST(OffsetElements, EmptyFormsWhileNothingIsStored)
{
    PlayPosOffset play;
    // A negative offset counts as nothing to store, so it is lost on writing along with the synced
    // note.
    play.offset = -0.25f;
    play.offsetNote.synced = true; // not stored: the empty form carries nothing
    LoopOffset loop;
    loadertest::CapturingStream out;
    EXPECT_EQ(WritePlayPosOffset(play, out, 1), 0);
    EXPECT_EQ(WriteLoopOffset(loop, out, 1), 0);
    EXPECT_EQ(out.text, "  <PlayPosOffset version=\"0.50\"/>\n  <LoopOffset version=\"0.50\"/>\n");
}

TEST(OffsetElements, SnapAloneForcesTheFullFormAndReadsBack)
{
    PlayPosOffset play;
    // The flag alone is enough for the full form, which then also carries the zero offset.
    play.snapToZero = true;
    loadertest::CapturingStream out;
    EXPECT_EQ(WritePlayPosOffset(play, out, 0), 1);
    EXPECT_EQ(out.text, "<PlayPosOffset version=\"0.50\">\n"
                        "  <V name=\"offset\" value=\"0\"/>\n"
                        "  <V name=\"snapToZero\" value=\"yes\"/>\n"
                        "</PlayPosOffset>\n");

    LoopOffset loop;
    // Only synced notes are written: the loop start has an entry, the loop length does not.
    loop.offsetLoopLength = 0.125f;
    loop.loopStartNote.synced = true;
    loop.loopStartNote.noteValue = 2.0f;
    loadertest::CapturingStream loopOut;
    EXPECT_EQ(WriteLoopOffset(loop, loopOut, 0), 1);
    EXPECT_EQ(loopOut.text, "<LoopOffset version=\"0.50\">\n"
                            "  <V name=\"offsetLoopStart\" value=\"0\"/>\n"
                            "  <V name=\"offsetLoopLength\" value=\"0.125\"/>\n"
                            "  <V name=\"snapToZero\" value=\"no\"/>\n"
                            "  <V name=\"noteValue_offsetLoopStart\" value=\"2\"/>\n"
                            "</LoopOffset>\n");

    LoopOffset back;
    back.loopLengthNote.synced = true; // not named by the list: kept
    ReadLoopOffsetXml(back, List({{"offsetLoopLength", "0.125"},
                                  {"noteValue_offsetLoopStart", "2"},
                                  {"snapToZero", "no"},
                                  {"version", "0.50"}}));
    EXPECT_EQ(back.offsetLoopLength, 0.125f);
    EXPECT_TRUE(back.loopStartNote.synced);
    EXPECT_TRUE(back.loopLengthNote.synced);
}

TEST(OffsetElements, OlderFormatResetsTheNoteValues)
{
    PlayPosOffset play;
    play.offsetNote.synced = true;
    play.offsetNote.noteValue = 3.0f;
    // The count is 1 because only offset is taken; the version comes from the argument, not from
    // the list's entry. Synced false and note value 1 are restored although the list names
    // neither.
    EXPECT_EQ(ReadPlayPosOffsetLegacy(play, List({{"offset", "-0.5"}, {"version", "0.50"}}), 0x60), 1);
    EXPECT_FALSE(play.offsetNote.synced);
    EXPECT_EQ(play.offsetNote.noteValue, 1.0f);
    EXPECT_EQ(play.offset, -0.5f); // stored as read

    // A note value of 0 must not switch synced on, while the 2 read into the loop offset above
    // does.
    EXPECT_EQ(ReadPlayPosOffsetXml(play, List({{"noteValue_offset", "0"}})), 1);
    EXPECT_FALSE(play.offsetNote.synced);
}
} // namespace
