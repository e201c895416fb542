/*
 * Holds the state of a multi and does its output stage: slot edits and program lookups go to the
 * containers, while the outputs are packed into one shared channel bus. In a block, the outputs
 * marked active last time are cleared, sends are mixed in, insert chains run, and each channel
 * goes to the host through a ring that evens out the latencies. Placement and effect updates
 * prepare new buffers first and swap them in under the engine lock. Engine work goes through
 * Services(), which falls back to default services while no engine is bound.
 */
#include "engine/model/Rack.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/MixKernels.h"
#include "engine/model/ModelServices.h"

#include <algorithm>
#include <cstring>

Rack::Rack()
    : containers(std::make_unique<Container[]>(SLOT_COUNT)), outputs(std::make_unique<Output[]>(OUTPUT_COUNT))
{
    // Each container learns its rack and slot index before Reset below calls into it.
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
        containers[s].SetPlace(this, s);
    // The member initializer leaves zeros, which would name output 0 as owner of every channel; -1
    // marks a channel as unplaced, and WriteChannelToHost skips it.
    for (auto& owner : channelOwner)
        owner = -1;
    for (int32_t c = 0; c < OUTPUT_CHANNEL_TOTAL; ++c)
        physOutMapping[c] = c;
    Reset();
}

Rack::~Rack()
{
    // The engine is going (the rack is one of its members), so nothing is
    // asked of it any more: it has released the programs, output modules
    // and scripts through ReleaseEngineResources before.
    SetEngine(nullptr, nullptr);
    // With the services unbound above, this reset runs against the default services.
    Reset();
}

void Rack::ReleaseEngineResources()
{
    // Goes first, because Reset still rebinds the existing multi scripts, which are destroyed
    // further down.
    Reset();
    ModelServices& s = Services();
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
        s.ReleaseOutputEffects(outputs[o]);
    for (auto& script : multiScriptPrograms)
    {
        if (script != nullptr)
            s.DestroyScript(script);
        // The null keeps a later Reset, such as the destructor's, from handing a destroyed script
        // to CreateMultiScript.
        script = nullptr;
    }
}

void Rack::SetEngine(Engine* owner, ModelServices* ownerServices)
{
    engine = owner;
    services = ownerServices;
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
        containers[s].AttachEngine(owner, ownerServices);
}

void Rack::InitEngineLinks(uint8_t* moduleScratchRegion)
{
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
        containers[s].moduleScratch = moduleScratchRegion;
    ModelServices& s = Services();
    // The present pointer is passed along, so a script that already exists is given to the
    // services instead of being dropped.
    for (int32_t i = 0; i < MULTI_SCRIPT_SLOTS; ++i)
        multiScriptPrograms[i] = s.CreateMultiScript(i, multiScriptPrograms[i]);
}

ModelServices& Rack::Services() const noexcept
{
    return services != nullptr ? *services : DefaultModelServices();
}

// Outputs, the physical mapping, soloMode and the engine binding are not touched here; outputs
// have their own ResetOutputs.
void Rack::Reset()
{
    ModelServices& s = Services();
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        containers[slot].Reset();
        // Only these three bits are cleared; other bits of the flag word survive a reset.
        slotFlags[slot] &= ~(SLOT_MUTE | SLOT_SOLO | SLOT_EFFECTIVE_MUTE);
        slotMidiChannel[slot] = static_cast<int16_t>(slot + 1);
        slotActivity[slot] = 0;
        for (float& level : auxSendLevels[slot])
            level = 0.0f;
    }
    for (int32_t i = 0; i < MULTI_SCRIPT_SLOTS; ++i)
    {
        multiScripts[i].SetDefaults();
        // An existing multi script is cleared and stays bound.
        if (multiScriptPrograms[i] != nullptr)
            multiScriptPrograms[i] = s.CreateMultiScript(i, multiScriptPrograms[i]);
    }
    engineVoiceGroup.SetEngineWideDefaults();
    // Must follow SetEngineWideDefaults, so that the limit given to KeepVoiceLimit wins over the
    // group's default.
    engineVoiceGroup.maxNumVoices = keptVoiceLimit;
    changedTags.reset();
    editedProgram = -1;
    monitor.Watch(-1, -1);
    name = String();
    folder.Clear();
    loadPurged = false;
    changed = false;
    modified = false;
    // Asked last, once the containers have been reset, so the maximum is not taken from the old
    // contents.
    s.UpdateMaxProgramLatency();
}

