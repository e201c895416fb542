#pragma once

// SendLevelsEffect (effect type 11): processes no audio. It marks the point
// of an insert chain at which the chain's owner feeds the program's 8 send
// effects, and holds the 8 linear send levels used there. Owners recognise
// it by its identity and run their send mixing instead of Process:
//   - a voice adds its signal into send slot i scaled by
//     levels[i] * levelFactors[i] (the group's modulation writes the
//     factors);
//   - a program's insert chain feeds send slot i with currentLevels[i],
//     which follows levels[i].
// Process itself writes nothing and does not call MixToOutputs, so the
// output gain and the dry level do not apply and an in-place chain passes
// its signal unchanged.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class SendLevelsEffect : public ProcessingModule
{
public:
    static constexpr int32_t SENDS = SendLevelsParams::SENDS;

    SendLevelsEffect() noexcept = default;

    // The base settings, then the 8 `levels` (not `currentLevels`, not
    // `levelFactors`).
    void CopySettings(const DspObject& other) noexcept override;
    // Does nothing (see the class note). Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // `levels`[i] = `currentLevels`[i] = the block's level i. The slot
    // applies it to the live module, under the engine lock while in use.
    void ApplySettings(const SendLevelsParams& settings) noexcept;

    float levels[SENDS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float currentLevels[SENDS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Modulation factors of a group's chain, 1.0 until modulation writes them.
    float levelFactors[SENDS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};
