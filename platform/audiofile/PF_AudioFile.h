#pragma once

// Reading and writing audio files through libsndfile, over our own byte
// streams (libsndfile's virtual I/O), so a plain file, a member of a
// container file and a memory buffer read alike.
//
// The reader opens only what the probe (PF_AudioProbe.h) has accepted and
// only the encodings listed in AudioEncoding; the decoder's own view of the
// file must agree with the probe's (container, channels, rate, and a frame
// count that the sound data can hold), so no size reaches the caller that
// the file's bytes do not back.
//
// Samples are interleaved. ReadShort gives 16-bit values (8-bit data shifted
// up, u-law and A-law expanded), ReadInt 32-bit values with the sample's
// bits at the top (24-bit data shifted up by 8), ReadFloat floats (float
// data unchanged, integers scaled to -1..1).
//
// One thread per object; never on the audio thread.

#include "platform/audiofile/PF_AudioProbe.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform
{

enum class AudioEncoding : int32_t
{
    UNSUPPORTED = 0,
    PCM_S8 = 1,
    PCM_U8 = 2,
    PCM_16 = 3,
    PCM_24 = 4,
    PCM_32 = 5,
    FLOAT32 = 6,
    FLOAT64 = 7,
    ULAW = 8,
    ALAW = 9,
};

// Bytes one sample of the encoding takes in the file; 0 for UNSUPPORTED.
int32_t EncodingBytes(AudioEncoding encoding) noexcept;

// A loop of the file's instrument data; end is exclusive.
struct AudioLoop
{
    int64_t start = 0;
    int64_t end = 0;
    int32_t count = 0; // 0 endless
    bool alternating = false;
};

inline constexpr int32_t AUDIO_MAX_LOOPS = 16;

struct AudioFileInfo
{
    AudioContainer container = AudioContainer::UNKNOWN;
    AudioEncoding encoding = AudioEncoding::UNSUPPORTED;
    int64_t frames = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t rootKey = -1; // MIDI key of the instrument data; -1 none
    int32_t loopCount = 0;
    AudioLoop loops[AUDIO_MAX_LOOPS];
};

class AudioFileReader
{
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Probes and opens the file. OK fills info and leaves the reader at
    // frame 0; anything else leaves it closed with a one-line explanation
    // in detail. The stream must outlive the open reader.
    AudioStatus Open(AudioByteStream& stream, AudioFileInfo& info, std::string& detail);
    bool IsOpen() const noexcept;
    void Close() noexcept;

    // Read up to frames frames from the current frame on; answer the frames
    // read (short at the end of the data or on a read failure).
    int64_t ReadShort(int16_t* interleaved, int64_t frames) noexcept;
    int64_t ReadInt(int32_t* interleaved, int64_t frames) noexcept;
    int64_t ReadFloat(float* interleaved, int64_t frames) noexcept;
    bool SeekFrame(int64_t frame) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Writes a WAV file: 16-bit or 24-bit PCM, or 32-bit float, with the loops
// (a sampler chunk) when there are any.
class AudioFileWriter
{
public:
    AudioFileWriter();
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // encoding: PCM_16, PCM_24 or FLOAT32. Loops outside the data are left
    // out. The stream must outlive the open writer.
    AudioStatus OpenWav(AudioByteStream& stream, AudioEncoding encoding, int32_t channels, int32_t sampleRate,
                        const AudioLoop* loops, int32_t loopCount, std::string& detail);
    // Frames written; ReadInt's layout for WriteInt.
    int64_t WriteShort(const int16_t* interleaved, int64_t frames) noexcept;
    int64_t WriteInt(const int32_t* interleaved, int64_t frames) noexcept;
    int64_t WriteFloat(const float* interleaved, int64_t frames) noexcept;
    // Completes the header; false when the stream refused a write anywhere.
    bool Close() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform
