// The probe: a small VST 2 instrument written directly on our ABI header,
// built as several shared objects that differ in PROBE_VARIANT, to check what
// a host does with a plug-in (see ProbeShared.h for what it records).

#include "tests/host/plugins/ProbeShared.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

// PROBE_VARIANT is compared with these numbers in two places: Create, which decides what the entry
// returns, and the end of the file, which decides which entry symbols exist.
#define PROBE_FULL 0 // VSTPluginMain and main, both process entries
#define PROBE_MAIN_ONLY 1 // only main
#define PROBE_NULL_ENTRY 2 // the entry returns null
#define PROBE_BAD_MAGIC 3 // the entry returns a record without the magic
#define PROBE_NO_ENTRY 4 // a shared object without any entry point
#define PROBE_ACCUMULATE_ONLY 5 // no replacing process entry
#define PROBE_WILD_IO 6 // announces 100000 outputs

#ifndef PROBE_VARIANT
// A build that sets no variant gets the complete plug-in.
#define PROBE_VARIANT PROBE_FULL
#endif

// C linkage keeps the symbol name unmangled, so a host can look it up by name; default visibility
// exports it even when the build hides symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vst = platform::vst;

namespace
{

// An event copied by value, so that rendering does not depend on the host's list still being
// alive.
struct PendingEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    uint8_t bytes[3];
};

// The AEffect handed to the host is a member of this object, and its object field points back
// here. Create allocates the instance and effClose deletes it, after which the host's AEffect
// pointer is dangling.
struct Instance
{
    vst::AEffect effect{};
    vst::AudioMasterCallback host = nullptr;
    probe::ProbeRecord record;
    PendingEvent pending[probe::MAX_EVENTS] = {};
    int32_t pendingCount = 0;
    float parameters[2] = {0.5f, 0.25f};
};

// The record of the last instance closed, kept after the instance is gone.
probe::ProbeRecord lastClosed;

// Works only on effects whose object field Create has filled in.
Instance* Self(vst::AEffect* effect)
{
    return static_cast<Instance*>(effect->object);
}