Program* Rack::GetProgram(int32_t globalIndex) const noexcept
{
    if (!IsValidGlobalProgram(globalIndex))
        return nullptr;
    return containers[SlotOfProgram(globalIndex)].GetProgram(NumberOfProgram(globalIndex));
}

// An existing program is cleared in place and the same object is returned, so its address does not
// change; only a free number leads to a new program.
Program* Rack::PrepareEmptyProgram(int32_t globalIndex)
{
    if (!IsValidGlobalProgram(globalIndex))
        return nullptr;
    Container& container = containers[SlotOfProgram(globalIndex)];
    int32_t number = NumberOfProgram(globalIndex);
    if (Program* existing = container.GetProgram(number))
    {
        existing->Clear();
        return existing;
    }
    return container.CreateProgram(number);
}

bool Rack::RemoveProgram(int32_t globalIndex)
{
    if (!IsValidGlobalProgram(globalIndex))
        return false;
    bool removed = containers[SlotOfProgram(globalIndex)].RemoveProgram(NumberOfProgram(globalIndex));
    // Runs even when nothing was removed; the result tells only whether a program was there to
    // remove.
    Services().UpdateMaxProgramLatency();
    return removed;
}

void Rack::ClearContainer(int32_t slot)
{
    Container* container = GetContainer(slot);
    if (container == nullptr || !container->IsUsed())
        return;
    // The numbers are held in a local vector, so the loop does not walk a list that RemoveProgram
    // changes.
    std::vector<int16_t> numbers = container->GetProgramNumbers();
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        container->RemoveProgram(*it);
    // Set after the removals. The latency is then updated once for the whole slot, not once for
    // each program as calls to RemoveProgram would do.
    container->state = static_cast<int32_t>(SlotState::EMPTY);
    Services().UpdateMaxProgramLatency();
}

void Rack::ActivateSlot(int32_t slot)
{
    Container* container = GetContainer(slot);
    if (container == nullptr)
        return;
    // The marks are set for any valid slot, even one already in use that is otherwise left alone.
    changed = true;
    modified = true;
    if (!container->IsUsed() && container->GetProgramCount() == 0)
    {
        container->SetOutput(container->outputIndex, true);
        container->state = static_cast<int32_t>(SlotState::BANK);
    }
}

void Rack::ProgramChange(int32_t engineChannel, int32_t number) noexcept
{
    if (engineChannel < 0 || engineChannel >= ENGINE_CHANNEL_COUNT || !IsValidProgramNumber(number))
        return;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        int32_t channel = slotMidiChannel[slot];
        // Slot values count from 1 and engine channels from 0: engine channel 0 reaches slots set
        // to 1, and slots set to 0 (omni) follow every channel. Slots not in use are switched too.
        if (channel <= 0 || channel == engineChannel + 1)
            containers[slot].ProgramChange(number);
    }
}

void Rack::SetSlotMidiChannel(int32_t slot, int32_t channel) noexcept
{
    // Out-of-range channels are clamped, not refused: -3 becomes 0, which is omni, and a value
    // above the channel count becomes the last channel.
    if (IsValidSlot(slot))
        slotMidiChannel[slot] = static_cast<int16_t>(std::clamp(channel, 0, ENGINE_CHANNEL_COUNT));
}

int32_t Rack::GetSlotMidiChannel(int32_t slot) const noexcept
{
    return IsValidSlot(slot) ? slotMidiChannel[slot] : 0;
}

void Rack::SetSlotMute(int32_t slot, bool on) noexcept
{
    if (!IsValidSlot(slot))
        return;
    slotFlags[slot] = on ? (slotFlags[slot] | SLOT_MUTE) : (slotFlags[slot] & ~SLOT_MUTE);
    UpdateEffectiveMute();
}

void Rack::SetSlotSolo(int32_t slot, bool on) noexcept
{
    if (!IsValidSlot(slot))
        return;
    slotFlags[slot] = on ? (slotFlags[slot] | SLOT_SOLO) : (slotFlags[slot] & ~SLOT_SOLO);
    // Runs for switching off as well as on, so in exclusive mode either call leaves no other used
    // slot soloed. It must come before the recomputation, which reads the solo bits.
    ClearOtherSolos(slot);
    UpdateEffectiveMute();
}

