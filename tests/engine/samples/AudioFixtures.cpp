/*
 * Builds whole WAV and AIFF images in memory as strings, from the bottom up. A caller packs sample
 * values into bytes with PackInts or PackFloats and hands them as data to Wav or Aiff, which wrap
 * header and samples in chunks through Chunk and the integer writers. The two containers write
 * their own headers in their own byte order but take the sample bytes as they come, so the caller
 * must pack them to match. Nothing is shared between calls.
 */
#include "AudioFixtures.h"

#include <cmath>
#include <cstring>

namespace fixtures
{

std::string Le16(uint32_t v)
{
    // The braces list the characters one by one, so zero bytes stay in the string instead of
    // ending it.
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}

std::string Le32(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

std::string Be16(uint32_t v)
{
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string Be32(uint32_t v)
{
    return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string Chunk(const std::string& id, const std::string& body, bool bigEndian)
{
    // The size field counts the body without the pad byte: a body of 3 bytes stores 3 and takes 12
    // bytes in all.
    std::string out = id + (bigEndian ? Be32(uint32_t(body.size())) : Le32(uint32_t(body.size()))) + body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

std::vector<int32_t> SineInts(int32_t frames, int32_t channels, double hz, int32_t rate, int32_t bits)
{
    std::vector<int32_t> values;
    // The largest positive value at this depth, 32767 for 16 bits, so the peak there is about
    // 26214.
    double full = std::ldexp(1.0, bits - 1) - 1.0;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            values.push_back(int32_t(std::lround(0.8 * full * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate))));
    return values;
}

std::vector<float> SineFloats(int32_t frames, int32_t channels, double hz, int32_t rate)
{
    std::vector<float> values;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            values.push_back(float(0.8 * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate)));
    return values;
}

std::string PackInts(const std::vector<int32_t>& values, int32_t bits, bool bigEndian, bool unsigned8)
{
    std::string out;
    int32_t bytes = (bits + 7) / 8;
    for (int32_t v : values)
    {
        // Moves the signed range up for unsigned bytes: -128 becomes 0, 0 becomes 128 and 127
        // becomes 255.
        uint32_t u = unsigned8 && bytes == 1 ? uint32_t(v + 128) : uint32_t(v);
        for (int32_t b = 0; b < bytes; ++b)
        {
            int32_t shift = bigEndian ? 8 * (bytes - 1 - b) : 8 * b;
            out += char((u >> shift) & 0xFF);
        }
    }
    return out;
}

std::string PackFloats(const std::vector<float>& values, bool bigEndian)
{
    std::string out;
    for (float f : values)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        out += bigEndian ? Be32(u) : Le32(u);
    }
    return out;
}

std::string Wav(uint32_t formatTag, int32_t channels, int32_t rate, int32_t bits, const std::string& data,
                const std::string& before, const std::string& between)
{
    uint32_t blockAlign = uint32_t(channels * ((bits + 7) / 8));
    std::string fmt = Le16(formatTag) + Le16(uint32_t(channels)) + Le32(uint32_t(rate)) +
                      Le32(uint32_t(rate) * blockAlign) + Le16(blockAlign) + Le16(uint32_t(bits));
    // Formats other than tag 1 carry an extension size, here 0, which makes the body 18 bytes
    // instead of 16.
    if (formatTag != 1)
        fmt += Le16(0);
    std::string body = "WAVE" + before + Chunk("fmt ", fmt) + between + Chunk("data", data);
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

std::string SmplChunk(uint32_t start, uint32_t endInclusive, uint32_t count)
{
    std::string body = Le32(0) + Le32(0) + Le32(22675) + Le32(60) + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(0);
    body += Le32(0) + Le32(0) + Le32(start) + Le32(endInclusive) + Le32(0) + Le32(count);
    return Chunk("smpl", body);
}

std::string Extended80(double value)
{
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent); // value = mantissa × 2^exponent, 0.5 <= m < 1
    // The mantissa is at least a half, so the top bit is set, as this format stores its leading 1
    // explicitly. For 44100 the exponent is 16, giving 0x400E and then AC 44 and six zero bytes.
    // The value must be positive.
    uint64_t bits = uint64_t(std::ldexp(mantissa, 64));
    uint32_t biased = uint32_t(exponent - 1 + 16383);
    std::string out = Be16(biased);
    for (int shift = 56; shift >= 0; shift -= 8)
        out += char((bits >> shift) & 0xFF);
    return out;
}

std::string Aiff(int32_t channels, uint32_t frames, int32_t bits, double rate, const std::string& data,
                 const std::string& compression, const std::string& before)
{
    bool aifc = compression != "NONE";
    std::string common = Be16(uint32_t(channels)) + Be32(frames) + Be16(uint32_t(bits)) + Extended80(rate);
    if (aifc)
    {
        common += compression;
        common += std::string(2, '\0'); // an empty name, padded to an even length
    }
    std::string body = std::string(aifc ? "AIFC" : "AIFF") + before;
    if (aifc)
        body += Chunk("FVER", Be32(0xA2805140), true);
    // The two zero words before the samples are the offset and block size that an SSND chunk
    // begins with.
    body += Chunk("COMM", common, true) + Chunk("SSND", Be32(0) + Be32(0) + data, true);
    return "FORM" + Be32(uint32_t(body.size())) + body;
}

} // namespace fixtures
