#pragma once

// A processor for engine-host tests: it accepts the rates it is told to,
// writes a signal chosen by the test, reads the block's events and records
// what it was asked and given. Records live in fixed arrays, so the audio
// path allocates nothing.

#include "ab/src/EngineHost.h"
#include "ab/src/ProcessorProxy.h"
#include "ab/src/VstEffectAdapter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace abtest
{

enum class Signal
{
    CONSTANT, // every output sample = level
    PASSTHROUGH, // output c = input c (silence without one)
    SINE, // a sine of `hz` at the internal rate on every output
    COUNTER, // output = the internal frame number since the start
};

struct ReceivedEvent
{
    int32_t call;
    int32_t position;
    SeqMessage message;
};

class TestProcessor : public ProcessorProxy
{
public:
    static constexpr int32_t MAX_LOG = 8192;

    // Rates: every rate, unless `onlyRates` holds some.
    std::vector<int32_t> onlyRates;
    int32_t refuseRate = 0;
    int32_t inputs = 2;
    int32_t outputs = 2;
    Signal signal = Signal::CONSTANT;
    float level = 0.5f;
    double hz = 1000.0;
    double spinSeconds = 0.0; // busy time per block
    int32_t spinBlocks = 0; // blocks that spin; then no more
    bool overloadAnswer = false;
    bool readEvents = true;
    int32_t eventSource = EngineHost::SOURCE_ANY;
    int32_t latency = 0;
    int32_t sendOffset = -1; // at or above 0: sends a note-on at this offset of every block

    // Observed.
    int32_t calls = 0;
    int32_t frames[MAX_LOG] = {};
    int32_t lastInputCount = -1;
    int32_t lastOutputCount = -1;
    float* lastOutputs[32] = {};
    float* lastInputs[32] = {};
    float rate = 0.0f;
    int32_t rateCalls = 0;
    int32_t offlineOn = 0;
    int32_t offlineOff = 0;
    int32_t overloadCalls = 0;
    ReceivedEvent events[MAX_LOG] = {};
    int32_t eventCount = 0;
    platform::vst::VstTimeInfo transport[64] = {};
    bool readTransport = false;

    void Process(float** in, float** out, int32_t inputCount, int32_t outputCount, int32_t n) noexcept override
    {
        const int32_t call = calls++;
        if (call < MAX_LOG)
            frames[call] = n;
        lastInputCount = inputCount;
        lastOutputCount = outputCount;
        for (int32_t c = 0; c < 32; ++c)
        {
            lastInputs[c] = c < inputCount ? in[c] : nullptr;
            lastOutputs[c] = c < outputCount ? out[c] : nullptr;
        }
        if (readTransport && call < 64)
            GetTransportInfo(transport[call]);
        if (readEvents && GetHost() != nullptr)
            ReadEvents(call, n);
        if (sendOffset >= 0)
            SendMidiEvent(MakeMidiMessage(0x90, 60, 100, 0, static_cast<uint32_t>(sendOffset)));
        for (int32_t c = 0; c < outputCount; ++c)
        {
            float* o = out[c];
            if (o == nullptr)
                continue;
            for (int32_t i = 0; i < n; ++i)
            {
                switch (signal)
                {
                case Signal::CONSTANT:
                    o[i] = level;
                    break;
                case Signal::PASSTHROUGH:
                    o[i] = c < inputCount && in[c] != nullptr ? in[c][i] : 0.0f;
                    break;
                case Signal::SINE:
                    o[i] = static_cast<float>(level * std::sin(2.0 * 3.14159265358979323846 * hz *
                                                                static_cast<double>(framesDone + i) / rate));
                    break;
                case Signal::COUNTER:
                    o[i] = static_cast<float>(framesDone + i);
                    break;
                }
            }
        }
        framesDone += n;
        if (spinBlocks > 0 && spinSeconds > 0.0)
        {
            --spinBlocks;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(spinSeconds);
            while (std::chrono::steady_clock::now() < until)
            {
            }
        }
    }

    bool CanDoSampleRate(float r) override
    {
        const auto whole = static_cast<int32_t>(r);
        if (whole == refuseRate)
            return false;
        if (onlyRates.empty())
            return true;
        for (int32_t accepted : onlyRates)
            if (accepted == whole)
                return true;
        return false;
    }
    void GetInputName(int32_t index, char* text, size_t capacity) override
    {
        std::snprintf(text, capacity, "in %d", index + 1);
    }
    void GetOutputName(int32_t index, char* text, size_t capacity) override
    {
        std::snprintf(text, capacity, "out %d", index + 1);
    }
    int32_t GetNumInputs() override { return inputs; }
    int32_t GetNumOutputs() override { return outputs; }
    void SetSampleRate(float r) override
    {
        rate = r;
        ++rateCalls;
    }
    void SetOffline(bool on) noexcept override { ++(on ? offlineOn : offlineOff); }
    bool OnCpuOverload() noexcept override
    {
        ++overloadCalls;
        return overloadAnswer;
    }
    int32_t GetLatency() override { return latency; }

    int64_t framesDone = 0;

private:
    void ReadEvents(int32_t call, int32_t n) noexcept
    {
        int32_t at = 0;
        for (;;)
        {
            SeqMessage message;
            int32_t next = -1;
            while (GetHost()->GetNextMidiEvent(at, message, eventSource, next))
                if (eventCount < MAX_LOG)
                    events[eventCount++] = {call, at, message};
            if (next <= at || next >= n)
                break;
            at = next;
        }
    }
};

// An adapter with a test processor attached both ways.
class TestAdapter : public VstEffectAdapter
{
public:
    explicit TestAdapter(platform::vst::AudioMasterCallback host = nullptr, int32_t inputs = 2, int32_t outputs = 2)
        : VstEffectAdapter(host, 1, 0)
    {
        SetNumInputs(inputs);
        SetNumOutputs(outputs);
        processor.SetHost(this);
        SetProcessor(&processor);
    }
    ~TestAdapter() override
    {
        SetProcessor(nullptr);
        processor.SetHost(nullptr);
    }

    TestProcessor processor;
};

} // namespace abtest
