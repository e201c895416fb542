/*
 * Closes an effect's block by silencing the outputs it did not write and passing the scratch set
 * on to the mix.
 */
#include "engine/effects/EffectChannels.h"

#include <cstring>

void FinishEffectBlock(ProcessingModule& module, int32_t set, int32_t written, bool replace) noexcept
{
    const int32_t frames = std::clamp(module.blockLength, 0, ProcessingModule::BLOCK_FRAMES);
    if (set >= 0 && set < ProcessingModule::SCRATCH_SETS)
    {
        const int32_t outputs = std::clamp(module.outputCount, 0, ProcessingModule::MAX_CHANNELS);
        // With 2 channels written and 6 outputs, buffers 2 to 5 are zeroed.
        for (int32_t c = std::max(written, 0); c < outputs; ++c)
            if (float* buffer = module.scratchSets[set][c]; buffer != nullptr)
                std::memset(buffer, 0, static_cast<size_t>(frames) * sizeof(float));
    }
    module.MixToOutputs(set, frames, replace);
}
