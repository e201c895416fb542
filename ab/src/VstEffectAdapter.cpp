/*
 * Runs a processor inside a VST 2 effect, block by block, and feeds it the host's MIDI and
 * parameter changes. ProcessEvents copies and sorts MIDI ahead of a block; the process calls then
 * open the event block, render through RenderReplacing and empty the store at the end. While a
 * block renders, GetHostEvent hands out stored events by position, and at position 0 also the
 * changes that SetParameter queued. The event store relies on the audio thread alone, while the
 * parameter ring uses atomics because its writer may be another thread.
 */
#include "ab/src/VstEffectAdapter.h"

#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace vst = platform::vst;

namespace
{
// Whether a host's sysex event holds the General MIDI System On message.
bool IsSystemOnDump(const vst::VstEvent* event) noexcept
{
    // The cast is valid only for an event whose type is already known to be system-exclusive;
    // ProcessEvents tests that first. Length and pointer are checked before any dump byte is read.
    const auto* sysex = reinterpret_cast<const vst::VstMidiSysexEvent*>(event);
    if (sysex->dumpBytes != 6 || sysex->sysexDump == nullptr)
        return false;
    return IsGeneralMidiSystemOn(reinterpret_cast<const uint8_t*>(sysex->sysexDump), 6);
}
} // namespace

