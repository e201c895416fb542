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
struct ScanCase
{
    const char* name;
    std::string input;
    std::vector<Token> tokens;
};

std::vector<ScanCase> ScanCases()
{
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
    };
}
} // namespace

TEST(XmlScanner, TokensInWholeAndInOneBytePieces)
{
    for (const ScanCase& c : ScanCases())
    {
        for (uint32_t piece : {PatchScanner::READ_SIZE, 1u, 3u})
        {
            TextScanner scanner(c.input, piece);
            EXPECT_EQ(Tokens(scanner), c.tokens) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(XmlScanner, EndOfInputAnswersZeroAgain)
{
    TextScanner scanner("<V \"open");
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
        void OnNewLine() override { ++calls; }
        int calls = 0;
    };
    Lines scanner("<a>\n\n<b value=\"one\ntwo\">\n");
    Tokens(scanner);
    EXPECT_EQ(scanner.GetLineNumber(), 4);
    EXPECT_EQ(scanner.calls, 3);
    EXPECT_EQ(scanner.echoed, "\n") << "the line feed inside the value goes to the echo";
}

TEST(XmlScanner, NeverWritesToStandardOutput)
{
    struct Plain : XmlScanner
    {
        std::string text = std::string("<\0 \"a\nb\" >", 10);
        bool given = false;
        uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override
        {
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
    TextScanner scanner("\"" + first + "\" \"" + second + "\" \"" + third + "\"", 4096);
    const char* values[3] = {};
    for (const char*& value : values)
        ASSERT_EQ(scanner.NextToken(value), XML_VALUE);
    const char* none = nullptr;
    EXPECT_EQ(scanner.NextToken(none), XML_END);
    EXPECT_EQ(values[0], first);
    EXPECT_EQ(values[1], second);
    EXPECT_EQ(values[2], std::string("after & all"));
    EXPECT_LE(scanner.GetValueStore().GetReservedBytes(), 2 * XmlValueStore::CHUNK_BYTES + 2 * second.size());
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
    EXPECT_EQ(XmlTokenText(273), nullptr);
}
