#pragma once

// Minimal WAV files as bytes, for tests that write a sample to disk: a "fmt "
// chunk and a "data" chunk of interleaved frames, little-endian.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport
{

inline std::string Le16(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A WAV file of format tag formatTag (1 integer PCM, 3 float) holding data.
inline std::string WavFile(uint16_t formatTag, int32_t channels, int32_t rate, int32_t bits,
                           const std::string& data)
{
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    const std::string fmt =
        Le16(formatTag) + Le16(static_cast<uint32_t>(channels)) + Le32(static_cast<uint32_t>(rate)) +
        Le32(static_cast<uint32_t>(rate) * blockAlign) + Le16(blockAlign) + Le16(static_cast<uint32_t>(bits));
    std::string body = "WAVE";
    body += "fmt " + Le32(static_cast<uint32_t>(fmt.size())) + fmt;
    body += "data" + Le32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// 16-bit integer frames, interleaved.
inline std::string WavInt16(int32_t channels, int32_t rate, const std::vector<int16_t>& interleaved)
{
    std::string data;
    data.reserve(interleaved.size() * 2);
    for (int16_t v : interleaved)
        data += Le16(static_cast<uint16_t>(v));
    return WavFile(1, channels, rate, 16, data);
}

// Packed 24-bit integer frames (values -8388608..8388607), interleaved.
inline std::string WavInt24(int32_t channels, int32_t rate, const std::vector<int32_t>& interleaved)
{
    std::string data;
    data.reserve(interleaved.size() * 3);
    for (int32_t v : interleaved)
    {
        const auto u = static_cast<uint32_t>(v);
        data += std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                            static_cast<char>((u >> 16) & 0xFF)};
    }
    return WavFile(1, channels, rate, 24, data);
}

// 32-bit float frames, interleaved.
inline std::string WavFloat32(int32_t channels, int32_t rate, const std::vector<float>& interleaved)
{
    std::string data;
    data.reserve(interleaved.size() * 4);
    for (float v : interleaved)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        data += Le32(bits);
    }
    return WavFile(3, channels, rate, 32, data);
}

} // namespace testsupport