VstEffectAdapter::VstEffectAdapter(vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : VstEffectExt(hostCallback, numPrograms, numParams), EngineHost(nullptr)
{
    // Both maps start as identity, so channel 3 maps to 3 until someone writes through the map
    // pointers.
    for (int32_t n = 0; n < MAX_CHANNELS; ++n)
        inputChannelMap[n] = outputChannelMap[n] = n;
}

VstEffectAdapter::~VstEffectAdapter() = default;

int32_t VstEffectAdapter::EffectInputs() const noexcept
{
    // Channel loops index arrays of MAX_CHANNELS entries, so a declared count of 40 yields 32 and
    // a negative one yields 0.
    return std::clamp(effect.numInputs, 0, MAX_CHANNELS);
}

int32_t VstEffectAdapter::EffectOutputs() const noexcept
{
    return std::clamp(effect.numOutputs, 0, MAX_CHANNELS);
}

// ---------------------------------------------------------------------------
// Parameters.

void VstEffectAdapter::SetParameter(int32_t index, float value)
{
    // ringWrite names the slot filled last and ringRead the slot taken last, so equal indices mean
    // empty. One slot therefore stays unused: the ring holds at most 2047 changes. From 0 and 0
    // the first change goes to slot 1, and after slot 2047 comes slot 0.
    const int32_t write = ringWrite.load(std::memory_order_relaxed);
    const int32_t next = (write + 1) % PARAMETER_RING_SIZE;
    if (next == ringRead.load(std::memory_order_acquire))
    {
        droppedParameters.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    parameterRing[next] = {value, index};
    // Publishing the index after the slot is filled, with release order, ensures that GetHostEvent
    // sees the complete entry once it sees the new index.
    ringWrite.store(next, std::memory_order_release);
}

void VstEffectAdapter::AutomateParameter(int32_t index, float value)
{
    CallHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

// ---------------------------------------------------------------------------
// Process calls.

void VstEffectAdapter::TrackProcessLevel() noexcept
{
    // The processor hears about a switch only, not about each block, because an unchanged level
    // returns early.
    const bool offlineNow = GetCurrentProcessLevel() == vst::kVstProcessLevelOffline;
    if (offlineNow == IsOffline())
        return;
    SetOfflineFlag(offlineNow);
    if (ProcessorProxy* processor = GetProcessor())
        processor->SetOffline(offlineNow);
}

void VstEffectAdapter::RenderReplacing(float** inputs, float** outputs, int32_t frames, int32_t firstFrame) noexcept
{
    // Skipped channels leave no gap: with three inputs and the second switched off, `in` starts
    // with inputs[0] and inputs[2] and inCount is 2. Entries past the count are uninitialised and
    // must not be read.
    float* in[MAX_CHANNELS];
    float* out[MAX_CHANNELS];
    int32_t inCount = 0;
    int32_t outCount = 0;
    if (inputs != nullptr)
        for (int32_t n = 0; n < EffectInputs(); ++n)
            if (inputOff[n] == 0 && inputs[n] != nullptr)
                in[inCount++] = inputs[n];
    if (outputs != nullptr)
        for (int32_t n = 0; n < EffectOutputs(); ++n)
            if (outputOff[n] == 0 && outputs[n] != nullptr)
                out[outCount++] = outputs[n];

    // Event frames count from the start of the whole block, so a later piece must state its own
    // start. The base returns to 0 after the pass so that it cannot leak into the next one.
    SetHostEventBase(firstFrame);
    EngineHost::Process(in, out, inCount, outCount, frames);
    SetHostEventBase(0);

    // The engine never received these buffers, so they still hold old samples. In the accumulating
    // call, that would add the previous piece's scratch contents to the output again.
    if (outputs != nullptr)
        for (int32_t n = 0; n < EffectOutputs(); ++n)
            if (outputOff[n] != 0 && outputs[n] != nullptr)
                std::memset(outputs[n], 0, sizeof(float) * static_cast<size_t>(frames));
}

void VstEffectAdapter::BeginEventBlock(int32_t frames) noexcept
{
    // For a block of 512 frames this is 511, and GetHostEvent then delivers an event stamped 600
    // at frame 511.
    hostEventLastFrame = frames - 1;
}

void VstEffectAdapter::EndEventBlock() noexcept
{
    // Outside a block no frame is cut back. The counters are reset together because the index and
    // mark refer to entries below the count, and the sort keys refer to slots below
    // hostEventArrivals.
    hostEventLastFrame = INT32_MAX;
    hostEventCount = 0;
    hostEventArrivals = 0;
    hostEventIndex = 0;
    hostEventMark = 0;
}

void VstEffectAdapter::ProcessReplacing(float** inputs, float** outputs, int32_t frames)
{
    platform::RealtimeScope realtime;
    if (frames <= 0)
        return; // the events wait for a block with frames
    // A call made from inside another (a host that re-enters) neither takes
    // nor drops the events of the block that is running.
    const bool outermost = !inProcess;
    inProcess = true;
    // A process call itself counts as switched on, so IsProcessing does not depend on the host
    // having called Resume first.
    resumed.store(true, std::memory_order_release);
    // Done before rendering so that the processor handles this very block in the right mode.
    TrackProcessLevel();
    if (outermost)
        BeginEventBlock(frames);
    RenderReplacing(inputs, outputs, frames, 0);
    if (outermost)
    {
        EndEventBlock();
        inProcess = false;
    }
}

void VstEffectAdapter::Process(float** inputs, float** outputs, int32_t frames)
{
    platform::RealtimeScope realtime;
    if (frames <= 0)
        return;
    const bool outermost = !inProcess;
    inProcess = true;
    resumed.store(true, std::memory_order_release);
    TrackProcessLevel();
    if (outermost)
        BeginEventBlock(frames);
    // The block goes through in pieces of the scratch buffers' length; the
    // built-in ones serve when the announced size has no buffers.
    float* pieceScratch[MAX_CHANNELS] = {};
    // With the fallback capacity of 256, a block of 600 frames runs as pieces of 256, 256 and 88,
    // starting at 0, 256 and 512.
    const int32_t capacity = scratchCapacity > 0 ? scratchCapacity : FALLBACK_SCRATCH_FRAMES;
    // Scratch buffers exist only for the outputs the processor had when they were made. The others
    // are null here, and both RenderReplacing and the adding loop skip them.
    for (int32_t n = 0; n < EffectOutputs(); ++n)
        pieceScratch[n] = scratchCapacity > 0 ? scratch[n].get() : fallbackScratch[n];
    float* pieceIn[MAX_CHANNELS] = {};
    for (int32_t done = 0; done < frames;)
    {
        const int32_t piece = std::min(frames - done, capacity);
        if (inputs != nullptr)
            for (int32_t n = 0; n < EffectInputs(); ++n)
                pieceIn[n] = inputs[n] != nullptr ? inputs[n] + done : nullptr;
        // Passing `done` as the first frame lets one event list serve all pieces, each event
        // falling into the piece that covers its frame.
        RenderReplacing(inputs != nullptr ? pieceIn : nullptr, pieceScratch, piece, done);
        if (outputs != nullptr)
            for (int32_t n = 0; n < EffectOutputs(); ++n)
            {
                float* out = outputs[n];
                const float* add = pieceScratch[n];
                if (out == nullptr || add == nullptr)
                    continue;
                for (int32_t i = 0; i < piece; ++i)
                    out[done + i] += add[i];
            }
        done += piece;
    }
    if (outermost)
    {
        EndEventBlock();
        inProcess = false;
    }
}

void VstEffectAdapter::SetSampleRate(float rate)
{
    VstEffectExt::SetSampleRate(rate);
    // Rates outside what a host can mean are no usable rate.
    const int32_t whole = rate >= 1.0f && rate < 2147483520.0f ? static_cast<int32_t>(rate) : 0;
    // A rate of 44100.7 is passed on as 44100. The upper bound keeps the cast within int32_t, and
    // NaN fails the comparisons and so becomes 0 as well.
    SetHostSampleRate(whole);
}

void VstEffectAdapter::SetBlockSize(int32_t frames)
{
    VstEffectExt::SetBlockSize(frames);
    // Buffers only grow: after 1024, an announcement of 256 keeps the longer ones, and Process
    // goes on cutting pieces at 1024. Zero and negative sizes end here too.
    if (frames <= scratchCapacity)
        return;
    ProcessorProxy* processor = GetProcessor();
    const int32_t count = processor != nullptr ? std::min(processor->GetNumOutputs(), MAX_CHANNELS) : 0;
    if (count < 1)
        return;
    if (frames > MAX_SCRATCH_FRAMES)
    {
        FreeScratch();
        return;
    }
    // All buffers are replaced together, so none is left shorter than the
    // capacity the accumulating call relies on.
    std::unique_ptr<float[]> fresh[MAX_CHANNELS];
    for (int32_t n = 0; n < count; ++n)
    {
        // A failed allocation gives null rather than an exception, and `fresh` releases the
        // buffers already obtained on return. The trailing parentheses zero the samples.
        fresh[n].reset(new (std::nothrow) float[static_cast<size_t>(frames)]());
        if (!fresh[n])
        {
            FreeScratch(); // the accumulating call then works on the host's buffers
            return;
        }
    }
    // Runs over all slots, not just `count`, so buffers of outputs the processor no longer has are
    // released as well.
    for (int32_t n = 0; n < MAX_CHANNELS; ++n)
        scratch[n] = std::move(fresh[n]);
    scratchCapacity = frames;
}

void VstEffectAdapter::FreeScratch() noexcept
{
    for (auto& buffer : scratch)
        buffer.reset();
    // Capacity 0 is the sign by which Process selects the built-in buffers, so it must change
    // together with the pointers.
    scratchCapacity = 0;
}

void VstEffectAdapter::Suspend()
{
    resumed.store(false, std::memory_order_release);
}

void VstEffectAdapter::Resume()
{
    resumed.store(true, std::memory_order_release);
    WantEvents(1);
}

int32_t VstEffectAdapter::ProcessEvents(vst::VstEvents* events)
{
    // Entries already delivered in this block are not delivered again.
    if (hostEventIndex > 0)
    {
        // Moves the undelivered keys to the front: with 5 entries and index 3, two remain, a mark
        // of 4 becomes 1 and a mark of 2 becomes 0. The hostEvents slots do not move, because the
        // remaining keys still name them by arrival number.
        std::memmove(hostEventOrder, hostEventOrder + hostEventIndex,
                     sizeof(hostEventOrder[0]) * static_cast<size_t>(hostEventCount - hostEventIndex));
        hostEventCount -= hostEventIndex;
        hostEventMark = std::max(hostEventMark - hostEventIndex, 0);
        hostEventIndex = 0;
    }
    if (events == nullptr)
        return 1;
    const int32_t count = std::max(events->numEvents, 0);
    vst::VstEvent* const* slots = vst::EventSlots(*events);
    // Marks where this list's entries begin, so a list that adds nothing skips the sort. Otherwise
    // the whole order is sorted, since new events may belong before earlier ones.
    const int32_t firstNew = hostEventCount;
    for (int32_t i = 0; i < count; ++i)
    {
        const vst::VstEvent* event = slots[i];
        if (event == nullptr)
            continue;
        // Of the system-exclusive messages only General MIDI System On
        // means something to the player; it travels as its short form.
        const bool systemOn = event->type == vst::kVstSysExType && IsSystemOnDump(event);
        if (event->type != vst::kVstMidiType && !systemOn)
            continue;
        // The limit counts slots used, not events still waiting: a delivered event keeps its slot
        // until the block ends.
        if (hostEventArrivals >= HOST_EVENT_CAPACITY)
        {
            droppedHostEvents.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        HostMidiEvent& copy = hostEvents[hostEventArrivals];
        if (systemOn)
        {
            // Besides moving early events to the block's start, the lower bound of 0 keeps the
            // frame valid as the upper half of an unsigned sort key.
            copy.frame = std::max(event->deltaFrames, 0);
            copy.bytes[0] = GM_SYSTEM_ON_STATUS;
            copy.bytes[1] = GM_SYSTEM_ON_DATA1;
            copy.bytes[2] = GM_SYSTEM_ON_DATA2;
        }
        else
        {
            const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
            copy.frame = std::max(midi->deltaFrames, 0);
            for (int b = 0; b < 3; ++b)
                copy.bytes[b] = static_cast<uint8_t>(midi->midiData[b]);
        }
        // Frame 64 with arrival 5 sorts after frame 64 with arrival 4 and before frame 65 with any
        // arrival. The lower half also tells GetHostEvent which slot to read.
        hostEventOrder[hostEventCount++] =
            static_cast<uint64_t>(copy.frame) << 32 | static_cast<uint32_t>(hostEventArrivals);
        ++hostEventArrivals;
    }
    // Each list arrives in any order; the keys (frame, arrival) are unique,
    // so sorting keeps the arrival order within a frame.
    if (hostEventCount > firstNew)
        std::sort(hostEventOrder, hostEventOrder + hostEventCount);
    return 1;
}

// ---------------------------------------------------------------------------
// Pins and capabilities.

namespace
{
bool FillPin(ProcessorProxy* processor, bool output, int32_t index, vst::VstPinProperties* properties)
{
    if (processor == nullptr || properties == nullptr || index < 0)
        return false;
    if (index >= (output ? processor->GetNumOutputs() : processor->GetNumInputs()))
        return false;
    // The zeroed buffer yields an empty label if the processor writes no name, and the forced last
    // zero ends a name that fills it. The copy then cuts the text to the label's size.
    char name[vst::kVstMaxLabelLen] = {};
    if (output)
        processor->GetOutputName(index, name, sizeof(name));
    else
        processor->GetInputName(index, name, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    std::snprintf(properties->label, sizeof(properties->label), "%s", name);
    properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    return true;
}
} // namespace

bool VstEffectAdapter::GetInputProperties(int32_t index, vst::VstPinProperties* properties)
{
    return FillPin(GetProcessor(), false, index, properties);
}

bool VstEffectAdapter::GetOutputProperties(int32_t index, vst::VstPinProperties* properties)
{
    return FillPin(GetProcessor(), true, index, properties);
}

int32_t VstEffectAdapter::CanDo(char* text)
{
    if (text == nullptr)
        return 0;
    return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Engine host operations.

bool VstEffectAdapter::HasChannel(bool output, int32_t index) noexcept
{
    return index >= 0 && index < (output ? effect.numOutputs : effect.numInputs);
}

bool VstEffectAdapter::IsChannelOff(bool output, int32_t index) noexcept
{
    // Indices outside the flag arrays count as switched on; SetChannelOff ignores the same range.
    if (index < 0 || index >= MAX_CHANNELS)
        return false;
    return (output ? outputOff[index] : inputOff[index]) != 0;
}

void VstEffectAdapter::SetChannelOff(bool output, int32_t index, bool off) noexcept
{
    if (index < 0 || index >= MAX_CHANNELS)
        return;
    (output ? outputOff : inputOff)[index] = off ? 1 : 0;
}

bool VstEffectAdapter::IsProcessing() const
{
    return resumed.load(std::memory_order_acquire) && EngineHost::IsProcessing();
}

void VstEffectAdapter::NotifyChange1(intptr_t)
{
    CallHost(vst::audioMasterUpdateDisplay);
}

void VstEffectAdapter::NotifyChange2(intptr_t, intptr_t)
{
    CallHost(vst::audioMasterUpdateDisplay);
}

void VstEffectAdapter::NotifyChange3(intptr_t)
{
    CallHost(vst::audioMasterUpdateDisplay);
}

void VstEffectAdapter::NotifyChange4(intptr_t, intptr_t, intptr_t)
{
    CallHost(vst::audioMasterUpdateDisplay);
}

bool VstEffectAdapter::GetHostEvent(int32_t position, SeqMessage& message, int32_t source,
                                    int32_t* nextPosition) noexcept
{
    // Stays -1 unless a stored event lies within the current processor call, so callers can tell a
    // later position from nothing to wait for.
    if (nextPosition != nullptr)
        *nextPosition = -1;
    const bool fromList = source == SOURCE_ANY || source == SOURCE_MIDI;
    const bool fromRing = source == SOURCE_ANY || source == SOURCE_PARAMETERS;
    if (!fromList && !fromRing)
        return false;

    if (fromList && hostEventIndex < hostEventCount)
    {
        // Only the front entry is examined, which suffices because the order is sorted. With
        // pieces of 256, an event at frame 300 stays at the front through the first piece and is
        // served in the second.
        const uint64_t key = hostEventOrder[hostEventIndex];
        const HostMidiEvent& event = hostEvents[key & 0xFFFFFFFFu];
        // Frames past the block are its last frame; events past the current
        // processor call (a piece of the block) wait for a later one.
        const int32_t frame = std::min(event.frame, hostEventLastFrame);
        if (IsBeforeCallEnd(frame))
        {
            const int32_t at = HostToInternalFrames(frame);
            if (nextPosition != nullptr)
                *nextPosition = at;
            if (at == position)
            {
                message.Clear();
                message.status = event.bytes[0];
                message.data1 = event.bytes[1];
                message.data2 = event.bytes[2];
                message.port = 0;
                message.kind = SeqMessageKind::MIDI;
                message.sampleOffset = static_cast<uint32_t>(at);
                // Each call delivers one message, so a caller repeats the same position until the
                // answer is false. At position 0 with SOURCE_ANY, the MIDI events due there
                // therefore come before queued parameter changes.
                ++hostEventIndex;
                return true;
            }
        }
    }

    if (fromRing && position == 0)
    {
        const int32_t read = ringRead.load(std::memory_order_relaxed);
        if (read != ringWrite.load(std::memory_order_acquire))
        {
            const int32_t next = (read + 1) % PARAMETER_RING_SIZE;
            const ParameterChange change = parameterRing[next];
            // The change is copied before the slot is released; in the reverse order SetParameter
            // could overwrite it while it is being read.
            ringRead.store(next, std::memory_order_release);
            message.Clear();
            message.kind = SeqMessageKind::PARAMETER;
            message.port = static_cast<uint32_t>(change.index);
            message.parameterValue = change.value;
            return true;
        }
    }
    return false;
}

void VstEffectAdapter::ResetHostEvents() noexcept
{
    // Goes back to the place MarkHostEvents noted, so MIDI events delivered since then are served
    // again. Parameter changes already taken from the ring do not return.
    hostEventIndex = hostEventMark;
}

void VstEffectAdapter::GetTimeInfo(vst::VstTimeInfo& info) noexcept
{
    if (const vst::VstTimeInfo* answer = VstEffectExt::GetTimeInfo(TIME_REQUEST))
        std::memcpy(&info, answer, sizeof(info));
}

bool VstEffectAdapter::OpenInstance(void*)
{
    return true;
}

void VstEffectAdapter::CloseInstance()
{
    FreeScratch();
}

bool VstEffectAdapter::SendMidiEventToHost(const SeqMessage& message) noexcept
{
    vst::VstMidiEvent midi{};
    midi.type = vst::kVstMidiType;
    // By the VST convention the size leaves out the two leading fields, type and byteSize.
    midi.byteSize = sizeof(vst::VstMidiEvent) - 2 * sizeof(int32_t);
    // The offset is unsigned, so it is capped before the cast; a huge value would otherwise turn
    // negative.
    midi.deltaFrames = InternalToHostFrames(static_cast<int32_t>(std::min<uint32_t>(message.sampleOffset, INT32_MAX)));
    midi.midiData[0] = static_cast<char>(message.status);
    midi.midiData[1] = static_cast<char>(message.data1);
    midi.midiData[2] = static_cast<char>(message.data2);
    vst::VstEvents list{};
    list.numEvents = 1;
    // The list points at a local event, so both are valid only for the duration of the host call.
    vst::EventSlots(list)[0] = reinterpret_cast<vst::VstEvent*>(&midi);
    return SendVstEventsToHost(&list);
}

void VstEffectAdapter::SendMidiEvent(const SeqMessage& message) noexcept
{
    SendMidiEventToHost(message);
}

void VstEffectAdapter::UpdateLatency()
{
    ProcessorProxy* processor = GetProcessor();
    const int32_t latency = processor != nullptr ? processor->GetLatency() : 0;
    // A latency of 480 frames at an internal 48000 becomes 441 at a host rate of 44100. The clamp
    // below keeps the conversion to int32_t in range.
    const double frames = static_cast<double>(latency) * GetHostSampleRate() / GetInternalSampleRate();
    SetInitialDelay(static_cast<int32_t>(std::clamp(frames, -2147483648.0, 2147483647.0)));
    // Comes after the new delay is stored, so a host that reacts at once reads the current value.
    IoChanged();
}
