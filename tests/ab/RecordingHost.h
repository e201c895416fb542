#pragma once

// A host callback for tests that records every call with its arguments and
// answers from a table the test fills. One recorder is current at a time
// (the callback is a plain function pointer); it is current while it lives.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>
#include <map>
#include <vector>

namespace abtest
{

struct HostCallRecord
{
    platform::vst::AEffect* effect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
};

class RecordingHost
{
public:
    // Room reserved so that recording from the audio thread allocates nothing.
    RecordingHost() : previous(current)
    {
        calls.reserve(4096);
        sentEvents.reserve(1024);
        current = this;
    }
    ~RecordingHost() { current = previous; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    static intptr_t Callback(platform::vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt)
    {
        if (current == nullptr)
            return 0;
        if (current->calls.size() == current->calls.capacity())
            return 0;
        current->calls.push_back({effect, opcode, index, value, ptr, opt});
        if (opcode == platform::vst::audioMasterProcessEvents && ptr != nullptr)
        {
            // The list lives only during the call: keep copies of its MIDI events.
            const auto* list = static_cast<const platform::vst::VstEvents*>(ptr);
            for (int32_t i = 0; i < list->numEvents && current->sentEvents.size() < current->sentEvents.capacity(); ++i)
                current->sentEvents.push_back(
                    *reinterpret_cast<const platform::vst::VstMidiEvent*>(platform::vst::EventSlots(*list)[i]));
        }
        auto found = current->answers.find(opcode);
        return found == current->answers.end() ? 0 : found->second;
    }

    // Calls with this opcode, in order.
    std::vector<HostCallRecord> CallsOf(int32_t opcode) const
    {
        std::vector<HostCallRecord> out;
        for (const HostCallRecord& call : calls)
            if (call.opcode == opcode)
                out.push_back(call);
        return out;
    }

    std::vector<HostCallRecord> calls;
    std::vector<platform::vst::VstMidiEvent> sentEvents;
    std::map<int32_t, intptr_t> answers;

private:
    static inline RecordingHost* current = nullptr;
    RecordingHost* previous;
};

} // namespace abtest
