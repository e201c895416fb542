/*
 * Checks the XML scanner by comparing the tokens, line numbers and echoed bytes it produces with
 * expected ones. Tables of named inputs are scanned again for several piece sizes, so a result
 * must not depend on where a read ends or on whether the input is scanned in place. The
 * token-by-token reading through NextToken serves as the reference for ScanValueElement, which
 * takes a plain value element in one step. The remaining tests cover what holds between calls:
 * texts already handed out keep their contents, the end of input repeats, and line feeds are
 * counted apart from those inside values.
 */
#include "engine/patchxml/XmlScanner.h"

#include "tests/engine/patchxml/XmlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using xmltest::TextScanner;
using xmltest::Token;
using xmltest::Tokens;

namespace
{
// The expected codes are written as numbers instead of the XML_ constants, so renumbering a token
// makes this table fail. A character that belongs to no longer token has its own byte value as its
// code, such as 61 for '='.
struct ScanCase
{
    const char* name;
    std::string input;
    std::vector<Token> tokens;
};

std::vector<ScanCase> ScanCases()
{
    // The entities row fixes the exact decoding rules. A decimal reference is decoded with three
    // digits and keeps its low eight bits: 300 - 256 = 44 gives a comma, and &#065; gives A. The
    // two-digit &#65;, the hexadecimal form, &gt; and an &amp without its semicolon pass through
    // unchanged. The zero byte row gives its length, 8, because a string built from the bare
    // literal would stop at the first zero. The high byte row expects 0xE9 as a positive code, not
    // a sign-extended one.
    return {
        {"value line",
         "<V name=\"a\" value=\"x&amp;y&#233;\"/>",
         {{261, ""}, {284, ""}, {279, ""}, {61, ""}, {258, "a"}, {285, ""}, {61, ""}, {258, "x&y\xE9"}, {264, ""}}},
        {"longest keyword", "LoopOffset Loops Loop", {{287, ""}, {322, ""}, {278, ""}}},
        {"keyword then letters", "Loopy", {{278, ""}, {121, ""}}},
        {"prefix keywords",
         "Targets Target OutputsNextPlugin Outputs Output Scripts Script Slices Slice VoiceGroup V",
         {{290, ""}, {291, ""}, {335, ""}, {334, ""}, {333, ""}, {337, ""}, {336, ""}, {292, ""}, {293, ""},
          {312, ""}, {284, ""}}},
        {"punctuation", "<?xml?></ /> < > = ? /",
         {{259, ""}, {265, ""}, {260, ""}, {263, ""}, {264, ""}, {261, ""}, {262, ""}, {61, ""}, {63, ""},
          {47, ""}}},
        {"unknown names arrive as characters", "Zx", {{'Z', ""}, {'x', ""}}},
        {"case matters", "loop", {{'l', ""}, {'o', ""}, {'o', ""}, {'p', ""}}},
        {"high bytes", "\xE9", {{0xE9, ""}}},
        {"entities",
         "\"&#300;|&#65;|&gt;|&#065;|&quot;&apos;&lt;|&#x41;|&amp|&\"",
         {{258, ",|&#65;|&gt;|A|\"'<|&#x41;|&amp|&"}}},
        {"empty value", "\"\"", {{258, ""}}},
        {"line feed inside a value is dropped", "\"a\nb\"", {{258, "ab"}}},
        {"blanks, tabs and returns are skipped", " \t\r<\t\r >", {{261, ""}, {262, ""}}},
        {"zero bytes are dropped", std::string("<\0>\"a\0b\"", 8), {{261, ""}, {262, ""}, {258, "ab"}}},
        {"input ending inside a value", "< \"unfinished", {{261, ""}}},
        {"indentation runs around tabs, returns and line feeds",
         std::string(17, ' ') + "<\t" + std::string(9, ' ') + "\r\n" + std::string(8, ' ') + "\t \n>" +
             std::string(23, ' '),
         {{261, ""}, {262, ""}}},
    };
}
} // namespace

TEST(XmlScanner, TokensInWholeAndInOneBytePieces)
{
    for (const ScanCase& c : ScanCases())
    {
        // Pieces of one and three bytes make reads end inside keywords, entities and two-character
        // tokens such as "/>", where the scanner has to join what it already holds with the next
        // read.
        for (uint32_t piece : {PatchScanner::READ_SIZE, 1u, 3u, TextScanner::WHOLE})
        {
            // Each run gets a fresh scanner with its own copy of the input, so scanning in place
            // cannot alter the text the next piece size starts from.
            TextScanner scanner(c.input, piece);
            EXPECT_EQ(Tokens(scanner), c.tokens) << c.name << ", pieces of " << piece;
        }
    }
}

