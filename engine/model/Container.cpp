/*
 * Keeps one slot's programs by number and runs the slot's share of the mix. The control side
 * creates and removes programs, which moves the slot from empty to a single program to a bank, and
 * sizes the slot bus for the assigned output. Automation values enter by host parameter or
 * controller number and follow index-linked chains to the engine services. On the audio side,
 * program buses and send returns are added into share 0, a volume is applied, and the result is
 * metered and mixed into the output. Adding share 1 can wait through these stages, held as a frame
 * count in the bus.
 */
#include "engine/model/Container.h"

#include "engine/base/MixKernels.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/model/ModelMemory.h"
#include "engine/model/ModelServices.h"
#include "engine/model/Rack.h"

#include <algorithm>
#include <cmath>

Container::Container()
{
    // The two map arrays have no initialisers, so without this fill their contents would be taken
    // as link indices.
    ClearAutomationMaps();
}

Container::~Container()
{
    for (Program*& program : programs)
    {
        FreeProgram(program);
        program = nullptr;
    }
}

void Container::FreeProgram(Program* program) noexcept
{
    DeleteModelObject(program);
}

void Container::AttachEngine(Engine* owner, ModelServices* ownerServices)
{
    EngineObject::AttachEngine(owner, ownerServices);
    // Covers the programs that exist already; later ones are attached in CreateProgram.
    for (Program* program : programs)
        if (program != nullptr)
            program->AttachEngine(owner, ownerServices);
}

void Container::SetPlace(Rack* owner, int32_t slotNumber) noexcept
{
    rack = owner;
    slot = slotNumber;
}

Program* Container::GetProgram(int32_t number) const noexcept
{
    return IsValidProgramNumber(number) ? programs[number] : nullptr;
}

// Needs SetPlace and AttachEngine to have run, since the global index comes from the slot number,
// the channel count from the rack's output, and the bus allocation asks the services.
Program* Container::CreateProgram(int32_t number)
{
    if (!IsValidProgramNumber(number))
        return nullptr;
    // An existing program is returned untouched, which also keeps each number in programNumbers
    // only once.
    if (programs[number] != nullptr)
        return programs[number];
    Program* program = NewModelObject<Program>();
    if (program == nullptr)
        return nullptr;
    // The list is the first thing changed, so if it cannot grow the new program is freed and the
    // slot is as it was before the call.
    try
    {
        programNumbers.push_back(static_cast<int16_t>(number));
    }
    catch (...)
    {
        FreeProgram(program);
        throw;
    }
    program->AttachEngine(engine, services);
    program->globalIndex = MakeGlobalProgramIndex(slot, number);
    // The slot's first program gives the slot its bus, into which the
    // program's voices mix.
    if (!bus.shares[0].IsAllocated())
        bus.Allocate(std::clamp(GetOutputChannelCount(), 1, MAX_BUS_CHANNELS), Services().IsMultiProcessor());
    program->SetChannelCount(std::max(1, GetOutputChannelCount()));
    // The program enters the table only once it is attached, indexed and sized, so GetProgram does
    // not hand out a half-prepared one.
    programs[number] = program;
    // Creating 5 in an empty slot gives SINGLE with 5 as the current program; creating 9 next
    // finds two numbers and gives BANK, with 5 still current. The size test matters when a single
    // slot lost its only program: the replacement is again the first number and the slot stays
    // SINGLE.
    if (state == static_cast<int32_t>(SlotState::EMPTY))
    {
        state = static_cast<int32_t>(SlotState::SINGLE);
        currentProgram = static_cast<int16_t>(number);
    }
    else if (state == static_cast<int32_t>(SlotState::SINGLE) && programNumbers.size() > 1)
    {
        state = static_cast<int32_t>(SlotState::BANK);
    }
    return program;
}

bool Container::RemoveProgram(int32_t number)
{
    Program* program = GetProgram(number);
    if (program == nullptr)
        return false;
    {
        // The maps may lead into the program's automation lists; they stay
        // empty until the engine rebuilds them.
        EngineLockGuard lock(Services());
        ClearAutomationMaps();
    }
    // Table and list both drop the program before its storage goes, so no lookup by number can
    // reach freed memory. The slot state is left alone: a bank reduced to one program is still a
    // bank.
    programs[number] = nullptr;
    programNumbers.erase(std::remove(programNumbers.begin(), programNumbers.end(), static_cast<int16_t>(number)),
                         programNumbers.end());
    FreeProgram(program);
    return true;
}

