// The effect passes of the render: a program's insert chain with its send
// feeds, its sends, their inputs and returns, and an output's insert chain.
// Audio thread (the rendering thread of the block), under the engine lock;
// a module runs only while its slot is valid.

#include "engine/core/Engine.h"

#include "engine/base/MixKernels.h"
#include "engine/core/GainRamp.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr ModuleIdentity SEND_LEVELS_MODULE =
    MakeModuleIdentity(ModuleFamily::EFFECT, static_cast<int32_t>(EffectType::SEND_LEVELS), 0);
constexpr ModuleIdentity PANNER_MODULE =
    MakeModuleIdentity(ModuleFamily::EFFECT, static_cast<int32_t>(EffectType::SURROUND_PANNER), 0);

ProcessingModule* LiveModule(const ModuleSlot& slot) noexcept
{
    return slot.IsValid() ? static_cast<ProcessingModule*>(slot.object) : nullptr;
}


// Points a module of an in-place chain at the chain's channels and runs it;
// answers whether it still sounds afterwards.
bool RunInPlace(ProcessingModule& module, float* const* channels, int32_t count, int32_t frames) noexcept
{
    if (module.identity == PANNER_MODULE)
    {
        // The panner takes the chain's channels as its sources and gives as
        // many speakers back; it renders what its setups and these allow.
        module.SetInputCount(count);
        module.SetOutputCount(count);
    }
    else
    {
        module.SetChannelCount(count);
    }
    for (int32_t c = 0; c < count; ++c)
    {
        module.SetInput(channels[c], c);
        module.SetOutput(channels[c], c);
    }
    module.SetBlockLength(frames);
    module.Process(0, true);
    return module.gliding != 0 || module.IsActive();
}

} // namespace

void Engine::FeedSend(Program& program, int32_t sendSlot, const float* const* channels, int32_t count,
                      int32_t frames, float level, const float* levels, int32_t feederOffset) noexcept
{
    if (sendSlot < 0 || sendSlot >= PROGRAM_SEND_SLOTS)
        return;
    ProcessingModule* send = LiveModule(program.sendSlots[sendSlot]);
    if (send == nullptr)
        return;
    send->SetActive(true);
    frames = std::clamp(frames, 0, ProcessingModule::BLOCK_FRAMES);
    const bool throughRing = send->ringLength > 0;
    if (!throughRing)
        send->MarkChannelFrames(0, frames);
    const int32_t targets = std::min({count, send->inputCount, ProcessingModule::MAX_CHANNELS});
    float* staged[ProcessingModule::MAX_CHANNELS] = {};
    for (int32_t c = 0; c < targets; ++c)
    {
        // Scratch set 2 stages what goes into the ring; the inputs take the
        // rest directly.
        float* target = throughRing ? send->scratchSets[2][c] : send->inputs[c];
        if (target == nullptr || channels[c] == nullptr)
            continue;
        if (throughRing)
        {
            std::memcpy(target, channels[c], static_cast<size_t>(frames) * sizeof(float));
            if (levels != nullptr)
                MixMultiply(target, levels, frames);
            else
                ApplyGainRamp(target, level, nullptr, frames);
            staged[c] = target;
        }
        else if (levels != nullptr)
        {
            for (int32_t i = 0; i < frames; ++i)
                target[i] += channels[c][i] * levels[i];
        }
        else
        {
            MixAddGainRamp(target, channels[c], level, nullptr, frames);
        }
    }
    if (throughRing)
    {
        const int32_t delay = program.GetLatency() - feederOffset - send->GetLatency();
        send->AddToInputRing(staged, std::max(delay, 0), frames);
    }
}

bool Engine::RunProgramInsertEffects(Program& program, float* const* channels, int32_t channelCount,
                                     int32_t frames) noexcept
{
    const bool hasVoices = program.bus.voiceCount > 0;
    const int32_t count = std::clamp(channelCount, 0, ProcessingModule::MAX_CHANNELS);
    bool sounding = false;
    int32_t offset = 0; // latency of the inserts before the current one
    for (const ModuleSlot& slot : program.insertSlots)
    {
        ProcessingModule* module = LiveModule(slot);
        if (module == nullptr || module->bypassed)
            continue;
        module->SetActive(hasVoices);
        if (module->identity == SEND_LEVELS_MODULE)
        {
            // The chain's signal at this point feeds the sends, each at its
            // level (ramped while it moves); the chain itself passes on.
            auto& sendLevels = static_cast<SendLevelsEffect&>(*module);
            float ramp[ProcessingModule::BLOCK_FRAMES];
            for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
            {
                if (LiveModule(program.sendSlots[i]) == nullptr)
                    continue;
                float& current = sendLevels.currentLevels[i];
                const float target = sendLevels.levels[i];
                if (GainsDiffer(current, target))
                {
                    current = FillGainRamp(ramp, std::clamp(frames, 0, ProcessingModule::BLOCK_FRAMES),
                                           current, target);
                    FeedSend(program, i, channels, count, frames, target, ramp, offset);
                }
                else
                {
                    FeedSend(program, i, channels, count, frames, target, nullptr, offset);
                }
            }
            continue;
        }
        sounding = RunInPlace(*module, channels, count, frames) || sounding;
        offset += module->GetLatency();
    }
    return sounding;
}

