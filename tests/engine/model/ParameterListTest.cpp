/*
 * Checks that model settings survive being written as name and value text and read back, and how
 * the reader treats odd input. The in-memory Pairs list is both ends of the trip: WriteParameters
 * fills it through Write, then ReadXml takes it back through Count, Name and Value, so no XML is
 * needed. Further tests pin the number parsers' limits and compare the key lookup with a plain
 * linear search.
 */
#include "engine/model/Container.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Keeps entries in the order written, duplicates included, so two writes can be compared by order
// as well as text. Pointers from Name and Value point into entries and hold only until the next
// Write, which may move the strings. The index must lie in 0 to Count() - 1, as nothing here
// checks it.
class Pairs : public ParameterSource, public ParameterSink
{
public:
    Pairs() = default;
    // Inside the parentheses the name means the parameter, so this copies the argument into the
    // member.
    Pairs(std::initializer_list<std::pair<std::string, std::string>> entries) : entries(entries) {}
    int32_t Count() const override { return static_cast<int32_t>(entries.size()); }
    const char* Name(int32_t i) const override { return entries[static_cast<size_t>(i)].first.c_str(); }
    const char* Value(int32_t i) const override { return entries[static_cast<size_t>(i)].second.c_str(); }
    void Write(const char* name, const char* value) override { entries.emplace_back(name, value); }
    std::string Find(const std::string& name) const
    {
        for (const auto& entry : entries)
            if (entry.first == name)
                return entry.second;
        // A distinct text, so that a failed expectation tells an absent name from an empty value.
        return "<missing>";
    }
    std::vector<std::pair<std::string, std::string>> entries;
};
} // namespace

TEST(ParameterList, ObjectsWriteWhatTheyReadBack)
{
    Program program;
    program.volume = 0.1f;
    program.cc64Mode = 3;
    program.defaultKeyKeySwitch = 36;
    program.instrumentAuthor = String("A & B");
    program.numBytesSamplesTotal = 123456789.0;
    program.AddGroup(-1);
    Group& group = *program.GetGroup(0);
    group.interpQuality = 2;
    group.midiChannel = 0;
    group.reverse = 1;
    group.outRouting[3].Set(1, 2, 9);
    group.outRouting[3].Set(15, 3, 4);
    Zone& zone = *program.GetZone(program.AddZone(0));
    zone.zonePan = -0.5f;
    zone.fadeLowVelo = 4;
    zone.sampleEnd = -200;

    Pairs programList, groupList, zoneList;
    program.WriteParameters(programList);
    group.WriteParameters(groupList);
    zone.WriteParameters(zoneList);
    // The float is widened exactly, so the text shows the value 0.1f really has rather than 0.1,
    // and these digits give the same float when read.
    EXPECT_EQ(programList.Find("volume"), "0.10000000149011611938477");
    EXPECT_EQ(programList.Find("cc64Mode"), "cc64_mode_controller_only");
    EXPECT_EQ(groupList.Find("interpQuality"), "ultra");
    EXPECT_EQ(groupList.Find("reverse"), "yes");
    // Tables are numbered from 1 in the names, so outRouting[3] is outRouting_4. A row is a word
    // with one digit per source, ending at the last source set: Set(1, 2, 9) makes row 2 "09", and
    // Set(15, 3, 4) makes row 3 fifteen zeros and a 4. An empty row is "0", and rows after the
    // last one in use are left out.
    EXPECT_EQ(groupList.Find("outRouting_4"), "0 0 09 0000000000000004"); // row 2 source 1, row 3 source 15
    EXPECT_EQ(groupList.Find("outRouting_1"), "0");

    Program copy;
    // The group and zone are made first because GetGroup(0) and GetZone(0) are null until they
    // exist.
    copy.AddGroup(-1);
    copy.AddZone(0);
    // ReadXml returns how many entries it recognised, so equality with Count() shows that the
    // reader knows all the names the writer uses.
    EXPECT_EQ(copy.ReadXml(programList), programList.Count());
    EXPECT_EQ(copy.GetGroup(0)->ReadXml(groupList), groupList.Count());
    EXPECT_EQ(copy.GetZone(0)->ReadXml(zoneList), zoneList.Count());
    Pairs again;
    copy.WriteParameters(again);
    EXPECT_EQ(again.entries, programList.entries);
    again.entries.clear();
    copy.GetGroup(0)->WriteParameters(again);
    EXPECT_EQ(again.entries, groupList.entries);
    for (int32_t n = 0; n < ROUTING_TABLE_COUNT; ++n)
        EXPECT_TRUE(copy.GetGroup(0)->outRouting[n] == group.outRouting[n]) << n;
    EXPECT_TRUE(copy.GetZone(0)->SameSettings(zone));
}

