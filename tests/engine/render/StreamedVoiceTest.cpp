// Streamed voices through the whole engine: a plug-in instance whose engine
// has its client of the streaming extension built beside the plug-in, a
// program whose group streams a stereo file much larger than a voice's ring,
// and the host's output compared with the same program playing the file from
// memory. Offline the engine serves its rings itself after every block; in
// real time the streaming worker's thread does.

#include "RenderRig.h"

#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/samples/ExtensionModules.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

namespace
{
using plugintest::EventList;
using plugintest::TestHost;

constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 512;
constexpr int32_t ROOT_KEY = 60;
constexpr int32_t FILE_FRAMES = 120000;
// Stream slots of 12288 bytes: rings of 6144 16-bit or 3072 float frames,
// against a file of 120000 frames and a head of 4000. A ring half must span
// two host blocks: the half after the current one is asked for once the
// voice has left it, and loaded only after the block.
constexpr int32_t SLOT_BYTES = 12288;
constexpr int32_t HEAD_FRAMES = 4000;

enum class Storage
{
    INT16,
    FLOAT,
    INT24,          // packed 24-bit frames
    FLOAT_OF_INT24, // floats holding the decoded values of INT24's frames
};

// A stereo signal without a period the ring's size could hide: two sines
// of unrelated periods per channel.
float Signal(int32_t channel, int32_t k)
{
    const double a = 2.0 * std::numbers::pi * k;
    return channel == 0 ? static_cast<float>(0.5 * std::sin(a / 97.3) + 0.3 * std::sin(a / 1234.5))
                        : static_cast<float>(0.4 * std::sin(a / 61.7) - 0.35 * std::sin(a / 2011.1));
}

std::string StereoFile(Storage storage)
{
    if (storage == Storage::INT24 || storage == Storage::FLOAT_OF_INT24)
    {
        std::vector<int32_t> deep;
        std::vector<float> flat;
        for (int32_t k = 0; k < FILE_FRAMES; ++k)
        {
            for (int32_t c = 0; c < 2; ++c)
            {
                deep.push_back(static_cast<int32_t>(std::lround(Signal(c, k) * 8388607.0)));
                flat.push_back(static_cast<float>(deep.back()) * (1.0f / 8388608.0f));
            }
        }
        return storage == Storage::INT24 ? rendertest::Wav24(2, RATE, deep) : rendertest::WavFloat(2, RATE, flat);
    }
    if (storage == Storage::FLOAT)
    {
        std::vector<float> frames;
        for (int32_t k = 0; k < FILE_FRAMES; ++k)
            for (int32_t c = 0; c < 2; ++c)
                frames.push_back(Signal(c, k));
        return rendertest::WavFloat(2, RATE, frames);
    }
    std::vector<int16_t> frames;
    for (int32_t k = 0; k < FILE_FRAMES; ++k)
        for (int32_t c = 0; c < 2; ++c)
            frames.push_back(static_cast<int16_t>(std::lround(Signal(c, k) * 32767.0f)));
    return rendertest::Wav16(2, RATE, frames);
}

struct Take
{
    std::vector<float> left, right;
};

// The first frame at which two takes differ by more than tolerance; -1 for
// none.
long FirstDifference(const Take& a, const Take& b, float tolerance = 0.0f)
{
    for (size_t k = 0; k < a.left.size() && k < b.left.size(); ++k)
        if (std::fabs(a.left[k] - b.left[k]) > tolerance || std::fabs(a.right[k] - b.right[k]) > tolerance)
            return static_cast<long>(k);
    return a.left.size() == b.left.size() ? -1 : static_cast<long>(std::min(a.left.size(), b.left.size()));
}

// An engine built with (or without) the streaming extension and small stream
// slots; the settings and the loader's state go back afterwards.
class StreamedVoice : public testing::Test
{
protected:
    void Open(bool withExtension, bool offline, int32_t slotBytes = SLOT_BYTES)
    {
        SettingsValues& settings = Settings::Values();
        saved = {settings.qsxEasyMode, settings.qsxChannelSlotSize, settings.qsxNumChannelSlots};
        settings.qsxEasyMode = false;
        settings.qsxChannelSlotSize = slotBytes;
        settings.qsxNumChannelSlots = 64;
        if (withExtension)
        {
            SetStreamingModuleFolder(QUAVERLY_QSX_DIR);
            ASSERT_TRUE(LoadStreamingModule()) << StreamingModuleLoadError();
        }
        plugin = plugintest::StartEnginePlugin(engine, static_cast<float>(RATE), BLOCK);
        ASSERT_NE(plugin, nullptr);
        effect = plugin->GetEffect();
        engine->SetOfflineMode(offline);
    }

