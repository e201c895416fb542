#pragma once

// Writes 32-bit float WAV files block by block.
//
// The file is a RIFF/WAVE file with a 'fmt ' chunk (IEEE float, or the
// extensible format with the float sub-format for more than two channels), a
// 'fact' chunk with the frame count and the interleaved samples in a 'data'
// chunk, all little-endian. The sizes in the header are written as zero on
// Open and filled in by Close, so an interrupted render leaves a file that
// says it is incomplete rather than one that lies about its length.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace host
{

class WavWriter
{
public:
    // RIFF sizes are 32-bit: the data of one file stays below this.
    static constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 72;

    WavWriter() = default;
    ~WavWriter(); // closes (and completes) an open file
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates or replaces the file. Channels 1 to 65535, rate 1 Hz or more.
    bool Open(const std::filesystem::path& path, int32_t channels, uint32_t sampleRate, std::string& error);

    // Appends `frames` frames; `channels` holds one pointer per channel.
    bool Write(std::span<const float* const> channels, int32_t frames, std::string& error);

    // Completes the header and closes the file.
    bool Close(std::string& error);

    bool IsOpen() const noexcept { return file.is_open(); }
    uint64_t FramesWritten() const noexcept { return frames; }

private:
    std::ofstream file;
    std::filesystem::path filePath;
    int32_t channelCount = 0;
    uint64_t frames = 0;
    uint32_t fmtBytes = 0;
    std::vector<unsigned char> scratch;
};

} // namespace host