// Brings the slot back to an empty state but keeps its place in the rack and its output
// assignment, neither of which is touched here.
void Container::Reset()
{
    {
        // The audio thread walks the maps under the engine lock.
        EngineLockGuard lock(Services());
        ClearAutomationMaps();
        automation.Clear();
    }
    // Runs from the back because RemoveProgram erases the number from this same list; the indices
    // still to come stay valid. The engine lock above has been released by now, and RemoveProgram
    // takes it again for each program.
    for (int32_t i = static_cast<int32_t>(programNumbers.size()) - 1; i >= 0; --i)
        RemoveProgram(programNumbers[static_cast<size_t>(i)]);
    // Catches a program that sits in the table without a number in the list.
    for (Program*& program : programs)
    {
        FreeProgram(program);
        program = nullptr;
    }
    programNumbers.clear();
    state = static_cast<int32_t>(SlotState::EMPTY);
    currentProgram = 0;
    polyphony.SetDefaults();
    noteActivity = 0;
    changedTags.reset();
    volume = 1.0f;
    pan = 0.0f;
    name = String();
    version = VERSION;
    folder.Clear();
    origSubDir.Clear();
    origSaveMode = 0;
    origAbsolutePaths = 0;
    hasBeenSaved = 0;
    bus.ResetState();
}

Program* Container::GetListeningProgram() const noexcept
{
    switch (static_cast<SlotState>(state))
    {
    case SlotState::EMPTY:
        return nullptr;
    case SlotState::SINGLE:
        // A single program need not have number 0: if only 5 exists, program 0 is missing and the
        // first number in the list, 5, is used.
        return GetProgram(0) != nullptr ? GetProgram(0)
                                        : (programNumbers.empty() ? nullptr : GetProgram(programNumbers.front()));
    default:
        return GetProgram(currentProgram);
    }
}

void Container::ProgramChange(int32_t number) noexcept
{
    // The number is stored without a check that the program exists; GetListeningProgram then
    // returns null for a bank until it does.
    if (IsValidProgramNumber(number))
        currentProgram = static_cast<int16_t>(number);
}

int32_t Container::GetOutputChannelCount() const noexcept
{
    const Output* output = rack != nullptr ? rack->GetOutput(outputIndex) : nullptr;
    // No rack, no such output and a negative count all come out as 0, so callers that need a
    // buffer raise the result to 1 themselves.
    return output != nullptr ? std::max<int32_t>(0, output->channelCount) : 0;
}

// The result covers the bus and all programs together; after false some of them may already have
// the new channel count.
bool Container::SetOutput(int32_t output, bool force)
{
    if (output < 0 || output >= OUTPUT_COUNT)
        return false;
    if (output == outputIndex && !force)
        return true;
    outputIndex = output;
    int32_t channels = std::clamp(GetOutputChannelCount(), 1, MAX_BUS_CHANNELS);
    bool done = bus.Allocate(channels, Services().IsMultiProcessor());
    // SetChannelCount stands before "&& done" so that it still runs for the remaining programs
    // after one has failed.
    for (int16_t number : programNumbers)
        if (Program* program = GetProgram(number))
            done = program->SetChannelCount(channels) && done;
    return done;
}

bool Container::UsesProgramBus(const Program& program) const noexcept
{
    // Programs of a bank have their own volume and pan, which MixProgramIntoSlot applies while
    // adding a program bus into the slot.
    if (state == static_cast<int32_t>(SlotState::BANK))
        return true;
    for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
    {
        // An insert counts only with a record, a type other than NONE and a valid module slot; a
        // record alone does not bring the program bus into use.
        const EffectSlotParams* record = program.insertEffects[i];
        if (record != nullptr && record->type != EffectType::NONE && program.insertSlots[i].IsValid())
            return true;
    }
    return program.bus.DelayLength() > 0;
}

