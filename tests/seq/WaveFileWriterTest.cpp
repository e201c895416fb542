/*
 * Checks WaveFileWriter by writing audio and comparing the bytes, return values and error state
 * with fixed expectations. Format makes the format record, Planar owns the samples and lends them
 * out as an AudioBlock, and WriteFile runs SetFormat, OpenFile, WriteBlock and Close on a real
 * file. Tests that look at single bytes write to a GP_MemoryStream and read its buffer after
 * Close, while SinkStream serves for failures and for sizes too large to store. Sample data starts
 * at byte 44, after the header. The last two tests have libsndfile and Python read the files as
 * independent decoders.
 */
#include "seq/src/WaveFileWriter.h"

#include "gp/src/Common/GP_FileStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_MemoryStream.h"
#include "gp/src/Common/GP_Path.h"
#include "tests/support/TempDir.h"

#include "tests/seq/SeqTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using seqtest::Hex;

namespace
{
// The arguments are not checked, so a test can also build a format that the writer has to refuse.
AudioFormatRecord Format(uint32_t rate, uint32_t channels, uint32_t bits)
{
    AudioFormatRecord format;
    format.valid = 1;
    format.sampleRate = rate;
    format.channels = channels;
    format.bitsPerSample = bits;
    return format;
}

// Planar audio for a block.
struct Planar
{
    // The pointers are taken once, after data has its final size. They stay valid when a Planar is
    // moved, because the sample buffers move along, but a copy would still point into the
    // original's samples. Resizing a channel would leave them stale as well.
    Planar(uint32_t channels, uint32_t frames) : data(channels, std::vector<float>(frames, 0.0f))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    AudioBlock Block() const
    {
        // The frame count comes from channel 0, so the channels must have equal lengths. With no
        // channels it is 0 rather than a read of a missing element.
        return AudioBlock{pointers.data(), static_cast<uint32_t>(data.empty() ? 0 : data[0].size()),
                          static_cast<uint32_t>(data.size())};
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
};

// A sine per channel (channel c at 440 × (c + 1) Hz, amplitude 0.5).
Planar Sines(uint32_t channels, uint32_t frames, uint32_t rate)
{
    Planar p(channels, frames);
    // Each channel gets its own pitch, 440 Hz and 880 Hz for two, so swapped channels would show
    // up in a comparison. The amplitude of 0.5 keeps the signal clear of the writer's clamping.
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            p.data[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (c + 1) * i / rate));
    return p;
}

// Writes a whole file through OpenFile; the path as text.
std::string WriteFile(const testsupport::TempDir& dir, const std::string& name, const AudioFormatRecord& format,
                      const Planar& audio, uint32_t blockFrames = 1024)
{
    // Feeds the audio in pieces of blockFrames: 1000 frames at 256 give blocks of 256, 256, 256
    // and 232. Audio without frames skips the loop, so the file is opened and closed with no block
    // written. The checks are EXPECT and not ASSERT because ASSERT cannot be used in a function
    // that returns a value.
    const std::string path = (dir / name).string();
    WaveFileWriter writer;
    writer.SetFormat(format);
    EXPECT_TRUE(writer.OpenFile(GP_Path(path))) << writer.Error();
    const AudioBlock all = audio.Block();
    for (uint32_t start = 0; start < all.frameCount; start += blockFrames)
    {
        // A block has no start offset, so the channel pointers themselves are advanced to the
        // first frame of the piece.
        std::vector<const float*> moved;
        for (const float* channel : audio.pointers)
            moved.push_back(channel + start);
        AudioBlock block{moved.data(), std::min(blockFrames, all.frameCount - start), all.channelCount};
        EXPECT_EQ(writer.WriteBlock(block), block.frameCount);
    }
    EXPECT_TRUE(writer.Close()) << writer.Error();
    return path;
}

// Reads a little-endian 32-bit value, starting from the highest byte: C4 0F 00 00 gives 0x0FC4, or
// 4036. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper
// bits. The caller makes sure that four bytes exist at the offset.
uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// A stream that stores nothing: it accepts writes and seeks anywhere a
// 32-bit position reaches, and counts the bytes it was given.
class SinkStream : public GP_Stream
{
public:
    // Starts out open and writable, since the tests pass it straight to the writer, and Open
    // refuses a stream that is not open.
    SinkStream()
    {
        state = OPEN;
        mode = READ_WRITE;
    }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t count) override
    {
        // A refused write leaves position and written as they were, so the counter covers accepted
        // bytes only.
        if (failWrites)
        {
            state = FAILED;
            return 0;
        }
        written += count;
        position += count;
        return count;
    }
    // Fits as long as position stays within INT32_MAX, which is the range the size limit test
    // works in.
    int32_t Tell() override { return static_cast<int32_t>(position); }
    void Seek(int32_t offset, int32_t origin) override
    {
        // Any origin other than FROM_CURRENT counts from the start; there is no end to seek from.
        // The sum is made in 64 bits, so a large position plus an offset does not overflow. A
        // failed seek keeps the old position, and a successful one clears an earlier FAILED state.
        const int64_t target = origin == FROM_CURRENT ? position + offset : offset;
        if (failSeeks || target < 0)
        {
            state = FAILED;
            return;
        }
        position = target;
        state = OPEN;
    }
    int64_t position = 0;
    uint64_t written = 0;
    bool failWrites = false;
    bool failSeeks = false;
};
} // namespace

