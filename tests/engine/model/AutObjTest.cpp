// Automation objects on their own: range mapping and soft takeover as seen by
// the engine they write to, their values read and written as the patch
// format's pairs (the newer element and the older assignment record), the
// lists of groups copied with the group, and a program's host-parameter
// numbers.

#include "engine/model/AutObj.h"
#include "engine/model/ModelServices.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
class Pairs : public ParameterSource, public ParameterSink
{
public:
    Pairs() = default;
    Pairs(std::initializer_list<std::pair<std::string, std::string>> entries) : entries(entries) {}
    int32_t Count() const override { return static_cast<int32_t>(entries.size()); }
    // The pointer refers to the string inside the vector, so it must not be kept across a Write,
    // which may move the entries.
    const char* Name(int32_t i) const override { return entries[static_cast<size_t>(i)].first.c_str(); }
    const char* Value(int32_t i) const override { return entries[static_cast<size_t>(i)].second.c_str(); }
    // Appends without looking for the name, so order and repeated names survive and a test can
    // check both.
    void Write(const char* name, const char* value) override { entries.emplace_back(name, value); }
    std::vector<std::pair<std::string, std::string>> entries;
};

// The engine side as the object sees it: every value written is recorded.
class RecordingServices : public ModelServices
{
public:
    void WriteAutomationValue(const AutObj& object, float value) override
    {
        written.push_back(value);
        lastTag = object.parTag;
    }
    std::vector<float> written;
    int32_t lastTag = 0;
};

// The object keeps the address of services, so the recorder must outlive the returned object and
// each copy made of it.
AutObj Bound(RecordingServices& services, float from, float to, bool softTakeOver = false)
{
    AutObj object;
    object.adressMode = AutObj::MODE_MIDI_CONTROLLER;
    object.parTag = 15;
    object.rangeFrom = from;
    object.rangeTo = to;
    object.softTakeOver = softTakeOver ? 1 : 0;
    object.engine = &services;
    return object;
}
} // namespace

TEST(AutObj, MapsTheControlIntoItsRangeEitherWayRound)
{
    struct Case
    {
        float from, to, x, expected;
    };
    // The expected value is from + x * (to - from). A falling range needs no special case: 1.0 +
    // 0.25 * (0.0 - 1.0) = 0.75. An empty range gives 0.3 for whatever x, and x = 2 over 0 to 0.5
    // gives 1.0, beyond the range's end.
    const Case cases[] = {
        {0.2f, 0.6f, 0.5f, 0.4f}, {1.0f, 0.0f, 0.25f, 0.75f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.9f, 0.3f},
        {0.0f, 0.5f, 2.0f, 1.0f}, // the control is not clamped
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case, so that a size of 1 means this one ApplyValue wrote
        // exactly once.
        RecordingServices services;
        AutObj object = Bound(services, c.from, c.to);
        object.ApplyValue(c.x);
        ASSERT_EQ(services.written.size(), 1u) << c.from << ".." << c.to;
        EXPECT_NEAR(services.written[0], c.expected, 1e-6f) << c.from << ".." << c.to << " x " << c.x;
        EXPECT_EQ(services.lastTag, 15);
        EXPECT_EQ(object.applied, 1);
    }
}

