#pragma once

// Where a streamed sample's frames lie in its file, and how they decode.
//
// A sample that streams from disk holds only its head in memory; the rest
// is read from the file as the voices need it (StreamFrameReader.h). The
// file's frames are interleaved in the file's own encoding; a stream source
// names the file (a StreamFileTable record), the byte of frame 0 and the
// layout, and DecodeStreamFrames turns file bytes into the sample's storage
// format exactly as the importer stores them, so that a streamed voice
// plays the very values a voice of the whole sample in memory plays.
//
// Only encodings whose frames the storage format holds one to one stream:
// 8- and 16-bit integers (16-bit storage), 24-bit integers (packed 24-bit
// storage), 32-bit integers and 32- and 64-bit floats (float storage). A
// sample imported with a rate conversion does not stream: its frames in
// memory are not the file's.

#include "engine/samples/SampleFormat.h"

#include <cstddef>
#include <cstdint>

struct StreamSource
{
    int32_t file = -1;      // StreamFileTable record; -1: the sample has no stream source
    int64_t dataOffset = 0; // byte of frame 0 in the file
    int32_t frameBytes = 0; // bytes of one interleaved frame in the file
    int32_t sampleBytes = 0;
    int32_t channels = 0;
    int32_t encoding = 0; // platform::AudioEncoding
    uint8_t bigEndian = 0;
    int64_t frames = 0; // frames the file holds

    bool IsOpen() const noexcept { return file >= 0; }
};

// Whether frames of the file encoding decode exactly into the storage format.
bool IsStreamableEncoding(int32_t encoding, SampleFormat storage) noexcept;

// Decodes `count` interleaved file frames starting at `bytes` (count ×
// frameBytes bytes) for channel `channel` into consecutive storage elements
// at out.
void DecodeStreamFrames(const StreamSource& source, SampleFormat storage, const uint8_t* bytes, int32_t count,
                        int32_t channel, std::byte* out) noexcept;