// 1000 frames of 2 channels at 2 bytes make 4000 data bytes (A00F0000) and a file of 4044. The
// RIFF size leaves out its own first 8 bytes: 4036, or C40F0000. The byte rate is 44100 × 4 =
// 176400, or 10B10200. Blocks of 256 frames do not divide 1000, so the sizes must also be right
// after a short last block.
TEST(WaveFileWriter, StereoSixteenBitHeaderAndSize)
{
    testsupport::TempDir dir;
    const std::string path = WriteFile(dir, "a.wav", Format(44100, 2, 16), Planar(2, 1000), 256);
    const std::string bytes = testsupport::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 4044u);
    EXPECT_EQ(bytes.substr(0, 44), Hex("52494646 C40F0000 57415645 666D7420 10000000 0100 0200 44AC0000 "
                                       "10B10200 0400 1000 64617461 A00F0000"));
}

// With no data the RIFF size is 36, the 44 header bytes less the 8 that it does not count, and the
// data size is 0.
TEST(WaveFileWriter, CloseRightAfterOpenLeavesAnEmptyConsistentFile)
{
    testsupport::TempDir dir;
    const std::string path = WriteFile(dir, "empty.wav", Format(48000, 1, 24), Planar(1, 0));
    const std::string bytes = testsupport::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(Le32(bytes, 4), 36u);
    EXPECT_EQ(Le32(bytes, 40), 0u);
}

