// One sub-block of the engine: pending requests, bus clears, deferred
// note-offs, the voices, the slots' program chains and slot mixing, the
// outputs with their effects, gains and meters, the copy into the host's
// channels and the master gain.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "ab/src/ProcessorProxy.h"
#include "engine/base/MixKernels.h"
#include "engine/content/Settings.h"
#include "engine/core/GainRamp.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Turns pending requests and sounding voices into one stretch of audio in the host's channels.
// RenderBlock bounds the host's request and stands aside while a private render is active;
// RenderSubBlock then fixes the order: requests in, buses cleared, voices rendered, slots mixed,
// finished voices freed, outputs processed and copied. The order matters because the buses carry
// state between sub-blocks: idle and routed flags set while mixing decide what the next clear and
// mix may skip. Output gains and the master gain share one scratch buffer, which works because
// they run one after the other.
constexpr int32_t PITCH_BEND_MESSAGE = 128;
constexpr int32_t MODULATION_MESSAGE = 129;
constexpr int32_t PROGRAM_MESSAGE = 130;
constexpr float AUX_SEND_THRESHOLD = 1.52587890625e-05f; // 2^-16
constexpr float OUTPUT_GAIN_UNITY_TOLERANCE = 1e-5f;
constexpr float MASTER_GAIN_TOLERANCE = 0.001f;

// The process-wide master gain the engines move toward its target.
std::atomic_ref<float> CurrentMasterGain() noexcept
{
    // The setting itself is a plain float, so while engines may touch it concurrently each access
    // has to go through an atomic_ref like this one; a direct read or write beside it would be a
    // data race.
    return std::atomic_ref<float>(Settings::Values().currentMasterGain);
}
} // namespace

// ---------------------------------------------------------------------------
// Requests of other threads.

void Engine::DrainInjectedMidi() noexcept
{
    // Each entry is a one-message mailbox: a negative message means empty. The acquire load pairs
    // with the poster's publishing of the message number, so channel, target and value are read
    // only after it is seen. Entries are taken in array order.
    for (InjectedMidiMessage& entry : injectedMidi)
    {
        const int32_t message = entry.message.load(std::memory_order_acquire);
        if (message < 0)
            continue;
        if (MidiEventRecord* r = NewMidiEvent())
        {
            r->id = NewEventId();
            r->time = 0;
            r->channel = static_cast<int16_t>(entry.channel);
            r->targetProgram = static_cast<int16_t>(entry.targetProgram);
            r->sendToMidiOut = 1;
            const int32_t value = entry.value;
            if (message <= 127)
            {
                // A value below 1 makes the message a note-off, and since such a value is no
                // usable velocity the record gets 100 instead. Message 60 with value 90 becomes
                // 0x90, 60, 90; with value 0 it becomes 0x80, 60, 100.
                r->status = value >= 1 ? 0x90 : 0x80;
                r->data1 = static_cast<int16_t>(message);
                r->data2 = static_cast<int16_t>(value >= 1 ? value : 100);
            }
            else if (message == PITCH_BEND_MESSAGE)
            {
                r->status = 0xE0;
                // The signed bend is shifted to start at 0 and split into two seven-bit halves,
                // low half first. A value of 0 gives 8192, so data1 is 0 and data2 is 64; a value
                // of -1 gives 8191, so they are 127 and 63.
                r->data1 = static_cast<int16_t>((value + 8192) & 0x7F);
                r->data2 = static_cast<int16_t>(((value + 8192) >> 7) & 0x7F);
            }
            else if (message == MODULATION_MESSAGE)
            {
                r->status = 0xB0;
                r->data1 = 1;
                r->data2 = static_cast<int16_t>(value);
            }
            else if (message == PROGRAM_MESSAGE)
            {
                r->status = 0xC0;
                r->data1 = static_cast<int16_t>(value);
                r->data2 = 0;
            }
            else
            {
                r->status = r->data1 = r->data2 = -1;
            }
        }
        // The entry is emptied even when no record was to be had, so a full pool drops the message
        // instead of delivering it late. The release store comes last because it hands the entry's
        // fields back to the poster.
        entry.message.store(-1, std::memory_order_release);
    }
}

