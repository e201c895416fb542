#include "plugin/EnginePlugin.h"

#include "ab/src/EngineHost.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/core/Engine.h"
#include "seq/src/SeqMessage.h"

#include "platform/rt/PF_Realtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace vst = platform::vst;

namespace
{
constexpr int32_t PPQ_VALID = 0x200; // kVstPpqPosValid
constexpr int32_t TEMPO_VALID = 0x400; // kVstTempoValid
constexpr int32_t BARS_VALID = 0x800; // kVstBarsValid
constexpr int32_t TIME_SIG_VALID = 0x2000; // kVstTimeSigValid

// Host events looked at in one block at most; a host cannot send more than
// this in a block a real host would send.
constexpr int32_t MAX_EVENT_STEPS = 1 << 20;
// How long an offline block waits at most for the jobs it started.
constexpr int32_t OFFLINE_JOB_WAIT_MILLISECONDS = 10000;

// x + 0.5 truncated, kept inside the int32 range; 0 for NaN.
int32_t RoundedToInt(double x) noexcept
{
    x += 0.5;
    if (!(x == x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int16_t ToInt16(int32_t value) noexcept
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, 1, std::numeric_limits<int16_t>::max()));
}
} // namespace

EnginePlugin::EnginePlugin(vst::AudioMasterCallback hostCallback, const EngineFactory& makeEngine)
    : ShellProcessor(hostCallback)
{
    SetConversionEnabled(false);
    SetCpuGuard(false, 95);
    SetClamp(false);
    try
    {
        engine = makeEngine ? makeEngine() : new Engine();
    }
    catch (const std::bad_alloc&)
    {
        engine = nullptr; // an instance without an engine is refused at its open step
    }
    if (engine != nullptr)
        engine->SetHost(this);
}

EnginePlugin::~EnginePlugin()
{
    delete engine;
    engine = nullptr;
}

bool EnginePlugin::OnCpuOverload() noexcept
{
    if (engine != nullptr)
        engine->ReleaseVoicesForThrottle();
    return false;
}

void EnginePlugin::GetInputName(int32_t, char* text, size_t capacity)
{
    if (text != nullptr && capacity > 0)
        std::snprintf(text, capacity, "Input (not available)");
}

void EnginePlugin::GetOutputName(int32_t index, char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return;
    if (engine == nullptr)
        std::snprintf(text, capacity, "<unknown>");
    else
        std::snprintf(text, capacity, "plugin output #%d", index + 1);
}

int32_t EnginePlugin::GetNumOutputs()
{
    return engine != nullptr ? engine->hostOutputCount : 0;
}

void EnginePlugin::SetSampleRate(float rate)
{
    if (engine == nullptr)
        return;
    const int32_t whole = rate >= 0.0f && rate < 2147483520.0f ? static_cast<int32_t>(rate) : 0;
    engine->SetSampleRate(whole);
    rateSet.store(true, std::memory_order_release);
}

void EnginePlugin::SetOffline(bool offline) noexcept
{
    if (engine != nullptr)
        engine->SetOfflineMode(offline);
}

ProcessorBase* EnginePlugin::GetProcessor()
{
    return engine;
}

// ---------------------------------------------------------------------------
// The block.

void EnginePlugin::Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    // The record is refilled each block; without host time it says nothing
    // but the effect's own rate.
    std::memset(&timeInfo, 0, sizeof(timeInfo));
    if (EngineHost* host = GetHost())
        timeInfo.sampleRate = host->GetInternalSampleRate();
    GetTransportInfo(timeInfo);
    if (!(timeInfo.sampleRate >= 1.0) && GetHost() != nullptr)
        timeInfo.sampleRate = GetHost()->GetInternalSampleRate();

    if (engine == nullptr || frames <= 0)
    {
        WriteSilence(outputs, outputCount, frames);
        return;
    }
    const bool rateWasPending = ratePending;
    if (ratePending)
    {
        // The host's record gives the rate only while the host has set none:
        // the last rate set is the one the engine runs at.
        const double rate = timeInfo.sampleRate;
        if (!rateSet.load(std::memory_order_acquire))
            engine->SetSampleRate(rate >= 0.0 && rate < 2147483520.0 ? static_cast<int32_t>(rate) : 0);
        ratePending = false;
    }
    if (engine->sampleRate < 1.0f || busy.exchange(true, std::memory_order_acquire))
    {
        // No rate yet, or another block of this instance is still running.
        WriteSilence(outputs, outputCount, frames);
        return;
    }
    engine->engineLock.Enter();

    PassTransport(frames);
    PassMidi(frames);
    engine->QueueControllerEvents();
    engine->RunMultiScripts(frames);

    const int32_t buffers = outputs != nullptr ? std::max(outputCount, 0) : 0;
    int32_t cursor = 0;
    for (int32_t i = 0; i < HOST_OUTPUTS; ++i)
    {
        outputTable[i] = nullptr;
        if (!IsChannelOff(true, i) && cursor < buffers)
            outputTable[i] = outputs[cursor++];
    }
    engine->UpdateTempo(timeInfo);
    Render(outputTable, frames);
    UpdateOutputs(rateWasPending);

    engine->engineLock.Leave();
    busy.store(false, std::memory_order_release);
    // Rendering offline, the background jobs a block started (the loads of
    // a program change, and the MIDI held back for them) finish before the
    // next block, so the render does not depend on how fast they run.
    if (engine->IsOffline())
        EngineWorker::WaitForJobs(*engine, OFFLINE_JOB_WAIT_MILLISECONDS);
}

