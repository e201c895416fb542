#pragma once

// How the convolution effect reaches the two services it needs from above
// the effects library: the convolution extension's entries (loaded by
// engine/samples/ExtensionModules.h) and the sample import that decodes an
// impulse-response file. The module start installs the table
// (engine/samples/ConvolutionSampleLink.h); tests install tables of their
// own. Without a table the convolution effect behaves as without the
// library: it outputs silence.
//
// Contracts:
//   exports          the loaded library's entries, or null while none is
//                    loaded. Any thread; the answer may change only at module
//                    start and exit.
//   readImpulseResponse
//                    decodes the sample file at `path` (any file the sample
//                    import reads) at its own rate: its rate, frame count,
//                    channel count and the frames as floats on the
//                    renderer's scale (16-bit x 2^-15, packed 24-bit x 2^-23,
//                    float as it is), channel after channel. False (and the
//                    record untouched) when the file cannot be read. Control
//                    thread; it reads the disk.

#include <cstddef>
#include <cstdint>
#include <vector>

class Path;
struct ConvolutionExports;

struct ImpulseResponseFile
{
    int32_t sampleRate = 0;
    int32_t frames = 0;
    int32_t channels = 0;
    std::vector<float> samples; // channels x frames, channel after channel

    const float* Channel(int32_t channel) const noexcept
    {
        return samples.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(frames);
    }
};

struct ConvolutionLink
{
    const ConvolutionExports* (*exports)() noexcept;
    bool (*readImpulseResponse)(const Path& path, ImpulseResponseFile& file);
};

// Installs the table (null removes it). The table must outlive every
// convolution module. Module start, or a test while no module runs.
void InstallConvolutionLink(const ConvolutionLink* link) noexcept;

// The installed table, or null. Any thread.
const ConvolutionLink* GetConvolutionLink() noexcept;

// The loaded library's entries through the installed table, or null.
const ConvolutionExports* GetLinkedConvolutionExports() noexcept;
