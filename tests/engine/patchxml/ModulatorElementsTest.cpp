/*
 * Checks the modulator elements from the bottom up: the target names, the target lists, external
 * modulators with their ramp tables, the children of internal modulators, and last the internal
 * modulator as a whole. Writers are compared by their text, readers by the record they leave. The
 * XML readers take targets, own values and child values as separate lists, while the older format
 * hands over one flat list in which position and key spelling matter. For ramp tables the plain
 * reader ReadModTable is the reference, and the memo must match it bit for bit.
 */
#include "engine/patchxml/ExtModElement.h"
#include "engine/patchxml/IntModElement.h"
#include "engine/patchxml/ModTargetsElement.h"
#include "engine/patchxml/ModulatorChildElements.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using elementtest::CountOf;
using elementtest::HasLine;
using elementtest::List;
using elementtest::V;

namespace
{
// ---- Vocabulary -------------------------------------------------------------------

TEST(ModTargetVocabulary, NamesAndAcceptedNamesCoverTheTable)
{
    // The range runs past both ends of the vocabulary, so ids that are negative or too large must
    // give null as well.
    int32_t named = 0;
    int32_t accepted = 0;
    for (int32_t id = -5; id < 300; ++id)
    {
        const char* name = GetModTargetName(id);
        if (name == nullptr)
            continue;
        ++named;
        // The way back must reach the same id, which also shows that no two ids share a name: one
        // of them would come back as the other.
        EXPECT_EQ(GetModTargetIdByName(name), id) << name;
    }
    // These six are accepted on reading but are not the names the writer uses, so they add to the
    // 102 names to make 108.
    for (const char* alias : {"intensity_nc", "sendLevelDelay", "sendLevelChorus", "sendLevelFlanger",
                              "sendLevelPhaser", "sendLevelReverb"})
        accepted += GetModTargetIdByName(alias) != ModTargetId::NONE ? 1 : 0;
    EXPECT_EQ(named, 102);
    EXPECT_EQ(named + accepted, 108);
    // Gaps inside the id range. Later tests use 0, 5 and 69 as targets that have no name.
    for (int32_t id : {0, 1, 4, 5, 9, 13, 20, 21, 22, 37, 57, 58, 67, 68, 69, 72, 129})
        EXPECT_EQ(GetModTargetName(id), nullptr) << id;
}

TEST(ModTargetVocabulary, AliasesReadAsTheirIdAndCaseMatters)
{
    // Two words lead to one id, and the id has one name. A text read with "sendLevelReverb"
    // becomes id 63 and is written back as "sendLevel4".
    EXPECT_EQ(GetModTargetIdByName("intensity_nc"), 16);
    EXPECT_STREQ(GetModTargetName(16), "intensity");
    EXPECT_EQ(GetModTargetIdByName("sendLevelReverb"), 63);
    EXPECT_STREQ(GetModTargetName(63), "sendLevel4");
    EXPECT_EQ(GetModTargetIdByName("Volume"), ModTargetId::NONE);
    EXPECT_EQ(GetModTargetIdByName("rowel_time8"), 96);
    EXPECT_EQ(GetModTargetIdByName("arp32step_v32"), 128);
}

TEST(ModTargetVocabulary, ModuleIndexIsWrittenForItsIdRangesOnly)
{
    for (int32_t id = 0; id <= 130; ++id)
    {
        // The rule goes by range and not by whether the id has a name: 22, 37 and 67 have none and
        // still count as carrying a module index.
        const bool expected = (id >= 16 && id <= 19) || (id >= 22 && id <= 67) || id >= 73;
        EXPECT_EQ(WritesModTargetObjectIndex(id), expected) << id;
    }
}

// ---- Targets ------------------------------------------------------------------------

TEST(ModTargetsElement, SkipsUnnamedEntriesAndReadsThemBackAtTheirResetValues)
{
    // The middle entry has id 0, which has no name. The writer leaves it out but keeps the
    // position of the next one, so the text jumps from index 0 to index 2. The module index 4 of
    // the volume entry is left out too, because volume's id is outside the ranges that carry one.
    ModTargetList targets;
    targets.count = 3;
    targets.entries[0] = {ModTargetId::VOLUME, 4, 1.0f};
    targets.entries[1] = {0, 2, 0.5f};
    targets.entries[2] = {ModTargetId::SEND_LEVEL_0, 2, -0.25f};
    loadertest::CapturingStream out;
    WriteModTargets(targets, out, 1);
    EXPECT_EQ(out.text, "  <Targets>\n"
                        "    <Target index=\"0\">\n"
                        "      <V name=\"target\" value=\"volume\"/>\n"
                        "      <V name=\"intensity\" value=\"1\"/>\n"
                        "    </Target>\n"
                        "    <Target index=\"2\">\n"
                        "      <V name=\"target\" value=\"sendLevel0\"/>\n"
                        "      <V name=\"intensity\" value=\"-0.25\"/>\n"
                        "      <V name=\"targetObjIdx\" value=\"2\"/>\n"
                        "    </Target>\n"
                        "  </Targets>\n");

    // The count comes back as 3 because it is the last index plus one, not the number of targets
    // in the text.
    ModTargetList read;
    ReadModTargetsXml(read, List({{"index", "0"},
                                  {"target", "volume"},
                                  {"intensity", "1"},
                                  {"index", "2"},
                                  {"target", "sendLevel0"},
                                  {"intensity", "-0.25"},
                                  {"targetObjIdx", "2"}}));
    EXPECT_EQ(read.count, 3);
    EXPECT_EQ(read.entries[0].targetObjIdx, -1); // not written for volume
    // What entry 1 held, module index 2 and intensity 0.5, is not in the text. A round trip loses
    // the content of unnamed entries and keeps their place.
    EXPECT_EQ(read.entries[1], ModTarget{});
    EXPECT_EQ(read.entries[2], targets.entries[2]);
}

TEST(ModTargetsElement, EmptyListWritesTheEmptyForm)
{
    loadertest::CapturingStream out;
    WriteModTargets(ModTargetList{}, out, 0);
    EXPECT_EQ(out.text, "<Targets/>\n");
}

// One row for either target reader: the list, the count it must give, and a single entry to
// compare. Other entries the list fills are not looked at, so a row has to pick the one that shows
// its point.
struct TargetsCase
{
    const char* name;
    ValueList list;
    int32_t count;
    int32_t entry;
    ModTarget expected;
};

void PrintTo(const TargetsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModTargetsXmlReading : public testing::TestWithParam<TargetsCase>
{
};

TEST_P(ModTargetsXmlReading, SetsTheCountFromTheLastIndexAccepted)
{
    const TargetsCase& c = GetParam();
    ModTargetList targets;
    ReadModTargetsXml(targets, c.list);
    EXPECT_EQ(targets.count, c.count);
    EXPECT_EQ(targets.entries[c.entry], c.expected);
}

// An "index" pair selects the entry that the following pairs fill. In LastIndexNotLargest the
// indexes 3 and 1 give a count of 2, yet entry 3 keeps its pitch target beyond that count. Index
// 16 is past the last entry, 15: the "pitch" after it goes nowhere and does not fall back on entry
// 0. 65539 is 65536 + 3, so its low 16 bits are 3. Pairs before the first index are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModTargetsXmlReading,
    testing::Values(
        TargetsCase{"GapKeepsResetEntries",
                    List({{"index", "0"}, {"target", "pan"}, {"index", "3"}, {"target", "pitch"}}), 4, 1,
                    ModTarget{}},
        TargetsCase{"LastIndexNotLargest",
                    List({{"index", "3"}, {"target", "pitch"}, {"index", "1"}, {"target", "pan"}}), 2, 3,
                    ModTarget{ModTargetId::PITCH, -1, 1.0f}},
        TargetsCase{"UnknownNameLeavesTheId",
                    List({{"index", "0"}, {"target", "Volume"}, {"intensity", "0.5"}}), 1, 0,
                    ModTarget{0, -1, 0.5f}},
        TargetsCase{"IndexOutsideSetsNothing",
                    List({{"index", "0"}, {"target", "pan"}, {"index", "16"}, {"target", "pitch"}}), 1, 0,
                    ModTarget{ModTargetId::PAN, -1, 1.0f}},
        TargetsCase{"ModuleIndexKeepsLow16Bits",
                    List({{"index", "1"}, {"target", "filterQ"}, {"targetObjIdx", "65539"}}), 2, 1,
                    ModTarget{24, 3, 1.0f}},
        TargetsCase{"NoIndexNoEntry", List({{"target", "pan"}}), 0, 0, ModTarget{}}));

// A fixture of its own lets the older reader use the same row type with its own set of rows.
class ModTargetsLegacyReading : public testing::TestWithParam<TargetsCase>
{
};

TEST_P(ModTargetsLegacyReading, TakesTheTargetKeysOfTheWholeList)
{
    const TargetsCase& c = GetParam();
    ModTargetList targets;
    ReadModTargetsLegacy(targets, c.list);
    EXPECT_EQ(targets.count, c.count);
    EXPECT_EQ(targets.entries[c.entry], c.expected);
}

// Order counts here. A send level sets module 7, so a "targetModIdx" before it is overwritten and
// one after it wins. A suffix picks the entry: "TARGET_2" fills entry 2 and makes the count 3, in
// any case of letters, while the plain key has to be lower case. The count is 1 even when no
// target key occurs. "target_16" is out of range, so "target_1" alone decides the count of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModTargetsLegacyReading,
    testing::Values(
        TargetsCase{"SendLevelSetsModuleSeven", List({{"targetModIdx", "3"}, {"target", "sendLevel2"}}),
                          1, 0, ModTarget{61, 7, 1.0f}},
        TargetsCase{"ModuleIndexAfterSendLevelWins",
                          List({{"target", "sendLevel2"}, {"targetModIdx", "3"}}), 1, 0,
                          ModTarget{61, 3, 1.0f}},
        TargetsCase{"NoTargetKeyStillCountsOne", List({{"delay", "3"}}), 1, 0, ModTarget{}},
        TargetsCase{"SuffixedKeysIgnoreCase", List({{"TARGET_2", "pan"}, {"Intensity_2", "0.5"}}), 3, 2,
                          ModTarget{ModTargetId::PAN, -1, 0.5f}},
        TargetsCase{"CapitalisedPlainKeyIsNoKey", List({{"Target", "pan"}}), 1, 0, ModTarget{}},
        TargetsCase{"IndexOutsideIsIgnored", List({{"target_16", "pan"}, {"target_1", "pitch"}}), 2, 1,
                          ModTarget{ModTargetId::PITCH, -1, 1.0f}}));