    void TearDown() override { Close(); }

    void Close()
    {
        if (engine != nullptr)
        {
            engine->ReleaseAllVoices();
            Play(4096, -1, 0, 0);
        }
        plugin.reset();
        engine = nullptr;
        UnloadStreamingModule();
        SetStreamingModuleFolder("");
        SettingsValues& settings = Settings::Values();
        settings.qsxEasyMode = saved.easyMode;
        settings.qsxChannelSlotSize = saved.slotBytes;
        settings.qsxNumChannelSlots = saved.slots;
    }

    // One program on slot 0: a group playing the stereo file of the storage
    // (streamed when `streams`), rooted at key 60, with a loop of the mode
    // over frames 20011 .. 20011 + 50023 and no crossfade.
    void Instrument(Storage storage, bool streams, LoopMode loopMode, int32_t loopCount = 0)
    {
        // A file of its own for each use: the pool would share a sample
        // held whole with a streaming request for the same file.
        static int counter = 0;
        const auto file =
            dir.WriteFile("stereo" + std::to_string(static_cast<int>(storage)) + "-" + std::to_string(++counter) + ".wav",
                          StereoFile(storage));
        Path path;
        path.ParseNative(file.string().c_str());
        int32_t z = -1;
        {
            GP_Lock lock(engine->engineLock);
            Program* program = engine->rack.PrepareEmptyProgram(0);
            ASSERT_NE(program, nullptr);
            program->qsxChannelPreloadSize = HEAD_FRAMES;
            program->EnsureGroup();
            Group* group = program->GetGroup(0);
            group->volume = group->volumeStart = group->volumeEnd = 1.0f;
            group->playback.mode =
                static_cast<int32_t>(streams ? PlaybackModeId::STREAMING : PlaybackModeId::SAMPLER);
            z = program->AddZone(0);
            ASSERT_GE(z, 0);
        }
        ASSERT_EQ(engine->LoadZoneSample(0, z, path, nullptr), 0);
        GP_Lock lock(engine->engineLock);
        Program* program = engine->rack.GetProgram(0);
        Zone* zone = program->GetZone(z);
        sample = zone->sample;
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(sample->channelCount, 2);
        zone->rootKey = ROOT_KEY;
        ZoneLoop& loop = zone->loops[0];
        loop.loopStart = 20011;
        loop.loopLength = 50023;
        loop.loopCount = loopCount;
        loop.xfadeLength = 0;
        loop.mode = static_cast<uint8_t>(loopMode);
        Group* group = program->GetGroup(0);
        group->sampleChannelCount = 2;
        group->ResetOutputRouting();
        program->MarkZonesChanged();
    }

    // Renders frames in host blocks with one note (-1: none) from frame `on`
    // to frame `off` of this call; in real time each block waits until the
    // worker has served what the block asked for.
    Take Play(int32_t frames, int32_t key, int32_t on, int32_t off, bool waitForWorker = false)
    {
        Take take;
        for (int32_t done = 0; done < frames; done += BLOCK)
        {
            const int32_t n = std::min(BLOCK, frames - done);
            EventList events;
            if (key >= 0 && off - done >= 0 && off - done < n)
                events.Add(off - done, 0x80, static_cast<uint8_t>(key), 64);
            if (key >= 0 && on - done >= 0 && on - done < n)
                events.Add(on - done, 0x90, static_cast<uint8_t>(key), 100);
            plugintest::AppendStereoBlock(*effect, n, &events, take.left, take.right);
            if (waitForWorker)
                WaitForRings();
        }
        return take;
    }