TEST(AutObj, SoftTakeoverHoldsValuesUntilTheControlMeetsTheParameter)
{
    RecordingServices services;
    AutObj object = Bound(services, 0.0f, 1.0f, true);
    // Set by hand because the recorder does not report parameter values back to the object.
    object.currentValue = 0.5f;

    object.ApplyValue(0.8f); // decides the side only
    EXPECT_EQ(object.takeoverState, AutObj::TAKEOVER_FROM_ABOVE);
    // Still above 0.5 and 0.1 away from it, so the value is held and neither the recorder nor
    // applied changes.
    object.ApplyValue(0.6f);
    EXPECT_TRUE(services.written.empty());
    EXPECT_EQ(object.applied, 0);
    object.ApplyValue(0.5005f); // within the window: caught
    EXPECT_EQ(object.takeoverState, AutObj::TAKEOVER_CAUGHT);
    // Once caught, distance no longer matters: 0.9 and 0.1 both pass although they lie far from
    // 0.5.
    object.ApplyValue(0.9f);
    object.ApplyValue(0.1f);
    // Exact comparison works because the range 0 to 1 maps each value onto itself.
    EXPECT_EQ(services.written, (std::vector<float>{0.5005f, 0.9f, 0.1f}));
    EXPECT_EQ(object.currentValue, 0.5f); // learned from the engine only

    // From below, and a first value equal to the parameter.
    services.written.clear();
    // Starts a new approach by hand; currentValue is still 0.5, so the next value decides the side
    // again.
    object.takeoverState = AutObj::TAKEOVER_UNDECIDED;
    object.ApplyValue(0.2f);
    EXPECT_EQ(object.takeoverState, AutObj::TAKEOVER_FROM_BELOW);
    // 0.01 short of the parameter is still outside the window, while 0.4995, only 0.0005 short, is
    // inside.
    object.ApplyValue(0.49f);
    EXPECT_TRUE(services.written.empty());
    object.ApplyValue(0.4995f);
    EXPECT_EQ(services.written, (std::vector<float>{0.4995f}));
    object.takeoverState = AutObj::TAKEOVER_UNDECIDED;
    object.ApplyValue(0.5f);
    EXPECT_EQ(services.written.back(), 0.5f);
    EXPECT_EQ(object.takeoverState, AutObj::TAKEOVER_CAUGHT);

    // A control that jumps across the parameter is caught too.
    services.written.clear();
    object.takeoverState = AutObj::TAKEOVER_UNDECIDED;
    object.ApplyValue(0.9f);
    // 0.9 set the side to above and 0.1 lies below 0.5, so the crossing itself catches the control
    // though no value came near the parameter. The held 0.9 is not written afterwards.
    object.ApplyValue(0.1f);
    EXPECT_EQ(services.written, (std::vector<float>{0.1f}));
}

TEST(AutObj, ElementValuesReadByName)
{
    AutObj object;
    // Eleven pairs go in and nine are counted. The second adressMode stands last on purpose: a
    // reader that reset the mode on an unknown word would lose host_par here.
    Pairs entries{{"version", "0.60"},       {"adressMode", "host_par"}, {"softTakeOver", "yes"},
                  {"programSendFXIsInInsertChain", "yes"}, {"adress", "70000"}, {"parTag", "atkCurve"},
                  {"objIdx", "3"},           {"rangeFrom", "0.25"},      {"rangeTo", "0.125"},
                  {"colour", "red"},         {"adressMode", "knob"}};
    EXPECT_EQ(object.ReadXml(260, 4, entries), 9);
    EXPECT_EQ(object.programIndex, 260);
    EXPECT_EQ(object.groupIndex, 4);
    EXPECT_EQ(object.version, 0);
    EXPECT_EQ(object.adressMode, AutObj::MODE_HOST_PARAMETER); // the unknown word left it
    EXPECT_EQ(object.softTakeOver, 1);
    EXPECT_EQ(object.programSendFXIsInInsertChain, 1);
    // The number wraps to 16 bits instead of stopping at 65535: 70000 - 65536 = 4464.
    EXPECT_EQ(object.adress, static_cast<uint16_t>(70000));
    EXPECT_EQ(object.parTag, 151);
    EXPECT_EQ(object.objIdx, 3);
    EXPECT_EQ(object.rangeFrom, 0.25f);
    // An end below the start is kept as read, not swapped, since a falling range is valid. Both
    // fractions are exact in binary, so equality holds.
    EXPECT_EQ(object.rangeTo, 0.125f);

    AutObj older;
    // The spelling with an underscore must lead to the same tag as atkCurve.
    older.ReadXml(0, -1, Pairs{{"parTag", "atk_curve"}});
    EXPECT_EQ(older.parTag, 151);
    AutObj capital;
    // Names are matched by case: cutoff is tag 15, but with a capital the tag stays at 0.
    capital.ReadXml(0, -1, Pairs{{"parTag", "Cutoff"}});
    EXPECT_EQ(capital.parTag, 0);
}

