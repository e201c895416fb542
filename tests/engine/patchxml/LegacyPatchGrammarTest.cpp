/*
 * Feeds ParseLegacyPatch with texts assembled from shared fragments and compares the loader calls
 * it makes. Parse hands the text to a Recorder, which logs each call as one line, and returns the
 * result, that trace and the strings pushed by tags but not yet popped. Legal judges a text by its
 * result and its error lines together, since a parse that recovered from an error is accepted too.
 * The fragments follow the order the grammar demands, so a test swaps in one part and leaves the
 * rest valid. Their line breaks matter as well, because error messages carry line numbers.
 */
#include "engine/patchxml/LegacyPatchGrammar.h"

#include "tests/engine/patchxml/LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using legacytest::Recorder;

namespace
{
const std::string DECL = "<?xml version=\"1.0\"?>\n";
// The five send effects in the order the program needs them; in these tests they directly follow
// the polyphony.
const std::string SENDS = "<FXDelay version=\"0.50\"/><FXChorus version=\"0.50\"/><FXFlanger version=\"0.50\"/>"
                          "<FXPhaser version=\"0.50\"/><FXReverb version=\"0.50\"/>\n";
// What stands between a group's parameters and its effects. GroupStart may appear between
// SendLevels and Grain but is optional, so it is left out here.
const std::string GROUP_SOURCE = "<PlayPosOffset version=\"0.50\"/><LoopOffset version=\"0.50\"/>"
                                 "<SendLevels version=\"0.50\"/><Grain version=\"0.50\"/>\n";
// The effects of a plain group, without the optional inverter, which belongs after the compressor,
// and without the optional FXFilter, which belongs before the distortion.
const std::string GROUP_EFFECTS = "<Filter version=\"0.50\"/><FXCompressor version=\"0.50\"/><FXLoFi version=\"0.50\"/>"
                                  "<FXShaper version=\"0.50\"/><FXStereo version=\"0.50\"/>"
                                  "<FXDistortion version=\"0.50\"/>\n";
// Internal modulators must come before external ones. StatModulators may follow and is left out.
const std::string GROUP_MODULATORS = "<IntModulators/><ExtModulators/>\n";

// Effects and modulators are parameters because their order is what the tests vary. With the
// default text the group spans several lines, which the error line numbers below depend on.
std::string Group(const std::string& effects = GROUP_EFFECTS, const std::string& modulators = GROUP_MODULATORS)
{
    return "<Orvl_Group index=\"0\" name=\"G\" version=\"0.60\">\n<Parameters><V name=\"volume\" value=\"0.5\"/>"
           "</Parameters>\n" +
           GROUP_SOURCE + effects + modulators + "</Orvl_Group>\n";
}

// A program file; the parts between its polyphony and its end are given.
std::string Program(const std::string& parameters, const std::string& afterSends = "",
                    const std::string& groups = "<Groups/>", const std::string& zones = "<Zones/>",
                    const std::string& polyphony = "<Polyphony><VoiceGroup index=\"0\" version=\"0.60\">"
                                                   "<V name=\"voices\" value=\"16\"/></VoiceGroup></Polyphony>\n")
{
    return DECL + "<Orvl_Program index=\"0\" name=\"P\" version=\"0.60\">\n<Parameters>" + parameters +
           "</Parameters>\n" + polyphony + SENDS + afterSends + groups + "\n" + zones + "\n</Orvl_Program>\n";
}

// Parameters needs at least one entry, so this is the smallest list that keeps a text valid.
const std::string ONE_VALUE = "<V name=\"volume\" value=\"1\"/>";

// Outcome of one parse. The members are filled by position in Parse, so their order must match the
// braces there.
struct Parsed
{
    int32_t result;
    std::vector<std::string> trace;
    // Strings that tags pushed and no operation popped; anything left after a complete file means
    // that a loader call took too few.
    std::vector<std::string> pending;
};

// Runs the parser once over text. With recover false the recorder declines to go on after an
// error, which ends the parse at the first report.
Parsed Parse(const std::string& text, bool recover = true)
{
    Recorder recorder(text);
    recorder.recover = recover;
    int32_t result = ParseLegacyPatch(recorder);
    return {result, recorder.trace, recorder.pending};
}

// Counts the trace lines that start with "Error ". The search is anchored at position 0, so the
// same word inside a value or a name does not count.
size_t ErrorCount(const Parsed& parsed)
{
    size_t count = 0;
    for (const std::string& line : parsed.trace)
        count += line.rfind("Error ", 0) == 0 ? 1 : 0;
    return count;
}

// The result alone is not enough: a text with a broken value entry is still accepted after
// recovery, and only its error line gives it away.
bool Legal(const Parsed& parsed)
{
    return parsed.result == LEGACY_PARSE_ACCEPTED && ErrorCount(parsed) == 0;
}
} // namespace