// ---- External modulator ---------------------------------------------------------------

TEST(ExtModElement, MidiControllerExampleWritesExactlyItsLines)
{
    // No table is present, so the text has no ModTable element. The target's module index is
    // absent as well, since volume carries none.
    ExternalModulator record;
    record.kind = EXTERNAL_MODULATOR_KIND;
    record.source = ModSource::MIDI_CC;
    record.ccNumber = 1;
    record.targets.count = 1;
    record.targets.entries[0] = {ModTargetId::VOLUME, -1, 1.0f};
    loadertest::CapturingStream out;
    EXPECT_EQ(WriteExternalModulator(record, out, 3, 0), 1);
    EXPECT_EQ(out.text, "<Z2_ExtMod index=\"3\" version=\"0.90\">\n"
                        "  <Targets>\n"
                        "    <Target index=\"0\">\n"
                        "      <V name=\"target\" value=\"volume\"/>\n"
                        "      <V name=\"intensity\" value=\"1\"/>\n"
                        "    </Target>\n"
                        "  </Targets>\n"
                        "  <V name=\"tableOpen\" value=\"no\"/>\n"
                        "  <V name=\"source\" value=\"midiCC\"/>\n"
                        "  <V name=\"ccNumber\" value=\"1\"/>\n"
                        "  <V name=\"bypass\" value=\"no\"/>\n"
                        "  <V name=\"legacyStatModBehaviour\" value=\"no\"/>\n"
                        "  <V name=\"delay\" value=\"0\"/>\n"
                        "  <V name=\"classID\" value=\"-1\"/>\n"
                        "  <V name=\"name\" value=\"External Mod.\"/>\n"
                        "  <V name=\"initialValue\" value=\"0\"/>\n"
                        "</Z2_ExtMod>\n");

    // Nothing else in the record changes, so the kind alone makes the writer return 0 and leave
    // the stream untouched.
    record.kind = 0;
    loadertest::CapturingStream none;
    EXPECT_EQ(WriteExternalModulator(record, none, 3, 0), 0);
    EXPECT_TRUE(none.text.empty());
}

