#pragma once

// Helpers for the tests of the engine's programming interface: sample files
// of any channel count written into the test's folder, zones built on them,
// and an engine whose live-module readings the test supplies.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/HeadlessEditorWindow.h"
#include "engine/model/SampleLink.h"
#include "engine/samples/SampleModelLink.h"

#include <functional>
#include <string>

namespace enginetest
{

// A 32-bit float WAV file of channels interleaved channels, every sample at
// level.
inline std::string FloatWavChannels(int32_t frames, int32_t channels, int32_t rate, float level)
{
    std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(channels), level);
    std::string file = FloatWav(interleaved, rate);
    // FloatWav writes one channel: patch the format for channels channels.
    auto put16 = [&](size_t at, uint32_t v)
    {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put16(22, static_cast<uint32_t>(channels));                                    // channels
    put32(28, static_cast<uint32_t>(rate) * 4u * static_cast<uint32_t>(channels)); // bytes per second
    put16(32, 4u * static_cast<uint32_t>(channels));                               // block align
    return file;
}

// An engine whose live modules the test describes (without a reader: the
// engine's own reading of the real module in the slot).
class ModuleEngine : public TestEngine
{
public:
    using Reader = std::function<bool(const ModuleSlot&, LiveModuleReading&)>;
    bool ReadLiveModule(const ModuleSlot& slot, LiveModuleReading& reading) const noexcept override
    {
        return reader ? reader(slot, reading) : TestEngine::ReadLiveModule(slot, reading);
    }
    bool FillModuleResponse(const ModuleSlot&, int32_t count, double* points) noexcept override
    {
        for (int32_t i = 0; i < count; ++i)
            points[i] = 0.5;
        return true;
    }
    Reader reader;
};

// A headless service that counts what it is asked.
class CountingWindow : public HeadlessEditorWindow
{
public:
    void ShowBusyCursor(bool on) override { busy.push_back(on); }
    std::vector<bool> busy;
};

class EngineApiFixture : public EngineFixture
{
protected:
    // The model reaches samples through the link the module's start-up
    // installs (used marks, memory, volatile flags).
    void SetUp() override
    {
        InstallSampleModelLink();
        engine = std::make_unique<ModuleEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        engine.reset();
        ResetSampleLink();
    }

    ModuleEngine& Modules() { return static_cast<ModuleEngine&>(*engine); }

    // A sample file in the test's folder; its path.
    Path File(const std::string& name, int32_t frames, int32_t channels = 1, int32_t rate = RATE,
              float level = 0.5f)
    {
        const auto file = dir.WriteFile(name, FloatWavChannels(frames, channels, rate, level));
        Path path;
        path.ParseNative(file.string().c_str());
        return path;
    }

    // The file loaded through the engine's sample pool (one reference).
    Sample* Load(const Path& path)
    {
        Sample* sample = engine->AcquireSample(path, 0);
        EXPECT_NE(sample, nullptr);
        return sample;
    }

    // A zone of group on a new sample file of frames frames.
    Zone* ZoneWithFile(Program& program, const std::string& name, int32_t frames = 4096, int32_t group = 0)
    {
        return AddZone(program, Load(File(name, frames)), 0, 127, group);
    }
};

} // namespace enginetest