void Container::ClearAutomationMaps() noexcept
{
    std::fill(std::begin(controllerMap), std::end(controllerMap), -1);
    std::fill(std::begin(hostMap), std::end(hostMap), -1);
    automationLinks.clear();
}

void Container::WalkChain(int32_t head, int32_t engineChannel, float value)
{
    ModelServices& s = Services();
    size_t steps = 0;
    int32_t link = head;
    // Any index outside the link list ends the walk, -1 included. The step count stops a loop:
    // with three links where 0 leads to 1 and 1 back to 0, the walk ends after three steps, having
    // applied link 0 twice.
    while (link >= 0 && static_cast<size_t>(link) < automationLinks.size() && steps++ < automationLinks.size())
    {
        const AutomationLink& entry = automationLinks[static_cast<size_t>(link)];
        if (entry.object != nullptr)
            s.ApplyAutomation(*this, entry.object, engineChannel, value);
        link = entry.next;
    }
}

void Container::SetHostParameter(int32_t id, float value)
{
    if (id < 0 || id >= HOST_MAP_SIZE)
        return;
    // A host parameter belongs to no MIDI channel, so -1 is passed in its place.
    WalkChain(hostMap[id], -1, value);
}

void Container::ApplyMidiController(int32_t engineChannel, int32_t controller, float value)
{
    if (engineChannel < 0 || engineChannel >= ENGINE_CHANNEL_COUNT || controller < 0 ||
        controller >= CONTROLLER_MAP_SIZE)
        return;
    // The map is indexed by controller alone; the channel travels along to ApplyAutomation with
    // each object.
    WalkChain(controllerMap[controller], engineChannel, value);
}

bool Container::ClearSlotBus() noexcept
{
    // An unwritten bus has nothing to zero, so the call ends here at almost no cost.
    if (bus.written == 0)
        return false;
    bus.shares[0].ClearMarked();
    bus.shares[1].ClearMarked();
    bus.written = 0;
    // A merge still waiting refers to share 1 frames that were just cleared, so it is dropped as
    // well.
    bus.deferredMerge = 0;
    return true;
}

void Container::MergeShareBuses(int32_t frames) noexcept
{
    // Past its marks share 1 is zero, and share 0 is a sum of the voices'
    // signals from zero, never -0, which adding +0 would turn into +0: the
    // frames past the marks stay as they are without the addition. Nothing
    // reads share 1 after the merge, so the merge leaves it clear for the
    // voices of the next sub-block.
    if (bus.written != 0 && bus.shares[0].IsAllocated() && bus.shares[1].IsAllocated())
        bus.shares[0].TakeFrom(bus.shares[1], std::min(frames, bus.shares[1].MarkedFrames()));
}

// Fixes the frame count now and leaves the addition for later: with 256 frames asked and 100
// marked in share 1, 100 is stored. Call it once the voices have finished with share 1, since
// frames marked afterwards would not be counted.
void Container::DeferShareMerge(int32_t frames) noexcept
{
    bus.deferredMerge = 0;
    if (!TrimmedChannelClearsEnabled())
    {
        MergeShareBuses(frames);
        return;
    }
    // The frames MergeShareBuses would take now: the stages after it add
    // into share 0 only, and no voice writes share 1 any more.
    if (bus.written != 0 && bus.shares[0].IsAllocated() && bus.shares[1].IsAllocated())
        bus.deferredMerge = std::max(0, std::min(frames, bus.shares[1].MarkedFrames()));
}

void Container::TakeShareMerge() noexcept
{
    const int32_t frames = bus.deferredMerge;
    // Reset before the addition, so that however many stages call this, share 1 is added once.
    bus.deferredMerge = 0;
    if (frames > 0)
        bus.shares[0].TakeFrom(bus.shares[1], frames);
}

namespace
{
// Volume and, for a stereo pair, the engine's balance law.
void ChannelGains(float volume, float pan, int32_t channels, float* gains) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
        gains[c] = volume;
    // Panning only turns down the opposite side: volume 0.8 with pan 0.5 gives 0.4 left and 0.8
    // right, pan -0.5 gives 0.8 and 0.4, and the centre leaves both at 0.8.
    if (channels == 2)
    {
        // std::clamp passes a NaN through, which would then spread into every mixed sample; it is
        // treated as centre instead.
        float p = std::isnan(pan) ? 0.0f : pan;
        gains[0] = volume * (1.0f - std::clamp(p, 0.0f, 1.0f));
        gains[1] = volume * std::clamp(1.0f + p, 0.0f, 1.0f);
    }
}

