// The SoundFont reader, the mapping of presets onto the sampler's model and
// the patch files and WAV files written for them, on a hand-made two-preset
// bank written to real files.

#include "extensions/converter/Conversion.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
using namespace sfconv;
namespace fs = std::filesystem;

SoundFont Parse(const std::vector<uint8_t>& bytes)
{
    SoundFont font;
    std::string error;
    EXPECT_TRUE(ReadSoundFont(bytes.data(), bytes.size(), font, error)) << error;
    return font;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SoundFontReader, ReadsPresetsInstrumentsAndSamplesOfTheBank)
{
    const SoundFont font = Parse(sf2test::TwoPresetBank().Bytes());
    EXPECT_EQ(font.name, "Test Bank");
    ASSERT_EQ(font.presets.size(), 2u);
    EXPECT_EQ(font.presets[0].name, "Sine Lead");
    EXPECT_EQ(font.presets[1].bank, 128);
    ASSERT_EQ(font.instruments.size(), 2u);
    EXPECT_EQ(font.instruments[0].zones.size(), 3u); // global zone and two sample zones
    ASSERT_EQ(font.samples.size(), 2u);
    EXPECT_EQ(font.samples[0].end - font.samples[0].start, 4410u);
    EXPECT_EQ(font.samples[0].originalPitch, 69);
    EXPECT_EQ(font.samples[1].start, 4410u + 46u);
    // The sample words are the ones written.
    EXPECT_EQ(font.data[font.samples[0].start + 25], sf2test::Sine(440.0, 4410)[25]);
}

