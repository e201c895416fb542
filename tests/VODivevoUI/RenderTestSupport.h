#pragma once

// Helpers of the render tests: an engine that sounds (a sine per held key,
// started and stopped at the sample its MIDI message names) and records the
// state it rendered each block in, and a reader of the 16-bit stereo WAV
// files the render writes.

#include "ab/src/EngineHost.h"
#include "ab/src/ProcessorProxy.h"
#include "engine/core/Engine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace rendertest
{

// Sounds every held key as a cosine at its equal-tempered pitch (A4 = 440
// Hz), 0.2 of full scale, from the message's sample on; a note-off (or a
// note-on with velocity 0) silences it at once. Records each rendered block.
class SynthEngine : public Engine
{
public:
    struct BlockRecord
    {
        int32_t frames;
        bool offline;
        int32_t suspendCount;
        bool waitsForJobs; // the host said it renders no block while a job runs
    };

    SynthEngine()
    {
        pending.reserve(1024);
        blocks.reserve(1 << 16);
    }

    void HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t, int32_t offset) noexcept override
    {
        if (pending.size() < pending.capacity())
            pending.push_back({status, data1, data2, offset});
    }

    void SetOfflineMode(bool on) noexcept override
    {
        offline = on;
        Engine::SetOfflineMode(on);
    }

    void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept override
    {
        Engine::RenderBlock(outputs, start, frames, mode);
        int32_t suspended = -1;
        if (ProcessorProxy* processor = GetHost(); processor != nullptr && processor->GetHost() != nullptr)
            suspended = processor->GetHost()->GetSuspendCount();
        if (blocks.size() < blocks.capacity())
            blocks.push_back({frames, offline, suspended, hostWaitsForJobs.load()});
        const double rate = sampleRate;
        for (int32_t i = 0; i < frames; ++i)
        {
            for (const Message& message : pending)
                if (message.offset == i || (i == frames - 1 && message.offset >= frames))
                    Apply(message, rate);
            float sample = 0.0f;
            for (Voice& voice : voices)
                if (voice.on)
                {
                    sample += static_cast<float>(0.2 * std::cos(voice.phase));
                    voice.phase += voice.step;
                }
            for (int32_t c = 0; c < 2; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][start + i] = sample;
        }
        pending.clear();
    }

    std::vector<BlockRecord> blocks;
    bool offline = false;

private:
    struct Message
    {
        uint8_t status, key, velocity;
        int32_t offset;
    };
    struct Voice
    {
        bool on = false;
        double phase = 0.0;
        double step = 0.0;
    };

    void Apply(const Message& message, double rate) noexcept
    {
        Voice& voice = voices[message.key & 0x7F];
        const uint8_t type = message.status & 0xF0;
        if (type == 0x90 && message.velocity > 0)
        {
            voice.on = true;
            voice.phase = 0.0;
            voice.step = 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (message.key - 69) / 12.0) / rate;
        }
        else if (type == 0x80 || type == 0x90)
        {
            voice.on = false;
        }
    }

    std::vector<Message> pending;
    std::array<Voice, 128> voices{};
};

// A 16-bit stereo WAV file as the render writes it: the fields of its
// 44-byte header and the two channels on the float scale.
struct WaveFile
{
    bool ok = false;
    uint32_t riffSize = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint32_t dataSize = 0;
    std::vector<float> left, right;
};

inline uint32_t Le(const std::string& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value * 256 + static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

inline WaveFile ReadWave(const std::string& bytes)
{
    WaveFile wave;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return wave;
    wave.riffSize = Le(bytes, 4, 4);
    wave.formatTag = static_cast<uint16_t>(Le(bytes, 20, 2));
    wave.channels = static_cast<uint16_t>(Le(bytes, 22, 2));
    wave.rate = Le(bytes, 24, 4);
    wave.bits = static_cast<uint16_t>(Le(bytes, 34, 2));
    wave.dataSize = Le(bytes, 40, 4);
    if (wave.bits != 16 || wave.channels != 2 || 44 + static_cast<size_t>(wave.dataSize) != bytes.size())
        return wave;
    const size_t frames = wave.dataSize / 4;
    wave.left.resize(frames);
    wave.right.resize(frames);
    for (size_t f = 0; f < frames; ++f)
    {
        wave.left[f] = static_cast<int16_t>(Le(bytes, 44 + 4 * f, 2)) / 32767.0f;
        wave.right[f] = static_cast<int16_t>(Le(bytes, 46 + 4 * f, 2)) / 32767.0f;
    }
    wave.ok = true;
    return wave;
}

} // namespace rendertest
