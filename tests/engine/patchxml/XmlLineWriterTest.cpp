/*
 * Checks the indentation, number forms, escaping and line counting of the XML line functions, then
 * feeds their output back through the parser. CapturingStream keeps the text and the number of
 * Write calls for exact comparison. For the round trips WriteProgram fills a PatchMemoryStream,
 * which is closed before ReadBack opens its data in a second stream and runs ParsePatchXml with a
 * Recorder. The recorded trace shows which elements and values arrived.
 */
#include "engine/patchxml/XmlLineWriter.h"

#include "engine/content/String.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlScanner.h"

#include "tests/engine/patchxml/XmlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A FileStream that keeps what is written to it.
class CapturingStream : public FileStream
{
public:
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        // Takes exactly count bytes without relying on a terminating null, and reports them all as
        // written.
        text.append(static_cast<const char*>(buffer), count);
        ++writes;
        return count;
    }
    std::string text;
    // Tells one Write for a whole line from several for its parts.
    int writes = 0;
};

// A program document as the savers write it, with the name escaped.
void WriteProgram(FileStream& stream, const char* name)
{
    // The %s in the format inserts text as it is, so the name is escaped beforehand; a raw quote
    // in it would end the attribute.
    String escaped(name);
    escaped.XmlEscape();
    WriteXmlHeader(stream);
    WriteXmlLine(stream, 0, "<Z2_Program index=\"%d\" name=\"%s\" version=\"%x.%x\">", 3, escaped.CStr(), 1, 0x10);
    WriteXmlLine(stream, 1, "<Parameters>");
    WriteXmlLine(stream, 2, "<V name=\"%s\" value=\"%.23g\"/>", "volume", static_cast<double>(0.1f));
    WriteXmlLine(stream, 2, "<V name=\"%s\" value=\"%d\"/>", "polyphony", -12);
    WriteXmlLine(stream, 1, "</Parameters>");
    WriteXmlLine(stream, 1, "<Scripts/>");
    WriteXmlLine(stream, 1, "<Polyphony>");
    WriteXmlLine(stream, 2, "<VoiceGroup index=\"%d\" version=\"%x.%x\">", 0, 0, 0x60);
    WriteXmlLine(stream, 3, "<V name=\"%s\" value=\"%s\"/>", "mode", "yes");
    WriteXmlLine(stream, 2, "</VoiceGroup>");
    WriteXmlLine(stream, 1, "</Polyphony>");
    WriteXmlLine(stream, 1, "<ProgramInsertFX/>");
    WriteXmlLine(stream, 1, "<ProgramSendFX/>");
    WriteXmlLine(stream, 1, "<Groups/>");
    WriteXmlLine(stream, 1, "<Zones/>");
    WriteXmlLine(stream, 0, "</Z2_Program>");
}

// Reads a compressed document back through the scanner and the grammar.
xmltest::ParseResult ReadBack(PatchMemoryStream& written)
{
    PatchMemoryStream in;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(in.Open(written.GetData(), written.GetSize(), false), FILE_OK);
    XmlScanner scanner;
    scanner.SwitchStreams(&in, nullptr);
    xmltest::Recorder recorder;
    int32_t result = ParsePatchXml(scanner, recorder);
    return {result, recorder.trace, scanner.GetLineNumber()};
}
} // namespace

TEST(XmlLineWriter, IndentsByLevelAndCountsLines)
{
    // Two blanks per level, so level 3 gives 6. The indent stops growing at 128 blanks, reached at
    // level 64 and still the same at 70, and negative levels give none. INT32_MIN is included
    // because doubling it does not fit in 32 bits.
    const struct
    {
        int32_t level;
        size_t blanks;
    } cases[] = {{0, 0}, {1, 2}, {3, 6}, {64, 128}, {70, 128}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases)
    {
        CapturingStream stream;
        WriteXmlLine(stream, c.level, "<%s/>", "Loops");
        EXPECT_EQ(stream.text, std::string(c.blanks, ' ') + "<Loops/>\n") << c.level;
        EXPECT_EQ(stream.writes, 1) << "one Write per line";
        EXPECT_EQ(stream.lineCount, 1u);
    }
    // The header counts as a line too, so one more line makes 2.
    CapturingStream stream;
    WriteXmlHeader(stream);
    WriteXmlLine(stream, 1, "</Z2_Group>");
    EXPECT_EQ(stream.text, "<?xml version=\"1.0\"?>\n  </Z2_Group>\n");
    EXPECT_EQ(stream.lineCount, 2u);
}

