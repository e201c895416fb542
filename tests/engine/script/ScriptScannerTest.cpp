/*
 * Checks the script scanner token by token: first a table of source texts with the tokens and the
 * line number each must give, then single cases for long literals, unfinished texts, the end of
 * input, pending names and keywords. Scan does the work for most of them: it sets the input, pulls
 * tokens until code 0 and gives back each text as a parser would. Names return to the scanner
 * through ReleaseText, while string literals belong to the caller, who deletes them.
 */
#include "engine/script/ScriptScanner.h"

#include "engine/script/ScriptToken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One token as the tests compare it: its code and its text or number.
struct Token
{
    int32_t code;
    std::string text; // names and literals
    int32_t number = 0;

    bool operator==(const Token& other) const
    {
        return code == other.code && text == other.text && number == other.number;
    }
};

// gtest prints tokens through this when a comparison fails, for example {259 '$x' 0}.
std::ostream& operator<<(std::ostream& out, const Token& t)
{
    return out << "{" << t.code << " '" << t.text << "' " << t.number << "}";
}

// The codes whose text the scanner keeps track of until it is released. STRING is left out because
// its text belongs to the caller from the start.
bool IsName(int32_t code)
{
    return code == scripttoken::INT_VAR || code == scripttoken::INT_ARRAY || code == scripttoken::IDENT ||
           code == scripttoken::STR_VAR || code == scripttoken::STR_ARRAY;
}

// Every token of text up to the end, each text handed back as its consumer
// would: names released, literals freed. No pending text is left.
std::vector<Token> Scan(ScriptScanner& scanner, const char* text)
{
    scanner.SetInput(text);
    std::vector<Token> tokens;
    ScriptTokenValue value{};
    for (int32_t code = scanner.NextToken(value); code != 0; code = scanner.NextToken(value))
    {
        Token t{code, ""};
        if (IsName(code))
        {
            // The text is copied before the release, since value.text may not be read after it.
            t.text = value.text;
            scanner.ReleaseText(value.text);
        }
        else if (code == scripttoken::STRING)
        {
            t.text = value.text;
            delete[] value.text;
        }
        else if (code == scripttoken::NUMBER)
            t.number = value.number;
        tokens.push_back(t);
    }
    EXPECT_EQ(scanner.PendingTextCount(), 0u);
    return tokens;
}

Token N(int32_t value)
{
    return {scripttoken::NUMBER, "", value};
}
Token T(int32_t code, std::string text = "")
{
    return {code, std::move(text)};
}

// The name becomes part of the gtest test name, so it must be unique and made of letters and
// digits. lineAfter is the scanner's line once the end was reached.
struct TokenCase
{
    const char* name;
    std::string text;
    std::vector<Token> tokens;
    int32_t lineAfter;
};

class TokenStreams : public testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenStreams, ScanAsTheLongestMatchOfTheFirstRule)
{
    ScriptScanner scanner;
    const TokenCase& c = GetParam();
    EXPECT_EQ(Scan(scanner, c.text.c_str()), c.tokens);
    // Lines count from 1, and each line feed adds one, also inside literals, comments and
    // continued lines.
    EXPECT_EQ(scanner.Line(), c.lineAfter);
}

// Keyword codes the table needs. A single character's token is its byte value, at most 255 (\xE9
// gives 233), while the numbered token codes in the table start at 258.
constexpr int32_t ON = 266, NOTE = 268, AND = 287, NL = scripttoken::NEWLINE;