// A List line reads as two numbers, the strings its tags pushed in square brackets, and the values
// in braces, or "none" when the element had no entries. The first number follows the surrounding
// element, for example 2 for a program, 0 for a group and 1 for a zone; the second tells the
// elements apart, so FXFilter is 15 in both program and group. Containers such as Groups or Loops
// make no call of their own.
TEST(LegacyPatchGrammar, AProgramCallsTheLoaderInDocumentOrderWithWhatEachTagPushed)
{
    // Besides the order, the text mixes forms that must be equal to the loader: entries and
    // elements closed with "/>" or with an end tag. It also has a StartCriteria without an index,
    // which is passed on as 0, and a file name whose &amp; arrives as a plain ampersand while its
    // backslash is kept.
    const std::string text = DECL + R"(<Orvl_Program index="3" name="Keys" version="0.60">
 <Parameters><V name="volume" value="0.8"/><V name="pan" value="0"></V></Parameters>
 <Automation><AutObj version="0.50"><V name="param" value="7"/></AutObj></Automation>
 <Polyphony><VoiceGroup index="0" version="0.60"><V name="voices" value="16"/></VoiceGroup></Polyphony>
 <FXDelay version="0.50"><V name="time" value="250"/></FXDelay>
 <FXChorus version="0.50"></FXChorus>
 <FXFlanger version="0.50"/><FXPhaser version="0.50"/><FXReverb version="0.51"/>
 <FXCompressor version="0.60"/><FXLoFi version="0.70"/><FXShaper version="0.60"/><FXStereo version="0.70"/>
 <FXFilter version="0.50"><V name="executionOrder" value="2"/><Filter version="0.70"><V name="type" value="lp2pole"/></Filter></FXFilter>
 <FXDistortion version="0.60"/>
 <Groups>
  <Orvl_Group index="7" name="Main" version="0.60">
   <Parameters><V name="volume" value="0.5"/></Parameters>
   <PlayPosOffset version="0.50"/><LoopOffset version="0.50"/>
   <SendLevels version="0.50"><V name="reverb" value="0.3"/></SendLevels>
   <GroupStart><StartCriteria index="1" version="0.70"><V name="mode" value="on_key"/></StartCriteria><StartCriteria version="0.70"/></GroupStart>
   <Grain version="0.50"/>
   <Filter version="0.50"/><FXCompressor version="0.50"/><FXInverter version="0.60"/><FXLoFi version="0.80"/>
   <FXShaper version="0.50"/><FXStereo version="0.50"/><FXFilter version="0.50"/><FXDistortion version="0.50"/>
   <IntModulators><Orvl_IntMod index="0" version="0.60"><V name="kind" value="1"/><LFO type="sine" version="0.5F"><V name="speed" value="2"/></LFO></Orvl_IntMod></IntModulators>
   <ExtModulators><Orvl_ExtMod index="2" version="0.5F"><V name="source" value="velocity"/><ModTable version="0.0"><V name="t0" value="1"/></ModTable></Orvl_ExtMod></ExtModulators>
   <StatModulators><Orvl_StatMod index="1" version="0.50"><V name="source" value="keyPos"/></Orvl_StatMod></StatModulators>
  </Orvl_Group>
 </Groups>
 <Zones>
  <Orvl_Zone index="0" groupIdx="0" version="0.60">
   <Parameters><V name="rootKey" value="60"/></Parameters>
   <Loops><Loop index="0" version="0.50"><V name="start" value="100"/></Loop></Loops>
   <Sample><V name="file" value="C:\a&amp;b.wav"/></Sample>
  </Orvl_Zone>
 </Zones>
</Orvl_Program>
)";
    const Parsed parsed = Parse(text);
    EXPECT_EQ(parsed.result, LEGACY_PARSE_ACCEPTED);
    // Nested elements decide the less obvious lines. FXFilter and its inner Filter give one call
    // with both versions and their values joined; without an inner Filter the second version is
    // "0.0". An internal modulator likewise joins its own values with those of the LFO and adds
    // the LFO's tag name, type and version. The ModTable of an external modulator is reported
    // before the modulator, because it closes first, although the source entry stands ahead of it
    // in the text.
    const std::vector<std::string> expected = {
        "BeginProgram [3|Keys|0.60]",
        "List 2,0 [] {volume=0.8 pan=0}",
        "List 5,0 [0.50] {param=7}",
        "List 2,24 [0|0.60] {voices=16}",
        "List 2,16 [0.50] {time=250}",
        "List 2,17 [0.50] none",
        "List 2,18 [0.50] none",
        "List 2,19 [0.50] none",
        "List 2,20 [0.51] none",
        "List 2,9 [0.60] none",
        "List 2,11 [0.70] none",
        "List 2,12 [0.60] none",
        "List 2,13 [0.70] none",
        "List 2,15 [0.50|0.70] {executionOrder=2 type=lp2pole}",
        "List 2,14 [0.60] none",
        "BeginGroup [7|Main|0.60]",
        "List 0,0 [] {volume=0.5}",
        "List 0,4 [0.50] none",
        "List 0,5 [0.50] none",
        "List 0,1 [0.50] {reverb=0.3}",
        "List 0,8 [1|0.70] {mode=on_key}",
        "List 0,8 [0|0.70] none",
        "List 0,7 [0.50] none",
        "List 0,6 [0.50] none",
        "List 0,9 [0.50] none",
        "List 0,10 [0.60] none",
        "List 0,11 [0.80] none",
        "List 0,12 [0.50] none",
        "List 0,13 [0.50] none",
        "List 0,15 [0.50|0.0] none",
        "List 0,14 [0.50] none",
        "List 0,21 [0|0.60|LFO|sine|0.5F] {kind=1 speed=2}",
        "List 0,25 [0.0] {t0=1}",
        "List 0,22 [2|0.5F] {source=velocity}",
        "List 0,23 [1|0.50] {source=keyPos}",
        "EndGroup",
        "BeginZone [0|0|0.60]",
        "List 1,0 [] {rootKey=60}",
        "List 1,3 [0|0.50] {start=100}",
        "List 1,2 [] {file=C:\\a&b.wav}",
        "EndZone",
        "EndProgram",
    };
    EXPECT_EQ(parsed.trace, expected);
    EXPECT_TRUE(parsed.pending.empty()); // every operation popped exactly what its tag pushed
}

