// The engine inside the plug-in's processor, driven as a host drives it:
// host MIDI reaches the engine's input with its offsets and sounds there,
// blocks are cut into sub-blocks, the transport and the sample rate arrive.
// And the engine inside the player's processor, whose song reaches the
// engine's input while an editor suspends the engine.

#include "tests/engine/core/EngineFixture.h"

#include "gp/src/Common/GP_Path.h"
#include "plugin/EnginePlugin.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{

using enginetest::FloatWav;
using enginetest::TestEngine;
using plugintest::EventList;
using plugintest::TestHost;

// The engine with its sub-blocks recorded.
class CountingEngine : public TestEngine
{
public:
    CountingEngine() { subBlocks.reserve(64); }
    void ProcessEvents(int32_t frames) noexcept override
    {
        if (subBlocks.size() < subBlocks.capacity())
            subBlocks.push_back({frames, transport.samplesSinceBarStart});
        TestEngine::ProcessEvents(frames);
    }
    struct SubBlock
    {
        int32_t frames, barPosition;
    };
    std::vector<SubBlock> subBlocks;
};

class EngineInPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        SetEditorFailure(false);
        SetStartupFailed(false);
    }

    void Start()
    {
        plugin = plugintest::StartEnginePlugin(engine, 44100.0f, 4096);
        ASSERT_NE(plugin, nullptr);
        effect = plugin->GetEffect();
    }

    // One program on slot 0 playing a constant 0.5 (mono sample) on every key.
    void Instrument()
    {
        const auto file = dir.WriteFile("c.wav", FloatWav(std::vector<float>(100000, 0.5f), 44100));
        Path path;
        path.ParseNative(file.string().c_str());
        Program* program = engine->rack.PrepareEmptyProgram(0);
        program->EnsureGroup();
        const int32_t z = program->AddZone(0);
        program->GetZone(z)->sample = engine->AcquireSample(path, 0);
        Group* group = program->GetGroup(0);
        group->volume = 1.0f;
        // The group's default routing for its mono samples (one channel to
        // every output), as the engine gives a group whose channel count is set.
        group->sampleChannelCount = 1;
        group->ResetOutputRouting();
        program->MarkZonesChanged();
    }

    void Block(int32_t frames, EventList* events = nullptr)
    {
        plugintest::RenderStereoBlock(*effect, frames, events, left, right);
    }

    void TearDown() override
    {
        if (engine != nullptr)
        {
            engine->ReleaseAllVoices();
            Block(4096);
        }
    }

    TestHost host;
    testsupport::TempDir dir;
    std::unique_ptr<EnginePlugin> plugin;
    ShellPlugin* effect = nullptr;
    CountingEngine* engine = nullptr;
    std::vector<float> left, right;
};

TEST_F(EngineInPlugin, HostNotesSoundAtTheirOffsets)
{
    Start();
    Instrument();
    EventList events;
    events.Add(100, 0x90, 60, 127);
    events.Add(300, 0x90, 72, 127);
    Block(512, &events);
    for (int32_t i = 0; i < 512; ++i)
    {
        const float expected = i < 100 ? 0.0f : i < 300 ? 0.5f : 1.0f; // one, then two voices at 0.5
        ASSERT_NEAR(left[static_cast<size_t>(i)], expected, 1e-6) << "frame " << i;
        ASSERT_EQ(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) << "frame " << i;
    }
    EXPECT_EQ(engine->voices.count, 2);

    // A note-off at 200 fades its voice out over 10 ms (441 frames).
    EventList off;
    off.Add(200, 0x80, 60, 64);
    Block(1024, &off);
    EXPECT_NEAR(left[199], 1.0f, 1e-6);
    EXPECT_NEAR(left[200 + 220], 0.75f, 0.01) << "half way through the fade";
    EXPECT_NEAR(left[200 + 441 + 5], 0.5f, 1e-6) << "the other voice goes on";
    EXPECT_EQ(engine->voices.count, 1);
}

