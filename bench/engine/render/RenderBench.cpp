// Voices rendered per second per core: one voice through the render entry
// (reading loop, render head, routing into a stereo output) at pitch ratio
// 1.37 with cubic interpolation, from a mono sample of each storage format,
// one-shot (restarted when it ends) and held in a loop, on the plain and the
// vector path, over sub-block sizes 64 to 1024.
//
// The "voices" counter is rendered frames per second divided by 44100: how
// many such voices one core renders in real time at 44.1 kHz. Names read
// Voice/format/playback/path/block.

#include "engine/base/VectorPath.h"
#include "engine/model/Group.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/render/VoiceRenderer.h"
#include "engine/samples/Sample.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives a single voice through RenderVoice without an engine around it. VoiceBench writes a tone
// as a WAV image in memory, loads it into a Sample, and wires a Voice by pointer to the sample,
// group and loops it owns. VoiceRender then times repeated Render calls, which start the voice
// again once its fade stage reads finished. Registration happens during static initialization.
constexpr int32_t RATE = 44100;
constexpr int32_t SAMPLE_FRAMES = 5 * RATE;
constexpr float RATIO = 1.37f;

// Appends the low bytes of v, lowest first, whatever the host's byte order: 0x1234 with two bytes
// gives 34 12. At most four bytes may be asked for, since a shift by 32 is undefined.
void PutLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A mono WAV file of a two-partial tone, 16-bit or 32-bit float.
std::string ToneWav(bool floatData)
{
    const int32_t bits = floatData ? 32 : 16;
    std::string data;
    for (int32_t k = 0; k < SAMPLE_FRAMES; ++k)
    {
        const double v = 0.6 * std::sin(0.013 * k) + 0.3 * std::sin(0.41 * k);
        // Float samples keep their bit pattern through memcpy. Integer samples peak near 29490,
        // and the mask keeps the low 16 bits of a negative value, so -1 is stored as FFFF.
        if (floatData)
        {
            float f = static_cast<float>(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            PutLe(data, u, 4);
        }
        else
            PutLe(data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 32767.0))) & 0xFFFF, 2);
    }
    std::string file = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. The 16-bit file has 441000 data bytes, so 441036 is written.
    PutLe(file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    PutLe(file, 16, 4);
    PutLe(file, floatData ? 3 : 1, 2);
    PutLe(file, 1, 2);
    PutLe(file, RATE, 4);
    PutLe(file, static_cast<uint32_t>(RATE * bits / 8), 4);
    PutLe(file, static_cast<uint32_t>(bits / 8), 2);
    PutLe(file, static_cast<uint32_t>(bits), 2);
    file += "data";
    PutLe(file, static_cast<uint32_t>(data.size()), 4);
    return file + data;
}

// The voice points at sibling members, so a VoiceBench must stay where it was built and not be
// copied or moved.
struct VoiceBench
{
    Sample sample;
    Group group;
    ZoneLoop loops[Voice::NO_LOOP + 1];
    Voice voice;
    StandaloneRenderContext context;
    std::vector<float> left, right;

    VoiceBench(bool floatData, bool looped, int32_t block)
        : left(static_cast<size_t>(block)), right(static_cast<size_t>(block))
    {
        const std::string file = ToneWav(floatData);
        platform::MemoryAudioStream stream(file.data(), file.size());
        if (sample.LoadFromStream(stream, 0, false, 0) != 0)
            throw std::runtime_error("the benchmark's sample did not load");
        sample.SetEngineRate(RATE);
        group.volume = group.volumeStart = group.volumeEnd = 1.0f;
        group.sampleChannelCount = 1;
        group.ResetOutputRouting();
        if (looped)
        {
            // The loop runs from second 1 to second 4 of a five-second sample, so its end lies
            // within the data.
            loops[0].loopStart = RATE;
            loops[0].loopLength = 3 * RATE;
            loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
        }
        Start();
    }

    // Reset comes first so that it cannot undo the fields set below, and SelectLoop last, once the
    // loop index is in place. Loop 0 is taken only when its mode is above 2.
    void Start()
    {
        voice.Reset();
        voice.sample = &sample;
        voice.group = &group;
        voice.loops = loops;
        voice.programIndex = voice.groupIndex = 0;
        voice.renderChannels = 2;
        voice.keyTrackRatio = RATIO;
        voice.keyHeld = 1;
        voice.fade.fadeStage = VoiceFade::STAGE_NONE;
        voice.loopIndex = loops[0].mode > 2 ? 0 : Voice::NO_LOOP;
        voice.SelectLoop();
    }

    void Render(int32_t frames)
    {
        // Entries past the first two are null, matching renderChannels of 2. The buffers hold one
        // block, so frames must not exceed it.
        float* outputs[RENDER_MAX_CHANNELS] = {left.data(), right.data()};
        RenderVoice(context, 0, 0, outputs, voice, frames);
        context.rampMarks.Commit();
        if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
            Start();
    }
};

void VoiceRender(benchmark::State& state, bool floatData, bool looped, bool plain)
{
    const int32_t block = static_cast<int32_t>(state.range(0));
    // Declared ahead of bench so that the plain path is in force while the voice is set up and
    // rendered, and is released after bench is destroyed.
    std::unique_ptr<ScopedPlainPath> force = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
    VoiceBench bench(floatData, looped, block);
    for (auto _ : state)
    {
        bench.Render(block);
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    // 10000 blocks of 1024 frames in a second give 10240000 / 44100, about 232 voices.
    state.counters["voices"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / RATE,
                                                  benchmark::Counter::kIsRate);
}

void RegisterAll()
{
    for (bool floatData : {false, true})
    {
        for (bool looped : {false, true})
        {
            for (bool plain : {false, true})
            {
                // The Vector label means only that the plain path is not forced.
                const std::string name = std::string("Voice/") + (floatData ? "Float32" : "Int16") + "/" +
                                         (looped ? "Looped" : "OneShot") + "/" + (plain ? "Plain" : "Vector");
                benchmark::RegisterBenchmark(name.c_str(), VoiceRender, floatData, looped, plain)
                    ->Arg(64)
                    ->Arg(256)
                    ->Arg(1024);
            }
        }
    }
}

// RegisterAll returns void, so the comma expression supplies the value that lets an initializer
// run it.
const int registered = (RegisterAll(), 0);
} // namespace
