// Disk streaming under load: a plug-in instance with its real engine plays
// 64 notes of a group that streams a 20-second stereo 16-bit file (a head
// of 8192 frames in memory, the rest through the voices' rings), held in a
// loop over nearly the whole file, at 64 different pitches (keys 20 to 83
// of a sample rooted at key 60: ratios 0.1 to 2.5). The host calls
// come in real time: one block of `frames` frames per block period, the
// engine's streaming worker refilling the rings on its own thread between
// them. The file is written to the system's temporary folder, so the first
// reads may come from the disk and later ones from the page cache.
//
// Reported: the time to render one block (manual time), "load" (that time
// as a share of the block period), "dropouts" (ring halves the worker did
// not load in time, over the whole run; 0 is the target) and "fill" (the
// engine's largest refill latency as a share of the refill period at the
// end). Name: Streamed/frames.

#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/samples/ExtensionModules.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/TestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t RATE = 44100;
constexpr int32_t FILE_FRAMES = 20 * RATE;
constexpr int32_t VOICES = 64;
constexpr int32_t ROOT_KEY = 60;

void PutLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string StereoWav16()
{
    std::string data;
    data.reserve(static_cast<size_t>(FILE_FRAMES) * 4);
    for (int32_t k = 0; k < FILE_FRAMES; ++k)
        for (int32_t c = 0; c < 2; ++c)
        {
            const double v = 0.4 * std::sin(0.013 * k + c) + 0.2 * std::sin(0.41 * k);
            PutLe(data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 32767.0))) & 0xFFFF, 2);
        }
    std::string file = "RIFF";
    PutLe(file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    PutLe(file, 16, 4);
    PutLe(file, 1, 2);
    PutLe(file, 2, 2);
    PutLe(file, RATE, 4);
    PutLe(file, RATE * 4, 4);
    PutLe(file, 4, 2);
    PutLe(file, 16, 2);
    file += "data";
    PutLe(file, static_cast<uint32_t>(data.size()), 4);
    return file + data;
}

void StreamedVoices(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    SetStreamingModuleFolder(QUAVERLY_QSX_DIR);
    if (!LoadStreamingModule())
    {
        state.SkipWithError(StreamingModuleLoadError().c_str());
        return;
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quaverly-streaming-bench.wav";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string bytes = StereoWav16();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    plugintest::TestHost host;
    SetEditorFailure(false);
    SetStartupFailed(false);
    Engine* engine = nullptr;
    auto plugin = std::make_unique<EnginePlugin>(plugintest::TestHost::Callback,
                                                 [&engine]
                                                 {
                                                     engine = new Engine();
                                                     return engine;
                                                 });
    ShellPlugin* effect = plugin->GetEffect();
    effect->SetSampleRate(static_cast<float>(RATE));
    plugin->Open(nullptr);
    effect->SetBlockSize(frames);
    effect->Resume();
    engine->midiInputPorts[0].assignedGroup = 0;

    int32_t z = -1;
    {
        GP_Lock lock(engine->engineLock);
        Program* program = engine->rack.PrepareEmptyProgram(0);
        program->qsxChannelPreloadSize = 8192;
        program->EnsureGroup();
        Group* group = program->GetGroup(0);
        group->volume = group->volumeStart = group->volumeEnd = 0.1f;
        group->playback.mode = static_cast<int32_t>(PlaybackModeId::STREAMING);
        z = program->AddZone(0);
    }
    Path path;
    path.ParseNative(file.string().c_str());
    if (engine->LoadZoneSample(0, z, path, nullptr) != 0)
    {
        state.SkipWithError("the sample did not load");
        return;
    }
    {
        GP_Lock lock(engine->engineLock);
        Program* program = engine->rack.GetProgram(0);
        Zone* zone = program->GetZone(z);
        zone->rootKey = ROOT_KEY;
        ZoneLoop& loop = zone->loops[0];
        loop.loopStart = 10000;
        loop.loopLength = FILE_FRAMES - 20000;
        loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
        program->GetGroup(0)->sampleChannelCount = 2;
        program->GetGroup(0)->ResetOutputRouting();
        program->voiceGroups[0].maxNumVoices = 2 * VOICES;
        program->MarkZonesChanged();
    }
    engine->UpdateVoiceCount();

    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* outputs[2] = {left.data(), right.data()};
    auto block = [&](int32_t firstKey, int32_t keys)
    {
        plugintest::EventList events;
        for (int32_t k = 0; k < keys; ++k)
            events.Add(0, 0x90, static_cast<uint8_t>(firstKey + k), 100);
        effect->ProcessEvents(events.Get());
        effect->ProcessReplacing(nullptr, outputs, frames);
    };
    // The notes start over the first 8 blocks, 8 per block.
    for (int32_t k = 0; k < VOICES; k += 8)
        block(ROOT_KEY - 40 + k, 8);

    const auto period = std::chrono::duration<double>(static_cast<double>(frames) / RATE);
    const uint32_t dropoutsBefore = engine->GetStreamDropoutCount();
    double rendering = 0.0;
    int64_t blocks = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        block(0, 0);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        rendering += seconds;
        ++blocks;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    state.counters["voices"] = static_cast<double>(engine->voices.count);
    state.counters["dropouts"] = static_cast<double>(engine->GetStreamDropoutCount() - dropoutsBefore);
    state.counters["load"] = blocks > 0 ? rendering / (static_cast<double>(blocks) * period.count()) : 0.0;
    state.counters["fill"] = engine->GetStreamBufferFill();

    engine->ReleaseAllVoices();
    for (int32_t k = 0; k < 8; ++k)
        block(0, 0);
    plugin.reset();
    UnloadStreamingModule();
    SetStreamingModuleFolder("");
    std::filesystem::remove(file);
}

} // namespace

// 5 seconds of audio per size: 215 blocks of 1024 frames, 430 of 512.
BENCHMARK(StreamedVoices)->Name("Streamed")->Arg(1024)->Iterations(215)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(StreamedVoices)->Name("Streamed")->Arg(512)->Iterations(430)->UseManualTime()->Unit(benchmark::kMicrosecond);
