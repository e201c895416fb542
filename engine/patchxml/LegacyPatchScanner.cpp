/*
 * Turns the patch text into the token codes the grammar consumes. Scan skips layout, then hands a
 * quoted value to ScanString or looks for a markup or keyword text, and falls back to a single
 * character. Bytes are pulled on demand: the base scanner calls ReadInput, which checks what the
 * overridable LexerInput delivers. Failures from input or memory meet in Fail, whose flag makes
 * later Scan calls answer the end until Restart.
 */
#include "engine/patchxml/LegacyPatchScanner.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace
{
const PatchFixedTexts& LegacyFixedTexts()
{
    static const PatchFixedTexts texts = []
    {
        std::vector<PatchFixedTexts::Entry> entries = {
            {"<?", LEGACY_DECL_OPEN}, {"?>", LEGACY_DECL_CLOSE}, {"<", LEGACY_OPEN},
            {">", LEGACY_CLOSE},      {"</", LEGACY_END_OPEN},   {"/>", LEGACY_EMPTY_CLOSE},
        };
        // A keyword's code is its position plus the first code, so "name" at index 10 gets 275.
        // Reordering the keyword array therefore changes the codes the grammar sees.
        for (size_t i = 0; i < std::size(LEGACY_KEYWORDS); ++i)
            entries.push_back({LEGACY_KEYWORDS[i], LEGACY_FIRST_KEYWORD + static_cast<int32_t>(i)});
        return PatchFixedTexts(entries.data(), entries.size());
    }();
    return texts;
}
} // namespace

const char* LegacyTokenText(int32_t code)
{
    // The order must follow the enum from LEGACY_DECL_OPEN on: code 263 picks index 4, "</".
    static constexpr const char* MARKUP[] = {"<?", "?>", "<", ">", "</", "/>"};
    if (code >= LEGACY_DECL_OPEN && code <= LEGACY_EMPTY_CLOSE)
        return MARKUP[code - LEGACY_DECL_OPEN];
    if (code >= LEGACY_FIRST_KEYWORD && code <= LEGACY_LAST_KEYWORD)
        return LEGACY_KEYWORDS[code - LEGACY_FIRST_KEYWORD];
    return nullptr;
}

LegacyPatchScanner::LegacyPatchScanner()
    : string(new char[INITIAL_STRING_CAPACITY]), stringCapacity(INITIAL_STRING_CAPACITY)
{
    string[0] = '\0';
    LegacyFixedTexts(); // built before the first scan
}

LegacyPatchScanner::~LegacyPatchScanner() = default;

// The string buffer keeps the size it has grown to; only its length is reset.
void LegacyPatchScanner::Restart()
{
    PatchScanner::Restart();
    stringLength = 0;
    failed = false;
}

int32_t LegacyPatchScanner::LexerInput(char* buffer, int32_t maxCount)
{
    // The qualified call is needed: a plain ReadInput would reach this class's override, which
    // calls LexerInput again without end.
    return static_cast<int32_t>(
        PatchScanner::ReadInput(reinterpret_cast<uint8_t*>(buffer), static_cast<uint32_t>(maxCount)));
}

uint32_t LegacyPatchScanner::ReadInput(uint8_t* bytes, uint32_t maxCount)
{
    if (failed)
        return 0;
    const int32_t count = LexerInput(reinterpret_cast<char*>(bytes), static_cast<int32_t>(maxCount));
    // Tested before the unsigned comparison below, where -1 would become a huge count and be
    // reported as an overflow.
    if (count < 0)
    {
        Fail(INPUT_FAILED);
        return 0;
    }
    if (static_cast<uint32_t>(count) > maxCount)
    {
        Fail(INPUT_OVERFLOW);
        return 0;
    }
    return static_cast<uint32_t>(count);
}

// Reports only the first failure, and returns the end code so that callers can pass it straight
// on.
int32_t LegacyPatchScanner::Fail(const char* message)
{
    if (!failed)
        ReportScannerError(message);
    failed = true;
    return LEGACY_END;
}

bool LegacyPatchScanner::AddToString(const uint8_t* bytes, uint32_t count)
{
    // One byte always stays free for the terminator.
    if (count >= stringCapacity - stringLength)
    {
        uint32_t grown = stringCapacity;
        while (count >= grown - stringLength)
        {
            // Stops at 2^31, where another doubling would wrap to 0.
            if (grown > UINT32_MAX / 2)
                return false;
            grown *= 2;
        }
        std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
        if (larger == nullptr)
            return false;
        std::memcpy(larger.get(), string.get(), stringLength);
        string = std::move(larger);
        stringCapacity = grown;
    }
    std::memcpy(string.get() + stringLength, bytes, count);
    stringLength += count;
    return true;
}

int32_t LegacyPatchScanner::ScanString(const char*& value)
{
    stringLength = 0;
    for (;;)
    {
        // Ordinary bytes are stored in runs straight from the input buffer.
        uint32_t count = 0;
        const uint8_t* run = Buffered(count);
        uint32_t taken = 0;
        while (taken < count && run[taken] != '"' && run[taken] != '&' && run[taken] != '\n')
            ++taken;
        if (taken > 0)
        {
            if (!AddToString(run, taken))
                return Fail(OUT_OF_MEMORY);
            Skip(taken);
            if (taken == count)
                continue;
        }
        const int32_t c = Peek(); // reads more input when the run used up the buffer
        if (failed)
            return LEGACY_END;
        if (c < 0)
            return LEGACY_END; // the input ended inside the string: the partial text is dropped
        if (c == '"')
        {
            Skip(1);
            // Uses the byte AddToString keeps free. The pointer is handed out only now because
            // growing replaces the buffer.
            string[stringLength] = '\0';
            value = string.get();
            return LEGACY_STRING;
        }
        if (c == '\n')
        {
            const uint8_t lineFeed = '\n';
            Skip(1);
            WriteOutput(&lineFeed, 1);
            continue;
        }
        if (c != '&')
            continue; // freshly read ordinary bytes: the next run stores them
        // Preset for the case of no escape: "&gt;" stores the ampersand, skips one byte, and "gt;"
        // follows as an ordinary run.
        uint8_t byte = '&';
        const uint32_t length = MatchEntity(byte);
        Skip(length > 0 ? length : 1);
        if (!AddToString(&byte, 1))
            return Fail(OUT_OF_MEMORY);
    }
}

int32_t LegacyPatchScanner::Scan(const char*& value)
{
    for (;;)
    {
        if (failed)
            return LEGACY_END;
        const int32_t c = SkipLayout();
        if (c < 0)
            return LEGACY_END;
        if (c == '"')
        {
            Skip(1);
            const int32_t code = ScanString(value);
            if (code == LEGACY_STRING || failed)
                return code;
            continue; // the input ended inside the string: the next step ends the scan
        }
        int32_t code = 0;
        const uint32_t length = MatchFixedText(LegacyFixedTexts(), c, code);
        if (length > 0)
        {
            Skip(length);
            return code;
        }
        Skip(1);
        // The byte is narrowed to its signed value, so 0xE9 comes back as -23.
        return static_cast<int8_t>(static_cast<uint8_t>(c));
    }
}