namespace
{
// The tokens a plain value element stands for.
std::vector<Token> ValueElementTokens(const char* name, const char* value)
{
    // Nine tokens in source order. Both arguments are copied into strings here, so neither may be
    // null.
    return {{XML_OPEN, ""}, {XML_V, ""},    {XML_NAME, ""},         {'=', ""},        {XML_VALUE, name},
            {XML_VALUE_ATTR, ""}, {'=', ""}, {XML_VALUE, value}, {XML_EMPTY_CLOSE, ""}};
}

// The tokens of the whole input, reading every plain value element in one
// step where the scanner takes it so; counts the elements so read.
std::vector<Token> TokensTakingValueElements(XmlScanner& scanner, int& taken)
{
    std::vector<Token> out;
    for (;;)
    {
        const char* name = nullptr;
        const char* value = nullptr;
        // The one-step read is tried before each token. When it declines, it must leave the
        // element unread, because NextToken then has to deliver that same element from its first
        // token.
        const XmlScanner::ValueElementScan scan = scanner.ScanValueElement(name, value);
        // A non-fatal check, since the fatal ASSERT macros need a function returning void and this
        // one returns the tokens.
        EXPECT_NE(scan, XmlScanner::ValueElementScan::FAILED);
        if (scan == XmlScanner::ValueElementScan::SCANNED)
        {
            // The count is added to and never reset here, so the caller starts it at zero.
            ++taken;
            for (const Token& token : ValueElementTokens(name, value))
                out.push_back(token);
            continue;
        }
        const char* text = nullptr;
        const int32_t code = scanner.NextToken(text);
        if (code == XML_END)
            return out;
        // The text is copied for value tokens alone; other tokens get an empty string, which
        // matches how Tokens builds the reference list.
        out.push_back({code, code == XML_VALUE ? std::string(text) : std::string()});
    }
}

struct ValueElementCase
{
    const char* name;
    std::string input;
    int taken; // plain elements read in one step when the input is buffered whole
};

std::vector<ValueElementCase> ValueElementCases()
{
    // Holds neighbours of the bytes that rule out the one-step read, but not those bytes
    // themselves: '!' and '#' surround the quote, '%' and the apostrophe surround the ampersand,
    // \x01 follows zero and the tab precedes the line feed. Adding a quote, ampersand, line feed
    // or zero byte here would make the expected count of 1 wrong.
    const std::string nearEnds = "sp ace!#$%'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x7F\x80\xFF\x01\t\x1F";
    return {
        {"plain", "<V name=\"envAttack\" value=\"0.0001\"/>", 1},
        {"empty values", "<V name=\"\" value=\"\"/>", 1},
        {"after layout with line feeds", "\n \t\r\n    <V name=\"a\" value=\"1\"/>\n", 1},
        {"bytes next to the run ends and long values",
         "<V name=\"" + nearEnds + "\" value=\"" + nearEnds + nearEnds + "\"/>", 1},
        {"every length up to forty",
         [] {
             std::string text;
             // Both ends are included, which gives the 41 elements expected below. Name and value
             // lengths always add up to 40: for n = 3 the name is "abc" and the value has 37
             // digits.
             for (int n = 0; n <= 40; ++n)
             {
                 std::string name;
                 std::string value;
                 for (int i = 0; i < n; ++i)
                     name.push_back(static_cast<char>('a' + i % 26));
                 for (int i = 0; i < 40 - n; ++i)
                     value.push_back(static_cast<char>('0' + i % 10));
                 text += "<V name=\"" + name + "\" value=\"" + value + "\"/>";
             }
             return text;
         }(),
         41},
        {"elements in a row, then another element",
         "<V name=\"a\" value=\"1\"/><V name=\"b\" value=\"2\"/></Parameters>", 2},
        {"value with an entity", "<V name=\"a\" value=\"x&amp;y\"/><V name=\"b&lt;\" value=\"1\"/>", 0},
        {"value with a line feed", "<V name=\"a\" value=\"x\ny\"/>", 0},
        {"value with a zero byte", std::string("<V name=\"a\" value=\"x") + '\0' + "y\"/>", 0},
        {"end tag form", "<V name=\"a\" value=\"1\"></V>", 0},
        {"other blanks", "<V  name=\"a\" value=\"1\"/><V name =\"a\" value=\"1\"/><V name=\"a\" value=\"1\" />", 0},
        {"other names", "<VOV name=\"a\" value=\"1\"/><V name=\"a\" version=\"1\"/><Vx name=\"a\" value=\"1\"/>", 0},
        {"input ending inside the element", "<V name=\"a\" value=\"1\"/", 0},
        {"input ending inside a value", "<V name=\"a\" value=\"1", 0},
    };
}
} // namespace