// Two passes are needed, because whether slot 0 is muted can depend on a solo in slot 63. Unused
// slots neither count as soloed nor get their effective bit changed, so the bit must be recomputed
// when a slot comes into use.
void Rack::UpdateEffectiveMute() noexcept
{
    bool anySolo = false;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (containers[slot].IsUsed() && (slotFlags[slot] & SLOT_SOLO) != 0)
            anySolo = true;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (!containers[slot].IsUsed())
            continue;
        bool muted = anySolo ? (slotFlags[slot] & SLOT_SOLO) == 0 : (slotFlags[slot] & SLOT_MUTE) != 0;
        slotFlags[slot] =
            muted ? (slotFlags[slot] | SLOT_EFFECTIVE_MUTE) : (slotFlags[slot] & ~SLOT_EFFECTIVE_MUTE);
    }
}

void Rack::ClearOtherSolos(int32_t slot) noexcept
{
    if (soloMode != 0)
        return;
    for (int32_t other = 0; other < SLOT_COUNT; ++other)
        if (other != slot && containers[other].IsUsed())
            slotFlags[other] &= ~SLOT_SOLO;
}

Output* Rack::GetOutput(int32_t index) noexcept
{
    return index >= 0 && index < OUTPUT_COUNT ? &outputs[index] : nullptr;
}

const Output* Rack::GetOutput(int32_t index) const noexcept
{
    return index >= 0 && index < OUTPUT_COUNT ? &outputs[index] : nullptr;
}

bool Rack::HasUsedSlot() const noexcept
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (const Container* container = GetContainer(slot); container != nullptr && container->IsUsed())
            return true;
    return false;
}

// Counts up to the first unused output, relying on used outputs being packed at the front; a used
// record behind a gap would not be counted.
int32_t Rack::GetUsedOutputCount() const noexcept
{
    int32_t count = 0;
    while (count < OUTPUT_COUNT && outputs[count].IsUsed())
        ++count;
    return count;
}

Output* Rack::FindOutputById(int32_t id) noexcept
{
    int32_t used = GetUsedOutputCount();
    for (int32_t o = 0; o < used; ++o)
        if (outputs[o].GetOutputId() == id)
            return &outputs[o];
    return nullptr;
}

// Turns a stored routing value into an index. If output 5 carries id 2, the value
// ROUTING_OUTPUT_ID_BASE + 2 gives 5. With 7 outputs in use, a plain value of 9 falls back to 0.
int32_t Rack::ResolveGroupOutput(int32_t routing) const noexcept
{
    if (routing < 0)
        return -1;
    int32_t index = routing;
    if (routing >= Group::ROUTING_OUTPUT_ID_BASE)
    {
        int32_t id = routing - Group::ROUTING_OUTPUT_ID_BASE;
        // Stays in force when no output has the id, so the id itself then serves as the index.
        index = id;
        for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
            if (outputs[o].GetOutputId() == id)
            {
                index = o;
                break;
            }
    }
    return GetUsedOutputCount() > index ? index : 0;
}

void Rack::ResetOutputs()
{
    ModelServices& s = Services();
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        // Effects are released before the record is reset, while the record still refers to them.
        s.ReleaseOutputEffects(outputs[o]);
        outputs[o].Reset();
    }
    for (int32_t c = 0; c < OUTPUT_CHANNEL_TOTAL; ++c)
        physOutMapping[c] = c;
    PlaceOutputChannels();
}

void Rack::SetDefaultOutputs()
{
    ResetOutputs();
    struct Default
    {
        const char* name;
        int16_t channels;
        int16_t id;
    };
    static constexpr Default DEFAULTS[] = {{"st. 1", 2, -1}, {"st. 2", 2, -1}, {"surr. 5.1", 6, -1},
                                           {"aux 1", 2, 0},  {"aux 2", 2, 1},  {"aux 3", 2, 2},
                                           {"aux 4", 2, 3}};
    int32_t o = 0;
    for (const Default& entry : DEFAULTS)
    {
        outputs[o].name = String(entry.name);
        outputs[o].channelCount = entry.channels;
        outputs[o].auxIdx = entry.id;
        ++o;
    }
    // ResetOutputs has already placed the channels, but before these channel counts were set. With
    // all channels granted, the first channels become 0, 2, 4, 10, 12, 14 and 16, with 18 channels
    // in total.
    PlaceOutputChannels();
}

