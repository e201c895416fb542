/*
 * Turns script source text into tokens for a parser, one per call of NextToken, and counts lines
 * as it goes so that messages can name the right one. SetInput stores the pointer to the text, and
 * NextToken moves it forward past blanks, comments and continued lines until a token is complete.
 * Words are matched against a keyword table sorted at compile time; names, strings and numbers
 * hand their content over through the token value. Name texts are heap copies that stay on a
 * pending list until ReleaseText or FreePendingTexts deletes them, while string literals are
 * copied without being listed. None of these functions takes a lock, so calls on one scanner have
 * to be serialised by the caller.
 */
#include "engine/script/ScriptScanner.h"

#include "engine/script/ScriptToken.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace
{
// The keywords in code order: "on" is 266, "_reset_engine" 377.
constexpr std::array<const char*, scripttoken::KEYWORD_COUNT> KEYWORDS = {"on",
                                                                          "end",
                                                                          "note",
                                                                          "release",
                                                                          "controller",
                                                                          "ui_control",
                                                                          "init",
                                                                          "midi_in",
                                                                          "rpn",
                                                                          "nrpn",
                                                                          "if",
                                                                          "else",
                                                                          "select",
                                                                          "case",
                                                                          "to",
                                                                          "function",
                                                                          "call",
                                                                          "alias",
                                                                          "not",
                                                                          ">=",
                                                                          "<=",
                                                                          "and",
                                                                          "or",
                                                                          ":=",
                                                                          "allow_group",
                                                                          "disallow_group",
                                                                          "ignore_event",
                                                                          "in_range",
                                                                          "inc",
                                                                          "dec",
                                                                          "play_note",
                                                                          "declare",
                                                                          "make_persistent",
                                                                          "_read_persistent_var",
                                                                          "mod",
                                                                          "random",
                                                                          "event_status",
                                                                          "message",
                                                                          "change_tune",
                                                                          "change_vol",
                                                                          "change_pan",
                                                                          "change_note",
                                                                          "change_velo",
                                                                          "ui_button",
                                                                          "ui_knob",
                                                                          "ui_menu",
                                                                          "add_menu_item",
                                                                          "add_text_line",
                                                                          "set_text",
                                                                          "move_control",
                                                                          "ui_value_edit",
                                                                          "ui_label",
                                                                          "ui_table",
                                                                          "const",
                                                                          "exit",
                                                                          ".and.",
                                                                          ".or.",
                                                                          ".not.",
                                                                          "wait",
                                                                          "while",
                                                                          "polyphonic",
                                                                          "set_event_mark",
                                                                          "set_event_par",
                                                                          "set_kill_priority",
                                                                          "by_marks",
                                                                          "fade_in",
                                                                          "fade_out",
                                                                          "sort",
                                                                          "search",
                                                                          "sh_left",
                                                                          "sh_right",
                                                                          "note_off",
                                                                          "note_off_no_cb",
                                                                          "num_elements",
                                                                          "abs",
                                                                          "find_group",
                                                                          "group_name",
                                                                          "array_equal",
                                                                          "ignore_controller",
                                                                          "set_controller",
                                                                          "set_rpn",
                                                                          "set_nrpn",
                                                                          "dont_use_machine_mode",
                                                                          "change_time_with_pitch",
                                                                          "lsb",
                                                                          "msb",
                                                                          "SET_CONDITION",
                                                                          "RESET_CONDITION",
                                                                          "USE_CODE_IF",
                                                                          "USE_CODE_IF_NOT",
                                                                          "END_USE_CODE",
                                                                          "ignore_midi",
                                                                          "set_midi",
                                                                          "_delay_event_for_loading_slots",
                                                                          "_num_slices",
                                                                          "_slice_start",
                                                                          "_slice_length",
                                                                          "_slice_idx_loop_start",
                                                                          "_slice_idx_loop_end",
                                                                          "_slice_loop_count",
                                                                          "_reset_rls_trig_counter",
                                                                          "_will_never_terminate",
                                                                          "_get_engine_par",
                                                                          "_set_engine_par",
                                                                          "_load_ir_sample",
                                                                          "_get_engine_par_m",
                                                                          "_set_engine_par_m",
                                                                          "_load_ir_sample_m",
                                                                          "_get_folder",
                                                                          "_load_patch",
                                                                          "_unload_slot",
                                                                          "_reset_engine"};

// One row of the sorted lookup table. The view points into a string literal of KEYWORDS, which
// lives as long as the program, so nothing is owned here. The code travels with the text because
// sorting destroys the link between position and code.
struct KeywordEntry
{
    std::string_view text;
    int32_t code = 0;
};

// Builds the lookup table from KEYWORDS. A code is the position in that list plus FIRST_KEYWORD,
// so "end" at position 1 gets 267; inserting a word in the middle shifts the code of each one
// after it. Should the list hold fewer texts than KEYWORD_COUNT, the unfilled entries would be
// null pointers, which cannot become views in a constant expression, and the build stops.
constexpr std::array<KeywordEntry, scripttoken::KEYWORD_COUNT> SortKeywords()
{
    std::array<KeywordEntry, scripttoken::KEYWORD_COUNT> sorted{};
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = {KEYWORDS[i], scripttoken::FIRST_KEYWORD + static_cast<int32_t>(i)};
    // Views compare byte by byte, so in ASCII ".and." sorts before the capitals, these before the
    // underscore, and the underscore before small letters. KeywordCode has to search with the same
    // ordering.
    std::sort(sorted.begin(), sorted.end(),
              [](const KeywordEntry& a, const KeywordEntry& b) { return a.text < b.text; });
    return sorted;
}

// Being constexpr, the table is computed by the compiler and is ready before any scanner exists,
// with no start-up order to care about.
constexpr std::array<KeywordEntry, scripttoken::KEYWORD_COUNT> SORTED_KEYWORDS = SortKeywords();

// The code of a keyword text, -1 for any other text.
int32_t KeywordCode(std::string_view text) noexcept
{
    // Finds the first entry not less than the text, which is a match only if it is equal. "notes"
    // lands on "nrpn", since "note", "note_off" and "note_off_no_cb" all sort before it, and gives
    // -1; a text beyond the last entry lands on the end, which must be tested before it is read.
    const auto it =
        std::lower_bound(SORTED_KEYWORDS.begin(), SORTED_KEYWORDS.end(), text,
                         [](const KeywordEntry& entry, std::string_view t) { return entry.text < t; });
    return it != SORTED_KEYWORDS.end() && it->text == text ? it->code : -1;
}

// Character classes in plain ASCII: bytes of 128 and above belong to none.
bool IsLetter(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool IsNameChar(unsigned char c) noexcept
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}
// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other byte. The -1 also
// covers the terminating zero, so a loop over digits ends with the text.
int32_t HexDigitValue(unsigned char c) noexcept
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// Length of the run of name characters at p, 0 if there is none. The terminating zero is no name
// character, so the run needs no length limit. A digit may come first: the caller decides whether
// that is allowed, and after a prefix such as "$" it is.
size_t NameRun(const char* p) noexcept
{
    size_t n = 0;
    while (IsNameChar(static_cast<unsigned char>(p[n])))
        ++n;
    return n;
}
} // namespace

