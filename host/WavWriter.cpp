/*
 * Streams interleaved 32-bit float audio into a WAV file whose header can only be finished at the
 * end. Open writes the header with zero sizes and sets the channel count, format size and frame
 * counter. Write adds blocks at the stream's current position and advances the counter, and Close
 * derives the final sizes from those same fields and writes them over the zeros. Each number is
 * built byte by byte, so the file does not depend on the machine's byte order.
 */
#include "host/WavWriter.h"

#include <bit>

namespace host
{

namespace
{

constexpr uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// The float sub-format of the extensible format: 00000003-0000-0010-8000-00AA00389B71.
constexpr unsigned char SUBFORMAT_IEEE_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void Put16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// Emits the lowest byte first: 44100 (0x0000AC44) becomes 44 AC 00 00.
void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

// Copies exactly four characters without the terminating NUL, so `tag` must hold at least four.
void PutTag(std::vector<unsigned char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

// A destructor cannot report failure, so a caller that needs to know whether the file was
// completed must call Close itself first.
WavWriter::~WavWriter()
{
    std::string ignored;
    Close(ignored);
}

bool WavWriter::Open(const std::filesystem::path& path, int32_t channels, uint32_t sampleRate, std::string& error)
{
    // Must precede the assignments below, because Close computes the old file's sizes from the
    // current fields. It runs even when the new arguments are then refused.
    std::string ignored;
    Close(ignored);
    if (channels < 1 || channels > 65535 || sampleRate == 0)
    {
        error = path.string() + ": a WAV file needs 1 to 65535 channels and a sample rate above 0";
        return false;
    }
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file)
    {
        error = "cannot create " + path.string();
        return false;
    }
    filePath = path;
    channelCount = channels;
    frames = 0;

    const bool extensible = channels > 2;
    // 18 is the 16-byte basic format plus the 2-byte extension size; 40 adds the 22-byte
    // extension.
    fmtBytes = extensible ? 40 : 18;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * 4;
    std::vector<unsigned char> header;
    PutTag(header, "RIFF");
    Put32(header, 0); // completed by Close
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    Put32(header, fmtBytes);
    Put16(header, extensible ? FORMAT_EXTENSIBLE : FORMAT_IEEE_FLOAT);
    Put16(header, static_cast<uint16_t>(channels));
    Put32(header, sampleRate);
    Put32(header, sampleRate * blockAlign);
    Put16(header, static_cast<uint16_t>(blockAlign));
    Put16(header, 32);
    if (extensible)
    {
        Put16(header, 22); // extension size
        Put16(header, 32); // valid bits per sample
        Put32(header, 0); // channel mask: no speaker positions claimed
        header.insert(header.end(), SUBFORMAT_IEEE_FLOAT, SUBFORMAT_IEEE_FLOAT + 16);
    }
    else
    {
        Put16(header, 0); // extension size
    }
    PutTag(header, "fact");
    Put32(header, 4);
    Put32(header, 0); // frames, completed by Close
    PutTag(header, "data");
    Put32(header, 0); // completed by Close
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        file.close();
        return false;
    }
    return true;
}

bool WavWriter::Write(std::span<const float* const> channels, int32_t count, std::string& error)
{
    if (!file.is_open())
    {
        error = "no WAV file is open";
        return false;
    }
    // An empty block succeeds before the channel count is compared.
    if (count <= 0)
        return true;
    if (channels.size() != static_cast<size_t>(channelCount))
    {
        error = filePath.string() + ": a block of " + std::to_string(channels.size()) + " channels for a file of " +
                std::to_string(channelCount);
        return false;
    }
    const uint64_t frameBytes = static_cast<uint64_t>(channelCount) * 4;
    // Checked in 64 bits before anything is written, so a refused block leaves the file as it was.
    // In stereo a frame takes 8 bytes, which allows 536870902 frames.
    if ((frames + static_cast<uint64_t>(count)) * frameBytes > MAX_DATA_BYTES)
    {
        error = filePath.string() + ": the audio exceeds the 4 GiB size limit of a WAV file";
        return false;
    }
    scratch.resize(static_cast<size_t>(count) * frameBytes);
    unsigned char* out = scratch.data();
    for (int32_t i = 0; i < count; ++i)
    {
        for (int32_t c = 0; c < channelCount; ++c)
        {
            // Keeps the float's exact bit pattern: 1.0f is 0x3F800000, stored as 00 00 80 3F.
            uint32_t bits = std::bit_cast<uint32_t>(channels[static_cast<size_t>(c)][i]);
            for (int shift = 0; shift < 32; shift += 8)
                *out++ = static_cast<unsigned char>((bits >> shift) & 0xFF);
        }
    }
    file.write(reinterpret_cast<const char*>(scratch.data()), static_cast<std::streamsize>(scratch.size()));
    if (!file)
    {
        error = "cannot write " + filePath.string();
        return false;
    }
    // Counted only after a successful write, since Close turns this number into the header sizes.
    frames += static_cast<uint64_t>(count);
    return true;
}

bool WavWriter::Close(std::string& error)
{
    if (!file.is_open())
        return true;
    const uint32_t dataBytes = static_cast<uint32_t>(frames * static_cast<uint64_t>(channelCount) * 4);
    // RIFF size: "WAVE", the fmt and fact chunks with their heads, and the data chunk with its head.
    const uint32_t riffBytes = 4 + (8 + fmtBytes) + (8 + 4) + (8 + dataBytes);
    // Moves the write position back into the header, so no samples may be appended afterwards.
    auto patch = [this](std::streamoff offset, uint32_t value) {
        std::vector<unsigned char> bytes;
        Put32(bytes, value);
        file.seekp(offset);
        file.write(reinterpret_cast<const char*>(bytes.data()), 4);
    };
    // For stereo this is 38, putting the frame count at 46 and the data size at 54. It must follow
    // the chunk order in Open.
    const std::streamoff factOffset = 12 + 8 + fmtBytes;
    patch(4, riffBytes);
    patch(factOffset + 8, static_cast<uint32_t>(frames));
    patch(factOffset + 12 + 4, dataBytes);
    // Closing flushes buffered bytes and can itself fail, so the state is tested both before and
    // after.
    bool ok = static_cast<bool>(file);
    file.close();
    if (!ok || file.fail())
    {
        error = "cannot complete " + filePath.string();
        return false;
    }
    return true;
}

} // namespace host