TEST(SoundFontReader, RefusesDamagedFilesWithAReason)
{
    const std::vector<uint8_t> good = sf2test::TwoPresetBank().Bytes();
    // A 16-bit value written at an offset from the start of a chunk's body
    // (negative offsets reach into its header).
    auto patched = [&good](const char* tag, ptrdiff_t offsetInBody, uint16_t value) {
        std::vector<uint8_t> bytes = good;
        const ptrdiff_t at = std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin() + 8 + offsetInBody;
        bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
        bytes[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
        return bytes;
    };
    auto cut = [&good](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    std::vector<uint8_t> wave = good;
    std::memcpy(wave.data() + 8, "WAVE", 4);
    std::vector<uint8_t> noHydra = good;
    const std::string pdtaTag = "pdta";
    const auto pdta = std::search(noHydra.begin(), noHydra.end(), pdtaTag.begin(), pdtaTag.end());
    std::memcpy(&*pdta, "xdta", 4);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"empty", {}},
        {"a WAV file", wave},
        {"cut in the sample data", cut(good.size() / 3)},
        {"cut in the preset data", cut(good.size() - 40)},
        {"no preset data", noHydra},
        {"a preset's first zone beyond the bag table", patched("phdr", 24, 0x7fff)},
        {"a bag's first generator beyond the table", patched("pbag", 0, 0x7fff)},
        {"a preset table of a wrong size", patched("phdr", -4, 38 * 3 + 1)},
    };
    for (const Case& c : cases)
    {
        SoundFont font;
        std::string error;
        EXPECT_FALSE(ReadSoundFont(c.bytes.data(), c.bytes.size(), font, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(SoundFontReader, EveryCutOfTheFileEndsInAnAnswer)
{
    // Each prefix of the file parses or fails; none reads beyond its bytes
    // (the sanitizer trees watch that).
    const std::vector<uint8_t> good = sf2test::TwoPresetBank().Bytes();
    for (size_t size = 0; size <= good.size(); size += 3)
    {
        const std::vector<uint8_t> part(good.begin(), good.begin() + size);
        SoundFont font;
        std::string error;
        if (ReadSoundFont(part.data(), part.size(), font, error))
            for (const SampleHeader& s : font.samples)
                EXPECT_LE(s.end, font.data.size());
    }
}

TEST(SoundFontMapping, ZonesKeepRangesRootTuningLevelsOffsetsAndLoops)
{
    const SoundFont font = Parse(sf2test::TwoPresetBank().Bytes());
    const MappedProgram lead = MapPreset(font, 0);
    EXPECT_EQ(lead.name, "Sine Lead");
    ASSERT_EQ(lead.zones.size(), 2u);
    const MappedZone& low = lead.zones[0];
    const MappedZone& high = lead.zones[1];
    struct Expect
    {
        const MappedZone& zone;
        int lowKey, highKey, lowVelocity, highVelocity, rootKey;
        double volumeDb, pan, cents;
        MappedLoop loop;
        int sampleStart, loopStart, loopLength;
    } const table[] = {
        // Preset attenuation adds to the instrument's; the preset's key
        // range cuts the instrument's.
        {low, 0, 59, 1, 127, 69, -4.0, 0.0, 0.0, MappedLoop::UNTIL_END, 0, 400, 3600},
        {high, 60, 100, 1, 100, 72, -10.0, -0.5, 80.0, MappedLoop::UNTIL_RELEASE, 100, 400, 3600},
    };
    for (const Expect& e : table)
    {
        SCOPED_TRACE(e.lowKey);
        EXPECT_EQ(e.zone.lowKey, e.lowKey);
        EXPECT_EQ(e.zone.highKey, e.highKey);
        EXPECT_EQ(e.zone.lowVelocity, e.lowVelocity);
        EXPECT_EQ(e.zone.highVelocity, e.highVelocity);
        EXPECT_EQ(e.zone.rootKey, e.rootKey);
        EXPECT_NEAR(20.0 * std::log10(e.zone.volume), e.volumeDb, 1e-4);
        EXPECT_NEAR(e.zone.pan, e.pan, 1e-6);
        EXPECT_NEAR(1200.0 * std::log2(e.zone.tune), e.cents, 1e-3);
        EXPECT_EQ(e.zone.loop, e.loop);
        EXPECT_EQ(e.zone.sampleStart, e.sampleStart);
        EXPECT_EQ(e.zone.loopStart, e.loopStart);
        EXPECT_EQ(e.zone.loopLength, e.loopLength);
    }

    // Both zones share the instrument's global settings, so one group.
    ASSERT_EQ(lead.groups.size(), 1u);
    EXPECT_EQ(low.group, high.group);
    const MappedGroup& g = lead.groups[0];
    EXPECT_NEAR(g.volumeEnvelope.attack, 1000.0f, 0.01f);
    EXPECT_NEAR(g.volumeEnvelope.hold, 500.0f, 0.01f);
    // Decay and release are the times of a 100 dB fall in the SoundFont:
    // the decay to 6 dB below the peak takes 6 % of it; the release is
    // fitted to the sampler's exponential (VolumeEnvelopeMappingTest).
    EXPECT_NEAR(g.volumeEnvelope.decay, 120.0f, 0.01f);
    EXPECT_NEAR(20.0 * std::log10(g.volumeEnvelope.sustain), -6.0, 1e-4);
    EXPECT_NEAR(g.volumeEnvelope.release, 0.475f * 250.0f, 0.01f);
    EXPECT_TRUE(g.filter);
    EXPECT_NEAR(g.cutoffHz, 8.176 * std::exp2(8000.0 / 1200.0), 0.01);
    EXPECT_GT(g.resonance, 0.0f);
}

TEST(SoundFontMapping, DrumZonesKeepExclusiveClassesAndTheirOwnGroups)
{
    const SoundFont font = Parse(sf2test::TwoPresetBank().Bytes());
    const MappedProgram kit = MapPreset(font, 1);
    ASSERT_EQ(kit.zones.size(), 3u);
    EXPECT_EQ(kit.zones[0].rootKey, 36);
    EXPECT_EQ(kit.zones[0].loop, MappedLoop::NONE);
    // 42 and 46 share the class but not the vibrato: two groups of class 1.
    const MappedGroup& closed = kit.groups[static_cast<size_t>(kit.zones[1].group)];
    const MappedGroup& open = kit.groups[static_cast<size_t>(kit.zones[2].group)];
    EXPECT_NE(kit.zones[1].group, kit.zones[2].group);
    EXPECT_EQ(closed.exclusiveClass, 1);
    EXPECT_EQ(open.exclusiveClass, 1);
    EXPECT_NEAR(open.vibLfoToPitch, 50.0f / 1200.0f, 1e-6f);
    EXPECT_FALSE(open.filter);
}

TEST(SoundFontPatchWriter, WritesThePatchAndOneWavPerSampleUsed)
{
    testsupport::TempDir dir;
    const SoundFont font = Parse(sf2test::TwoPresetBank().Bytes());
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(ConvertBank(font, 0, dir.Path().string(), "Test Bank", written, error)) << error;
    // One bank preset using one sample: the WAV, then the patch.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(fs::path(written.back()).filename(), "Test Bank.zqb");
    const std::string wav = ReadAll(written.front());
    ASSERT_EQ(wav.size(), 44u + 2u * 4410u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    int16_t frame = 0;
    std::memcpy(&frame, wav.data() + 44 + 2 * 25, 2);
    EXPECT_EQ(frame, sf2test::Sine(440.0, 4410)[25]);

    // The patch: a preamble, then the XML text as a zlib stream that refers
    // to the WAV relative to the patch.
    const std::string patch = ReadAll(written.back());
    ASSERT_GT(patch.size(), 170u);
    std::vector<char> text(1 << 20);
    uLongf size = text.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                         reinterpret_cast<const Bytef*>(patch.data() + 170), patch.size() - 170),
              Z_OK);
    const std::string xml(text.data(), size);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<Z2_Container", 0), 0u);
    EXPECT_NE(xml.find("Test Bank Samples"), std::string::npos);
    EXPECT_NE(xml.find(fs::path(written.front()).filename().string()), std::string::npos);

    // Without presets in the bank asked for there is nothing to write.
    EXPECT_FALSE(ConvertBank(font, 5, dir.Path().string(), "None", written, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