// Reading a plain value element in one step answers the tokens the element
// is made of; anything else is left to NextToken, and the input's whole token
// sequence is the same whatever the reads.
TEST(XmlScanner, ValueElementsInOneStepAnswerTheirTokens)
{
    for (const ValueElementCase& c : ValueElementCases())
    {
        // Read through NextToken alone, so its tokens, line number and echo do not depend on the
        // one-step read under test.
        TextScanner reference(c.input);
        const std::vector<Token> tokens = Tokens(reference);
        for (uint32_t piece : {PatchScanner::READ_SIZE, 1u, 7u, TextScanner::WHOLE})
        {
            TextScanner scanner(c.input, piece);
            int taken = 0;
            EXPECT_EQ(TokensTakingValueElements(scanner, taken), tokens) << c.name << ", pieces of " << piece;
            EXPECT_EQ(scanner.GetLineNumber(), reference.GetLineNumber()) << c.name << ", pieces of " << piece;
            // The echo must match too: a line feed inside a value rules out the one-step read, and
            // the attempt may neither lose it nor echo it twice.
            EXPECT_EQ(scanner.echoed, reference.echoed) << c.name << ", pieces of " << piece;
            // The exact count is checked for the two sizes meant to buffer each input whole. With
            // seven-byte pieces it is left open, and the token sequence alone has to agree.
            if (piece == PatchScanner::READ_SIZE || piece == TextScanner::WHOLE)
                EXPECT_EQ(taken, c.taken) << c.name;
            if (piece == 1u)
                EXPECT_EQ(taken, 0) << c.name << ": an element is taken whole only when it is buffered whole";
        }
    }
}

// Every text handed out stays as it was while the scan goes on, stored or,
// for a whole input, ended in place: values before and after a value
// element, and the names and values of elements side by side.
TEST(XmlScanner, ValueElementAfterAnEarlierValueKeepsBoth)
{
    for (uint32_t piece : {PatchScanner::READ_SIZE, TextScanner::WHOLE})
    {
        TextScanner scanner("\"first\" <V name=\"n\" value=\"v\"/><V name=\"m\" value=\"w\"/>\n"
                            "<V name=\"o\" value=\"x\"/> \"last\"",
                            piece);
        const char* first = nullptr;
        ASSERT_EQ(scanner.NextToken(first), XML_VALUE);
        const char* names[3] = {};
        const char* values[3] = {};
        // The space before the first element and the line feed before the third show that blank
        // layout ahead of an element does not prevent the one-step read.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(scanner.ScanValueElement(names[i], values[i]), XmlScanner::ValueElementScan::SCANNED);
        const char* last = nullptr;
        ASSERT_EQ(scanner.NextToken(last), XML_VALUE);
        // The texts are compared after all the reads are done; checking each one right after its
        // own read would miss a later read overwriting it.
        EXPECT_STREQ(first, "first");
        EXPECT_STREQ(names[0], "n");
        EXPECT_STREQ(values[0], "v");
        EXPECT_STREQ(names[1], "m");
        EXPECT_STREQ(values[1], "w");
        EXPECT_STREQ(names[2], "o");
        EXPECT_STREQ(values[2], "x");
        EXPECT_STREQ(last, "last");
        // Lines are counted from 1, and the single line feed is passed over by ScanValueElement,
        // so that path has to count it as well.
        EXPECT_EQ(scanner.GetLineNumber(), 2);
    }
}

TEST(XmlScanner, EndOfInputAnswersZeroAgain)
{
    TextScanner scanner("<V \"open");
    // The two tokens are '<' and V. The unclosed value yields no token, and Tokens has already
    // consumed the first XML_END, so the calls below ask again past the end.
    EXPECT_EQ(Tokens(scanner).size(), 2u);
    const char* value = nullptr;
    EXPECT_EQ(scanner.NextToken(value), XML_END);
    EXPECT_EQ(scanner.NextToken(value), XML_END);
    EXPECT_EQ(value, nullptr);
}