TEST(XmlLineWriter, FormsOfValuesVersionsAndEscapedTexts)
{
    CapturingStream stream;
    // Despite the 23 in the format the text has 17 significant digits, and the exponent has three
    // digits, e-006, where printf commonly gives e-06.
    WriteXmlLine(stream, 0, "<V name=\"%s\" value=\"%.23g\"/>", "a", static_cast<double>(1e-5f));
    WriteXmlLine(stream, 0, "<Loop index=\"%d\" version=\"%x.%x\">", 2, 0x1, 0x5);
    // Mixes characters that must be replaced, among them the byte E9 and both line break
    // characters, with a > that stays as it is.
    String name("A&B \"q\" \xE9 > 'x' <y>\nz\r");
    name.XmlEscape();
    WriteXmlLine(stream, 0, "<Z2_Group index=\"%d\" name=\"%s\" version=\"%x.%x\">", 0, name.CStr(), 0, 0xA0);
    EXPECT_EQ(stream.text, "<V name=\"a\" value=\"9.9999997473787516e-006\"/>\n"
                           "<Loop index=\"2\" version=\"1.5\">\n"
                           "<Z2_Group index=\"0\" name=\"A&amp;B &quot;q&quot; &#233; > &apos;x&apos; &lt;y>&#010;z&#013;\" "
                           "version=\"0.a0\">\n");
}

TEST(XmlLineWriter, WrittenDocumentReadsBackThroughTheGrammar)
{
    PatchMemoryStream out;
    ASSERT_EQ(out.Open(nullptr, 0, true), FILE_OK);
    WriteProgram(out, "Piano & \"Strings\" \xE9");
    // The header and 16 element lines.
    EXPECT_EQ(out.lineCount, 17u);
    out.Close();
    const xmltest::ParseResult read = ReadBack(out);
    EXPECT_EQ(read.result, XML_PARSE_ACCEPTED);
    // The name arrives unescaped again, and the empty elements such as Scripts and Zones leave no
    // entry in the trace.
    EXPECT_EQ(read.trace, (std::vector<std::string>{
                              "BeginProgram 3 Piano & \"Strings\" \xE9 1.10",
                              "BeginSection 3",
                              "HandleElement 9 [0: volume=0.10000000149011612 polyphony=-12] none none",
                              "BeginSection 15",
                              "HandleElement 11 [0: mode=yes version=0.60] none none",
                              "EndSection",
                              "EndProgram",
                              "EndSection",
                          }));
    EXPECT_EQ(read.line, 18);
}

TEST(XmlLineWriter, LongLinesAreWrittenWholeAndReadBack)
{
    std::string name(200000, 'n');
    // The step is odd, so positions alternate between even and odd and both characters occur. The
    // 101 ampersands grow by 4 characters each and the 100 E9 bytes by 5, which makes the escaped
    // name 200904 characters long.
    for (size_t i = 0; i < name.size(); i += 997)
        name[i] = i % 2 == 0 ? '&' : '\xE9'; // escaped longer than written
    PatchMemoryStream out;
    ASSERT_EQ(out.Open(nullptr, 0, true), FILE_OK);
    WriteProgram(out, name.c_str());
    out.Close();
    const xmltest::ParseResult read = ReadBack(out);
    ASSERT_EQ(read.result, XML_PARSE_ACCEPTED);
    EXPECT_EQ(read.trace.front(), "BeginProgram 3 " + name + " 1.10");
}

TEST(XmlLineWriter, PiecesMakeOneLine)
{
    CapturingStream stream;
    String text("line one\nline \"two\"");
    text.XmlEscape();
    // The indent comes before the first piece and the newline after the last, with nothing added
    // in between, and the three pieces count as one line.
    WriteXmlPieces(stream, 2, {"<V name=\"sourceText\" value=\"", text.CStr(), "\"/>"});
    EXPECT_EQ(stream.text, "    <V name=\"sourceText\" value=\"line one&#010;line &quot;two&quot;\"/>\n");
    EXPECT_EQ(stream.lineCount, 1u);
}
