#pragma once

// The WAV file writer: turns blocks of 32-bit float audio into an
// uncompressed RIFF/WAVE file.
//
// Use: construct; SetFormat (sample rate, channels, bits; 44100 Hz, 2
// channels and 16 bits when not set); Open on a writable, seekable stream
// positioned where the file starts (or OpenFile, which creates or truncates
// a file); WriteBlock once per block; Close, which puts the final sizes into
// the header. Close after a stopped render still leaves a consistent file
// that covers the frames written.
//
// File layout from the header start: "RIFF", 36 + data size, "WAVE", "fmt ",
// 16, format tag (1 integer PCM, 3 for 32-bit float samples), channels,
// sample rate, byte rate (rate × block align), block align (channels × bytes
// per sample), bits per sample, "data", data size, then the interleaved
// frames, channel 0 first. Samples are clamped to [−1, 1] (NaN counts as
// −1) and rounded to nearest, ties to even:
//   8 bits        unsigned, round((c + 1) × 127): −1 → 0, 0 → 127, 1 → 254
//   16 bits       round(c × 32767)
//   20, 24 bits   round(c × 2^31) held to 32 bits, shifted right by 8, three
//                 bytes (a 20-bit sample sits in a 3-byte container)
//   32 bits       the clamped value as a 32-bit IEEE float
// Other depths are refused by Open.
//
// Failures are reported, never hidden: Open answers false for a null or
// unusable stream, a depth without converter or a format whose fields do not
// fit; WriteBlock answers 0 frames when the stream refuses a seek or a write
// or when the data would pass the RIFF size limit (4 GiB, and the 2 GiB
// reach of 32-bit stream positions); Close answers false when the header
// could not be written or any block failed. Error() says what went wrong.
//
// Threads: one thread at a time; the render command opens and closes on its
// control thread and writes from its render thread. The conversion buffer
// grows when a block needs more room and is reused, so WriteBlock allocates
// only when a block is larger than every one before.

#include "seq/src/AudioFileWriter.h"
#include "seq/src/RiffChunk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GP_DataStream;
class GP_Path;

class WaveFileWriter : public AudioFileWriter
{
public:
    // Bytes per sample of a bit depth (3 for 20 bits); false for a depth
    // without converter.
    static bool BytesPerSample(uint32_t bits, uint32_t& bytes);

    WaveFileWriter();
    // Closes an open file first.
    ~WaveFileWriter() override;

    // Attaches the stream and writes the provisional header. The flag is
    // stored with the stream; with ownsStream the writer deletes the stream
    // when it lets it go (also when Open fails). A second Open on an open
    // writer is refused and leaves the file being written as it was (Error
    // names the refusal, Failed and Close answer for that file alone).
    bool Open(GP_Stream* stream, bool flag, bool ownsStream);
    bool AttachStream(GP_Stream* stream, bool flag, bool ownsStream) override
    {
        return Open(stream, flag, ownsStream);
    }
    // Creates the file, or truncates an existing one so that no bytes of an
    // older, longer file remain, and opens the writer on it (owned). On an
    // open writer it is refused as Open is, before the file is touched.
    bool OpenFile(const GP_Path& path);

    // Writes the block at the block position and advances the position by
    // the frames written.
    uint32_t WriteBlock(const AudioBlock& block) override;
    // The frame index the next WriteBlock writes at; 1.
    int32_t SetPosition(uint32_t frameIndex) override;
    // Writes the block so that its first frame lands at the frame index of
    // the data (an earlier index overwrites in place). The block's frame
    // count, or 0 when nothing was written.
    uint32_t Write(const AudioBlock& block, uint32_t frameIndex);

    // Rewrites the header with the final sizes and lets the stream go. True
    // when the header was written and no block failed since Open.
    bool Close();
    void DetachStream() override { Close(); }

    bool IsOpen() const { return data != nullptr; }
    bool Failed() const { return failed; }
    const std::string& Error() const { return error; }
    // Bytes of sample data written so far (the data chunk's size).
    uint32_t DataBytes() const;
    uint32_t BlockPosition() const { return blockPosition; }

private:
    using Converter = void (*)(uint8_t* out, const AudioBlock& block, uint32_t channels);

    bool Fail(const std::string& why);
    // Answers false to an open while a file is open, leaving that file alone.
    bool RefuseWhileOpen();

    Converter converter = nullptr;
    RiffFormChunk form;
    RiffDataChunk* dataChunk = nullptr;     // owned by the form chunk
    RiffFormatChunk* formatChunk = nullptr; // owned by the form chunk
    std::unique_ptr<GP_DataStream> data;
    uint32_t blockPosition = 0;
    std::vector<uint8_t> buffer;
    int64_t headerStart = -1;
    uint32_t bytesPerFrame = 0;
    bool failed = false;
    std::string error;
};
