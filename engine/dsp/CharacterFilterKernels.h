#pragma once

// The lane kernels of the filters whose recursions are not section loops:
// the brindle and ladder filters (single precision, four channels per
// call) and the phaser and versatile filters (double precision, two
// channels per call). Each runs the same operations in the same order as
// its class's per-channel routine, so both paths give the same samples.
//
// A class's ProcessRange hands its channels to RunChannelGroups: when the
// vector path is enabled and the stretch has at least VECTOR_MIN_FRAMES
// frames, channels go to the kernel in groups of up to the kernel's width
// while at least two are left; the rest, and everything on the plain path,
// run per channel. Kernels read the filter's coefficients, gather the
// histories of their channels, and scatter them back at the end. Audio
// thread.

#include "engine/base/VectorPath.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/dsp/SectionLoops.h"

#include <algorithm>
#include <cstdint>

class BrindleFilter;
class LadderFilter;
class PhaserFilter;
class VersatileFilter;

// Channels per call of the single- and double-precision kernels.
inline constexpr int32_t FLOAT_LANES = 4;
inline constexpr int32_t DOUBLE_LANES = 2;

// Channels first .. first + lanes - 1 (2 .. the kernel's width), frames
// offset .. offset + count - 1.
template <typename Filter>
using LaneKernel = void (*)(Filter& filter, int32_t first, int32_t lanes, int32_t offset, int32_t count,
                            bool replace) noexcept;

// Null entries (a build without a vector unit) leave every channel plain.
struct CharacterFilterKernels
{
    LaneKernel<BrindleFilter> brindle;
    LaneKernel<LadderFilter> ladder;
    LaneKernel<PhaserFilter> phaser;
    LaneKernel<VersatileFilter> versatile;
};

extern const CharacterFilterKernels characterVectorKernels;

// Runs a module's channels below `inputCount`: `lanes (first, n)` for groups
// of up to `width` channels while two are left (vector path, count >=
// VECTOR_MIN_FRAMES, a kernel present), `plain (channel)` for the rest.
// Channels without buffers are skipped by the plain path; kernels skip them
// themselves.
template <typename Filter, typename Plain>
void RunChannelGroups(Filter& filter, LaneKernel<Filter> kernel, int32_t width, int32_t offset, int32_t count,
                      bool replace, Plain plain) noexcept
{
    const int32_t channels = std::clamp(filter.inputCount, 0, ProcessingModule::MAX_CHANNELS);
    int32_t c = 0;
    if (kernel != nullptr && count >= VECTOR_MIN_FRAMES && VectorPathEnabled())
        for (; channels - c >= 2; c += std::min(width, channels - c))
            kernel(filter, c, std::min(width, channels - c), offset, count, replace);
    for (; c < channels; ++c)
        if (filter.inputs[c] != nullptr && filter.outputs[c] != nullptr)
            plain(c);
}
