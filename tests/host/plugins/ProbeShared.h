#pragma once

// What the probe plug-in (ProbePlugin.cpp) records about the host that drives
// it, shared between the plug-in and the tests. The plug-in and the test
// program live in one process, so the tests read the record in place.
//
// The probe is an instrument with 2 inputs and 2 outputs. For every note-on it
// writes an impulse of velocity / 127 into output 0 at the event's frame, for
// every note-off an impulse of 0.5 into output 1; it sends each note-on back
// to the host unchanged and reports each controller change as automation of
// parameter <controller number> with value / 127.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>

namespace probe
{

inline constexpr int32_t PROBE_UNIQUE_ID = platform::vst::FourCharCode("QPrb");

// effVendorSpecific requests, in `index`.
inline constexpr int32_t VENDOR_GET_RECORD = platform::vst::FourCharCode("Rcrd"); // ptr = ProbeRecord** out
inline constexpr int32_t VENDOR_RELAY = platform::vst::FourCharCode("Rely"); // ptr = HostCall*, value 1 = own thread
inline constexpr int32_t VENDOR_SET_OUTPUTS = platform::vst::FourCharCode("Outs"); // value = new output count

// A host call the probe makes on the test's behalf.
struct HostCall
{
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
    intptr_t answer = 0;
};

inline constexpr int32_t MAX_OPCODES = 128;
inline constexpr int32_t MAX_BLOCKS = 512;
inline constexpr int32_t MAX_EVENTS = 1024;

struct BlockRecord
{
    int32_t frames = 0;
    int32_t events = 0; // MIDI events delivered for this block
    int64_t startFrame = 0; // frames of all earlier process calls
    intptr_t processLevel = 0; // the host's answer inside the process call
    bool inputsSilent = false;
    bool accumulating = false; // came through the accumulating process entry
    bool timeAnswered = false;
    platform::vst::VstTimeInfo time{}; // copy of the host's answer
};

struct EventRecord
{
    int32_t block = 0;
    int32_t deltaFrames = 0;
    int64_t frame = 0; // startFrame of its block + deltaFrames
    int32_t type = 0;
    int32_t byteSize = 0;
    uint8_t bytes[3] = {};
};

struct ProbeRecord
{
    int32_t entry = 0; // 1 VSTPluginMain, 2 main
    intptr_t hostVersionAtEntry = 0;
    intptr_t sampleRateAtEntry = 0;
    float sampleRate = 0.0f;
    intptr_t blockSize = 0;
    int32_t timeRequest = 0; // request flags of the time query in each process call; set by the tests

    int32_t opcodes[MAX_OPCODES] = {}; // dispatcher opcodes in arrival order (not effVendorSpecific)
    intptr_t opcodeValues[MAX_OPCODES] = {};
    int32_t opcodeCount = 0;

    BlockRecord blocks[MAX_BLOCKS];
    int32_t blockCount = 0;
    EventRecord events[MAX_EVENTS];
    int32_t eventCount = 0;
    int64_t framesProcessed = 0;

    uint8_t chunk[64] = {};
    int32_t chunkBytes = 0;
};

} // namespace probe