TEST(ExtModElement, TableWritesSupportPointsOnlyAndRebuildsTheRampOnReading)
{
    ExternalModulator record;
    record.kind = EXTERNAL_MODULATOR_KIND;
    record.source = ModSource::VELOCITY;
    record.targets.count = 1;
    record.targets.entries[0] = {ModTargetId::VOLUME, -1, 1.0f};
    // The ramp is set up first, then the table is marked as present, which brings in the ModTable
    // element. The last point is set to exactly 1 so that its line reads "1".
    record.InitRampTable(false);
    record.tablePresent = true;
    record.table[127] = 1.0f;
    loadertest::CapturingStream out;
    WriteExternalModulator(record, out, 0, 0);
    // The pattern holds a line break and exactly four spaces, so it counts table points alone. The
    // "target" line is indented by six spaces and "tableOpen" by two.
    EXPECT_EQ(CountOf(out.text, "\n    <V name=\"t"), 2);
    EXPECT_TRUE(HasLine(out.text, "  <ModTable version=\"0.0\">"));
    EXPECT_TRUE(HasLine(out.text, "    " + V("t127", "1")));

    // A fresh record gets just the two support points. Entries 1 to 126 have to be worked out by
    // the reader.
    ExternalModulator read;
    const ValueList table = List({{"t0", "0"}, {"t127", "1"}, {"version", "0.0"}});
    ReadExternalModulatorXml(read, List({{"index", "0"}, {"target", "volume"}}),
                             List({{"source", "velocity"}, {"version", "0.90"}}), &table);
    // Entry 64 lies slightly below 64/127, which is about 0.5039370. The exact comparison pins the
    // rounding of the reader's float arithmetic, so filling the gap by another formula can fail
    // here even if it is closer to the true ratio.
    EXPECT_EQ(static_cast<double>(read.table[64]), 0.5039368271827698);
    EXPECT_TRUE(read.tablePresent);
    // Filled entries stay unmarked. If they were marked, the next write would put out more than
    // the two support points.
    EXPECT_TRUE(read.IsPointMarked(0) && read.IsPointMarked(127) && !read.IsPointMarked(64));
    // The table's version word overwrites the element's.
    EXPECT_EQ(read.version, 0);
}

// One row of the table reader: the modulation source, the pairs, and the one entry to compare
// afterwards.
struct TableCase
{
    const char* name;
    ModSource source;
    ValueList table;
    int32_t entry;
    float expected;
};

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModTableReading : public testing::TestWithParam<TableCase>
{
};

TEST_P(ModTableReading, SetsSupportPointsAndFillsOnlyRisingGaps)
{
    const TableCase& c = GetParam();
    ExternalModulator record;
    // 9 is a value that no row sets, so an entry still holding it was not touched by the reader.
    for (float& entry : record.table)
        entry = 9.0f;
    // The source has to be in the record before the table is read, because it decides whether
    // negative values are lifted to 0.
    record.source = c.source;
    ReadModTable(record, c.table);
    EXPECT_EQ(record.table[c.entry], c.expected);
}