// Adds src (srcCount channels) into dst with per-channel gains when the
// counts agree, else through the channel mapping with the plain volume.
void MixInto(float* const* dst, int32_t dstCount, float* const* src, int32_t srcCount, const float* gains,
             float volume, int32_t frames) noexcept
{
    // The gains are laid out per destination channel, so they fit only when both sides have the
    // same count. The mapped mix below takes the volume alone, without the pan.
    if (dstCount == srcCount)
    {
        for (int32_t c = 0; c < dstCount; ++c)
            MixAddGainRamp(dst[c], src[c], gains[c], nullptr, frames);
        return;
    }
    MixChannels(dst, src, dstCount, srcCount, frames, volume);
}
} // namespace

void Container::MixProgramIntoSlot(Program& program, int32_t frames) noexcept
{
    if (program.bus.activeFrames <= 0 || !bus.shares[0].IsAllocated())
        return;
    // Merging first keeps the order of the float additions the same as with an immediate merge, so
    // putting it off does not alter the rounding.
    TakeShareMerge();
    float* dst[MAX_BUS_CHANNELS] = {};
    int32_t dstCount = bus.shares[0].ChannelCount();
    for (int32_t c = 0; c < dstCount; ++c)
        dst[c] = bus.shares[0].Channel(c);
    float gains[MAX_BUS_CHANNELS] = {};
    ChannelGains(program.volume, program.pan, dstCount, gains);
    if (program.bus.HasDelay())
    {
        program.bus.MixDelayed(dst, dstCount, gains, frames);
    }
    else
    {
        float* src[MAX_BUS_CHANNELS] = {};
        int32_t srcCount = program.bus.shares[0].ChannelCount();
        for (int32_t c = 0; c < srcCount; ++c)
            src[c] = program.bus.shares[0].Channel(c);
        MixInto(dst, dstCount, src, srcCount, gains, program.volume, frames);
    }
    bus.written = 1;
}

void Container::MixSendsIntoSlot(Program& program, int32_t frames) noexcept
{
    if (!bus.shares[0].IsAllocated())
        return;
    float* dst[MAX_BUS_CHANNELS] = {};
    int32_t dstCount = bus.shares[0].ChannelCount();
    for (int32_t c = 0; c < dstCount; ++c)
        dst[c] = bus.shares[0].Channel(c);
    float gains[MAX_BUS_CHANNELS] = {};
    ChannelGains(program.volume, program.pan, dstCount, gains);
    ModelServices& s = Services();
    for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
    {
        // Only -1 means the slot's own output; sends routed elsewhere are passed over here.
        const EffectSlotParams* record = program.sendEffects[i];
        if (record == nullptr || record->sendFXOutPartition != -1)
            continue;
        float* src[MAX_BUS_CHANNELS] = {};
        int32_t srcCount = std::min(s.GetSendReturn(program, i, src), MAX_BUS_CHANNELS);
        if (srcCount <= 0)
            continue;
        // Taken inside the loop, just before a return is really added. With no such send the merge
        // stays put off and can still share a pass with the final mix.
        TakeShareMerge();
        MixInto(dst, dstCount, src, srcCount, gains, program.volume, frames);
        bus.written = 1;
    }
}

