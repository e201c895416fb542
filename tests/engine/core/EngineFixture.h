#pragma once

// A real engine with a small instrument built from real sample files, driven
// block by block the way the plug-in's processor drives it (engine lock,
// MIDI, controller queueing, the multi-script pass, sub-blocks of event
// processing and rendering), with its host-facing hooks recorded.

#include "engine/core/Engine.h"
#include "engine/core/ProgramScriptHost.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enginetest
{

struct SentMidi
{
    uint8_t status, data1, data2;
    int32_t offset;
};

// An engine whose load, streaming flag and MIDI output the test controls.
class TestEngine : public Engine
{
public:
    TestEngine() { sent.reserve(4096); }

    bool IsStreamingAvailable() const noexcept override { return streaming; }
    int32_t GetCpuLoadPercent() const noexcept override { return load; }
    void SendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset) noexcept override
    {
        if (sent.size() < sent.capacity())
            sent.push_back({status, data1, data2, offset});
    }

    bool streaming = false;
    int32_t load = 0;
    std::vector<SentMidi> sent;
};

// A stand-in for the script language: scripts are addresses the test puts
// into script slots (never dereferenced), and every callback of one goes to
// the test's function, which may change the record as a script would. The
// engine's real script programs (its multi scripts) are served as usual.
class FakeScripts : public ProgramScriptHost
{
public:
    struct Call
    {
        ScriptProgram* script;
        ScriptCallback type;
        uint32_t id;
    };
    using Action = std::function<void(ScriptProgram*, ScriptCallback, EventHeader&)>;

    FakeScripts() { calls.reserve(4096); }

    // A script "program" for slot i of a program or of the multi.
    // Each token is aligned as a script program would be, so that a
    // reference to one is well formed.
    static ScriptProgram* Script(int32_t i) { return reinterpret_cast<ScriptProgram*>(&tokens[i]); }

    static bool IsFake(const ScriptProgram& script)
    {
        const auto* p = reinterpret_cast<const char*>(&script);
        const auto* first = reinterpret_cast<const char*>(tokens);
        return p >= first && p < first + sizeof tokens;
    }

    void RunCallback(ScriptProgram& script, ScriptCallback type, EventHeader& record) noexcept override
    {
        if (!IsFake(script))
            return ProgramScriptHost::RunCallback(script, type, record);
        if (calls.size() < calls.capacity())
            calls.push_back({&script, type, record.id});
        if (action)
            action(&script, type, record);
    }
    void CopyPolyphonicSlot(ScriptProgram& script, int32_t from, int32_t to) noexcept override
    {
        if (!IsFake(script))
            ProgramScriptHost::CopyPolyphonicSlot(script, from, to);
    }
    void SetKeyHeld(ScriptProgram& script, int32_t key, bool held) noexcept override
    {
        if (!IsFake(script))
            return ProgramScriptHost::SetKeyHeld(script, key, held);
        if (key >= 0 && key < 128)
            heldKeys[key] = held;
    }
    void WritePersistentValues(const ScriptProgram& script, std::vector<String>& lines) override
    {
        if (IsFake(script))
            lines.clear();
        else
            ProgramScriptHost::WritePersistentValues(script, lines);
    }
    void Resume(ScriptProgram& script, ResumeRecord& record) noexcept override
    {
        if (!IsFake(script))
            return ProgramScriptHost::Resume(script, record);
        if (calls.size() < calls.capacity())
            calls.push_back({&script, ScriptCallback::INIT, 0});
    }

    std::vector<Call> calls;
    Action action;
    bool heldKeys[128] = {};

private:
    static inline std::max_align_t tokens[16] = {};
};

// A mono 32-bit float WAV file.
inline std::string FloatWav(const std::vector<float>& frames, int32_t rate)
{
    return testsupport::WavFloat32(1, rate, frames);
}

// The rest of one host block once its MIDI is in, as the processor runs it
// under the engine lock (which the caller holds): controller queueing, the
// multi-script pass, event processing and the render of `frames` frames
// into `channels` host channels (at most 32), one after the other, appended
// to out. The channels start at 9, so that a channel the engine leaves
// alone shows. Returns the block's first channel within out.
inline const float* RenderHostBlock(TestEngine& engine, int32_t frames, int32_t channels,
                                    std::vector<float>& out)
{
    engine.QueueControllerEvents();
    engine.RunMultiScripts(frames);
    const size_t base = out.size();
    out.resize(base + static_cast<size_t>(channels) * static_cast<size_t>(frames), 9.0f);
    float* table[32] = {};
    for (int32_t h = 0; h < channels; ++h)
        table[h] = out.data() + base + static_cast<size_t>(h) * static_cast<size_t>(frames);
    engine.ProcessEvents(frames);
    engine.RenderBlock(table, 0, frames, 1);
    return out.data() + base;
}

