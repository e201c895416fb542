// The processor chain driven through its effect as a host drives it:
// sub-blocks, MIDI order and offsets, transport, output switching, and the
// two halves' ownership.

#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/RecordingEngine.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using plugintest::EventList;
using plugintest::RecordingEngine;
using plugintest::TestHost;

class ProcessorChain : public testing::Test
{
protected:
    void SetUp() override
    {
        // These flags belong to no instance, so a value left by an earlier test in the same
        // process would change how this one starts.
        SetEditorFailure(false);
        SetStartupFailed(false);
    }

    // Creates the instance and fills the three pointers the tests work with. Host time that a test
    // wants in force from the start is set before this call.
    void Start(float rate = 44100.0f, int32_t blockSize = 4096)
    {
        plugin = plugintest::StartEnginePlugin(engine, rate, blockSize);
        ASSERT_NE(plugin, nullptr);
        effect = plugin->GetEffect();
    }

    // Renders one block into left and right, which the tests read afterwards; without a list the
    // block carries no MIDI.
    void Block(int32_t frames, EventList* events = nullptr)
    {
        plugintest::RenderStereoBlock(*effect, frames, events, left, right);
    }

    // Declared before the plug-in, so it is destroyed after it and outlives the instance.
    TestHost host;
    std::unique_ptr<EnginePlugin> plugin;
    // This pointer and the engine's are borrowed from the running instance and dangle once it is
    // gone.
    ShellPlugin* effect = nullptr;
    RecordingEngine* engine = nullptr;
    std::vector<float> left, right;
};

TEST_F(ProcessorChain, LongBlocksRenderInSubBlocksOf1024)
{
    Start();
    struct Case
    {
        int32_t frames;
        std::vector<int32_t> parts;
    };
    // The lengths cover a short block, the exact limit, a multiple of it and two with a remainder:
    // 3000 = 1024 + 1024 + 952.
    for (const Case& c : {Case{512, {512}}, Case{1024, {1024}}, Case{2048, {1024, 1024}}, Case{1500, {1024, 476}},
                          Case{3000, {1024, 1024, 952}}})
    {
        // One engine serves all cases. Clearing keeps the reserved capacity, which matters because
        // the engine stops recording when a list is full.
        engine->renders.clear();
        engine->eventFrames.clear();
        Block(c.frames);
        ASSERT_EQ(engine->renders.size(), c.parts.size()) << c.frames;
        // Events are processed once per sub-block with that sub-block's length, not once for the
        // host's whole block.
        EXPECT_EQ(engine->eventFrames, c.parts) << c.frames;
        int32_t offset = 0;
        for (size_t i = 0; i < c.parts.size(); ++i)
        {
            const plugintest::RenderCall& call = engine->renders[i];
            EXPECT_EQ(call.frames, c.parts[i]);
            EXPECT_EQ(call.start, 0);
            EXPECT_EQ(call.mode, 1);
            // The chain moves the output pointers and leaves the start at 0. The third part of a
            // 3000-frame block thus begins at left.data() + 2048.
            EXPECT_EQ(call.first, left.data() + offset) << c.frames << " part " << i;
            EXPECT_EQ(call.second, right.data() + offset);
            offset += c.parts[i];
        }
        // Every frame was rendered, none beyond.
        for (int32_t i = 0; i < c.frames; ++i)
            ASSERT_EQ(left[static_cast<size_t>(i)], 0.25f) << c.frames << " frame " << i;
    }
}

TEST_F(ProcessorChain, HostMidiArrivesInOrderOnPortZero)
{
    Start();
    EventList events;
    events.Add(0, 0x90, 60, 100);
    events.Add(10, 0x90, 64, 90);
    events.Add(10, 0x80, 60, 0);
    events.Add(40, 0xB0, 7, 127);
    Block(512, &events);
    ASSERT_EQ(engine->midi.size(), 4u);
    // Two events share frame 10 and must keep the order of the list: the note-on for key 64 comes
    // before the note-off for key 60.
    const int32_t offsets[] = {0, 10, 10, 40};
    const uint8_t statuses[] = {0x90, 0x90, 0x80, 0xB0};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(engine->midi[i].offset, offsets[i]);
        EXPECT_EQ(engine->midi[i].status, statuses[i]);
        EXPECT_EQ(engine->midi[i].port, 0);
    }
    EXPECT_EQ(engine->midi[1].data1, 64);
    EXPECT_EQ(engine->midi[1].data2, 90);
}

