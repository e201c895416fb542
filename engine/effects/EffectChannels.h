#pragma once

// How the effects of this library meet the processing-module base in a
// block, and the control-step driver of the modulated ones.
//
// Every effect's Process (set, replace) follows one pattern:
//   1. EffectChannels::Of (module, set): the channels to compute, each with
//      its input and its buffer of scratch set `set`. A set outside 0..2,
//      a missing input or a missing scratch buffer ends the list, so an
//      effect whose owner has not handed it the processing area
//      (SetBufferBase) computes nothing.
//   2. The effect's body writes the wet result of those channels.
//   3. FinishEffectBlock: scratch buffers from the channels written up to
//      `outputCount` are cleared (so an output with no input of its own gets
//      silence, not another module's leftovers), then MixToOutputs (set,
//      blockLength, replace) applies the output gain and the dry signal.
//
// RunControlSteps is the 32-frame control rate of the shaper, the stereo
// modeller, the distortion and the lo-fi effect: values recomputed at every
// step that starts on a multiple of CONTROL_STEP_FRAMES of the module's
// running frame count, or while `parametersChanged` is set.

#include "engine/dsp/ControlRate.h"
#include "engine/dsp/ProcessingModule.h"

#include <algorithm>
#include <cstdint>

// The channels of one block of an effect.
struct EffectChannels
{
    const float* inputs[ProcessingModule::MAX_CHANNELS] = {};
    float* outputs[ProcessingModule::MAX_CHANNELS] = {}; // buffers of the scratch set
    int32_t count = 0;
    int32_t frames = 0;

    // The leading channels below the module's `inputCount` that have an
    // input and a scratch buffer of set `set`; frames = `blockLength`.
    static EffectChannels Of(const ProcessingModule& module, int32_t set) noexcept
    {
        EffectChannels block;
        block.frames = std::clamp(module.blockLength, 0, ProcessingModule::BLOCK_FRAMES);
        if (set < 0 || set >= ProcessingModule::SCRATCH_SETS)
            return block;
        const int32_t wanted = std::clamp(module.inputCount, 0, ProcessingModule::MAX_CHANNELS);
        while (block.count < wanted && module.inputs[block.count] != nullptr &&
               module.scratchSets[set][block.count] != nullptr)
        {
            block.inputs[block.count] = module.inputs[block.count];
            block.outputs[block.count] = module.scratchSets[set][block.count];
            ++block.count;
        }
        return block;
    }
};

// Clears buffers `written` .. `outputCount` - 1 of scratch set `set` for the
// block's frames, then MixToOutputs (set, blockLength, replace). Audio
// thread.
void FinishEffectBlock(ProcessingModule& module, int32_t set, int32_t written, bool replace) noexcept;

// Entry `tick` of a per-step modulation array of a block of `frames` frames
// (ModulationTickCount entries; a later tick reads the last one).
inline float ModulationEntry(const float* values, int32_t tick, int32_t frames) noexcept
{
    return values[std::min(tick, ModulationTickCount(frames) - 1)];
}

// The modulation of a control step: the group's sum for the block, plus
// entry `tick` of the per-step array when one is attached.
inline float StepModulation(float sum, const float* values, int32_t tick, int32_t frames) noexcept
{
    return values != nullptr ? sum + ModulationEntry(values, tick, frames) : sum;
}

// Runs `frames` frames in control steps. At the start of a step that falls
// on the 32-frame grid of `framesSinceUpdate`, or while `parametersChanged`
// is set, recompute (tick) runs with tick counting its calls from 0 within
// the block; then the flag is cleared and body (offset, length) processes
// the step. With `stepped` the steps end on the grid (a per-step modulation
// array is attached); without it one step takes the rest of the block.
// `framesSinceUpdate` advances by every step. A block of 0 frames runs
// nothing and keeps the flag. Audio thread.
template <typename Recompute, typename Body>
void RunControlSteps(ProcessingModule& module, int32_t frames, bool stepped, Recompute&& recompute,
                     Body&& body) noexcept
{
    int32_t tick = 0;
    for (int32_t offset = 0; offset < frames;)
    {
        if (module.FramesToControlStep() == CONTROL_STEP_FRAMES || module.parametersChanged)
            recompute(tick++);
        module.parametersChanged = 0;
        const int32_t length =
            stepped ? std::min(module.FramesToControlStep(), frames - offset) : frames - offset;
        body(offset, length);
        module.AdvanceFrames(length);
        offset += length;
    }
}

// A block of an effect whose settings can be modulated: without modulation
// one piece with the values in effect (`framesSinceUpdate` advances by the
// block), else RunControlSteps. Audio thread.
template <typename Recompute, typename Body>
void RunEffectFrames(ProcessingModule& module, int32_t frames, bool modulated, bool stepped,
                     Recompute&& recompute, Body&& body) noexcept
{
    if (!modulated)
    {
        body(0, frames);
        module.AdvanceFrames(frames);
        return;
    }
    RunControlSteps(module, frames, stepped, recompute, body);
}
