/*
 * Checks the side file that stores a sample's spectral and transient marks together with a stamp
 * of the sound file they belong to. BuildSideFile turns marks and stamp into bytes, and
 * ParseSideFile puts the marks into a sample only if the stamp fits and the content holds up. The
 * tests cover the round trip, stale stamps, damaged bytes and mark lists with impossible
 * positions. The fixture supplies a stereo sample of 3000 frames, two mark lists and the matching
 * stamp.
 */
#include "engine/samples/SideFile.h"

#include "AudioFixtures.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fixtures;

namespace
{

// A mark list as the analysis leaves it: end, count, {start, value}, spare.
void SetMarks(AlignedMemoryBlock& block, int32_t end, const std::vector<std::pair<int32_t, float>>& marks)
{
    block.Free();
    // 8 bytes for end and count, 8 for each mark and 8 spare: three marks take 40 bytes.
    ASSERT_EQ(block.Allocate(int32_t(marks.size() * 8 + 16), true), MemoryBlock::DONE);
    auto* words = reinterpret_cast<int32_t*>(block.GetData());
    words[0] = end;
    words[1] = int32_t(marks.size());
    for (size_t i = 0; i < marks.size(); ++i)
    {
        // Mark i occupies words 2 + 2i and 3 + 2i, so mark 1 lies in words 4 and 5. The value is
        // copied bit by bit, because the words are integers and an assignment would convert 0.5 to
        // 0.
        words[2 + 2 * i] = marks[i].first;
        std::memcpy(&words[3 + 2 * i], &marks[i].second, 4);
    }
}

std::vector<uint8_t> Bytes(const AlignedMemoryBlock& block)
{
    // A block that was not allocated gives an empty vector, so two samples without marks compare
    // equal.
    return block.IsAllocated() ? std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetSize())
                               : std::vector<uint8_t>();
}

class SideFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        file = Wav(1, 2, 48000, 16, PackInts(SineInts(3000, 2, 440, 48000, 16), 16, false));
        platform::MemoryAudioStream in(file.data(), file.size());
        ASSERT_EQ(sample.LoadFromStream(in, 0, false, 0), 0);
        // The last mark starts exactly at the end, 3000, which is still a valid position.
        SetMarks(sample.spectralMarks, 3000, {{0, 0.5f}, {1200, 0.25f}, {3000, 0.0f}});
        SetMarks(sample.transientMarks, 3000, {{0, 1.0f}, {1500, 0.8f}});
        // The stamp is computed from the file's own bytes, so it gets a fresh stream, not the one
        // the import has already read from.
        platform::MemoryAudioStream again(file.data(), file.size());
        ASSERT_TRUE(ComputeSampleStamp(sample, again, stamp));
    }

    std::string file;
    Sample sample;
    SampleStamp stamp;
};

} // namespace

TEST_F(SideFiles, MarksSurviveWritingAndReading)
{
    std::vector<uint8_t> side = BuildSideFile(sample, stamp);
    Sample reloaded;
    platform::MemoryAudioStream in(file.data(), file.size());
    ASSERT_EQ(reloaded.LoadFromStream(in, 0, false, 0), 0);
    ASSERT_EQ(ParseSideFile(side.data(), side.size(), stamp, reloaded), SideFileStatus::OK);
    EXPECT_EQ(Bytes(reloaded.spectralMarks), Bytes(sample.spectralMarks));
    EXPECT_EQ(Bytes(reloaded.transientMarks), Bytes(sample.transientMarks));
}

