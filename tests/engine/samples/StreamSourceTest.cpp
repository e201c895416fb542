// Streamed samples over real files: a sample loaded to stream holds its head
// and reads the rest from its file, frame for frame what the importer holds
// of the whole file, in every encoding that streams; samples that cannot
// stream are held whole; and the file table that keeps their descriptors.

#include "engine/samples/ExtensionModules.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/StreamFileTable.h"
#include "engine/samples/StreamFrameReader.h"

#include "AudioFixtures.h"
#include "platform/audiofile/PF_AudioFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fixtures;

namespace
{
constexpr int32_t FRAMES = 3000;
// Frames kept in memory for a streamed sample. Far fewer than FRAMES, so most of the sample has to
// come from the file.
constexpr int32_t HEAD = 64;

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// Values over the whole range of a bit depth, without pattern.
std::vector<int32_t> NoiseInts(int32_t count, int32_t bits)
{
    std::vector<int32_t> v(static_cast<size_t>(count));
    // The fixed start makes the sequence the same in every call, so a failing comparison can be
    // repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int32_t& x : v)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half of the state, read as a signed number, is shifted down with its sign
        // kept. For 16 bits the shift is 16 and the values run from -32768 to 32767; for 8 bits it
        // is 24 and they run from -128 to 127.
        x = static_cast<int32_t>(state >> 32) >> (32 - bits);
    }
    return v;
}

// 24 bit noise divided by 2^23 lies in -1 to 1. The factor 1.5 pushes part of it beyond full
// scale, so a reader that clips floats would be noticed.
std::vector<float> NoiseFloats(int32_t count)
{
    std::vector<float> v;
    for (int32_t x : NoiseInts(count, 24))
        v.push_back(static_cast<float>(x) / 8388608.0f * 1.5f);
    return v;
}

std::string PackDoubles(const std::vector<float>& values)
{
    std::string out;
    for (float f : values)
    {
        // The factor gives the doubles digits that a float cannot hold. Both ways of reading must
        // therefore round to float alike; plain widened floats would not show a difference.
        const double d = static_cast<double>(f) * 1.000000123;
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // The low word goes first, which makes a little-endian 64 bit value as WAV requires.
        out += Le32(static_cast<uint32_t>(u)) + Le32(static_cast<uint32_t>(u >> 32));
    }
    return out;
}

// A client of the extension with a small buffer, so that reads come in
// several pieces.
class StreamingFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to be known before the module is loaded, and the module has to be loaded
        // before its exports can hand out a client. The reads of the tests go through that client.
        SetStreamingModuleFolder(QUAVERLY_QSX_DIR);
        ASSERT_TRUE(LoadStreamingModule()) << StreamingModuleLoadError();
        client = GetStreamingExports()->initialize();
        ASSERT_GE(client, 0);
        ASSERT_EQ(GetStreamingExports()->setBufferSize(client, 8192, 0), 0);
    }

    void TearDown() override
    {
        // A test may have unloaded the module itself, and then there are no exports and no client
        // left to end.
        if (const StreamingExports* x = GetStreamingExports())
            x->terminate(client);
        UnloadStreamingModule();
        SetStreamingModuleFolder("");
    }

    Path Write(const std::string& name, const std::string& bytes) { return NativePath(dir.WriteFile(name, bytes)); }

    // Channel c's frames first .. first + count - 1 as streamed, in storage bytes.
    std::vector<std::byte> Streamed(const Sample& sample, int32_t channel, int64_t first, int32_t count, bool* ok)
    {
        const int32_t element = BytesPerElement(static_cast<SampleFormat>(sample.storageFormat));
        // One read fills all channels, so each gets a buffer of its own even though only one is
        // returned.
        std::vector<std::vector<std::byte>> channels(static_cast<size_t>(sample.channelCount),
                                                     std::vector<std::byte>(static_cast<size_t>(count) * element));
        std::vector<std::byte*> pointers;
        // The pointers stay valid because neither the buffers nor the list of them changes size
        // after this.
        for (auto& c : channels)
            pointers.push_back(c.data());
        *ok = ReadStreamFrames(client, sample, first, count, pointers.data());
        return channels[static_cast<size_t>(channel)];
    }

    // Channel c's frames as a sample held whole stores them.
    static std::vector<std::byte> Held(Sample& sample, int32_t channel)
    {
        const auto format = static_cast<SampleFormat>(sample.storageFormat);
        const std::byte* data = sample.DataArray(sample.storageFormat)->At(channel)->FrameZero(format);
        return {data, data + static_cast<size_t>(sample.frameCount) * BytesPerElement(format)};
    }

    testsupport::TempDir dir;
    int32_t client = -1;
};

