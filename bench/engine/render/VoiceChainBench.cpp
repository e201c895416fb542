// Voices per second through a whole engine whose group carries the usual
// module chain: an AHDSR volume envelope, a four-pole low-pass insert whose
// cutoff an LFO sweeps, and a Send Levels insert feeding one send effect of
// the program. One held note of a looped mono sample renders in 1024-frame
// blocks, on the vector and on the plain path.
//
// The "voices" counter is rendered frames per second divided by 44100. The
// engine's fixed work per block (event pass, program and output chains)
// is part of the figure.

#include "engine/base/VectorPath.h"
#include "engine/core/Engine.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/samples/Sample.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 1024;

void PutLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A mono 32-bit float WAV of a two-partial tone, four seconds.
std::string ToneFile()
{
    std::string data;
    for (int32_t k = 0; k < 4 * RATE; ++k)
    {
        const float f = static_cast<float>(0.6 * std::sin(0.013 * k) + 0.3 * std::sin(0.41 * k));
        uint32_t u;
        std::memcpy(&u, &f, 4);
        PutLe(data, u, 4);
    }
    std::string file = "RIFF";
    PutLe(file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    PutLe(file, 16, 4);
    PutLe(file, 3, 2);
    PutLe(file, 1, 2);
    PutLe(file, RATE, 4);
    PutLe(file, RATE * 4, 4);
    PutLe(file, 4, 2);
    PutLe(file, 32, 2);
    file += "data";
    PutLe(file, static_cast<uint32_t>(data.size()), 4);
    return file + data;
}

struct ChainBench
{
    std::filesystem::path file;
    std::unique_ptr<Engine> engine;
    std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
    const VoiceModulatorLink* savedLink = GetVoiceModulatorLink();

    ChainBench()
    {
        InstallVoiceModulatorLink(&DspModulatorLink());
        file = std::filesystem::temp_directory_path() / ("quaverly-chain-bench-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".wav");
        {
            const std::string bytes = ToneFile();
            std::FILE* f = std::fopen(file.string().c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                throw std::runtime_error("the benchmark's sample could not be written");
            std::fclose(f);
        }
        engine = std::make_unique<Engine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
        Program* program = engine->rack.PrepareEmptyProgram(MakeGlobalProgramIndex(0, 0));
        program->EnsureGroup();
        Group& group = *program->GetGroup(0);
        Path path;
        path.ParseNative(file.string().c_str());
        Zone* zone = program->GetZone(program->AddZone(0));
        zone->sample = engine->AcquireSample(path, 0);
        if (zone->sample == nullptr)
            throw std::runtime_error("the benchmark's sample did not load");
        zone->loops[0].loopStart = RATE;
        zone->loops[0].loopLength = 2 * RATE;
        zone->loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
        group.sampleChannelCount = 2;
        group.ResetOutputRouting();
        program->MarkZonesChanged();

        InternalModulator& envelope = *group.EnsureInternalModulator(0);
        envelope.kind = ModulatorKind::ENVELOPE;
        envelope.targets.entries[0] = {ModTargetId::VOLUME, -1, 1.0f};
        envelope.targets.count = 1;
        InternalModulator& lfo = *group.EnsureInternalModulator(1);
        lfo.kind = ModulatorKind::LFO;
        lfo.targets.entries[0] = {ModTargetId::FILTER_CUTOFF, 0, 0.3f};
        lfo.targets.count = 1;
        EffectSlotParams& filter = *group.EnsureInsertEffect(0);
        filter.type = EffectType::FILTER;
        filter.filter.subtype = 8;
        filter.filter.resonance = 0.3f;
        group.EnsureInsertEffect(1)->type = EffectType::SEND_LEVELS;
        group.RebuildModules(true);
        program->EnsureSendEffect(0)->type = EffectType::GAINER;
        program->RebuildSendEffects(false);
        Block(true);
    }

    ~ChainBench()
    {
        engine.reset();
        InstallVoiceModulatorLink(savedLink);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    void Block(bool noteOn = false)
    {
        GP_Lock lock(engine->engineLock);
        if (noteOn)
            engine->HandleMidiInput(0x90, 60, 100, 0, 0);
        engine->QueueControllerEvents();
        engine->RunMultiScripts(BLOCK);
        float* table[32] = {left.data(), right.data()};
        engine->ProcessEvents(BLOCK);
        engine->RenderBlock(table, 0, BLOCK, 1);
    }
};

void VoiceChain(benchmark::State& state, bool plain)
{
    std::unique_ptr<ScopedPlainPath> force = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
    ChainBench bench;
    const Voice* voice = bench.engine->voices.first;
    if (voice == nullptr || voice->modulatorCount != 2 || voice->inserts[0] == nullptr || voice->inserts[1] == nullptr)
    {
        state.SkipWithError("the voice does not carry its group's modules");
        return;
    }
    for (auto _ : state)
    {
        bench.Block();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["voices"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / RATE, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(VoiceChain, Vector, false);
BENCHMARK_CAPTURE(VoiceChain, Plain, true);

} // namespace
