// The engine inside the plug-in's processor, driven as a host drives it:
// host MIDI reaches the engine's input with its offsets and sounds there,
// blocks are cut into sub-blocks, the transport and the sample rate arrive.

#include "tests/engine/core/EngineFixture.h"

#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

} // namespace
