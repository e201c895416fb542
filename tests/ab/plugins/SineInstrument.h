#pragma once

// A small sine instrument built on the audio base's classes: SineEffect is a
// VstEffectAdapter whose processor (SineProcessor) plays the last note-on it
// receives as a sine of amplitude velocity/127 × 0.5 on both outputs, from
// the event's frame on, until the matching note-off. It can send MIDI clock
// to the host through a MidiClockSync, and it can refuse sample rates so that
// the engine host converts. The tests build it into a shared object
// (SinePlugin.cpp) for a real host, and use the same classes in-process.
//
// What it observes is kept in a SineRecord that the tests read in place
// (effVendorSpecific with SINE_GET_RECORD hands out its address).

#include "ab/src/MidiClockSync.h"
#include "ab/src/ProcessorProxy.h"
#include "ab/src/VstEffectAdapter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace sine
{

inline constexpr int32_t SINE_UNIQUE_ID = platform::vst::FourCharCode("QvSn");
// effVendorSpecific index: ptr = SineRecord** out.
inline constexpr int32_t SINE_GET_RECORD = platform::vst::FourCharCode("Rcrd");

struct SineRecord
{
    // Set by the tests.
    int32_t onlyRate = 0; // above 0: the only rate the processor runs at
    int32_t refuseRate = 0; // above 0: a rate the processor refuses
    bool sendClock = false; // send MIDI clock to the host
    int32_t latency = 0; // internal frames

    // Observed.
    int32_t processCalls = 0;
    int32_t minFrames = 0;
    int32_t maxFrames = 0;
    float internalRate = 0.0f;
    int32_t offlineOn = 0;
    int32_t offlineOff = 0;
    int32_t notesOn = 0;
    int32_t lastNoteOnOffset = -1;
    int32_t lastInputCount = -1;
    int32_t lastOutputCount = -1;
    float* lastOutputs[2] = {};
};

class SineProcessor : public ProcessorProxy
{
public:
    explicit SineProcessor(SineRecord& record) noexcept : record(record) {}

    void Attach(EngineHost* engineHost)
    {
        SetHost(engineHost);
        clock.emplace(engineHost, 44100.0f, 120.0f);
        clock->SetOutputFlags(MidiClockSync::OUTPUT_SEND_CLOCK);
    }

    void Process(float**, float** outputs, int32_t inputCount, int32_t outputCount, int32_t frames) noexcept override
    {
        ++record.processCalls;
        record.minFrames = record.processCalls == 1 ? frames : std::min(record.minFrames, frames);
        record.maxFrames = std::max(record.maxFrames, frames);
        record.lastInputCount = inputCount;
        record.lastOutputCount = outputCount;
        for (int32_t c = 0; c < 2; ++c)
            record.lastOutputs[c] = c < outputCount ? outputs[c] : nullptr;
        if (record.sendClock)
            clock->Advance(frames);
        int32_t at = 0;
        for (;;)
        {
            SeqMessage message;
            int32_t next = -1;
            while (GetNextMidiEvent(at, message, next))
                Apply(message, at);
            const int32_t until = next > at && next < frames ? next : frames;
            Render(outputs, outputCount, at, until);
            if (until >= frames)
                break;
            at = until;
        }
    }

    bool CanDoSampleRate(float rate) override
    {
        const auto whole = static_cast<int32_t>(rate);
        if (record.onlyRate > 0)
            return whole == record.onlyRate;
        return whole != record.refuseRate;
    }
    void GetInputName(int32_t, char* text, size_t capacity) override { std::snprintf(text, capacity, "none"); }
    void GetOutputName(int32_t index, char* text, size_t capacity) override
    {
        std::snprintf(text, capacity, "Sine %s", index == 0 ? "L" : "R");
    }
    int32_t GetNumInputs() override { return 0; }
    int32_t GetNumOutputs() override { return 2; }
    void SetSampleRate(float rate) override
    {
        record.internalRate = rate;
        clock->SetTempo(120.0f); // the clock reads the new rate from its source
    }
    void SetOffline(bool on) noexcept override { ++(on ? record.offlineOn : record.offlineOff); }
    int32_t GetLatency() override { return record.latency; }

private:
    void Apply(const SeqMessage& message, int32_t at) noexcept
    {
        const uint8_t type = message.Type();
        if (type == 0x90 && message.data2 > 0)
        {
            key = message.data1;
            amplitude = 0.5f * message.data2 / 127.0f;
            phase = 0.5 * 3.14159265358979323846; // full level from the note's first frame
            ++record.notesOn;
            record.lastNoteOnOffset = at;
        }
        else if ((type == 0x80 || type == 0x90) && message.data1 == key)
        {
            amplitude = 0.0f;
        }
    }

    void Render(float** outputs, int32_t outputCount, int32_t from, int32_t to) noexcept
    {
        const double rate = record.internalRate > 0.0f ? record.internalRate : 44100.0;
        const double step = 2.0 * 3.14159265358979323846 * 440.0 * std::exp2((key - 69) / 12.0) / rate;
        for (int32_t i = from; i < to; ++i)
        {
            const auto value = static_cast<float>(amplitude * std::sin(phase));
            phase = std::fmod(phase + step, 2.0 * 3.14159265358979323846);
            for (int32_t c = 0; c < outputCount; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] = value;
        }
    }

    SineRecord& record;
    std::optional<MidiClockSync> clock{std::in_place, nullptr, 44100.0f, 120.0f};
    int32_t key = 69;
    float amplitude = 0.0f;
    double phase = 0.0;
};

class SineEffect : public VstEffectAdapter
{
public:
    SineEffect(platform::vst::AudioMasterCallback hostCallback, bool replacing)
        : VstEffectAdapter(hostCallback, 1, 0), processor(record)
    {
        SetUniqueId(SINE_UNIQUE_ID);
        SetNumInputs(0);
        SetNumOutputs(2);
        IsSynth(true);
        CanProcessReplacing(replacing);
        processor.Attach(this);
        SetProcessor(&processor);
        SetConversionEnabled(true);
    }

    ~SineEffect() override
    {
        SetProcessor(nullptr);
        processor.SetHost(nullptr);
    }

    intptr_t VendorSpecific(int32_t index, intptr_t, void* ptr, float) override
    {
        if (index != SINE_GET_RECORD || ptr == nullptr)
            return 0;
        *static_cast<SineRecord**>(ptr) = &record;
        return 1;
    }
    bool GetEffectName(char* text) override
    {
        std::strcpy(text, "Quaverly Sine");
        return true;
    }

    SineRecord record;
    SineProcessor processor;
};

} // namespace sine