// Host events reach the engine in frame order inside the block: one before
// the block at its first frame, one past it at its last frame, and a list
// out of order sorted.
TEST_F(ProcessorChain, BadEventOffsetsStayInsideTheBlockInFrameOrder)
{
    Start();
    EventList events;
    events.Add(-5, 0x90, 60, 100);
    events.Add(30, 0x90, 61, 100);
    events.Add(20, 0x90, 62, 100);
    events.Add(50, 0x90, 63, 100);
    events.Add(5000, 0x90, 64, 100);
    Block(64, &events);
    ASSERT_EQ(engine->midi.size(), 5u);
    // The block has 64 frames, so 5000 becomes 63 and -5 becomes 0. Key 62 at frame 20 moves ahead
    // of key 61 at frame 30, though it was added later.
    const int32_t offsets[] = {0, 20, 30, 50, 63};
    const uint8_t keys[] = {60, 62, 61, 63, 64};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(engine->midi[i].offset, offsets[i]) << i;
        EXPECT_EQ(engine->midi[i].data1, keys[i]) << i;
    }
}

struct TransportCase
{
    // Becomes part of the test's name, so it must be unique among the cases and consist of
    // letters, digits or underscores.
    const char* name;
    // Decides which of the host's time fields count; with 0 the position, tempo and signature
    // below are ignored.
    int32_t flags;
    double ppq, barStart, tempo, rate;
    int32_t numerator, denominator;
    // Both are expected counts in frames, not beats.
    int32_t sinceBar, perBar;
    int16_t expectNumerator, expectDenominator;
};

class Transport : public ProcessorChain, public testing::WithParamInterface<TransportCase>
{
};

TEST_P(Transport, BecomesTheEnginesMusicalPosition)
{
    const TransportCase& c = GetParam();
    host.hasTime = true;
    host.time.flags = c.flags;
    host.time.ppqPos = c.ppq;
    host.time.barStartPos = c.barStart;
    host.time.tempo = c.tempo;
    host.time.sampleRate = c.rate;
    host.time.timeSigNumerator = c.numerator;
    host.time.timeSigDenominator = c.denominator;
    // The effect starts at the rate the host time reports, so the two agree.
    Start(static_cast<float>(c.rate));
    Block(256);
    // Beats since the bar start times the frames of a beat, which are 60 / tempo x rate, rounded
    // to whole frames.
    EXPECT_EQ(engine->transport.samplesSinceBarStart, c.sinceBar);
    EXPECT_EQ(engine->transport.barLengthSamples, c.perBar);
    EXPECT_EQ(engine->transport.timeSigNumerator, c.expectNumerator);
    EXPECT_EQ(engine->transport.timeSigDenominator, c.expectDenominator);
}

