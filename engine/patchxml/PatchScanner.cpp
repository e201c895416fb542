/*
 * Gives a derived scanner look-ahead over a patch text and the helpers to match fixed texts,
 * entities and layout in it. The input arrives either as one block scanned in place or in pieces
 * appended to a buffer; data, begin and end describe the window the same way in both cases.
 * Matching goes through Peek, which falls back to PeekSlow and Fill only when the window is too
 * short. Fill may move or reallocate the buffered bytes, so a pointer into data holds only until
 * the next Peek that has to read.
 */
#include "engine/patchxml/PatchScanner.h"

#include "engine/content/Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

PatchFixedTexts::PatchFixedTexts(const Entry* entries, size_t count)
{
    // The candidates keep the entries' text pointers, so the texts must outlive this table.
    for (size_t i = 0; i < count; ++i)
        byFirstByte[static_cast<uint8_t>(entries[i].text[0])].push_back(
            {entries[i].text, static_cast<uint32_t>(std::strlen(entries[i].text)), entries[i].code});
    // The sort is stable: of two equal texts the one listed first wins.
    for (auto& list : byFirstByte)
        std::stable_sort(list.begin(), list.end(),
                         [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
}

PatchScanner::PatchScanner() = default;

PatchScanner::~PatchScanner() = default;

void PatchScanner::Restart()
{
    // The buffer keeps its storage and scannerError its message across a restart.
    data = buffer.data();
    wholeInput = nullptr;
    begin = 0;
    end = 0;
    inputEnded = false;
    wholeInputAsked = false;
    lineNumber = 1;
}

void PatchScanner::SwitchStreams(Stream* inputStream, Stream* outputStream)
{
    // Whatever was buffered from the former streams is dropped by the restart.
    input = inputStream;
    output = outputStream;
    Restart();
}

uint32_t PatchScanner::ReadInput(uint8_t* bytes, uint32_t maxCount)
{
    return input != nullptr ? input->Read(bytes, maxCount) : 0;
}

uint8_t* PatchScanner::TakeWholeInput(size_t& count)
{
    count = 0;
    return nullptr;
}

void PatchScanner::WriteOutput(const uint8_t* bytes, uint32_t count)
{
    if (output != nullptr && count > 0)
        output->Write(bytes, count);
}

void PatchScanner::ReportScannerError(const char* message)
{
    if (scannerError.empty() && message != nullptr)
        scannerError = message;
}

void PatchScanner::OnNewLine() {}

namespace
{
// The number of blanks (0 to 8) that the eight bytes at `bytes` start with.
uint32_t LeadingBlanks(const uint8_t* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    // For two blanks and then "<" the third byte becomes 0x3C ^ 0x20 = 0x1C, whose lowest set bit
    // is bit 18 of a little-endian word: 18 / 8 = 2 blanks.
    const uint64_t others = word ^ 0x2020202020202020u; // a zero byte for each blank
    if (others == 0)
        return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<uint32_t>(std::countr_zero(others)) / 8;
    else if constexpr (std::endian::native == std::endian::big)
        return static_cast<uint32_t>(std::countl_zero(others)) / 8;
    else
    {
        // This loop ends before the eighth byte is passed, since not all eight are blanks.
        uint32_t blanks = 0;
        while (bytes[blanks] == ' ')
            ++blanks;
        return blanks;
    }
}
} // namespace

int32_t PatchScanner::SkipLayoutRun()
{
    for (;;)
    {
        // The buffered bytes first, without a look-ahead check per byte; a
        // line feed's OnNewLine may read on, so the scan starts again after
        // it.
        // Indentation comes as runs of blanks: eight bytes at a time.
        const uint8_t* bytes = data;
        while (begin < end)
        {
            // Eight bytes must lie inside the window, as LeadingBlanks reads that many
            // unconditionally.
            if (bytes[begin] == ' ' && end - begin >= 8)
            {
                const uint32_t blanks = LeadingBlanks(bytes + begin);
                begin += blanks;
                if (blanks == 8)
                    continue;
            }
            // After a run shorter than eight this is the byte that ended it.
            const uint8_t c = bytes[begin];
            if (c == '\n')
                break;
            if (c != ' ' && c != '\t' && c != '\r')
                return c;
            ++begin;
        }
        // Bytes left in the window mean that the scan stopped on a line feed, not that it ran dry.
        if (begin < end)
        {
            // The line feed is consumed and counted before the call, so OnNewLine finds the
            // scanner on the new line.
            ++begin;
            if (lineNumber < INT32_MAX)
                ++lineNumber;
            OnNewLine();
        }
        else if (Peek() < 0)
            return -1;
    }
}

uint32_t PatchScanner::MatchFixedText(const PatchFixedTexts& texts, int32_t first, int32_t& code)
{
    const std::vector<PatchFixedTexts::Candidate>& candidates = texts.byFirstByte[static_cast<uint8_t>(first)];
    if (candidates.empty())
        return 0;
    // With the longest candidate's bytes buffered, each candidate is one
    // comparison of the buffer; nearer the input's end byte by byte.
    if (Peek(candidates.front().length - 1) >= 0)
    {
        // Taken after the Peek above, which may have moved the buffer. Comparison starts at byte 1
        // because the list was chosen by byte 0.
        const uint8_t* at = data + begin;
        for (const PatchFixedTexts::Candidate& candidate : candidates)
        {
            const auto* text = reinterpret_cast<const uint8_t*>(candidate.text);
            uint32_t i = 1;
            while (i < candidate.length && at[i] == text[i])
                ++i;
            if (i == candidate.length)
            {
                code = candidate.code;
                return candidate.length;
            }
        }
        return 0;
    }
    // A short text can still match here: with two bytes left, a two-byte text fits though the
    // longest candidate does not. Peek's -1 past the end equals no byte value, so a longer one
    // stops there.
    for (const PatchFixedTexts::Candidate& candidate : candidates)
    {
        uint32_t i = 1;
        while (i < candidate.length && Peek(i) == static_cast<uint8_t>(candidate.text[i]))
            ++i;
        if (i == candidate.length)
        {
            code = candidate.code;
            return candidate.length;
        }
    }
    return 0;
}

uint32_t PatchScanner::MatchEntity(uint8_t& byte)
{
    static constexpr struct
    {
        const char* text;
        uint8_t byte;
    } NAMED[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}};
    for (const auto& named : NAMED)
    {
        uint32_t length = static_cast<uint32_t>(std::strlen(named.text));
        uint32_t i = 1;
        while (i < length && Peek(i) == static_cast<uint8_t>(named.text[i]))
            ++i;
        if (i == length)
        {
            byte = named.byte;
            return length;
        }
    }
    auto isDigit = [](int32_t c) { return c >= '0' && c <= '9'; };
    if (Peek(1) == '#' && isDigit(Peek(2)) && isDigit(Peek(3)) && isDigit(Peek(4)) && Peek(5) == ';')
    {
        // "&#065;" gives 65; "&#300;" gives 300 % 256 = 44.
        int number = (Peek(2) - '0') * 100 + (Peek(3) - '0') * 10 + (Peek(4) - '0');
        byte = static_cast<uint8_t>(number % 256);
        return 6;
    }
    return 0;
}

void PatchScanner::PassOver(size_t count, int32_t lines)
{
    if (wholeInput == nullptr)
        return;
    begin += std::min(count, end - begin);
    // The sum is made in 64 bits, so a large line count stops at INT32_MAX instead of overflowing.
    const int64_t line = static_cast<int64_t>(lineNumber) + std::max(lines, 0);
    lineNumber = static_cast<int32_t>(std::min<int64_t>(line, INT32_MAX));
}

int32_t PatchScanner::PeekSlow(uint32_t ahead)
{
    // One read may bring fewer bytes than the look-ahead needs, so this repeats until the position
    // is buffered or the input ends.
    while (begin + ahead >= end)
        if (!Fill())
            return -1;
    return data[begin + ahead];
}

bool PatchScanner::Fill()
{
    if (inputEnded)
        return false;
    if (!wholeInputAsked)
    {
        // Set before asking, so that a source without a whole block is asked once per restart and
        // then read in pieces.
        wholeInputAsked = true;
        size_t count = 0;
        uint8_t* whole = end == 0 ? TakeWholeInput(count) : nullptr;
        if (whole != nullptr)
        {
            data = whole;
            wholeInput = whole;
            begin = 0;
            end = count;
            inputEnded = true;
            return count > 0;
        }
    }
    // The unscanned rest moves to the front; the piece is read behind it.
    size_t rest = end - begin;
    if (begin > 0)
    {
        std::memmove(buffer.data(), buffer.data() + begin, rest);
        begin = 0;
        end = rest;
    }
    // READ_SIZE bytes must be free behind the rest. With begin 30000 and end 32768 the rest is
    // 2768 bytes, so the buffer grows to 35536 and the next piece lands at 2768.
    if (buffer.size() < rest + READ_SIZE)
    {
        try
        {
            buffer.resize(rest + READ_SIZE);
        }
        catch (const std::bad_alloc&)
        {
            ReportScannerError("the input buffer cannot grow");
            inputEnded = true;
            return false;
        }
    }
    // The resize may have moved the storage.
    data = buffer.data();
    uint32_t got = ReadInput(buffer.data() + end, READ_SIZE);
    if (got > READ_SIZE)
    {
        ReportScannerError("the input source delivered more than it was asked for");
        got = 0;
    }
    if (got == 0)
    {
        // The end is remembered, so ReadInput is not asked again until a restart.
        inputEnded = true;
        return false;
    }
    end += got;
    return true;
}
