/*
 * Tells whether a module still sounds by scanning what it last wrote, ending at the first loud
 * channel; the clamps keep both counts within the arrays.
 */
#include "engine/dsp/OutputActivity.h"

#include "engine/dsp/BlockFilter.h"

#include <algorithm>

bool LastBlockSounds(const ProcessingModule& module) noexcept
{
    const int32_t channels = std::clamp(module.inputCount, 0, ProcessingModule::MAX_CHANNELS);
    const int32_t frames = std::clamp(module.blockLength, 0, ProcessingModule::BLOCK_FRAMES);
    for (int32_t c = 0; c < channels; ++c)
        if (module.outputs[c] != nullptr && BlockFilter::HistorySounds(module.outputs[c], frames))
            return true;
    return false;
}