// At 120 beats per minute and 44100 Hz a beat is 22050 frames: 0.75 beat is 16537.5, rounded to
// 16538, and a bar of three is 66150. A tempo of zero or below gives zero for both counts but
// keeps the signature. A zero denominator falls back to 4/4 with no bar length, while the position
// still counts. The tiny tempo makes a beat about 2.6e15 frames, so both counts must stop at the
// largest int32_t instead of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Transport,
    testing::Values(TransportCase{"ThreeFour", 0x2E00, 4.75, 4.0, 120.0, 44100.0, 3, 4, 16538, 66150, 3, 4},
                    TransportCase{"NoFlags", 0, 4.75, 4.0, 120.0, 44100.0, 3, 4, 0, 0, 4, 4},
                    TransportCase{"ZeroTempo", 0x2E00, 4.75, 4.0, 0.0, 44100.0, 3, 4, 0, 0, 3, 4},
                    TransportCase{"NegativeTempo", 0x2E00, 4.75, 4.0, -90.0, 44100.0, 3, 4, 0, 0, 3, 4},
                    TransportCase{"ZeroDenominator", 0x2E00, 4.75, 4.0, 120.0, 44100.0, 3, 0, 16538, 0, 4, 4},
                    TransportCase{"TinyTempo", 0x2E00, 1.0e6, 0.0, 1.0e-9, 44100.0, 4, 4,
                                  std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 4, 4}),
    [](const testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

TEST_F(ProcessorChain, NextBeatIsStoredWhenItFallsInsideTheBlock)
{
    host.hasTime = true;
    host.time.flags = 0x2E00;
    host.time.tempo = 120.0; // a beat is 22050 frames
    host.time.sampleRate = 44100.0;
    host.time.timeSigNumerator = 4;
    host.time.timeSigDenominator = 4;
    host.time.barStartPos = 0.0;
    host.time.ppqPos = 0.99; // 0.01 beat before the next one: 220.5 frames
    Start();
    Block(512);
    ASSERT_EQ(engine->hostTimes.size(), 1u);
    // The stored time is an offset from the block's first frame and keeps its fraction; the
    // tolerance allows for 0.99 not being exact in binary.
    EXPECT_NEAR(engine->hostTimes[0], 220.5, 1e-6);
    host.time.ppqPos = 0.5; // 11025 frames away: not in this block
    Block(512);
    // A beat beyond the block stores nothing, so the count stays at the one entry from before.
    EXPECT_EQ(engine->hostTimes.size(), 1u);
}

TEST_F(ProcessorChain, WithoutHostTimeTheEffectsRateIsUsed)
{
    host.hasTime = false;
    // A rate other than the fixture's default, so a leftover 44100 would be noticed.
    Start(48000.0f);
    Block(128);
    EXPECT_EQ(engine->sampleRate, 48000.0f);
    // Without a tempo there is no bar length, and the signature falls back to 4/4, as in the case
    // without flags.
    EXPECT_EQ(engine->transport.barLengthSamples, 0);
    EXPECT_EQ(engine->transport.timeSigNumerator, 4);
}

TEST_F(ProcessorChain, OutputsFedByTheEngineAreSwitchedOn)
{
    Start();
    // Only the first output's two channels are routed to the host.
    for (int32_t c = 2; c < Engine::OUTPUT_CHANNELS; ++c)
        engine->outputRouting[c] = -1;
    // The routing is looked at during a block, so the edits made after Start take effect here.
    Block(64);
    for (int32_t i = 0; i < 32; ++i)
    {
        // The effect's off switch and the engine's used flag are opposites: output 0 is not off
        // and used is 1, output 2 is off and used is 0.
        EXPECT_EQ(effect->IsChannelOff(true, i), i >= 2) << i;
        EXPECT_EQ(engine->outputUsed[i], i < 2 ? 1 : 0) << i;
    }
    EXPECT_TRUE(engine->outputsChanged);

    // Cleared by hand, so that the next block shows whether an unchanged routing raises it again.
    engine->outputsChanged = false;
    Block(64); // nothing changed
    EXPECT_FALSE(engine->outputsChanged);

    // The index is the engine's channel and the value the host output it feeds. Output 1 loses its
    // only source and goes off, while 5 goes on.
    engine->outputRouting[1] = 5; // the second channel now goes to host output 5
    Block(64);
    EXPECT_TRUE(engine->outputsChanged);
    EXPECT_FALSE(effect->IsChannelOff(true, 0));
    EXPECT_TRUE(effect->IsChannelOff(true, 1));
    EXPECT_FALSE(effect->IsChannelOff(true, 5));
    // The switched-off second output is silent, the first carries the engine's output.
    EXPECT_EQ(left[10], 0.25f);
    EXPECT_EQ(right[10], 0.0f);
}

TEST_F(ProcessorChain, IdentityAndNames)
{
    Start();
    EXPECT_EQ(plugin->GetNumInputs(), 0);
    EXPECT_EQ(plugin->GetNumOutputs(), 2);
    EXPECT_TRUE(plugin->CanDoSampleRate(12345.0f));
    char text[64];
    // There are no inputs, yet asking for one by index still yields a readable text.
    plugin->GetInputName(3, text, sizeof(text));
    EXPECT_STREQ(text, "Input (not available)");
    plugin->GetOutputName(1, text, sizeof(text));
    // Names count from 1, so index 1 is output #2.
    EXPECT_STREQ(text, "plugin output #2");
    EXPECT_EQ(plugin->GetProcessor(), static_cast<ProcessorBase*>(engine));
    // The overload is answered with false, and the engine is asked once to release voices.
    EXPECT_FALSE(plugin->OnCpuOverload());
    EXPECT_EQ(engine->throttles, 1);
    EXPECT_EQ(engine->GetHost(), plugin.get());
}

TEST_F(ProcessorChain, AnInstanceWithoutEngineIsSilentAndRefusesNothingElse)
{
    // The factory yields no engine, but the processor and its effect are still built, so each call
    // below has to cope without one.
    EnginePlugin bare(TestHost::Callback, [] { return static_cast<Engine*>(nullptr); });
    char text[32];
    bare.GetOutputName(0, text, sizeof(text));
    EXPECT_STREQ(text, "<unknown>");
    EXPECT_EQ(bare.GetNumOutputs(), 0);
    EXPECT_EQ(bare.GetProcessor(), nullptr);
    ShellPlugin* shell = bare.GetEffect();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->GetEngineProcessor(), nullptr);
    shell->SetSampleRate(44100.0f);
    shell->Resume();
    EXPECT_TRUE(shell->IsFirstActivationDone());
    // The host's replacing outputs held something else before the block.
    std::vector<float> left(64, 3.0f);
    std::vector<float> right(64, 3.0f);
    float* outputs[2] = {left.data(), right.data()};
    // There are no inputs to read, so null is passed for them.
    shell->ProcessReplacing(nullptr, outputs, 64);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(right, std::vector<float>(64, 0.0f));
    char* dummy = nullptr;
    EXPECT_EQ(shell->GetChunk(reinterpret_cast<void**>(&dummy), false), 0);
    // The processor base answers this word with 1; without an engine the shell gives a definite
    // no.
    EXPECT_EQ(shell->CanDo(const_cast<char*>("receiveVstMidiEvent")), -1);
}