class EngineFixture : public testing::Test
{
protected:
    static constexpr int32_t RATE = 44100;

    void SetUp() override
    {
        engine = std::make_unique<TestEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
    }

    // Lets the voices fade out, so that the engine goes without waiting for a
    // host block.
    void TearDown() override
    {
        if (engine == nullptr || engine->suspendCount.load() > 0)
            return;
        engine->ReleaseAllVoices();
        Block(2048);
    }

    // A sample file of frames frames all at level (a constant, so that the
    // output level shows the voice's gain directly), loaded through the
    // engine's sample pool.
    Sample* MakeSample(int32_t frames, float level = 0.5f)
    {
        const std::string name = "s" + std::to_string(++fileCount) + ".wav";
        const auto file =
            dir.WriteFile(name, FloatWav(std::vector<float>(static_cast<size_t>(frames), level), RATE));
        Path path;
        path.ParseNative(file.string().c_str());
        Sample* sample = engine->AcquireSample(path, 0);
        EXPECT_NE(sample, nullptr);
        return sample;
    }

    // A program in slot (number 0) with one group, loaded (no zones yet).
    Program* MakeProgram(int32_t slot = 0)
    {
        Program* program = engine->rack.PrepareEmptyProgram(MakeGlobalProgramIndex(slot, 0));
        EXPECT_NE(program, nullptr);
        program->EnsureGroup();
        // Unity group volume, so that the output shows the voices' own gain.
        Group* group = program->GetGroup(0);
        group->volume = group->volumeStart = group->volumeEnd = 1.0f;
        program->MarkZonesChanged();
        return program;
    }

    // A zone of group over the keys, velocities 1..127, rooted at key 60 (or
    // the nearest key of its range).
    Zone* AddZone(Program& program, Sample* sample, int32_t lowKey = 0, int32_t highKey = 127,
                  int32_t group = 0)
    {
        const int32_t z = program.AddZone(group);
        EXPECT_GE(z, 0);
        Zone* zone = program.GetZone(z);
        zone->sample = sample;
        // The group takes the default routing of its samples' channel count,
        // as the engine gives a group whose channel count changes.
        Group* owner = program.GetGroup(group);
        if (sample != nullptr && owner != nullptr && owner->sampleChannelCount != sample->channelCount)
        {
            owner->sampleChannelCount = sample->channelCount;
            owner->ResetOutputRouting();
        }
        zone->lowKey = static_cast<int16_t>(lowKey);
        zone->highKey = static_cast<int16_t>(highKey);
        // Key 60 plays the sample at its own rate wherever the zone covers it.
        zone->rootKey = static_cast<int16_t>(std::clamp(60, lowKey, highKey));
        program.MarkZonesChanged();
        return zone;
    }

    struct Midi
    {
        int32_t offset;
        uint8_t status, data1, data2;
    };

    // One host block of frames with its MIDI; the two host channels of the
    // block are appended to left and right.
    void Block(int32_t frames, const std::vector<Midi>& midi = {})
    {
        GP_Lock lock(engine->engineLock);
        for (const Midi& m : midi)
            engine->HandleMidiInput(m.status, m.data1, m.data2, 0, m.offset);
        engine->QueueControllerEvents();
        engine->RunMultiScripts(frames);
        const size_t base = left.size();
        left.resize(base + static_cast<size_t>(frames), 7.0f);
        right.resize(base + static_cast<size_t>(frames), 7.0f);
        for (int32_t done = 0; done < frames;)
        {
            const int32_t n = std::min(1024, frames - done);
            float* table[32] = {};
            table[0] = left.data() + base + done;
            table[1] = right.data() + base + done;
            engine->ProcessEvents(n);
            engine->RenderBlock(table, 0, n, 1);
            done += n;
        }
    }

    int32_t ActiveVoices() const { return engine->voices.count; }

    testsupport::TempDir dir;
    std::unique_ptr<TestEngine> engine;
    std::vector<float> left, right;
    int32_t fileCount = 0;
};

} // namespace enginetest