void Rack::UpgradeOutputMapping() noexcept
{
    // The version of the first output decides for the whole configuration.
    if (outputs[0].version >= 0x60)
        return;
    for (int32_t c = 0; c < OUTPUT_CHANNEL_TOTAL; ++c)
        physOutMapping[c] = c;
}

// Gives each used output a run of consecutive channels and notes the owner of each channel, so
// WriteChannelToHost can find the latency that applies.
bool Rack::PlaceOutputChannels()
{
    int32_t next = 0;
    int8_t owners[OUTPUT_CHANNEL_TOTAL];
    std::fill(std::begin(owners), std::end(owners), int8_t(-1));
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        Output& output = outputs[o];
        output.firstChannel = next;
        output.placedChannels = 0;
        if (!output.IsUsed())
        {
            // Outputs are packed: the first unused output ends the list.
            for (int32_t later = o; later < OUTPUT_COUNT; ++later)
            {
                outputs[later].firstChannel = next;
                outputs[later].placedChannels = 0;
            }
            break;
        }
        // An output gets what is left when the bus runs out: 6 channels asked for at next = 62 of
        // 64 yield 2, and later outputs yield 0. Rendering must therefore go by placedChannels,
        // not channelCount.
        output.placedChannels =
            std::min({int32_t(output.channelCount), MAX_BUS_CHANNELS, OUTPUT_CHANNEL_TOTAL - next});
        for (int32_t c = 0; c < output.placedChannels; ++c)
            owners[next + c] = static_cast<int8_t>(o);
        next += output.placedChannels;
    }
    // Allocated before the lock is taken, to keep the locked part short. Being declared before the
    // lock, it is also destroyed after the lock is released.
    ChannelBus fresh;
    if (next > 0 && !fresh.Allocate(next))
        return false;
    EngineLockGuard lock(Services());
    outputBuffers.TakeOver(fresh);
    std::copy(std::begin(owners), std::end(owners), std::begin(channelOwner));
    return true;
}

void Rack::UpdateOutputEffects(bool recreateAll, bool fromWorker)
{
    ModelServices& s = Services();
    int32_t largest = 0;
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        Output& output = outputs[o];
        if (!output.IsUsed())
            continue;
        bool active = output.activity[0] != 0 || output.activity[1] != 0 || output.activity[2] != 0;
        s.RebuildOutputInsertEffects(output, active, recreateAll, fromWorker);
        largest = std::max(largest, output.latency);
    }
    // With an unchanged maximum the ring keeps its contents and position, so the delayed sound is
    // not interrupted. WriteChannelToHost reads each output's own latency afresh, so a change
    // below the maximum needs no new ring.
    if (largest == delayLength)
        return;
    ChannelBus fresh;
    // The ring has room for all output channels, placed or not, because it is indexed by the same
    // channel number as the output buffers. After a failed allocation delayLength is 0, so the
    // next call with a latency tries again.
    if (largest > 0 && !fresh.Allocate(OUTPUT_CHANNEL_TOTAL, largest))
        largest = 0; // without storage the outputs play undelayed
    EngineLockGuard lock(s);
    delayRing.TakeOver(fresh);
    delayLength = largest;
    delayPosition = 0;
}

// Starts a block. Flag 1 means the buffers hold sound to clear, flag 2 that the insert chain has
// to run. An output marked once, whose chain then reports no tail, is cleared in the next block,
// has flag 1 set to 0 from flag 2, and is skipped in the block after.
void Rack::ClearActiveOutputs() noexcept
{
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        Output& output = outputs[o];
        if (output.activity[1] != 0)
            for (int32_t c = 0; c < output.placedChannels; ++c)
                std::memset(outputBuffers.Channel(output.firstChannel + c), 0, BUS_FRAMES * sizeof(float));
        output.activity[1] = output.activity[2];
        output.activity[0] = 0;
    }
}

