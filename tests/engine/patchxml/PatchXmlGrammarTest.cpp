/*
 * Feeds small XML documents to the patch grammar and compares the calls it makes, recorded as
 * lines of text, with an expected list. Most tests go through Parse, which gives the result, the
 * trace and the line reached; two also drive ParsePatchXml with scanners of their own, to compare
 * two ways of delivering the same text. The helpers build a valid program or group around the part
 * under test, and ProgramTrace and EMPTY_GROUP give the calls which those surroundings make. A
 * change to Program or Group therefore needs the matching change in the trace beside it.
 */
#include "engine/patchxml/PatchXmlGrammar.h"

#include "tests/engine/patchxml/XmlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

using xmltest::Parse;
using Trace = std::vector<std::string>;

namespace
{
// The grammar wants this in front of each document exactly once: leaving it out, repeating it or
// adding an encoding is a syntax error.
const std::string DECLARATION = "<?xml version=\"1.0\"?>\n";

// The smallest program: empty lists and one voice group.
const std::string POLYPHONY =
    "<Polyphony><VoiceGroup index=\"0\" version=\"0.60\"><V name=\"a\" value=\"1\"/></VoiceGroup></Polyphony>\n";

// Groups and zones go in as whole elements, so a test can also pass broken ones. ProgramSendFX is
// an open and close pair while the other empty elements close themselves, so one document carries
// both forms. The exact text at the end matters, because some tests cut a fixed number of
// characters off it.
std::string Program(const std::string& groups = "<Groups/>", const std::string& zones = "<Zones/>")
{
    return "<Z2_Program index=\"0\" name=\"P\" version=\"1.0\">\n"
           "<Parameters/>\n<Scripts/>\n" +
           POLYPHONY + "<ProgramInsertFX/>\n<ProgramSendFX></ProgramSendFX>\n" + groups + "\n" + zones +
           "\n</Z2_Program>\n";
}

// Each line is one call. In HandleElement the first number is the kind of element, and each
// bracket holds a number and the name and value pairs of one part, or none where that part is
// absent; attributes such as version follow the values. The section opened after BeginProgram
// closes after EndProgram. The calls of groups and zones go in between, behind those of the
// polyphony, because that is their order in the document.
Trace ProgramTrace(const Trace& inside = {})
{
    Trace trace = {"BeginProgram 0 P 1.0", "BeginSection 3", "BeginSection 15",
                   "HandleElement 11 [0: a=1 version=0.60] none none", "EndSection"};
    trace.insert(trace.end(), inside.begin(), inside.end());
    trace.push_back("EndProgram");
    trace.push_back("EndSection");
    return trace;
}

// A group with every required child in an empty form.
std::string Group(const std::string& afterParameters = "<PlayPosOffset version=\"1.0\"/>")
{
    // afterParameters stands where PlayPosOffset belongs. An empty string therefore leaves out a
    // required element, and other text can give it values or break the group at a chosen point.
    return "<Groups><Z2_Group index=\"1\" name=\"G\" version=\"1.0\"><Parameters></Parameters>" + afterParameters +
           "<LoopOffset version=\"0.11\"></LoopOffset><GroupStart/><PlaybackMode version=\"0.13\"/>"
           "<GroupInsertFX></GroupInsertFX><IntModulators/><ExtModulators></ExtModulators></Z2_Group></Groups>";
}

// Only the group's own start and end show up, as none of its empty children makes a call. The
// section closes after EndGroup, just as it does for a program.
const Trace EMPTY_GROUP = {"BeginGroup 1 G 1.0", "BeginSection 4", "EndGroup", "EndSection"};
} // namespace

// The voice group is the only child with content, so it gives the only HandleElement call; the
// empty lists around it leave no line at all.
TEST(PatchXmlGrammar, ProgramWithEmptyListsAndOneVoiceGroup)
{
    const auto read = Parse(DECLARATION + Program());
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    EXPECT_EQ(read.trace, ProgramTrace());
}

