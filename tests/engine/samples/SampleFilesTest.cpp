/*
 * Runs samples through real files in a temporary folder: plain files, members of a container, and
 * the .qov side files that hold a sample's marks. LoadFile reads the audio and then takes the
 * marks from a side file if that still fits the sample, otherwise from the installed analysis
 * function, whose result is written back. That function is global, so a test that sets it clears
 * it again straight after the load. The container and the marks are built by hand here, byte by
 * byte and word by word.
 */
#include "engine/samples/Sample.h"

#include "AudioFixtures.h"
#include "engine/samples/SideFile.h"
#include "platform/audiofile/PF_AudioStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace fixtures;

namespace
{

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// A monolith container holding one sample member "a.wav" at its root, its
// side file's bytes behind it.
std::string Container(const std::string& wav, const std::string& side)
{
    // The name is stored as 16-bit little-endian units with a closing zero: 5 × 2 + 2 = 12 bytes.
    std::string name;
    for (char c : std::string("a.wav"))
        name += Le16(uint8_t(c));
    name += Le16(0);
    // The 8 bytes are the entry's own size (2), the offset (4) and a 16-bit field (2), so this
    // entry takes 20.
    uint32_t entrySize = uint32_t(8 + name.size());
    // The directory's fixed part is 22 bytes, so the member's header starts at 22 + 20 = 42. A
    // change to either layout must be carried into this sum.
    uint32_t memberOffset = 22 + entrySize;
    std::string chunk = Le32(0x5e70ac54) + Le16(0x110) + Le32(0) + Le32(255) + Le32(1) + Le32(0);
    // The offset is stored XORed with a constant, not as a plain number.
    chunk += Le16(entrySize) + Le32(memberOffset ^ 0x3a9c51e7u) + Le16(2) + name;
    // The header gives the lengths of the audio and of the side file, because the two follow it
    // without any separator.
    std::string header = Le32(0x16ccf80a) + Le16(0x110) + Le32(0) + Le32(255) + std::string(1, '\1') + Le32(0) +
                         Le32(uint32_t(wav.size())) + Le32(uint32_t(side.size())) + Le32(0);
    return chunk + header + wav + side;
}

void SetMarks(AlignedMemoryBlock& block, int32_t end, int32_t count)
{
    // Drops an earlier list first, so the block can be allocated afresh at the new size.
    block.Free();
    // Two leading words, then a start and a value of 4 bytes each per entry, and 8 bytes over: 5
    // entries take 56 bytes.
    ASSERT_EQ(block.Allocate(count * 8 + 16, true), MemoryBlock::DONE);
    auto* words = reinterpret_cast<int32_t*>(block.GetData());
    words[0] = end;
    words[1] = count;
    // Spreads the starts evenly: for end 4000 and count 5 they are 0, 800, 1600, 2400 and 3200.
    // The word after each start is not written here.
    for (int32_t i = 0; i < count; ++i)
        words[2 + 2 * i] = i * end / count;
}

} // namespace

TEST(SampleFiles, WrittenWavLoadsBackIdentically)
{
    testsupport::TempDir dir;
    const std::string sources[] = {
        Wav(1, 2, 44100, 16, PackInts(SineInts(2001, 2, 300, 44100, 16), 16, false)),
        Wav(1, 1, 48000, 24, PackInts(SineInts(1999, 1, 300, 48000, 24), 24, false)),
        Aiff(2, 1500, 32, 96000, PackFloats(SineFloats(1500, 2, 300, 96000), true), "fl32"),
    };
    int n = 0;
    for (const std::string& bytes : sources)
    {
        // Each source is named .aif, even the two that hold WAV data, so the load must go by the
        // content and not by the extension.
        Path source = NativePath(dir.WriteFile("in" + std::to_string(n) + ".aif", bytes));
        Sample original;
        ASSERT_EQ(original.LoadFile(source, 0, false, 7), 0) << original.lastError.CStr();
        // The sample remembers where it came from and the flags it was given.
        EXPECT_TRUE(original.path.Equals(source));
        EXPECT_EQ(original.loadFlags, 7u);
        // n is advanced here, which is why the next check uses n - 1 for the same file.
        Path target = NativePath(dir / ("out" + std::to_string(n++) + ".wav"));
        ASSERT_EQ(original.WriteWav(target), 0) << original.lastError.CStr();
        // No .part file may remain beside the finished one.
        EXPECT_FALSE(std::filesystem::exists(dir / ("out" + std::to_string(n - 1) + ".wav.part")));
        Sample copy;
        ASSERT_EQ(copy.LoadFile(target, 0, false, 0), 0) << copy.lastError.CStr();
        // These are asserted, not just expected, because the loops below index both samples by the
        // copy's counts.
        ASSERT_EQ(copy.storageFormat, original.storageFormat);
        ASSERT_EQ(copy.frameCount, original.frameCount);
        ASSERT_EQ(copy.channelCount, original.channelCount);
        EXPECT_EQ(copy.sampleRate, original.sampleRate);
        for (int32_t c = 0; c < copy.channelCount; ++c)
            for (int32_t i = 0; i < copy.frameCount; ++i)
                ASSERT_EQ(copy.FrameValue(c, i), original.FrameValue(c, i)) << "file " << n << " channel " << c;
    }
}