// Points are taken in list order. "t10" followed by "t5" sets both but fills nothing between them,
// so entry 7 keeps its 9. Indexes are limited to 0 to 127: "t-3" lands on 0 and "t300" on 127.
// Digits are read up to the first other character, so "t12x" is point 12, while "tx" and "t" have
// no number and set nothing. The row values are exact in binary, which allows comparison without a
// tolerance.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModTableReading,
    testing::Values(
        TableCase{"FallingPairFillsNothing", ModSource::VELOCITY, List({{"t10", "0.5"}, {"t5", "0.25"}}), 7,
                  9.0f},
        TableCase{"FallingPairSetsBoth", ModSource::VELOCITY, List({{"t10", "0.5"}, {"t5", "0.25"}}), 5,
                  0.25f},
        TableCase{"NegativeIndexIsZero", ModSource::VELOCITY, List({{"t-3", "0.5"}}), 0, 0.5f},
        TableCase{"LargeIndexIsLast", ModSource::VELOCITY, List({{"t300", "0.75"}}), 127, 0.75f},
        TableCase{"TrailingTextStillAPoint", ModSource::VELOCITY, List({{"t12x", "0.5"}}), 12, 0.5f},
        TableCase{"UnipolarSourceLiftsNegatives", ModSource::VELOCITY, List({{"t3", "-0.5"}}), 3, 0.0f},
        TableCase{"PitchBendKeepsNegatives", ModSource::PITCH_BEND, List({{"t3", "-0.5"}}), 3, -0.5f},
        TableCase{"NoSourceLiftsNegatives", ModSource::NONE, List({{"t3", "-0.5"}}), 3, 0.0f},
        TableCase{"NotAPointName", ModSource::VELOCITY, List({{"tx", "0.5"}, {"t", "0.5"}}), 0, 9.0f}));

namespace
{
// Whether two records hold the same table state, bit for bit.
testing::AssertionResult SameTableState(const ExternalModulator& a, const ExternalModulator& b)
{
    // Comparing the bytes tells 0 from -0, which == would not, and takes a NaN as equal to the
    // same NaN.
    for (int32_t k = 0; k < ExternalModulator::TABLE_POINTS; ++k)
        if (std::memcmp(&a.table[k], &b.table[k], sizeof a.table[k]) != 0)
            return testing::AssertionFailure() << "tables differ at " << k << ": " << a.table[k] << " and "
                                               << b.table[k];
    for (int32_t k = 0; k < ExternalModulator::TABLE_POINTS; ++k)
        if (a.IsPointMarked(k) != b.IsPointMarked(k))
            return testing::AssertionFailure() << "point " << k << " marked differently";
    if (a.tablePresent != b.tablePresent || a.tablePrepared != b.tablePrepared || a.version != b.version)
        return testing::AssertionFailure() << "flags or version differ";
    return testing::AssertionSuccess();
}
} // namespace

// A memo shared by tables of many texts gives every table exactly what its
// own reading gives, on records of different prior tables and sources, for
// the first and the repeated texts alike (a list read again, with the same
// text pointers, is known by them); texts that differ only in where a pair
// ends, in one digit, in the order of their pairs or in a version entry are
// told apart; past the memo's room for texts and lists, tables still read
// as their text says.
TEST(ModTableMemo, ReadsEveryTableAsItsOwnTextWould)
{
    // The sixth and seventh tables run together to the same characters, "t10.5t20.25", so a key
    // made by joining texts without their boundaries would mix them up. "0.5" and "0.50" give the
    // same number from different texts, and the last list is empty.
    const ValueList tables[] = {
        List({{"t0", "0"}, {"t127", "1"}, {"version", "0.0"}}),
        List({{"t0", "0"}, {"t127", "1"}}),
        List({{"version", "1.2"}, {"t0", "0"}, {"t127", "1"}}),
        List({{"t0", "0"}, {"t127", "0.5"}}),
        List({{"t127", "1"}, {"t0", "0"}}),
        List({{"t1", "0.5"}, {"t2", "0.25"}}),
        List({{"t1", "0.5t2"}, {"0.25", ""}}),
        List({{"t1", "0.50"}, {"t2", "0.25"}}),
        List({{"t10", "0.5"}, {"t5", "0.25"}, {"t-3", "-0.75"}, {"t300", "0.125"}}),
        List({{"t12x", "0.5"}, {"tx", "0.5"}, {"t", "0.5"}, {"t40", "-1"}}),
        List({}),
    };
    // The state of a record before its table is read: entry k holds fill + rise * k.
    struct Prior
    {
        ModSource source;
        float fill;
        float rise;
    };
    // Entries that a table does not reach keep their earlier value, so a memo that copied a whole
    // finished table would fail on the next prior. With the second prior, for example, entry 32
    // starts as -2 + 32 * 0.03125 = -1. The sources differ because the lifting of negatives
    // depends on them.
    const Prior priors[] = {
        {ModSource::VELOCITY, 9.0f, 0.0f},
        {ModSource::PITCH_BEND, -2.0f, 0.03125f},
        {ModSource::NONE, 0.0f, -0.01f},
    };
    auto prepared = [](const Prior& prior) {
        ExternalModulator record;
        record.source = prior.source;
        for (int32_t k = 0; k < ExternalModulator::TABLE_POINTS; ++k)
            record.table[k] = prior.fill + prior.rise * static_cast<float>(k);
        // No table here names point 7, so this mark shows whether the memo treats earlier marks as
        // the plain reader does.
        record.MarkPoint(7, true);
        return record;
    };
    // One memo serves all the loops below. With a new one for each table, no text would ever be
    // met a second time.
    ModTableMemo memo;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (size_t t = 0; t < std::size(tables); ++t)
        {
            for (const Prior& prior : priors)
            {
                SCOPED_TRACE(testing::Message() << "pass " << pass << ", table " << t << ", source "
                                                << static_cast<int>(prior.source));
                // Both records start from the same prior and are read apart, so any difference
                // between them comes from the memo.
                ExternalModulator plain = prepared(prior);
                ExternalModulator memoised = prepared(prior);
                const int32_t plainApplied = ReadModTable(plain, tables[t]);
                EXPECT_EQ(memo.Read(memoised, tables[t]), plainApplied);
                EXPECT_TRUE(SameTableState(memoised, plain));
            }
        }
    }
    // A cleared memo reads as a new one.
    memo.Clear();
    // The first table was already read in both passes, so here it meets a memo that had known it
    // and was then cleared.
    ExternalModulator plain = prepared(priors[0]);
    ExternalModulator memoised = prepared(priors[0]);
    EXPECT_EQ(memo.Read(memoised, tables[0]), ReadModTable(plain, tables[0]));
    EXPECT_TRUE(SameTableState(memoised, plain));

    // More distinct texts than the memo keeps, each a list copied once more.
    const size_t many = ModTableMemo::MAX_TABLES + ModTableMemo::MAX_LISTS;
    std::vector<std::string> values;
    // All strings are made before any c_str() is taken, since a growing vector may move short
    // strings and leave earlier pointers dangling. The texts are distinct even where the numbers
    // are not: "0.1" for i = 0 and "0.10" for i = 9.
    for (size_t i = 0; i < many; ++i)
        values.push_back("0." + std::to_string(i + 1));
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < many; ++i)
        {
            // The changing text is the end of a rising pair, so entries 4 to 90 depend on it. A
            // result taken from another text shows over that whole stretch.
            const ValueList table = List({{"t3", "0.5"}, {"t90", values[i].c_str()}});
            ExternalModulator a = prepared(priors[1]);
            ExternalModulator b = prepared(priors[1]);
            // ASSERT ends the test at the first mismatch, which keeps one fault from being
            // reported for each remaining text.
            ASSERT_EQ(memo.Read(a, table), ReadModTable(b, table)) << i;
            ASSERT_TRUE(SameTableState(a, b)) << "pass " << pass << ", text " << i;
        }
    }
}

