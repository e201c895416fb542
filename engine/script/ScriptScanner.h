#pragma once

// The source scanner of the script language: turns script text into the
// tokens of ScriptToken.h for the parser. It skips blanks, carriage returns
// and comments in braces, joins lines continued with "..." and counts
// lines; the line counter is the line every syntax node and every compile
// message carries.
//
// Matching takes, at each step, the longest text that a rule of the current
// condition (code, string or comment) matches; between rules of equal
// length the earlier rule wins: keywords, then prefixed names, identifiers,
// decimal and hexadecimal numbers, line continuations, line ends, blanks and
// finally any single character, which comes back as its byte value. So
// "one" is an identifier, "12ab" the number 12 and the identifier "ab",
// "0ffh" the number 255 and "ABh" an identifier.
//
// Texts. A name token (259, 260, 262, 263, 264) hands out a fresh copy of
// its text (prefix included) that the scanner also keeps in its list of
// pending texts: whoever consumes it calls ReleaseText, and FreePendingTexts
// frees what nobody consumed. A string literal hands out a fresh copy that
// the scanner does not track: the receiver owns it. Copies are new[] arrays.
//
// Every engine owns one scanner, and all its scripts compile through it.
// ScriptProgram::ScriptCompile holds Lock() for a whole compile; nothing
// else here is synchronised. Control thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The value a token carries: the number of a NUMBER token, the text of a
// name or string literal token. Other tokens leave it untouched.
union ScriptTokenValue
{
    int32_t number;
    char* text;
};

class ScriptScanner
{
public:
    static constexpr size_t INITIAL_STRING_CAPACITY = 512;

    ScriptScanner();
    ~ScriptScanner();
    ScriptScanner(const ScriptScanner&) = delete;
    ScriptScanner& operator=(const ScriptScanner&) = delete;

    // The lock a compile holds while it uses the scanner.
    std::mutex& Lock() noexcept { return lock; }

    // Points the scanner at a NUL-terminated text (owned by the caller, kept
    // alive until the scanner reported its end) and sets the line to 1. The
    // scanner is in the code condition afterwards.
    void SetInput(const char* text) noexcept;

    // The next token and its value; 0 at the end of the input, after which
    // the scanner is back in the code condition and reads whatever SetInput
    // gives it next. A text that ends inside a literal or a comment simply
    // ends: the unfinished literal is dropped.
    int32_t NextToken(ScriptTokenValue& value);

    // Removes text from the pending texts (if it is there) and frees it.
    void ReleaseText(char* text) noexcept;
    // Frees every pending text.
    void FreePendingTexts() noexcept;
    size_t PendingTextCount() const noexcept { return pending.size(); }

    int32_t Line() const noexcept { return line; }
    void SetLine(int32_t value) noexcept { line = value; }

private:
    int32_t ScanCode(ScriptTokenValue& value);
    // Scans a literal after its opening quote; true with the literal's copy
    // in value, false when the input ended first.
    bool ScanString(ScriptTokenValue& value);
    // Skips a comment after its opening brace, up to its closing brace or
    // the end of the input.
    void SkipComment() noexcept;
    char* CopyText(const char* begin, size_t length, bool track);

    std::mutex lock;
    const char* input = nullptr; // the rest of the text
    int32_t line = 1;
    std::string literal; // the literal being collected
    std::vector<char*> pending;
};
