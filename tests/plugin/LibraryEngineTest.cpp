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
#include "tests/engine/core/NoteThroughEngine.h"
#include "tests/plugin/LibraryFixture.h"
#include "tests/support/WavBytes.h"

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

using plugintest::LIBRARY;
constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 1000;

// The engine of a loaded instance, reached through its AEffect record.
Engine* EngineOf(host::VstHost& plugin)
{
    auto* base = static_cast<VstEffectBase*>(plugin.Effect()->object);
    auto* adapter = static_cast<VstEffectAdapter*>(base);
    ProcessorProxy* proxy = static_cast<EngineHost*>(adapter)->GetProcessor();
    ProcessorBase* processor = proxy != nullptr ? proxy->GetProcessor() : nullptr;
    return processor != nullptr ? static_cast<Engine*>(static_cast<EngineProcessor*>(processor)) : nullptr;
}

using LibraryEngine = plugintest::LibraryFixture;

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
    const fs::path file = files.WriteFile("sine.wav", testsupport::WavFloat32(1, RATE, enginetest::Sine()));
    Path path;
    path.ParseNative(file.string().c_str());
    engine->midiInputPorts[0].assignedGroup = 0;
    ASSERT_TRUE(enginetest::InstallSineProgram(*engine, path));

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
    enginetest::ExpectNoteFromOffsetToFade(out);
    plugin->Close();
}

} // namespace
