// The parallel tasks of a sub-block: share 1 of the voices and the insert
// effects of each output, claimed by whichever render thread comes first.
// Outputs carrying effects that work in the processing area (reverb,
// chorus, delay, limiter, equaliser), fed by voices played straight into
// them and by the slots' aux sends, give the same bytes on every host
// channel whether the rendering thread runs everything, shares it with the
// second thread, or leaves every task to the second thread.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

using enginetest::FloatWav;
using enginetest::TestEngine;

enum class Helper
{
    NONE,   // one render thread
    SHARED, // both threads claim
    ALL,    // the second thread runs every task
};

class OutputMulti
{
public:
    static constexpr int32_t HOST_CHANNELS = 32;

    OutputMulti(Helper helper, testsupport::TempDir& dir, uint32_t seed) : random(seed)
    {
        SettingsValues& settings = Settings::Values();
        const bool savedSupport = settings.multiProcessorSupport;
        const bool savedActive = settings.multiProcessorActive;
        settings.multiProcessorSupport = true;
        settings.multiProcessorActive = helper != Helper::NONE;
        engine = std::make_unique<TestEngine>();
        settings.multiProcessorSupport = savedSupport;
        settings.multiProcessorActive = savedActive;
        engine->LeaveRenderTasksToHelper(helper == Helper::ALL);
        engine->SetSampleRate(44100);
        engine->midiInputPorts[0].assignedGroup = 0;
        for (int32_t c = 0; c < HOST_CHANNELS; ++c)
            engine->rack.physOutMapping[c] = c;
        {
            GP_Lock lock(engine->engineLock);
            engine->rack.SetDefaultOutputs();
            // st. 1: equaliser and limiter; st. 2: delay; aux 1: reverb;
            // aux 2: chorus.
            Output& main = *engine->rack.GetOutput(0);
            main.effects[0].type = EffectType::FILTER;
            main.effects[0].filter.subtype = FILTER_EQ_3;
            main.effects[3].type = EffectType::LIMITER;
            engine->rack.GetOutput(1)->effects[0].type = EffectType::DELAY;
            engine->rack.GetOutput(3)->effects[0].type = EffectType::REVERB;
            engine->rack.GetOutput(4)->effects[0].type = EffectType::CHORUS;
            engine->rack.UpdateOutputEffects(false, false);
        }

        std::vector<float> noise(20000);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = 0.6f * static_cast<float>(std::sin(0.0031 * static_cast<double>(i * (i % 97))));
        Path path;
        path.ParseNative(dir.WriteFile("tasks" + std::to_string(seed) + ".wav", FloatWav(noise, 44100))
                             .string()
                             .c_str());
        Sample* sample = engine->AcquireSample(path, 0);
        // Slot 0 plays into st. 1 through its program and sends to both aux
        // outputs; slot 1's groups play straight into st. 2 and aux 1.
        for (int32_t slot = 0; slot < 2; ++slot)
        {
            Program* program = engine->rack.PrepareEmptyProgram(MakeGlobalProgramIndex(slot, 0));
            for (int32_t g = 0; g < 2; ++g)
            {
                Group* group = program->GetGroup(program->AddGroup(-1));
                group->output = slot == 0 ? Group::ROUTING_TO_PROGRAM : g == 0 ? 1 : Group::ROUTING_OUTPUT_ID_BASE;
                Zone* zone = program->GetZone(program->AddZone(program->GetGroupCount() - 1));
                zone->sample = sample;
                group->sampleChannelCount = sample->channelCount;
                group->ResetOutputRouting();
                zone->lowKey = static_cast<int16_t>(40 + 10 * g);
                zone->highKey = static_cast<int16_t>(49 + 10 * g);
                zone->rootKey = zone->lowKey;
            }
            program->MarkZonesChanged();
        }
        engine->rack.auxSendLevels[0][0] = 0.5f;
        engine->rack.auxSendLevels[0][1] = 0.4f;
    }

    ~OutputMulti()
    {
        engine->ReleaseAllVoices();
        std::vector<float> ignored;
        for (int32_t i = 0; i < 4; ++i)
            Block(512, false, ignored);
    }