TEST(XmlScanner, CountsLineFeedsBetweenTagsOnly)
{
    struct Lines : TextScanner
    {
        using TextScanner::TextScanner;
        // Does not call the base method, so the line number checked below has to advance without
        // its help.
        void OnNewLine() override { ++calls; }
        int calls = 0;
    };
    for (uint32_t piece : {PatchScanner::READ_SIZE, 1u, TextScanner::WHOLE})
    {
        Lines scanner("<a>\n\n<b value=\"one\ntwo\">\n", piece);
        Tokens(scanner);
        // Two line feeds after <a> and one after the last tag make three calls, and 1 + 3 = 4. The
        // one between "one" and "two" is not counted.
        EXPECT_EQ(scanner.GetLineNumber(), 4) << "pieces of " << piece;
        EXPECT_EQ(scanner.calls, 3) << "pieces of " << piece;
        EXPECT_EQ(scanner.echoed, "\n") << "the line feed inside the value goes to the echo";
    }
}

TEST(XmlScanner, NeverWritesToStandardOutput)
{
    // Leaves WriteOutput as XmlScanner defines it, unlike TextScanner, so the base handling of
    // echoed bytes is what runs.
    struct Plain : XmlScanner
    {
        // Ten bytes, with the length given because of the embedded zero. The line feed inside the
        // value is what would reach the echo.
        std::string text = std::string("<\0 \"a\nb\" >", 10);
        bool given = false;
        uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override
        {
            // Hands the text over in a single read or not at all; returning 0 signals the end of
            // input.
            if (given || maxCount < text.size())
                return 0;
            given = true;
            std::memcpy(bytes, text.data(), text.size());
            return static_cast<uint32_t>(text.size());
        }
    };
    testing::internal::CaptureStdout();
    Plain scanner;
    EXPECT_EQ(Tokens(scanner).size(), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(XmlScanner, LongValuesStayWholeAndEarlierValuesStayPut)
{
    // The first value fills most of a chunk, the second outgrows a whole
    // chunk and the third follows it.
    const std::string first(200000, 'a');
    const std::string second(700000, 'b');
    const std::string third = "after &amp; all";
    // At 4096 bytes a read, the first value alone spans about 49 reads, so each long value has to
    // be gathered piece by piece.
    TextScanner scanner("\"" + first + "\" \"" + second + "\" \"" + third + "\"", 4096);
    const char* values[3] = {};
    for (const char*& value : values)
        ASSERT_EQ(scanner.NextToken(value), XML_VALUE);
    const char* none = nullptr;
    EXPECT_EQ(scanner.NextToken(none), XML_END);
    EXPECT_EQ(values[0], first);
    EXPECT_EQ(values[1], second);
    // Wrapped in a string so that contents are compared; two plain character pointers would be
    // compared by address.
    EXPECT_EQ(values[2], std::string("after & all"));
    // Allows two ordinary chunks plus 1400000 bytes, twice the long value, so storage for an
    // oversized value may grow by doubling but not beyond that.
    EXPECT_LE(scanner.GetValueStore().GetReservedBytes(), 2 * XmlValueStore::CHUNK_BYTES + 2 * second.size());
    // Clearing empties the store the values point into, so the comparisons have to come before it.
    scanner.ClearValues();
    EXPECT_EQ(scanner.GetValueStore().GetChunkCount(), 0u);
}

TEST(XmlScanner, LexEntryPassesTheScannersTokens)
{
    TextScanner scanner("<Z2_Zone \"v\"");
    const char* value = nullptr;
    EXPECT_EQ(XmlLex(value, scanner), XML_OPEN);
    EXPECT_EQ(XmlLex(value, scanner), XML_Z2_ZONE);
    EXPECT_EQ(XmlLex(value, scanner), XML_VALUE);
    EXPECT_STREQ(value, "v");
    EXPECT_EQ(XmlLex(value, scanner), XML_END);
    EXPECT_STREQ(XmlTokenText(XML_OUTPUTS_NEXT_PLUGIN), "OutputsNextPlugin");
    // A code without a text answers null, so callers must check before using the result as a
    // string.
    EXPECT_EQ(XmlTokenText(273), nullptr);
}
