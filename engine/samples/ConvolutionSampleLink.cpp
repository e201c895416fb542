/*
 * Gives the convolution effect a table of two functions: one hands out the extension's current
 * entries, the other decodes an impulse-response file through a temporary Sample.
 */
#include "engine/samples/ConvolutionSampleLink.h"

#include "engine/samples/ExtensionModules.h"
#include "engine/samples/Sample.h"

namespace
{

// The table holds this function, not its answer, so a library loaded or let go later shows at the
// next call.
const ConvolutionExports* LinkedExports() noexcept
{
    return GetConvolutionExports();
}

} // namespace

bool ReadImpulseResponseFile(const Path& path, ImpulseResponseFile& file)
{
    Sample sample;
    sample.targetRate = 44100;
    if (sample.LoadFile(path, 0, true, 0) != 0)
        return false;
    // Read at the file's own rate: no conversion.
    sample.targetRate = sample.fileSampleRate;
    if (sample.LoadFile(path, 0, false, 0) != 0 || !sample.IsDataLoaded())
        return false;
    ImpulseResponseFile decoded;
    decoded.sampleRate = sample.sampleRate;
    decoded.frames = sample.frameCount;
    decoded.channels = sample.channelCount;
    if (decoded.frames < 0 || decoded.channels < 1)
        return false;
    decoded.samples.resize(static_cast<size_t>(decoded.frames) * static_cast<size_t>(decoded.channels));
    for (int32_t c = 0; c < decoded.channels; ++c)
    {
        // Channels lie one after another, not interleaved: with 2 channels of 1000 frames, channel
        // 1 starts at index 1000.
        float* into = decoded.samples.data() + static_cast<size_t>(c) * static_cast<size_t>(decoded.frames);
        for (int32_t f = 0; f < decoded.frames; ++f)
            into[f] = sample.FrameValue(c, f);
    }
    // The caller's file changes only here; a failed read leaves it as it was.
    file = std::move(decoded);
    return true;
}

const ConvolutionLink& ConvolutionSampleLink() noexcept
{
    static const ConvolutionLink link{&LinkedExports, &ReadImpulseResponseFile};
    return link;
}