void Rack::MarkOutputActive(int32_t output) noexcept
{
    if (output < 0 || output >= OUTPUT_COUNT)
        return;
    outputs[output].activity[0] = outputs[output].activity[1] = outputs[output].activity[2] = 1;
}

// Writes only the first placedChannels entries and leaves the rest as they were, which is why
// callers start from arrays of nulls.
int32_t Rack::GetOutputChannelBuffers(int32_t output, float** channels) noexcept
{
    if (output < 0 || output >= OUTPUT_COUNT || !outputs[output].IsUsed())
        return 0;
    const Output& record = outputs[output];
    for (int32_t c = 0; c < record.placedChannels; ++c)
        channels[c] = outputBuffers.Channel(record.firstChannel + c);
    return record.placedChannels;
}

bool Rack::MixSendsToOutputs(Program& program, int32_t frames) noexcept
{
    ModelServices& s = Services();
    bool any = false;
    for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
    {
        const EffectSlotParams* record = program.sendEffects[i];
        if (record == nullptr || record->sendFXOutPartition == -1)
            continue;
        Output* output = FindOutputById(record->sendFXOutPartition);
        // The pointer difference turns the record found back into its index, which the other
        // output operations take.
        const int32_t index = output != nullptr ? static_cast<int32_t>(output - outputs.get()) : -1;
        float* dst[MAX_BUS_CHANNELS] = {};
        const int32_t dstCount = output != nullptr ? GetOutputChannelBuffers(index, dst) : 0;
        // Nothing reads the return after this mix: where the channels pair
        // up (the send's outputs are its own buffers, as many as the
        // output's), the send's buffers are cleared in the same pass, which
        // also takes a share merge the send put off. Asked before the return
        // itself, which would run that merge first.
        if (dstCount > 0 && s.MixSendReturnAndClear(program, i, dst, dstCount, frames, program.volume))
        {
            program.bus.sendsRouted = 1;
            any = true;
            MarkOutputActive(index);
            continue;
        }
        float* src[MAX_BUS_CHANNELS] = {};
        int32_t srcCount = std::min(s.GetSendReturn(program, i, src), MAX_BUS_CHANNELS);
        if (srcCount <= 0)
            continue;
        program.bus.sendsRouted = 1;
        any = true;
        // When no used output carries the id, the send still counts as routed, though its return
        // is mixed nowhere.
        if (output == nullptr)
            continue;
        MarkOutputActive(index);
        MixChannels(dst, src, dstCount, srcCount, frames, program.volume);
    }
    return any;
}

void Rack::ProcessOutputEffects(int32_t output, int32_t frames) noexcept
{
    if (output < 0 || output >= OUTPUT_COUNT || outputs[output].activity[2] == 0)
        return;
    Output& record = outputs[output];
    // Cleared before the chain runs and set again only if the services return true, so an output
    // whose chain has nothing more to play stops being processed until it is marked again.
    record.activity[2] = 0;
    float* channels[MAX_BUS_CHANNELS] = {};
    int32_t count = GetOutputChannelBuffers(output, channels);
    if (Services().RunOutputInsertEffects(record, channels, count, frames))
        record.activity[2] = 1;
}

// Lines up outputs of different latency. With a ring of 100 frames, an output of latency 30 is
// delayed by 70, and one of latency 100 goes straight through. At write position 0 the first reads
// position 30, filled 70 frames earlier.
void Rack::WriteChannelToHost(int32_t channel, float* host, int32_t frames, bool firstWrite) noexcept
{
    if (channel < 0 || channel >= OUTPUT_CHANNEL_TOTAL || host == nullptr || channelOwner[channel] < 0)
        return;
    const float* source = outputBuffers.Channel(channel);
    if (source == nullptr)
        return;
    int32_t n = std::min(frames, BUS_FRAMES);
    int32_t latency = outputs[channelOwner[channel]].latency;
    int32_t delay = delayLength - latency;
    // The slowest output ends here with delay 0, as does every output while there is no ring.
    if (delayLength <= 0 || delay <= 0 || delay > delayLength || !delayRing.IsAllocated())
    {
        if (firstWrite)
            std::memcpy(host, source, size_t(n) * sizeof(float));
        else
            MixAdd(host, source, n);
        return;
    }
    // The ring holds the last delayLength frames of the channel; a frame
    // comes out delay frames after it went in.
    float* ring = delayRing.Channel(channel);
    int32_t length = delayLength;
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t write = (delayPosition + i) % length;
        int32_t read = (write + length - delay) % length;
        // Read before the write: an output without latency has delay equal to the ring length, so
        // both positions are the same, and writing first would give back the new frame undelayed.
        // Going frame by frame also lets a block be longer than the ring.
        float delayed = ring[read];
        ring[write] = source[i];
        host[i] = firstWrite ? delayed : host[i] + delayed;
    }
}