// Covers the other root elements, each of which has calls that a program does not make.
TEST(LegacyPatchGrammar, BanksPresetsAndKitsCallTheirOwnOperations)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> trace;
    };
    // A program without the XML declaration, so that it can stand inside a bank. It is inserted
    // twice with the same index, which the grammar accepts, since it does not compare indexes.
    const std::string emptyProgram = "<Orvl_Program index=\"1\" name=\"A\" version=\"0.60\"><Parameters>" + ONE_VALUE +
                                     "</Parameters><Polyphony><VoiceGroup index=\"0\" version=\"0.60\">" + ONE_VALUE +
                                     "</VoiceGroup></Polyphony>" + SENDS + "<Groups/><Zones></Zones></Orvl_Program>";
    // A preset has a Begin call but no End call, so its single List line is the last thing the
    // loader hears. A ModTable in a preset is reported as 0,25, just as in a group, while other
    // items use 4. For a kit, the number after BeginKit says whether a volume was given: with 1
    // there are three strings to pop, with 0 only name and version. The attributes of a slot
    // arrive as a value list, apart from its index, which is passed as a string.
    const Case cases[] = {
        {"bank of two programs",
         DECL + "<Orvl_Bank name=\"Multi\" version=\"1.10\"><Parameters><V name=\"numOutStereo\" value=\"8\"/>"
                "</Parameters>" +
             emptyProgram + emptyProgram + "</Orvl_Bank>",
         {"BeginBank [Multi|1.10]", "List 3,0 [] {numOutStereo=8}", "BeginProgram [1|A|0.60]", "List 2,0 [] {volume=1}",
          "List 2,24 [0|0.60] {volume=1}", "List 2,16 [0.50] none", "List 2,17 [0.50] none", "List 2,18 [0.50] none",
          "List 2,19 [0.50] none", "List 2,20 [0.50] none", "EndProgram", "BeginProgram [1|A|0.60]",
          "List 2,0 [] {volume=1}", "List 2,24 [0|0.60] {volume=1}", "List 2,16 [0.50] none", "List 2,17 [0.50] none",
          "List 2,18 [0.50] none", "List 2,19 [0.50] none", "List 2,20 [0.50] none", "EndProgram", "EndBank"}},
        {"bank without programs",
         DECL + "<Orvl_Bank name=\"M\" version=\"1.0\"><Parameters>" + ONE_VALUE + "</Parameters></Orvl_Bank>",
         {"BeginBank [M|1.0]", "List 3,0 [] {volume=1}", "EndBank"}},
        {"preset of an empty FXFilter",
         DECL + "<Orvl_Preset version=\"0.50\"><FXFilter version=\"0.60\"/></Orvl_Preset>",
         {"BeginPreset [0.50]", "List 4,15 [0.60|0.0] none"}},
        {"preset of an internal modulator",
         DECL + "<Orvl_Preset version=\"0.50\"><Orvl_IntMod index=\"4\" version=\"0.60\">" + ONE_VALUE +
             "<Glide type=\"plain\" version=\"0.50\"><V name=\"time\" value=\"9\"/></Glide></Orvl_IntMod>"
             "</Orvl_Preset>",
         {"BeginPreset [0.50]", "List 4,21 [4|0.60|Glide|plain|0.50] {volume=1 time=9}"}},
        {"preset of a modulation table",
         DECL + "<Orvl_Preset version=\"0.50\"><ModTable version=\"0.0\"><V name=\"t5\" value=\"0.5\"/></ModTable>"
                "</Orvl_Preset>",
         {"BeginPreset [0.50]", "List 0,25 [0.0] {t5=0.5}"}},
        {"kit with a volume",
         DECL + R"(<ThumpaPatch name="Rock" volume="0.9" version="3.3">
<SampleSlot index="0" label="Kick" rootKey="36" modSrc0="2" bitreduction="24">
<Sample file="Kick.wav" lowVelo="0" highVelo="127" layerVolume="1.0"/>
<Sample file="K2.wav" lowVelo="1" highVelo="2" layerVolume="0.5"></Sample>
</SampleSlot>
<SampleSlot index="1" volume="0.7"><Sample file="S.wav" lowVelo="0" highVelo="127" layerVolume="1"/></SampleSlot>
</ThumpaPatch>)",
         {"BeginKit(1) [Rock|0.9|3.3]", "BeginSampleSlot [0] {label=Kick rootKey=36 modSrc0=2 bitreduction=24}",
          "AddSlotSample [Kick.wav|0|127|1.0]", "AddSlotSample [K2.wav|1|2|0.5]", "EndSampleSlot",
          "BeginSampleSlot [1] {volume=0.7}", "AddSlotSample [S.wav|0|127|1]", "EndSampleSlot", "EndKit"}},
        {"kit without a volume",
         DECL + "<ThumpaPatch name=\"Rock\" version=\"3.2\"><SampleSlot index=\"5\" pan=\"0.5\"><Sample file=\"a\" "
                "lowVelo=\"0\" highVelo=\"1\" layerVolume=\"1\"/></SampleSlot></ThumpaPatch>",
         {"BeginKit(0) [Rock|3.2]", "BeginSampleSlot [5] {pan=0.5}", "AddSlotSample [a|0|1|1]", "EndSampleSlot",
          "EndKit"}},
    };
    for (const Case& c : cases)
    {
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, LEGACY_PARSE_ACCEPTED) << c.name;
        EXPECT_EQ(parsed.trace, c.trace) << c.name;
        // Catches a loader call that pops the wrong number of strings even when the trace looks
        // right, as could happen with the kit's optional volume.
        EXPECT_TRUE(parsed.pending.empty()) << c.name;
    }
}