bool Engine::RunProgramSendEffects(Program& program, int32_t frames) noexcept
{
    const uint32_t processedBefore = program.bus.sendsProcessed;
    program.bus.sendsProcessed = 0;
    bool any = false;
    for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
    {
        ProcessingModule* send = LiveModule(program.sendSlots[i]);
        if (send == nullptr)
            continue;
        if (send->bypassed || !send->IsActive())
        {
            send->TakeDeferredMerge();
            continue;
        }
        send->SetBlockLength(frames);
        if (send->ringLength > 0)
            send->TakeFromInputRing(frames);
        send->PrepareBlock();
        // A send that passed nothing in the program's last block (a program
        // falls idle only after such a block) starts at its output level: a
        // level set while it was silent, by a script, the mixer or its
        // creation, holds from the first sound instead of gliding there
        // over the note that wakes it.
        if ((processedBefore & (1u << i)) == 0)
            send->SettleRamps();
        // A send processes its own channel buffers in place.
        for (int32_t c = 0; c < send->inputCount; ++c)
            send->SetOutput(send->inputs[c], c);
        send->MarkChannelFrames(0, frames);
        // A block that passes its inputs as they are may run before the
        // share merge, which then goes with the return's mix into the
        // output; any other block processes the merged input.
        if (send->deferredMerge > 0 && !send->PassesInPlace())
            send->TakeDeferredMerge();
        send->Process(0, true);
        program.bus.sendsProcessed = static_cast<uint8_t>(program.bus.sendsProcessed | (1u << i));
        any = true;
    }
    return any;
}

int32_t Engine::GetSendReturn(Program& program, int32_t sendSlot, float** channels) noexcept
{
    if (sendSlot < 0 || sendSlot >= PROGRAM_SEND_SLOTS ||
        (program.bus.sendsProcessed & (1u << sendSlot)) == 0)
        return 0;
    ProcessingModule* send = LiveModule(program.sendSlots[sendSlot]);
    if (send == nullptr)
        return 0;
    send->TakeDeferredMerge(); // the caller reads the return
    const int32_t count = std::clamp(send->outputCount, 0, ProcessingModule::MAX_CHANNELS);
    for (int32_t c = 0; c < count; ++c)
        if ((channels[c] = send->outputs[c]) == nullptr)
            return c;
    return count;
}

bool Engine::MixSendReturnAndClear(Program& program, int32_t sendSlot, float* const* dst, int32_t count,
                                   int32_t frames, float gain) noexcept
{
    if (sendSlot < 0 || sendSlot >= PROGRAM_SEND_SLOTS || (program.bus.sendsProcessed & (1u << sendSlot)) == 0)
        return false;
    ProcessingModule* send = LiveModule(program.sendSlots[sendSlot]);
    return send != nullptr && send->MixOutputsAndClear(dst, count, frames, gain);
}

float* Engine::GetSendInputChannel(Program& program, int32_t share, int32_t sendSlot,
                                   int32_t channel) noexcept
{
    if (sendSlot < 0 || sendSlot >= PROGRAM_SEND_SLOTS)
        return nullptr;
    ProcessingModule* send = LiveModule(program.sendSlots[sendSlot]);
    // A send with an input ring is fed through it (FeedSend), not directly.
    if (send == nullptr || send->ringLength > 0 || channel >= send->inputCount)
        return nullptr;
    const int32_t block = share == 1 ? 1 : 0;
    float* buffer = ProcessingModule::BlockChannel(send->channelBlocks[block], channel);
    // The voice that asks writes within this sub-block's frames.
    if (buffer != nullptr)
        send->MarkChannelFrames(block, subBlockFrames);
    return buffer;
}

void Engine::ClearSendInputs(Program& program) noexcept
{
    for (const ModuleSlot& slot : program.sendSlots)
    {
        // Every live send: one that only rang on still holds its last
        // output in the buffers it takes its input from.
        if (ProcessingModule* send = LiveModule(slot))
        {
            send->ClearChannelBuffers();
            send->SetActive(false);
        }
    }
}

void Engine::MergeSendShareInputs(Program& program, int32_t frames) noexcept
{
    const bool trimmed = TrimmedChannelClearsEnabled();
    for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
    {
        ProcessingModule* send = LiveModule(program.sendSlots[i]);
        if (send == nullptr || !send->active)
            continue;
        // Past its marks block 1 is zero, and block 0 is a sum of feeds from
        // zero, never -0, which adding +0 would turn into +0: the frames
        // past the marks stay as they are without the addition. The merge
        // leaves block 1 clear for the next sub-block's feeders.
        const int32_t held = std::min(frames, send->heldFrames[1]);
        if (held <= 0)
            continue;
        // A send fed straight whose return goes to an output may take the
        // merge with that mix (RunProgramSendEffects decides, just before
        // the block, whether the block lets it).
        const EffectSlotParams* record = program.sendEffects[i];
        if (trimmed && send->ringLength == 0 && !send->bypassed && record != nullptr &&
            record->sendFXOutPartition != -1)
        {
            send->deferredMerge = held;
            continue;
        }
        send->MergeChannelBlocks(send->inputCount, held);
    }
}

bool Engine::RunOutputInsertEffects(Output& output, float* const* channels, int32_t channelCount,
                                    int32_t frames) noexcept
{
    const bool written = output.activity[0] != 0;
    const int32_t count = std::clamp(channelCount, 0, ProcessingModule::MAX_CHANNELS);
    bool sounding = false;
    for (const ModuleSlot& slot : output.effectSlots)
    {
        ProcessingModule* module = LiveModule(slot);
        if (module == nullptr || module->bypassed)
            continue;
        module->SetActive(written);
        sounding = RunInPlace(*module, channels, count, frames) || sounding;
    }
    return sounding;
}