// Lists whose texts lie in the load's input, as a scan in place leaves them
// (each text ended by a zero byte): copies of one table's text read as that
// text, lists over the same bytes whose texts start elsewhere read as their
// own texts, and so do lists with a text outside the input, with their
// pairs in falling order, or over a text that changed between loads.
TEST(ModTableMemo, ListsInTheInputReadAsTheirOwnTexts)
{
    // Two copies of one table's text, then a third with one digit changed.
    std::string one;
    // The + 1 copies the ending zero byte too. The texts then start at offsets 0, 3, 8, 12, 14 and
    // 19, and one copy is 24 bytes long. The pair lists below are built from these offsets.
    for (const char* text : {"t0", "0.25", "t64", "1", "t127", "-0.5"})
        one.append(text, std::strlen(text) + 1);
    // "<ModTable>" has 10 characters, so the copies start at 10, 44 and 78.
    std::string input = "<ModTable>" + one + "<ModTable>" + one + "<ModTable>" + one;
    const size_t copies[] = {10, 10 + one.size() + 10, 10 + 2 * (one.size() + 10)};
    // Offset 5 is the "2" of "0.25", which starts at offset 3.
    input[copies[2] + 5] = '7'; // "0.75"
    const char outside[] = "0.25";
    // The lists point into this buffer. Characters may be changed in place later, but the string
    // must not grow or be reassigned, or the pointers in the lists would dangle.
    auto at = [&input](size_t offset) { return input.c_str() + offset; };
    // Builds a list from offsets relative to one copy, each pair giving where the name and the
    // value start. Each text runs to its zero byte.
    auto table = [&at](size_t base, std::initializer_list<std::pair<size_t, size_t>> pairs) {
        ValueList list;
        for (const auto& [name, value] : pairs)
            list.pairs.push_back({at(base + name), at(base + value)});
        return list;
    };
    std::vector<ValueList> lists;
    for (size_t base : copies)
    {
        // The table as written: t0 = 0.25, t64 = 1, t127 = -0.5.
        lists.push_back(table(base, {{0, 3}, {8, 12}, {14, 19}}));
        // The same bytes, texts taken from other starts in them.
        lists.push_back(table(base, {{1, 5}, {9, 12}, {16, 19}}));
        // The same three pairs from last to first. No gap rises, so nothing is filled between the
        // points.
        lists.push_back(table(base, {{14, 19}, {8, 12}, {0, 3}}));
        // The very range of the first list; only its second name differs.
        lists.push_back(table(base, {{0, 3}, {9, 12}, {14, 19}}));
        // A version entry first whose name the grammar supplies.
        lists.push_back(table(base, {{0, 3}, {8, 12}, {14, 19}}));
        // The name is a literal outside the input while its value, "0.25", lies inside it, so one
        // pair mixes both places.
        lists.back().pairs.insert(lists.back().pairs.begin(), XmlValuePair{"version", at(base + 3)});
    }
    // The second copy's table again, with its first value taken from outside. The characters are
    // the same "0.25", but the address is not in the input.
    lists.push_back(table(copies[1], {{0, 3}, {8, 12}, {14, 19}}));
    lists.back().pairs[0].value = outside;

    ModTableMemo memo;
    // The memo has to be told where the input lies before the lists over it are read.
    memo.SetInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < lists.size(); ++i)
        {
            // A fresh list with the same pairs each time, as a program read
            // again from its record hands over.
            const ValueList list = lists[i];
            // The same list has to give two results: the -0.5 at point 127 becomes 0 for velocity
            // and stays negative for pitch bend. A result kept for one source must not be handed
            // to the other.
            for (ModSource source : {ModSource::VELOCITY, ModSource::PITCH_BEND})
            {
                SCOPED_TRACE(testing::Message() << "pass " << pass << ", list " << i);
                ExternalModulator plain;
                ExternalModulator memoised;
                plain.source = memoised.source = source;
                EXPECT_EQ(memo.Read(memoised, list), ReadModTable(plain, list));
                EXPECT_TRUE(SameTableState(memoised, plain));
            }
        }
    }
    // Five lists are made for each copy, so number 10 is the plain table of the third copy. The
    // reads have left both texts as they were.
    EXPECT_EQ(lists[0].pairs[0].value, std::string("0.25"));
    EXPECT_EQ(lists[10].pairs[0].value, std::string("0.75"));

    // Another load over the same storage with other bytes in it.
    memo.Clear();
    // The pointers in lists[0] stay the same while the text behind them changes. Clearing the memo
    // first matters, because a list is also known by its pointers and could otherwise be answered
    // with the old 0.25.
    input[copies[0] + 5] = '9'; // "0.95"
    memo.SetInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ExternalModulator plain;
    ExternalModulator memoised;
    EXPECT_EQ(memo.Read(memoised, lists[0]), ReadModTable(plain, lists[0]));
    EXPECT_TRUE(SameTableState(memoised, plain));
    // Checks the number itself as well, since two readers that were both wrong in the same way
    // would still agree.
    EXPECT_FLOAT_EQ(memoised.table[0], 0.95f);
}

