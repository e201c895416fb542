// A note through the built libquaverly.so, loaded by path and driven by the
// project's host exactly as a host drives it: a one-zone program of a
// one-second sine is installed into the engine of the loaded instance, a
// note-on and a note-off come as host MIDI of three blocks of 1000 frames,
// and the host's output is measured: the note sounds from its frame and ends
// in a 10 ms fade after its release frame.
//
// The plug-in offers no patch format yet, so the test installs the program
// through the engine object of the instance: the AEffect's object leads to
// the library's engine host, whose virtual calls answer the processor and
// with it the engine (the library and this test are built from the same
// sources in the same tree, so the object layouts agree).

#include "ab/src/VstEffectAdapter.h"
#include "ab/src/VstEffectBase.h"
#include "engine/core/Engine.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "host/VstHost.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path LIBRARY = QUAVERLY_PLUGIN_LIBRARY;
constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 1000;

// A mono 32-bit float WAV file of a 441 Hz sine (a period of 100 frames)
// that starts at its peak, one second long.
std::string SineWav()
{
    auto le32 = [](uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    auto le16 = [](uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    };
    std::vector<float> frames(RATE);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(
            0.8 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0 + std::numbers::pi / 2.0));
    std::string data(frames.size() * 4, '\0');
    std::memcpy(data.data(), frames.data(), data.size());
    const std::string fmt = le16(3) + le16(1) + le32(RATE) + le32(RATE * 4) + le16(4) + le16(32);
    const std::string body = "WAVE" + std::string("fmt ") + le32(static_cast<uint32_t>(fmt.size())) + fmt +
                             "data" + le32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// The engine of a loaded instance, reached through its AEffect record.
Engine* EngineOf(host::VstHost& plugin)
{
    auto* base = static_cast<VstEffectBase*>(plugin.Effect()->object);
    auto* adapter = static_cast<VstEffectAdapter*>(base);
    ProcessorProxy* proxy = static_cast<EngineHost*>(adapter)->GetProcessor();
    ProcessorBase* processor = proxy != nullptr ? proxy->GetProcessor() : nullptr;
    return processor != nullptr ? static_cast<Engine*>(static_cast<EngineProcessor*>(processor)) : nullptr;
}

class LibraryEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string command = std::string(QUAVERLY_SETUP_FOLDERS) + " '" +
                                    (install.Path() / "Quaverly").string() + "' '" +
                                    (install.Path() / "Content").string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    testsupport::ConfigDir config;
    testsupport::TempDir install;
};

TEST_F(LibraryEngine, ANoteOfAOneZoneProgramSoundsFromItsFrameAndFadesAfterItsRelease)
{
    host::HostSettings settings;
    settings.sampleRate = RATE;
    settings.blockSize = BLOCK;
    host::HostError error;
    auto plugin = host::VstHost::Load(LIBRARY, settings, error);
    ASSERT_NE(plugin, nullptr) << error.message;
    plugin->Resume();
    ASSERT_TRUE(plugin->ProcessBlock({}, BLOCK)) << plugin->LastError().message;

    // The program, installed between two blocks on the thread that calls them.
    Engine* engine = EngineOf(*plugin);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->GetSampleRate(), static_cast<float>(RATE));
    const fs::path file = install.WriteFile("sine.wav", SineWav());
    Path path;
    path.ParseNative(file.string().c_str());
    engine->midiInputPorts[0].assignedGroup = 0;
    Program* program = engine->rack.PrepareEmptyProgram(0);
    ASSERT_NE(program, nullptr);
    program->EnsureGroup();
    Zone* zone = program->GetZone(program->AddZone(0));
    ASSERT_NE(zone, nullptr);
    zone->sample = engine->AcquireSample(path, 0);
    ASSERT_NE(zone->sample, nullptr);
    zone->lowKey = zone->highKey = zone->rootKey = 69;
    Group* group = program->GetGroup(0);
    group->volume = group->volumeStart = group->volumeEnd = 1.0f;
    group->sampleChannelCount = zone->sample->channelCount;
    group->ResetOutputRouting();
    program->MarkZonesChanged();

    std::vector<float> out;
    auto block = [&](std::vector<host::TimedMidi> events)
    {
        ASSERT_TRUE(plugin->ProcessBlock(events, BLOCK)) << plugin->LastError().message;
        const std::span<const float> left = plugin->Output(0);
        ASSERT_EQ(left.size(), static_cast<size_t>(BLOCK));
        out.insert(out.end(), left.begin(), left.end());
    };
    block({host::TimedMidi::NoteOn(100, 0, 69, 127)});
    block({host::TimedMidi::NoteOff(500, 0, 69)});
    block({});
    ASSERT_EQ(out.size(), 3000u);

    const std::span<const float> all(out);
    EXPECT_EQ(testsupport::FindOnset(all, 1e-6f), 100);
    EXPECT_NEAR(testsupport::EstimateFrequency(all.subspan(100, 1400), RATE), 441.0, 0.5);
    const double held = testsupport::Rms(all.subspan(1000, 500));
    EXPECT_GT(held, 0.05);
    // A 10 ms fade after the release frame: 441 frames at 44.1 kHz.
    const size_t end = testsupport::FindEnd(all, 1e-6f);
    EXPECT_GE(end, 1500u + 400u);
    EXPECT_LE(end, 1500u + 442u);
    EXPECT_LT(testsupport::Rms(all.subspan(1700, 100)), held);
    for (size_t i = 1500 + 442; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i << ": the voice has ended";
    plugin->Close();
}

} // namespace