TEST(SampleFiles, WritingOverAnExistingFileReplacesIt)
{
    testsupport::TempDir dir;
    Path source = NativePath(dir.WriteFile("in.wav", Wav(1, 1, 44100, 16, PackInts(SineInts(500, 1, 300, 44100, 16), 16, false))));
    // The old content is no audio at all, so loading the target below can only succeed if it was
    // replaced.
    Path target = NativePath(dir.WriteFile("out.wav", "an older file of other content"));
    Sample sample;
    ASSERT_EQ(sample.LoadFile(source, 0, false, 0), 0);
    ASSERT_EQ(sample.WriteWav(target), 0);
    Sample copy;
    ASSERT_EQ(copy.LoadFile(target, 0, false, 0), 0);
    EXPECT_EQ(copy.frameCount, 500);
}

TEST(SampleFiles, MissingAndUnwritablePaths)
{
    testsupport::TempDir dir;
    Sample sample;
    EXPECT_EQ(sample.LoadFile(NativePath(dir / "nothing.wav"), 0, false, 0), ToCode(SampleError::FILE_NOT_FOUND));
    // An empty path gives the same answer as a name that does not exist.
    EXPECT_EQ(sample.LoadFile(Path(), 0, false, 0), ToCode(SampleError::FILE_NOT_FOUND));
    Path source = NativePath(dir.WriteFile("in.wav", Wav(1, 1, 44100, 16, PackInts(SineInts(50, 1, 300, 44100, 16), 16, false))));
    ASSERT_EQ(sample.LoadFile(source, 0, false, 0), 0);
    // A missing parent folder is not created; the write fails and leaves an explanation in
    // lastError.
    EXPECT_EQ(sample.WriteWav(NativePath(dir / "no such folder" / "out.wav")), ToCode(SampleError::WRITE_FAILED));
    EXPECT_FALSE(sample.lastError.IsEmpty());
}

TEST(SampleFiles, ContainerMembersReadLikePlainFiles)
{
    testsupport::TempDir dir;
    auto values = SineInts(1234, 2, 441, 44100, 16);
    std::string wav = Wav(1, 2, 44100, 16, PackInts(values, 16, false));
    Path container = NativePath(dir.WriteFile("lib.zqs", Container(wav, "")));
    Path member;
    ASSERT_TRUE(member.MakeMonolithPath(container, Path(u"a.wav", false)));
    Sample sample;
    // The 2 asks for a two-channel sample, which this file is.
    ASSERT_EQ(sample.LoadFile(member, 2, false, 0), 0) << sample.lastError.CStr();
    EXPECT_EQ(sample.frameCount, 1234);
    // The right channel is checked: frame i lies at index 2i + 1 of the interleaved values.
    // Reading from a wrong offset within the container would shift or garble them.
    for (int32_t i = 0; i < 1234; ++i)
        ASSERT_EQ(sample.FrameValue(1, i), float(values[size_t(i) * 2 + 1]) / 32768.0f) << i;

    Path absent;
    ASSERT_TRUE(absent.MakeMonolithPath(container, Path(u"b.wav", false)));
    EXPECT_EQ(sample.LoadFile(absent, 0, false, 0), ToCode(SampleError::FILE_NOT_FOUND));

    // A member that declares more bytes than the container holds.
    std::string cut = Container(wav, "");
    // There is no side file behind the audio, so the 100 missing bytes are samples, while the
    // header still declares the full length.
    cut.resize(cut.size() - 100);
    Path damaged = NativePath(dir.WriteFile("cut.zqs", cut));
    Path inDamaged;
    ASSERT_TRUE(inDamaged.MakeMonolithPath(damaged, Path(u"a.wav", false)));
    EXPECT_EQ(sample.LoadFile(inDamaged, 0, false, 0), ToCode(SampleError::CORRUPT_FILE));
}