// The reverse of KeywordCode: since codes follow the order of KEYWORDS, it indexes the unsorted
// list directly. Codes outside the keyword range, such as those of single characters, give null.
const char* ScriptKeywordText(int32_t code) noexcept
{
    if (code < scripttoken::FIRST_KEYWORD || code > scripttoken::LAST_KEYWORD)
        return nullptr;
    return KEYWORDS[static_cast<size_t>(code - scripttoken::FIRST_KEYWORD)];
}

// Reserves the buffer in which ScanString collects literals. It is cleared and reused for each
// literal, so short ones cause no growth.
ScriptScanner::ScriptScanner()
{
    literal.reserve(INITIAL_STRING_CAPACITY);
}

// Deletes the name texts still pending. String texts are not on that list and remain the business
// of whoever received them.
ScriptScanner::~ScriptScanner()
{
    FreePendingTexts();
}

void ScriptScanner::SetInput(const char* text) noexcept
{
    input = text;
    line = 1;
}

// Answers the next token's code and sets value.text or value.number only for tokens that carry
// one; for keywords and single characters value keeps its old content. For "$vol := 0Ah" the calls
// give INT_VAR with the text "$vol", the code of ":=", NUMBER with 10, and then END. Each branch
// moves input past what it consumed before it returns or loops, as otherwise the same characters
// would be scanned again.
int32_t ScriptScanner::NextToken(ScriptTokenValue& value)
{
    for (;;)
    {
        // Once input is null, further calls keep answering END until SetInput supplies another
        // text.
        if (input == nullptr || *input == '\0')
        {
            // The text is the caller's and may go once its end was reported.
            input = nullptr;
            return scripttoken::END;
        }
        const char* p = input;
        const auto c = static_cast<unsigned char>(*p);

        if (c == '{')
        {
            // SkipComment starts reading at input, so the opening brace has to be stepped over
            // first. A comment yields no token, even when it spans several lines.
            input = p + 1;
            SkipComment();
            continue;
        }
        if (c == '"')
        {
            input = p + 1;
            if (ScanString(value))
                return scripttoken::STRING;
            // ScanString has left input on the terminating zero, so the next turn of the loop
            // answers END and the unfinished literal produces no token.
            continue; // the text ended inside the literal
        }
        // A prefix character with no name behind it leaves this branch without a token and is
        // returned as a single character at the end of the loop.
        if (c == '$' || c == '@' || c == '%' || c == '!')
        {
            const size_t run = NameRun(p + 1);
            if (run > 0)
            {
                input = p + 1 + run;
                // The copy includes the prefix: for "%keys" the run is 4 and the length 5. The
                // list entry made here lets the text be freed even if the parser stops before
                // using it.
                value.text = CopyText(p, run + 1, true);
                switch (c)
                {
                case '$':
                    return scripttoken::INT_VAR;
                case '@':
                    return scripttoken::STR_VAR;
                case '%':
                    return scripttoken::INT_ARRAY;
                default:
                    return scripttoken::STR_ARRAY;
                }
            }
        }
        else if (IsLetter(c) || c == '_')
        {
            // A keyword and the identifier rule match the same run; the
            // keyword wins, a longer run is an identifier.
            const size_t run = NameRun(p);
            input = p + run;
            // The comparison is case-sensitive: "note" is a keyword, whereas "Note" becomes an
            // identifier.
            const int32_t keyword = KeywordCode(std::string_view(p, run));
            if (keyword >= 0)
                return keyword;
            value.text = CopyText(p, run, true);
            return scripttoken::IDENT;
        }
        else if (IsDigit(c))
        {
            // A hexadecimal number is recognised only by the "h" at its end, so the whole run of
            // hex digits is measured before anything is converted. It must begin with a decimal
            // digit, because a leading letter was already taken as a word: 255 is written "0FFh",
            // not "FFh".
            size_t hexRun = 0;
            while (HexDigitValue(static_cast<unsigned char>(p[hexRun])) >= 0)
                ++hexRun;
            // Unsigned arithmetic makes an oversized number wrap modulo 2 to the power 32 instead
            // of overflowing a signed type. Both "0FFFFFFFFh" and "4294967295" therefore come out
            // as -1 after the cast.
            uint32_t number = 0;
            if (p[hexRun] == 'h' || p[hexRun] == 'H')
            {
                for (size_t i = 0; i < hexRun; ++i)
                    number =
                        number * 16u + static_cast<uint32_t>(HexDigitValue(static_cast<unsigned char>(p[i])));
                input = p + hexRun + 1;
            }
            else
            {
                // Without the suffix only the decimal digits count, read again from the start.
                // "12ab" gives NUMBER 12, and "ab" is left for the next call as an identifier.
                size_t i = 0;
                for (; IsDigit(static_cast<unsigned char>(p[i])); ++i)
                    number = number * 10u + static_cast<uint32_t>(p[i] - '0');
                input = p + i;
            }
            value.number = static_cast<int32_t>(number);
            return scripttoken::NUMBER;
        }
        else if ((c == '>' || c == '<' || c == ':') && p[1] == '=')
        {
            // Taken before the single-character fallback, so that ">=" is not split into ">" and
            // "=". All three pairs stand in the keyword table, so the lookup finds a code.
            input = p + 2;
            return KeywordCode(std::string_view(p, 2));
        }
        else if (c == '.')
        {
            // The dotted operators cannot be reached through the word branch, as a dot is no name
            // character. strncmp stops at the terminating zero, so a text that ends early is not
            // read past its end.
            for (const char* word : {".and.", ".or.", ".not."})
            {
                const size_t length = std::strlen(word);
                if (std::strncmp(p, word, length) == 0)
                {
                    input = p + length;
                    return KeywordCode(word);
                }
            }
            if (p[1] == '.' && p[2] == '.')
            {
                // A line continuation: "..." and blanks up to the line feed.
                const char* q = p + 3;
                // Carriage returns count as blanks here, so a continuation also works with CR LF
                // line ends. With anything else before the line feed, a comment included, this is
                // no continuation and the first dot goes out as a token of its own.
                while (*q == ' ' || *q == '\t' || *q == '\r')
                    ++q;
                if (*q == '\n')
                {
                    // The line feed is swallowed without a NEWLINE token, which is what joins the
                    // two lines for the parser, but it must still be counted to keep later line
                    // numbers right.
                    ++line;
                    input = q + 1;
                    continue;
                }
            }
        }
        else if (c == '\n')
        {
            // The line is counted before the token goes out.
            ++line;
            input = p + 1;
            return scripttoken::NEWLINE;
        }
        else if (c == ' ' || c == '\t' || c == '\r')
        {
            input = p + 1;
            continue;
        }
        // Whatever no branch consumed becomes a token whose code is the byte itself. As c is
        // unsigned, this lies between 1 and 255, below the first keyword code, and bytes of 128
        // and above do not turn negative.
        input = p + 1;
        return c;
    }
}

