// The queue between the render worker and the WAV writer: blocks written on
// its own thread come out in the file as a direct write gives them, the
// producer waits only while every slot is full, and a target that fails is
// reported at the end without stalling the producer.

#include "seq/src/QueuedAudioWriter.h"
#include "seq/src/WaveFileWriter.h"

#include "gp/src/Common/GP_Path.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t RATE = 44100;

AudioFormatRecord Format(uint32_t bits)
{
    AudioFormatRecord format;
    format.valid = 1;
    format.sampleRate = RATE;
    format.channels = 2;
    format.bitsPerSample = bits;
    return format;
}

std::vector<char> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two channels of a sweep with values past full scale (clamped by the
// writer), cut into blocks of the given lengths; block k's right channel is
// missing (silence) when k is a multiple of 5.
struct Song
{
    explicit Song(const std::vector<uint32_t>& lengths) : lengths(lengths)
    {
        uint32_t total = 0;
        for (uint32_t n : lengths)
            total += n;
        for (uint32_t c = 0; c < 2; ++c)
        {
            samples[c].resize(total);
            for (uint32_t i = 0; i < total; ++i)
                samples[c][i] = 1.3f * static_cast<float>(std::sin(0.0007 * i * i / (c + 1.0) + c));
        }
    }

    // Feeds every block to the writer; frames it accepted.
    uint64_t WriteTo(AudioFileWriter& writer) const
    {
        uint64_t accepted = 0;
        uint32_t start = 0;
        for (size_t k = 0; k < lengths.size(); ++k)
        {
            const float* channels[2] = {samples[0].data() + start, k % 5 == 0 ? nullptr : samples[1].data() + start};
            AudioBlock block{channels, lengths[k], 2};
            accepted += writer.WriteBlock(block);
            start += lengths[k];
        }
        return accepted;
    }

    std::vector<uint32_t> lengths;
    std::vector<float> samples[2];
};

// Writes the song into a WAV file, directly or through a queue of `slots`
// slots of 256 frames; the file's bytes.
std::vector<char> Render(const testsupport::TempDir& dir, const std::string& name, const Song& song, uint32_t bits,
                         uint32_t slots)
{
    const auto path = dir / name;
    WaveFileWriter wave;
    wave.SetFormat(Format(bits));
    EXPECT_TRUE(wave.OpenFile(GP_Path(path.string()))) << wave.Error();
    if (slots == 0)
    {
        song.WriteTo(wave);
    }
    else
    {
        QueuedAudioWriter queue(wave, 2, 256, slots);
        EXPECT_TRUE(queue.Start());
        // The blocks come from another thread than the one that started
        // and finishes the queue, as in a render.
        uint64_t accepted = 0;
        std::thread producer([&] { accepted = song.WriteTo(queue); });
        producer.join();
        EXPECT_TRUE(queue.Finish());
        EXPECT_EQ(queue.FramesWritten(), accepted);
    }
    EXPECT_TRUE(wave.Close()) << wave.Error();
    return FileBytes(path);
}

// A target that takes at most `limit` frames in all (then refuses), at most
// `bite` frames a call, and sleeps a little per call so that the queue fills.
class ShortTarget : public AudioFileWriter
{
public:
    ShortTarget(uint64_t limit, uint32_t bite) : limit(limit), bite(bite) {}
    int32_t SetPosition(uint32_t) override { return 1; }
    uint32_t WriteBlock(const AudioBlock& block) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t room = limit - taken;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>({room, block.frameCount, bite}));
        for (uint32_t i = 0; i < n; ++i)
            left.push_back(block.channels[0][i]);
        taken += n;
        return n;
    }

    uint64_t limit;
    uint32_t bite;
    uint64_t taken = 0;
    std::vector<float> left;
};
} // namespace

// Lengths around the slot size (one frame, a slot, just over, several
// slots in one block) at every depth: the same file as a direct write,
// with a ring of one slot (the producer waits on every block) and of
// several.
TEST(QueuedWriter, TheFileHoldsTheBytesOfADirectWrite)
{
    testsupport::TempDir dir;
    const Song song({1, 255, 256, 257, 1024, 700, 3, 1024, 512, 999});
    for (uint32_t bits : {8u, 16u, 24u, 32u})
    {
        SCOPED_TRACE(bits);
        const std::vector<char> direct = Render(dir, "direct.wav", song, bits, 0);
        ASSERT_GT(direct.size(), 44u);
        for (uint32_t slots : {1u, 3u, 8u})
        {
            SCOPED_TRACE(slots);
            EXPECT_EQ(Render(dir, "queued.wav", song, bits, slots), direct);
        }
    }
}

// The target takes part of each block and then refuses: the queue offers
// the rest again, writes what the target took in order, drops the rest,
// refuses new blocks once it knows, and Finish says it failed. The producer
// is never stuck, though the ring is far smaller than the song.
TEST(QueuedWriter, ATargetThatFailsIsReportedAtTheEnd)
{
    const Song song({1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
    ShortTarget target(2500, 300);
    QueuedAudioWriter queue(target, 2, 1024, 2);
    ASSERT_TRUE(queue.Start());
    uint64_t accepted = 0;
    std::thread producer([&] { accepted = song.WriteTo(queue); });
    producer.join();
    EXPECT_FALSE(queue.Finish());
    EXPECT_TRUE(queue.TargetFailed());
    EXPECT_EQ(queue.FramesWritten(), 2500u);
    EXPECT_GE(accepted, 3 * 1024u); // at least the blocks queued before the failure showed
    ASSERT_EQ(target.left.size(), 2500u);
    for (size_t i = 0; i < target.left.size(); ++i)
        ASSERT_EQ(target.left[i], song.samples[0][i]) << i;
    const float one = 0.0f;
    const float* channels[2] = {&one, &one};
    EXPECT_EQ(queue.WriteBlock(AudioBlock{channels, 1, 2}), 0u);
    EXPECT_FALSE(queue.Finish()); // a second Finish answers the same
}

// A queue that is not started refuses blocks; one destroyed without Finish
// writes what it holds first.
TEST(QueuedWriter, OnlyARunningQueueTakesBlocksAndItsEndWritesThemAll)
{
    const Song song({600, 600, 600});
    ShortTarget target(1u << 20, 1u << 20);
    {
        QueuedAudioWriter idle(target, 2, 512, 2);
        EXPECT_EQ(song.WriteTo(idle), 0u);
        EXPECT_EQ(idle.SetPosition(0), 0);
    }
    {
        QueuedAudioWriter queue(target, 2, 512, 2);
        ASSERT_TRUE(queue.Start());
        EXPECT_EQ(song.WriteTo(queue), 1800u);
    }
    ASSERT_EQ(target.left.size(), 1800u);
    EXPECT_EQ(target.left.back(), song.samples[0][1799]);
}
