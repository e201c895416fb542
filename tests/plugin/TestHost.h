#pragma once

// A host callback for in-process plug-in tests: answers from fields the test
// sets (version, vendor and product strings, capability words, the time
// record) and counts what the plug-in reports (automation, display updates,
// I/O changes). One TestHost is current at a time, while it lives.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plugintest
{

struct AutomationCall
{
    int32_t index;
    float value;
};

class TestHost
{
public:
    TestHost() : previous(current) { current = this; }
    ~TestHost() { current = previous; }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    static intptr_t Callback(platform::vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float opt)
    {
        namespace vst = platform::vst;
        TestHost* host = current;
        if (host == nullptr)
            return 0;
        switch (opcode)
        {
        case vst::audioMasterVersion:
            return host->version;
        case vst::audioMasterGetVendorString:
            std::strncpy(static_cast<char*>(ptr), host->vendor.c_str(), 63);
            return 1;
        case vst::audioMasterGetProductString:
            std::strncpy(static_cast<char*>(ptr), host->product.c_str(), 63);
            return 1;
        case vst::audioMasterGetVendorVersion:
            return host->vendorVersion;
        case vst::audioMasterCanDo:
        {
            auto found = host->canDo.find(static_cast<const char*>(ptr));
            return found == host->canDo.end() ? 0 : found->second;
        }
        case vst::audioMasterGetTime:
            return host->hasTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
        case vst::audioMasterAutomate:
            host->automation.push_back({index, opt});
            return 1;
        case vst::audioMasterUpdateDisplay:
            ++host->updateDisplay;
            return 1;
        case vst::audioMasterIOChanged:
            ++host->ioChanged;
            return 1;
        case vst::audioMasterWantMidi:
            return 1;
        case vst::audioMasterGetCurrentProcessLevel:
            return 2; // real time
        default:
            return 0;
        }
    }

    intptr_t version = 2400;
    std::string vendor = "Test Vendor";
    std::string product = "Test Host";
    int32_t vendorVersion = 1;
    std::map<std::string, intptr_t> canDo;
    bool hasTime = false;
    platform::vst::VstTimeInfo time{};
    std::vector<AutomationCall> automation;
    int32_t updateDisplay = 0;
    int32_t ioChanged = 0;

private:
    static inline TestHost* current = nullptr;
    TestHost* previous;
};

// A host event list for one block: MIDI events at the given frames.
class EventList
{
public:
    void Add(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2)
    {
        platform::vst::VstMidiEvent event{};
        event.type = platform::vst::kVstMidiType;
        event.byteSize = sizeof(event);
        event.deltaFrames = frame;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events.push_back(event);
    }

    // The list in the host's layout; valid until the next Add.
    platform::vst::VstEvents* Get()
    {
        const size_t n = events.size();
        storage = std::make_unique<std::byte[]>(sizeof(platform::vst::VstEvents) + n * sizeof(void*));
        auto* list = reinterpret_cast<platform::vst::VstEvents*>(storage.get());
        list->numEvents = static_cast<int32_t>(n);
        list->reserved = 0;
        auto** slots = platform::vst::EventSlots(*list);
        for (size_t i = 0; i < n; ++i)
            slots[i] = reinterpret_cast<platform::vst::VstEvent*>(&events[i]);
        return list;
    }

private:
    std::vector<platform::vst::VstMidiEvent> events;
    std::unique_ptr<std::byte[]> storage;
};

} // namespace plugintest
