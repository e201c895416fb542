#pragma once

// InverterEffect (effect type 4): inverts the polarity of every channel
// (`phase`) and/or swaps channels 0 and 1 (`panorama`, only when the module
// has exactly two input channels). With both flags the swapped channels are
// also inverted; with neither the input passes unchanged (then the output
// gain).

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class InverterEffect : public ProcessingModule
{
public:
    InverterEffect() noexcept = default;

    // The base settings, then `phase` and `panorama`.
    void CopySettings(const DspObject& other) noexcept override;
    // Writes every input channel, swapped and/or negated, into scratch set
    // `set`, then MixToOutputs. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // Both flags from the settings block.
    void ApplySettings(const InverterParams& settings) noexcept;

    uint8_t phase = 0;
    uint8_t panorama = 0;
};