TEST_F(ProcessorChain, EngineChangesReachTheHostAsAutomation)
{
    Start();
    plugin->OnParameterChanged(12, 0.5f, 0);
    // One change gives exactly one automation call, with index and value as they were passed.
    ASSERT_EQ(host.automation.size(), 1u);
    EXPECT_EQ(host.automation[0].index, 12);
    EXPECT_EQ(host.automation[0].value, 0.5f);
}

TEST_F(ProcessorChain, DeletingTheProcessorFirstTakesTheEffectWithIt)
{
    Start();
    plugin.reset(); // the effect goes too; the sanitizers report a leak or a double delete
    SUCCEED();
}

TEST_F(ProcessorChain, ClosingTheEffectFirstTakesTheProcessorWithIt)
{
    Start();
    // The record is fetched before the close, because closing destroys the effect it is reached
    // through.
    platform::vst::AEffect* record = effect->GetAEffect();
    // The smart pointer has to let go first: closing deletes the processor, and a second delete
    // would follow at the end of the test.
    EnginePlugin* processor = plugin.release();
    (void)processor; // owned by the effect from here on
    EXPECT_EQ(record->dispatcher(record, platform::vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

// An engine that never gets a usable rate.
class RatelessEngine : public RecordingEngine
{
public:
    // Ignores the requested rate, so the rate is still zero when a block arrives.
    void SetSampleRate(int32_t) override { sampleRate = 0.0f; }
};

// An engine during whose render the host runs another block of the same
// instance, which finds the first one still running.
class ReenteredEngine : public RecordingEngine
{
public:
    void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept override
    {
        // The outer block is recorded and filled before the nested call, so a second record could
        // only come from the inner block.
        RecordingEngine::RenderBlock(outputs, start, frames, mode);
        // The pointer is null until the test sets it, so blocks during start-up do not nest. The
        // flag limits the nesting to one level; without it, an inner block that did render would
        // call itself again and again.
        if (effect == nullptr || reentered)
            return;
        reentered = true;
        float* inner[2] = {innerLeft.data(), innerRight.data()};
        effect->ProcessReplacing(nullptr, inner, static_cast<int32_t>(innerLeft.size()));
    }

    ShellPlugin* effect = nullptr;
    bool reentered = false;
    // 9 differs both from silence and from the rendered 0.25, so an untouched buffer is told apart
    // from either result.
    std::vector<float> innerLeft = std::vector<float>(64, 9.0f);
    std::vector<float> innerRight = std::vector<float>(64, 9.0f);
};

// A block the instance cannot render writes silence over what the host's
// replacing outputs held.
TEST_F(ProcessorChain, ABlockThatCannotRenderWritesSilence)
{
    {
        RatelessEngine* rateless = nullptr;
        auto instance = plugintest::StartEnginePlugin(rateless, 44100.0f, 4096);
        ASSERT_NE(instance, nullptr);
        plugintest::RenderStereoBlock(*instance->GetEffect(), 256, nullptr, left, right);
        // Silence alone is not enough: the engine must not have been asked to render at all.
        EXPECT_TRUE(rateless->renders.empty());
        EXPECT_EQ(left, std::vector<float>(256, 0.0f));
        EXPECT_EQ(right, std::vector<float>(256, 0.0f));
    }
    {
        ReenteredEngine* reentered = nullptr;
        auto instance = plugintest::StartEnginePlugin(reentered, 44100.0f, 4096);
        ASSERT_NE(instance, nullptr);
        // Set only after the start, which arms the nested call for the next block.
        reentered->effect = instance->GetEffect();
        plugintest::RenderStereoBlock(*instance->GetEffect(), 256, nullptr, left, right);
        ASSERT_TRUE(reentered->reentered);
        EXPECT_EQ(reentered->renders.size(), 1u); // the inner block rendered nothing
        // Refusing the inner block must not disturb the outer one, whose level is still there on
        // all 256 frames.
        EXPECT_EQ(left, std::vector<float>(256, 0.25f));
        EXPECT_EQ(reentered->innerLeft, std::vector<float>(64, 0.0f));
        EXPECT_EQ(reentered->innerRight, std::vector<float>(64, 0.0f));
    }
}

} // namespace