TEST(ExtModElement, FlagsReadOnlyTheExactYesAndUnknownSourcesAreKept)
{
    for (const char* text : {"Yes", "1", "true"})
    {
        ExternalModulator record;
        // A null table pointer stands for an element without a ModTable. "aftertouch" is no known
        // source word, so the source stays at NONE, while the kind is set even though there are no
        // targets.
        ReadExternalModulatorXml(record, List({}), List({{"bypass", text}, {"source", "aftertouch"}}),
                                 nullptr);
        EXPECT_FALSE(record.bypass) << text;
        EXPECT_EQ(record.source, ModSource::NONE);
        EXPECT_EQ(record.kind, EXTERNAL_MODULATOR_KIND);
        EXPECT_FALSE(record.HasAssignments());
    }
}

TEST(ExtModElement, OlderBlockSetsItsFixedFields)
{
    ExternalModulator record;
    // Source and target come from the one flat list. The version is the separate argument 0x50,
    // not an entry of the list.
    ReadExternalModulatorLegacy(record, List({{"source", "keyPos"}, {"target", "volume"}, {"slotIdx", "4"}}),
                                0x50);
    EXPECT_EQ(record.initialValue, -1);
    EXPECT_TRUE(record.legacyStatModBehaviour);
    EXPECT_EQ(record.classID, -1);
    EXPECT_FALSE(record.tableOpen);
    EXPECT_STREQ(record.name.CStr(), "External Mod.");
    EXPECT_EQ(record.targets.count, 1);
    EXPECT_EQ(record.source, ModSource::KEY_POS);
    EXPECT_EQ(record.version, 0x50);
}

// ---- Internal modulator children ---------------------------------------------------------

TEST(ModulatorChildElements, AhdsrDefaultsWriteTheirValueLines)
{
    // A default record, so the text pins the defaults as well as the order of the lines. The curve
    // value is the float -0.332 widened to double.
    EnvelopeSettings envelope;
    loadertest::CapturingStream out;
    WriteEnvelope(envelope, out, 0);
    EXPECT_EQ(out.text, "<Envelope type=\"ahdsr\" version=\"0.70\">\n"
                        "  <V name=\"atkCurving\" value=\"-0.33199998736381531\"/>\n"
                        "  <V name=\"attack\" value=\"1\"/>\n"
                        "  <V name=\"decay\" value=\"750\"/>\n"
                        "  <V name=\"hold\" value=\"0\"/>\n"
                        "  <V name=\"release\" value=\"1050\"/>\n"
                        "  <V name=\"sustain\" value=\"0.25\"/>\n"
                        "</Envelope>\n");
}