// Each case changes one thing in an otherwise valid text, so a refusal can be traced to that
// change.
TEST(LegacyPatchGrammar, AcceptsTheFormatsElementsOnlyInTheirPlaces)
{
    // The program's insert effects up to the stereo effect; FXFilter and the distortion must
    // follow to complete the chain. The inverter may be missing, as in the long program text
    // above, but FXFilter may not, unlike in a group.
    const std::string inserts = "<FXCompressor version=\"0.60\"/><FXInverter version=\"0.60\"/><FXLoFi version=\"0.70\"/>"
                                "<FXShaper version=\"0.60\"/><FXStereo version=\"0.70\"/>";
    // In the program chain an FXFilter with content needs both parts, its own values and then a
    // Filter. The cases below drop one part at a time and are refused.
    const std::string filterWithValues = "<FXFilter version=\"0.50\">" + ONE_VALUE +
                                         "<Filter version=\"0.70\"/></FXFilter>";
    const std::string groupsOf = "<Groups>";
    struct Case
    {
        const char* name;
        std::string text;
        bool legal;
    };
    // The last cases look at what follows the root element. A NUL byte or a byte from 0x80 up ends
    // the input, so the garbage behind it is never parsed, whereas a plain "x" or another root
    // element is an error. The NUL is added as std::string(1, '\0') because a string literal would
    // be cut off there. The second program loses its declaration so that the repeated element
    // itself is what gets refused.
    const Case cases[] = {
        {"empty groups and zones in their short form", Program(ONE_VALUE), true},
        {"empty groups and zones written open and closed",
         Program(ONE_VALUE, "", "<Groups></Groups>", "<Zones></Zones>"), true},
        {"polyphony without a voice group", Program(ONE_VALUE, "", "<Groups/>", "<Zones/>", "<Polyphony></Polyphony>"),
         false},
        {"parameters without values", Program(""), false},
        {"group without inverter, FXFilter and static modulators", Program(ONE_VALUE, "", "<Groups>" + Group() + "</Groups>"),
         true},
        {"group with inverter, FXFilter and static modulators in place",
         Program(ONE_VALUE, "",
                 "<Groups>" +
                     Group("<Filter version=\"0.50\"/><FXCompressor version=\"0.50\"/><FXInverter version=\"0.50\"/>"
                           "<FXLoFi version=\"0.50\"/><FXShaper version=\"0.50\"/><FXStereo version=\"0.50\"/>"
                           "<FXFilter version=\"0.50\"/><FXDistortion version=\"0.50\"/>",
                           "<IntModulators/><ExtModulators/><StatModulators></StatModulators>") +
                     "</Groups>"),
         true},
        {"group with the inverter after the lo-fi",
         Program(ONE_VALUE, "",
                 "<Groups>" +
                     Group("<Filter version=\"0.50\"/><FXCompressor version=\"0.50\"/><FXLoFi version=\"0.50\"/>"
                           "<FXInverter version=\"0.50\"/><FXShaper version=\"0.50\"/><FXStereo version=\"0.50\"/>"
                           "<FXDistortion version=\"0.50\"/>") +
                     "</Groups>"),
         false},
        {"group with FXFilter after the distortion",
         Program(ONE_VALUE, "",
                 "<Groups>" +
                     Group("<Filter version=\"0.50\"/><FXCompressor version=\"0.50\"/><FXLoFi version=\"0.50\"/>"
                           "<FXShaper version=\"0.50\"/><FXStereo version=\"0.50\"/><FXDistortion version=\"0.50\"/>"
                           "<FXFilter version=\"0.50\"/>") +
                     "</Groups>"),
         false},
        {"group with static modulators first",
         Program(ONE_VALUE, "", "<Groups>" + Group(GROUP_EFFECTS, "<StatModulators/><IntModulators/><ExtModulators/>") +
                                    "</Groups>"),
         false},
        {"program insert chain in place", Program(ONE_VALUE, inserts + filterWithValues + "<FXDistortion version=\"0.6\"/>"),
         true},
        {"program insert chain without FXFilter", Program(ONE_VALUE, inserts + "<FXDistortion version=\"0.6\"/>"), false},
        {"FXFilter with a Filter but no values of its own",
         Program(ONE_VALUE, inserts + "<FXFilter version=\"0.50\"><Filter version=\"0.70\">" + ONE_VALUE +
                                "</Filter></FXFilter><FXDistortion version=\"0.6\"/>"),
         false},
        {"FXFilter with values but no Filter",
         Program(ONE_VALUE, inserts + "<FXFilter version=\"0.50\">" + ONE_VALUE + "</FXFilter><FXDistortion version=\"0.6\"/>"),
         false},
        {"upper-case declaration", "<?XML version=\"1.0\"?>" + Program(ONE_VALUE).substr(DECL.size()), false},
        {"misspelt attribute in the declaration", "<?xml versions=\"1.0\"?>" + Program(ONE_VALUE).substr(DECL.size()),
         false},
        {"two items in a preset",
         DECL + "<Orvl_Preset version=\"0.50\"><FXDelay version=\"0.50\"/><FXDelay version=\"0.50\"/></Orvl_Preset>", false},
        {"a NUL byte after the file ends the input", Program(ONE_VALUE) + std::string(1, '\0') + "garbage", true},
        {"a byte of 0x80 or above after the file ends the input", Program(ONE_VALUE) + "\xF0 garbage", true},
        {"a character after the file", Program(ONE_VALUE) + "x", false},
        {"a second program after the first", Program(ONE_VALUE) + Program(ONE_VALUE).substr(DECL.size()), false},
    };
    // Recovery is on here, so a refused text may still end as accepted with an error line; Legal
    // counts that as refused.
    for (const Case& c : cases)
        EXPECT_EQ(Legal(Parse(c.text)), c.legal) << c.name;
}