struct EncodingCase
{
    const char* name;
    std::string file; // stereo, FRAMES frames
    SampleFormat storage;
};

// GoogleTest calls this to describe the parameter. Without it the output would show the struct's
// content, which includes a whole sound file.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds the test file for one kind, with two channels of FRAMES frames each. The first argument
// of Wav is the WAV format tag: 1 for integer PCM, 3 for floating point. An unknown kind gives an
// empty string.
std::string Stereo(const char* kind)
{
    // Values for both channels, interleaved.
    const int32_t n = FRAMES * 2;
    const std::string k = kind;
    // WAV stores 8 bit samples unsigned while AIFF stores them signed, so only this packing passes
    // the extra flag.
    if (k == "wav8")
        return Wav(1, 2, 44100, 8, PackInts(NoiseInts(n, 8), 8, false, true));
    if (k == "wav16")
        return Wav(1, 2, 44100, 16, PackInts(NoiseInts(n, 16), 16, false));
    if (k == "wav24")
        return Wav(1, 2, 44100, 24, PackInts(NoiseInts(n, 24), 24, false));
    if (k == "wav32")
        return Wav(1, 2, 44100, 32, PackInts(NoiseInts(n, 32), 32, false));
    if (k == "wavfloat")
        return Wav(3, 2, 44100, 32, PackFloats(NoiseFloats(n), false));
    if (k == "wavdouble")
        return Wav(3, 2, 44100, 64, PackDoubles(NoiseFloats(n)));
    if (k == "aiff8")
        return Aiff(2, FRAMES, 8, 44100, PackInts(NoiseInts(n, 8), 8, true));
    if (k == "aiff16")
        return Aiff(2, FRAMES, 16, 48000, PackInts(NoiseInts(n, 16), 16, true));
    if (k == "aiff24")
        return Aiff(2, FRAMES, 24, 44100, PackInts(NoiseInts(n, 24), 24, true));
    // "sowt" marks little-endian samples inside an otherwise big-endian AIFF-C file, hence the
    // false where the other AIFF kinds pass true.
    if (k == "aifcsowt")
        return Aiff(2, FRAMES, 16, 44100, PackInts(NoiseInts(n, 16), 16, false), "sowt");
    if (k == "aifcfloat")
        return Aiff(2, FRAMES, 32, 44100, PackFloats(NoiseFloats(n), true), "fl32");
    return {};
}

// Joins the loaded module and client of StreamingFixture with one encoding for each run.
class StreamedEncodings : public StreamingFixture, public testing::WithParamInterface<EncodingCase>
{
};
} // namespace

TEST_P(StreamedEncodings, FramesBeyondTheHeadEqualTheWholeSample)
{
    const EncodingCase& c = GetParam();
    // WAV and AIFF files get the same neutral extension, so the importer has to recognise the
    // format by content.
    const Path path = Write(std::string(c.name) + ".snd", c.file);
    SamplePool pool;
    SampleLoadOptions stream;
    stream.streamsFromDisk = true;
    stream.preloadFrames = HEAD;
    Sample* streamed = pool.LoadSample(path, 0, stream);
    ASSERT_NE(streamed, nullptr) << c.name;
    // Stops here if the sample was held whole, because the comparisons below would then say
    // nothing about streaming.
    ASSERT_EQ(streamed->streamsFromDisk, 1) << c.name;
    EXPECT_EQ(streamed->storageFormat, static_cast<int32_t>(c.storage));
    EXPECT_EQ(streamed->ResidentFrames(), HEAD);
    EXPECT_EQ(streamed->frameCount, FRAMES);
    // Only the head counts as resident: 64 frames of 2 channels make 256 bytes in INT16, 384 in
    // INT24 and 512 in FLOAT32.
    EXPECT_EQ(streamed->GetMemoryBytes(false, true), double(HEAD) * 2 * BytesPerElement(c.storage));

    // A second pool loads the same file whole, as the reference to compare with.
    SamplePool other;
    Sample* whole = other.LoadSample(path, 0);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->ResidentFrames(), FRAMES);
    const int32_t element = BytesPerElement(c.storage);
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        bool ok = false;
        const std::vector<std::byte> held = Held(*whole, channel);
        // Reads from frame 0, so the range covers the head as well as the frames after it and the
        // seam between them.
        EXPECT_EQ(Streamed(*streamed, channel, 0, FRAMES, &ok), held) << c.name << channel;
        EXPECT_TRUE(ok);
        // Outside the sample: zeros on both sides.
        const std::vector<std::byte> edge = Streamed(*streamed, channel, FRAMES - 10, 30, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::vector<std::byte>(edge.begin(), edge.begin() + 10 * element),
                  std::vector<std::byte>(held.end() - 10 * element, held.end()));
        EXPECT_EQ(std::vector<std::byte>(edge.begin() + 10 * element, edge.end()),
                  std::vector<std::byte>(20 * static_cast<size_t>(element)));
        // Frames -5 to 4: five before the sample, then its first five.
        const std::vector<std::byte> before = Streamed(*streamed, channel, -5, 10, &ok);
        EXPECT_EQ(std::vector<std::byte>(before.begin(), before.begin() + 5 * element),
                  std::vector<std::byte>(5 * static_cast<size_t>(element)));
        EXPECT_EQ(std::vector<std::byte>(before.begin() + 5 * element, before.end()),
                  std::vector<std::byte>(held.begin(), held.begin() + 5 * element));
    }
}