TEST(SampleFiles, SideFileBesideTheSampleGivesItsMarks)
{
    testsupport::TempDir dir;
    std::string wav = Wav(1, 1, 44100, 16, PackInts(SineInts(4000, 1, 441, 44100, 16), 16, false));
    Path path = NativePath(dir.WriteFile("s.wav", wav));
    Sample analysed;
    ASSERT_EQ(analysed.LoadFile(path, 0, false, 0), 0);
    // Marks made by hand let the test write a side file without any analysis function.
    SetMarks(analysed.spectralMarks, 4000, 5);
    ASSERT_EQ(analysed.WriteSideFile(), 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "s.qov"));

    Sample fresh;
    ASSERT_EQ(fresh.LoadFile(path, 0, false, 0), 0);
    ASSERT_TRUE(fresh.spectralMarks.IsAllocated());
    EXPECT_EQ(fresh.spectralMarks.GetSize(), analysed.spectralMarks.GetSize());
    // 56 bytes is the whole block for 5 entries: 5 × 8 + 16.
    EXPECT_EQ(std::memcmp(fresh.spectralMarks.GetData(), analysed.spectralMarks.GetData(), 56), 0);

    // The same side file inside a container, behind the member's bytes.
    std::string side = testsupport::ReadFileBytes(dir / "s.qov");
    Path container = NativePath(dir.WriteFile("lib.zqs", Container(wav, side)));
    Path member;
    ASSERT_TRUE(member.MakeMonolithPath(container, Path(u"a.wav", false)));
    Sample fromContainer;
    ASSERT_EQ(fromContainer.LoadFile(member, 0, false, 0), 0);
    // Inside a container the side file is found by the sizes in the member's header, not by a file
    // name.
    EXPECT_TRUE(fromContainer.spectralMarks.IsAllocated());
}

namespace
{

// Kept at namespace scope because the analysis function is handed nothing but the sample. It is
// set to 0 before each load that is counted.
int analysisRuns = 0;

void CountingAnalysis(Sample& sample)
{
    ++analysisRuns;
    // Fills only the transient marks, so spectral marks found after a load must have come from a
    // side file.
    SetMarks(sample.transientMarks, sample.frameCount, 2);
}

} // namespace

TEST(SampleFiles, StaleSideFileIsRebuilt)
{
    testsupport::TempDir dir;
    Path path = NativePath(dir.WriteFile("s.wav", Wav(1, 1, 44100, 16, PackInts(SineInts(4000, 1, 441, 44100, 16), 16, false))));
    Sample analysed;
    ASSERT_EQ(analysed.LoadFile(path, 0, false, 0), 0);
    SetMarks(analysed.spectralMarks, 4000, 5);
    ASSERT_EQ(analysed.WriteSideFile(), 0);
    std::string before = testsupport::ReadFileBytes(dir / "s.qov");

    // The sample is replaced by a shorter one: the old marks must not be used.
    dir.WriteFile("s.wav", Wav(1, 1, 44100, 16, PackInts(SineInts(3000, 1, 441, 44100, 16), 16, false)));
    SetSampleAnalysis(&CountingAnalysis);
    analysisRuns = 0;
    Sample fresh;
    ASSERT_EQ(fresh.LoadFile(path, 0, false, 0), 0);
    SetSampleAnalysis(nullptr);
    EXPECT_EQ(analysisRuns, 1);
    // The old file held spectral marks only, and the counting function makes none; finding any
    // here would mean the stale list was used.
    EXPECT_FALSE(fresh.spectralMarks.IsAllocated());
    EXPECT_TRUE(fresh.transientMarks.IsAllocated());
    std::string after = testsupport::ReadFileBytes(dir / "s.qov");
    EXPECT_NE(after, before);

    // The rebuilt file is current: the next load takes it without analysis.
    analysisRuns = 0;
    SetSampleAnalysis(&CountingAnalysis);
    Sample again;
    ASSERT_EQ(again.LoadFile(path, 0, false, 0), 0);
    SetSampleAnalysis(nullptr);
    // The counting function was installed for this load, so a count of 0 shows that the side file
    // was accepted, not that nothing could run.
    EXPECT_EQ(analysisRuns, 0);
    EXPECT_TRUE(again.transientMarks.IsAllocated());
}
