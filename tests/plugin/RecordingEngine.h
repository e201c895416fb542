#pragma once

// An engine that records what the processor chain hands it, for the tests of
// the chain and the shell plug-in. Its records are reserved up front, so
// recording on the audio path allocates nothing.

#include "engine/core/Engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plugintest
{

struct MidiCall
{
    uint8_t status, data1, data2;
    int32_t port, offset;
};

struct RenderCall
{
    int32_t start, frames, mode;
    float* first; // output table entry 0
    float* second; // output table entry 1
};

class RecordingEngine : public Engine
{
public:
    RecordingEngine()
    {
        midi.reserve(1024);
        renders.reserve(1024);
        eventFrames.reserve(1024);
        hostTimes.reserve(1024);
    }

    void HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t port, int32_t offset) noexcept override
    {
        if (midi.size() < midi.capacity())
            midi.push_back({status, data1, data2, port, offset});
    }
    void ProcessEvents(int32_t frames) noexcept override
    {
        if (eventFrames.size() < eventFrames.capacity())
            eventFrames.push_back(frames);
    }
    void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept override
    {
        if (renders.size() < renders.capacity())
            renders.push_back({start, frames, mode, outputs[0], outputs[1]});
        Engine::RenderBlock(outputs, start, frames, mode);
        for (int32_t c = 0; c < 2; ++c) // a level the test can find: 0.25 on every rendered frame
            if (outputs[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    outputs[c][start + i] = 0.25f;
    }
    void StoreHostTime(double offset) noexcept override
    {
        if (hostTimes.size() < hostTimes.capacity())
            hostTimes.push_back(offset);
    }
    void ReleaseVoicesForThrottle() noexcept override { ++throttles; }
    void LoadOutputConfiguration() override { configurationsLoaded.push_back(outputConfigName.CStr()); }
    void LoadDefaultMulti() override { ++defaultMultiLoads; }

    std::vector<MidiCall> midi;
    std::vector<RenderCall> renders;
    std::vector<int32_t> eventFrames;
    std::vector<double> hostTimes;
    std::vector<std::string> configurationsLoaded;
    int32_t defaultMultiLoads = 0;
    int32_t throttles = 0;
};

} // namespace plugintest