TEST_F(SideFiles, AChangedSampleMakesItStale)
{
    std::vector<uint8_t> side = BuildSideFile(sample, stamp);
    // The same header over other sound data: the checksums of the file differ.
    std::string other = Wav(1, 2, 48000, 16, PackInts(SineInts(3000, 2, 550, 48000, 16), 16, false));
    Sample changed;
    platform::MemoryAudioStream in(other.data(), other.size());
    ASSERT_EQ(changed.LoadFromStream(in, 0, false, 0), 0);
    SampleStamp otherStamp;
    platform::MemoryAudioStream again(other.data(), other.size());
    ASSERT_TRUE(ComputeSampleStamp(changed, again, otherStamp));
    EXPECT_EQ(ParseSideFile(side.data(), side.size(), otherStamp, changed), SideFileStatus::STALE);
    EXPECT_FALSE(changed.spectralMarks.IsAllocated());

    // The sound data is unchanged here; a single frame of difference in the stamp is enough to
    // refuse the marks.
    SampleStamp longer = stamp;
    longer.frames += 1;
    EXPECT_EQ(ParseSideFile(side.data(), side.size(), longer, changed), SideFileStatus::STALE);
    std::vector<uint8_t> newer = side;
    // Byte 4 holds the format version. A file of a newer version counts as stale, not as corrupt.
    newer[4] = SIDE_FILE_VERSION + 1;
    EXPECT_EQ(ParseSideFile(newer.data(), newer.size(), stamp, changed), SideFileStatus::STALE);
}

TEST_F(SideFiles, DamageIsDetected)
{
    std::vector<uint8_t> side = BuildSideFile(sample, stamp);
    struct Case
    {
        const char* name;
        size_t offset;
        uint8_t value;
        size_t keep; // bytes kept (0: all)
    };
    const Case cases[] = {
        {"magic", 0, 'X', 0},
        {"flipped byte in a mark", 64 + 8 + 8 + 1, 0x55, 0},
        {"cut short", 0, 'Q', side.size() - 5},
        {"header only", 0, 'Q', 64},
        {"too short for a header", 0, 'Q', 20},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = side;
        bad[c.offset] = c.value;
        if (c.keep != 0)
            bad.resize(c.keep);
        Sample target;
        // The target already has marks, so the comparison below shows that a refused file leaves
        // them as they were.
        SetMarks(target.transientMarks, 10, {{0, 1.0f}});
        std::vector<uint8_t> before = Bytes(target.transientMarks);
        EXPECT_EQ(ParseSideFile(bad.data(), bad.size(), stamp, target), SideFileStatus::CORRUPT) << c.name;
        EXPECT_EQ(Bytes(target.transientMarks), before) << c.name;
    }
    // No bytes at all means that there is no side file, which is a different answer from damage.
    EXPECT_EQ(ParseSideFile(nullptr, 0, stamp, sample), SideFileStatus::MISSING);
}

TEST_F(SideFiles, MarkListsThatCannotBeTrustedAreRefused)
{
    // Consistent checksums over lists that would mislead the renderers.
    struct Case
    {
        const char* name;
        int32_t end;
        std::vector<std::pair<int32_t, float>> marks;
    };
    // Each list breaks one rule against the stamp's 3000 frames: the end may not exceed the
    // sample, starts may not go back, no start may lie past the list's own end, and none may be
    // negative. BuildSideFile writes such lists without objection, so reading has to check them.
    const Case cases[] = {
        {"end past the sample", 3001, {{0, 1.0f}}},
        {"descending starts", 3000, {{0, 1.0f}, {2000, 0.5f}, {1000, 0.5f}}},
        {"start past the end", 2000, {{0, 1.0f}, {2500, 0.5f}}},
        {"negative start", 3000, {{-4, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        Sample bad;
        SetMarks(bad.spectralMarks, c.end, c.marks);
        std::vector<uint8_t> side = BuildSideFile(bad, stamp);
        Sample target;
        EXPECT_EQ(ParseSideFile(side.data(), side.size(), stamp, target), SideFileStatus::CORRUPT) << c.name;
        EXPECT_FALSE(target.spectralMarks.IsAllocated()) << c.name;
    }
}

TEST(SideFileCrc, MatchesTheZipChecksum)
{
    // The well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    // Passing the checksum of the first part as the third argument continues it, so data can be
    // summed in pieces with the same result.
    EXPECT_EQ(Crc32("56789", 5, Crc32("1234", 4)), 0xCBF43926u);
}