// Each case writes one mono sample and compares the bytes that follow the header.
TEST(WaveFileWriter, SamplesAreClampedAndRoundedPerDepth)
{
    struct Case
    {
        uint32_t bits;
        float value;
        const char* bytes;
    };
    const float nan = std::nanf("");
    // At 16 bits the scale is 32767 in both directions, so -1.0 gives -32767 (0180), and 0.25
    // gives 8191.75, rounded to 8192 (0020). Rounding goes to the nearest value: 4e-5 is about 1.3
    // steps and gives 1, -1e-5 is about -0.3 and gives 0. At 8 bits the values are unsigned around
    // 127. At 24 bits -1.0 reaches the lowest value, 0x800000. A 20-bit sample fills three bytes
    // at the 24-bit scale. Floats are clamped too, so 3.0 becomes 1.0. NaN comes out like -1.0 at
    // the depths listed with it.
    const Case cases[] = {
        {16, 1.0f, "FF7F"},  {16, -1.0f, "0180"},  {16, 0.5f, "0040"}, {16, 1.5f, "FF7F"},
        {16, 0.0f, "0000"},  {16, nan, "0180"},    {16, -2.0f, "0180"}, {16, 0.25f, "0020"},
        {16, -0.25f, "00E0"}, {16, 4e-5f, "0100"}, {16, -1e-5f, "0000"}, {8, -1.0f, "00"},
        {8, 0.0f, "7F"},     {8, 1.0f, "FE"},      {8, nan, "00"},      {24, 1.0f, "FFFF7F"},
        {24, -1.0f, "000080"}, {24, 0.0f, "000000"}, {24, nan, "000080"}, {20, 1.0f, "FFFF7F"},
        {32, 0.25f, "0000803E"}, {32, 3.0f, "0000803F"}, {32, nan, "000080BF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.value);
        GP_MemoryStream memory;
        ASSERT_TRUE(memory.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
        WaveFileWriter writer;
        writer.SetFormat(Format(44100, 1, c.bits));
        // The last argument is false, so the test keeps ownership of the stream and can still read
        // its buffer after the writer has closed.
        ASSERT_TRUE(writer.Open(&memory, true, false));
        Planar one(1, 1);
        one.data[0][0] = c.value;
        ASSERT_EQ(writer.WriteBlock(one.Block()), 1u);
        ASSERT_TRUE(writer.Close());
        const std::string expected = Hex(c.bytes);
        const std::string got(reinterpret_cast<const char*>(memory.GetBuffer()) + 44, expected.size());
        EXPECT_EQ(got, expected);
    }
}

// Reads the fields at their fixed header offsets: format tag at 20, byte rate at 28, block align
// at 32, bits per sample at 34.
TEST(WaveFileWriter, FormatFieldsPerDepth)
{
    struct Case
    {
        uint32_t bits;
        uint32_t channels;
        uint16_t tag;
        uint16_t blockAlign;
    };
    // The tag is 1 for integer PCM and 3 for float. A 20-bit sample takes 3 bytes, so two channels
    // align to 6 and the byte rate is 22050 × 6 = 132300, while the bits field still says 20.
    const Case cases[] = {{8, 1, 1, 1}, {16, 2, 1, 4}, {20, 2, 1, 6}, {24, 2, 1, 6}, {32, 2, 3, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        GP_MemoryStream memory;
        ASSERT_TRUE(memory.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
        WaveFileWriter writer;
        writer.SetFormat(Format(22050, c.channels, c.bits));
        ASSERT_TRUE(writer.Open(&memory, true, false));
        ASSERT_TRUE(writer.Close());
        const std::string bytes(reinterpret_cast<const char*>(memory.GetBuffer()), 44);
        EXPECT_EQ(static_cast<uint8_t>(bytes[20]) | (static_cast<uint8_t>(bytes[21]) << 8), c.tag);
        EXPECT_EQ(Le32(bytes, 28), 22050u * c.blockAlign);
        // One byte is enough for these two fields, since the values in the table stay below 256.
        EXPECT_EQ(static_cast<uint8_t>(bytes[32]), c.blockAlign);
        EXPECT_EQ(static_cast<uint8_t>(bytes[34]), c.bits);
    }
}

TEST(WaveFileWriter, OpenRefusesWhatItCannotWrite)
{
    struct Case
    {
        const char* name;
        uint32_t bits;
        uint32_t channels;
        uint32_t rate;
    };
    // The header sets some of these bounds: the channel count is a 16-bit field, which 70000 does
    // not fit, and 200000000 frames of 32 bytes make 6.4 billion bytes per second, more than the
    // 32-bit byte rate can hold.
    const Case cases[] = {
        {"12 bits", 12, 2, 44100},  {"0 bits", 0, 2, 44100},           {"no channels", 16, 0, 44100},
        {"70000 channels", 16, 70000, 44100}, {"rate 0", 16, 2, 0}, {"byte rate beyond 32 bits", 32, 8, 200000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GP_MemoryStream memory;
        ASSERT_TRUE(memory.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
        WaveFileWriter writer;
        writer.SetFormat(Format(c.rate, c.channels, c.bits));
        EXPECT_FALSE(writer.Open(&memory, true, false));
        EXPECT_FALSE(writer.Error().empty());
        // After a refused Open the writer takes no frames, and Close reports failure as well.
        EXPECT_EQ(writer.WriteBlock(Planar(2, 4).Block()), 0u);
        EXPECT_FALSE(writer.Close());
    }
    WaveFileWriter writer;
    EXPECT_FALSE(writer.Open(nullptr, true, false));
    // This stream was not opened, which Open has to notice before it writes a header.
    GP_MemoryStream closed;
    EXPECT_FALSE(writer.Open(&closed, true, false));
    // An owned stream is let go also when Open fails (AddressSanitizer
    // reports a leak otherwise).
    auto* owned = new GP_MemoryStream();
    ASSERT_TRUE(owned->OpenOwned(GP_Stream::READ_WRITE, 0, 64));
    // The stream is usable here, so it is the 12-bit format that makes Open fail after ownership
    // has been passed.
    writer.SetFormat(Format(44100, 2, 12));
    EXPECT_FALSE(writer.Open(owned, true, true));
}

// Three 16-bit channels make 6 bytes a frame, and the blocks hold 2, 1 and 1 frames, hence the 4 *
// 6 bytes compared at the end. The output keeps three channels whatever the block supplies.
TEST(WaveFileWriter, MissingChannelsAreSilenceAndExtraOnesAreIgnored)
{
    GP_MemoryStream memory;
    ASSERT_TRUE(memory.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
    WaveFileWriter writer;
    writer.SetFormat(Format(44100, 3, 16));
    ASSERT_TRUE(writer.Open(&memory, true, false));
    Planar one(1, 2);
    // Two values fit the capacity the vector already has, so the pointer taken at construction
    // stays valid.
    one.data[0] = {0.5f, -0.5f};
    ASSERT_EQ(writer.WriteBlock(one.Block()), 2u); // channels 1 and 2 missing
    Planar gap(3, 1);
    gap.data[0][0] = 1.0f;
    gap.data[2][0] = 1.0f;
    gap.pointers[1] = nullptr;                     // a null channel
    ASSERT_EQ(writer.WriteBlock(gap.Block()), 1u);
    Planar wide(5, 1);
    for (auto& channel : wide.data)
        channel[0] = -1.0f;
    ASSERT_EQ(writer.WriteBlock(wide.Block()), 1u);
    ASSERT_TRUE(writer.Close());
    const std::string data(reinterpret_cast<const char*>(memory.GetBuffer()) + 44, 4 * 6);
    EXPECT_EQ(data, Hex("0040 0000 0000  00C0 0000 0000  FF7F 0000 FF7F  0180 0180 0180"));
}

// Positions count frames, not bytes. Frame 3 of a mono 16-bit file lies 6 bytes into the data, and
// the two frames written there end at byte 10, where the old silence has to continue.
TEST(WaveFileWriter, WritingAtAnEarlierFrameOverwritesInPlace)
{
    GP_MemoryStream memory;
    ASSERT_TRUE(memory.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
    WaveFileWriter writer;
    writer.SetFormat(Format(44100, 1, 16));
    ASSERT_TRUE(writer.Open(&memory, true, false));
    Planar ten(1, 10);
    ASSERT_EQ(writer.WriteBlock(ten.Block()), 10u);
    Planar two(1, 2);
    two.data[0] = {1.0f, 1.0f};
    EXPECT_EQ(writer.SetPosition(3), 1);
    ASSERT_EQ(writer.WriteBlock(two.Block()), 2u);
    // The position follows the last write (3 + 2), while the data size stays at the furthest point
    // reached: 10 frames, or 20 bytes.
    EXPECT_EQ(writer.BlockPosition(), 5u);
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(writer.DataBytes(), 20u);
    const std::string bytes(reinterpret_cast<const char*>(memory.GetBuffer()), 64);
    EXPECT_EQ(Le32(bytes, 40), 20u);
    EXPECT_EQ(bytes.substr(44 + 6, 4), Hex("FF7F FF7F"));
    EXPECT_EQ(bytes.substr(44 + 10, 2), Hex("0000"));
}

// Covers a stream that runs full, one that fails after the header is written, and one that cannot
// seek. SetFormat is not called, so the writer's default format applies; 100 frames making 400
// bytes shows that it takes 4 bytes a frame.
TEST(WaveFileWriter, StreamFailuresAreReported)
{
    // A buffer that holds the header and one block, not two.
    std::vector<uint8_t> room(44 + 4 * 100);
    GP_MemoryStream memory;
    ASSERT_TRUE(memory.OpenBuffer(GP_Stream::READ_WRITE, room.data(), static_cast<uint32_t>(room.size())));
    WaveFileWriter writer;
    ASSERT_TRUE(writer.Open(&memory, true, false));
    const Planar block = Sines(2, 100, 44100);
    EXPECT_EQ(writer.WriteBlock(block.Block()), 100u);
    // The buffer has no room left, so the second block counts as 0 frames, and the failure is
    // still reported by Close.
    EXPECT_EQ(writer.WriteBlock(block.Block()), 0u);
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.Close());
    // The header still covers the block that was written.
    EXPECT_EQ(Le32(std::string(room.begin(), room.begin() + 44), 40), 400u);

    SinkStream failing;
    WaveFileWriter second;
    ASSERT_TRUE(second.Open(&failing, true, false));
    // Set after Open, so that the header goes through and the first block is what fails.
    failing.failWrites = true;
    EXPECT_EQ(second.WriteBlock(block.Block()), 0u);
    EXPECT_FALSE(second.Close());

    SinkStream noSeek;
    noSeek.failSeeks = true;
    WaveFileWriter third;
    EXPECT_FALSE(third.Open(&noSeek, true, false));
}

// At 2 channels of 32 bits a frame takes 8 bytes. (INT32_MAX - 44) / 8 is 268435450 whole frames,
// so a block of 1024 that starts 1024 frames earlier ends at byte 2147483644, 3 below the limit.
TEST(WaveFileWriter, DataPastTheSizeLimitIsRefused)
{
    SinkStream sink;
    WaveFileWriter writer;
    writer.SetFormat(Format(44100, 2, 32));
    ASSERT_TRUE(writer.Open(&sink, true, false));
    const Planar block(2, 1024);
    // Just below the limit of 32-bit stream positions a block fits ...
    const uint32_t lastFrame = static_cast<uint32_t>((INT32_MAX - 44) / 8) - 1024;
    writer.SetPosition(lastFrame);
    EXPECT_EQ(writer.WriteBlock(block.Block()), 1024u);
    // ... one that passes it does not, and nothing more reaches the stream.
    const uint64_t before = sink.written;
    EXPECT_EQ(writer.WriteBlock(block.Block()), 0u);
    // This frame times 8 exceeds 32 bits, so a byte offset computed in 32 bits would wrap to a
    // small one and seem to fit.
    writer.SetPosition(0x7FFFFFFF);
    EXPECT_EQ(writer.WriteBlock(block.Block()), 0u);
    EXPECT_EQ(sink.written, before);
    EXPECT_TRUE(writer.Failed());
    EXPECT_NE(writer.Error().find("size limit"), std::string::npos);
}

// A second open while a file is being written is refused before it touches
// anything: the other file keeps its bytes (an open that truncated it first
// destroyed it), the stream it would have made is not left behind
// (AddressSanitizer reports a leak), and the file being written is unharmed.
TEST(WaveFileWriter, OpeningAgainWhileOpenLeavesBothFilesAlone)
{
    testsupport::TempDir dir;
    const auto other = dir.WriteFile("other.wav", "keep these bytes");
    WaveFileWriter writer;
    writer.SetFormat(Format(44100, 2, 16));
    ASSERT_TRUE(writer.OpenFile(GP_Path((dir / "out.wav").string())));
    ASSERT_EQ(writer.WriteBlock(Planar(2, 10).Block()), 10u);

    EXPECT_FALSE(writer.OpenFile(GP_Path(other.string())));
    EXPECT_FALSE(writer.Error().empty());
    EXPECT_EQ(testsupport::ReadFileBytes(other), "keep these bytes");
    // The path being written is refused too; truncating it here would lose the 10 frames already
    // in it.
    EXPECT_FALSE(writer.OpenFile(GP_Path((dir / "out.wav").string())));
    auto* stream = new GP_MemoryStream();
    ASSERT_TRUE(stream->OpenOwned(GP_Stream::READ_WRITE, 0, 64));
    EXPECT_FALSE(writer.Open(stream, true, true));

    ASSERT_EQ(writer.WriteBlock(Planar(2, 10).Block()), 10u);
    EXPECT_TRUE(writer.Close()) << writer.Error();
    // 20 frames of 4 bytes: the blocks before and after the refused opens are both in the file.
    EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44u + 80u);
}

TEST(WaveFileWriter, OverwritingALongerFileLeavesNoStaleBytes)
{
    testsupport::TempDir dir;
    const auto old = dir.WriteFile("out.wav", std::string(100000, '\xAA'));
    const std::string path = WriteFile(dir, "out.wav", Format(44100, 2, 16), Planar(2, 10));
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 40u);
}

// The samples stay within ±0.5, so the tolerances need to cover just rounding and the difference
// in scale. At 8 bits, for instance, the writer stores silence as 127, while the reader takes 128
// as zero and returns -1/128, well within 1/32.
TEST(WaveFileWriter, FilesReadBackInLibsndfile)
{
    struct Case
    {
        uint32_t bits;
        int subtype;
        double tolerance;
    };
    const Case cases[] = {{8, SF_FORMAT_PCM_U8, 1.0 / 32},
                          {16, SF_FORMAT_PCM_16, 1.0 / 16384},
                          {24, SF_FORMAT_PCM_24, 1e-6},
                          {32, SF_FORMAT_FLOAT, 1e-7}};
    testsupport::TempDir dir;
    constexpr uint32_t RATE = 32000;
    constexpr uint32_t FRAMES = 5000;
    const Planar audio = Sines(2, FRAMES, RATE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        const std::string path = WriteFile(dir, "s" + std::to_string(c.bits) + ".wav", Format(RATE, 2, c.bits), audio);
        // libsndfile expects a zeroed format field when it opens a file for reading.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, static_cast<int>(RATE));
        // Stops the test on a wrong length, because the buffer and the comparison below assume
        // FRAMES frames.
        ASSERT_EQ(info.frames, FRAMES);
        std::vector<double> read(FRAMES * 2);
        ASSERT_EQ(sf_readf_double(file, read.data(), FRAMES), FRAMES);
        sf_close(file);
        double worst = 0.0;
        for (uint32_t i = 0; i < FRAMES; ++i)
            for (uint32_t ch = 0; ch < 2; ++ch)
                worst = std::max(worst, std::fabs(read[i * 2 + ch] - audio.data[ch][i]));
        EXPECT_LT(worst, c.tolerance);
    }
}

// Python's wave module reads integer PCM only (no float format), so the
// float file is left to libsndfile above.
TEST(WaveFileWriter, FilesReadBackInPythonsWaveModule)
{
    // A missing interpreter or module gives a nonzero status, and the test is skipped instead of
    // failed.
    if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with its wave module is not available";
    testsupport::TempDir dir;
    constexpr uint32_t FRAMES = 3000;
    const Planar audio = Sines(2, FRAMES, 44100);
    for (uint32_t bits : {8u, 16u, 20u, 24u})
    {
        SCOPED_TRACE(bits);
        const std::string path = WriteFile(dir, "p" + std::to_string(bits) + ".wav", Format(44100, 2, bits), audio);
        const std::string report = (dir / "report.txt").string();
        // The script reports the channels, sample width, rate, frame count and number of bytes
        // read. It writes no newline, so the report can be compared as a whole string.
        const std::string script = "import wave,sys\n"
                                   "w=wave.open(sys.argv[1],'rb')\n"
                                   "f=w.readframes(w.getnframes())\n"
                                   "open(sys.argv[2],'w').write('%d %d %d %d %d'%(w.getnchannels(),"
                                   "w.getsampwidth(),w.getframerate(),w.getnframes(),len(f)))\n";
        const std::string scriptPath = dir.WriteFile("read.py", script).string();
        const std::string command = "python3 '" + scriptPath + "' '" + path + "' '" + report + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // The module rounds the bits up to whole bytes, so 20 bits read as width 3 and 3000 stereo
        // frames come to 18000 bytes.
        const uint32_t width = bits == 8 ? 1 : bits == 16 ? 2 : 3;
        EXPECT_EQ(testsupport::ReadFileBytes(report), "2 " + std::to_string(width) + " 44100 " +
                                                          std::to_string(FRAMES) + " " +
                                                          std::to_string(FRAMES * 2 * width));
    }
}