// All channels share one position, so this belongs once after a block's last WriteChannelToHost;
// moving it between channels would shift them against each other.
void Rack::AdvanceDelayRing(int32_t frames) noexcept
{
    if (delayLength > 0 && frames > 0)
        delayPosition = (delayPosition + frames) % delayLength;
}

// Takes the largest single group, not a sum over groups. Sums are kept in 64 bits and capped at
// INT32_MAX on return.
int32_t Rack::GetLargestVoiceModuleMemory() const noexcept
{
    ModelServices& s = Services();
    int64_t largest = 0;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container& container = containers[slot];
        for (int16_t number : container.GetProgramNumbers())
        {
            const Program* program = container.GetProgram(number);
            if (program == nullptr)
                continue;
            for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            {
                const Group* group = program->GetGroup(g);
                int64_t bytes = group->moduleMemorySize;
                for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
                {
                    const EffectSlotParams* record = group->insertEffects[i];
                    if (record != nullptr && record->type == EffectType::SURROUND_PANNER)
                        bytes += s.SurroundPannerDelayBytes(*record);
                }
                largest = std::max(largest, bytes);
            }
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(largest, INT32_MAX));
}

int32_t Rack::GetModulePoolVoices(int32_t voiceRecords) const noexcept
{
    const int64_t limit = std::max(engineVoiceGroup.maxNumVoices, 0);
    // A limit of 100 asks for 216 voices, but with 128 records gives 128. A negative limit counts
    // as 0, and 64-bit arithmetic keeps the doubling from overflowing.
    return static_cast<int32_t>(std::clamp<int64_t>(2 * limit + 16, 0, std::max(voiceRecords, 0)));
}

// Stored twice: the group's value takes effect now, and the kept one is what Reset puts back.
void Rack::KeepVoiceLimit(int32_t limit) noexcept
{
    keptVoiceLimit = limit;
    engineVoiceGroup.maxNumVoices = limit;
}

// Null has three causes: the size is too large, current is good enough, or the new chunk could not
// be added. A caller cannot tell them apart.
std::unique_ptr<MemoryPool> Rack::BuildModuleMemoryPool(int32_t voiceCount, const MemoryPool* current) const
{
    // Each voice's block costs the pool its bytes, the size word rounded up
    // to 16 bytes and the heap's 16-byte block header.
    constexpr int64_t BLOCK_OVERHEAD = 48;
    // For 200 voices of 10001 bytes this is 200 x 10049 = 2009800, which the rounding below raises
    // to 2009808.
    int64_t need = int64_t(std::max(0, voiceCount)) * (GetLargestVoiceModuleMemory() + BLOCK_OVERHEAD);
    need = std::max<int64_t>(need, MIN_MODULE_POOL_BYTES);
    need = (need + 15) & ~int64_t(15);
    // Keeps the size within the int32_t that the pool takes, with some room to spare.
    if (need > INT32_MAX - 64)
        return nullptr;
    // A current pool is kept if it is one chunk and less than 4096 bytes larger than needed, so
    // small changes in size do not force a rebuild, while a much larger pool is replaced to give
    // memory back.
    if (current != nullptr && current->GetTotalSize() >= static_cast<uint64_t>(need) &&
        current->GetChunkCount() == 1 && current->GetTotalSize() < static_cast<uint64_t>(need) + 4096)
        return nullptr;
    auto pool = std::make_unique<MemoryPool>();
    pool->chunkSize = static_cast<int32_t>(need);
    pool->AddChunk(static_cast<int32_t>(need));
    pool->fixed = true;
    if (pool->GetChunkCount() == 0)
        return nullptr;
    return pool;
}