void Engine::ReleaseSlotVoicesOnMute() noexcept
{
    // Muted slots are gathered in a bit mask first, so the voice list is walked once, and not at
    // all when nothing is muted. One bit per slot requires SLOT_COUNT to be at most 64.
    uint64_t muted = 0;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container* container = rack.GetContainer(slot);
        if (container != nullptr && container->IsUsed() && (rack.slotFlags[slot] & SLOT_EFFECTIVE_MUTE) != 0)
            muted |= uint64_t{1} << slot;
    }
    if (muted == 0)
        return;
    // Voices of no slot (the preview) are never muted.
    for (Voice* v = voices.first; v != nullptr; v = v->next)
        if (v->programIndex >= 0 && (muted >> SlotOfProgram(v->programIndex) & 1) != 0)
            v->FadeOut(0, Voice::FORCED_FADE_MS, true);
}

// Renders one voice and keeps its finished flag in step with its fade. A voice that has lost its
// sample, or whose fade has already ended, is marked finished without rendering; a fade that ends
// during the render marks it afterwards. The voice is not freed here: RenderSubBlock does that
// once the slots are mixed, so the voice list stays intact while voices render.
void Engine::RenderVoice(int32_t share, int32_t blockStamp, float* const* channels, int32_t channelCount,
                         Voice& voice, int32_t frames, int32_t order, int32_t programOutputs) noexcept
{
    Sample* sample = voice.sample;
    if (sample == nullptr)
    {
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        voice.finished = 1;
        return;
    }
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
    {
        voice.finished = 1;
        return;
    }
    if (sample->purged)
        MarkSlot(SlotOfProgram(voice.programIndex));
    voice.renderChannels = static_cast<int16_t>(std::clamp(channelCount, 0, MAX_BUS_CHANNELS));
    voiceRenderer.Render(share, blockStamp, channels, voice, frames, order, programOutputs);
    ++voice.blocksRendered;
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
        voice.finished = 1;
}

// ---------------------------------------------------------------------------
// Before the voices.

void Engine::ClearSlotBuses(int32_t frames) noexcept
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Container* container = rack.GetContainer(slot);
        if (container == nullptr || container->GetProgramCount() == 0)
            continue;
        const bool cleared = container->ClearSlotBus();
        // A bus that needed no clearing can still have programs whose sends were routed to
        // outputs, which MixSlots records in programSendsRouted. Only when neither holds can the
        // whole slot be skipped.
        if (!cleared && container->bus.programSendsRouted == 0)
            continue;
        for (int16_t number : container->GetProgramNumbers())
        {
            Program* program = container->GetProgram(number);
            if (program == nullptr)
                continue;
            if (program->IsLoaded())
            {
                // When the slot bus was not cleared, a program is touched only if its own
                // sendsRouted flag is set, and then only its send inputs are emptied, not its
                // program bus. The flags are reset below even for a program that is not loaded, so
                // no stale flag reaches a later sub-block.
                if (cleared || program->bus.sendsRouted != 0)
                    program->ClearSendInputs();
                if (cleared)
                    program->ClearProgramBus(frames);
            }
            program->bus.sendsRouted = 0;
        }
        container->bus.programSendsRouted = 0;
    }
}

void Engine::TakeDeferredNoteOffs(int32_t frames) noexcept
{
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (!v->releasePending)
            continue;
        // releaseFrame counts from the start of the current sub-block. With 300 and sub-blocks of
        // 128 frames it becomes 172, then 44, and the third pass releases the voice with
        // releaseFrame still at 44, its position inside that sub-block.
        if (v->releaseFrame < frames)
        {
            ReleaseVoice(*v);
            v->releasePending = 0;
        }
        else
            v->releaseFrame -= frames;
    }
}

// ---------------------------------------------------------------------------
// After the voices.

