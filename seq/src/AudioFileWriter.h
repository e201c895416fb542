#pragma once

// The abstract audio-file writer: a format record, an attached output stream
// and an operation that writes the next block of audio. The render command
// fills one (the WAV writer, WaveFileWriter) block by block from its render
// thread. A writer is used by one thread at a time.

#include <cstdint>

class GP_Stream;

// The audio format, ten 32-bit words copied whole. Writers read the sample
// rate, the channel count and the bits per sample; the other words are kept
// as given.
struct AudioFormatRecord
{
    uint32_t valid = 0; // a flag byte in a word
    uint32_t sampleRate = 44100;
    uint32_t word2 = 0;
    uint32_t channels = 2;
    uint32_t bitsPerSample = 16;
    uint32_t word5 = 705600;
    uint32_t flag6 = 0;
    uint32_t blockFrames = 1024;
    uint32_t word8 = 0;
    uint32_t flag9 = 0;
};
static_assert(sizeof(AudioFormatRecord) == 40, "the format record is ten 32-bit words");

// One block of audio for a writer: a pointer per channel to frameCount
// floats. A channel pointer may be null; such a channel, and every channel
// the block lacks, is written as silence.
struct AudioBlock
{
    const float* const* channels = nullptr;
    uint32_t frameCount = 0;
    uint32_t channelCount = 0;
};

class AudioFileWriter
{
public:
    AudioFileWriter() = default;
    // Deletes the stream when the writer owns it.
    virtual ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Sets the frame index at which the next block is written; 1.
    virtual int32_t SetPosition(uint32_t frameIndex) = 0;
    // Copies the record; before the stream is attached.
    virtual void SetFormat(const AudioFormatRecord& record) { format = record; }
    // Stores the stream and the two flags; a writer with the owns flag
    // deletes the stream when it lets it go. True.
    virtual bool AttachStream(GP_Stream* stream, bool flag, bool ownsStream);
    // Lets the stream go (deleting it when owned) and clears the flags.
    virtual void DetachStream();
    // Writes the next block; the frames written (0 on failure).
    virtual uint32_t WriteBlock(const AudioBlock& block) = 0;

    const AudioFormatRecord& GetFormat() const { return format; }
    GP_Stream* GetStream() const { return stream; }
    bool GetFlag() const { return flag; }
    bool OwnsStream() const { return ownsStream; }

protected:
    AudioFormatRecord format;

private:
    GP_Stream* stream = nullptr;
    bool flag = false;
    bool ownsStream = false;
};
