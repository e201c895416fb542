#pragma once

// Audio files built byte by byte, so the importer is checked against files
// whose every byte the test knows (not against what the library under test
// wrote). Values are integers at the file's bit depth, or floats.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{

std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
std::string Be16(uint32_t v);
std::string Be32(uint32_t v);
std::string Chunk(const std::string& id, const std::string& body, bool bigEndian = false);

// Interleaved integer frames of a sine: channel c has frequency hz × (c + 1)
// at 0.8 of full scale for the given bit depth.
std::vector<int32_t> SineInts(int32_t frames, int32_t channels, double hz, int32_t rate, int32_t bits);
std::vector<float> SineFloats(int32_t frames, int32_t channels, double hz, int32_t rate);

// Sample bytes: integers of bits (8 unsigned in WAV, signed elsewhere) in the
// byte order, or floats.
std::string PackInts(const std::vector<int32_t>& values, int32_t bits, bool bigEndian, bool unsigned8 = false);
std::string PackFloats(const std::vector<float>& values, bool bigEndian);

// A WAV file: "fmt " (format tag, channels, rate, bits) and "data", with
// extra chunks before "fmt " and between the two.
std::string Wav(uint32_t formatTag, int32_t channels, int32_t rate, int32_t bits, const std::string& data,
                const std::string& before = "", const std::string& between = "");
// A "smpl" chunk with one forward loop [start, end] (end inclusive, as the
// chunk stores it) played count times (0 endless).
std::string SmplChunk(uint32_t start, uint32_t endInclusive, uint32_t count);

// An AIFF file (or AIFC with a compression type other than "NONE").
std::string Aiff(int32_t channels, uint32_t frames, int32_t bits, double rate, const std::string& data,
                 const std::string& compression = "NONE", const std::string& before = "");
// The 80-bit extended float of an AIFF rate.
std::string Extended80(double value);

} // namespace fixtures
