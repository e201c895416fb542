// Voices per second through a whole engine whose group carries the usual
// module chain: an AHDSR volume envelope, a four-pole low-pass insert whose
// cutoff an LFO sweeps, and a Send Levels insert feeding one send effect of
// the program. One held note of a looped mono sample renders in 1024-frame
// blocks, on the vector and on the plain path.
//
// The "voices" counter is rendered frames per second divided by 44100. The
// engine's fixed work per block (event pass, program and output chains)
// is part of the figure.
//
// GmVoices/... render the chain a General MIDI instrument gives each note:
// 64 held notes (keys 36 to 99 of a looped mono 16-bit sample rooted at key
// 60, so pitch ratios 0.25 to 4.8, cubic interpolation) of one group with an
// AHDSR volume envelope, a two-pole low-pass insert and a pan off centre.
// "Empty" leaves the group's other seven insert slots empty; "Full" fills
// them (Send Levels feeding a gainer send of the program, a two-pole
// high-pass, shaper, lo-fi, stereo modeller, distortion and inverter). Here
// "voices" is the number of such voices one core renders in real time: held
// voices times rendered frames per second, divided by 44100.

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

// A mono WAV of a two-partial tone, four seconds: 32-bit float, or 16-bit
// integer when `int16` is set.
std::string ToneFile(bool int16 = false)
{
    const int bytes = int16 ? 2 : 4;
    std::string data;
    for (int32_t k = 0; k < 4 * RATE; ++k)
    {
        const float f = static_cast<float>(0.6 * std::sin(0.013 * k) + 0.3 * std::sin(0.41 * k));
        uint32_t u;
        std::memcpy(&u, &f, 4);
        if (int16)
            u = static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 32767.0f)));
        PutLe(data, u, bytes);
    }
    std::string file = "RIFF";
    PutLe(file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    PutLe(file, 16, 4);
    PutLe(file, int16 ? 1 : 3, 2);
    PutLe(file, 1, 2);
    PutLe(file, RATE, 4);
    PutLe(file, RATE * bytes, 4);
    PutLe(file, static_cast<uint32_t>(bytes), 2);
    PutLe(file, static_cast<uint32_t>(8 * bytes), 2);
    file += "data";
    PutLe(file, static_cast<uint32_t>(data.size()), 4);
    return file + data;
}

enum class Chain
{
    LFO_FILTER_SENDS, // one note: envelope, LFO-swept four-pole low-pass, Send Levels
    GM_EMPTY,         // 64 notes: envelope, two-pole low-pass, pan; other slots empty
    GM_FULL,          // the same with every insert slot filled
};

constexpr int32_t GM_NOTES = 64;

struct ChainBench
{
    std::filesystem::path file;
    std::unique_ptr<Engine> engine;
    std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
    const VoiceModulatorLink* savedLink = GetVoiceModulatorLink();

    explicit ChainBench(Chain chain = Chain::LFO_FILTER_SENDS)
    {
        const bool gm = chain != Chain::LFO_FILTER_SENDS;
        InstallVoiceModulatorLink(&DspModulatorLink());
        file = std::filesystem::temp_directory_path() / ("quaverly-chain-bench-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".wav");
        {
            const std::string bytes = ToneFile(gm);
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
        if (gm)
        {
            SetUpGmChain(*program, group, chain == Chain::GM_FULL);
            return;
        }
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
        Block(1);
    }

    void SetUpGmChain(Program& program, Group& group, bool full)
    {
        group.pan = -0.3f;
        EffectSlotParams& filter = *group.EnsureInsertEffect(0);
        filter.type = EffectType::FILTER;
        filter.filter.subtype = 6;
        filter.filter.cutoff = 0.6f;
        filter.filter.resonance = 0.2f;
        if (full)
        {
            const EffectType more[] = {EffectType::SEND_LEVELS,   EffectType::FILTER,     EffectType::SHAPER,
                                       EffectType::LOFI,         EffectType::STEREO,
                                       EffectType::DISTORTION,    EffectType::INVERTER};
            for (int32_t slot = 1; slot < GROUP_INSERT_SLOTS; ++slot)
            {
                EffectSlotParams& insert = *group.EnsureInsertEffect(slot);
                insert.type = more[slot - 1];
                if (insert.type == EffectType::FILTER)
                {
                    insert.filter.subtype = 7;
                    insert.filter.cutoff = 0.05f;
                }
            }
        }
        group.RebuildModules(true);
        program.voiceGroups[0].maxNumVoices = 2 * GM_NOTES;
        engine->UpdateVoiceCount();
        if (full)
        {
            program.EnsureSendEffect(0)->type = EffectType::GAINER;
            program.RebuildSendEffects(false);
        }
        Block(GM_NOTES, 36);
    }

    int32_t VoiceCount() const
    {
        int32_t n = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            ++n;
        return n;
    }

    ~ChainBench()
    {
        engine.reset();
        InstallVoiceModulatorLink(savedLink);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    // One block, starting `notes` notes from firstKey up first.
    void Block(int32_t notes = 0, int32_t firstKey = 60)
    {
        GP_Lock lock(engine->engineLock);
        for (int32_t k = 0; k < notes; ++k)
            engine->HandleMidiInput(0x90, static_cast<uint8_t>(firstKey + k), 100, 0, 0);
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

void GmVoices(benchmark::State& state, Chain chain, bool plain)
{
    std::unique_ptr<ScopedPlainPath> force = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
    ChainBench bench(chain);
    const int32_t inserts = chain == Chain::GM_FULL ? GROUP_INSERT_SLOTS : 1;
    const Voice* voice = bench.engine->voices.first;
    if (bench.VoiceCount() != GM_NOTES || voice == nullptr || voice->modulatorCount != 1)
    {
        state.SkipWithError(("the notes do not all sound with their group's modules: " + std::to_string(bench.VoiceCount()) + " voices, " + std::to_string(voice ? voice->modulatorCount : -1) + " modulators").c_str());
        return;
    }
    for (int32_t slot = 0; slot < inserts; ++slot)
    {
        if (voice->inserts[slot] == nullptr)
        {
            state.SkipWithError("a voice lacks an insert module of its group");
            return;
        }
    }
    for (auto _ : state)
    {
        bench.Block();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    if (bench.VoiceCount() != GM_NOTES)
        state.SkipWithError("voices ended during the run");
    state.counters["voices"] = benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK * GM_NOTES / RATE,
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(GmVoices, Empty/Vector, Chain::GM_EMPTY, false);
BENCHMARK_CAPTURE(GmVoices, Empty/Plain, Chain::GM_EMPTY, true);
BENCHMARK_CAPTURE(GmVoices, Full/Vector, Chain::GM_FULL, false);
BENCHMARK_CAPTURE(GmVoices, Full/Plain, Chain::GM_FULL, true);

} // namespace