void Engine::MixSlots(int32_t frames) noexcept
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Container* container = rack.GetContainer(slot);
        if (container == nullptr)
            continue;
        SlotBus& bus = container->bus;
        if (bus.idle != 0)
            continue; // silent until a voice renders into the slot again
        // Silence is assumed first. An insert or send chain that returns true below sets idle back
        // to 0, so the slot is visited again next sub-block even if no voice renders into it.
        // Setting it before the allocation test also keeps a slot without programs or buses from
        // being examined each time.
        bus.idle = 1;
        if (container->GetProgramCount() == 0 || !bus.shares[0].IsAllocated() ||
            (multiProcessor && !bus.shares[1].IsAllocated()))
            continue;
        // The merge, the programs' and sends' mixes and the slot volume
        // write share 0 of the slot bus within this sub-block's frames. The
        // merge waits for the first of them that touches share 0; when none
        // does, the bus's mix into its output takes share 1 with it.
        bus.shares[0].MarkFrames(frames);
        if (multiProcessor)
            container->DeferShareMerge(frames);

        for (int16_t number : container->GetProgramNumbers())
        {
            Program* program = container->GetProgram(number);
            if (program == nullptr || !program->bus.shares[0].IsAllocated() || !program->IsLoaded() ||
                (multiProcessor && !program->bus.shares[1].IsAllocated()))
                continue;
            if (multiProcessor)
            {
                // With two render threads a program's buses and send inputs exist as two shares.
                // They have to be joined before the effects run, because the chains below process
                // the program as one signal.
                program->MergeShareBuses(frames);
                program->MergeSendShareInputs(frames);
            }
            if (program->ProcessInsertEffects(frames))
                bus.idle = 0;
            if (program->ProcessSendEffects(frames))
                bus.idle = 0;
            container->MixSendsIntoSlot(*program, frames);
            if (rack.MixSendsToOutputs(*program, frames))
                bus.programSendsRouted = 1;
            if (program->bus.DelayLength() > 0)
                program->WriteLatencyDelay(frames);
            container->MixProgramIntoSlot(*program, frames);
        }

        if (bus.written == 0)
        {
            // Nothing was written to the slot bus, so no mix follows that would pick up the merge
            // deferred above; it is taken here so that it does not stay pending.
            container->TakeShareMerge();
            bus.volumeRampRestart = 1; // the slot starts at its volume the next time it sounds
            continue;
        }
        rack.MarkOutputActive(container->outputIndex);
        container->ApplySlotVolume(0, frames);
        float* target[MAX_BUS_CHANNELS] = {};
        const int32_t targetCount = rack.GetOutputChannelBuffers(container->outputIndex, target);
        // Without aux sends to read the bus after it, the mix into the output
        // is its last read of the sub-block and leaves it clear.
        bool auxReads = false;
        for (int32_t k = 0; k < AUX_SEND_COUNT && !auxReads; ++k)
            auxReads = rack.auxSendLevels[slot][k] >= AUX_SEND_THRESHOLD && rack.FindOutputById(k) != nullptr;
        container->MeterAndMixSlotBus(target, targetCount, frames, !auxReads);
        if (!auxReads)
            continue;
        float* source[MAX_BUS_CHANNELS] = {};
        const int32_t sourceCount = bus.shares[0].ChannelCount();
        for (int32_t c = 0; c < sourceCount; ++c)
            source[c] = bus.shares[0].Channel(c);
        for (int32_t k = 0; k < AUX_SEND_COUNT; ++k)
        {
            const float level = rack.auxSendLevels[slot][k];
            // Written as a negated comparison so that a NaN level is skipped as well. The test has
            // to agree with the one that sets auxReads: a send counted here but not there would
            // read a bus that the output mix had already cleared.
            if (!(level >= AUX_SEND_THRESHOLD))
                continue;
            Output* aux = rack.FindOutputById(k);
            if (aux == nullptr)
                continue;
            // The index comes from pointer distance, which requires the rack to keep its outputs
            // in one contiguous array beginning at output 0.
            const int32_t auxIndex = static_cast<int32_t>(aux - rack.GetOutput(0));
            rack.MarkOutputActive(auxIndex);
            float* auxChannels[MAX_BUS_CHANNELS] = {};
            const int32_t auxCount = rack.GetOutputChannelBuffers(auxIndex, auxChannels);
            MixChannels(auxChannels, source, auxCount, sourceCount, frames, level);
        }
    }
}

