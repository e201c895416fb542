#pragma once

// The byte streams the audio-file layer reads and writes through.
//
// The readers never open files themselves: the engine hands them an
// AudioByteStream over whatever holds the file's bytes (a plain file, a
// member inside a container file, a memory buffer), so every source reads
// alike. Positions are relative to the start of the audio file's bytes.
//
// A stream belongs to one thread at a time; nothing here locks. Never on the
// audio thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform
{

class AudioByteStream
{
public:
    static constexpr int FROM_START = 0;
    static constexpr int FROM_CURRENT = 1;
    static constexpr int FROM_END = 2;

    virtual ~AudioByteStream() = default;
    // Bytes of the audio file; 0 when unknown.
    virtual int64_t Length() = 0;
    // Moves the position; answers the new position, or -1 (the position is
    // then unchanged) for a target outside 0..Length().
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // Bytes read (short at the end), 0 on failure.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Bytes written; 0 for a stream that cannot be written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Tell() = 0;
};

// A stream over bytes in memory: a borrowed read-only range, or a growing
// buffer of its own that writes extend.
class MemoryAudioStream : public AudioByteStream
{
public:
    // Reads the borrowed bytes, which must outlive the stream.
    MemoryAudioStream(const void* bytes, size_t size) noexcept;
    // An empty buffer of its own, for writing (and reading back).
    MemoryAudioStream() noexcept = default;

    int64_t Length() override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Tell() override { return position; }

    // The bytes written so far (own buffer only).
    const std::vector<uint8_t>& Bytes() const noexcept { return owned; }

private:
    const uint8_t* borrowed = nullptr;
    size_t borrowedSize = 0;
    std::vector<uint8_t> owned;
    int64_t position = 0;
};

} // namespace platform