// Passes the instance's own effect along, so the host can tell who is calling. Create asks its
// first questions directly through the callback, because no instance exists at that point.
intptr_t CallHost(Instance* self, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
{
    return self->host(&self->effect, opcode, index, value, ptr, opt);
}

void PutText(void* ptr, const char* text)
{
    std::strcpy(static_cast<char*>(ptr), text);
}

// Does the work of both process entries. It notes the block and the host's answers first, then
// scans the inputs, prepares the outputs and plays the queued events; the running counters move
// last, because the block's index and start frame are taken from their old values.
void Render(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames, bool accumulate)
{
    Instance* self = Self(effect);
    probe::ProbeRecord& record = self->record;
    // Blocks from index 512 on are written to this throwaway record. Audio, events and blockCount
    // carry on as usual.
    probe::BlockRecord scratch;
    const int32_t blockIndex = record.blockCount;
    probe::BlockRecord& block = blockIndex < probe::MAX_BLOCKS ? record.blocks[blockIndex] : scratch;
    block.frames = frames;
    // After blocks of 7 and 64 frames, the third one starts at 71.
    block.startFrame = record.framesProcessed;
    block.accumulating = accumulate;
    block.processLevel = CallHost(self, vst::audioMasterGetCurrentProcessLevel);
    // The host answers with an address packed into an integer, or 0 for none. The contents are
    // copied at once, since the host may reuse its storage.
    auto* time = reinterpret_cast<const vst::VstTimeInfo*>(CallHost(self, vst::audioMasterGetTime, 0, record.timeRequest));
    block.timeAnswered = time != nullptr;
    if (time != nullptr)
        block.time = *time;

    // A single nonzero sample on any input channel clears this.
    block.inputsSilent = true;
    for (int32_t c = 0; c < effect->numInputs; ++c)
        for (int32_t i = 0; i < frames; ++i)
            if (inputs[c][i] != 0.0f)
                block.inputsSilent = false;
    // A replacing call has to overwrite whatever the buffers held. An accumulating call leaves
    // them alone, and the += below adds to the host's audio.
    if (!accumulate)
        for (int32_t c = 0; c < effect->numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = 0.0f;

    block.events = self->pendingCount;
    for (int32_t e = 0; e < self->pendingCount; ++e)
    {
        const PendingEvent& event = self->pending[e];
        // Logging stops after 1024 events, but later ones are still played.
        if (record.eventCount < probe::MAX_EVENTS)
        {
            probe::EventRecord& logged = record.events[record.eventCount++];
            logged.block = blockIndex;
            logged.deltaFrames = event.deltaFrames;
            logged.frame = block.startFrame + event.deltaFrames;
            logged.type = event.type;
            logged.byteSize = event.byteSize;
            std::memcpy(logged.bytes, event.bytes, 3);
        }
        // Such events are logged but make no sound. In a block of 64 frames, offsets 0 to 63 are
        // played; the impulses also need both output 0 and output 1.
        if (event.type != vst::kVstMidiType || event.deltaFrames < 0 || event.deltaFrames >= frames ||
            effect->numOutputs < 2)
            continue;
        // Drops the MIDI channel in the low four bits: 0x93 becomes 0x90.
        const uint8_t kind = event.bytes[0] & 0xF0;
        if (kind == 0x90 && event.bytes[2] != 0)
        {
            // Velocity 127 gives 1.0 and 64 gives about 0.504. Events on the same frame add up.
            outputs[0][event.deltaFrames] += event.bytes[2] / 127.0f;
            vst::VstMidiEvent echo{};
            echo.type = vst::kVstMidiType;
            // By the VST convention the size leaves out the type and byteSize fields themselves,
            // two of 4 bytes each.
            echo.byteSize = sizeof(vst::VstMidiEvent) - 8;
            echo.deltaFrames = event.deltaFrames;
            std::memcpy(echo.midiData, event.bytes, 3);
            // The list and the event are locals, so the host has to copy whatever it wants to keep
            // before the callback returns.
            vst::VstEvents list{};
            list.numEvents = 1;
            vst::EventSlots(list)[0] = reinterpret_cast<vst::VstEvent*>(&echo);
            CallHost(self, vst::audioMasterProcessEvents, 0, 0, &list);
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            // A note-on with velocity 0 also ends up here, as MIDI treats it as a note-off.
            outputs[1][event.deltaFrames] += 0.5f;
        }
        else if (kind == 0xB0)
        {
            // Controller 7 with value 127 is reported as parameter 7 at 1.0.
            CallHost(self, vst::audioMasterAutomate, event.bytes[1], 0, nullptr, event.bytes[2] / 127.0f);
        }
    }
    // The queue is emptied as a whole, so an event whose offset lay beyond this block is not
    // carried over to the next.
    self->pendingCount = 0;
    record.framesProcessed += frames;
    ++record.blockCount;
}

// Variants whose Create returns early never take the address of these callbacks; the attribute
// keeps such builds free of unused-function warnings.
[[maybe_unused]] void ProcessReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Render(effect, inputs, outputs, frames, false);
}

[[maybe_unused]] void ProcessAccumulating(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Render(effect, inputs, outputs, frames, true);
}

[[maybe_unused]] void SetParameter(vst::AEffect* effect, int32_t index, float value)
{
    if (index >= 0 && index < 2)
        Self(effect)->parameters[index] = value;
}

// An index outside 0 and 1 reads as 0.0.
[[maybe_unused]] float GetParameter(vst::AEffect* effect, int32_t index)
{
    return index >= 0 && index < 2 ? Self(effect)->parameters[index] : 0.0f;
}

// Requests from the tests, chosen by index. The result is 1 when handled, the host's own answer
// for a changed output count, and 0 for an unknown request.
intptr_t VendorSpecific(Instance* self, int32_t index, intptr_t value, void* ptr)
{
    switch (index)
    {
    // Hands out the live record, not a copy: tests can watch it change and set timeRequest in it.
    // The pointer ends with the instance; after effClose, ProbeLastClosed has the final state.
    case probe::VENDOR_GET_RECORD:
        *static_cast<probe::ProbeRecord**>(ptr) = &self->record;
        return 1;
    case probe::VENDOR_RELAY:
    {
        auto* call = static_cast<probe::HostCall*>(ptr);
        auto relay = [self, call] {
            call->answer = CallHost(self, call->opcode, call->index, call->value, call->ptr, call->opt);
        };
        // Joining at once means the answer is filled in on return and the captured pointers stay
        // valid. The dispatcher's caller waits meanwhile, so a host that holds a lock here and
        // takes it again in its callback would hang.
        if (value == 1)
            std::thread(relay).join();
        else
            relay();
        return 1;
    }
    case probe::VENDOR_SET_OUTPUTS:
        // The count changes before the host is told, so a host that reads numOutputs inside the
        // callback sees the new value.
        self->effect.numOutputs = static_cast<int32_t>(value);
        return CallHost(self, vst::audioMasterIOChanged);
    default:
        return 0;
    }
}

// Single entry for host requests. Opcodes are logged before they are carried out, so the copy kept
// at effClose includes effClose itself.
[[maybe_unused]] intptr_t Dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Instance* self = Self(effect);
    probe::ProbeRecord& record = self->record;
    // The tests' own requests are left out, so the log shows just what the host does by itself. It
    // stops growing at 128 entries.
    if (opcode != vst::effVendorSpecific && record.opcodeCount < probe::MAX_OPCODES)
    {
        record.opcodes[record.opcodeCount] = opcode;
        record.opcodeValues[record.opcodeCount] = value;
        ++record.opcodeCount;
    }
    switch (opcode)
    {
    case vst::effClose:
        // The copy has to come before the delete, because record is a reference into the instance.
        lastClosed = record;
        delete self;
        return 0;
    case vst::effSetSampleRate:
        record.sampleRate = opt;
        return 0;
    case vst::effSetBlockSize:
        record.blockSize = value;
        return 0;
    case vst::effMainsChanged:
        // MIDI is requested when processing is switched on, not when it is switched off.
        if (value != 0)
            CallHost(self, vst::audioMasterWantMidi, 0, 1);
        return 0;
    case vst::effProcessEvents:
    {
        const auto* list = static_cast<const vst::VstEvents*>(ptr);
        // Events gather over several calls until the next Render; once 1024 are waiting, the rest
        // are dropped.
        for (int32_t i = 0; i < list->numEvents && self->pendingCount < probe::MAX_EVENTS; ++i)
        {
            const vst::VstEvent* event = vst::EventSlots(*list)[i];
            PendingEvent& pending = self->pending[self->pendingCount++];
            pending.type = event->type;
            pending.byteSize = event->byteSize;
            pending.deltaFrames = event->deltaFrames;
            const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
            std::memcpy(pending.bytes, midi->midiData, 3);
        }
        return 1;
    }
    case vst::effGetEffectName:
        PutText(ptr, "Probe");
        return 1;
    case vst::effGetVendorString:
        PutText(ptr, "Quaverly Tests");
        return 1;
    case vst::effGetProductString:
        PutText(ptr, "Probe Instrument");
        return 1;
    case vst::effGetVendorVersion:
        return 7;
    case vst::effGetVstVersion:
        return vst::kVstVersion2400;
    case vst::effGetPlugCategory:
        return vst::kPlugCategSynth;
    case vst::effGetProgramName:
        PutText(ptr, "Init");
        return 0;
    case vst::effGetParamName:
        PutText(ptr, index == 0 ? "Level" : "Tone");
        return 0;
    case vst::effGetParamLabel:
        PutText(ptr, index == 0 ? "dB" : "");
        return 0;
    case vst::effGetParamDisplay:
        // The default Level of 0.5 is shown as 0.50.
        std::snprintf(static_cast<char*>(ptr), vst::kVstMaxParamStrLen, "%.2f", GetParameter(effect, index));
        return 0;
    case vst::effCanDo:
    {
        std::string_view word(static_cast<const char*>(ptr));
        // Answers follow the VST convention: 1 for yes, -1 for no, 0 for not known.
        if (word == "receiveVstEvents" || word == "receiveVstMidiEvent")
            return 1;
        return word == "offline" ? -1 : 0;
    }
    // The host receives a pointer into the record and the length as the result, so it has to copy
    // the bytes before another effSetChunk or effClose.
    case vst::effGetChunk:
        *static_cast<void**>(ptr) = record.chunk;
        return record.chunkBytes;
    case vst::effSetChunk:
    {
        // Limits the length to the 64 bytes of the chunk array: -5 becomes 0 and 100 becomes 64.
        int32_t bytes = value < 0 ? 0 : (value > 64 ? 64 : static_cast<int32_t>(value));
        std::memcpy(record.chunk, ptr, static_cast<size_t>(bytes));
        record.chunkBytes = bytes;
        return 1;
    }
    case vst::effVendorSpecific:
        return VendorSpecific(self, index, value, ptr);
    default:
        return 0;
    }
}