    // Until every streamed voice's ring halves hold what it asked for (at
    // most two seconds).
    void WaitForRings()
    {
        for (int i = 0; i < 2000; ++i)
        {
            bool current = true;
            for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
                if (v->streamRingFrames > 0 && (!v->IsSegmentCurrent(0) || !v->IsSegmentCurrent(1)))
                    current = false;
            if (current)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the streaming worker did not serve the rings";
    }

    TestHost host;
    testsupport::TempDir dir;
    std::unique_ptr<EnginePlugin> plugin;
    ShellPlugin* effect = nullptr;
    Engine* engine = nullptr;
    Sample* sample = nullptr;
    struct
    {
        bool easyMode;
        int32_t slotBytes, slots;
    } saved{};
};

struct EqualCase
{
    const char* name;
    Storage storage;
    LoopMode loop;
    int32_t loopCount;
    int32_t key;
    bool exact; // unity pitch: bit-exact; else within float rounding
};

void PrintTo(const EqualCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamedEqualsMemory : public StreamedVoice, public testing::WithParamInterface<EqualCase>
{
protected:
    // The note held for `held` frames, then released, from memory or streamed.
    Take Note(const EqualCase& c, bool streams, int32_t frames, int32_t held)
    {
        Instrument(c.storage, streams, c.loop, c.loopCount);
        if (HasFatalFailure())
            return {};
        EXPECT_EQ(sample->streamsFromDisk != 0, streams);
        return Play(frames, c.key, 100, 100 + held);
    }
};

TEST_P(StreamedEqualsMemory, AStreamedVoicePlaysWhatAMemoryVoicePlays)
{
    const EqualCase& c = GetParam();
    Open(true, true);
    ASSERT_FALSE(HasFatalFailure());
    // Long enough for the head, many rings and (held in the loop) several
    // loop passes; a one-shot note runs to the file's end.
    const int32_t frames = 260000;
    const int32_t held = c.loop == LoopMode::UNTIL_RELEASE ? 240000 : 250000;
    const Take memory = Note(c, false, frames, held);
    engine->ReleaseAllVoices();
    Play(4096, -1, 0, 0);
    ASSERT_EQ(engine->voices.count, 0);
    const uint32_t dropoutsBefore = engine->GetStreamDropoutCount();
    const Take streamed = Note(c, true, frames, held);

    EXPECT_EQ(engine->GetStreamDropoutCount(), dropoutsBefore);
    ASSERT_EQ(streamed.left.size(), memory.left.size());
    // The note sounds well beyond the head and the first rings.
    EXPECT_GT(testsupport::Peak(std::span<const float>(memory.left).subspan(20000, 10000)), 0.3f);
    // Unity pitch: the very values; pitched: the same values but for float
    // rounding in the readers.
    if (c.exact)
    {
        EXPECT_EQ(FirstDifference(streamed, memory), -1);
        return;
    }
    // Pitched, the memory loop and the ring readers reach the same positions
    // by different float sums, so values differ slightly. At a loop wrap the
    // memory loop's interpolation window reads the sample's own frames
    // beyond the loop points, where the ring holds the unrolled loop (the
    // loop start after the loop end): the outputs within 4 frames of a loop
    // point are left out while the note is held.
    const double ratio = std::exp2((c.key - ROOT_KEY) / 12.0);
    const double loopStart = 20011.0, loopEnd = 20011.0 + 50023.0;
    float worst = 0.0f;
    for (int32_t k = 100; k < 100 + held && k < frames; ++k)
    {
        double position = (k - 100) * ratio;
        if (c.loop != LoopMode::OFF)
        {
            while (position >= loopEnd)
                position -= loopEnd - loopStart;
            if ((k - 100) * ratio >= loopEnd - 4.0 &&
                (position < loopStart + 4.0 || position > loopEnd - 4.0))
                continue;
        }
        const auto at = static_cast<size_t>(k);
        worst = std::max({worst, std::fabs(streamed.left[at] - memory.left[at]),
                          std::fabs(streamed.right[at] - memory.right[at])});
    }
    EXPECT_LT(worst, 5e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedEqualsMemory,
    testing::Values(
        EqualCase{"Int16OneShotUnity", Storage::INT16, LoopMode::OFF, 0, ROOT_KEY, true},
        EqualCase{"Int16LoopedUnity", Storage::INT16, LoopMode::UNTIL_RELEASE, 0, ROOT_KEY, true},
        EqualCase{"FloatOneShotUnity", Storage::FLOAT, LoopMode::OFF, 0, ROOT_KEY, true},
        EqualCase{"FloatLoopedUnity", Storage::FLOAT, LoopMode::UNTIL_RELEASE, 0, ROOT_KEY, true},
        // Two passes of an "until_end" loop, then on to the end.
        EqualCase{"FloatTwoPassesUnity", Storage::FLOAT, LoopMode::UNTIL_END, 2, ROOT_KEY, true},
        EqualCase{"Int16OneShotPitched", Storage::INT16, LoopMode::OFF, 0, ROOT_KEY + 7, false},
        EqualCase{"Int16LoopedPitched", Storage::INT16, LoopMode::UNTIL_RELEASE, 0, ROOT_KEY - 5, false},
        EqualCase{"FloatOneShotPitched", Storage::FLOAT, LoopMode::OFF, 0, ROOT_KEY - 3, false},
        EqualCase{"FloatLoopedPitched", Storage::FLOAT, LoopMode::UNTIL_RELEASE, 0, ROOT_KEY + 4, false},
        // Nearly half a ring half per host block.
        EqualCase{"Int16OneShotFast", Storage::INT16, LoopMode::OFF, 0, ROOT_KEY + 18, false},
        EqualCase{"Int16LoopedFast", Storage::INT16, LoopMode::UNTIL_RELEASE, 0, ROOT_KEY + 17, false}),
    [](const testing::TestParamInfo<EqualCase>& info) { return std::string(info.param.name); });

TEST_F(StreamedVoice, APacked24BitVoicePlaysWhatItsFloatTwinPlays)
{
    // Rings of 3072 frames for both (slots of 9216 and 12288 bytes), so
    // that both read their rings over the same stretches: at unity pitch and
    // pitched, held in a loop and released.
    for (const int32_t key : {ROOT_KEY, ROOT_KEY + 5})
    {
        SCOPED_TRACE(key);
        Take takes[2];
        for (const Storage storage : {Storage::INT24, Storage::FLOAT_OF_INT24})
        {
            Open(true, true, storage == Storage::INT24 ? SLOT_BYTES * 3 / 4 : SLOT_BYTES);
            ASSERT_FALSE(HasFatalFailure());
            Instrument(storage, true, LoopMode::UNTIL_RELEASE);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(sample->storageFormat,
                      static_cast<int32_t>(storage == Storage::INT24 ? SampleFormat::INT24 : SampleFormat::FLOAT32));
            ASSERT_EQ(sample->streamsFromDisk, 1);
            const uint32_t dropouts = engine->GetStreamDropoutCount();
            takes[storage == Storage::INT24 ? 0 : 1] = Play(200000, key, 100, 150000);
            EXPECT_EQ(engine->GetStreamDropoutCount(), dropouts);
            Close();
        }
        EXPECT_GT(testsupport::Peak(std::span<const float>(takes[0].left).subspan(100000, 10000)), 0.3f);
        EXPECT_EQ(FirstDifference(takes[0], takes[1]), -1);
    }
}

TEST_F(StreamedVoice, AnOfflineRenderIsTheSameEveryTime)
{
    Open(true, true);
    ASSERT_FALSE(HasFatalFailure());
    Instrument(Storage::INT16, true, LoopMode::UNTIL_RELEASE);
    ASSERT_FALSE(HasFatalFailure());
    const Take first = Play(150000, ROOT_KEY + 2, 300, 140000);
    Play(4096, -1, 0, 0);
    const Take second = Play(150000, ROOT_KEY + 2, 300, 140000);
    EXPECT_GT(testsupport::Peak(std::span<const float>(first.left).subspan(100000, 10000)), 0.3f);
    EXPECT_EQ(FirstDifference(first, second), -1);
}

TEST_F(StreamedVoice, TheWorkerThreadFeedsARealTimeVoice)
{
    Open(true, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->GetStreamBufferFill(), 0.0);

    Instrument(Storage::FLOAT, false, LoopMode::UNTIL_RELEASE);
    ASSERT_FALSE(HasFatalFailure());
    const Take memory = Play(100000, ROOT_KEY, 0, 90000);
    Play(4096, -1, 0, 0);

    Instrument(Storage::FLOAT, true, LoopMode::UNTIL_RELEASE);
    ASSERT_FALSE(HasFatalFailure());
    Take streamed = Play(50000, ROOT_KEY, 0, 90000, true);
    // Served refills give the statistic a value while the voice streams.
    const double fill = engine->GetStreamBufferFill();
    EXPECT_GE(fill, 0.0);
    EXPECT_LE(fill, 1.0);
    const Take rest = Play(50000, ROOT_KEY, -1, 40000, true);
    streamed.left.insert(streamed.left.end(), rest.left.begin(), rest.left.end());
    streamed.right.insert(streamed.right.end(), rest.right.begin(), rest.right.end());

    EXPECT_EQ(engine->GetStreamDropoutCount(), 0u);
    EXPECT_EQ(FirstDifference(streamed, memory), -1);
    Play(4096, -1, 0, 0);
    EXPECT_EQ(engine->voices.count, 0);
    EXPECT_EQ(engine->GetStreamBufferFill(), 0.0);
}

TEST_F(StreamedVoice, VoicesThatOutrunTheWorkerEndWithoutReadingWhatItWrites)
{
    // Two octaves up a voice passes two ring halves per host block, so
    // the worker, fed only after each block and never waited for, falls
    // behind: such a voice fades out and ends at its first half that is not
    // loaded, and never reads a half the worker is filling (the sanitizer
    // tree sees any such read).
    Open(true, false, SLOT_BYTES / 2); // float halves of 768 frames
    ASSERT_FALSE(HasFatalFailure());
    Instrument(Storage::FLOAT, true, LoopMode::UNTIL_RELEASE);
    ASSERT_FALSE(HasFatalFailure());
    Take all;
    for (int32_t round = 0; round < 12; ++round)
    {
        const Take take = Play(8 * BLOCK, ROOT_KEY + 24, 0, 6 * BLOCK);
        all.left.insert(all.left.end(), take.left.begin(), take.left.end());
    }
    // A finished voice the worker still holds goes at a later block.
    for (int32_t k = 0; k < 400 && engine->voices.count > 0; ++k)
        Play(BLOCK, -1, 0, 0);
    EXPECT_EQ(engine->voices.count, 0);
    EXPECT_GT(engine->GetStreamDropoutCount(), 0u);
    for (const float x : all.left)
        ASSERT_LE(std::fabs(x), 2.0f);
}

TEST_F(StreamedVoice, WithoutTheExtensionAStreamingGroupPlaysFromMemory)
{
    Open(false, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(StreamingModuleLoaded());
    EXPECT_FALSE(engine->streamingSlots.IsAllocated());
    EXPECT_EQ(engine->samplePool.streamingClientId, -1);

    Instrument(Storage::INT16, false, LoopMode::OFF);
    ASSERT_FALSE(HasFatalFailure());
    const Take memory = Play(130000, ROOT_KEY, 0, 125000);
    Play(4096, -1, 0, 0);

    Instrument(Storage::INT16, true, LoopMode::OFF);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(sample->streamsFromDisk, 0);
    EXPECT_EQ(sample->firstResidentFrame, 0);
    {
        GP_Lock lock(engine->engineLock);
        Program* program = engine->rack.GetProgram(0);
        EXPECT_FALSE(engine->CompleteStreamingMode(*program, 0));
        EXPECT_EQ(program->GetGroup(0)->playback.mode, static_cast<int32_t>(PlaybackModeId::SAMPLER));
    }
    const Take played = Play(130000, ROOT_KEY, 0, 125000);
    EXPECT_EQ(engine->GetStreamBufferFill(), 0.0);
    EXPECT_EQ(FirstDifference(played, memory), -1);
}

} // namespace