TEST(AutObj, WritesItsValuesOnlyWhenTheTagHasAPatchName)
{
    AutObj object;
    object.adressMode = AutObj::MODE_MIDI_CONTROLLER;
    object.softTakeOver = 1;
    object.adress = 74;
    object.parTag = 15;
    object.objIdx = 0;
    Pairs written;
    object.WriteValues(written);
    // The vectors compare in order, so the sequence of the pairs is part of the check. The two
    // range values were not set above and show the defaults, 0 and 1.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"adressMode", "midi_ctrl"}, {"softTakeOver", "yes"}, {"programSendFXIsInInsertChain", "no"},
        {"adress", "74"},            {"parTag", "cutoff"},    {"objIdx", "0"},
        {"rangeFrom", "0"},          {"rangeTo", "1"}};
    EXPECT_EQ(written.entries, expected);

    // Read back, the values are the same object.
    AutObj back;
    // Program and group index are not among the written pairs; the caller supplies them when
    // reading.
    back.ReadXml(5, 1, written);
    EXPECT_EQ(back.adressMode, object.adressMode);
    EXPECT_EQ(back.parTag, 15);
    EXPECT_EQ(back.adress, 74);
    EXPECT_EQ(back.softTakeOver, 1);

    // Tags without a patch name (54, a tag past the table) are not written:
    // they would read back as another parameter.
    for (int32_t tag : {54, 0, 250})
    {
        // The other fields keep the values that were written above, so the tag alone decides that
        // nothing is written.
        object.parTag = tag;
        Pairs none;
        object.WriteValues(none);
        EXPECT_TRUE(none.entries.empty()) << tag;
        EXPECT_FALSE(object.IsWritable()) << tag;
    }
}

TEST(AutObj, OlderAssignmentRecords)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> entries;
        int32_t tag, objIdx, mode, adress, recognised;
    };
    // The index is not always modIdx as it stands: 5 becomes 2 for fl_depth, while 3 stays 3 for
    // cutoff. dl_return and rv_return share tag 91 and differ only in objIdx, 0 and 4. The mode is
    // 2 for hostAutomation and 1 in the other rows, even where no midiCC is given. An unknown
    // target leaves tag 0 and index -1.
    const Case cases[] = {
        {{{"targetTag", "fl_depth"}, {"modIdx", "5"}}, 100, 2, 1, 0, 2},
        {{{"targetTag", "cutoff"}, {"modIdx", "3"}, {"midiCC", "74"}}, 15, 3, 1, 74, 3},
        {{{"type", "hostAutomation"}, {"targetTag", "dl_return"}, {"delayMS", "12"}}, 91, 0, 2, 0, 3},
        {{{"targetTag", "rv_return"}}, 91, 4, 1, 0, 1},
        {{{"type", "fader"}, {"targetTag", "nothing"}, {"softTakeOver", "yes"}}, 0, -1, 1, 0, 2},
    };
    for (const Case& c : cases)
    {
        AutObj object;
        Pairs entries;
        entries.entries = c.entries;
        // Group comes before program here, the reverse of ReadXml; both are plain integers, so a
        // swap would compile unnoticed.
        EXPECT_EQ(object.ReadLegacyAssignment(entries, 2, 131), c.recognised) << c.entries[0].second;
        EXPECT_EQ(object.parTag, c.tag) << c.entries[0].second;
        EXPECT_EQ(object.objIdx, c.objIdx) << c.entries[0].second;
        EXPECT_EQ(object.adressMode, c.mode) << c.entries[0].second;
        EXPECT_EQ(object.adress, c.adress) << c.entries[0].second;
        EXPECT_EQ(object.groupIndex, 2);
        EXPECT_EQ(object.programIndex, 131);
        // None of these records carries a range, so the full 0 to 1 applies.
        EXPECT_EQ(object.rangeFrom, 0.0f);
        EXPECT_EQ(object.rangeTo, 1.0f);
        EXPECT_EQ(object.programSendFXIsInInsertChain, 0);
    }
}

