/*
 * Checks how an effect slot becomes a Z2_Effect element and how it is read back. Reading takes one
 * list for the common keys and an optional second list for the child element, whose tag decides
 * the effect type and the block that is filled. The lists are either literal pairs or come from
 * parsing the written text inside a preset document. Further tests cover which impulse response
 * path is stored for each save mode, using a temporary folder as the base. The last suite writes,
 * reads and rewrites a record for each type it lists.
 */
#include "engine/patchxml/EffectChildElements.h"
#include "engine/patchxml/EffectElement.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using elementtest::CountOf;
using elementtest::HasLine;
using elementtest::List;
using elementtest::V;
using loadertest::NativePath;

namespace
{
// The fixed arguments give index 2 and no indentation, which the literal texts below rely on. The
// save mode and base folder matter to the convolution path test; the other tests leave them at
// their defaults.
std::string Write(const EffectSlotParams& record, int32_t saveMode = 0, const Path& base = Path())
{
    loadertest::CapturingStream out;
    WriteEffect(record, out, 2, 0, saveMode, base);
    return out.text;
}

std::string NativeText(const Path& path)
{
    std::string text;
    path.ToNativeString(text);
    return text;
}

// ---- Frame ----------------------------------------------------------------------------------

TEST(EffectElement, WritesTheSixCommonLinesThenTheChild)
{
    EffectSlotParams record;
    record.type = EffectType::GAINER;
    record.bypass = true;
    record.outLevel = 0.5f;
    // Comparing the whole text pins order and indentation as well as values. Lines not set above
    // show the defaults of a fresh record: classID -1, outLevelDry 1 and partition -1.
    EXPECT_EQ(Write(record), "<Z2_Effect index=\"2\" version=\"0.50\">\n"
                             "  <V name=\"routersOpen\" value=\"no\"/>\n"
                             "  <V name=\"classID\" value=\"-1\"/>\n"
                             "  <V name=\"bypass\" value=\"yes\"/>\n"
                             "  <V name=\"outLevel\" value=\"0.5\"/>\n"
                             "  <V name=\"outLevelDry\" value=\"1\"/>\n"
                             "  <V name=\"sendFXOutPartition\" value=\"-1\"/>\n"
                             "  <Gainer version=\"0.50\">\n"
                             "    <V name=\"gain\" value=\"1\"/>\n"
                             "  </Gainer>\n"
                             "</Z2_Effect>\n");
}

TEST(EffectElement, KeyOrderAndUnknownKeysDoNotChangeTheRecord)
{
    const ValueList written = List({{"routersOpen", "yes"},
                                    {"classID", "7"},
                                    {"bypass", "yes"},
                                    {"outLevel", "0.5"},
                                    {"outLevelDry", "0.25"},
                                    {"sendFXOutPartition", "3"},
                                    {"version", "0.50"}});
    const ValueList reversed = List({{"version", "0.50"},
                                     {"sendFXOutPartition", "3"},
                                     {"outLevelDry", "0.25"},
                                     {"outLevel", "0.5"},
                                     {"bypass", "yes"},
                                     {"mystery", "1"},
                                     {"classID", "7"},
                                     {"routersOpen", "yes"}});
    EffectSlotParams first;
    EffectSlotParams second;
    ReadEffect(first, written, nullptr, Path());
    ReadEffect(second, reversed, nullptr, Path());
    EXPECT_EQ(Write(first), Write(second));
    // Equal texts would also result if both reads had ignored their keys, so the values are
    // checked on one record too.
    EXPECT_TRUE(first.bypass && first.routersOpen);
    EXPECT_EQ(first.classID, 7);
    EXPECT_EQ(first.outLevelDry, 0.25f);
    EXPECT_EQ(first.sendFXOutPartition, 3);
}

TEST(EffectElement, ConvertsFlagsAndThePartitionAsStored)
{
    // The number is read as a floating value and cut toward zero, so 2.9 gives 2 and -2.9 gives
    // -2. Exponents count, a hex prefix stops after its 0, and nan becomes 0. As a fresh record
    // holds -1, a 0 proves that the key was applied.
    struct
    {
        const char* partition;
        int32_t expected;
    } const partitions[] = {{"2.9", 2}, {"-2.9", -2}, {"0x10", 0}, {"1e3", 1000}, {"nan", 0}};
    for (const auto& c : partitions)
    {
        EffectSlotParams record;
        ReadEffect(record, List({{"sendFXOutPartition", c.partition}}), nullptr, Path());
        EXPECT_EQ(record.sendFXOutPartition, c.expected) << c.partition;
    }
    for (const char* text : {"Yes", "1", "true"})
    {
        EffectSlotParams record;
        // Starts as true so that a false can only come from the reader: any of these words
        // switches the flag off, because only the exact lower-case "yes" means on.
        record.bypass = true;
        ReadEffect(record, List({{"bypass", text}}), nullptr, Path());
        EXPECT_FALSE(record.bypass) << text;
    }
}

TEST(EffectElement, ChildSetsTheTypeAndLeavesTheOtherBlocks)
{
    EffectSlotParams record;
    record.type = EffectType::COMPRESSOR;
    record.compressor.threshold = 0.5f;
    record.compressor.model = CompressorParams::MODEL_PRO;
    // The tag given to the list, not a key in it, selects the limiter. Each effect type has its
    // own block in the record, so the compressor settings survive the change of type.
    const ValueList limiter = List({{"inGain", "2"}, {"version", "0.50"}}, XML_CHILD_LIMITER);
    ReadEffect(record, List({}), &limiter, Path());
    EXPECT_EQ(record.type, EffectType::LIMITER);
    EXPECT_EQ(record.limiter.inGain, 2.0f);
    EXPECT_EQ(record.compressor.threshold, 0.5f);
    EXPECT_EQ(record.compressor.model, CompressorParams::MODEL_PRO);
}

// ---- Flat children -----------------------------------------------------------------------

struct ChildCase
{
    const char* name;
    int32_t childCode;
    ValueList list;
    // A plain function pointer, so the lambdas in the cases cannot capture anything.
    bool (*check)(const EffectSlotParams&);
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it must stay in the
// namespace of ChildCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ChildCase& c, std::ostream* os)
{
    *os << c.name;
}

class EffectChildReading : public testing::TestWithParam<ChildCase>
{
};

TEST_P(EffectChildReading, StoresTheKeysOfItsBlock)
{
    const ChildCase& c = GetParam();
    EffectSlotParams record;
    // The parameter is const, so the list is copied before its tag is set. The cases leave the tag
    // at 0 and name the child in childCode instead.
    ValueList child = c.list;
    child.tag = c.childCode;
    ReadEffect(record, List({}), &child, Path());
    EXPECT_TRUE(c.check(record));
}

// Each case starts from a fresh record, so an unknown or wrongly cased word shows up as the
// default: "Pro" leaves model 0 where "pro" gives 2. An unknown word does not stop the other keys,
// as the drive of 0.5 beside "Tube" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectChildReading,
    testing::Values(
        ChildCase{"CompressorModelWord", XML_CHILD_COMPRESSOR, List({{"model", "pro"}}),
                  [](const EffectSlotParams& r) { return r.compressor.model == 2; }},
        ChildCase{"CompressorModelCaseMatters", XML_CHILD_COMPRESSOR, List({{"model", "Pro"}}),
                  [](const EffectSlotParams& r) { return r.compressor.model == 0; }},
        ChildCase{"DistortionTypeWord", XML_CHILD_DISTORTION, List({{"type", "transistor"}}),
                  [](const EffectSlotParams& r) { return r.distortion.type == 1; }},
        ChildCase{"DistortionTypeCaseMatters", XML_CHILD_DISTORTION, List({{"type", "Tube"}, {"drive", "0.5"}}),
                  [](const EffectSlotParams& r) { return r.distortion.type == 0 && r.distortion.drive == 0.5f; }},
        ChildCase{"DelayNoteZeroIsNotSynced", XML_CHILD_DELAY, List({{"noteValue_time", "0"}}),
                  [](const EffectSlotParams& r) { return !r.delay.timeNote.synced && r.delay.timeNote.noteValue == 0; }},
        ChildCase{"DelayNoteHalfIsSynced", XML_CHILD_DELAY, List({{"noteValue_time", "0.5"}}),
                  [](const EffectSlotParams& r) {
                      // No key carries the synced flag here; it follows from the note value, with
                      // 0 meaning not synced and 0.5 meaning synced.
                      return r.delay.timeNote.synced && r.delay.timeNote.noteValue == 0.5f;
                  }},
        ChildCase{"SendLevelsOneLevel", XML_CHILD_SEND_LEVELS, List({{"level_3", "0.25"}, {"level_8", "0"}}),
                  [](const EffectSlotParams& r) {
                      // Levels run from 0 to 7 and start at 1. The key level_8 carries 0, so a
                      // write that landed on the last level instead would be noticed.
                      return r.sendLevels.level[3] == 0.25f && r.sendLevels.level[2] == 1.0f &&
                             r.sendLevels.level[7] == 1.0f;
                  }},
        ChildCase{"FilterBrindle", XML_CHILD_FILTER, List({{"type", "brindle"}}),
                  [](const EffectSlotParams& r) { return r.type == EffectType::FILTER && r.filter.subtype == 16; }},
        ChildCase{"FilterLadder", XML_CHILD_FILTER, List({{"type", "ladder"}}),
                  [](const EffectSlotParams& r) { return r.filter.subtype == 17; }},
        ChildCase{"FilterBandKeysForALowPass", XML_CHILD_FILTER, List({{"freq_2", "900"}, {"type", "lp2pole"}}),
                  [](const EffectSlotParams& r) { return r.filter.subtype == 6 && r.filter.freq_2 == 900.0f; }},
        ChildCase{"FilterUnknownWordKeepsTheModel", XML_CHILD_FILTER, List({{"type", "lp3pole"}}),
                  [](const EffectSlotParams& r) { return r.filter.subtype == 0; }},
        ChildCase{"PannerFlagsIsTheRole", XML_CHILD_SURROUND_PANNER,
                  List({{"presetSpeakerSetup", "99"}, {"spk_03_flags", "2"}}),
                  [](const EffectSlotParams& r) { return r.surroundPanner.speakers.speakers[3].role == 2; }},
        ChildCase{"PannerUnknownVolumeWord", XML_CHILD_SURROUND_PANNER,
                  List({{"volumeAlgorithm", "volume_algorithm_linear"}}),
                  [](const EffectSlotParams& r) { return r.surroundPanner.volumeAlgorithm == 1; }},
        ChildCase{"PannerCountsLimited", XML_CHILD_SURROUND_PANNER,
                  List({{"presetSpeakerSetup", "99"}, {"numSpk", "40"}, {"numSrc", "-3"}}),
                  [](const EffectSlotParams& r) {
                      // Counts are limited to 0 to 16, so 40 becomes 16 and -3 becomes 0. Setup 99
                      // has no layout of its own, which lets the counts from the list stand.
                      return r.surroundPanner.speakers.count == 16 && r.surroundPanner.sources.count == 0;
                  }},
        ChildCase{"ConvolutionWithoutFileKeepsItEmpty", XML_CHILD_VOV, List({{"preDelay", "5"}}),
                  [](const EffectSlotParams& r) {
                      return r.convolution.irFile.IsEmpty() && r.convolution.preDelay == 5.0f;
                  }}));

TEST(EffectChildElements, TempoSyncWritesTheNoteValueOnlyWhileSynced)
{
    EffectSlotParams record;
    record.type = EffectType::PHASER;
    // The value alone is not enough: it stays in the record but is left out of the text until the
    // synced flag is set, so reading such text back gives an unsynced effect.
    record.phaser.speedNote.noteValue = 0.25f;
    EXPECT_EQ(CountOf(Write(record), "noteValue_speed"), 0);
    record.phaser.speedNote.synced = true;
    EXPECT_TRUE(HasLine(Write(record), "    " + V("noteValue_speed", "0.25")));
}

TEST(EffectChildElements, FilterWritesTheKeysOfItsModel)
{
    struct
    {
        int32_t model;
        int32_t lines;
        const char* first;
    } const cases[] = {{24, 9, "freq_1"}, {22, 3, "freq_1"}, {19, 13, "cutoff"}, {8, 2, "cutoff"}};
    for (const auto& c : cases)
    {
        EffectSlotParams record;
        record.type = EffectType::FILTER;
        record.filter.subtype = c.model;
        const std::string text = Write(record);
        // Counting starts at the child element so that the six common lines of the frame are not
        // included.
        const size_t child = text.find("<Filter type=");
        ASSERT_NE(child, std::string::npos) << c.model;
        EXPECT_EQ(CountOf(text.substr(child), "<V "), c.lines) << c.model;
        // Both searches start at the child, so equal positions mean that the first line there is
        // the expected key. The count above rules out that both simply found nothing.
        EXPECT_EQ(text.find("<V name=\"", child), text.find(std::string("<V name=\"") + c.first, child));
    }
    EffectSlotParams unnamed;
    unnamed.type = EffectType::FILTER;
    // Model 18 has no type word to write, so the slot counts as not writable even though its
    // effect type is set. A fresh record without a type is refused as well.
    unnamed.filter.subtype = 18;
    EXPECT_FALSE(IsEffectWritable(unnamed));
    EffectSlotParams empty;
    EXPECT_FALSE(IsEffectWritable(empty));
}

TEST(EffectChildElements, PannerLayoutReplacesEditedSpeakersUnlessItHasNone)
{
    EffectSlotParams record;
    record.type = EffectType::SURROUND_PANNER;
    SurroundPannerParams& panner = record.surroundPanner;
    // Copied before the edits, this is the arrangement that belongs to the default preset setup
    // and the one expected back after reading.
    const SpeakerSetup layout = panner.speakers;
    panner.speakers.speakers[1].x = 0.123f;
    panner.speakers.count = 2;
    const std::string text = Write(record);
    EXPECT_TRUE(HasLine(text, "    " + V("spk_01_role", std::to_string(layout.speakers[1].role))));
    // Two speakers at three lines each make six: the writer follows the edited count, even though
    // the reader will replace these speakers.
    EXPECT_EQ(CountOf(text, "name=\"spk_"), 6);
    EXPECT_EQ(CountOf(text, "name=\"src_"), 0);

    elementtest::PresetReader reader(text);
    ASSERT_EQ(reader.result, 0);
    EffectSlotParams restored;
    ReadEffect(restored, reader.First(), reader.Second(), Path());
    EXPECT_EQ(restored.surroundPanner.speakers, layout);

    // Setup 77 has no layout, so nothing replaces the speakers from the text, and the edited count
    // and position come back as written.
    panner.presetSpeakerSetup = 77;
    elementtest::PresetReader custom(Write(record));
    ASSERT_EQ(custom.result, 0);
    EffectSlotParams kept;
    ReadEffect(kept, custom.First(), custom.Second(), Path());
    EXPECT_EQ(kept.surroundPanner.speakers.count, 2);
    EXPECT_EQ(kept.surroundPanner.speakers.speakers[1].x, 0.123f);
}

TEST(EffectChildElements, ConvolutionBlockSizeIsLimited)
{
    // Above 1024 the size is cut to 1024, while a negative one becomes 256 rather than 0. Values
    // between pass unchanged, including 0 and 1023, so there is no rounding to a power of two.
    struct
    {
        const char* text;
        int32_t expected;
    } const cases[] = {{"-5", 256}, {"4096", 1024}, {"1024", 1024}, {"1023", 1023}, {"512", 512}, {"0", 0}};
    for (const auto& c : cases)
    {
        EffectSlotParams record;
        ValueList child = List({{"convolutionBlockSize", c.text}}, XML_CHILD_VOV);
        ReadEffect(record, List({}), &child, Path());
        EXPECT_EQ(record.convolution.convolutionBlockSize, c.expected) << c.text;
    }
}

class ConvolutionPaths : public testing::Test
{
protected:
    // The slash at the end makes the text name the folder itself, so that file names can be
    // appended to it.
    Path Base() const { return NativePath(dir.Path().string() + "/"); }
    testsupport::TempDir dir;
};

TEST_F(ConvolutionPaths, SaveModesChooseTheStoredReference)
{
    ConvolutionParams block;
    block.irFile = NativePath(dir / "rooms" / "hall.wav");
    const Path base = Base();
    // Mode 0 stores the file where it is, mode 2 points to a file of the same name in "IR Samples"
    // under the base, and mode 3 stores no path.
    EXPECT_EQ(NativeText(GetStoredIrPath(block, 0, base)), NativeText(block.irFile));
    EXPECT_EQ(NativeText(GetStoredIrPath(block, 2, base)), (dir / "IR Samples" / "hall.wav").string());
    EXPECT_TRUE(GetStoredIrPath(block, 3, base).IsEmpty());

    // Once a save path is set, modes 1 and 2 work from it, so the collected name becomes "big
    // hall.wav". Mode 0 still gives the original file.
    block.irSavePath = NativePath(dir / "copies" / "big hall.wav");
    EXPECT_EQ(NativeText(GetStoredIrPath(block, 0, base)), NativeText(block.irFile));
    EXPECT_EQ(NativeText(GetStoredIrPath(block, 2, base)), (dir / "IR Samples" / "big hall.wav").string());
    Path relative = GetStoredIrPath(block, 1, base);
    EXPECT_FALSE(relative.IsAbsolute());
    // A relative path can only be compared after it has been resolved against the same base that
    // was used to store it.
    relative.MakeAbsolute(base);
    relative.Normalize();
    EXPECT_EQ(NativeText(relative), NativeText(block.irSavePath));
}

TEST_F(ConvolutionPaths, CollectingRefusesNamesThatLeaveTheFolder)
{
    const Path base = Base();
    for (const char* name : {"..", ".", ""})
    {
        ConvolutionParams block;
        // The component is put together by hand so that the odd name arrives as a file name
        // instead of being parsed as a step in a path.
        PathComponent file;
        file.kind = PathComponentKind::File;
        file.name = std::u16string(name, name + std::char_traits<char>::length(name));
        block.irFile = base;
        block.irFile.AppendComponent(file);
        EXPECT_TRUE(GetStoredIrPath(block, 2, base).IsEmpty()) << '"' << name << '"';
    }
    ConvolutionParams separated;
    PathComponent file;
    file.kind = PathComponentKind::File;
    // The separator sits inside a single component. A collected name has to be one plain name,
    // because joining this one to the folder could lead out of it, so the result must be empty.
    file.name = u"..\\evil.wav";
    separated.irFile = base;
    separated.irFile.AppendComponent(file);
    EXPECT_TRUE(GetStoredIrPath(separated, 2, base).IsEmpty());
}

TEST_F(ConvolutionPaths, StoredReferenceReadsBackAbsoluteAgainstThePatchFolder)
{
    EffectSlotParams record;
    record.type = EffectType::CONVOLUTION;
    record.convolution.irFile = NativePath(dir / "IR Samples" / "hall.wav");
    // Mode 1 stores the reference relative to the base, so reading needs the same folder to arrive
    // at the absolute path again.
    const std::string text = Write(record, 1, Base());
    elementtest::PresetReader reader(text);
    ASSERT_EQ(reader.result, 0) << text;
    EffectSlotParams read;
    ReadEffect(read, reader.First(), reader.Second(), Base());
    EXPECT_EQ(NativeText(read.convolution.irFile), (dir / "IR Samples" / "hall.wav").string());
}

// ---- Every type, written and read back ------------------------------------------------------

class EffectRoundTrip : public testing::TestWithParam<EffectType>
{
};

TEST_P(EffectRoundTrip, WriteReadWriteGivesTheSameText)
{
    // Settings are made in many blocks at once, but the text carries only the block of the type
    // under test. One setup can therefore serve every type, and adding a value for one does not
    // disturb the others.
    EffectSlotParams record;
    record.type = GetParam();
    record.outLevel = 0.3f;
    record.classID = 12;
    record.compressor.model = CompressorParams::MODEL_ENHANCED;
    record.compressor.stereoLink = false;
    record.distortion.type = DistortionParams::TYPE_TRANSISTOR;
    record.filter.subtype = 19;
    record.filter.typeB = 0.7f;
    // Synced must be true here, and in the delay below, for the note value to appear in the text
    // at all.
    record.chorus.speedNote = {true, 0.125f, false, false};
    record.delay.timeNote = {true, 0.75f, false, false};
    record.lofi.shIsInteger = true;
    record.sendLevels.level[6] = 0.1f;
    record.surroundPanner.sources.count = 2;
    record.surroundPanner.sources.speakers[1] = {0.5f, -0.5f, 3};
    record.surroundPanner.volumeAlgorithm = SurroundPannerParams::VOLUME_LOGARITHMIC;
    record.convolution.envLevel[5] = -12.0f;
    record.convolution.reverse = true;
    const std::string first = Write(record);
    ASSERT_NE(first.find(GetEffectChildTag(record.type)), std::string::npos);

    elementtest::PresetReader reader(first);
    ASSERT_EQ(reader.result, 0) << first;
    // The reader accepts a missing child list and would then leave the type unset, so this stops
    // with a clear failure first.
    ASSERT_NE(reader.Second(), nullptr);
    EffectSlotParams read;
    ReadEffect(read, reader.First(), reader.Second(), Path());
    EXPECT_EQ(read.type, record.type);
    // Texts are compared instead of records because the blocks of the other types never travel and
    // keep their defaults in the record read back.
    EXPECT_EQ(Write(read), first);
}

// A type is covered only if it is listed here, so a new effect type has to be added by hand. The
// type of an empty slot does not belong, since such a slot is not writable.
INSTANTIATE_TEST_SUITE_P(Types, EffectRoundTrip,
                         testing::Values(EffectType::COMPRESSOR, EffectType::LIMITER, EffectType::INVERTER,
                                         EffectType::SURROUND_PANNER, EffectType::SHAPER, EffectType::FILTER,
                                         EffectType::LOFI, EffectType::STEREO, EffectType::DISTORTION,
                                         EffectType::SEND_LEVELS, EffectType::PHASER, EffectType::FLANGER,
                                         EffectType::CHORUS, EffectType::REVERB, EffectType::DELAY,
                                         EffectType::CONVOLUTION, EffectType::GAINER));

} // namespace