// Shared by both entry symbols; the entry number, 1 or 2, is recorded so a test can tell which one
// the host called.
[[maybe_unused]] vst::AEffect* Create(vst::AudioMasterCallback host, int32_t entry)
{
#if PROBE_VARIANT == PROBE_NULL_ENTRY
    (void)host;
    (void)entry;
    return nullptr;
#elif PROBE_VARIANT == PROBE_BAD_MAGIC
    (void)host;
    (void)entry;
    // Static, so the pointer stays valid after the return. Its callbacks are null, so a host has
    // to check the magic before using them.
    static vst::AEffect junk{};
    junk.magic = vst::FourCharCode("Junk");
    return &junk;
#else
    // Like real plug-ins, refuse hosts that do not answer the version query.
    intptr_t version = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (version == 0)
        return nullptr;
    auto* self = new Instance;
    self->host = host;
    self->record.entry = entry;
    self->record.hostVersionAtEntry = version;
    self->record.sampleRateAtEntry = host(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    vst::AEffect& effect = self->effect;
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = &Dispatcher;
    effect.process = &ProcessAccumulating;
    effect.processReplacing = &ProcessReplacing;
    effect.setParameter = &SetParameter;
    effect.getParameter = &GetParameter;
    effect.numPrograms = 1;
    effect.numParams = 2;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = vst::effFlagsIsSynth | vst::effFlagsCanReplacing;
    effect.ioRatio = 1.0f;
    // Self depends on this link, so it has to be set before the host gets the effect.
    effect.object = self;
    effect.uniqueID = probe::PROBE_UNIQUE_ID;
    effect.version = 3;
#if PROBE_VARIANT == PROBE_ACCUMULATE_ONLY
    // The pointer and the flag are withdrawn together, so both tell the host that only
    // accumulating is offered.
    effect.processReplacing = nullptr;
    effect.flags = vst::effFlagsIsSynth;
#elif PROBE_VARIANT == PROBE_WILD_IO
    // Only the announced number changes; nothing is allocated for it here.
    effect.numOutputs = 100000;
#endif
    return &effect;
#endif
}

} // namespace

// Present in each variant. The address stays the same while the library is loaded, and the next
// effClose overwrites the contents; before the first one it holds the defaults.
PROBE_EXPORT const probe::ProbeRecord* ProbeLastClosed()
{
    return &lastClosed;
}

#if PROBE_VARIANT == PROBE_NO_ENTRY
// Gives the library a function that is neither of the two entry names.
PROBE_EXPORT int ProbeIsNotAPlugin()
{
    return 0;
}
#else
#if PROBE_VARIANT != PROBE_MAIN_ONLY
PROBE_EXPORT vst::AEffect* VSTPluginMain(vst::AudioMasterCallback host)
{
    return Create(host, 1);
}
#endif

// Exported under the symbol name "main", which C++ cannot declare directly.
PROBE_EXPORT vst::AEffect* ProbeMainEntry(vst::AudioMasterCallback host) __asm__("main");
// The assembler name comes from the declaration above, which therefore has to precede this
// definition.
vst::AEffect* ProbeMainEntry(vst::AudioMasterCallback host)
{
    return Create(host, 2);
}
#endif