// Each document must give the syntax error result and a single error call, which is also the last
// line of its trace, so nothing is called after it.
TEST(PatchXmlGrammar, SyntaxErrorsAreReportedOnceAndAnswerOne)
{
    const std::string program = Program();
    // The case that ends inside an element drops 16 characters: the last line feed, the 13
    // characters of the program's end tag, the line feed before that and the closing bracket of
    // the Zones tag. The input thus stops in the middle of a tag.
    const struct
    {
        const char* name;
        std::string document;
    } cases[] = {
        {"encoding in the declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + program},
        {"no declaration", program},
        {"attributes out of order", DECLARATION + "<Z2_Program name=\"P\" index=\"0\" version=\"1.0\">"},
        {"group without PlayPosOffset", DECLARATION + Program(Group(""))},
        {"empty Polyphony", DECLARATION + "<Z2_Program index=\"0\" name=\"P\" version=\"1.0\"><Parameters/>"
                                          "<Scripts/><Polyphony/>"},
        {"Polyphony without voice groups", DECLARATION + "<Z2_Program index=\"0\" name=\"P\" version=\"1.0\">"
                                                         "<Parameters/><Scripts/><Polyphony></Polyphony>"},
        {"empty Sample", DECLARATION + Program("<Groups/>", "<Zones><Z2_Zone index=\"0\" groupIdx=\"0\" "
                                                            "version=\"1.0\"><Parameters/><Loops/><Sample>"
                                                            "</Sample><Slices/></Z2_Zone></Zones>")},
        {"modulator without a target",
         DECLARATION + Program(Group("<PlayPosOffset version=\"1.0\"/><LoopOffset version=\"1.0\"/><GroupStart/>"
                                     "<PlaybackMode version=\"1.0\"/><GroupInsertFX/><IntModulators><Z2_IntMod "
                                     "index=\"0\" version=\"1.0\"><Targets></Targets>"))},
        {"ends inside an element", DECLARATION + program.substr(0, program.size() - 16)},
        {"content after the root", DECLARATION + program + "<Scripts/>"},
        {"a second declaration", DECLARATION + DECLARATION + program},
        {"StatModulators", DECLARATION + Program(Group("<StatModulators/>"))},
        {"unknown element", DECLARATION + Program("<Groups><Z2_Grup/></Groups>")},
        {"value before name", DECLARATION + "<Z2_Program index=\"0\" name=\"P\" version=\"1.0\"><Parameters>"
                                            "<V value=\"1\" name=\"a\"/>"},
        {"Slots in their pair form", DECLARATION + "<Z2_Bank name=\"M\" version=\"1.0\"><Parameters/><Outputs/>"
                                                   "<Slots></Slots></Z2_Bank>"},
        {"text content", DECLARATION + "<Z2_Program index=\"0\" name=\"P\" version=\"1.0\">text"},
        {"comment", DECLARATION + "<!-- c -->" + program},
        {"unquoted value", DECLARATION + "<Z2_Program index=0 name=\"P\" version=\"1.0\">"},
        {"nothing", ""},
    };
    for (const auto& c : cases)
    {
        const auto read = Parse(c.document);
        EXPECT_EQ(read.result, XML_PARSE_SYNTAX_ERROR) << c.name;
        // back() on an empty trace would be undefined behaviour, so this check has to leave the
        // test before the next line runs.
        ASSERT_FALSE(read.trace.empty()) << c.name;
        EXPECT_EQ(read.trace.back(), "error parse error") << c.name;
        EXPECT_EQ(std::count(read.trace.begin(), read.trace.end(), "error parse error"), 1) << c.name;
    }
}

TEST(PatchXmlGrammar, WorkBeforeAnErrorStaysDone)
{
    // The whole root is handled before the content after it fails.
    auto read = Parse(DECLARATION + Program() + "<Scripts/>");
    Trace expected = ProgramTrace();
    expected.push_back("error parse error");
    EXPECT_EQ(read.trace, expected);

    // An error inside a group: the program and group stay open.
    read = Parse(DECLARATION + Program(Group("<LoopOffset version=\"1.0\"/>")));
    // LoopOffset comes where PlayPosOffset is due, so the error falls after BeginGroup and its
    // section. No EndGroup, EndProgram or EndSection follows for what is still open: whoever
    // receives the calls cannot count on an End for each Begin once an error is reported.
    EXPECT_EQ(read.trace, (Trace{"BeginProgram 0 P 1.0", "BeginSection 3", "BeginSection 15",
                                 "HandleElement 11 [0: a=1 version=0.60] none none", "EndSection",
                                 "BeginGroup 1 G 1.0", "BeginSection 4", "error parse error"}));
}

TEST(PatchXmlGrammar, ErrorReportsTheLineOfTheOffendingToken)
{
    const auto read = Parse(DECLARATION + "<Z2_Program index=\"0\"\n name=\"P\"\n\n bad");
    EXPECT_EQ(read.result, XML_PARSE_SYNTAX_ERROR);
    EXPECT_EQ(read.line, 5);
}

TEST(PatchXmlGrammar, EmptyFormsCallNothing)
{
    // The children of Group() are partly self-closed and partly open and close pairs. Neither form
    // may make a call, or the trace would differ from EMPTY_GROUP.
    const auto read = Parse(DECLARATION + Program(Group()));
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    EXPECT_EQ(read.trace, ProgramTrace(EMPTY_GROUP));
}

TEST(PatchXmlGrammar, ValueElementFormsGiveTheSamePair)
{
    // The first V element is self-closed and its entity must arrive decoded, as a plain ampersand.
    // The second is an open and close pair with an empty value, which is still handed over and
    // shows as b= in the trace. Both go into the same list of one call, followed by the version of
    // the element around them.
    const std::string group = Group("<PlayPosOffset version=\"0.10\"><V name=\"a\" value=\"x &amp; y\"/>"
                                    "<V name=\"b\" value=\"\"></V></PlayPosOffset>");
    const auto read = Parse(DECLARATION + Program(group));
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    EXPECT_EQ(read.trace, ProgramTrace({"BeginGroup 1 G 1.0", "BeginSection 4",
                                        "HandleElement 12 [0: a=x & y b= version=0.10] none none", "EndGroup",
                                        "EndSection"}));
}

TEST(PatchXmlGrammar, GroupElementsInCallOrder)
{
    // LoopOffset and PlaybackMode are empty here, in one form each, and must stay without a call
    // among neighbours that have values. The index of the second external modulator is written
    // with a leading blank and a trailing letter; it has to be read as 4, so the blank is skipped
    // and reading stops at the letter.
    const std::string group =
        "<Groups><Z2_Group index=\"1\" name=\"G\" version=\"1.0\">\n"
        "<Parameters><V name=\"g\" value=\"0\"/></Parameters>\n"
        "<Automation><AutObj version=\"0.1\"><V name=\"tag\" value=\"7\"/></AutObj></Automation>\n"
        "<PlayPosOffset version=\"0.10\"><V name=\"a\" value=\"1\"/></PlayPosOffset>\n"
        "<LoopOffset version=\"0.11\"/>\n"
        "<GroupStart><StartCriteria index=\"1\" version=\"0.12\"><V name=\"m\" value=\"x\"/></StartCriteria>"
        "</GroupStart>\n"
        "<PlaybackMode version=\"0.13\"></PlaybackMode>\n"
        "<GroupInsertFX><Z2_Effect index=\"2\" version=\"0.14\"><V name=\"type\" value=\"3\"/>"
        "<Filter type=\"lp\" version=\"0.15\"><V name=\"f\" value=\"1000\"/></Filter></Z2_Effect></GroupInsertFX>\n"
        "<IntModulators><Z2_IntMod index=\"0\" version=\"0.16\"><Targets>"
        "<Target index=\"0\"><V name=\"t\" value=\"a\"/></Target>"
        "<Target index=\"1\"><V name=\"t\" value=\"b\"/></Target></Targets>"
        "<V name=\"src\" value=\"s\"/><LFO type=\"sine\" version=\"0.17\"><V name=\"rate\" value=\"2\"/></LFO>"
        "</Z2_IntMod></IntModulators>\n"
        "<ExtModulators><Z2_ExtMod index=\"3\" version=\"0.18\"><Targets>"
        "<Target index=\"0\"><V name=\"t\" value=\"c\"/></Target></Targets><V name=\"src\" value=\"cc\"/>"
        "<ModTable version=\"0.0\"><V name=\"x0\" value=\"0\"/></ModTable></Z2_ExtMod>"
        "<Z2_ExtMod index=\" 4x\" version=\"0.19\"><Targets><Target index=\"0\"><V name=\"t\" value=\"d\"/>"
        "</Target></Targets><V name=\"src\" value=\"e\"/></Z2_ExtMod></ExtModulators>\n"
        "</Z2_Group></Groups>";
    const auto read = Parse(DECLARATION + Program(group));
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    // A modulator gives one call after all its parts are read: first its targets joined into one
    // list, then its own values, then its child element, such as LFO or ModTable. The two targets
    // of the first one become index=0 t=a index=1 t=b. Section 12, which stands for the targets,
    // has already closed by then. An effect is laid out differently: its own values come first,
    // its child second, and the third place stays none. A modulator without a child also ends in
    // none.
    EXPECT_EQ(read.trace,
              ProgramTrace({
                  "BeginGroup 1 G 1.0",
                  "BeginSection 4",
                  "HandleElement 9 [0: g=0] none none",
                  "BeginSection 21",
                  "HandleElement 16 [0: tag=7 version=0.1] none none",
                  "EndSection",
                  "HandleElement 12 [0: a=1 version=0.10] none none",
                  "BeginSection 13",
                  "HandleElement 5 [1: m=x version=0.12] none none",
                  "EndSection",
                  "BeginSection 7",
                  "HandleElement 1 [2: type=3 version=0.14] [22: f=1000 type=lp version=0.15] none",
                  "EndSection",
                  "BeginSection 10",
                  "BeginSection 12",
                  "EndSection",
                  "HandleElement 2 [0: index=0 t=a index=1 t=b] [0: src=s version=0.16] "
                  "[17: rate=2 type=sine version=0.17]",
                  "EndSection",
                  "BeginSection 11",
                  "BeginSection 12",
                  "EndSection",
                  "HandleElement 3 [0: index=0 t=c] [3: src=cc version=0.18] [0: x0=0 version=0.0]",
                  "BeginSection 12",
                  "EndSection",
                  "HandleElement 3 [0: index=0 t=d] [4: src=e version=0.19] none",
                  "EndSection",
                  "EndGroup",
                  "EndSection",
              }));
}

TEST(PatchXmlGrammar, ZoneElementsInCallOrder)
{
    const std::string zones =
        "<Zones><Z2_Zone index=\"4\" groupIdx=\"1\" version=\"1.1\">"
        "<Parameters><V name=\"p\" value=\"1\"/></Parameters>"
        "<Loops><Loop index=\"2\" version=\"0.90\"><V name=\"start\" value=\"10\"/></Loop></Loops>"
        "<Sample><V name=\"file_ex2\" value=\"@x\"/></Sample>"
        "<Slices><Slice index=\"0\"><V name=\"pos\" value=\"5\"/></Slice>"
        "<Slice index=\"1\"><V name=\"pos\" value=\"9\"/><V name=\"q\" value=\"r\"/></Slice></Slices>"
        "</Z2_Zone><Z2_Zone index=\"5\" groupIdx=\"1\" version=\"1.1\"><Parameters/><Loops/>"
        "<Sample><V name=\"file_ex2\" value=\"@y\"/></Sample><Slices></Slices></Z2_Zone></Zones>";
    const auto read = Parse(DECLARATION + Program("<Groups></Groups>", zones));
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    // Both slices are joined into one call, each with its index as an ordinary pair, whereas the
    // loop has a call that carries its index 2 in front. The second zone has empty Loops and
    // Slices, so sections 6 and 14 are not opened for it. Each zone gets a section 5 of its own,
    // closed after its EndZone and before the next BeginZone.
    EXPECT_EQ(read.trace, ProgramTrace({
                              "BeginZone 4 1 1.1",
                              "BeginSection 5",
                              "HandleElement 9 [0: p=1] none none",
                              "BeginSection 6",
                              "HandleElement 7 [2: start=10 version=0.90] none none",
                              "EndSection",
                              "HandleElement 8 [0: file_ex2=@x] none none",
                              "BeginSection 14",
                              "HandleElement 10 [0: index=0 pos=5 index=1 pos=9 q=r] none none",
                              "EndSection",
                              "EndZone",
                              "EndSection",
                              "BeginZone 5 1 1.1",
                              "BeginSection 5",
                              "HandleElement 8 [0: file_ex2=@y] none none",
                              "EndZone",
                              "EndSection",
                          }));
}

TEST(PatchXmlGrammar, BankWithOutputsAndContainer)
{
    // Output 5 holds its values directly, while output 7 wraps them in Parameters and adds an
    // FXChain. Both ways of writing an output must end in the same kind of call for its values,
    // kind 14.
    const std::string bank =
        "<Z2_Bank name=\"M\" version=\"2.0\">\n"
        "<Parameters><V name=\"tempo\" value=\"120\"/></Parameters>\n"
        "<Scripts><Script index=\"1\" version=\"0.1\"><V name=\"src\" value=\"on init\"/></Script></Scripts>\n"
        "<Outputs>\n"
        " <Parameters><V name=\"map\" value=\"0\"/></Parameters>\n"
        " <Output index=\"5\" name=\"Out 5\" version=\"0.60\"><V name=\"gain\" value=\"1\"/></Output>\n"
        " <Output index=\"7\" name=\"Out 7\" version=\"0.60\"><Parameters><V name=\"gain\" value=\"2\"/>"
        "</Parameters><FXChain><Z2_Effect index=\"0\" version=\"0.1\"><V name=\"type\" value=\"1\"/>"
        "<Reverb version=\"0.2\"><V name=\"size\" value=\"3\"/></Reverb></Z2_Effect>"
        "<Z2_Effect index=\"1\" version=\"0.1\"><V name=\"type\" value=\"2\"/><Delay version=\"0.3\">"
        "<V name=\"time\" value=\"4\"/></Delay></Z2_Effect></FXChain></Output>\n"
        "</Outputs>\n"
        "<OutputsNextPlugin><Output index=\"9\" name=\"N\" version=\"0.1\"><V name=\"g\" value=\"0\"/></Output>"
        "</OutputsNextPlugin>\n"
        "<Slots>\n"
        " <Z2_Container index=\"0\" name=\"C\" type=\"single_program\" version=\"1.0\">\n"
        "  <Parameters/>\n"
        "  <Automation><AutObj version=\"0.1\"><V name=\"tag\" value=\"5\"/></AutObj></Automation>\n"
        "  <Polyphony><VoiceGroup index=\"3\" version=\"0.60\"><V name=\"v\" value=\"1\"/></VoiceGroup></Polyphony>\n"
        "  <Programs>" +
        Program() +
        "</Programs>\n"
        " </Z2_Container>\n"
        "</Slots>\n"
        "</Z2_Bank>\n";
    const auto read = Parse(DECLARATION + bank);
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    // SetOutputIndex comes ahead of the other calls for an output, so the effects that follow can
    // be matched to it. For output 7 both effects are handled before the output's own values,
    // although Parameters stands first in the text. The name and version attributes are added
    // behind the values, which gives gain=2 name=Out 7 version=0.60. The container's empty
    // Parameters leaves no line.
    Trace expected = {
        "BeginBank M 2.0",
        "BeginSection 1",
        "HandleElement 9 [0: tempo=120] none none",
        "BeginSection 18",
        "HandleElement 15 [1: src=on init version=0.1] none none",
        "EndSection",
        "BeginSection 19",
        "HandleElement 9 [0: map=0] none none",
        "SetOutputIndex 5",
        "HandleElement 14 [0: gain=1 name=Out 5 version=0.60] none none",
        "SetOutputIndex 7",
        "HandleElement 1 [0: type=1 version=0.1] [35: size=3 version=0.2] none",
        "HandleElement 1 [1: type=2 version=0.1] [36: time=4 version=0.3] none",
        "HandleElement 14 [0: gain=2 name=Out 7 version=0.60] none none",
        "EndSection",
        "BeginSection 20",
        "SetOutputIndex 9",
        "HandleElement 14 [0: g=0 name=N version=0.1] none none",
        "EndSection",
        "BeginSection 17",
        "BeginContainer 0 C single_program 1.0",
        "BeginSection 2",
        "BeginSection 21",
        "HandleElement 16 [0: tag=5 version=0.1] none none",
        "EndSection",
        "BeginSection 15",
        "HandleElement 11 [3: v=1 version=0.60] none none",
        "EndSection",
        "BeginSection 16",
    };
    // A program inside a container makes the same calls as one at the root, so the shared trace
    // goes in unchanged.
    const Trace program = ProgramTrace();
    expected.insert(expected.end(), program.begin(), program.end());
    // From the inside out, this closes section 16 of the programs, the container with its section
    // 2, section 17 of the slots, and the bank with its section 1.
    expected.insert(expected.end(), {"EndSection", "EndContainer", "EndSection", "EndSection", "EndBank", "EndSection"});
    EXPECT_EQ(read.trace, expected);
}

TEST(PatchXmlGrammar, OtherRoots)
{
    // A preset has neither an End call nor a section of its own; its child is handled straight
    // away. ModTable is an element of its own there, with kind 4, while under an external
    // modulator it is the third part of a call of kind 3. A self-closed Outputs makes no call, but
    // an open one with nothing except empty Parameters still opens and closes section 19.
    const struct
    {
        const char* name;
        std::string document;
        Trace trace;
    } cases[] = {
        {"preset with a table",
         "<Z2_Preset version=\"1.0\"><ModTable version=\"0.0\"><V name=\"a\" value=\"b\"/></ModTable></Z2_Preset>",
         {"BeginPreset 1.0", "HandleElement 4 [0: a=b version=0.0] none none"}},
        {"preset with a chain",
         "<Z2_Preset version=\"1.0\"><FXChain><Z2_Effect index=\"0\" version=\"0.1\"><V name=\"t\" value=\"1\"/>"
         "<VOV version=\"0.1\"><V name=\"ir\" value=\"x\"/></VOV></Z2_Effect></FXChain></Z2_Preset>",
         {"BeginPreset 1.0", "HandleElement 1 [0: t=1 version=0.1] [38: ir=x version=0.1] none"}},
        {"preset with a playback mode",
         "<Z2_Preset version=\"1.0\"><PlaybackMode version=\"0.2\"><V name=\"m\" value=\"1\"/></PlaybackMode>"
         "</Z2_Preset>",
         {"BeginPreset 1.0", "HandleElement 6 [0: m=1 version=0.2] none none"}},
        {"preset with a script",
         "<Z2_Preset version=\"1.0\"><Script index=\"2\" version=\"0.2\"><V name=\"s\" value=\"1\"/></Script>"
         "</Z2_Preset>",
         {"BeginPreset 1.0", "HandleElement 15 [2: s=1 version=0.2] none none"}},
        {"output configuration", "<Outputs><Parameters/></Outputs>", {"BeginSection 19", "EndSection"}},
        {"empty output configuration", "<Outputs/>", {}},
        {"lone container",
         "<Z2_Container index=\"1\" name=\"B\" type=\"multi_program\" version=\"1.0\"><Parameters/>" + POLYPHONY +
             "<Programs/></Z2_Container>",
         {"BeginContainer 1 B multi_program 1.0", "BeginSection 2", "BeginSection 15",
          "HandleElement 11 [0: a=1 version=0.60] none none", "EndSection", "EndContainer", "EndSection"}},
    };
    for (const auto& c : cases)
    {
        const auto read = Parse(DECLARATION + c.document);
        EXPECT_EQ(read.result, XML_PARSE_ACCEPTED) << c.name;
        EXPECT_EQ(read.trace, c.trace) << c.name;
    }
}

TEST(PatchXmlGrammar, NestingBeyondTheLimitOverflows)
{
    // The dialect nests a dozen levels at most, so the limit is shown with a
    // lower one.
    const auto read = Parse(DECLARATION + Program(Group()), 3);
    // Running out of depth has its own result and its own message, so it can be told from a fault
    // in the text.
    EXPECT_EQ(read.result, XML_PARSE_STACK_OVERFLOW);
    ASSERT_FALSE(read.trace.empty());
    EXPECT_EQ(read.trace.back(), "error parser stack overflow");
    // rfind with position 0 matches only at the start of a line, so this counts errors of either
    // wording. A parse error reported on top of the overflow would make it two.
    EXPECT_EQ(std::count_if(read.trace.begin(), read.trace.end(),
                            [](const std::string& line) { return line.rfind("error", 0) == 0; }),
              1);
    // The same document is accepted with a limit of 12, which shows that the failure above came
    // from the depth and not from the text.
    EXPECT_EQ(Parse(DECLARATION + Program(Group()), 12).result, XML_PARSE_ACCEPTED);
}

// The grammar reads plain V elements in one step when they are buffered
// whole; read a byte at a time, every element goes token by token. Both must
// make the same calls, errors, results and line counts, also where an error or
// the nesting limit meets a V element.
TEST(PatchXmlGrammar, OneStepValueElementsChangeNothing)
{
    // The run mixes plain self-closed elements with an entity, an open and close pair, an empty
    // value and a doubled blank before a name. Line feeds, a carriage return and a tab stand
    // between some of them, while others touch, so line counts are put to the test as well.
    const std::string values = "\n  <V name=\"a\" value=\"1\"/>\n  <V name=\"b\" value=\"x &amp; y\"/>"
                               "<V name=\"c\" value=\"2\"></V>\r\n\t<V name=\"d\" value=\"\"/>"
                               "<V  name=\"e\" value=\"3\"/><V name=\"f\" value=\"4\"/>\n";
    // The run stands in Parameters, PlayPosOffset, a Target, the modulator itself and its
    // ModTable. It is thus met at different depths and with a different tag after it each time.
    const std::string group =
        "<Groups><Z2_Group index=\"1\" name=\"G\" version=\"1.0\"><Parameters>" + values +
        "</Parameters><PlayPosOffset version=\"0.10\">" + values +
        "</PlayPosOffset><LoopOffset version=\"0.11\"/><GroupStart/><PlaybackMode version=\"0.13\"/>"
        "<GroupInsertFX/><IntModulators/><ExtModulators><Z2_ExtMod index=\"0\" version=\"0.5\"><Targets>"
        "<Target index=\"0\">" + values + "</Target></Targets>" + values +
        "<ModTable version=\"0.2\">" + values + "</ModTable></Z2_ExtMod></ExtModulators></Z2_Group></Groups>";
    const std::string document = DECLARATION + Program(group);
    struct DocumentCase
    {
        const char* name;
        std::string text;
    };
    // The last text ends 27 characters after the start of the first V element named f: 23 for that
    // element, one for the line feed and three for the beginning of the Parameters end tag. The
    // input thus stops inside the tag that follows a run of values.
    const DocumentCase cases[] = {
        {"accepted", document},
        {"an element after the values", DECLARATION + Program(Group("<PlayPosOffset version=\"0.10\">" + values +
                                                                    "<Bad/></PlayPosOffset>"))},
        {"a V element without its close", DECLARATION + Program(Group("<PlayPosOffset version=\"0.10\">" + values +
                                                                      "<V name=\"g\" value=\"5\"</PlayPosOffset>"))},
        {"the input ending after a V element", document.substr(0, document.find("<V name=\"f\"") + 27)},
    };
    for (const DocumentCase& c : cases)
    {
        // With the lower limits the two readings only have to agree, and which result they agree
        // on is left open. A fixed result is expected for the full limit alone, at the end of the
        // loop.
        for (int32_t maxDepth : {XML_PARSE_MAX_DEPTH, 5, 6, 7, 8, 9})
        {
            xmltest::TextScanner whole(c.text);
            xmltest::Recorder wholeCalls;
            const int32_t wholeResult = ParsePatchXml(whole, wholeCalls, maxDepth);
            // The second argument sets how much text the scanner gets at a time. With one byte it
            // never holds a whole V element, which forces the reading token by token.
            xmltest::TextScanner bytes(c.text, 1);
            xmltest::Recorder byteCalls;
            const int32_t byteResult = ParsePatchXml(bytes, byteCalls, maxDepth);
            EXPECT_EQ(wholeResult, byteResult) << c.name << ", depth " << maxDepth;
            EXPECT_EQ(wholeCalls.trace, byteCalls.trace) << c.name << ", depth " << maxDepth;
            EXPECT_EQ(whole.GetLineNumber(), bytes.GetLineNumber()) << c.name << ", depth " << maxDepth;
            // Only the first text is the complete document; the other three go wrong or stop
            // behind a run of values and must give a syntax error.
            if (maxDepth == XML_PARSE_MAX_DEPTH)
                EXPECT_EQ(wholeResult, c.text == document ? XML_PARSE_ACCEPTED : XML_PARSE_SYNTAX_ERROR) << c.name;
        }
    }
}

TEST(PatchXmlGrammar, LargePatchesStayWithinTheLimit)
{
    // Zones in a list and values in Parameters are siblings, so their number must not count as
    // nesting. 5000 zones and 20000 values have to pass with the limit that Parse uses by default;
    // a grammar that kept something on its stack for each item would overflow here.
    std::string zones = "<Zones>";
    for (int i = 0; i < 5000; ++i)
        zones += "<Z2_Zone index=\"" + std::to_string(i) + "\" groupIdx=\"0\" version=\"1.0\"><Parameters/><Loops/>"
                 "<Sample><V name=\"f\" value=\"s\"/></Sample><Slices/></Z2_Zone>";
    zones += "</Zones>";
    std::string values = "<Groups><Z2_Group index=\"0\" name=\"G\" version=\"1.0\"><Parameters>";
    for (int i = 0; i < 20000; ++i)
        values += "<V name=\"k\" value=\"v\"/>";
    values += "</Parameters><PlayPosOffset version=\"1.0\"/><LoopOffset version=\"1.0\"/><GroupStart/>"
              "<PlaybackMode version=\"1.0\"/><GroupInsertFX/><IntModulators/><ExtModulators/></Z2_Group></Groups>";
    const auto read = Parse(DECLARATION + Program(values, zones));
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    // Each zone has one Sample with a value, and that gives one call of kind 8, so the count shows
    // that no zone was dropped or handled twice.
    EXPECT_EQ(std::count_if(read.trace.begin(), read.trace.end(),
                            [](const std::string& line) { return line.rfind("HandleElement 8", 0) == 0; }),
              5000);
}

namespace
{
// A container holding the given programs.
std::string ContainerOf(const std::vector<std::string>& programs)
{
    // The declaration is already part of the text, so the result is a whole document and must not
    // get a second one in front.
    std::string text = DECLARATION + "<Z2_Container index=\"0\" name=\"C\" type=\"multi\" version=\"1.0\">\n"
                                     "<Parameters/>\n" + POLYPHONY + "<Programs>\n";
    for (const std::string& program : programs)
        text += program;
    return text + "</Programs>\n</Z2_Container>\n";
}

// A program with a group of values and a zone, both with line feeds.
std::string RichProgram(const std::string& value = "1", const std::string& name = "P")
{
    // The value is put between the quotes unescaped, which lets a test place an end tag inside it.
    const std::string group =
        "<Groups><Z2_Group index=\"0\" name=\"G\" version=\"1.0\"><Parameters>\n<V name=\"volume\" value=\"" +
        value +
        "\"/>\n<V name=\"pan\" value=\"a &amp; b\"/>\n</Parameters><PlayPosOffset version=\"1.0\"/>"
        "<LoopOffset version=\"1.0\"/><GroupStart/><PlaybackMode version=\"1.0\"/><GroupInsertFX/>"
        "<IntModulators/><ExtModulators><Z2_ExtMod index=\"0\" version=\"0.9\"><Targets><Target index=\"0\">"
        "<V name=\"target\" value=\"volume\"/></Target></Targets><V name=\"source\" value=\"velocity\"/>"
        "<ModTable version=\"0.0\"><V name=\"t0\" value=\"0\"/><V name=\"t1\" value=\"0.5\"/></ModTable>"
        "</Z2_ExtMod></ExtModulators></Z2_Group></Groups>";
    const std::string zones = "<Zones><Z2_Zone index=\"0\" groupIdx=\"0\" version=\"1.0\"><Parameters/><Loops/>"
                              "<Sample><V name=\"file\" value=\"s.wav\"/></Sample><Slices/></Z2_Zone></Zones>";
    std::string text = Program(group, zones);
    // Program writes the name P, and the first match is in the program's own start tag, as nothing
    // else precedes it. The 8 is the length of the text being replaced, quotes included. With the
    // default name the text stays as it was.
    text.replace(text.find("name=\"P\""), 8, "name=\"" + name + "\"");
    return text;
}

// Keeps where each program's name text lies, beside the trace.
class NamePlaces : public xmltest::Recorder
{
public:
    void BeginProgram(const char* index, const char* name, const char* version) override
    {
        // Only the address is kept. Equal addresses mean that two programs were given the same
        // stored text, which the trace cannot show because it holds just the characters. The base
        // call still has to follow, or the trace would lack its BeginProgram line.
        names.push_back(name);
        Recorder::BeginProgram(index, name, version);
    }
    std::vector<const char*> names;
};
} // namespace

// A program element whose text an earlier one of a whole input had is not
// scanned again: the loader gets the earlier one's calls, which must be
// exactly the calls scanning it gives (read piece by piece, where no text is
// kept), with the same line count and the same outcome around it.
TEST(PatchXmlGrammar, RepeatedProgramsGiveTheCallsOfTheirText)
{
    const std::string p = RichProgram();
    const std::string other = RichProgram("2");
    std::string endTagInValue = RichProgram("x</Z2_Program>y");
    std::string zeroByte = RichProgram();
    // The count form of insert is needed here: a string literal given as plain text would end at
    // the zero byte and add nothing.
    zeroByte.insert(zeroByte.find("<Scripts/>"), 1, '\0');
    // Programs 1 and 3 repeat program 0, which makes the mask 0b1010. Program 4 repeats program 2
    // rather than the first, so its bit stays clear.
    const std::string document = ContainerOf({p, p, other, p, other});
    struct Case
    {
        const char* name;
        std::string text;
        unsigned copies; // bit k: program k is read from the first one's record
    };
    // The mask is 0 for the end tag in a value and for the zero byte, although both programs are
    // equal there: such texts must not be taken for copies. Cutting 40 characters from p leaves
    // the first two of its Slices tag, and Bad then follows inside that tag. Cutting 200 from the
    // document ends it within program 4, so programs 1 and 3 are still whole and still count as
    // copies.
    const Case cases[] = {
        {"copies and others", document, 0b1010},
        {"copies that differ in their last value", ContainerOf({p, RichProgram("1", "Q"), p}), 0b100},
        {"an end tag inside a value", ContainerOf({endTagInValue, endTagInValue}), 0},
        {"a zero byte in the text", ContainerOf({zeroByte, zeroByte}), 0},
        {"an error after the copies", ContainerOf({p, p, "<Z2_Program index=\"0\"><Bad/>"}), 0b10},
        {"an error inside a copy", ContainerOf({p, p.substr(0, p.size() - 40) + "<Bad/>"}), 0},
        {"the input ending inside a copy", document.substr(0, document.size() - 200), 0b1010},
        {"the input ending inside the first", document.substr(0, p.size() / 2 + 200), 0},
    };
    for (const Case& c : cases)
    {
        // An earlier program can be recognised only while its text is kept, so this scanner holds
        // the whole input. The other one gets 7 bytes at a time, scans each program afresh and
        // gives the calls to compare with.
        xmltest::TextScanner whole(c.text, xmltest::TextScanner::WHOLE);
        NamePlaces wholeCalls;
        const int32_t wholeResult = ParsePatchXml(whole, wholeCalls);
        xmltest::TextScanner pieces(c.text, 7);
        xmltest::Recorder pieceCalls;
        const int32_t pieceResult = ParsePatchXml(pieces, pieceCalls);
        EXPECT_EQ(wholeResult, pieceResult) << c.name;
        EXPECT_EQ(wholeCalls.trace, pieceCalls.trace) << c.name;
        EXPECT_EQ(whole.GetLineNumber(), pieces.GetLineNumber()) << c.name;
        EXPECT_EQ(whole.echoed, pieces.echoed) << c.name;
        // A program read from the record carries the first reading's
        // texts; every other one its own.
        const std::vector<const char*>& names = wholeCalls.names;
        // The loop below compares with names[0], so the test has to stop here if no program was
        // begun.
        ASSERT_FALSE(names.empty()) << c.name;
        // This compares addresses, not characters. Nearly all the programs are named P, so the
        // text itself would not tell a copy from a program that was scanned.
        for (size_t k = 1; k < names.size(); ++k)
            EXPECT_EQ(names[k] == names[0], ((c.copies >> k) & 1) != 0) << c.name << ", program " << k;
        // The loop checks only programs that were begun, so a reading that stopped early could
        // skip a copy unnoticed. bit_width gives the position of the highest set bit counted from
        // one: for 0b1010 it is 4, so programs 0 to 3 must all have been begun. A mask of 0 asks
        // for nothing more.
        EXPECT_GE(names.size(), static_cast<size_t>(std::bit_width(c.copies))) << c.name;
    }
    // The copies and the others each read as their own text reads.
    const auto read = Parse(document);
    ASSERT_EQ(read.result, XML_PARSE_ACCEPTED);
    // Programs 2 and 4 have volume 2, and programs 0, 1 and 3 have volume 1. A record reused for
    // the wrong program would move a line from one count to the other.
    EXPECT_EQ(std::count(read.trace.begin(), read.trace.end(), "HandleElement 9 [0: volume=2 pan=a & b] none none"),
              2);
    EXPECT_EQ(std::count(read.trace.begin(), read.trace.end(), "HandleElement 9 [0: volume=1 pan=a & b] none none"),
              3);
}