    // One block of `frames` with random notes on both slots' channels when
    // `notes`; the host channels appended to out.
    void Block(int32_t frames, bool notes, std::vector<float>& out)
    {
        GP_Lock lock(engine->engineLock);
        const int32_t count = notes ? Pick(1, 6) : 0;
        for (int32_t n = 0; n < count; ++n)
        {
            const bool on = Pick(0, 3) != 0;
            engine->HandleMidiInput(static_cast<uint8_t>((on ? 0x90 : 0x80) | Pick(0, 1)),
                                    static_cast<uint8_t>(Pick(40, 59)), static_cast<uint8_t>(Pick(30, 127)), 0,
                                    Pick(0, frames - 1));
        }
        const float* host = enginetest::RenderHostBlock(*engine, frames, HOST_CHANNELS, out);
        for (int32_t h = 0; h < HOST_CHANNELS; ++h)
            for (int32_t i = 0; i < frames; ++i)
                peaks[h] = std::max(peaks[h], std::fabs(host[h * frames + i]));
    }

    // The host channel of an output's first channel.
    int32_t HostChannel(int32_t output) const { return engine->rack.GetOutput(output)->firstChannel; }

    std::unique_ptr<TestEngine> engine;
    float peaks[HOST_CHANNELS] = {};

private:
    int32_t Pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); }

    std::mt19937 random;
};

TEST(RenderTasks, OutputEffectsGiveTheSameBytesOnWhicheverThreadTheyRun)
{
    testsupport::TempDir dir;
    for (uint32_t seed : {3u, 11u})
    {
        SCOPED_TRACE(seed);
        OutputMulti serial(Helper::NONE, dir, seed);
        OutputMulti shared(Helper::SHARED, dir, seed);
        OutputMulti helper(Helper::ALL, dir, seed);
        ASSERT_FALSE(serial.engine->HasSecondRenderThread());
        ASSERT_TRUE(shared.engine->HasSecondRenderThread());
        ASSERT_TRUE(helper.engine->HasSecondRenderThread());
        std::vector<float> a, b, c;
        // Notes for a while, then the effects' tails alone; odd block sizes
        // as a host may give them.
        for (int32_t block = 0; block < 40; ++block)
        {
            const int32_t frames = block % 7 == 3 ? 333 : 1024;
            const bool notes = block < 25;
            serial.Block(frames, notes, a);
            shared.Block(frames, notes, b);
            helper.Block(frames, notes, c);
            ASSERT_EQ(a.size(), b.size());
            ASSERT_EQ(a.size(), c.size());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "block " << block;
            EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << "block " << block;
            if (testing::Test::HasFailure())
                return;
        }
        // Every output with effects sounded, and the reverb rings on after
        // the notes.
        for (int32_t o : {0, 1, 3, 4})
            EXPECT_GT(serial.peaks[serial.HostChannel(o)], 1e-3f) << "output " << o;
        std::fill(std::begin(serial.peaks), std::end(serial.peaks), 0.0f);
        serial.Block(1024, false, a);
        EXPECT_GT(serial.peaks[serial.HostChannel(3)], 1e-5f);
    }
}

// Between sub-blocks the second thread watches for the next task set for a
// while and then sleeps on its event. Blocks that follow at once, shortly
// after, and long after it has fallen asleep are all taken by it: with every
// task left to it, a wake-up it missed would stop the render.
TEST(RenderTasks, TheSecondThreadTakesTaskSetsWhetherItWatchesOrSleeps)
{
    testsupport::TempDir dir;
    OutputMulti serial(Helper::NONE, dir, 5);
    OutputMulti helper(Helper::ALL, dir, 5);
    ASSERT_TRUE(helper.engine->HasSecondRenderThread());
    std::vector<float> a, b;
    const std::chrono::microseconds gaps[] = {std::chrono::microseconds(0), std::chrono::microseconds(150),
                                              std::chrono::microseconds(290), std::chrono::microseconds(1000),
                                              std::chrono::microseconds(4000)};
    for (int32_t block = 0; block < 40; ++block)
    {
        std::this_thread::sleep_for(gaps[block % std::size(gaps)]);
        serial.Block(512, block < 30, a);
        helper.Block(512, block < 30, b);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "block " << block;
    }
    EXPECT_GT(serial.peaks[serial.HostChannel(0)], 1e-3f);
}

} // namespace