// Collects a literal whose opening quote is already consumed. On the closing quote it stores a
// copy in value.text and answers true; at the end of the text it answers false and leaves value
// untouched. An empty literal still gives an allocated text that holds just the terminator.
bool ScriptScanner::ScanString(ScriptTokenValue& value)
{
    literal.clear();
    const char* p = input;
    for (;;)
    {
        const char c = *p;
        if (c == '\0')
        {
            input = p;
            return false;
        }
        if (c == '"')
        {
            input = p + 1;
            // Copied without tracking, so FreePendingTexts will not delete it: the receiver of the
            // token has to free it, for which ReleaseText works too.
            value.text = CopyText(literal.data(), literal.size(), false);
            return true;
        }
        // Tested after the plain quote, but the backslash is met first, so an escaped quote does
        // not end the literal. A backslash before any other character is kept as it stands, as no
        // other escape is known.
        if (c == '\\' && p[1] == '"')
        {
            literal.push_back('"');
            p += 2;
            continue;
        }
        // A literal may run over several lines: a line feed between "ab" and "cd" gives "abcd" and
        // raises the line count. A carriage return is not dropped and stays in the text.
        if (c == '\n')
            ++line; // not part of the literal
        else
            literal.push_back(c);
        ++p;
    }
}

// Skips to just behind the first closing brace, so comments do not nest. If the text ends first,
// input stays on the terminating zero and NextToken then answers END.
void ScriptScanner::SkipComment() noexcept
{
    const char* p = input;
    for (;; ++p)
    {
        if (*p == '\0')
        {
            input = p;
            return;
        }
        if (*p == '}')
        {
            input = p + 1;
            return;
        }
        if (*p == '\n')
            ++line;
    }
}