TEST(LegacyPatchGrammar, ABrokenValueEntryIsReportedOnceAndDroppedWithItsNeighboursKept)
{
    // The broken entry stands on line 5.
    const std::string text = DECL + "<Orvl_Program index=\"0\" name=\"P\" version=\"0.60\">\n<Parameters>\n" +
                             "<V name=\"a\" value=\"1\"/>\n<V nam=\"b\" value=\"2\"/>\n<V name=\"c\" value=\"3\"/>\n"
                             "</Parameters>\n<Polyphony><VoiceGroup index=\"0\" version=\"0.60\">" +
                             ONE_VALUE + "</VoiceGroup></Polyphony>" + SENDS + "<Groups/><Zones/></Orvl_Program>";
    const Parsed parsed = Parse(text);
    EXPECT_EQ(parsed.result, LEGACY_PARSE_ACCEPTED);
    // The entries at 1 and 2 are read next, so a shorter trace has to stop the test here.
    ASSERT_GE(parsed.trace.size(), 3u);
    // The report precedes the list because values are collected until Parameters closes and only
    // then handed over. The list then holds a and c, and nothing of the broken b.
    EXPECT_EQ(parsed.trace[1], "Error parse error at line 5");
    EXPECT_EQ(parsed.trace[2], "List 2,0 [] {a=1 c=3}");
    EXPECT_EQ(ErrorCount(parsed), 1u);
    EXPECT_EQ(parsed.trace.back(), "EndProgram");

    // A loader that declines recovery hears nothing after the report.
    const Parsed stopped = Parse(text, false);
    EXPECT_EQ(stopped.result, LEGACY_PARSE_SYNTAX_ERROR);
    // The trace ends without List and without EndProgram, so a loader cannot rely on an End call
    // to release what it set up in BeginProgram.
    EXPECT_EQ(stopped.trace, (std::vector<std::string>{"BeginProgram [0|P|0.60]", "Error parse error at line 5"}));
}