void Container::ApplySlotVolume(int32_t share, int32_t frames) noexcept
{
    if (share < 0 || share > 1 || !bus.shares[share].IsAllocated())
        return;
    float target = volume;
    if (state == static_cast<int32_t>(SlotState::SINGLE))
        if (const Program* program = GetListeningProgram())
            target = program->volume;
    // A restart request is used up once: the gain jumps straight to the target and no ramp is
    // heard.
    if (bus.volumeRampRestart != 0)
    {
        bus.appliedVolume = target;
        bus.volumeRampRestart = 0;
    }
    int32_t channels = bus.shares[share].ChannelCount();
    int32_t n = std::min(frames, bus.shares[share].FramesPerChannel());
    const bool ramps = GainsDiffer(bus.appliedVolume, target);
    // At a steady gain of 1 the samples are not touched, so the merge may go on waiting.
    if (share == 0 && (ramps || std::fabs(target - 1.0f) > 1e-5f))
        TakeShareMerge(); // the gain goes over the merged sum
    if (ramps)
    {
        // Every channel starts from the same gain and moves 1/1800 of the
        // remaining distance per sample.
        float reached = bus.appliedVolume;
        // Going from 0.5 to 1, the first sample gets 0.5 + 0.5/1800, about 0.5003. Each channel
        // repeats the same gain sequence, which is why appliedVolume is written back only after
        // the last one; updating it inside the loop would start the second channel further along
        // the ramp.
        for (int32_t c = 0; c < channels; ++c)
        {
            float* samples = bus.shares[share].Channel(c);
            float g = bus.appliedVolume;
            for (int32_t i = 0; i < n; ++i)
            {
                g += (target - g) * (1.0f / 1800.0f);
                samples[i] *= g;
            }
            reached = g;
        }
        bus.appliedVolume = reached;
        return;
    }
    // The ramp only approaches its target, so once GainsDiffer sees no difference the small
    // remainder is dropped and the gain is exact.
    bus.appliedVolume = target;
    if (std::fabs(target - 1.0f) > 1e-5f)
        for (int32_t c = 0; c < channels; ++c)
            ApplyGainRamp(bus.shares[share].Channel(c), target, nullptr, n);
}

void Container::MeterSlotBus(int32_t share, int32_t frames) noexcept
{
    if (share < 0 || share > 1)
        return;
    int32_t channels = std::min(bus.shares[share].ChannelCount(), MAX_BUS_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
        bus.meters[c].Update(bus.shares[share].Channel(c), frames, frames, 1.0f, true);
}

void Container::MeterAndMixSlotBus(float* const* target, int32_t targetCount, int32_t frames,
                                   bool lastRead) noexcept
{
    ChannelBus& share = bus.shares[0];
    const int32_t channels = share.ChannelCount();
    // With differing counts channels cannot be paired one to one, so merging, metering and mapping
    // run as separate passes.
    if (channels != targetCount || channels > MAX_BUS_CHANNELS)
    {
        TakeShareMerge();
        MeterSlotBus(0, frames);
        float* source[MAX_BUS_CHANNELS] = {};
        const int32_t sourceCount = std::min(channels, MAX_BUS_CHANNELS);
        for (int32_t c = 0; c < sourceCount; ++c)
            source[c] = share.Channel(c);
        MixChannels(target, source, targetCount, sourceCount, frames, 1.0f);
        return;
    }
    // This path zeroes the frames it mixes, so lastRead must be false if a later stage of the
    // sub-block still reads the bus.
    if (lastRead && TrimmedChannelClearsEnabled())
    {
        float peaks[MAX_BUS_CHANNELS] = {};
        // The waiting count is taken over here instead of calling TakeShareMerge, because
        // MixOutWithAndClear adds share 1 itself; left in place, the count would trigger a second
        // merge.
        const int32_t merged = bus.deferredMerge;
        bus.deferredMerge = 0;
        if (merged > 0)
            share.MixOutWithAndClear(bus.shares[1], merged, target, peaks, frames);
        else
            share.MixOutAndClear(target, peaks, frames);
        for (int32_t c = 0; c < channels; ++c)
            bus.meters[c].UpdateWithPeak(peaks[c], frames, true);
        return;
    }
    TakeShareMerge();
    for (int32_t c = 0; c < channels; ++c)
    {
        // A level of 1 leaves the peak as it is.
        const float peak = MixAddPeak(target[c], share.Channel(c), frames);
        bus.meters[c].UpdateWithPeak(peak, frames, true);
    }
}

void Container::UpdateMeters() noexcept
{
    // Follows the output's channel count, not the bus's: an unused output reads no meter, and
    // levels past the count keep their earlier values.
    int32_t channels = std::min(GetOutputChannelCount(), MAX_BUS_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
        bus.levels[c] = bus.meters[c].ReadAndReset();
}
