// The block boundary: sample rate, tempo, transport and the engine-wide
// refreshes the editing paths call.

#include "engine/core/Engine.h"

#include "engine/dsp/DspObject.h"
#include "engine/model/Container.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"

#include <algorithm>

namespace
{
constexpr int32_t TEMPO_VALID = 0x400;
} // namespace

// Visits programs slot by slot, in the order the container lists their numbers, and skips numbers
// that yield no program. A visitor that returns false ends the whole walk, not just the current
// slot. No lock is taken here, so a caller that needs one must hold it.
template <typename F> void Engine::ForEachUsedProgram(F&& visit) const
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container* container = rack.GetContainer(slot);
        if (container == nullptr || !container->IsUsed())
            continue;
        for (int16_t number : container->GetProgramNumbers())
            if (Program* program = container->GetProgram(number))
                if (!visit(*program))
                    return;
    }
}

void Engine::SetSampleRate(int32_t rate)
{
    if (static_cast<float>(rate) == sampleRate)
        return;
    // Catches zero and negative rates too, so the division below has a usable divisor: 44100 gives
    // about 0.0227 ms per sample.
    if (rate < 10)
        rate = 44100;
    // Held across the whole refresh. UpdateProgramSampleRate enters the same lock again from this
    // thread, so the lock has to allow nested entry.
    GP_Lock lock(engineLock);
    sampleRate = static_cast<float>(rate);
    msPerSample = 1000.0f / sampleRate;
    samplePool.SetEngineRate(rate);
    ForEachUsedProgram(
        [this](Program& program)
        {
            UpdateProgramSampleRate(program);
            return true;
        });
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
        if (Output* output = rack.GetOutput(o); output != nullptr && output->IsUsed())
            UpdateOutputEffectRate(*output);
}

void Engine::UpdateProgramSampleRate(Program& program) noexcept
{
    // The groups' live modules take the new rate through a rebuild (the
    // settings follow the rate); the samples follow through the sample pool.
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
        if (Group* group = program.GetGroup(g))
        {
            {
                // This inner lock covers only the rate change of the live modules and is released
                // before the rebuild. Empty module slots are passed over, and the rate handed out
                // is the one effectHost reports.
                GP_Lock lock(engineLock);
                auto rate = [this](ModuleSlot& slot) {
                    if (slot.object != nullptr)
                        slot.object->SetSampleRate(effectHost.GetSampleRate());
                };
                std::for_each(std::begin(group->intModSlots), std::end(group->intModSlots), rate);
                std::for_each(std::begin(group->extModSlots), std::end(group->extModSlots), rate);
                rate(group->sourceSlot);
                std::for_each(std::begin(group->insertSlots), std::end(group->insertSlots), rate);
            }
            group->RebuildModules(false);
        }
    UpdateProgramEffectRate(program);
}

void Engine::UpdateTempo(const platform::vst::VstTimeInfo& info) noexcept
{
    if ((info.flags & TEMPO_VALID) == 0)
        return;
    // Narrowing to float before the comparison hides tiny host jitter: 120.000001 becomes 120.0f,
    // equals the stored tempo and causes no rebuild.
    const float hostTempo = static_cast<float>(info.tempo);
    if (!(hostTempo > 0.0f) || hostTempo == tempo)
        return; // a tempo of 0 or less, or not a number, is not valid
    tempo = hostTempo;
    UpdateTempoDependents();
}

void Engine::UpdateTempoDependents()
{
    // Only groups that use note values are rebuilt, since the others do not depend on tempo. Each
    // visitor path returns true, so one program without such work does not stop the walk.
    ForEachUsedProgram(
        [this](Program& program)
        {
            if (!program.NeedsContinuousProcessing(false))
                return true;
            for (int32_t g = 0; g < program.GetGroupCount(); ++g)
            {
                Group* group = program.GetGroup(g);
                if (group == nullptr || !group->UsesNoteValues())
                    continue;
                group->RebuildModules(false);
                // Slices are updated after the rebuild, and only for groups in this playback mode.
                if (group->playback.mode == static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE))
                    program.UpdateGroupSlices(g);
            }
            if (program.NeedsContinuousProcessing(true))
                RefreshProgramEffectValues(program);
            return true;
        });
}

void Engine::StoreHostTime(double offset) noexcept
{
    nextBeatOffset = offset;
}

void Engine::SetOfflineMode(bool on) noexcept
{
    // Leaves a request for another place to pick up; relaxed order is enough as long as no other
    // data is published through this flag.
    offlineRequested.store(on, std::memory_order_relaxed);
}

void Engine::UpdateMaxProgramLatency()
{
    // Stays 0 when no program is used. AlignedTime adds this maximum and subtracts a program's own
    // latency, so a stale value shifts the event times of every program.
    int32_t largest = 0;
    ForEachUsedProgram(
        [&largest](Program& program)
        {
            largest = std::max(largest, program.GetLatency());
            return true;
        });
    maxProgramLatency = largest;
}

void Engine::UpdateContinuousProcessingFlag()
{
    bool any = false;
    ForEachUsedProgram(
        [&any](Program& program)
        {
            // Overwriting is enough because the walk stops at the first program that says true;
            // the last value written is therefore the answer for all.
            any = program.NeedsContinuousProcessing(false);
            return !any;
        });
    continuousProcessing = any;
}

void Engine::MarkProgramChanged(int32_t programIndex)
{
    // An index of -1 stands for the rack itself. Any other index that finds no program is ignored.
    if (programIndex == -1)
    {
        rack.modified = true;
        return;
    }
    if (Program* program = rack.GetProgram(programIndex))
        program->modified = true;
}

void Engine::SetSlotOutputByCode(int32_t slot, int32_t code)
{
    Container* container = rack.GetContainer(slot);
    if (container == nullptr)
        return;
    // The high 16 bits give the channel count and the low 16 bits a zero-based ordinal among
    // outputs of that width. With outputs of 2, 6 and 2 channels, code 0x00020001 skips the first
    // match and the 6-channel output and picks index 2. The unsigned cast keeps the shift from
    // spreading a sign bit.
    const int32_t channels = static_cast<int32_t>(static_cast<uint32_t>(code) >> 16);
    int32_t ordinal = code & 0xFFFF;
    int32_t found = 0;
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        const Output* output = rack.GetOutput(o);
        // The first absent or channel-less output ends the search, so outputs behind a gap are not
        // reached. Without a match the slot goes to output 0.
        if (output == nullptr || output->channelCount <= 0)
            break;
        if (output->channelCount != channels)
            continue;
        if (ordinal-- == 0)
        {
            found = o;
            break;
        }
    }
    container->outputIndex = found;
}