// Separates errors inside a value list, after which the parse goes on, from errors elsewhere,
// which end it.
TEST(LegacyPatchGrammar, RecoveryReachesOnlyIntoValueLists)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t result;
        size_t errors;
        std::string lastCall;
    };
    const std::string broken = "<V name=\"x\" valu=\"1\"/>";
    const Case cases[] = {
        {"an element out of order ends the parse",
         Program(ONE_VALUE, "", "<Groups>" + Group(GROUP_EFFECTS, "<ExtModulators/><IntModulators/>") + "</Groups>"),
         LEGACY_PARSE_SYNTAX_ERROR, 1, "Error parse error at line 10"},
        {"the input ending right after an error ends the parse",
         DECL + "<Orvl_Program index=\"0\" name=\"P\" version=\"0.60\"><Parameters><V nam", LEGACY_PARSE_SYNTAX_ERROR, 1,
         "Error parse error at line 2"},
        {"errors with fewer than three tokens between them are reported once",
         Program(ONE_VALUE + "<V nam=\"a\" value=\"1\"/><V nam=\"b\" value=\"1\"/>"), LEGACY_PARSE_ACCEPTED, 1,
         "EndProgram"},
        {"errors further apart are each reported",
         Program(broken + ONE_VALUE + ONE_VALUE + broken), LEGACY_PARSE_ACCEPTED, 2, "EndProgram"},
    };
    for (const Case& c : cases)
    {
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, c.result) << c.name;
        EXPECT_EQ(ErrorCount(parsed), c.errors) << c.name;
        // Calling back() on an empty vector is undefined, so an empty trace must end the test
        // first.
        ASSERT_FALSE(parsed.trace.empty()) << c.name;
        EXPECT_EQ(parsed.trace.back(), c.lastCall) << c.name;
    }
}