void Engine::ProcessOutputs(int32_t frames) noexcept
{
    float* gains = controlBuffers[0][0]; // free once the voices are rendered
    int32_t used = 0;
    // Used outputs are expected to sit at the front without gaps: counting stops at the first
    // missing or unused one, and the meter loop and CopyOutputsToHost stop there too. An output
    // behind a gap would be neither processed nor heard.
    while (used < OUTPUT_COUNT && rack.GetOutput(used) != nullptr && rack.GetOutput(used)->IsUsed())
        ++used;
    // The outputs' effects first (on both render threads when there are
    // two), then each output's gain.
    ProcessOutputEffectsOfBlock(used, frames);
    for (int32_t o = 0; o < used; ++o)
    {
        Output* output = rack.GetOutput(o);
        float* channels[MAX_BUS_CHANNELS] = {};
        const int32_t count = rack.GetOutputChannelBuffers(o, channels);
        if (GainsDiffer(output->gainCurrent, output->gainTarget))
        {
            // Every channel follows the same ramp from the current gain.
            output->gainCurrent = FillGainRamp(gains, frames, output->gainCurrent, output->gainTarget);
            for (int32_t c = 0; c < count; ++c)
                MixMultiply(channels[c], gains, frames);
        }
        else if (std::fabs(output->gainTarget - 1.0f) > OUTPUT_GAIN_UNITY_TOLERANCE)
        {
            for (int32_t c = 0; c < count; ++c)
                ApplyGainRamp(channels[c], output->gainTarget, nullptr, frames);
        }
    }

    if (!Settings::Values().outputsVisible)
        return;
    const int32_t ring = rack.GetDelayRingFrames();
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        Output* output = rack.GetOutput(o);
        if (output == nullptr || !output->IsUsed())
            break;
        float* channels[MAX_BUS_CHANNELS] = {};
        const int32_t count = rack.GetOutputChannelBuffers(o, channels);
        for (int32_t k = 0; k < count; ++k)
        {
            const int32_t c = output->firstChannel + k;
            // Metering runs after the gain, so the meters show each output with its own gain but
            // without the master gain. The frame count passed is larger for an output with less
            // latency: with 128 frames, a ring of 512 and a latency of 200 it is 440, with no
            // latency 640.
            if (c >= 0 && c < OUTPUT_CHANNELS)
                outputMeters[c].Update(channels[k], frames, frames + ring - output->latency, 1.0f, true);
        }
    }
}

void Engine::CopyOutputsToHost(float* const* host, int32_t frames, bool* written) noexcept
{
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        const Output* output = rack.GetOutput(o);
        if (output == nullptr || !output->IsUsed())
            break;
        for (int32_t k = 0; k < output->placedChannels; ++k)
        {
            const int32_t channel = output->firstChannel + k;
            const int32_t h = rack.physOutMapping[channel];
            if (h < 0 || h >= HOST_OUTPUTS || host[h] == nullptr)
                continue;
            // Several engine channels may map to the same host channel. The last argument is true
            // for the first of them in this sub-block and false for later ones, and written also
            // tells ApplyMasterGain which host channels hold this engine's audio.
            rack.WriteChannelToHost(channel, host[h], frames, !written[h]);
            written[h] = true;
        }
    }
}

