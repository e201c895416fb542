#pragma once

// A voice set up by hand over a real sample: the sample is written as a WAV
// file into a private folder and imported through the samples module, the
// voice takes the sample, a group and its own nine loop records the way the
// engine's voice set-up gives them, and the rig renders it in sub-blocks
// (committing the group ramp marks after each, as the engine does).

#include "engine/model/Group.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/Sample.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rendertest
{

// A minimal WAV file: 16-bit integer (values -32768..32767), packed 24-bit
// integer (values -8388608..8388607) or 32-bit float frames, interleaved.
std::string Wav16(int32_t channels, int32_t rate, const std::vector<int16_t>& interleaved);
std::string WavFloat(int32_t channels, int32_t rate, const std::vector<float>& interleaved);
std::string Wav24(int32_t channels, int32_t rate, const std::vector<int32_t>& interleaved);

// Mono frames from a generator.
std::vector<float> Frames(int32_t count, const std::function<float(int32_t)>& value);
std::vector<int16_t> Frames16(int32_t count, const std::function<int16_t(int32_t)>& value);

// A float ramp whose value names its frame exactly: frame k holds k / 65536.
inline float RampValue(int32_t k)
{
    return static_cast<float>(k) / 65536.0f;
}
// The frame a ramp output names (rounded).
int32_t RampFrame(float value);

// A context whose modulation readout every voice shares, for tests that
// read what a render reports.
class ReadoutContext : public StandaloneRenderContext
{
public:
    ModReadout* GetModReadout(const Voice&, int32_t) noexcept override { return &readout; }
    ModReadout readout;
};

class RenderRig
{
public:
    // With a context of the test's own (it must outlive the rig), or one of
    // the rig's.
    explicit RenderRig(StandaloneRenderContext* custom = nullptr);

    // Imports WAV bytes as the rig's sample (written to a file first). The
    // engine rate is 44100 Hz unless engineRate says otherwise.
    void LoadWav(const std::string& bytes, int32_t engineRate = 44100);

    // Sets the voice up for a note: sample, loops, group, routing, position
    // at the start (or the sample's end in reverse), fade stage 0, loop
    // record 0 selected when its mode is above 2 (else no loop), output
    // channel count.
    void StartVoice(int32_t outputChannels = 2, int32_t direction = 1);

    // Reads count outputs through the memory-sample loop in sub-blocks of
    // `block` frames; returns each sample channel's outputs.
    std::vector<std::vector<float>> Read(int32_t count, int32_t block, bool pitchModulated = false,
                                         bool loopStartModulated = false, bool loopLengthModulated = false,
                                         float pitch = 1.0f);

    // Renders count frames through RenderVoice into outputChannels zeroed
    // output buffers in sub-blocks of `block` frames, committing the ramp
    // marks after each sub-block; returns each output channel.
    std::vector<std::vector<float>> Render(int32_t count, int32_t block);

    testsupport::TempDir dir;
    Sample sample;
    Group group;
    ZoneLoop loops[Voice::NO_LOOP + 1];
    Voice voice;

private:
    std::unique_ptr<StandaloneRenderContext> owned;

public:
    StandaloneRenderContext& context;
    int32_t sampleClock = 0;
    int32_t outputChannels = 2;

    // Called before every sub-block of Read and Render (to fill control
    // buffers, for instance) with the sub-block's frame count.
    std::function<void(int32_t frames)> beforeBlock;
};

} // namespace rendertest
