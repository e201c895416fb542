/*
 * Plays one voice of one sample without the rest of the engine. LoadWav writes the bytes to a file
 * and loads it with the sample's own loader, StartVoice makes the voice ready, and then Read or
 * Render pulls outputs from it. Read calls the memory loop directly and gives one vector per
 * sample channel, while Render goes through the whole voice renderer and gives one per output
 * channel. The voice keeps its state from block to block and from call to call, so a further call
 * goes on where the last one stopped. Loops are set before StartVoice, other changes to the voice
 * after it.
 */
#include "RenderRig.h"

#include "engine/content/Path.h"
#include "engine/render/MemorySampleLoop.h"
#include "engine/render/VoiceRenderer.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace rendertest
{
std::string Wav16(int32_t channels, int32_t rate, const std::vector<int16_t>& interleaved)
{
    return testsupport::WavInt16(channels, rate, interleaved);
}

std::string WavFloat(int32_t channels, int32_t rate, const std::vector<float>& interleaved)
{
    return testsupport::WavFloat32(channels, rate, interleaved);
}

std::string Wav24(int32_t channels, int32_t rate, const std::vector<int32_t>& interleaved)
{
    return testsupport::WavInt24(channels, rate, interleaved);
}

std::vector<float> Frames(int32_t count, const std::function<float(int32_t)>& value)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        out[static_cast<size_t>(k)] = value(k);
    return out;
}

std::vector<int16_t> Frames16(int32_t count, const std::function<int16_t(int32_t)>& value)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        out[static_cast<size_t>(k)] = value(k);
    return out;
}

// Turns a ramp sample value back into its frame number: 3 / 65536 gives 3. Rounding to the nearest
// frame absorbs small errors from interpolation and gain.
int32_t RampFrame(float value)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(value) * 65536.0));
}

// Without a custom context the rig makes and owns one, and the reference binds to it, so owned has
// to be initialised before context. A custom context stays the caller's and must outlive the rig.
RenderRig::RenderRig(StandaloneRenderContext* custom)
    : owned(custom == nullptr ? std::make_unique<StandaloneRenderContext>() : nullptr),
      context(custom == nullptr ? *owned : *custom)
{
    group.volume = group.volumeStart = group.volumeEnd = 1.0f;
}

void RenderRig::LoadWav(const std::string& bytes, int32_t engineRate)
{
    static int counter = 0;
    // The counter is shared by all rigs, so every load gets a file name of its own.
    std::filesystem::path file = dir.WriteFile("sample" + std::to_string(++counter) + ".wav", bytes);
    Path path;
    path.ParseNative(file.string().c_str());
    // On failure this returns to the caller without setting the engine rate; the test itself is
    // not stopped.
    ASSERT_EQ(sample.LoadFile(path, 0, false, 0), 0) << sample.lastError.CStr();
    sample.SetEngineRate(engineRate);
}

void RenderRig::StartVoice(int32_t outputs, int32_t direction)
{
    outputChannels = outputs;
    // Taken from the loaded sample before the routing is reset, so LoadWav has to come first.
    group.sampleChannelCount = sample.channelCount;
    group.ResetOutputRouting();
    voice.Reset();
    voice.sample = &sample;
    voice.group = &group;
    voice.programIndex = 0;
    voice.groupIndex = 0;
    voice.loops = loops;
    voice.direction = direction;
    voice.keyHeld = 1;
    voice.renderChannels = static_cast<int16_t>(outputs);
    voice.fade.fadeStage = VoiceFade::STAGE_NONE;
    voice.position = voice.startPosition;
    // Loop 0 is chosen only for modes above 2; a test that wants a lower mode selected sets
    // loopIndex itself and calls SelectLoop again.
    voice.loopIndex = loops[0].mode > 2 ? 0 : Voice::NO_LOOP;
    voice.SelectLoop();
}

std::vector<std::vector<float>> RenderRig::Read(int32_t count, int32_t block, bool pitchModulated,
                                                bool loopStartModulated, bool loopLengthModulated,
                                                float pitch)
{
    const int32_t channels = sample.channelCount;
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    VoiceRenderScratch& scratch = context.Scratch(0);
    const SampleChannelRecord* records = sample.ChannelRecords();
    for (int32_t done = 0; done < count; done += block)
    {
        // The last block is cut to what is left, so exactly count outputs come back. The block
        // length must be above 0, or the loop would not advance.
        const int32_t n = std::min(block, count - done);
        // Runs before each read with the true length of the block, so a test can fill the control
        // arrays in the scratch for just these outputs.
        if (beforeBlock)
            beforeBlock(n);
        if (sample.storageFormat == static_cast<int32_t>(SampleFormat::INT16))
            ReadSamplesInt16(scratch, 0, voice, records, n, pitchModulated, loopStartModulated,
                             loopLengthModulated, pitch);
        else if (sample.storageFormat == static_cast<int32_t>(SampleFormat::INT24))
            ReadSamplesInt24(scratch, 0, voice, records, n, pitchModulated, loopStartModulated,
                             loopLengthModulated, pitch);
        else
            ReadSamplesFloat(scratch, 0, voice, records, n, pitchModulated, loopStartModulated,
                             loopLengthModulated, pitch);
        // Copied out at once, because the next block writes to the same scratch channels.
        for (int32_t c = 0; c < channels; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), scratch.channels[c],
                                               scratch.channels[c] + n);
    }
    return out;
}

std::vector<std::vector<float>> RenderRig::Render(int32_t count, int32_t block)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(outputChannels));
    for (int32_t done = 0; done < count; done += block)
    {
        const int32_t n = std::min(block, count - done);
        if (beforeBlock)
            beforeBlock(n);
        // New zeroed buffers for every block, so nothing from an earlier block can show up in the
        // result.
        std::vector<std::vector<float>> buffers(static_cast<size_t>(outputChannels),
                                                std::vector<float>(static_cast<size_t>(n), 0.0f));
        float* pointers[RENDER_MAX_CHANNELS] = {};
        for (int32_t c = 0; c < outputChannels; ++c)
            pointers[c] = buffers[static_cast<size_t>(c)].data();
        RenderVoice(context, 0, sampleClock, pointers, voice, n);
        context.rampMarks.Commit();
        // The clock is a member and is not set back here or in StartVoice, so time runs on over
        // several calls.
        sampleClock += n;
        for (int32_t c = 0; c < outputChannels; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(),
                                               buffers[static_cast<size_t>(c)].begin(),
                                               buffers[static_cast<size_t>(c)].end());
    }
    return out;
}

} // namespace rendertest
