/*
 * Converts two float channels to interleaved 16-bit samples, frame by frame, behind a
 * function-pointer table.
 */
#include "seq/src/SampleConvertKernels.h"

#include "seq/src/SampleConvertScalar.h"

namespace
{
void PlainStereo16(const float* left, const float* right, uint8_t* out, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Store16 returns the next free byte, so each frame advances out by 4.
        out = sampleconvert::Store16(out, left[i]);
        out = sampleconvert::Store16(out, right[i]);
    }
}
} // namespace

const SampleConvertKernels sampleConvertPlainKernels = {&PlainStereo16};
