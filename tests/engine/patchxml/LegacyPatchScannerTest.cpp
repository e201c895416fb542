/*
 * Feeds short texts to the scanner through TextScanner and checks the token codes, string texts,
 * line numbers and buffer sizes that come out. Many tests gather the tokens with Tokens(), which
 * calls Scan until LEGACY_END, and compare them with lists built from Keyword, Char and Str. A
 * test that needs the scanner's state afterwards keeps the TextScanner itself and reads what it
 * recorded: request sizes, echoed bytes, fatal messages and line calls. The last test overrides
 * LexerInput to make the source fail.
 */
#include "engine/patchxml/LegacyPatchScanner.h"

#include "tests/engine/patchxml/LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using legacytest::TextScanner;

namespace
{
// The text stays empty for every token but a string, so equality of two keywords or characters
// rests on the code alone.
struct Token
{
    int32_t code;
    std::string text;
    bool operator==(const Token& other) const { return code == other.code && text == other.text; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Token;
// without it a failed comparison prints raw bytes.
void PrintTo(const Token& token, std::ostream* out)
{
    *out << token.code << (token.text.empty() ? "" : " \"" + token.text + "\"");
}

Token Keyword(const char* text)
{
    // Searches the scanner's own token texts, so the tests hold no keyword numbers that would go
    // stale when the codes move.
    for (int32_t code = LEGACY_FIRST_KEYWORD; code <= LEGACY_LAST_KEYWORD; ++code)
        if (std::string(LegacyTokenText(code)) == text)
            return {code, ""};
    // The byte 0xFF also scans to -1, so the recorded failure, not the returned value, is what
    // exposes a misspelt keyword.
    ADD_FAILURE() << text << " is no keyword";
    return {-1, ""};
}

Token Char(char c)
{
    // The signed cast gives bytes from 0x80 negative codes whether or not plain char is signed:
    // 0x80 becomes -128.
    return {static_cast<int8_t>(c), ""};
}

Token Str(std::string text)
{
    return {LEGACY_STRING, std::move(text)};
}

// Every token up to the end of the input; strings with their text (up to a
// NUL, as a reader of the text sees it).
std::vector<Token> Tokens(LegacyPatchScanner& scanner)
{
    std::vector<Token> out;
    for (;;)
    {
        const char* value = nullptr;
        int32_t code = scanner.Scan(value);
        // A NUL outside a string ends the list here too, even with input left behind it.
        if (code == LEGACY_END)
            return out;
        // The value is read for strings only and copied at once, so the list does not depend on
        // how long the scanner keeps its buffer.
        out.push_back({code, code == LEGACY_STRING ? std::string(value) : std::string()});
    }
}

std::vector<Token> Tokens(const std::string& text)
{
    TextScanner scanner(text);
    return Tokens(scanner);
}
} // namespace

TEST(LegacyPatchScanner, KeywordsMatchLongestFirstWithoutLookingAtTheNextCharacter)
{
    struct Case
    {
        const char* text;
        std::vector<Token> tokens;
    };
    // No word boundary is needed after a keyword: "versions" gives version and then 's'. Case
    // matters, so "XML" falls apart into three characters, and white space yields no token.
    const Case cases[] = {
        {"LoopOffset", {Keyword("LoopOffset")}},
        {"Loops", {Keyword("Loops")}},
        {"Loopx", {Keyword("Loop"), Char('x')}},
        {"versions", {Keyword("version"), Char('s')}},
        {"XML", {Char('X'), Char('M'), Char('L')}},
        {"xml", {Keyword("xml")}},
        {"FXFilter Filter", {Keyword("FXFilter"), Keyword("Filter")}},
        {"modAmt7layerVolume", {Keyword("modAmt7"), Keyword("layerVolume")}},
        {"Orvl_Programs", {Keyword("Orvl_Program"), Char('s')}},
        {"<?xml?></ />< >", {{LEGACY_DECL_OPEN, ""}, Keyword("xml"), {LEGACY_DECL_CLOSE, ""}, {LEGACY_END_OPEN, ""},
                             {LEGACY_EMPTY_CLOSE, ""}, {LEGACY_OPEN, ""}, {LEGACY_CLOSE, ""}}},
        {"name=\"a\"", {Keyword("name"), Char('='), Str("a")}},
        {"\t\r name \r\n", {Keyword("name")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(LegacyPatchScanner, StringsResolveTheFourNamedEscapesAndThreeDigitNumbers)
{
    struct Case
    {
        // The text between the quotes; the loop below adds the quotes themselves.
        const char* quoted;
        std::string text;
    };
    // A sequence that is not a complete known escape stays as written, "&gt;" included, and so
    // does one cut off by the closing quote.
    const Case cases[] = {
        {"a&amp;b", "a&b"},
        {"a&b", "a&b"},
        {"x&gt;y", "x&gt;y"},
        {"&quot;&apos;&lt;", "\"'<"},
        {"&#065;", "A"},
        {"&#300;", ","},       // 300 mod 256 = 44
        {"&#233;", "\xE9"},
        {"&#6;", "&#6;"},      // one digit: four plain characters
        {"&#0651;", "&#0651;"}, // exactly three digits, then ";"
        {"&#65", "&#65"},
        {"&am", "&am"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(std::string("\"") + c.quoted + "\""), std::vector<Token>{Str(c.text)}) << c.quoted;
}

TEST(LegacyPatchScanner, LongStringsGrowTheBufferByDoublingAndArriveWhole)
{
    // 511 characters and the terminator just fill 512 bytes; 600 need 601, so one doubling to
    // 1024; 5000 need 5001, so four doublings to 8192.
    for (size_t length : {511u, 600u, 5000u})
    {
        const std::string value(length, 'q');
        TextScanner scanner("\"" + value + "\" name");
        EXPECT_EQ(scanner.GetStringCapacity(), 512u);
        const char* text = nullptr;
        ASSERT_EQ(scanner.Scan(text), LEGACY_STRING);
        EXPECT_EQ(std::string(text), value);
        // Room for the text and its terminator, by doubling from 512.
        const uint32_t expected = length < 512 ? 512u : length < 1024 ? 1024u : 8192u;
        EXPECT_EQ(scanner.GetStringCapacity(), expected) << length;
        // The keyword behind the string shows that growing the buffer did not lose the scanner's
        // place in the input.
        EXPECT_EQ(scanner.Scan(text), Keyword("name").code);
    }
}

TEST(LegacyPatchScanner, CountsLineFeedsOutsideStringsOnlyAndEchoesThoseInside)
{
    TextScanner scanner("name\n\"a\nb\"\r\n\nindex\n");
    EXPECT_EQ(Tokens(scanner), (std::vector<Token>{Keyword("name"), Str("ab"), Keyword("index")}));
    EXPECT_EQ(scanner.GetLineNumber(), 5);
    EXPECT_EQ(scanner.newLineCalls, (std::vector<int32_t>{2, 3, 4, 5})); // raised before each call
    EXPECT_EQ(scanner.echoed, "\n");
}

TEST(LegacyPatchScanner, InputEndingInsideAQuoteEndsAfterTheLastCompleteToken)
{
    TextScanner scanner("name=\"abc\" value=\"unfinished");
    EXPECT_EQ(Tokens(scanner), (std::vector<Token>{Keyword("name"), Char('='), Str("abc"), Keyword("value"), Char('=')}));
    const char* text = nullptr;
    // Scanning again after the end keeps answering LEGACY_END, and the open quote is not reported
    // as fatal.
    EXPECT_EQ(scanner.Scan(text), LEGACY_END);
    EXPECT_TRUE(scanner.fatal.empty());
}

TEST(LegacyPatchScanner, NulAndHighBytesOutsideStringsReadAsEndCodes)
{
    // NUL is the token 0; bytes from 0x80 are negative codes. Inside a string
    // both are kept (a NUL cuts the text short for a C-text reader).
    EXPECT_EQ(Tokens(std::string("name\0index", 10)), std::vector<Token>{Keyword("name")});
    // The second part needs its explicit length of 5, since a C string would stop at the NUL.
    TextScanner high(std::string("\x80\xFF\"\xE9\"") + std::string("\"a\0b\"", 5));
    const char* text = nullptr;
    EXPECT_EQ(high.Scan(text), -128);
    EXPECT_EQ(high.Scan(text), -1);
    ASSERT_EQ(high.Scan(text), LEGACY_STRING);
    EXPECT_EQ(std::string(text), "\xE9");
    ASSERT_EQ(high.Scan(text), LEGACY_STRING);
    // Reads three bytes by count, because a C-text read would stop after "a".
    EXPECT_EQ(std::string(text, 3), std::string("a\0b", 3));
}

TEST(LegacyPatchScanner, InputArrivesInBlocksOfAtMost32768BytesWhateverTheSourceHandsOut)
{
    // A text longer than several blocks, with strings and keywords across the
    // block borders, scans to the same tokens whether the source answers
    // whole blocks or a few bytes at a time.
    std::string text;
    // Each line gives nine tokens: the opening bracket, V, two times name, equals sign and string,
    // and the closing "/>". The value length runs from 0 to 39, so the block borders fall at
    // varying places. The whole text is about 200 KB, more than six blocks.
    for (int i = 0; i < 4000; ++i)
        text += "<V name=\"k" + std::to_string(i) + "&amp;\" value=\"" + std::string(static_cast<size_t>(i % 40), 'v') +
                "\"/>\n";
    TextScanner whole(text);
    const std::vector<Token> expected = Tokens(whole);
    EXPECT_EQ(expected.size(), 4000u * 9);
    EXPECT_EQ(whole.largestRequest, 32768);
    // With pieces of one byte, every token longer than that is split between reads.
    for (uint32_t piece : {1u, 7u, 4096u})
    {
        TextScanner pieces(text, piece);
        EXPECT_EQ(Tokens(pieces), expected) << piece;
        EXPECT_LE(pieces.largestRequest, 32768);
        EXPECT_EQ(pieces.GetLineNumber(), 4001);
    }
}

TEST(LegacyPatchScanner, AFailingInputSourceIsFatalOnceAndEndsTheScan)
{
    // Delivers "name" on the first call and the chosen bad answer on every later one, so the
    // failure comes after good input.
    class Failing : public TextScanner
    {
    public:
        Failing(int32_t answer) : TextScanner("name"), answer(answer) {}
        int32_t LexerInput(char* buffer, int32_t maxCount) override
        {
            if (calls++ == 0)
                return TextScanner::LexerInput(buffer, maxCount);
            // Only the count is wrong here; nothing is written to the buffer.
            return answer < 0 ? answer : maxCount + answer;
        }
        int32_t answer;
        int calls = 0;
    };
    struct Case
    {
        int32_t answer; // negative: a read failure; else that many bytes more than asked for
        const char* message;
    };
    for (const Case& c : {Case{-1, LegacyPatchScanner::INPUT_FAILED}, Case{1, LegacyPatchScanner::INPUT_OVERFLOW}})
    {
        Failing scanner(c.answer);
        const char* text = nullptr;
        // The keyword read before the failure still arrives; the failure then shows as the end of
        // the input.
        EXPECT_EQ(scanner.Scan(text), Keyword("name").code);
        EXPECT_EQ(scanner.Scan(text), LEGACY_END);
        EXPECT_EQ(scanner.Scan(text), LEGACY_END);
        EXPECT_TRUE(scanner.HasFailed());
        // Comparing the whole list proves that the second Scan after the failure added no further
        // message.
        EXPECT_EQ(scanner.fatal, std::vector<std::string>{c.message});
        // Restart clears the failed state and sets the line number back to 1.
        scanner.Restart();
        EXPECT_FALSE(scanner.HasFailed());
        EXPECT_EQ(scanner.GetLineNumber(), 1);
    }
}