TEST_F(EngineInPlugin, LongBlocksAreCutIntoSubBlocksWhileTheBarPositionMoves)
{
    host.hasTime = true;
    host.time.flags = 0x200 | 0x400 | 0x800 | 0x2000;
    host.time.tempo = 120.0;
    host.time.sampleRate = 44100.0;
    host.time.timeSigNumerator = 4;
    host.time.timeSigDenominator = 4;
    host.time.barStartPos = 8.0;
    host.time.ppqPos = 9.75; // 1.75 quarter notes after the bar start
    Start();
    Block(2500);
    ASSERT_EQ(engine->subBlocks.size(), 3u);
    EXPECT_EQ(engine->subBlocks[0].frames, 1024);
    EXPECT_EQ(engine->subBlocks[1].frames, 1024);
    EXPECT_EQ(engine->subBlocks[2].frames, 452);
    EXPECT_EQ(engine->subBlocks[0].barPosition, 38588);
    EXPECT_EQ(engine->subBlocks[1].barPosition, 38588 + 1024);
    EXPECT_EQ(engine->subBlocks[2].barPosition, 38588 + 2048);
    EXPECT_EQ(engine->transport.barLengthSamples, 88200);
    EXPECT_EQ(engine->sampleTime, 2500);

    host.time.tempo = 90.0;
    Block(64);
    EXPECT_EQ(engine->tempo, 90.0f);
    host.time.flags &= ~0x400; // no valid tempo: the last one stays
    host.time.tempo = 150.0;
    Block(64);
    EXPECT_EQ(engine->tempo, 90.0f);
    EXPECT_EQ(engine->transport.barLengthSamples, 0);
}

// The engine of a player, counting the song's messages that reach it.
class PlayerEngine : public TestEngine
{
public:
    void HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                         int32_t offset) noexcept override
    {
        messages.fetch_add(1, std::memory_order_relaxed);
        TestEngine::HandleMidiInput(status, data1, data2, port, offset);
    }
    std::atomic<int32_t> messages{0};
};

TEST(EngineInPlayer, TheSongReachesTheEngineWhileAnEditorSuspendsItAgainAndAgain)
{
    // The song's messages reach the engine's input inside the player's block
    // step, while an editor's suspends drop the engine's pending records:
    // both happen under the engine lock.
    TestHost host;
    testsupport::TempDir dir;
    PlayerEngine* engine = nullptr;
    auto player = std::make_unique<PlayerPlugin>(TestHost::Callback,
                                                 [&engine]
                                                 {
                                                     engine = new PlayerEngine();
                                                     return engine;
                                                 });
    ASSERT_NE(engine, nullptr);
    player->GetEffect()->SetSampleRate(44100.0f);
    engine->midiInputPorts[0].assignedGroup = 0;
    {
        const auto file = dir.WriteFile("c.wav", FloatWav(std::vector<float>(100000, 0.5f), 44100));
        Path path;
        path.ParseNative(file.string().c_str());
        Program* program = engine->rack.PrepareEmptyProgram(0);
        program->EnsureGroup();
        program->GetZone(program->AddZone(0))->sample = engine->AcquireSample(path, 0);
        program->MarkZonesChanged();
    }
    // A chord of four notes on every tick at 240 beats per minute, each held
    // for one tick: a message for nearly every block.
    std::vector<playertest::SongEvent> events{playertest::Tempo(0, 240)};
    for (uint32_t tick = 0; tick < 2000; ++tick)
    {
        for (uint8_t k = 0; k < 4; ++k)
        {
            const auto key = static_cast<uint8_t>(40 + (tick * 4 + k) % 40);
            events.push_back(playertest::NoteOn(tick, key));
            events.push_back(playertest::NoteOff(tick + 1, key));
        }
    }
    ASSERT_TRUE(player->LoadMidiFile(
        GP_Path(dir.WriteFile("song.mid", playertest::SongFile({playertest::TrackBody(events)})).string())));
    player->Start();

    std::atomic<bool> stop{false};
    std::atomic<int32_t> mostVoices{0};
    std::thread audio(
        [&]
        {
            std::vector<float> left(256), right(256);
            float* table[2] = {left.data(), right.data()};
            while (!stop.load())
            {
                player->Process(nullptr, table, 0, 2, 256);
                GP_Lock lock(engine->engineLock);
                if (engine->voices.count > mostVoices.load())
                    mostVoices.store(engine->voices.count);
            }
        });
    // The song sounds before the editor starts.
    for (int32_t wait = 0; wait < 10000 && mostVoices.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int32_t round = 0; round < 1000; ++round)
    {
        engine->Suspend(false);
        engine->Resume();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(engine->messages.load(), 0);
    EXPECT_GT(mostVoices.load(), 0) << "the song's notes played";
    player->Stop();
    engine->ReleaseAllVoices();
}

} // namespace