TEST(ModulatorChildElements, FlexibleEnvelopeWritesThePointsInUse)
{
    // By default releaseEnd is 2. It is the index of the last point in use and not a count, so
    // points 0 to 2 are written, which makes three slopes.
    EnvelopeSettings envelope;
    envelope.subtype = EnvelopeSettings::FLEXIBLE;
    loadertest::CapturingStream out;
    WriteEnvelope(envelope, out, 0);
    EXPECT_TRUE(HasLine(out.text, "  " + V("releaseEnd", "2")));
    EXPECT_TRUE(HasLine(out.text, "  " + V("time1", "800")));
    EXPECT_TRUE(HasLine(out.text, "  " + V("level1", "0.30000001192092896")));
    EXPECT_EQ(CountOf(out.text, "name=\"slope"), 3);

    // The number of points is releaseEnd + 1, held between 0 and 32: -7 gives none, 31 gives all
    // 32, and 40 still gives 32. Without the upper limit, a large stored value would ask for
    // points past the 32 that are ever written here.
    struct
    {
        int32_t releaseEnd;
        int32_t points;
    } const cases[] = {{-1, 0}, {-7, 0}, {31, 32}, {40, 32}};
    for (const auto& c : cases)
    {
        envelope.flex.releaseEnd = c.releaseEnd;
        loadertest::CapturingStream limited;
        WriteEnvelope(envelope, limited, 0);
        EXPECT_EQ(CountOf(limited.text, "name=\"time"), c.points) << c.releaseEnd;
        // The stored value is written as it stands.
        EXPECT_TRUE(HasLine(limited.text, "  " + V("releaseEnd", std::to_string(c.releaseEnd).c_str())));
    }
    // With no points in use, three value lines remain. They do not depend on the number of points.
    envelope.flex.releaseEnd = -1;
    loadertest::CapturingStream none;
    WriteEnvelope(envelope, none, 0);
    EXPECT_EQ(CountOf(none.text, "<V "), 3);
}

TEST(ModulatorChildElements, StepModulatorAlwaysWritesAllSteps)
{
    StepModSettings step;
    // numSteps does not shorten the output: step_4 is already past the four steps in use and is
    // still written, as are the rest up to step_31.
    step.numSteps = 4;
    loadertest::CapturingStream out;
    WriteStepModulator(step, out, 0);
    EXPECT_TRUE(HasLine(out.text, "  " + V("numSteps", "4")));
    EXPECT_TRUE(HasLine(out.text, "  " + V("step_0", "0.25")));
    EXPECT_TRUE(HasLine(out.text, "  " + V("step_4", "0.80000001192092896")));
    EXPECT_EQ(CountOf(out.text, "name=\"step_"), 32);

    StepModSettings read;
    // One of three pairs is applied. 32 is past the last step, and "step_01" is not the spelling
    // of step 1, so that step keeps its default.
    EXPECT_EQ(ReadStepModulatorXml(read, List({{"step_32", "1"}, {"step_01", "1"}, {"step_31", "0.5"}})), 1);
    EXPECT_EQ(read.steps[31], 0.5f);
    EXPECT_EQ(read.steps[1], StepModSettings{}.steps[1]);
}

TEST(ModulatorChildElements, TypeWordsSetTheSubtypeAndOthersArePassedOver)
{
    LfoSettings lfo;
    ReadLfoXml(lfo, List({{"type", "multi"}, {"levelRandom", "0.5"}}));
    EXPECT_EQ(lfo.subtype, LfoSettings::MULTI);
    EXPECT_EQ(lfo.levelRandom, 0.5f);
    // "Sine" with a capital is no type word. The earlier MULTI stays and is not reset to a
    // default.
    ReadLfoXml(lfo, List({{"type", "Sine"}}));
    EXPECT_EQ(lfo.subtype, LfoSettings::MULTI);

    // The older format reads the multi levels only for a multi LFO.
    LfoSettings older;
    // In the older format the subtype is an argument and not a "type" pair. With "sine" the random
    // level in the list is left alone.
    ReadLfoLegacy(older, List({{"levelRandom", "0.5"}}), "sine");
    EXPECT_EQ(older.levelRandom, LfoSettings{}.levelRandom);
}

// ---- Internal modulator frame ------------------------------------------------------------

InternalModulator PitchEnvelope(int32_t subtype, float intensity)
{
    // Pitch and volume get the same intensity. Both targets have names, so the record is writable
    // until a test spoils one part of it.
    InternalModulator record;
    record.kind = ModulatorKind::ENVELOPE;
    record.envelope.subtype = subtype;
    record.targets.count = 2;
    record.targets.entries[0] = {ModTargetId::PITCH, -1, intensity};
    record.targets.entries[1] = {ModTargetId::VOLUME, -1, intensity};
    return record;
}

TEST(IntModElement, OlderDbdPitchAmountsAreScaledOnceAndWrittenBackUnchanged)
{
    // Both targets ask for intensity 3, so a scaling that also touched volume would show at once.
    ValueList targets = List({{"index", "0"},
                              {"target", "pitch"},
                              {"intensity", "3"},
                              {"index", "1"},
                              {"target", "volume"},
                              {"intensity", "3"}});
    ValueList own = List({{"version", "0.60"}});
    ValueList older = List({{"type", "dbd"}, {"version", "0.60"}});
    InternalModulator record;
    // The last argument says what sort of child the fourth one is, and the record's kind follows
    // from it.
    ReadInternalModulatorXml(record, targets, own, &older, XML_CHILD_ENVELOPE);
    EXPECT_EQ(record.kind, ModulatorKind::ENVELOPE);
    // The expected value repeats the multiplication by a float third, so that exact comparison
    // holds whatever the rounding.
    EXPECT_EQ(record.targets.entries[0].intensity, 3.0f * (1.0f / 3.0f));
    EXPECT_EQ(record.targets.entries[1].intensity, 3.0f);

    // The writer writes the current child version, which is read unscaled.
    InternalModulator written = PitchEnvelope(EnvelopeSettings::DBD, 0.7f);
    loadertest::CapturingStream out;
    WriteInternalModulator(written, out, 0, 0);
    EXPECT_TRUE(HasLine(out.text, "  <Envelope type=\"dbd\" version=\"0.70\">"));
    // Only the child's version differs from the first read; the modulator's own list still says
    // 0.60. The child's version is therefore what decides on the scaling.
    ValueList current = List({{"type", "dbd"}, {"version", "0.70"}});
    InternalModulator again;
    ReadInternalModulatorXml(again, targets, own, &current, XML_CHILD_ENVELOPE);
    EXPECT_EQ(again.targets.entries[0].intensity, 3.0f);
}

