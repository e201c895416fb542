/*
 * Builds small audio files in memory, loads each through a memory stream and checks the storage
 * format, rate, length, pitch and peak of the result. The helpers add what the shared fixtures are
 * not used for: files with a .snd header, µ-law bytes and a RIFX file. The case table is run as
 * one parameterized suite. A separate test asks for a rate conversion too large to perform and
 * expects a refusal that leaves no data behind.
 */
#include "engine/samples/Sample.h"

#include "AudioFixtures.h"
#include "platform/audiofile/PF_AudioStream.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace fixtures;

// The less common byte orders and encodings the importer takes: each loads
// into the right storage format and sounds as the sine it holds.

namespace
{

struct EncodingCase
{
    // Also becomes the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string bytes;
    SampleFormat storage;
    int32_t rate;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the struct's raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* out)
{
    *out << c.name;
}

// The header is six 32-bit words, so the data start at byte 24. In a little-endian file the magic
// is byte-swapped like every other word, which turns ".snd" into "dns.".
std::string Snd(bool bigEndian, uint32_t encoding, int32_t rate, int32_t channels, const std::string& data)
{
    auto w = [&](uint32_t v) { return bigEndian ? Be32(v) : Le32(v); };
    return std::string(bigEndian ? ".snd" : "dns.") + w(24) + w(uint32_t(data.size())) + w(encoding) +
           w(uint32_t(rate)) + w(uint32_t(channels)) + data;
}

// µ-law bytes of a sine (the standard companding curve, computed here).
std::string MuLaw(const std::vector<int32_t>& values16)
{
    std::string out;
    for (int32_t v : values16)
    {
        int32_t sign = v < 0 ? 0x80 : 0;
        // The bias 0x84 guarantees that bit 7 or a higher one is set, so the search below always
        // finds a leading bit. The clip keeps the sum at 32767 or less: 32635 + 132.
        int32_t magnitude = std::min(v < 0 ? -v : v, 32635) + 0x84;
        int32_t exponent = 7;
        for (int32_t mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1)
            --exponent;
        // For v = 1000 the magnitude is 1132, whose top bit is bit 10, so the exponent is 3. 1132
        // >> 6 is 17 and its low four bits are 1. The byte is the complement of 0x31, 0xCE.
        int32_t mantissa = (magnitude >> (exponent + 3)) & 0x0F;
        out += char(~(sign | (exponent << 4) | mantissa));
    }
    return out;
}

std::vector<EncodingCase> Cases()
{
    auto s16 = SineInts(2205, 1, 441, 22050, 16);
    auto s24 = SineInts(2205, 2, 441, 22050, 24);
    // RIFX keeps every number big-endian.
    std::string rifxBody = std::string("WAVE") + "fmt " + Be32(16) + Be16(1) + Be16(1) + Be32(22050) + Be32(44100) +
                           Be16(2) + Be16(16) + "data" + Be32(uint32_t(s16.size() * 2)) + PackInts(s16, 16, true);
    // The size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header and 4410 of samples, 4446 in all.
    std::string rifx = "RIFX" + Be32(uint32_t(rifxBody.size())) + rifxBody;
    // Storage follows the decoded values, not the file's bit depth: 8-bit µ-law widens to INT16,
    // and 32-bit integers are kept as floats.
    return {
        {"snd_big_endian_16", Snd(true, 3, 22050, 1, PackInts(s16, 16, true)), SampleFormat::INT16, 22050},
        {"snd_little_endian_24_stereo", Snd(false, 4, 22050, 2, PackInts(s24, 24, false)), SampleFormat::INT24, 22050},
        {"snd_float", Snd(true, 6, 22050, 1, PackFloats(SineFloats(2205, 1, 441, 22050), true)), SampleFormat::FLOAT32,
         22050},
        {"snd_mulaw", Snd(true, 1, 22050, 1, MuLaw(s16)), SampleFormat::INT16, 22050},
        {"wav_mulaw", Wav(7, 1, 22050, 8, MuLaw(s16)), SampleFormat::INT16, 22050},
        {"wav_int32_to_float", Wav(1, 1, 22050, 32, PackInts(SineInts(2205, 1, 441, 22050, 32), 32, false)),
         SampleFormat::FLOAT32, 22050},
        {"rifx_big_endian", rifx, SampleFormat::INT16, 22050},
        {"aifc_sowt_little_endian", Aiff(1, 2205, 16, 22050, PackInts(s16, 16, false), "sowt"), SampleFormat::INT16,
         22050},
    };
}

class SampleEncodings : public testing::TestWithParam<EncodingCase>
{
};

} // namespace

TEST_P(SampleEncodings, LoadAndSoundAsWritten)
{
    const EncodingCase& c = GetParam();
    Sample sample;
    platform::MemoryAudioStream stream(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(sample.LoadFromStream(stream, 0, false, 0), 0) << sample.lastError.CStr();
    EXPECT_EQ(sample.storageFormat, int32_t(c.storage));
    EXPECT_EQ(sample.sampleRate, c.rate);
    EXPECT_EQ(sample.frameCount, 2205);
    std::vector<float> data;
    for (int32_t i = 0; i < sample.frameCount; ++i)
        data.push_back(sample.FrameValue(0, i));
    EXPECT_NEAR(testsupport::EstimateFrequency(data, c.rate), 441.0, 0.5);
    // µ-law steps are 1024 of 32768 wide near this peak, so a decoded value can be off by about
    // 0.016; the tolerance allows for that.
    EXPECT_NEAR(testsupport::Peak(data), 0.8, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleEncodings, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// The parameterized suite runs as Files/SampleEncodings, so this plain test can share the name.
TEST(SampleEncodings, RateConversionBeyondTheConverterIsRefused)
{
    std::string file = Wav(1, 1, 100, 16, PackInts(SineInts(100, 1, 10, 100, 16), 16, false));
    Sample sample;
    sample.targetRate = 96000; // 960 times the file's rate
    platform::MemoryAudioStream stream(file.data(), file.size());
    EXPECT_EQ(sample.LoadFromStream(stream, 0, false, 0), ToCode(SampleError::UNSUPPORTED_FEATURE));
    EXPECT_FALSE(sample.IsDataLoaded());
}