// The longest match wins, and the scanner falls back when a longer one fails. 12ab has no closing
// h, so it gives the number 12 and the name ab, while 1e5h is one hex number. Decimals keep their
// low 32 bits: 4294967297 is 2^32 + 1 and gives 1. There is no operator <>, so it becomes two
// characters. Three dots continue a line only if nothing but blanks, tabs or a carriage return
// stands before the line feed.
INSTANTIATE_TEST_SUITE_P(
    Scanner, TokenStreams,
    testing::Values(
        TokenCase{"KeywordsAndLineEnd", "on note\n", {T(ON), T(NOTE), T(NL)}, 2},
        TokenCase{"AssignmentOfAHexNumber", "$x:=0ffh", {T(259, "$x"), T(289), N(255)}, 1},
        TokenCase{"DottedOperatorBetweenNames", "a.and.b", {T(262, "a"), T(321), T(262, "b")}, 1},
        TokenCase{"DotWithoutItsClosingDot", ".and", {T('.'), T(AND)}, 1},
        TokenCase{"DecimalWrapsAt32Bits", "4294967297 2147483648", {N(1), N(INT32_MIN)}, 1},
        TokenCase{"HexNumbers", "10H 0FFFFFFFFh 1e5h", {N(16), N(-1), N(0x1e5)}, 1},
        TokenCase{"LetterFirstIsNeverHex", "ABh", {T(262, "ABh")}, 1},
        TokenCase{"NumberThenIdentifier", "12ab", {N(12), T(262, "ab")}, 1},
        TokenCase{"KeywordPrefixIsAnIdentifier",
                  "one ON on_x end",
                  {T(262, "one"), T(262, "ON"), T(262, "on_x"), T(267)},
                  1},
        TokenCase{"UnderscoreKeywordsAndUpperCaseOnes",
                  "_reset_engine SET_CONDITION _reset_engine2",
                  {T(377), T(352), T(262, "_reset_engine2")},
                  1},
        TokenCase{"PrefixedNames",
                  "$1st %a_b @s !t",
                  {T(259, "$1st"), T(260, "%a_b"), T(263, "@s"), T(264, "!t")},
                  1},
        TokenCase{"PrefixWithoutNameIsACharacter", "$ %", {T('$'), T('%')}, 1},
        TokenCase{"TwoCharacterOperators", "<=>=:=<>", {T(286), T(285), T(289), T('<'), T('>')}, 1},
        TokenCase{"HighBytesAreCharacterTokens", "\xE9\x80", {T(233), T(128)}, 1},
        TokenCase{"EscapedQuoteInALiteral", "\"a\\\"b\"", {T(258, "a\"b")}, 1},
        TokenCase{"OtherBackslashesStay", "\"a\\nb\\ \"", {T(258, "a\\nb\\ ")}, 1},
        TokenCase{"LineFeedInALiteralCountsButIsDropped", "\"a\nb\"\t\r", {T(258, "ab")}, 2},
        TokenCase{"CommentSkipsLinesAndDoesNotNest", "{ a { b\n c } d", {T(262, "d")}, 2},
        TokenCase{
            "ContinuedLine", "$x := 1 ... \t\r\n+ 2\n", {T(259, "$x"), T(289), N(1), T('+'), N(2), T(NL)}, 3},
        TokenCase{"DotsWithoutLineFeedAreDots", "... x", {T('.'), T('.'), T('.'), T(262, "x")}, 1},
        TokenCase{"UnterminatedLiteralIsDropped", "x \"abc", {T(262, "x")}, 1}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(Scanner, ALiteralLongerThanTheInitialBufferComesBackWhole)
{
    ScriptScanner scanner;
    // The length is meant to make the scanner's buffer grow in the middle of the literal; growth
    // that lost the part already read would fail the comparison.
    const std::string body(5000, 'q');
    const std::string text = "\"" + body + "\"";
    const std::vector<Token> tokens = Scan(scanner, text.c_str());
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, body);
}

TEST(Scanner, ATextEndingInsideACommentOrLiteralLeavesTheNextTextInCode)
{
    ScriptScanner scanner;
    // One scanner reads both texts in turn, so SetInput has to drop the state the first one ended
    // in. If it leaked, y would be swallowed as part of the comment or literal.
    for (const char* unfinished : {"x { open comment", "x \"open literal"})
    {
        EXPECT_EQ(Scan(scanner, unfinished), std::vector<Token>{T(262, "x")}) << unfinished;
        // In code, "}" is a character token; inside a comment it would end it.
        EXPECT_EQ(Scan(scanner, "y}"), (std::vector<Token>{T(262, "y"), T('}')})) << unfinished;
    }
}

TEST(Scanner, TheEndIsReportedAgainAndTheTextIsNotReadAfterIt)
{
    ScriptScanner scanner;
    std::string text = "a";
    scanner.SetInput(text.c_str());
    ScriptTokenValue value{};
    ASSERT_EQ(scanner.NextToken(value), 262);
    scanner.ReleaseText(value.text);
    EXPECT_EQ(scanner.NextToken(value), 0);
    // The assignment may move the string's storage. The scanner has to remember that it reached
    // the end, as reading on could touch freed memory.
    text.assign(100, 'z'); // the caller's text may change or go once its end was reported
    EXPECT_EQ(scanner.NextToken(value), 0);
}

TEST(Scanner, PendingNamesAreReleasedOnceAndTheRestFreedTogether)
{
    ScriptScanner scanner;
    scanner.SetInput("$a $b \"lit\" $c");
    // Each token gets its own value because all four texts are alive at the same time.
    ScriptTokenValue a{}, b{}, lit{}, c{};
    ASSERT_EQ(scanner.NextToken(a), 259);
    ASSERT_EQ(scanner.NextToken(b), 259);
    ASSERT_EQ(scanner.NextToken(lit), 258);
    ASSERT_EQ(scanner.NextToken(c), 259);
    EXPECT_EQ(scanner.PendingTextCount(), 3u) << "literals are not tracked";
    // The name released is neither the first nor the last one pending, so the scanner has to find
    // it and cannot just drop an end of its list.
    scanner.ReleaseText(b.text);
    EXPECT_EQ(scanner.PendingTextCount(), 2u);
    // FreePendingTexts does not reach the literal, so it has to be deleted here.
    delete[] lit.text;
    scanner.FreePendingTexts(); // a and c; run under LeakSanitizer, nothing is left behind
    EXPECT_EQ(scanner.PendingTextCount(), 0u);
}

TEST(Scanner, EveryKeywordScansAsItsOwnCode)
{
    ScriptScanner scanner;
    // Feeding each keyword's text back shows that the texts and the scanner's rules agree and that
    // no keyword is hidden by another rule.
    for (int32_t code = scripttoken::FIRST_KEYWORD; code <= scripttoken::LAST_KEYWORD; ++code)
    {
        const char* text = ScriptKeywordText(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_EQ(Scan(scanner, text), std::vector<Token>{T(code)}) << text;
    }
    // Fixed codes pin the numbering, which the loop cannot do: it would pass even if all codes
    // were shifted together.
    EXPECT_STREQ(ScriptKeywordText(266), "on");
    EXPECT_STREQ(ScriptKeywordText(276), "if");
    EXPECT_STREQ(ScriptKeywordText(289), ":=");
    EXPECT_STREQ(ScriptKeywordText(321), ".and.");
    EXPECT_STREQ(ScriptKeywordText(377), "_reset_engine");
    EXPECT_EQ(ScriptKeywordText(378), nullptr);
}
} // namespace