TEST(LegacyPatchGrammar, LongListsStayWithinTheStateStack)
{
    // Entries, zones and programs follow each other without deepening the
    // parser's stack, so sizes far beyond its 1000 states parse.
    std::string values;
    // The entries share one key and count upwards, so the last value shows whether the list was
    // read to its end.
    for (int i = 0; i < 3000; ++i)
        values += "<V name=\"k\" value=\"" + std::to_string(i) + "\"/>";
    std::string zones = "<Zones>";
    // The zones repeat the same index, which is fine for the grammar; only their number matters
    // here.
    for (int i = 0; i < 2000; ++i)
        zones += "<Orvl_Zone index=\"0\" groupIdx=\"0\" version=\"0.60\"><Parameters>" + ONE_VALUE +
                 "</Parameters><Loops/><Sample>" + ONE_VALUE + "</Sample></Orvl_Zone>";
    zones += "</Zones>";
    // The long value list becomes the program's parameters and the zones follow a complete group,
    // so both kinds of repetition run in a single parse.
    const Parsed parsed = Parse(Program(values, "", "<Groups>" + Group() + "</Groups>", zones));
    EXPECT_TRUE(Legal(parsed));
    size_t zoneCount = 0;
    for (const std::string& line : parsed.trace)
        zoneCount += line.rfind("BeginZone", 0) == 0 ? 1 : 0;
    // One BeginZone per zone shows that none was lost or merged, which the accepted result alone
    // would not prove.
    EXPECT_EQ(zoneCount, 2000u);
    ASSERT_GE(parsed.trace.size(), 2u);
    // Entry 1 is the program's parameter list, right after BeginProgram. Its last seven characters
    // are compared, the length of "k=2999}", which proves that the final entry arrived and stayed
    // last.
    EXPECT_EQ(parsed.trace[1].substr(parsed.trace[1].size() - 7), "k=2999}");
    // A single string left behind per zone would add up to 2000 here, so the check also covers the
    // loader's string stack over a long file.
    EXPECT_TRUE(parsed.pending.empty());
}
