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

#include <cstdint>
#include <string>
#include <vector>

class Stream;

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
    // next.
    virtual void Restart();
    // The streams of the default ReadInput and WriteOutput (either may be
    // null); the scanner does not own them.
    void SwitchStreams(Stream* input, Stream* output);

    // Fills bytes with up to maxCount bytes of input; answers the count, 0 at
    // the end of the input.
    virtual uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount);
    // Text that no rule consumes (the echo of the scanner).
    virtual void WriteOutput(const uint8_t* bytes, uint32_t count);
    // A failure of the scanning machinery (input that cannot be buffered, an
    // input source answering more than it was asked for). The default keeps
    // the first message for GetScannerError.
    virtual void ReportScannerError(const char* message);
    // Called after every line feed the scanner counts.
    virtual void OnNewLine();

    // The first scanner failure reported; empty when none.
    const std::string& GetScannerError() const { return scannerError; }

protected:
    // The byte `ahead` positions past the scan position, reading more input
    // when needed; -1 when the input ends before it.
    int32_t Peek(uint32_t ahead = 0)
    {
        if (begin + ahead < end)
            return buffer[begin + ahead];
        return PeekSlow(ahead);
    }
    // Consumes count bytes that Peek has seen.
    void Skip(uint32_t count) { begin += count; }
    // The unscanned bytes that are buffered now (at least one once Peek(0)
    // answered a byte).
    const uint8_t* Buffered(uint32_t& count) const
    {
        count = static_cast<uint32_t>(end - begin);
        return buffer.data() + begin;
    }

private:
    int32_t PeekSlow(uint32_t ahead);
    // Reads one more piece of input behind the buffered rest; false at the
    // end of the input.
    bool Fill();

    std::vector<uint8_t> buffer;
    size_t begin = 0; // scan position
    size_t end = 0;   // end of the buffered input
    bool inputEnded = false;
    Stream* input = nullptr;
    Stream* output = nullptr;
    std::string scannerError;
};