TEST(IntModElement, OnlyModulatorsThatReadBackAreWritable)
{
    EXPECT_TRUE(IsInternalModulatorWritable(PitchEnvelope(EnvelopeSettings::AHDSR, 1.0f)));
    // Each record below differs from the writable one in a single respect: the kind, the envelope
    // subtype, or targets without names.
    InternalModulator xsync = PitchEnvelope(EnvelopeSettings::AHDSR, 1.0f);
    xsync.kind = ModulatorKind::XSYNC;
    EXPECT_FALSE(IsInternalModulatorWritable(xsync));
    InternalModulator badSubtype = PitchEnvelope(7, 1.0f);
    EXPECT_FALSE(IsInternalModulatorWritable(badSubtype));
    InternalModulator unnamed = PitchEnvelope(EnvelopeSettings::AHDSR, 1.0f);
    // Ids 5 and 69 have no name, so both entries would be skipped and the modulator would be
    // written without a target.
    unnamed.targets.entries[0].target = 5;
    unnamed.targets.entries[1].target = 69;
    EXPECT_FALSE(IsInternalModulatorWritable(unnamed));

    ExternalModulator external;
    external.kind = EXTERNAL_MODULATOR_KIND;
    external.source = ModSource::VELOCITY;
    external.targets.count = 1;
    external.targets.entries[0].target = 69;
    EXPECT_FALSE(IsExternalModulatorWritable(external));
    // The target id is the only change, and it alone turns the result round.
    external.targets.entries[0].target = ModTargetId::PAN;
    EXPECT_TRUE(IsExternalModulatorWritable(external));
}

} // namespace

namespace
{
// ---- Older text format ------------------------------------------------------------------

TEST(IntModElement, OlderListReadsTheKeysOfItsKindAndSubtypeOnly)
{
    // The list mixes keys of several kinds on purpose. Each case below reads the same pairs, and
    // the kind and subtype words decide which of them take effect.
    const ValueList list = List({{"target", "pitch"},
                                 {"frequency", "3"},
                                 {"routersOpen", "yes"},
                                 {"decay1", "40"},
                                 {"attack", "9"},
                                 {"modIdx", "5"},
                                 {"snapTo12", "yes"},
                                 {"numSteps", "7"}});
    // The kind word picks the reader and, for some kinds, the record's name. An unknown word such
    // as "Wobble" gives NONE and the general name.
    struct
    {
        const char* kind;
        const char* subtype;
        ModulatorKind expectedKind;
        const char* name;
    } const cases[] = {{"Envelope", "dbd", ModulatorKind::ENVELOPE, "envelope (dbd)"},
                       {"XSync", "", ModulatorKind::XSYNC, "Internal Mod."},
                       {"Arpegg", "_32step", ModulatorKind::STEP, "step modulator"},
                       {"Wobble", "sine", ModulatorKind::NONE, "Internal Mod."}};
    for (const auto& c : cases)
    {
        InternalModulator record;
        // 0x40 ends up as the record's version. The list has no version pair.
        ReadInternalModulatorLegacy(record, list, c.kind, c.subtype, 0x40, 0x33);
        EXPECT_EQ(record.kind, c.expectedKind) << c.kind;
        EXPECT_STREQ(record.name.CStr(), c.name) << c.kind;
        // These checks hold for all four cases, so they do not depend on the kind. "routersOpen"
        // is in the list and still stays false, whereas frequency and target are read even when
        // the kind is unknown.
        EXPECT_TRUE(record.legacyVolumeEnvBehaviour);
        EXPECT_FALSE(record.routersOpen);
        EXPECT_EQ(record.frequency, 3.0f);
        EXPECT_EQ(record.version, 0x40);
        EXPECT_EQ(record.targets.entries[0].target, ModTargetId::PITCH);
        // The envelope reads only its own form's keys.
        EXPECT_EQ(record.envelope.dbd.decay1, c.expectedKind == ModulatorKind::ENVELOPE ? 40.0f : 250.0f);
        // "attack" belongs to the ahdsr form. It is not taken here even for the envelope case,
        // whose subtype is dbd.
        EXPECT_EQ(record.envelope.ahdsr.attack, AhdsrSettings{}.attack);
        EXPECT_EQ(record.modIdx, c.expectedKind == ModulatorKind::XSYNC ? 5 : 0);
        // 7 is read for the step kind alone; the others keep the default of 16. "snapTo12" is not
        // taken even by the step modulator.
        EXPECT_EQ(record.step.numSteps, c.expectedKind == ModulatorKind::STEP ? 7 : 16);
        EXPECT_FALSE(record.step.snapTo12);
    }
}

} // namespace