TEST(AutObj, GroupCopyTakesTheObjectsFieldByField)
{
    RecordingServices services;
    Group source;
    source.automation.Resize(2);
    AutObj& a = source.automation.At(0);
    // Replaces the whole object, so the fields set one by one must follow it.
    a = Bound(services, 0.1f, 0.9f, true);
    a.adress = 7;
    a.programIndex = 130;
    a.groupIndex = 0;
    a.objIdx = 2;
    a.currentValue = 0.3f;
    a.takeoverState = AutObj::TAKEOVER_FROM_BELOW;
    a.programSendFXIsInInsertChain = 1;
    AutObj& b = source.automation.At(1);
    b.adressMode = AutObj::MODE_HOST_PARAMETER;
    b.adress = 900;
    b.parTag = 142;

    Group copy;
    copy.automation.Resize(5); // longer than the source: cut to its count
    copy.CopyFrom(source);
    ASSERT_EQ(copy.automation.Count(), 2);
    const AutObj& c = copy.automation.At(0);
    EXPECT_EQ(c.adressMode, AutObj::MODE_MIDI_CONTROLLER);
    EXPECT_EQ(c.softTakeOver, 1);
    EXPECT_EQ(c.programSendFXIsInInsertChain, 1);
    EXPECT_EQ(c.adress, 7);
    EXPECT_EQ(c.parTag, 15);
    EXPECT_EQ(c.programIndex, 130);
    EXPECT_EQ(c.groupIndex, 0);
    EXPECT_EQ(c.objIdx, 2);
    // The pointer itself is copied, so source and copy write to the same engine.
    EXPECT_EQ(c.engine, &services);
    EXPECT_EQ(c.rangeFrom, 0.1f);
    EXPECT_EQ(c.rangeTo, 0.9f);
    EXPECT_EQ(c.currentValue, 0.3f);
    // A takeover in progress is carried over too: the copy goes on waiting from below.
    EXPECT_EQ(c.takeoverState, AutObj::TAKEOVER_FROM_BELOW);
    EXPECT_EQ(copy.automation.At(1).adress, 900);
    EXPECT_EQ(copy.automation.At(1).parTag, 142);

    // A source without objects leaves the copy's list as it was.
    Group empty;
    copy.CopyFrom(empty);
    ASSERT_EQ(copy.automation.Count(), 2);
    EXPECT_EQ(copy.automation.At(1).adress, 900);
}

TEST(AutObj, DuplicatedGroupsAutomationAddressesTheCopy)
{
    Program program;
    program.AddGroup(-1);
    program.AddGroup(-1);
    AutObj& object = program.GetGroup(1)->automation.Append();
    object.groupIndex = 1;
    object.parTag = 15;
    // Passing an index instead of -1 duplicates that group; the copy lands at the end, as index 2.
    const int32_t copy = program.AddGroup(1);
    ASSERT_EQ(copy, 2);
    ASSERT_EQ(program.GetGroup(2)->automation.Count(), 1);
    // AddGroup has to renumber the object, because CopyFrom alone carries groupIndex over
    // unchanged and the copy would still address group 1.
    EXPECT_EQ(program.GetGroup(2)->automation.At(0).groupIndex, 2);
    EXPECT_EQ(program.GetGroup(1)->automation.At(0).groupIndex, 1);
}

TEST(AutObj, ProgramHostParameterNumbersShiftAndSaturate)
{
    Program program;
    // With no host parameter present the two queries answer differently: the lowest gives the
    // marker value, the highest gives 0.
    EXPECT_EQ(program.GetLowestAutomationId(), Program::NO_AUTOMATION_ID);
    EXPECT_EQ(program.GetHighestAutomationId(), 0);
    program.AddGroup(-1);
    auto add = [](AutomationList& list, uint8_t mode, uint16_t adress) {
        AutObj& object = list.Append();
        object.adressMode = mode;
        object.adress = adress;
    };
    add(program.automation, AutObj::MODE_HOST_PARAMETER, 3);
    // If it were counted, its 1 would become the lowest id in place of 3.
    add(program.automation, AutObj::MODE_MIDI_CONTROLLER, 1); // a controller: no id
    // Placed in a group, so the highest id is found only if the groups' lists are searched besides
    // the program's own.
    add(program.GetGroup(0)->automation, AutObj::MODE_HOST_PARAMETER, 500);
    EXPECT_EQ(program.GetLowestAutomationId(), 3);
    EXPECT_EQ(program.GetHighestAutomationId(), 500);
    // 3 + 20 = 23, but 500 + 20 = 520 stops at 512. The controller's 1 must not move, as it is no
    // host-parameter number.
    program.ShiftAutomationIds(20);
    EXPECT_EQ(program.automation.At(0).adress, 23);
    EXPECT_EQ(program.automation.At(1).adress, 1);
    EXPECT_EQ(program.GetGroup(0)->automation.At(0).adress, 512);
}
