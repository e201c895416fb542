// Any bytes handed to the sample importer: it must answer a code, never
// crash, read out of bounds or size memory from what the bytes do not back.
// The first byte picks the load's options, the rest is the file.

#include "engine/samples/Sample.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t options = data[0];
    platform::MemoryAudioStream stream(data + 1, size - 1);
    Sample sample;
    sample.preloadSize = (options & 1) != 0 ? 37 : 0;
    sample.targetRate = (options & 2) != 0 ? 22050 : 0;
    int32_t groupChannels = (options >> 2) & 3;
    bool purge = (options & 16) != 0;
    if (sample.LoadFromStream(stream, groupChannels, purge, 0) == 0 && sample.IsDataLoaded())
    {
        // Touch every resident frame of every channel, guards included.
        float sum = 0.0f;
        for (int32_t c = 0; c < sample.channelCount; ++c)
            for (int32_t i = -16; i < sample.ResidentFrames() + 16; ++i)
                sum += sample.FrameValue(c, i);
        platform::MemoryAudioStream out;
        if (sample.ResidentFrames() == sample.frameCount)
            sample.WriteWavToStream(out);
        (void)sum;
    }
    return 0;
}