void EnginePlugin::WriteSilence(float** outputs, int32_t outputCount, int32_t frames) noexcept
{
    if (outputs == nullptr || frames <= 0)
        return;
    for (int32_t i = 0; i < std::min(outputCount, HOST_OUTPUTS); ++i)
        if (outputs[i] != nullptr)
            std::memset(outputs[i], 0, sizeof(float) * static_cast<size_t>(frames));
}

void EnginePlugin::PassTransport(int32_t frames) noexcept
{
    const int32_t flags = timeInfo.flags;
    const double tempo = timeInfo.tempo;
    const double rate = timeInfo.sampleRate;
    const bool tempoValid = (flags & TEMPO_VALID) != 0 && tempo > 0.0;
    const bool signatureValid =
        (flags & TIME_SIG_VALID) != 0 && timeInfo.timeSigNumerator > 0 && timeInfo.timeSigDenominator > 0;
    const bool positionValid = (flags & PPQ_VALID) != 0 && (flags & BARS_VALID) != 0 && tempoValid;
    EngineTransport& transport = engine->transport;

    transport.samplesSinceBarStart =
        positionValid ? RoundedToInt((timeInfo.ppqPos - timeInfo.barStartPos) * (60.0 / tempo) * rate) : 0;
    transport.barLengthSamples =
        signatureValid && tempoValid
            ? RoundedToInt(static_cast<double>(timeInfo.timeSigNumerator) / timeInfo.timeSigDenominator * 4.0 *
                           (60.0 / tempo) * rate)
            : 0;
    transport.timeSigNumerator = signatureValid ? ToInt16(timeInfo.timeSigNumerator) : int16_t{4};
    transport.timeSigDenominator = signatureValid ? ToInt16(timeInfo.timeSigDenominator) : int16_t{4};

    if (positionValid && signatureValid)
    {
        const double seconds = (timeInfo.ppqPos - timeInfo.barStartPos) * 60.0 / tempo;
        const double beat = 4.0 * (60.0 / tempo) / timeInfo.timeSigDenominator;
        if (beat > 0.0 && std::isfinite(seconds))
        {
            const double n = std::trunc(seconds / beat);
            const double offset = (beat - (seconds - n * beat)) * rate;
            if (offset >= 0.0 && offset < static_cast<double>(frames))
                engine->StoreHostTime(offset);
        }
    }
}

void EnginePlugin::PassMidi(int32_t frames) noexcept
{
    int32_t query = 0; // the position asked for
    int32_t deliver = 0; // the offset handed to the engine: never backwards, inside the block
    for (int32_t step = 0; step < MAX_EVENT_STEPS; ++step)
    {
        SeqMessage message;
        int32_t next = -1;
        if (GetNextMidiEvent(query, message, next))
        {
            engine->HandleMidiInput(message.status, message.data1, message.data2,
                                    static_cast<int32_t>(message.port), deliver);
            continue;
        }
        if (next < 0 || next == query)
            break;
        query = next;
        deliver = std::clamp(std::max(deliver, next), 0, frames - 1);
    }
}

void EnginePlugin::Render(float** table, int32_t frames) noexcept
{
    // The engine writes only the host channels its outputs map to, and
    // nothing while it is suspended: the block starts silent.
    for (int32_t i = 0; i < HOST_OUTPUTS; ++i)
        if (table[i] != nullptr)
            std::memset(table[i], 0, sizeof(float) * static_cast<size_t>(frames));
    if (frames <= SUB_BLOCK_FRAMES)
    {
        engine->ProcessEvents(frames);
        engine->RenderBlock(table, 0, frames, 1);
        return;
    }
    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = std::min(SUB_BLOCK_FRAMES, frames - done);
        engine->ProcessEvents(n);
        engine->RenderBlock(table, 0, n, 1);
        for (int32_t i = 0; i < HOST_OUTPUTS; ++i)
            if (table[i] != nullptr)
                table[i] += n;
        engine->transport.samplesSinceBarStart += n;
        done += n;
    }
}

void EnginePlugin::UpdateOutputs(bool force) noexcept
{
    bool marked[HOST_OUTPUTS] = {};
    int32_t record = 0;
    int32_t channels = engine->GetOutputRecordChannels(0);
    int32_t total = channels;
    for (int32_t entry = 0; entry < Engine::OUTPUT_CHANNELS; ++entry)
    {
        if (entry >= total && record + 1 < EngineProcessor::OUTPUT_RECORDS)
        {
            ++record;
            channels = engine->GetOutputRecordChannels(record);
            total += channels;
        }
        const int32_t route = engine->outputRouting[entry];
        if (channels >= 1 && route >= 0 && route < HOST_OUTPUTS)
            marked[route] = true;
    }
    bool differs = force;
    for (int32_t i = 0; i < HOST_OUTPUTS && !differs; ++i)
        differs = IsChannelOff(true, i) != !marked[i];
    if (!differs)
        return;
    for (int32_t i = 0; i < HOST_OUTPUTS; ++i)
    {
        SetChannelOff(true, i, !marked[i]);
        engine->outputUsed[i] = marked[i] ? 1 : 0;
    }
    engine->outputsChanged = true;
}