void Engine::ApplyMasterGain(float* const* host, const bool* written, int32_t frames) noexcept
{
    const float target = Settings::Values().masterGain.load(std::memory_order_relaxed);
    if (!(std::fabs(target - 1.0f) >= MASTER_GAIN_TOLERANCE))
        return;
    std::atomic_ref<float> current = CurrentMasterGain();
    const float from = current.load(std::memory_order_relaxed);
    // A gain already within 0.001 of its target is applied as a constant; otherwise one ramp is
    // computed and used for all written channels, so they stay balanced, and its end value is
    // stored as the start of the next ramp.
    if (std::fabs(target - from) < MASTER_GAIN_TOLERANCE)
    {
        for (int32_t h = 0; h < HOST_OUTPUTS; ++h)
            if (written[h])
                ApplyGainRamp(host[h], target, nullptr, frames);
        return;
    }
    float* gains = controlBuffers[0][0];
    current.store(FillGainRamp(gains, frames, from, target), std::memory_order_relaxed);
    for (int32_t h = 0; h < HOST_OUTPUTS; ++h)
        if (written[h])
            MixMultiply(host[h], gains, frames);
}

// ---------------------------------------------------------------------------
// The sub-block.

void Engine::RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t) noexcept
{
    platform::RealtimeScope realtime;
    if (outputs == nullptr || frames <= 0)
        return;
    // At most MAX_BLOCK_FRAMES are rendered per call, so a caller with a longer block has to split
    // it and pass the position of each piece as start.
    frames = std::min(frames, MAX_BLOCK_FRAMES);
    start = std::max(start, 0);
    RecordAudioThread();
    // A suspend waiting for a sign of the host learns of every block, also
    // of one that renders nothing.
    hostBlockCount.fetch_add(1, std::memory_order_release);
    if (privateRenderActive.load(std::memory_order_acquire))
        return; // a suspend renders the engine privately; the host waits for it
    float* host[HOST_OUTPUTS] = {};
    for (int32_t h = 0; h < HOST_OUTPUTS; ++h)
        host[h] = outputs[h] != nullptr ? outputs[h] + start : nullptr;
    RenderSubBlock(host, frames, false);
}

void Engine::RenderSubBlock(float* const* host, int32_t frames, bool privateJob) noexcept
{
    subBlockFrames = frames;
    if (IsDenormalFlushRequested())
        EnableDenormalFlush();
    // Returning here leaves everything pending: injected MIDI and the mute flag stay set, and
    // neither sampleTime nor the delay ring advances.
    if (streamingMemoryMissing.load() || suspended.load() || !HasScratch())
        return;
    offline = offlineRequested.load(std::memory_order_relaxed) ? 1 : 0;
    // The flag is cleared by the same operation that reads it, before the slots are scanned, so a
    // mute change arriving during the scan sets it again and is handled in the next sub-block.
    if (muteChanged.exchange(false))
        ReleaseSlotVoicesOnMute();
    UpdatePreviewVoice();
    if (!privateJob)
    {
        // The private render only plays fades out: new messages wait for the
        // host's blocks, and the host's load does not concern it.
        DrainInjectedMidi();
        ThrottleVoices();
    }
    rack.ClearActiveOutputs();
    ClearSlotBuses(frames);
    TakeDeferredNoteOffs(frames);

    if (renderThreadRunning && !renderThreadUsed)
    {
        renderThreadUsed = true;
        renderJob.thread.SetPriority(GP_ThreadPriority(3).value);
    }
    RenderVoices();
    CommitGroupMarks();
    AdvanceMeterRings();
    // Each key's counter grows by the sub-block's length, here 5.33 ms for 256 frames at 48000 Hz.
    // A sample rate of 0 adds nothing instead of dividing by zero.
    const float ms = sampleRate > 0.0f ? static_cast<float>(frames) * 1000.0f / sampleRate : 0.0f;
    for (int32_t k = 0; k < 128; ++k)
    {
        keyNoteFrames[k] += frames;
        keyNoteMs[k] += ms;
    }

    MixSlots(frames);
    for (Voice* v = voices.first; v != nullptr;)
    {
        // The successor is read first because FreeVoice gives the record back, after which its
        // links can no longer be relied on.
        Voice* following = v->next;
        if (v->finished)
            FreeVoice(*v);
        v = following;
    }
    ProcessOutputs(frames);
    bool written[HOST_OUTPUTS] = {};
    CopyOutputsToHost(host, frames, written);
    ApplyMasterGain(host, written, frames);
    rack.AdvanceDelayRing(frames);
    ServeStreamingAfterBlock();
    sampleTime += frames;
}