// The storage format is not always that of the file: 8 bit samples are held as INT16, and 32 bit
// integers and doubles as FLOAT32. The last argument turns the case name into the test's suffix,
// so names must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Files, StreamedEncodings,
                         testing::Values(EncodingCase{"wav8", Stereo("wav8"), SampleFormat::INT16},
                                         EncodingCase{"wav16", Stereo("wav16"), SampleFormat::INT16},
                                         EncodingCase{"wav24", Stereo("wav24"), SampleFormat::INT24},
                                         EncodingCase{"wav32", Stereo("wav32"), SampleFormat::FLOAT32},
                                         EncodingCase{"wavfloat", Stereo("wavfloat"), SampleFormat::FLOAT32},
                                         EncodingCase{"wavdouble", Stereo("wavdouble"), SampleFormat::FLOAT32},
                                         EncodingCase{"aiff8", Stereo("aiff8"), SampleFormat::INT16},
                                         EncodingCase{"aiff16", Stereo("aiff16"), SampleFormat::INT16},
                                         EncodingCase{"aiff24", Stereo("aiff24"), SampleFormat::INT24},
                                         EncodingCase{"aifcsowt", Stereo("aifcsowt"), SampleFormat::INT16},
                                         EncodingCase{"aifcfloat", Stereo("aifcfloat"), SampleFormat::FLOAT32}),
                         [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST_F(StreamingFixture, SamplesThatCannotStreamAreHeldWhole)
{
    struct Case
    {
        const char* name;
        std::string file;
        int32_t targetRate;
    };
    const std::vector<int32_t> ulaw = NoiseInts(FRAMES, 8);
    // The first file is mu-law, WAV format tag 7, where any byte is a valid code, so plain noise
    // will do. The second is ordinary 16 bit PCM that would stream, were it not for the target
    // rate of 22050, which makes the sample differ from its file frame by frame.
    for (const Case& c : {Case{"ulaw", Wav(7, 1, 44100, 8, PackInts(ulaw, 8, false)), 0},
                          Case{"converted", Wav(1, 1, 44100, 16, PackInts(NoiseInts(FRAMES, 16), 16, false)), 22050}})
    {
        Sample sample;
        // These fields are the request and have to be set before loading. LoadFile resets both
        // when it holds the sample whole, as checked below.
        sample.streamsFromDisk = 1;
        sample.preloadSize = HEAD;
        sample.targetRate = c.targetRate;
        ASSERT_EQ(sample.LoadFile(Write(std::string(c.name) + ".wav", c.file), 0, false, 0), 0) << c.name;
        EXPECT_EQ(sample.streamsFromDisk, 0) << c.name;
        EXPECT_EQ(sample.preloadSize, 0) << c.name;
        // Compared with the sample's own count and not with FRAMES, since a rate conversion
        // changes the number of frames.
        EXPECT_EQ(sample.ResidentFrames(), sample.frameCount) << c.name;
        EXPECT_FALSE(sample.streamSource.IsOpen()) << c.name;
    }

    // Without the extension nothing streams.
    UnloadStreamingModule();
    SamplePool pool;
    SampleLoadOptions stream;
    stream.streamsFromDisk = true;
    stream.preloadFrames = HEAD;
    Sample* sample = pool.LoadSample(Write("plain.wav", Stereo("wav16")), 0, stream);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->streamsFromDisk, 0);
    EXPECT_EQ(sample->ResidentFrames(), FRAMES);
    // Starts as true, so the read itself must report the failure.
    bool ok = true;
    Streamed(*sample, 0, 0, 10, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(StreamingFixture, AStreamingRequestSharesASampleHeldWholeButNotTheReverse)
{
    const Path path = Write("shared.wav", Stereo("wav16"));
    SamplePool pool;
    SampleLoadOptions stream;
    stream.streamsFromDisk = true;
    stream.preloadFrames = HEAD;
    Sample* whole = pool.LoadSample(path, 0);
    // A sample held whole can serve a streaming request, so it is shared.
    EXPECT_EQ(pool.LoadSample(path, 0, stream), whole);
    // A new pool, where the streamed sample comes first. A request for the whole sample cannot be
    // met by a head of 64 frames, so the pool then holds two samples for one path.
    SamplePool second;
    Sample* streamed = second.LoadSample(path, 0, stream);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(streamed->streamsFromDisk, 1);
    Sample* held = second.LoadSample(path, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, streamed);
    EXPECT_EQ(held->ResidentFrames(), FRAMES);
}

TEST_F(StreamingFixture, FilesCloseAroundASaveAndWhenTheirLastSampleGoes)
{
    // The file table is shared by the whole process, so the test compares with the count found at
    // the start instead of assuming 0.
    const int32_t filesBefore = StreamFileTable::RegisteredFiles();
    const Path path = Write("saved.wav", Stereo("wav16"));
    // Held by pointer so that the pool can be destroyed in the middle of the test, before the last
    // checks.
    auto pool = std::make_unique<SamplePool>();
    SampleLoadOptions stream;
    stream.streamsFromDisk = true;
    stream.preloadFrames = HEAD;
    Sample* sample = pool->LoadSample(path, 0, stream);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(StreamFileTable::RegisteredFiles(), filesBefore + 1);

    bool ok = false;
    // Frame 100 lies beyond the 64 frames of the head, so this has to come from the file.
    Streamed(*sample, 0, 100, 10, &ok);
    EXPECT_TRUE(ok);
    // Taken after the read, so it includes this sample's descriptor; the later checks expect
    // exactly one fewer.
    const int32_t open = StreamFileTable::OpenDescriptors();
    EXPECT_GE(open, 1);

    pool->CloseStreamFiles();
    EXPECT_EQ(StreamFileTable::OpenDescriptors(), open - 1);
    Streamed(*sample, 0, 100, 10, &ok);
    EXPECT_FALSE(ok); // closed while the save runs
    // Reopening restores access for the same sample object, which does not need to be loaded
    // again.
    pool->ReopenStreamFiles();
    Streamed(*sample, 0, 100, 10, &ok);
    EXPECT_TRUE(ok);

    // Destroying the pool drops its last sample, which removes both the record and the open
    // descriptor.
    pool.reset();
    EXPECT_EQ(StreamFileTable::RegisteredFiles(), filesBefore);
    EXPECT_EQ(StreamFileTable::OpenDescriptors(), open - 1);
}

TEST(StreamFileTable, RecordsAreSharedByName)
{
    testsupport::TempDir dir;
    const std::string name = dir.WriteFile("a.bin", "abc").string();
    const int32_t before = StreamFileTable::RegisteredFiles();
    // Two registrations of one name give one id and one record but count as two users, so each
    // needs its own Unregister.
    const int32_t a = StreamFileTable::Register(name);
    const int32_t b = StreamFileTable::Register(name);
    EXPECT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(StreamFileTable::RegisteredFiles(), before + 1);
    EXPECT_EQ(StreamFileTable::Register(""), -1);

    // The id alone does not give access. Acquire hands out the descriptor and holds it open until
    // the matching Release.
    const platform::FileHandle handle = StreamFileTable::Acquire(a);
    ASSERT_NE(handle, platform::INVALID_FILE_HANDLE);
    char text[3] = {};
    EXPECT_EQ(platform::ReadFileAt(handle, text, 3, 0), 3);
    EXPECT_EQ(std::string(text, 3), "abc");
    // The last user goes while a read holds the descriptor: it closes when
    // the read lets go, and the record is not reused before that.
    StreamFileTable::Unregister(a);
    StreamFileTable::Unregister(b);
    EXPECT_EQ(StreamFileTable::RegisteredFiles(), before);
    const int32_t c = StreamFileTable::Register(dir.WriteFile("c.bin", "c").string());
    // The record of a is still held by the read, so the new file must not receive its id.
    // Otherwise the Release below would act on the wrong file.
    EXPECT_NE(c, a);
    // Registering c opened nothing, so the Release of a lowers this count by exactly one.
    const int32_t open = StreamFileTable::OpenDescriptors();
    StreamFileTable::Release(a);
    EXPECT_EQ(StreamFileTable::OpenDescriptors(), open - 1);
    EXPECT_EQ(StreamFileTable::Acquire(a), platform::INVALID_FILE_HANDLE);
    StreamFileTable::Unregister(c);

    // A name the system cannot open gives no descriptor.
    const int32_t missing = StreamFileTable::Register((dir / "gone.bin").string());
    EXPECT_EQ(StreamFileTable::Acquire(missing), platform::INVALID_FILE_HANDLE);
    StreamFileTable::Unregister(missing);
}

TEST(StreamFileTable, AtMost256DescriptorsOpenLeastRecentlyUsedGoFirst)
{
    testsupport::TempDir dir;
    // 44 files more than may be open at once, so the table has to close some to get through them
    // all.
    constexpr int32_t FILES = StreamFileTable::OPEN_FILES + 44;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < FILES; ++i)
        ids.push_back(StreamFileTable::Register(dir.WriteFile("f" + std::to_string(i), std::string(1, char('A' + i % 26))).string()));

    // Reads a file's single byte and lets go of it at once, so the descriptor stays open but may
    // be closed for another file. '?' stands for failure and cannot be mistaken for one of the
    // letters. Release is called only after a successful Acquire, to keep the two paired.
    auto readByte = [](int32_t id) {
        const platform::FileHandle h = StreamFileTable::Acquire(id);
        char c = 0;
        const bool read = h != platform::INVALID_FILE_HANDLE && platform::ReadFileAt(h, &c, 1, 0) == 1;
        if (h != platform::INVALID_FILE_HANDLE)
            StreamFileTable::Release(id);
        return read ? c : '?';
    };
    for (int32_t i = 0; i < FILES; ++i)
        EXPECT_EQ(readByte(ids[i]), char('A' + i % 26)) << i;
    // The limit is reached but not passed: the last OPEN_FILES files are open, the 44 before them
    // closed again.
    EXPECT_EQ(StreamFileTable::OpenDescriptors(), StreamFileTable::OPEN_FILES);
    // The first files were closed for the last ones and open again on demand.
    EXPECT_EQ(readByte(ids[0]), 'A');

    // Descriptors that reads hold are never taken away.
    std::vector<int32_t> held;
    for (int32_t i = 0; i < StreamFileTable::OPEN_FILES; ++i)
    {
        ASSERT_NE(StreamFileTable::Acquire(ids[i]), platform::INVALID_FILE_HANDLE) << i;
        held.push_back(ids[i]);
    }
    // All slots are held and this file is not among the holders, so there is nothing to close for
    // it and the request is refused.
    EXPECT_EQ(StreamFileTable::Acquire(ids[FILES - 1]), platform::INVALID_FILE_HANDLE);
    // Letting go of a single descriptor makes room for one file. It is taken off the list as well,
    // so the loop below does not release it twice.
    StreamFileTable::Release(held.back());
    held.pop_back();
    // With 256 slots there are 300 files, and the last one, number 299, holds 'N', since 299 % 26
    // is 13.
    EXPECT_EQ(readByte(ids[FILES - 1]), char('A' + (FILES - 1) % 26));
    // Holds are given back before the files are unregistered, because a descriptor that is still
    // held would stay open and the final count would not be 0.
    for (int32_t id : held)
        StreamFileTable::Release(id);
    for (int32_t id : ids)
        StreamFileTable::Unregister(id);
    EXPECT_EQ(StreamFileTable::OpenDescriptors(), 0);
}
