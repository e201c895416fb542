// Voices sound through the whole engine: a plug-in instance with its real
// engine, a program built with the model's and samples' own operations (a
// zone of a 16-bit sine sample with a sustain loop), host MIDI notes sent as a
// host sends them, and the host's output measured: every note at its pitch,
// from its frame, until its release.

#include "RenderRig.h"

#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace
{
using plugintest::EventList;
using plugintest::TestHost;
using rendertest::Frames16;
using rendertest::Wav16;

constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 512;
constexpr int32_t ROOT_KEY = 69;
constexpr double ROOT_HZ = 441.0; // a period of exactly 100 frames

struct Note
{
    int32_t key;
    int32_t on;  // frame
    int32_t off; // frame
};

class EngineSound : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = plugintest::StartEnginePlugin(engine, static_cast<float>(RATE), BLOCK);
        ASSERT_NE(plugin, nullptr);
        effect = plugin->GetEffect();
    }

    void TearDown() override
    {
        if (engine != nullptr)
        {
            engine->ReleaseAllVoices();
            Render(4096, {});
        }
    }

    // One program on slot 0: a 16-bit sine of 441 Hz rooted at key 69, three
    // seconds long, held by an "until_release" loop over whole periods.
    void Instrument()
    {
        auto sine = [](int32_t k) {
            return static_cast<int16_t>(
                std::lround(0.8 * 32767.0 * std::sin(2.0 * std::numbers::pi * k / 100.0)));
        };
        const auto file = dir.WriteFile("sine16.wav", Wav16(1, RATE, Frames16(3 * RATE, sine)));
        Path path;
        path.ParseNative(file.string().c_str());
        GP_Lock lock(engine->engineLock);
        Program* program = engine->rack.PrepareEmptyProgram(0);
        ASSERT_NE(program, nullptr);
        program->EnsureGroup();
        Group* group = program->GetGroup(0);
        group->volume = group->volumeStart = group->volumeEnd = 1.0f;
        const int32_t z = program->AddZone(0);
        ASSERT_GE(z, 0);
        Zone* zone = program->GetZone(z);
        zone->sample = engine->AcquireSample(path, 0);
        ASSERT_NE(zone->sample, nullptr);
        ASSERT_EQ(zone->sample->storageFormat, static_cast<int32_t>(SampleFormat::INT16));
        zone->rootKey = ROOT_KEY;
        ZoneLoop& sustain = zone->loops[0];
        sustain.loopStart = 10000;
        sustain.loopLength = 100000;
        sustain.mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
        // The group routes its one channel to both outputs.
        group->sampleChannelCount = zone->sample->channelCount;
        group->ResetOutputRouting();
        program->MarkZonesChanged();
    }

    // Renders frames in host blocks, sending each note's on and off at its
    // frame; appends the host's two channels.
    void Render(int32_t frames, const std::vector<Note>& notes)
    {
        const int32_t base = static_cast<int32_t>(left.size());
        for (int32_t done = 0; done < frames; done += BLOCK)
        {
            const int32_t n = std::min(BLOCK, frames - done);
            EventList events;
            for (const Note& note : notes)
            {
                const int32_t on = note.on - base - done;
                const int32_t off = note.off - base - done;
                if (off >= 0 && off < n)
                    events.Add(off, 0x80, static_cast<uint8_t>(note.key), 64);
                if (on >= 0 && on < n)
                    events.Add(on, 0x90, static_cast<uint8_t>(note.key), 100);
            }
            plugintest::AppendStereoBlock(*effect, n, &events, left, right);
        }
    }

    TestHost host;
    testsupport::TempDir dir;
    std::unique_ptr<EnginePlugin> plugin;
    ShellPlugin* effect = nullptr;
    Engine* engine = nullptr;
    std::vector<float> left, right;
};

TEST_F(EngineSound, HostNotesPlayAtTheirPitchesFromTheirFrames)
{
    Instrument();
    const std::vector<Note> notes = {
        {69, 1000, 23000},   // 441 Hz
        {76, 30100, 52100},  // a fifth up
        {57, 60333, 82333},  // an octave down
        {81, 90007, 112007}, // an octave up
    };
    Render(120000, notes);
    const std::span<const float> out(left);
    for (const Note& note : notes)
    {
        SCOPED_TRACE(testing::Message() << "key " << note.key);
        const double hz = ROOT_HZ * std::exp2((note.key - ROOT_KEY) / 12.0);
        // Silence up to the note's frame; its first period starts there.
        EXPECT_EQ(testsupport::Peak(out.subspan(static_cast<size_t>(note.on - 500), 500)), 0.0f);
        const long onset = testsupport::FindOnset(out.subspan(static_cast<size_t>(note.on), 100), 0.02f);
        EXPECT_GE(onset, 0);
        EXPECT_LE(onset, 2);
        // Its pitch while held, measured over 10000 frames.
        const auto held = out.subspan(static_cast<size_t>(note.on + 1000), 10000);
        EXPECT_NEAR(testsupport::EstimateFrequency(held, RATE), hz, hz * 0.0005);
        EXPECT_NEAR(testsupport::Peak(held), 0.8f, 0.01f);
        // The release fades it within 10 ms.
        EXPECT_EQ(testsupport::Peak(out.subspan(static_cast<size_t>(note.off + 500), 1000)), 0.0f);
    }
    EXPECT_EQ(left, right);
    EXPECT_EQ(engine->voices.count, 0);
}

} // namespace