TEST(ParameterList, ReadingFollowsTheFormatsConventions)
{
    Group group;
    Pairs list{{"volume", "0.25"},       {"volume", "0.75"},          // the last one counts
               {"Volume", "0.1"},        {"reverse", "Yes"},          // exact names and flag words only
               {"interpQuality", "7"},   {"interpQualityOffline", "high"},
               {"midiChannel", "300"},   {"voiceGroup", "-9"},        // limits that keep indexes safe
               {"fxIdxAmpSplitPoint", "12"}, {"idxFXBeingEdited", "-4"},
               {"pan", "abc"},           {"outRouting_17", "4"},      // not a table
               {"outRouting_01", "4"},   {"tune", "2.5e0"}};
    // Starts at 1 so that the check below proves "Yes" was read as off, not skipped.
    group.reverse = 1;
    // Of the 14 entries three names are refused: Volume, outRouting_17 and outRouting_01. Names
    // are counted, not good values, so both volume entries and the unreadable pan are included.
    EXPECT_EQ(group.ReadXml(list), 11);
    EXPECT_EQ(group.volume, 0.75f);
    EXPECT_EQ(group.reverse, 0);
    EXPECT_EQ(group.interpQuality, 2);
    EXPECT_EQ(group.interpQualityOffline, 1);
    EXPECT_EQ(group.midiChannel, 64);
    EXPECT_EQ(group.voiceGroup, -1);
    EXPECT_EQ(group.fxIdxAmpSplitPoint, 8);
    EXPECT_EQ(group.idxFXBeingEdited, 0);
    EXPECT_EQ(group.pan, 0.0f);
    EXPECT_EQ(group.tune, 2.5f);
    // Had outRouting_01 been taken for table 1, its "4" would show up here.
    EXPECT_EQ(group.outRouting[0].Get(0, 0), 0);

    // Leading blanks are skipped and parsing stops at the first character that is not a digit.
    // Values too large for int32_t stop at its limits, and text with no leading number gives 0.
    EXPECT_EQ(ParseParameterInt("  -12abc"), -12);
    EXPECT_EQ(ParseParameterInt("99999999999999"), INT32_MAX);
    EXPECT_EQ(ParseParameterInt("-99999999999999"), INT32_MIN);
    EXPECT_EQ(ParseParameterInt("x1"), 0);
}

TEST(ParameterList, FloatsAreReadInDecimalOnly)
{
    // A patch cannot smuggle in hexadecimal, an infinity or NaN, which the C
    // library's conversion would take.
    struct Case
    {
        const char* text;
        float value;
    };
    // Text counts up to the first character that does not fit a decimal number, so "0x10" leaves 0
    // and "-2.5e-1x" leaves -0.25. 1e999 is too large for a float and becomes the largest finite
    // one, not infinity.
    for (const Case& c : {Case{"0x10", 0.0f}, Case{"inf", 0.0f}, Case{"-infinity", 0.0f}, Case{"nan", 0.0f},
                          Case{"1e2", 100.0f}, Case{"-2.5e-1x", -0.25f}, Case{"1e999", 3.40282347e38f}})
        EXPECT_EQ(ParseParameterFloat(c.text), c.value) << c.text;

    Program program;
    // Read as hexadecimal, 0x1p40 would be 2 to the power 40; the 0.0 below shows that the double
    // field follows the decimal rule too.
    Pairs list{{"numBytesSamplesTotal", "0x1p40"}, {"volume", "nan"}};
    program.ReadXml(list);
    EXPECT_EQ(program.numBytesSamplesTotal, 0.0);
    EXPECT_EQ(program.volume, 0.0f);
}

TEST(ParameterList, ContainerSavingRecord)
{
    Container container;
    container.origSubDir = Path(String("Pianos"), true);
    container.origSaveMode = 2;
    container.hasBeenSaved = 1;
    Pairs list;
    container.WriteParameters(list);
    Container copy;
    EXPECT_EQ(copy.ReadXml(list), list.Count());
    EXPECT_TRUE(copy.origSubDir.Equals(container.origSubDir));
    EXPECT_EQ(copy.origSaveMode, 2);
    EXPECT_EQ(copy.hasBeenSaved, 1);
    EXPECT_EQ(copy.origAbsolutePaths, 0);
}

// The key finder answers every name as a search of its whole table would,
// whatever the order of the names: the writer's order, reversed, keys twice
// in a row, unknown names and names a letter longer or shorter than a key in
// between, and a long pseudo-random sequence of all of them.
TEST(ParameterList, KeyFinderAnswersAsASearchOfTheWholeTable)
{
    static const char* const KEYS[] = {"volume", "pan", "tune", "panLaw", "v", "output"};
    auto search = [](const std::string& name) {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(KEYS)); ++i)
            if (name == KEYS[i])
                return i;
        return -1;
    };
    const std::vector<std::string> names = {"volume", "pan", "tune", "panLaw", "v", "output", "pa",
                                            "panLaws", "", "Volume", "outputs", "x"};
    std::vector<std::vector<std::string>> sequences = {
        {"volume", "pan", "tune", "panLaw", "v", "output"},
        {"output", "v", "panLaw", "tune", "pan", "volume"},
        {"volume", "volume", "pan", "pan", "output", "output", "output"},
        {"volume", "pa", "pan", "panLaws", "tune", "", "panLaw", "Volume", "v", "outputs", "output", "x"},
        {"output", "volume", "output", "volume"},
    };
    std::vector<std::string> shuffled;
    uint32_t state = 12345;
    for (int32_t i = 0; i < 500; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed start value makes the sequence the
        // same on each run. The low bits of such a generator repeat quickly, so the upper 16 are
        // used: the first state is 87628868, shifted 1337, and 1337 % 12 = 5 picks "output".
        state = state * 1664525u + 1013904223u;
        shuffled.push_back(names[(state >> 16) % names.size()]);
    }
    sequences.push_back(shuffled);
    for (size_t s = 0; s < sequences.size(); ++s)
    {
        // One finder serves a whole sequence, so an answer that wrongly depended on earlier
        // lookups would show; a new one starts each sequence afresh.
        KeyFinder finder(KEYS);
        for (size_t i = 0; i < sequences[s].size(); ++i)
        {
            const std::string& name = sequences[s][i];
            ASSERT_EQ(finder.Find(name.c_str()), search(name)) << "sequence " << s << ", name " << i << " '"
                                                               << name << "'";
        }
    }
}
