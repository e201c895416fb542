#pragma once

// The scanner frame shared by the patch loaders.
//
// A loader that reads a patch text derives from a scanner of its format
// (XmlScanner for the patch XML dialect), which derives from this frame. The
// frame owns the input buffer: it pulls bytes through ReadInput in reads of
// at most READ_SIZE bytes, appended behind the unscanned rest, and lets the
// scanner look ahead and consume. The loader overrides ReadInput to read
// from its patch stream; by default the frame reads the input stream given
// to SwitchStreams. Text that no rule of a scanner consumes goes to
// WriteOutput, which by default writes to the output stream given to
// SwitchStreams and otherwise drops it: the frame never writes to the
// process's standard output.
//
// A scanner object serves one input at a time on one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Stream;

// A scanner's fixed texts (punctuation and keywords) with their token codes,
// kept by first byte, longest first, so that the first text that matches at
// a position is the longest match. Built once; read-only afterwards.
class PatchFixedTexts
{
public:
    struct Entry
    {
        const char* text;
        int32_t code;
    };
    PatchFixedTexts(const Entry* entries, size_t count);

private:
    friend class PatchScanner;
    struct Candidate
    {
        const char* text;
        uint32_t length;
        int32_t code;
    };
    std::array<std::vector<Candidate>, 256> byFirstByte;
};

class PatchScanner
{
public:
    // Most bytes one ReadInput call is asked for.
    static constexpr uint32_t READ_SIZE = 32768;

    PatchScanner();
    virtual ~PatchScanner();
    PatchScanner(const PatchScanner&) = delete;
    PatchScanner& operator=(const PatchScanner&) = delete;

    // Forgets the buffered input and starts over on what ReadInput delivers
    // next, on line 1.
    virtual void Restart();
    // The streams of the default ReadInput and WriteOutput (either may be
    // null); the scanner does not own them.
    void SwitchStreams(Stream* input, Stream* output);

    // Fills bytes with up to maxCount bytes of input; answers the count, 0 at
    // the end of the input.
    virtual uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount);
    // The whole input as one block, when the source holds it so: asked once,
    // before the first ReadInput after a Restart. The scanner then scans the
    // block in place and reads nothing more; the block must stay valid until
    // the next Restart, and only the scanner changes it (a scanner may
    // overwrite bytes it has consumed, to end a text in place). Null (the
    // default) reads the input through ReadInput.
    virtual uint8_t* TakeWholeInput(size_t& count);
    // Text that no rule consumes (the echo of the scanner).
    virtual void WriteOutput(const uint8_t* bytes, uint32_t count);
    // A failure of the scanning machinery (input that cannot be buffered, an
    // input source answering more than it was asked for). The default keeps
    // the first message for GetScannerError.
    virtual void ReportScannerError(const char* message);
    // Called after every line feed the scanner counts.
    virtual void OnNewLine();

    // The current line: 1 at the start, raised by each line feed between
    // tokens (a text of more than 2^31 lines stays on the last number).
    int32_t GetLineNumber() const { return lineNumber; }
    void SetLineNumber(int32_t line) { lineNumber = line; }

    // The unscanned rest of a whole input (TakeWholeInput) and its length;
    // null while the input is read in pieces. Bytes the scanner consumed
    // before may have been overwritten; the rest is as the source gave it.
    const uint8_t* WholeInputRest(size_t& count) const
    {
        count = wholeInput != nullptr ? end - begin : 0;
        return wholeInput != nullptr ? wholeInput + begin : nullptr;
    }
    // Passes over count bytes of a whole input's rest (at most what
    // WholeInputRest answers), `lines` of which are line feeds, leaving the
    // scanner where scanning them would have left it: between tokens, the
    // line number raised by the line feeds. OnNewLine is not called.
    void PassOver(size_t count, int32_t lines);

    // The first scanner failure reported; empty when none.
    const std::string& GetScannerError() const { return scannerError; }

protected:
    // The byte `ahead` positions past the scan position, reading more input
    // when needed; -1 when the input ends before it.
    int32_t Peek(uint32_t ahead = 0)
    {
        if (begin + ahead < end)
            return data[begin + ahead];
        return PeekSlow(ahead);
    }
    // Consumes count bytes that Peek has seen.
    void Skip(uint32_t count) { begin += count; }
    // Skips the layout between tokens: blanks, tabs, carriage returns, and
    // line feeds, each of which raises the line number and then calls
    // OnNewLine. Answers the byte that follows (not consumed), -1 at the end
    // of the input. Most tokens follow one another directly: that case is
    // answered here.
    int32_t SkipLayout()
    {
        if (begin < end)
        {
            const uint8_t c = data[begin];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return c;
        }
        return SkipLayoutRun();
    }
    // The longest of the fixed texts at the scan position, whose first byte
    // first has been peeked: its length (0 for none) and code. Consumes
    // nothing.
    uint32_t MatchFixedText(const PatchFixedTexts& texts, int32_t first, int32_t& code);
    // The entity at the scan position (an ampersand peeked) as both patch
    // text formats know it: "&quot;", "&apos;", "&amp;", "&lt;", and "&#"
    // with exactly three decimal digits and ";" (the number's low 8 bits).
    // Its length and byte; 0 when it is none of these. Consumes nothing.
    uint32_t MatchEntity(uint8_t& byte);
    // The unscanned bytes that are buffered now (at least one once Peek(0)
    // answered a byte).
    const uint8_t* Buffered(uint32_t& count) const
    {
        count = static_cast<uint32_t>(end - begin);
        return data + begin;
    }
    // The same bytes when the input is a whole block scanned in place, which
    // the scanner may overwrite once it has consumed them; null otherwise.
    uint8_t* BufferedInPlace() const { return wholeInput != nullptr ? wholeInput + begin : nullptr; }

private:
    int32_t PeekSlow(uint32_t ahead);
    int32_t SkipLayoutRun();
    // Reads one more piece of input behind the buffered rest; false at the
    // end of the input.
    bool Fill();

    std::vector<uint8_t> buffer;
    // The input being scanned: buffer's storage, or the block TakeWholeInput
    // answered.
    const uint8_t* data = nullptr;
    uint8_t* wholeInput = nullptr; // the block TakeWholeInput answered, or null
    size_t begin = 0;              // scan position
    size_t end = 0;                // end of the buffered input
    bool inputEnded = false;
    bool wholeInputAsked = false;
    Stream* input = nullptr;
    Stream* output = nullptr;
    int32_t lineNumber = 1;
    std::string scannerError;
};