// Makes a zero-terminated heap copy of length bytes. With track set, it is also entered in the
// pending list. Should the allocation throw after the entry was reserved, a null stays in the
// list, which is harmless because deleting null does nothing.
char* ScriptScanner::CopyText(const char* begin, size_t length, bool track)
{
    if (track)
        pending.push_back(nullptr); // room first, so that the copy cannot be lost
    char* text = new char[length + 1];
    std::memcpy(text, begin, length);
    text[length] = '\0';
    if (track)
        pending.back() = text;
    return text;
}

// Deletes one text and removes it from the pending list, so that FreePendingTexts cannot delete it
// a second time. A text not found there, such as a string literal, is simply deleted. It must
// therefore not be called with a pointer that FreePendingTexts has already freed.
void ScriptScanner::ReleaseText(char* text) noexcept
{
    if (text == nullptr)
        return;
    // Texts are released soon after they were scanned: search from the end.
    const auto it = std::find(pending.rbegin(), pending.rend(), text);
    // The base of a reverse iterator points one element behind the one it denotes, hence the extra
    // step. If the match is the last of three entries, base() is the end and next(it).base() is
    // that third entry.
    if (it != pending.rend())
        pending.erase(std::next(it).base());
    delete[] text;
}

// Deletes all tracked texts at once, after which each name pointer still held from NextToken is
// dangling. Clearing the list makes a repeated call, such as the one in the destructor, do
// nothing.
void ScriptScanner::FreePendingTexts() noexcept
{
    for (char* text : pending)
        delete[] text;
    pending.clear();
}
